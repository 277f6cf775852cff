#include "readinghelper.h"

#include "app/appservices.h"
#include "app/jsonsettingsformat.h"
#include "app/settings.h"
#include "memorysecretstore.h"
#include "qmlwarningguard.h"
#include "paper/papercontroller.h"
#include "reading/tocservice.h"
#include "ui/localonlynetworkaccess.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

// Every test file's engine gets the real services, as start-up gives them,
// and a helper that drives the outline and page-reading services.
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
        connect(engine, &QObject::destroyed, engine, [services] { delete services; });
        auto *toc = qobject_cast<TocService *>(
            engine->rootContext()->contextProperty(QStringLiteral("toc")).value<QObject *>());
        engine->rootContext()->setContextProperty(
            QStringLiteral("readingHelper"), new ReadingHelper(settings, services->paperController(), toc, engine));
    }

    void cleanupTestCase() { QmlWarningGuard::finish(); }

private:
    LocalOnlyNetworkAccess m_networkAccess;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_reading, Setup)

#include "setup.moc"
