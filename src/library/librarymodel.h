#pragma once

#include "core/partedhash.h"
#include "library/libraryrecords.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QSet>
#include <QThreadPool>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class LibraryDb;
struct OrderedItems;
class PaperItemJoin;
class ProjectController;
class SyncEngine;

// The current project's papers: one row per live "item" object, in the
// store's order. The one place that adds, changes and removes items; every
// write goes through the sync engine.
//
// The rows follow the file change by change: a write, a landing sync and
// each slice a pull commits change, remove or insert only the rows of the
// items written, which are read again by id. Every item of a project is read
// on a worker thread (another project, a sign-in, more changes than are
// worth reading one by one): reading tens of thousands of them held the
// window for seconds.
class LibraryModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        ItemIdRole = Qt::UserRole + 1,
        TitleRole,
        CreatorsRole,
        YearRole,
        PublicationRole,
        ItemTypeRole,
        PaperIdRole,
        LocalPathRole,
        DoiRole,
        ArxivIdRole,
    };
    Q_ENUM(Role)

    // More changes than this at once are read with every other item on the
    // worker: read by id on the window's thread they would hold it.
    static constexpr qsizetype MostChangesInPlace = 2000;
    // Changes scattered over more runs of rows than this reset the list
    // instead: a view handles one reset faster than thousands of moves.
    static constexpr int MostRunsInPlace = 64;
    // A project's items come into an empty list this many rows per turn of
    // the event loop: the views take tens of thousands of rows in one go
    // only by holding the window.
    static constexpr qsizetype RowsPerSlice = 2000;
    // The papers of a project of more items than this are looked over for
    // items held twice on the worker: the look goes over every item, 30 ms
    // at 20,000 on the window's thread at every sync's end. The file is
    // asked, not the rows: while a pull is taken in they lag behind it.
    static constexpr qsizetype JoinLookHereUpTo = 2000;
    // A read of the items that failed is made again this long after, once:
    // a passing failure (the file held, no file handle free) mends without
    // waiting for the next change.
    static constexpr int ReadAgainAfterMs = 1000;

    LibraryModel(LibraryDb *db, ProjectController *projects, SyncEngine *sync, QObject *parent = nullptr);
    // Tells a read of every item under way to stop, and waits only for that.
    ~LibraryModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_rows.size()); }
    // The live items as the rows show them, and the project they are of
    // (empty while none is shown): what a list built over the same items
    // takes instead of reading them again, following this model's signals.
    const QList<SyncObject> &items() const { return m_rows; }
    QString itemsProjectId() const { return m_rowsProjectId; }
    // The project whose items the list holds and into which it writes.
    QString currentProjectId() const;

    // Reads every item of the current project now, on this thread.
    Q_INVOKABLE void reload();
    // What addPaper did.
    enum class Added {
        None, // no item: no current project, or the library could not be searched
        Made, // a new item
        Found, // the paper's item, left as it was
        // The paper's item, whose PDF the project lacks: this computer now
        // keeps it at the given file, which the caller uploads.
        FoundWithoutPdf,
    };
    // Adds a paper to the current project and answers its item id. A paper
    // already in the project is not added again: the answer is the existing
    // item. Empty when there is no current project, or when the library
    // could not be searched for the paper (the reader is told). This
    // computer keeps the item's PDF at localPath (LibraryDb::keepPdfFile).
    Q_INVOKABLE QString addPaper(const QString &title, const QString &paperId, const QString &localPath)
    {
        return addPaper(title, paperId, localPath, nullptr);
    }
    // The same, telling what it did.
    QString addPaper(const QString &title, const QString &paperId, const QString &localPath, Added *added);
    // {"itemId": as addPaper answers, "added": whether this call made it,
    // "pdfWanted": the paper was there without its PDF, which is to be
    // uploaded from this file}.
    Q_INVOKABLE QVariantMap addPaperOrFind(const QString &title, const QString &paperId, const QString &localPath);
    Q_INVOKABLE QString findByPaperId(const QString &paperId) const;
    // The recorded file of the paper as a local path (a stored file URL is
    // turned into its path), so that it compares with file paths.
    Q_INVOKABLE QString localPathForPaperId(const QString &paperId) const;
    Q_INVOKABLE QVariantMap itemFields(const QString &itemId) const;
    // Sets the given keys of the item's data; true when the item was found in
    // the current project and written.
    Q_INVOKABLE bool updateItem(const QString &itemId, const QVariantMap &fields);
    // Sets the same keys on each item in one transaction. Answers how many
    // items were found and written.
    int updateItems(const QStringList &itemIds, const QVariantMap &fields);
    // Sets the given keys of the item's data, as updateItem does, for a form
    // that loaded `loaded` for those keys. A value stored since that the
    // form never showed (another writer's, taken in while it was open) is
    // replaced all the same, and kept under "Edits not saved" in the same
    // write, to be restored; so is a removal made since.
    Q_INVOKABLE bool updateItemFromForm(const QString &itemId, const QVariantMap &fields, const QVariantMap &loaded);
    // Sets the fields a metadata look-up may write, and keeps under "Edits
    // not saved", in the same write, the values it found for fields the
    // reader changed while it ran (`offered`), to be restored over hers.
    bool updateItemFromLookup(const QString &itemId, const QJsonObject &fields, const QJsonObject &offered);
    Q_INVOKABLE void removeItem(const QString &itemId);
    // Whether the item is one of the listed (live) items.
    bool hasItem(const QString &itemId) const;
    // The item's row; -1 when it is not listed, or not shown yet while the
    // rows come in slices.
    qsizetype rowOfItem(const QString &itemId) const;

    // A stored "localPath" (a local-file URL text or a plain path) as a clean
    // local path; empty for an empty text or a URL that names no local file.
    static QString toLocalPath(const QString &stored);

    // Called on the worker as each read of every item begins, with its
    // project and the flag that tells it to stop; tests count or hold the
    // reads with it. Reads that begin after the call take it.
    using ReadWatch = std::function<void(const QString &projectId, const std::atomic_bool &stop)>;
    void setReadWatch(ReadWatch watch) { m_readWatch = std::move(watch); }

