#include "app/appservices.h"

#include "analysis/analysislistmodel.h"
#include "analysis/analysisservice.h"
#include "analysis/analysisstore.h"
#include "analysis/projectprofilecontroller.h"
#include "core/activitymarks.h"
#include "core/launchlog.h"
#include "core/layoutpresets.h"
#include "app/layoutsettings.h"
#include "core/settings.h"
#include "core/unsavedwork.h"
#include "app/tabs.h"
#include "app/updatechecker.h"
#include "chat/chatcontent.h"
#include "chat/chatservice.h"
#include "chat/markdownrenderer.h"
#include "chat/replypiecemodel.h"
#include "library/apiclient.h"
#include "library/authcontroller.h"
#include "library/library.h"
#include "library/librarydb.h"
#include "library/librarymodel.h"
#include "library/metadataservice.h"
#include "library/projectcontroller.h"
#include "library/searchservice.h"
#include "library/setasideedits.h"
#include "library/syncengine.h"
#include "paper/papercontroller.h"
#include "core/paperid.h"
#include "paper/pdfselectionmodel.h"
#include "paper/structureservice.h"
#include "reading/tocservice.h"
#include "reading/translationservice.h"
#include "reading/visionservice.h"
#include "research/analysisexporter.h"
#include "research/batchanalysisservice.h"
#include "research/libraryanalysisservice.h"
#include "research/papersource.h"
#include "research/setasidetext.h"
#include "sharing/filesyncservice.h"
#include "sharing/importservice.h"
#include "sharing/papersyncservice.h"
#include "sharing/userprefssync.h"
#include "tasks/taskmanager.h"
#include "ui/cursorutil.h"
#include "ui/pageimages.h"
#include "ui/subtreeproxymodel.h"

#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>

