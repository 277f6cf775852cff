/*
 * Gives each QML engine its own Settings and AppServices, over a settings store and a secret store
 * set up once for the process. The services enter the root context first and the derived class's
 * helpers last.
 */
#include "qmlservicessetup.h"

#include "accountserverstandin.h"
#include "app/appservices.h"
#include "core/jsonsettingsformat.h"
#include "core/settings.h"
#include "memorysecretstore.h"
#include "qmlwarningguard.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QSettings>

void QmlServicesSetup::applicationAvailable()
{
    configureSettingsStore();
    MemorySecretStore::install();
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    AppServices::registerQmlTypes();
}

void QmlServicesSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    QmlWarningGuard::install(engine);
    // Runs before the services exist, so a server address that startAccountServer() writes from
    // this hook is already in the store when they are made.
    prepareEngine(engine);
    engine->addImportPath(QStringLiteral(":/qt/qml"));
    engine->setNetworkAccessManagerFactory(&m_networkAccess);
    // As the engine's child, it is deleted only after destroyed() is emitted, so the services
    // deleted on that signal go before their settings.
    auto *settings = new Settings(engine);
    auto *services = new AppServices(settings);
    services->attach(engine->rootContext());
    // The services outlive every object of the engine's QML.
    connect(engine, &QObject::destroyed, engine, [services] { delete services; });
    addHelpers(engine, settings, services);
}

AccountServerStandIn *QmlServicesSetup::startAccountServer()
{
    auto *server = new AccountServerStandIn(this);
    server->listen();
    QSettings().setValue(QStringLiteral("server/url"), server->baseUrl());
    return server;
}

void QmlServicesSetup::prepareEngine(QQmlEngine *)
{ }

void QmlServicesSetup::cleanupTestCase()
{
    QmlWarningGuard::finish();
}
