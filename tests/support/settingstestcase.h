#pragma once

#include "memorysecretstore.h"

#include <QObject>

#include <memory>

// The base of a test of code that reads the settings: the run must be
// isolated, the settings are the program's JSON store in the run's temporary
// home, and the secrets a store in memory. Each init starts with
// resetSettings().
class SettingsTestCase : public QObject
{
    Q_OBJECT

protected:
    // Every setting back to its default, and an empty secret store.
    void resetSettings();

    std::shared_ptr<MemorySecretStore::Vault> m_vault;

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
};