namespace {

constexpr char Module[] = "Vellora";

template<typename T>
void registerUncreatable(const char *name, const char *property)
{
    qmlRegisterUncreatableType<T>(Module, 1, 0, name,
                                  QStringLiteral("Use the %1 context property").arg(QLatin1String(property)));
}

QString localPath(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

} // namespace

void AppServices::registerQmlTypes()
{
    registerUncreatable<PaperController>("PaperController", "paperController");
    registerUncreatable<Settings>("Settings", "settings");
    registerUncreatable<TranslationService>("TranslationService", "translation");
    registerUncreatable<TocService>("TocService", "toc");
    registerUncreatable<VisionService>("VisionService", "vision");
    registerUncreatable<ChatService>("ChatService", "chat");
    registerUncreatable<Library>("Library", "library");
    registerUncreatable<LayoutSettings>("LayoutSettings", "layoutSettings");
    registerUncreatable<Tabs>("Tabs", "tabs");
    registerUncreatable<UpdateChecker>("UpdateChecker", "updates");
    registerUncreatable<AnalysisService>("AnalysisService", "analysis");
    // A view helper, not a service: the folder pane roots its tree with it.
    qmlRegisterType<SubtreeProxyModel>(Module, 1, 0, "SubtreeProxyModel");
    // Another: each streaming reply shows its pieces through one.
    qmlRegisterType<ReplyPieceModel>(Module, 1, 0, "ReplyPieceModel");
}

AppServices::AppServices(Settings *settings)
    : m_settings(settings)
{
    m_unsavedWork = std::make_unique<UnsavedWork>();
    m_paperController = std::make_unique<PaperController>(settings);
    m_pdfSelection = std::make_unique<PdfSelectionModel>(m_paperController->document());
    m_cursorUtil = std::make_unique<CursorUtil>();
    m_pageImages = std::make_unique<PageImages>();
    m_structure = std::make_unique<StructureService>(settings, m_paperController.get());
    m_translation = std::make_unique<TranslationService>(settings, m_paperController.get());
    m_toc = std::make_unique<TocService>(settings, m_paperController.get());
    m_vision = std::make_unique<VisionService>(settings, m_paperController.get());
    m_chat = std::make_unique<ChatService>(settings, m_paperController.get(), m_toc.get());
    m_markdown = std::make_unique<MarkdownRenderer>();
    m_chatContent = std::make_unique<ChatContent>(m_markdown.get());
    logBootStage("reading services constructed");

    m_library = std::make_unique<Library>();
    logBootStage("folder pane restored");

    m_layoutSettings = std::make_unique<LayoutSettings>();
    m_layouts = std::make_unique<LayoutPresets>();
    // Local layout changes reach the account preference sync through
    // Settings; layouts that arrive from the account are re-read.
    QObject::connect(m_layouts.get(), &LayoutPresets::presetsChanged, settings, &Settings::layoutPresetsChanged);
    QObject::connect(settings, &Settings::layoutPresetsChanged, m_layouts.get(), &LayoutPresets::reload);

    m_tabs = std::make_unique<Tabs>(m_paperController.get());
    m_updates = std::make_unique<UpdateChecker>(settings);
    m_libraryDb = std::make_unique<LibraryDb>();
    m_api = std::make_unique<ApiClient>();
    m_auth = std::make_unique<AuthController>(m_api.get());
    m_userPrefs = std::make_unique<UserPrefsSync>(m_api.get(), m_auth.get(), settings);
    m_projects = std::make_unique<ProjectController>(m_api.get(), m_auth.get(), m_libraryDb.get());
    m_sync = std::make_unique<SyncEngine>(m_api.get(), m_auth.get(), m_projects.get(), m_libraryDb.get());
    m_libraryModel = std::make_unique<LibraryModel>(m_libraryDb.get(), m_projects.get(), m_sync.get());
    m_metadata = std::make_unique<MetadataService>(m_libraryModel.get(), m_paperController.get());
    m_search = std::make_unique<SearchService>(m_libraryDb.get(), m_projects.get());
    m_paperSync = std::make_unique<PaperSyncService>(m_libraryDb.get(), m_projects.get(), m_sync.get(), m_auth.get(),
                                                     m_paperController.get(), m_translation.get(), settings);
    m_fileSync = std::make_unique<FileSyncService>(m_api.get(), m_libraryDb.get(), m_projects.get(), m_sync.get());
    m_importer = std::make_unique<ImportService>(m_libraryModel.get(), m_fileSync.get(), m_metadata.get(),
                                                 m_projects.get());
    logBootStage("library, sync and file services constructed");

    m_analysisStore = std::make_unique<AnalysisStore>(m_libraryDb.get(), m_projects.get(), m_sync.get(), m_auth.get());
    m_profile = std::make_unique<ProjectProfileController>(m_analysisStore.get());
    m_analysis = std::make_unique<AnalysisService>(settings, m_paperController.get(), m_analysisStore.get(),
                                                   m_profile.get());
    m_paperSource = std::make_unique<PaperSource>(m_libraryDb.get(), m_libraryModel.get(), m_projects.get(),
                                                  m_fileSync.get());
    m_paperSource->setOpenPaper(m_paperController.get());
    m_analysisList = std::make_unique<AnalysisListModel>(m_libraryDb.get(), m_libraryModel.get(), m_projects.get(),
                                                         m_analysisStore.get());
    m_batchAnalysis = std::make_unique<BatchAnalysisService>(settings, m_analysisStore.get(), m_profile.get(),
                                                             m_paperSource.get(), m_analysisList.get());
    m_research = std::make_unique<LibraryAnalysisService>(settings, m_analysisStore.get(), m_projects.get(),
                                                          m_profile.get());
    m_tasks = std::make_unique<TaskManager>(settings);
    // The start-up question about it comes first.
    m_tasks->holdPendingForAnswer();

    ProjectController *projects = m_projects.get();
    LibraryModel *libraryModel = m_libraryModel.get();
    FileSyncService *fileSync = m_fileSync.get();
    const auto libraryTitle = [libraryModel](const QString &paperId) {
        const QString itemId = libraryModel->findByPaperId(paperId);
        if (itemId.isEmpty())
            return QString();
        return libraryModel->itemFields(itemId).value(QStringLiteral("title")).toString();
    };
    m_tasks->setHooks([projects] { return projects->currentId(); }, libraryTitle);
    // Closing the window names the papers whose work cannot be saved: by
    // their library title, else the open paper by its file's name.
    PaperController *paper = m_paperController.get();
    m_unsavedWork->setTitles([libraryTitle, paper](const QString &paperId) {
        const QString title = libraryTitle(paperId);
        return title.isEmpty() && paper->paperId() == paperId ? paper->fileName() : title;
    });
    m_tasks->setPreparePaperHook([libraryModel, fileSync](const QString &paperId) {
        const QString itemId = libraryModel->findByPaperId(paperId);
        if (itemId.isEmpty())
            return;
        fileSync->openItem(itemId, libraryModel->itemFields(itemId).value(QStringLiteral("localPath")).toString());
    });
    QObject::connect(m_paperController.get(), &PaperController::paperCacheReady, m_tasks.get(),
                     &TaskManager::retryPending);
    // Work that waited for a sign-in or for its project resumes by itself
    // once the library it needs is the current one; work on a paper of it
    // once the library model has read its papers, which it does on a worker.
    QObject::connect(projects, &ProjectController::currentChanged, m_tasks.get(), &TaskManager::offerPendingAgain);
    QObject::connect(projects, &ProjectController::lockChanged, m_tasks.get(), &TaskManager::offerPendingAgain);
    QObject::connect(libraryModel, &QAbstractItemModel::modelReset, m_tasks.get(), &TaskManager::offerPendingAgain);
    // Translations finished just before quitting are paid requests: written
    // now rather than left to the caches' debounce, and before the tasks are
    // put aside, so that a run that translates anew records them as done.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, m_translation.get(),
                     &TranslationService::flushCaches);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, m_tasks.get(),
                     &TaskManager::interruptAll);

    m_exporter = std::make_unique<AnalysisExporter>(m_analysisStore.get(), m_projects.get(), m_profile.get(),
                                                    m_research.get());
    connectServices();
    logBootStage("analysis and task services constructed");
}

