#pragma once

#include <memory>

class AnalysisExporter;
class AnalysisListModel;
class AnalysisService;
class AnalysisStore;
class ApiClient;
class AuthController;
class BatchAnalysisService;
class ChatContent;
class ChatService;
class CursorUtil;
class FileSyncService;
class ImportService;
class LayoutPresets;
class LayoutSettings;
class Library;
class LibraryAnalysisService;
class LibraryDb;
class LibraryModel;
class MarkdownRenderer;
class MetadataService;
class PaperController;
class PageImages;
class PaperSource;
class PaperSyncService;
class PdfSelectionModel;
class ProjectController;
class ProjectProfileController;
class QQmlContext;
class QQmlEngine;
class SearchService;
class Settings;
class StructureService;
class SyncEngine;
class Tabs;
class TaskManager;
class TocService;
class TranslationService;
class UnsavedWork;
class UpdateChecker;
class UserPrefsSync;
class VisionService;

// The composition root: one instance of every service, constructed in a
// fixed order with pointers to the earlier ones it needs, the connections
// that no single service owns, and the boundary to QML. The services are
// destroyed in the reverse order of their construction.
class AppServices
{
public:
    // The eleven service types QML may read enumerations from but never
    // create. Registered once, before Settings exists.
    static void registerQmlTypes();

    explicit AppServices(Settings *settings);
    ~AppServices();

    AppServices(const AppServices &) = delete;
    AppServices &operator=(const AppServices &) = delete;

    // Hands the task queue to the services that resume work, then publishes
    // the services to QML.
    void attach(QQmlContext *context);
    // Gives an engine the image providers the QML draws through; attach()
    // does so for its context's engine.
    void addImageProviders(QQmlEngine *engine);
    // Reopens the tab row of the last run, or the last paper:
    // restoreTabRow() then openRestoredPaper().
    void restorePapers();
    // The tab row of the last run, without loading a paper, so that start-up
    // shows the window before the paper loads.
    void restoreTabRow();
    // Opens the active tab's paper, or the last paper when no tab came back.
    void openRestoredPaper();

    PaperController *paperController() const { return m_paperController.get(); }
    Tabs *tabs() const { return m_tabs.get(); }
    TaskManager *tasks() const { return m_tasks.get(); }
    UpdateChecker *updates() const { return m_updates.get(); }
    AnalysisService *analysis() const { return m_analysis.get(); }
    AnalysisStore *analysisStore() const { return m_analysisStore.get(); }
    PdfSelectionModel *pdfSelection() const { return m_pdfSelection.get(); }
    SyncEngine *sync() const { return m_sync.get(); }
    FileSyncService *fileSync() const { return m_fileSync.get(); }
    TranslationService *translation() const { return m_translation.get(); }

private:
    void connectServices();

    Settings *m_settings;
    bool m_tabRowRestored = false;
    // Declared in construction order; C++ destroys them in reverse.
    std::unique_ptr<UnsavedWork> m_unsavedWork;
    std::unique_ptr<PaperController> m_paperController;
    std::unique_ptr<PdfSelectionModel> m_pdfSelection;
    std::unique_ptr<CursorUtil> m_cursorUtil;
    std::unique_ptr<PageImages> m_pageImages;
    std::unique_ptr<StructureService> m_structure;
    std::unique_ptr<TranslationService> m_translation;
    std::unique_ptr<TocService> m_toc;
    std::unique_ptr<VisionService> m_vision;
    std::unique_ptr<ChatService> m_chat;
    std::unique_ptr<MarkdownRenderer> m_markdown;
    std::unique_ptr<ChatContent> m_chatContent;
    std::unique_ptr<Library> m_library;
    std::unique_ptr<LayoutSettings> m_layoutSettings;
    std::unique_ptr<LayoutPresets> m_layouts;
    std::unique_ptr<Tabs> m_tabs;
    std::unique_ptr<UpdateChecker> m_updates;
    std::unique_ptr<LibraryDb> m_libraryDb;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<AuthController> m_auth;
    std::unique_ptr<UserPrefsSync> m_userPrefs;
    std::unique_ptr<ProjectController> m_projects;
    std::unique_ptr<SyncEngine> m_sync;
    std::unique_ptr<LibraryModel> m_libraryModel;
    std::unique_ptr<MetadataService> m_metadata;
    std::unique_ptr<SearchService> m_search;
    std::unique_ptr<PaperSyncService> m_paperSync;
    std::unique_ptr<FileSyncService> m_fileSync;
    std::unique_ptr<ImportService> m_importer;
    std::unique_ptr<AnalysisStore> m_analysisStore;
    std::unique_ptr<ProjectProfileController> m_profile;
    std::unique_ptr<AnalysisService> m_analysis;
    std::unique_ptr<PaperSource> m_paperSource;
    std::unique_ptr<AnalysisListModel> m_analysisList;
    std::unique_ptr<BatchAnalysisService> m_batchAnalysis;
    std::unique_ptr<LibraryAnalysisService> m_research;
    std::unique_ptr<TaskManager> m_tasks;
    std::unique_ptr<AnalysisExporter> m_exporter;
};
