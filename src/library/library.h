#pragma once

#include <QFutureWatcher>
#include <QHash>
#include <QModelIndex>
#include <QObject>
#include <QSet>
#include <QSettings>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <memory>
#include <optional>

class QAbstractItemModel;
class QFileSystemModel;

// The folder pane's model: one folder of the local disk as a tree of
// sub-folders and PDF files, remembered across runs, and for any folder in
// it how many PDFs lie below and which. Counts come from background walks on
// the global thread pool, one at a time, cached per folder and dropped when
// the disk changes below them. It also holds the PDFs the reader ticked for
// an import, so that ticking a folder of thousands is one call.
class Library : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentFolder READ currentFolder NOTIFY currentFolderChanged)
    Q_PROPERTY(QAbstractItemModel *model READ model CONSTANT)
    Q_PROPERTY(int scanRevision READ scanRevision NOTIFY scanRevisionChanged)
    Q_PROPERTY(int scanLimit READ scanLimit CONSTANT)
    // Every change of the ticks changes their count: bindings that read the
    // ticks read the count first.
    Q_PROPERTY(int tickedCount READ tickedCount NOTIFY ticksChanged)

public:
    static constexpr int MaxPdfsPerScan = 20000;
    static constexpr int MaxFoldersPerScan = 200000;
    static constexpr int InvalidationMs = 400;

    // Each folder below a walked one that holds PDFs, at any depth, with
    // those PDFs; keyed by the folder's cleaned path.
    using FolderIndex = QHash<QString, QStringList>;

    struct Scan
    {
        QString dir;
        QStringList pdfs;
        // More than MaxPdfsPerScan PDFs or MaxFoldersPerScan folders: pdfs
        // holds the first MaxPdfsPerScan.
        bool truncated = false;
        bool canceled = false;
        int generation = 0;
        // Made by the walk, shared by the scans of its sub-folders, so that
        // every folder below is answered by a look-up (none when truncated).
        std::shared_ptr<const FolderIndex> folders;
    };
    using CancelFlag = std::shared_ptr<std::atomic_bool>;

    explicit Library(QObject *parent = nullptr);
    ~Library() override;

    QString currentFolder() const { return m_currentFolder; }
    QAbstractItemModel *model() const;
    int scanRevision() const { return m_scanRevision; }
    int scanLimit() const { return MaxPdfsPerScan; }

    Q_INVOKABLE void openFolder(const QUrl &url);
    Q_INVOKABLE void close();
    Q_INVOKABLE QModelIndex rootIndex() const;
    Q_INVOKABLE bool isDir(const QModelIndex &index) const;
    Q_INVOKABLE QString filePath(const QModelIndex &index) const;
    Q_INVOKABLE QUrl fileUrl(const QModelIndex &index) const;
    Q_INVOKABLE QString localFile(const QUrl &url) const;
    Q_INVOKABLE int pdfCountUnder(const QModelIndex &index);
    Q_INVOKABLE QStringList pdfsUnderCached(const QModelIndex &index);
    Q_INVOKABLE QStringList pdfsUnder(const QModelIndex &index);
    Q_INVOKABLE bool scanTruncated(const QModelIndex &index) const;

    int tickedCount() const { return int(m_ticked.size()); }
    // The PDFs a row's tick box stands for: a PDF itself, a folder's PDFs
    // once walked (none while it is not, or holds more than the limit).
    Q_INVOKABLE QStringList pdfsToTick(const QString &path, bool isDir);
    // Ticks or unticks those PDFs, or the paths given.
    Q_INVOKABLE void tick(const QString &path, bool isDir, bool on);
    Q_INVOKABLE void tickPaths(const QStringList &paths, bool on);
    Q_INVOKABLE void clearTicks();
    // Qt::CheckState of a row's box: of a folder, all, some or none of its
    // PDFs ticked.
    Q_INVOKABLE int tickState(const QString &path, bool isDir);
    // The ticked PDFs in the order they were ticked.
    Q_INVOKABLE QStringList tickedPaths() const;

    // Walks a folder tree for PDF files, depth first, never following links
    // to folders and visiting each real folder once. Safe on any thread; it
    // touches nothing but the disk and the cancel flag (which may be null).
    static Scan scanFolderForPdfs(const QString &dir, int generation, const CancelFlag &cancel);
    static QString cleanPath(const QString &path);

Q_SIGNALS:
    void currentFolderChanged();
    void scanRevisionChanged();
    void scanned(const QString &dir);
    void ticksChanged();

private:
    // Each folder below dir that holds some of the PDFs (paths below dir),
    // with its PDFs in their order.
    static FolderIndex indexFolders(const QString &dir, const QStringList &pdfs);
    QString pathOf(const QModelIndex &index) const;
    std::optional<QStringList> knownPdfsUnder(const QModelIndex &index, const QString &path) const;
    static bool isPdfName(const QString &path);
    void requestScan(const QString &path);
    void startNextScan();
    bool scanFromAncestor(const QString &path, Scan &out) const;
    void onScanFinished();
    void resetScanState();
    void onRowsChanged(const QModelIndex &parent);
    void invalidateDirty();
    // The paths from a folder's parent up to the open folder, nearest first.
    QStringList ancestorsOf(const QString &path) const;

    QFileSystemModel *m_model = nullptr;
    QSettings m_settings;
    QString m_currentFolder;
    QHash<QString, Scan> m_cache;
    QStringList m_queue;
    QSet<QString> m_queued;
    QString m_pendingDir;
    QFutureWatcher<Scan> m_watcher;
    bool m_startScheduled = false;
    int m_generation = 0;
    CancelFlag m_cancel;
    int m_scanRevision = 0;
    QSet<QString> m_loadedDirs;
    QSet<QString> m_dirtyDirs;
    QTimer m_invalidateTimer;
    // Ticked path -> when it was ticked.
    QHash<QString, quint64> m_ticked;
    quint64 m_ticks = 0;
    // Folder -> how many of its PDFs are ticked, as last counted; forgotten
    // at every change of the ticks or of the walks.
    QHash<QString, int> m_tickedUnder;
};
