#include "librarypanehelper.h"
#include "scriptedbatchanalysis.h"

#include "analysis/analysislistmodel.h"
#include "app/appservices.h"
#include "core/jsonsettingsformat.h"
#include "core/settings.h"
#include "library/authcontroller.h"
#include "library/librarydb.h"
#include "library/librarymodel.h"
#include "library/projectcontroller.h"
#include "library/syncengine.h"
#include "memorysecretstore.h"
#include "ui/localonlynetworkaccess.h"

#include "qmlwarningguard.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

// Each test file gets the real services of the program over the run's
// temporary store, signed out, with no account server reachable.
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

        auto *settings = new Settings;
        auto *services = new AppServices(settings);
        QQmlContext *context = engine->rootContext();
        services->attach(context);
        auto *helper = new LibraryPaneHelper(
            qobject_cast<LibraryDb *>(context->contextProperty("libraryDb").value<QObject *>()),
            qobject_cast<ProjectController *>(context->contextProperty("projects").value<QObject *>()),
            services->sync(), qobject_cast<LibraryModel *>(context->contextProperty("libraryModel").value<QObject *>()),
            qobject_cast<AnalysisListModel *>(context->contextProperty("analysisList").value<QObject *>()),
            qobject_cast<AuthController *>(context->contextProperty("auth").value<QObject *>()), engine);
        context->setContextProperty(QStringLiteral("libraryHelper"), helper);
        // The pane's batch controls are checked against the calls they make.
        context->setContextProperty(QStringLiteral("batchAnalysis"), new ScriptedBatchAnalysis(engine));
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

QUICK_TEST_MAIN_WITH_SETUP(vellora_librarypane, Setup)

#include "tst_librarypane.moc"
