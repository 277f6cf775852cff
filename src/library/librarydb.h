#pragma once

#include "library/fulltextindex.h"
#include "library/itemrows.h"
#include "library/libraryconnection.h"
#include "library/libraryrecords.h"
#include "library/librarywal.h"
#include "library/localpdffiles.h"
#include "library/paperindexes.h"
#include "library/projectaccess.h"
#include "library/pullwriter.h"
#include "library/syncobjectstore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <memory>

class WriteTurns;

// The local library store: one SQLite file per user profile holding the
// project objects the sync engine exchanges, the pull cursors, the cached
// project list, the side indexes, the store's ownership record and, where the
// SQLite build has FTS5, the full-text table. Every operation runs its own
// statements on the one named connection; nothing is cached but the
// ownership record. Reads of a project's rows are gated by ownership.
//
// The store never throws and shows nothing itself: reads answer their empty
// value on failure, writes log a warning. A file that cannot be used safely
// (not a database, written by a newer program, unopenable, not brought up to
// this layout) leaves the store unusable instead: every call then answers
// empty without touching the file, and openError says why.
//
// This class is the one face callers use; the work is done by its parts:
// LibrarySchema opens and migrates the file, SyncObjectStore keeps the
// objects and cursors, ItemRows reads the items in the store's order,
// LocalPdfFiles keeps where this computer has their PDFs,
// PaperIndexes and FullTextIndex the side indexes and
// the full text, ProjectAccess the ownership and the project list.
// PullWriter writes what a pull brings, on a thread and connection of its
// own, and runs the checkpoints of the file's write-ahead log there.
class LibraryDb : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ready READ isReady CONSTANT)
    Q_PROPERTY(bool ftsAvailable READ isFtsAvailable CONSTANT)
    Q_PROPERTY(QString openError READ openError CONSTANT)