Q_SIGNALS:
    void countChanged();

private:
    // Where the rows are found by item id, by paper id and by file, as their
    // places in the store's order, which no insertion or removal of another
    // row changes: a scan of every row at each added paper made a long
    // import slower with every write. Of each paper id and file, every row
    // that has it, so that the first one left is known after a removal.
    struct RowIndex
    {
        PartedHash<QHash<QString, qint64>> ofItem;
        PartedHash<QMultiHash<QString, qint64>> ofPaper;
        PartedHash<QMultiHash<QString, qint64>> ofFile;
        PartedHash<QMultiHash<QString, qint64>> ofFileWithoutPaper;

        void add(const SyncObject &object, qint64 order);
        void remove(const SyncObject &object, qint64 order);
        static RowIndex of(const OrderedItems &items);
        // The first place of the key; -1 when no row has it.
        static qint64 first(const PartedHash<QMultiHash<QString, qint64>> &places, const QString &key);
        // The first place of a row that is that paper already.
        qint64 firstOf(const QString &paperId, const QString &localPath) const;
    };

    // The live item of the project that is that paper; empty when none is,
    // no answer when the library could not be searched for it.
    std::optional<QString> existingItem(
        const QString &projectId, const QString &paperId, const QString &localPath) const;
    // The row at that place in the store's order; -1 when there is none.
    qsizetype rowAt(qint64 order) const;
    bool isReadable(const QString &projectId) const;
    // Writes the changes into each item; with `loaded`, keeps aside what the
    // write replaces that differs from it. Answers how many were written.
    int writeItems(const QStringList &itemIds, const QJsonObject &changes, const std::optional<QJsonObject> &loaded,
        const QJsonObject &offered = {});

    void onProjectOrLockChanged();
    // Reads every item of the current project on a worker thread, then shows
    // them, unless the list was read again meanwhile. The rows shown stay
    // until then; rows of the same project then change as the worker found
    // them to differ, not by a reset. One read at a time: asked for while
    // one is under way, it stops that one and begins once it has ended,
    // with the project current then; asked for many times meanwhile, it
    // runs once.
    void readInBackground();
    // Whatever read of every item is under way or asked for is of no use.
    void dropReads();
    // A read of the items failed, whole or by id: the rows stay as they
    // are, with the mark they are in line with, rather than lose those the
    // read did not come to. The items are read again a moment later, once,
    // and at every change after.
    void readFailed();
    // The rows hold what the file held at the mark.
    void inLineWith(quint64 mark);
    // Replaces every row: a model reset.
    void showRows(const QString &projectId, OrderedItems items, RowIndex index, quint64 mark);
    // Fills the empty list with the rows read, one slice per turn of the
    // event loop, as inserted rows; whatever reads or resets the list again
    // meanwhile stops it.
    void showInSlices(const QString &projectId, std::shared_ptr<OrderedItems> items, RowIndex index, quint64 mark);
    void showNextSlice(quint64 reloadNumber, std::shared_ptr<OrderedItems> items, quint64 mark);
    // Joins the project's papers held by more than one item, once a sync has
    // brought items in; their look-up runs on the worker in a large project.
    void joinHeldTwice(const QString &projectId);
    // Brings the rows in line with what the file holds now, from the items
    // written since they were: read by id, or all of them on the worker.
    void catchUp();
    void catchUpSoon();
    // The same with the items read on the worker: while a pull is written,
    // a read on the window's thread waited on the file. While it is on its
    // way, a catch-up waits for it and follows it.
    void catchUpOnWorker();
    // Changes, removes and inserts the rows of the items written (read:
    // what the file holds of them); false, with nothing changed, when they
    // are scattered over too many runs of rows. Every path that changes
    // rows by id comes through here, each id once.
    bool applyChanges(const QSet<QString> &ids, const OrderedItems &read);

    LibraryDb *m_db;
    ProjectController *m_projects;
    SyncEngine *m_sync;
    PaperItemJoin *m_join = nullptr;
    QList<SyncObject> m_rows;
    QList<qint64> m_orders; // ascending, one per row
    RowIndex m_index;
    // The project whose items the rows hold; empty while they hold none
    // (no project, a library that may not be read, another project's items
    // on their way).
    QString m_rowsProjectId;
    quint64 m_mark = 0; // LibraryDb::itemChangeMark() that the rows are in line with
    quint64 m_reloads = 0; // numbers the reads, so that a late one is dropped
    bool m_reading = false; // a read of every item is on its way, or being shown
    QString m_readingProjectId; // whose items that read is of
    // The read on the worker, until its end is taken in on this thread; set,
    // it stops the read.
    std::shared_ptr<std::atomic_bool> m_readStop;
    bool m_readAgain = false; // another read begins when that one has ended
    ReadWatch m_readWatch;
    bool m_catchUpQueued = false;
    bool m_catchingUp = false; // items read by id on the worker
    bool m_catchUpAgain = false; // another catch-up follows that read
    // Projects whose papers held twice are looked up on the worker, and
    // those to look up again once that is in; set, the flag stops the look.
    QSet<QString> m_joinLooks;
    QSet<QString> m_joinLookAgain;
    std::shared_ptr<std::atomic_bool> m_joinStop = std::make_shared<std::atomic_bool>(false);
    // The last read of the items failed, and one more was asked for.
    bool m_readFailed = false;
    // Last, so that it goes first: a read under way is waited for while the
    // list is still whole.
    QThreadPool m_reader;
};
