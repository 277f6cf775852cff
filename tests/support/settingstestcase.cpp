/*
 * Frames a test class's run with the settings and secret stores.
 */
#include "settingstestcase.h"

#include "core/jsonsettingsformat.h"
#include "testsupport.h"

#include <QTest>

void SettingsTestCase::resetSettings()
{
    m_vault = MemorySecretStore::install();
    TestSupport::resetSettingsFile();
}

void SettingsTestCase::initTestCase()
{
    // On failure QtTest runs no test function, so none writes settings.
    QVERIFY(TestSupport::isIsolated());
    configureSettingsStore();
}

void SettingsTestCase::cleanupTestCase()
{
    MemorySecretStore::uninstall();
}
