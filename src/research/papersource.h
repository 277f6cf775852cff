#pragma once

#include "paper/block.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>

class FileSyncService;
class LibraryDb;
class LibraryModel;
class PaperController;
class ProjectController;

// The paragraphs of one library item of the current project, without opening
// the paper: from its paragraph cache, else from a split a project member
// shared, else from its PDF, split on the global thread pool. What it had to
// adopt or split it writes into the paper's cache for the reader and later
// runs, unless a split was saved there while the PDF was read: that one is
// kept and served. One item at a time; a new fetch replaces the current one.
class PaperSource : public QObject
{
    Q_OBJECT

public:
    PaperSource(LibraryDb *db, LibraryModel *library, ProjectController *projects, FileSyncService *files,
        QObject *parent = nullptr);
    // Waits for a running extraction, which reports nothing.
    ~PaperSource() override;

    // Exactly one of ready or failed follows, unless cancel comes first; it
    // may come before fetch returns (a cached or shared split, an item that
    // cannot be served).
    void fetch(const QString &itemId);
    // Whatever is under way runs to its end but reports and writes nothing.
    void cancel();

    // The paper open in the reading view, whose paragraphs are on screen.
    void setOpenPaper(PaperController *paper);
    // The paragraphs of a paper as the reader is shown them now: the open
    // paper's as on screen (a mend reaches its cache a moment later), else
    // its cache's. Empty when there are none.
    BlockList shownBlocks(const QString &paperId) const;

    // What the worker brings back for one item.
    struct Extraction
    {
        quint64 request = 0;
        BlockList blocks;
        // The file's own paper id differs from the item's.
        bool otherPaper = false;
    };

Q_SIGNALS:
    // Never an empty list.
    void ready(const QString &itemId, const QString &paperId, const QString &title, const QList<Block> &blocks);
    void failed(const QString &itemId, const QString &reason);
    // A slow step starts: "fetching the PDF" or "reading the PDF".
    void progress(const QString &itemId, const QString &what);

private:
    void step();
    bool serveFromCache();
    bool adoptSharedSplit(const QString &paperId);
    // Asks the file service for the PDF: the item's own local path first,
    // then the project's stored copy.
    void fetchFile(const QString &localPath);
    void extractFrom(const QString &path);
    void onExtractionFinished();
    void fail(const QString &reason);

    QPointer<LibraryDb> m_db;
    QPointer<LibraryModel> m_library;
    QPointer<ProjectController> m_projects;
    QPointer<FileSyncService> m_files;
    QPointer<PaperController> m_openPaper;

    QString m_itemId;
    QString m_paperId;
    QString m_title;
    // The file being read came from the item's own local path.
    bool m_fromLocalPath = false;
    bool m_stopped = true;
    // Raised by every fetch and cancel, so that a late answer of an earlier
    // request is recognised even for the same item.
    quint64 m_request = 0;
    QFutureWatcher<Extraction> m_watcher;
};
