#pragma once

#include "ui/localonlynetworkaccess.h"

#include <QObject>

#include <memory>

class AppServices;
class QQmlContext;
class QQmlEngine;
class Settings;

// The set-up of a Qt Quick test whose engines all read one set of real
// services, made once for the run, with some of them replaced by the
// folder's stand-ins. The services publish themselves once, into a context
// of their own; every test file's engine copies what that context got.
class SharedQmlServicesSetup : public QObject
{
    Q_OBJECT

public:
    SharedQmlServicesSetup();
    ~SharedQmlServicesSetup() override;

public Q_SLOTS:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine *engine);
    void cleanupTestCase();

protected:
    AppServices *services() const { return m_services.get(); }
    // Makes the folder's stand-ins once the services exist.
    virtual void createHelpers() = 0;
    // Puts the stand-ins into an engine's root context, over the services of the same name.
    virtual void addHelpers(QQmlContext *context) = 0;
    // Drops the stand-ins before the services go.
    virtual void destroyHelpers() = 0;

private:
    LocalOnlyNetworkAccess m_networkAccess;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<QQmlEngine> m_donor;
};