AppServices::~AppServices() = default;

void AppServices::connectServices()
{
    PaperController *paper = m_paperController.get();

    paper->setAutoSegment(m_settings->autoSegment());
    QObject::connect(m_settings, &Settings::autoSegmentChanged, paper,
                     [this, paper] { paper->setAutoSegment(m_settings->autoSegment()); });
    // The last paper's split runs while the window is built, not after it.
    paper->prepareLastPaper();

    TranslationService *translation = m_translation.get();
    translation->setUnsavedWork(m_unsavedWork.get());
    m_toc->setUnsavedWork(m_unsavedWork.get());
    m_chat->setUnsavedWork(m_unsavedWork.get());
    m_vision->setUnsavedWork(m_unsavedWork.get());
    paper->cache()->setUnsavedWork(m_unsavedWork.get());
    QObject::connect(m_tabs.get(), &Tabs::paperClosed, translation, [translation](const QUrl &url) {
        if (url.isLocalFile())
            translation->cancelPaper(paperIdForFile(url.toLocalFile()));
    });
    // A conversation of the last half second is not left to the history's
    // debounce; a turn still running is kept as cancelled.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, m_chat.get(),
                     &ChatService::flushHistory);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, m_toc.get(),
                     &TocService::flushCache);
    // What waits to go out in any project leaves at the quit, after what the
    // services above wrote into the library file then.
    SyncEngine *sync = m_sync.get();
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, sync,
                     [sync] { sync->pushBeforeQuit(SyncEngine::QuitWaitMs); });
    // A session renewed just before the quit: its token still on its way to
    // the credential store is waited for, or the next start finds only the
    // one the server has replaced.
    AuthController *auth = m_auth.get();
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, auth,
                     [auth] { auth->finishCredentialWrites(AuthController::QuitWaitMs); });

    FileSyncService *fileSync = m_fileSync.get();
    m_tabs->setTitleResolver([fileSync](const QUrl &url) {
        return url.isLocalFile() ? fileSync->titleForFile(url.toLocalFile()) : QString();
    });

    Tabs *tabs = m_tabs.get();
    // A library item's PDF, found locally or just downloaded, opens as a tab:
    // both the library's "open" and a pending task's paper wait for this.
    QObject::connect(fileSync, &FileSyncService::openReady, tabs,
                     [tabs](const QString &url) { tabs->openPaper(QUrl(url)); });
    // "Edits not saved" composes its texts when it reads the store: queued,
    // so that it reads again once the new language's catalogue is installed.
    QObject::connect(m_settings, &Settings::uiLanguageChanged, m_sync->setAside(), &SetAsideEdits::reload,
                     Qt::QueuedConnection);
    // A paper opened but not added to the library is named in that list as
    // its tab names it.
    m_sync->setAside()->setPaperNames([tabs = QPointer<Tabs>(tabs)](const QString &paperId) {
        for (int i = 0; tabs && i < tabs->count(); ++i) {
            const QUrl url = tabs->urlAt(i);
            if (url.isLocalFile() && paperIdForFile(url.toLocalFile()) == paperId)
                return tabs->nameAt(i);
        }
        return QString();
    });
    // Copy on an edit of an interpretation, notes or an analysis gives its text.
    m_sync->setAside()->setReadableText(&SetAsideText::readable);
    QObject::connect(m_sync.get(), &SyncEngine::projectSynced, tabs, [tabs] {
        ScopedMark mark("renaming the open tabs");
        Q_EMIT tabs->tabsChanged();
    });

    AnalysisService *analysis = m_analysis.get();
    QObject::connect(paper, &PaperController::pdfSourceChanged, analysis, [paper, fileSync, analysis] {
        QString title = fileSync->titleForFile(localPath(paper->pdfSource()));
        if (title.isEmpty())
            title = paper->fileName();
        analysis->setPaperTitle(title);
    });

    QObject::connect(m_structure.get(), &StructureService::outlineExtracted, m_toc.get(),
                     &TocService::adoptStructuredOutline);

    PdfSelectionModel *selection = m_pdfSelection.get();
    QObject::connect(paper, &PaperController::documentChanged, selection,
                     [paper, selection] { selection->setDocument(paper->document()); });
    QObject::connect(paper, &PaperController::blocksChanged, selection,
                     [paper, selection] { selection->setBlocks(paper->blocks()->blocks()); });
    const auto documentToSelection = [paper, selection] {
        selection->setDocumentSource(localPath(paper->pdfSource()), paper->pdfPassword());
    };
    QObject::connect(paper, &PaperController::pdfSourceChanged, selection, documentToSelection);
    QObject::connect(paper, &PaperController::pdfPasswordChanged, selection, documentToSelection);
    documentToSelection();

    // A pending task is offered again once the reopened paper's paragraphs
    // are actually in the list, not only when its cache is ready.
    QObject::connect(paper, &PaperController::blocksChanged, m_tasks.get(), &TaskManager::retryPending);
}

