#include "workspacehelper.h"

#include "app/appservices.h"
#include "app/jsonsettingsformat.h"
#include "app/settings.h"
#include "memorysecretstore.h"
#include "ui/localonlynetworkaccess.h"

#include "qmlwarningguard.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

// Gives every test file's engine the real services, as start-up does.
class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        configureSettingsStore();
        MemorySecretStore::install();
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
        AppServices::registerQmlTypes();
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QmlWarningGuard::install(engine);
        engine->addImportPath(QStringLiteral(":/qt/qml"));
        engine->setNetworkAccessManagerFactory(&m_networkAccess);
        auto *settings = new Settings(engine);
        auto *services = new AppServices(settings);
        services->attach(engine->rootContext());
        // The services outlive every object of the engine's QML.
        connect(engine, &QObject::destroyed, engine, [services] { delete services; });
        engine->rootContext()->setContextProperty(QStringLiteral("workspaceHelper"), new WorkspaceHelper(engine));
    }

    void cleanupTestCase() { QmlWarningGuard::finish(); }

private:
    LocalOnlyNetworkAccess m_networkAccess;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_workspace, Setup)

#include "setup.moc"
