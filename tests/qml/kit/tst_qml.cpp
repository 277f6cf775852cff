#include "standins.h"
#include "testhelper.h"

#include "analysis/analysislistmodel.h"
#include "analysis/analysisservice.h"
#include "analysis/analysisstore.h"
#include "analysis/projectprofilecontroller.h"
#include "core/layoutpresets.h"
#include "app/layoutsettings.h"
#include "core/settings.h"
#include "app/updatechecker.h"
#include "chat/chatservice.h"
#include "chat/replypiecemodel.h"
#include "library/apiclient.h"
#include "library/authcontroller.h"
#include "library/library.h"
#include "library/librarydb.h"
#include "library/librarymodel.h"
#include "library/metadataservice.h"
#include "library/projectcontroller.h"
#include "library/searchservice.h"
#include "library/syncengine.h"
#include "reading/tocservice.h"
#include "reading/translationservice.h"
#include "reading/visionservice.h"
#include "research/analysisexporter.h"
#include "research/batchanalysisservice.h"
#include "research/papersource.h"
#include "sharing/filesyncservice.h"
#include "sharing/papersyncservice.h"
#include "tasks/taskmanager.h"
#include "core/unsavedwork.h"
#include "ui/subtreeproxymodel.h"
#include "ui/localonlynetworkaccess.h"

#include "qmlwarningguard.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

// Builds, for every test file's engine, the services the window reads, and
// sets them as the context properties start-up gives them.
class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    // Called once, before any engine exists. The style has to be chosen here because it cannot
    // change after Qt Quick Controls has been loaded.
    void applicationAvailable()
    {
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
        // Start-up registers the services' enums under the module the same way.
        const char *uri = "Vellora";
        qmlRegisterUncreatableType<StandInPaperController>(
            uri, 1, 0, "PaperController", QStringLiteral("Use the paperController context property"));
        qmlRegisterUncreatableType<TocService>(uri, 1, 0, "TocService", QStringLiteral("Use the toc context property"));
        qmlRegisterUncreatableType<AnalysisService>(
            uri, 1, 0, "AnalysisService", QStringLiteral("Use the analysis context property"));
        qmlRegisterUncreatableType<VisionService>(
            uri, 1, 0, "VisionService", QStringLiteral("Use the vision context property"));
        // Unlike the types above, these two can be created as elements in QML.
        qmlRegisterType<SubtreeProxyModel>(uri, 1, 0, "SubtreeProxyModel");
        qmlRegisterType<ReplyPieceModel>(uri, 1, 0, "ReplyPieceModel");
    }

    // Each service has the engine as its parent and dies with it, so a test file starts with new
    // service objects.
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QmlWarningGuard::install(engine);
        // Lets the engine find QML modules that are built into the binary as resources.
        engine->addImportPath(QStringLiteral(":/qt/qml"));
        // The engine does not take ownership of the factory, so it is a member of Setup, which
        // outlives the engines. It is set before the services and the context are made.
        engine->setNetworkAccessManagerFactory(&m_networkAccess);

        auto *settings = new Settings(engine);
        auto *tasks = new TaskManager(settings, engine);
        auto *toc = new TocService(settings, nullptr, engine);
        auto *api = new ApiClient(engine);
        auto *auth = new AuthController(api, engine);
        auto *db = new LibraryDb(engine);
        auto *projects = new ProjectController(api, auth, db, engine);
        auto *sync = new SyncEngine(api, auth, projects, db, engine);
        auto *libraryModel = new LibraryModel(db, projects, sync, engine);
        auto *fileSync = new FileSyncService(api, db, projects, sync, engine);
        // This store goes to the profile, the list, the batch run, the interpretation service and
        // the exporter, so they all work on the same data.
        auto *store = new AnalysisStore(db, projects, sync, auth, engine);
        auto *profile = new ProjectProfileController(store, engine);
        auto *paperSource = new PaperSource(db, libraryModel, projects, fileSync, engine);
        auto *analysisList = new AnalysisListModel(db, libraryModel, projects, store, engine);

        // The names below are looked up as strings when QML runs: a misspelt one still compiles
        // and shows up only as an undefined reference. The context does not own the objects; their
        // parent, the engine, does.
        QQmlContext *context = engine->rootContext();
        context->setContextProperty(QStringLiteral("settings"), settings);
        context->setContextProperty(QStringLiteral("layoutSettings"), new LayoutSettings(engine));
        context->setContextProperty(QStringLiteral("layouts"), new LayoutPresets(engine));
        context->setContextProperty(QStringLiteral("updates"), new UpdateChecker(settings, engine));
        context->setContextProperty(QStringLiteral("tasks"), tasks);
        context->setContextProperty(QStringLiteral("unsavedWork"), new UnsavedWork(engine));
        // Kept in a variable because paperSync needs the same object that QML sees as
        // `translation`.
        auto *translation = new TranslationService(settings, nullptr, engine);
        context->setContextProperty(QStringLiteral("translation"), translation);
        context->setContextProperty(QStringLiteral("paperSync"),
            new PaperSyncService(db, projects, sync, auth, nullptr, translation, settings, engine));
        context->setContextProperty(QStringLiteral("toc"), toc);
        context->setContextProperty(QStringLiteral("vision"), new VisionService(settings, nullptr, engine));
        // Gets the same contents service that is set as `toc`, not a second one.
        context->setContextProperty(QStringLiteral("chat"), new ChatService(settings, nullptr, toc, engine));
        context->setContextProperty(QStringLiteral("auth"), auth);
        context->setContextProperty(QStringLiteral("projects"), projects);
        context->setContextProperty(QStringLiteral("library"), new Library(engine));
        context->setContextProperty(QStringLiteral("libraryModel"), libraryModel);
        // No paper controller: the stand-in one never has a paper to read.
        context->setContextProperty(QStringLiteral("metadata"), new MetadataService(libraryModel, nullptr, engine));
        context->setContextProperty(QStringLiteral("sync"), sync);
        context->setContextProperty(QStringLiteral("libraryDb"), db);
        context->setContextProperty(QStringLiteral("search"), new SearchService(db, projects, engine));
        context->setContextProperty(QStringLiteral("profile"), profile);
        context->setContextProperty(QStringLiteral("analysisList"), analysisList);
        context->setContextProperty(QStringLiteral("batchAnalysis"),
            new BatchAnalysisService(settings, store, profile, paperSource, analysisList, engine));
        context->setContextProperty(QStringLiteral("fileSync"), fileSync);
        // The interpretation pane of the window reads these two.
        context->setContextProperty(
            QStringLiteral("analysis"), new AnalysisService(settings, nullptr, store, profile, engine));
        context->setContextProperty(
            QStringLiteral("exporter"), new AnalysisExporter(store, projects, profile, nullptr, engine));
        context->setContextProperty(QStringLiteral("paperController"), new StandInPaperController(engine));
        context->setContextProperty(QStringLiteral("tabs"), new StandInTabs(engine));
        // Shares `settings` and `tasks` with the window, so a task submitted or a setting changed
        // by a test shows up there.
        context->setContextProperty(QStringLiteral("testHelper"), new TestHelper(settings, tasks, engine));
    }

    // Called once after the last test file has run, and so covers the engines of all of them.
    void cleanupTestCase() { QmlWarningGuard::finish(); }

private:
    // One factory serves every engine of the run.
    LocalOnlyNetworkAccess m_networkAccess;
};

// Defines main() and creates the Setup object. The slots are found through the meta-object, so a
// renamed one would silently not be called.
QUICK_TEST_MAIN_WITH_SETUP(vellora_qml, Setup)

#include "tst_qml.moc"