void AppServices::attach(QQmlContext *context)
{
    TaskManager *tasks = m_tasks.get();
    m_translation->setTasks(tasks);
    m_toc->setTasks(tasks);
    m_vision->setTasks(tasks);
    m_structure->setTasks(tasks);
    m_analysis->setTasks(tasks);
    m_batchAnalysis->setTasks(tasks);
    m_research->setTasks(tasks);

    const std::initializer_list<std::pair<const char *, QObject *>> properties = {
        {"paperController", m_paperController.get()},
        {"pdfSelection", m_pdfSelection.get()},
        {"structure", m_structure.get()},
        {"cursorUtil", m_cursorUtil.get()},
        {"pageImages", m_pageImages.get()},
        {"settings", m_settings},
        {"translation", m_translation.get()},
        {"toc", m_toc.get()},
        {"vision", m_vision.get()},
        {"chat", m_chat.get()},
        {"markdown", m_markdown.get()},
        {"chatContent", m_chatContent.get()},
        {"library", m_library.get()},
        {"layoutSettings", m_layoutSettings.get()},
        {"layouts", m_layouts.get()},
        {"tabs", m_tabs.get()},
        {"updates", m_updates.get()},
        {"libraryDb", m_libraryDb.get()},
        {"auth", m_auth.get()},
        {"projects", m_projects.get()},
        {"sync", m_sync.get()},
        {"libraryModel", m_libraryModel.get()},
        {"metadata", m_metadata.get()},
        {"search", m_search.get()},
        {"paperSync", m_paperSync.get()},
        {"fileSync", m_fileSync.get()},
        {"importer", m_importer.get()},
        {"profile", m_profile.get()},
        {"analysis", m_analysis.get()},
        {"analysisList", m_analysisList.get()},
        {"batchAnalysis", m_batchAnalysis.get()},
        {"research", m_research.get()},
        {"exporter", m_exporter.get()},
        {"tasks", m_tasks.get()},
        {"unsavedWork", m_unsavedWork.get()},
    };
    for (const auto &[name, object] : properties)
        context->setContextProperty(QLatin1String(name), object);
    addImageProviders(context->engine());
}

void AppServices::addImageProviders(QQmlEngine *engine)
{
    engine->addImageProvider(QLatin1String(PageImages::providerId), m_pageImages->createProvider());
}

void AppServices::restorePapers()
{
    restoreTabRow();
    openRestoredPaper();
}

void AppServices::restoreTabRow()
{
    setCurrentStage("restoring the papers that were open");
    m_tabRowRestored = m_tabs->restoreRow();
}

void AppServices::openRestoredPaper()
{
    if (m_tabRowRestored)
        m_tabs->openActive();
    else
        m_paperController->restoreLast();
}
