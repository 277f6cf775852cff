#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class FileSyncService;
class LibraryModel;
class MetadataService;
class ProjectController;

// Adds many local PDF files to the current project's library in one run:
// for each file the paper id, a library item unless the paper is already
// there, a metadata lookup from the first pages' text and the upload of the
// PDF. One file per turn of the event loop, and the file reading (paper id,
// PDF text) on the thread pool, so the window stays responsive.
class ImportService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY progressChanged)
    Q_PROPERTY(int total READ total NOTIFY progressChanged)
    Q_PROPERTY(int done READ done NOTIFY progressChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    // One line per file that was skipped or failed in the last run, or whose
    // PDF the server refused, saying why.
    Q_PROPERTY(QStringList problems READ problems NOTIFY progressChanged)

public:
    static constexpr int HeadTextChars = 6000;

    ImportService(LibraryModel *library, FileSyncService *files, MetadataService *metadata, ProjectController *projects,
        QObject *parent = nullptr);

    bool isBusy() const { return m_busy; }
    int total() const { return m_total; }
    int done() const { return m_done; }
    QString status() const { return m_status; }
    QStringList problems() const { return m_problems; }

    Q_INVOKABLE void importFiles(const QStringList &paths);
    Q_INVOKABLE void cancel();

    // The text of a PDF's first page, and of its second when the first is
    // short, cut to maxChars; empty when the file does not load as a PDF.
    static QString headText(const QString &path, int maxChars = HeadTextChars);
    // Whether the file starts like a PDF (the "%PDF-" marker within its
    // first kilobyte, where readers look for it).
    static bool looksLikePdf(const QString &path);

Q_SIGNALS:
    void progressChanged();
    void statusChanged();
    void finished(int added, int skipped, int failed);

private:
    struct FileFacts
    {
        QString paperId;
        bool isPdf = false;
    };

    void step();
    void onFacts(const QString &path, const FileFacts &facts);
    // Adds the file to the library, or gives the paper it is there its PDF;
    // head: the first pages' text of a new paper, for its look-up.
    void addFile(const QString &path, const QString &paperId, const QString &head);
    // Runs work on the thread pool and then, on this thread, the continuation,
    // unless the run it belongs to has ended meanwhile.
    template<typename T> void inBackground(std::function<T()> work, std::function<void(const T &)> then);
    bool projectStillCurrent();
    void postStep();
    void countFile(int &counter, const QString &problem = {});
    void onPaperUploaded(const QString &itemId, bool ok);
    void finish();
    void setStatus(const QString &text);

    LibraryModel *m_library = nullptr;
    FileSyncService *m_files = nullptr;
    MetadataService *m_metadata = nullptr;
    ProjectController *m_projects = nullptr;

    QStringList m_queue;
    QString m_projectId;
    QString m_awaitedItemId;
    QString m_awaitedName;
    // The awaited upload is of a new item, not one that lacked its PDF.
    bool m_awaitedMade = false;
    bool m_busy = false;
    int m_run = 0;
    bool m_cancelled = false;
    int m_total = 0;
    int m_done = 0;
    int m_added = 0;
    int m_skipped = 0;
    int m_failed = 0;
    // Added files whose PDF did not go up.
    int m_notUploaded = 0;
    // Why the run stopped before its end; empty when it did not.
    QString m_stopped;
    QString m_status;
    QStringList m_problems;
};