public:
    // The layout version this program writes into the file's user_version.
    static constexpr int SchemaVersion = 1;

    explicit LibraryDb(QObject *parent = nullptr);
    // Opens the given file instead of <AppData>/library/library.db.
    LibraryDb(const QString &filePath, QObject *parent);
    ~LibraryDb() override;

    static QString defaultFilePath();

    bool isReady() const { return m_ready; }
    bool isFtsAvailable() const { return m_fullText.isAvailable(); }
    QString openError() const { return m_openError; }
    QString filePath() const { return m_filePath; }
    QString connectionName() const { return m_connection.name(); }

    // Objects
    // False when the row could not be written (a full disk, a read-only file).
    bool localUpsert(const QString &projectId, const QString &id, const QString &type, const QJsonObject &data,
        bool deleted, const QString &updatedBy)
    {
        return m_objects.localUpsert(projectId, id, type, data, deleted, updatedBy);
    }
    // A write built on a look at the row, landing only while the row still
    // holds the version the look saw (SyncObjectStore::localUpsertIf).
    WriteLanding localUpsertIf(const RowLook &seen, const QString &projectId, const QString &id, const QString &type,
        const QJsonObject &data, bool deleted, const QString &updatedBy, const QString &madeAt = {})
    {
        return m_objects.localUpsertIf(seen, projectId, id, type, data, deleted, updatedBy, madeAt);
    }
    // False when the row could not be written (a full disk, a read-only file).
    bool upsertFromServer(const SyncObject &object) { return m_objects.upsertFromServer(object); }
    // False when the rows could not be written; then none of them was.
    bool markPushed(const QString &projectId, const QStringList &ids, qint64 newVersion)
    {
        return m_objects.markPushed(projectId, ids, newVersion);
    }
    bool getObject(const QString &projectId, const QString &id, SyncObject &out) const
    {
        return m_objects.getObject(projectId, id, out);
    }
    bool isDirty(const QString &projectId, const QString &id) const { return m_objects.isDirty(projectId, id); }
    // What a pending row held before its first unsent change: the server's
    // copy its change started from. Nothing when that is not known.
    std::optional<QJsonObject> baseData(const QString &projectId, const QString &id) const
    {
        return m_objects.baseData(projectId, id);
    }
    // What the store holds of one object, in one read: whether there is a
    // row, whether it is pending, and the server version its data is.
    using RowState = SyncObjectStore::RowState;
    RowState rowState(const QString &projectId, const QString &id) const { return m_objects.rowState(projectId, id); }
    int dirtyCount(const QString &projectId) const { return m_objects.dirtyCount(projectId); }
    // skipIds: rows left out of the batch (refused by the server this cycle).
    QList<SyncObject> dirtyObjects(
        const QString &projectId, int maxRows, qint64 maxChars, const QSet<QString> &skipIds = {}) const
    {
        return m_objects.dirtyObjects(projectId, maxRows, maxChars, skipIds);
    }
    // Marks the pushed rows that still hold what was pushed; a row written
    // again since then keeps its pending mark but takes the server's version
    // as its base. Answers the ids that stopped being pending; nothing when
    // the rows could not be written (then none of them was).
    std::optional<QStringList> markPushedIfUnchanged(
        const QString &projectId, const QList<SyncObject> &pushed, qint64 newVersion)
    {
        return m_objects.markPushedIfUnchanged(projectId, pushed, newVersion);
    }
    // The projects holding changes not sent yet that this session may read:
    // the signed-in account's own.
    QStringList projectsWithPendingWork() const { return m_objects.projectsWithPendingWork(); }
    // The project a stored object belongs to, read without the ownership
    // gate; empty when the id is not stored.
    QString projectOfObject(const QString &id) const { return m_objects.projectOfObject(id); }
    QHash<QString, QString> projectsOfObjects(const QStringList &ids) const { return m_objects.projectsOfObjects(ids); }
    QList<SyncObject> objectsOfType(const QString &projectId, const QString &type, bool includeDeleted) const
    {
        return m_objects.objectsOfType(projectId, type, includeDeleted);
    }
    // The project's live items with their places in the store's order, and
    // the items of some ids, live or removed (ItemRows). No answer when the
    // read failed (logged), even part-way.
    std::optional<OrderedItems> liveItems(const QString &projectId) const { return m_items.live(projectId); }
    std::optional<OrderedItems> itemsByIds(const QString &projectId, const QStringList &ids) const
    {
        return m_items.byIds(projectId, ids);
    }
    std::optional<QStringList> itemIdsOfPaper(const QString &projectId, const QString &paperId) const
    {
        return m_items.idsOfPaper(projectId, paperId);
    }
    std::optional<QStringList> paperIdsHeldTwice(const QString &projectId) const
    {
        return m_items.paperIdsHeldTwice(projectId);
    }
    std::optional<bool> holdsMoreItemsThan(const QString &projectId, qsizetype count) const
    {
        return m_items.holdsMoreItemsThan(projectId, count);
    }
    std::optional<QHash<QString, QStringList>> filesOfPapers(
        const QString &projectId, const QStringList &paperIds) const
    {
        return m_items.filesOfPapers(projectId, paperIds);
    }
    std::optional<OrderedItems> itemsWithoutAttachment(const QString &projectId, const QStringList &onlyIds = {}) const
    {
        return m_items.withoutAttachment(projectId, onlyIds);
    }
    // No answer when the items could not be looked up (logged): whether the
    // paper is there is then not known.
    std::optional<OrderedItems> itemsThatMayBePaper(
        const QString &projectId, const QString &paperId, const QStringList &files) const
    {
        return m_items.mayBePaper(projectId, paperId, files);
    }
    // Where this computer keeps the PDF of an item it added, and whether its
    // upload was refused for good (LocalPdfFiles): this computer's alone.
    bool keepPdfFile(const QString &projectId, const QString &itemId, const QString &path)
    {
        return m_pdfFiles.keep(projectId, itemId, path);
    }
    bool refusePdfFile(
        const QString &projectId, const QString &itemId, const QString &path, int status, const QString &refusedUnless)
    {
        return m_pdfFiles.refuse(projectId, itemId, path, status, refusedUnless);
    }
    std::optional<QHash<QString, LocalPdfFiles::File>> pdfFilesOf(
        const QString &projectId, const QStringList &itemIds = {}) const
    {
        return m_pdfFiles.of(projectId, itemIds);
    }
    qint64 lastVersion(const QString &projectId) const { return m_objects.lastVersion(projectId); }
    bool setLastVersion(const QString &projectId, qint64 version)
    {
        return m_objects.setLastVersion(projectId, version);
    }
    // Writes the objects of a pull into the job's project on the store's
    // worker, each unless the store holds a pending edit of it or a copy as
    // new; the job's callbacks come back on this thread. Answers the job's
    // id for cancelApply.
    quint64 applyFromServer(PullWriter::Job job);
    void cancelApply(quint64 job);
    // For tests that meet a write of the window's with a pull's transaction
    // held open: runs on the store's worker before each commit of a pull
    // that wrote objects (PullWriter::setBeforeCommit), and counts the tries
    // of the window's writes that found the lock held (WriteTurns).
    void setPullBeforeCommit(std::function<void()> hook);
    quint64 windowLockTries() const;
    // Ends the pending state of rows the server refused for good: each row as
    // it was written here is kept in the set-aside table with the reason, and
    // the row stops being pending and waits for the server's copy (version
    // 0, see awaitingServerCopies). Answers the ids that were set aside;
    // nothing when the change did not reach the file (then none was).
    std::optional<QStringList> setAside(const QString &projectId, const QList<SyncObject> &rows, const QString &reason)
    {
        return m_objects.setAside(projectId, rows, reason);
    }
    // Lists the side of a conflict that was not kept (reason "conflict": this
    // reader's change, "replaced": the other writer's), to be restored or
    // let go; the row is not touched.
    // source: the removed item whose note listed it (JoinNote).
    bool keepAside(const SyncObject &copy, const QString &reason, const std::optional<LostTo> &lostTo,
        const QString &source = {})
    {
        return m_objects.keepAside(copy, reason, lostTo, source);
    }
    // The notes held here for the account that nothing lists yet, listed
    // (SyncObjectStore::listHeldNotes).
    std::optional<int> listHeldNotes(const QString &userId) { return m_objects.listHeldNotes(userId); }
    // The rows kept aside for a project, newest first.
    QList<SyncObject> setAsideObjects(const QString &projectId) const { return m_objects.setAsideObjects(projectId); }
    QList<SetAsideEntry> setAsideEntries(const QString &projectId) const
    {
        return m_objects.setAsideEntries(projectId);
    }
    QList<SetAsideEntry> setAsideEntriesWithReason(const QString &reason) const
    {
        return m_objects.setAsideEntriesWithReason(reason);
    }
    bool setAsideEntry(qint64 key, SetAsideEntry &out) const { return m_objects.setAsideEntry(key, out); }
    bool discardSetAside(qint64 key) { return m_objects.discardSetAside(key); }
    // The rows set aside whose server copy has not come yet, with the
    // version their refused edit was based on (0: never pushed).
    QHash<QString, qint64> awaitingServerCopies(const QString &projectId) const
    {
        return m_objects.awaitingServerCopies(projectId);
    }
    // For a row whose server copy did not come: one never pushed leaves the
    // store (true), any other keeps what it holds as its base version.
    bool settleAwaiting(const QString &projectId, const QString &id) { return m_objects.settleAwaiting(projectId, id); }

    // Groups many writes (a slice of a pull) into one transaction, so that
    // they cost one sync to disk instead of one each. commitBatch answers
    // false when the writes did not reach the file; rollbackBatch drops them.
    bool beginBatch() { return m_connection.beginBatch(); }
    bool commitBatch() { return m_connection.commitBatch(); }
    void rollbackBatch() { m_connection.rollbackBatch(); }

    // Side indexes
    // Brings the side indexes and the full text in line with an object just
    // written; isNew: it was not in the store before.
    void reindexObject(const SyncObject &object, bool isNew);
    void indexPaperData(const PaperDataIndexRow &row) { m_indexes.indexPaperData(row); }
    void indexPaperAnalysis(const PaperAnalysisIndexRow &row) { m_indexes.indexPaperAnalysis(row); }
    void removePaperDataIndex(const QString &objectId) { m_indexes.removePaperDataIndex(objectId); }
    void removePaperAnalysisIndex(const QString &objectId) { m_indexes.removePaperAnalysisIndex(objectId); }
    QList<PaperDataIndexRow> paperDataIndex(const QString &projectId, const QString &paperId, const QString &kind) const
    {
        return m_indexes.paperDataIndex(projectId, paperId, kind);
    }
    QList<PaperAnalysisIndexRow> paperAnalysisIndex(const QString &projectId, const QString &kind) const
    {
        return m_indexes.paperAnalysisIndex(projectId, kind);
    }
    // One row of that index; false when the object has none (or its project
    // is not this session's).
    bool paperAnalysisIndexRow(const QString &projectId, const QString &objectId, PaperAnalysisIndexRow &out) const
    {
        return m_indexes.paperAnalysisIndexRow(projectId, objectId, out);
    }
    // Where the interpretation index stands now: a reader that holds the rows
    // as of one mark asks which objects' rows changed since, and reads only
    // those again. Empty when the log no longer reaches back that far, or
    // when something else changed what the index shows (a rolled-back batch,
    // a purge, another session user): then everything must be read again.
    quint64 paperAnalysisIndexMark() const { return m_connection.analysisIndexMark(); }
    std::optional<QStringList> paperAnalysisIndexChangesSince(quint64 mark) const
    {
        return m_connection.analysisIndexChangesSince(mark);
    }
    // The side-index rows an object gives; false when it gives none.
    static bool paperDataRowFor(const SyncObject &object, PaperDataIndexRow &row)
    {
        return PaperIndexes::paperDataRowFor(object, row);
    }
    static bool paperAnalysisRowFor(const SyncObject &object, PaperAnalysisIndexRow &row)
    {
        return PaperIndexes::paperAnalysisRowFor(object, row);
    }

    // Full text (nothing happens, and nothing is found, without FTS5)
    void indexDoc(const QString &objId, const QString &projectId, const QString &kind, const QString &content)
    {
        m_fullText.indexDoc(objId, projectId, kind, content);
    }
    void removeDoc(const QString &objId) { m_fullText.removeDoc(objId); }
    // indexDoc for an object that has no document yet (a large first pull
    // cannot afford the delete by object id once per object).
    void insertNewDoc(const QString &objId, const QString &projectId, const QString &kind, const QString &content)
    {
        m_fullText.insertNewDoc(objId, projectId, kind, content);
    }
    // The best `limit` documents of the project for an FTS5 match text.
    QList<SearchHit> search(const QString &projectId, const QString &match, int limit) const
    {
        return m_fullText.search(projectId, match, limit);
    }

    // Ownership, projects cache and lock
    void setSessionUser(const QString &userId) { m_access.setSessionUser(userId); }
    void clearSessionUser() { m_access.clearSessionUser(); }
    void claimProjects(const QStringList &ids, const QString &userId) { m_access.claimProjects(ids, userId); }
    bool isProjectClaimedBySession(const QString &projectId) const
    {
        return m_access.isProjectClaimedBySession(projectId);
    }
    QString lockReason() const { return m_access.lockReason(); }
    QList<ProjectRecord> projects() const { return m_access.projects(); }
    void replaceProjects(const QList<ProjectRecord> &list) { m_access.replaceProjects(list); }
    QStringList allProjectIds() const { return m_access.allProjectIds(); }
    QString projectName(const QString &projectId) const { return m_access.projectName(projectId); }
    // Removes every row of the project from every table, all or nothing;
    // false when the file could not be written. A pull being written into
    // the project stops either way.
    bool purgeProject(const QString &projectId);
    // Counts the purges of a project in this run: work begun before one
    // writes nothing of the project after it.
    quint64 purgeCount(const QString &projectId) const { return m_purges.value(projectId); }
    // Whether the latest failed write of the window's found the file held by
    // another program (rather than a full or unwritable disk).
    bool lastWriteWasBusy() const { return m_connection.lastFailureWasBusy(); }
    // What went through the write-ahead log so far.
    LibraryWal::Counts logCounts() const;
    QString storeOwner() const { return m_access.storeOwner(); }
    // Counts the calls that may change what a read answers (objects, the
    // interpretation index, ownership): a reader that keeps what it read
    // reads again once the count moved.
    quint64 writeCount() const { return m_connection.writeCount(); }
    // The item objects that may have been written, removed or hidden since
    // a mark: a list of the items read at one mark reads only those again.
    // Empty when that can no longer be told: then it reads them all.
    quint64 itemChangeMark() const { return m_connection.itemChangeMark(); }
    std::optional<QStringList> itemChangesSince(quint64 mark) const { return m_connection.itemChangesSince(mark); }
    QString sessionUser() const { return m_access.sessionUser(); }

Q_SIGNALS:
    // Objects a pull brought are in the file (count of them, in one
    // project); the counts above have moved already.
    void serverObjectsStored(const QString &projectId, int count);

private:
    QSqlDatabase connection() const { return m_connection.database(); }
    bool usable() const { return m_connection.isUsable(); }

    QString m_filePath;
    QString m_openError;
    bool m_ready = false;

    // Outlive the connections that report to them.
    std::shared_ptr<LibraryWal> m_wal;
    std::shared_ptr<WriteTurns> m_turns;
    QHash<QString, quint64> m_purges;
    // Declared before the parts, so that their kept statements are gone
    // when the connection is closed.
    LibraryConnection m_connection;
    ProjectAccess m_access;
    SyncObjectStore m_objects;
    ItemRows m_items;
    LocalPdfFiles m_pdfFiles;
    PaperIndexes m_indexes;
    FullTextIndex m_fullText;
    // Declared last: its thread stops before anything it reports to goes.
    std::unique_ptr<PullWriter> m_writer;
};
