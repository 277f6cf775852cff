#pragma once

#include "ui/localonlynetworkaccess.h"

#include <QObject>

class AccountServerStandIn;
class AppServices;
class QQmlEngine;
class Settings;

// The set-up of a Qt Quick test whose engines get the real services as
// start-up gives them: the settings store, an in-memory secret store, the
// application's style and QML types, warnings that fail the test, and network
// access that stays on this machine. A folder's own set-up derives from this
// and adds the helpers its QML files use.
class QmlServicesSetup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine *engine);
    void cleanupTestCase();

protected:
    // Starts the account server stand-in on this machine, owned by the
    // set-up, as the server of every service made from now on.
    AccountServerStandIn *startAccountServer();
    // Readies an engine before the services are made for it: the default does nothing.
    virtual void prepareEngine(QQmlEngine *engine);
    // Puts the folder's helpers into the engine's root context, beside the services.
    virtual void addHelpers(QQmlEngine *engine, Settings *settings, AppServices *services) = 0;

private:
    LocalOnlyNetworkAccess m_networkAccess;
};
