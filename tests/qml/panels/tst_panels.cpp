#include "panelshelper.h"

#include "app/appservices.h"
#include "core/jsonsettingsformat.h"
#include "core/settings.h"
#include "memorysecretstore.h"
#include "ui/localonlynetworkaccess.h"

#include "qmlwarningguard.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

// Every test file gets a fresh set of the real services, built after the
// pending-task file has been written, so each file starts with the same
// interrupted work of a "last run" waiting in the queue.
class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        MemorySecretStore::install();
        configureSettingsStore();
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
        AppServices::registerQmlTypes();
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QmlWarningGuard::install(engine);
        engine->addImportPath(QStringLiteral(":/"));
        engine->addImportPath(QStringLiteral(":/qt/qml"));
        engine->setNetworkAccessManagerFactory(&m_networkAccess);

        PanelsHelper::writePendingFile();
        auto *settings = new Settings;
        auto *services = new AppServices(settings);
        services->attach(engine->rootContext());
        engine->rootContext()->setContextProperty(
            QStringLiteral("panelsHelper"), new PanelsHelper(services->tasks(), engine));
        // The services outlive every QML object of the engine.
        connect(engine, &QObject::destroyed, this, [services, settings] {
            delete services;
            delete settings;
        });
    }

    void cleanupTestCase() { QmlWarningGuard::finish(); }

private:
    LocalOnlyNetworkAccess m_networkAccess;
};

QUICK_TEST_MAIN_WITH_SETUP(vellora_panels, Setup)

#include "tst_panels.moc"
