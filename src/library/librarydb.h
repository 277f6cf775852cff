#pragma once

#include "library/libraryrecords.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <array>
#include <optional>

// The local library store: one SQLite file per user profile holding the
// project objects the sync engine exchanges, the pull cursors, the cached
// project list, the side indexes, the store's ownership record and, where the
// SQLite build has FTS5, the full-text table. Every operation runs its own
// statements on the one named connection; nothing is cached but the
// ownership record. Reads of a project's rows are gated by ownership.
//
// The store never throws and shows nothing itself: reads answer their empty
// value on failure, writes log a warning. A file that cannot be used safely
// (not a database, written by a newer program, unopenable) leaves the store
// unusable instead: every call then answers empty without touching the file,
// and openError says why.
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
    bool isFtsAvailable() const { return m_ftsAvailable; }
    QString openError() const { return m_openError; }
    QString filePath() const { return m_filePath; }
    QString connectionName() const { return m_connectionName; }

    // Objects
    void localUpsert(const QString &projectId, const QString &id, const QString &type, const QJsonObject &data,
        bool deleted, const QString &updatedBy);
    // False when the row could not be written (a full disk, a read-only file).
    bool upsertFromServer(const SyncObject &object);
    void markPushed(const QString &projectId, const QStringList &ids, qint64 newVersion);
    bool getObject(const QString &projectId, const QString &id, SyncObject &out) const;
    bool isDirty(const QString &projectId, const QString &id) const;
    // What the store holds of one object, in one read: whether there is a
    // row, whether it is pending, and the server version its data is.
    struct RowState
    {
        bool exists = false;
        bool dirty = false;
        qint64 version = 0;
    };
    RowState rowState(const QString &projectId, const QString &id) const;
    int dirtyCount(const QString &projectId) const;
    // skipIds: rows left out of the batch (refused by the server this cycle).
    QList<SyncObject> dirtyObjects(
        const QString &projectId, int maxRows, qint64 maxChars, const QSet<QString> &skipIds = {}) const;
    // Marks the pushed rows that still hold what was pushed; a row written
    // again since then keeps its pending mark but takes the server's version
    // as its base. Answers the ids that stopped being pending.
    QStringList markPushedIfUnchanged(const QString &projectId, const QList<SyncObject> &pushed, qint64 newVersion);
    // The project a stored object belongs to, read without the ownership
    // gate; empty when the id is not stored.
    QString projectOfObject(const QString &id) const;
    QList<SyncObject> objectsOfType(const QString &projectId, const QString &type, bool includeDeleted) const;
    qint64 lastVersion(const QString &projectId) const;
    bool setLastVersion(const QString &projectId, qint64 version);
    // Ends the pending state of rows the server refused for good: each row as
    // it was written here is kept in the set-aside table with the reason, and
    // the row goes back to the server's side. A row the server never had is
    // removed; any other row stops being pending and the project's cursor
    // moves back before its base version, so that the next pull brings the
    // server's copy. Answers the ids that were set aside.
    QStringList setAside(const QString &projectId, const QList<SyncObject> &rows, const QString &reason);
    // The rows kept aside for a project, newest first.
    QList<SyncObject> setAsideObjects(const QString &projectId) const;

    // Groups many writes (a slice of a pull) into one transaction, so that
    // they cost one sync to disk instead of one each. commitBatch answers
    // false when the writes did not reach the file; rollbackBatch drops them.
    bool beginBatch();
    bool commitBatch();
    void rollbackBatch();

    // Side indexes
    void indexPaperData(const PaperDataIndexRow &row);
    void indexPaperAnalysis(const PaperAnalysisIndexRow &row);
    void removePaperDataIndex(const QString &objectId);
    void removePaperAnalysisIndex(const QString &objectId);
    QList<PaperDataIndexRow> paperDataIndex(
        const QString &projectId, const QString &paperId, const QString &kind) const;
    QList<PaperAnalysisIndexRow> paperAnalysisIndex(const QString &projectId, const QString &kind) const;
    // One row of that index; false when the object has none (or its project
    // is not this session's).
    bool paperAnalysisIndexRow(const QString &projectId, const QString &objectId, PaperAnalysisIndexRow &out) const;
    // Where the interpretation index stands now: a reader that holds the rows
    // as of one mark asks which objects' rows changed since, and reads only
    // those again. Empty when the log no longer reaches back that far, or
    // when something else changed what the index shows (a rolled-back batch,
    // a purge, another session user): then everything must be read again.
    quint64 paperAnalysisIndexMark() const { return m_analysisLogEnd; }
    std::optional<QStringList> paperAnalysisIndexChangesSince(quint64 mark) const;
    // The side-index rows an object gives; false when it gives none.
    static bool paperDataRowFor(const SyncObject &object, PaperDataIndexRow &row);
    static bool paperAnalysisRowFor(const SyncObject &object, PaperAnalysisIndexRow &row);

    // Full text (nothing happens, and nothing is found, without FTS5)
    void indexDoc(const QString &objId, const QString &projectId, const QString &kind, const QString &content);
    void removeDoc(const QString &objId);
    // indexDoc for an object that has no document yet (a large first pull
    // cannot afford the delete by object id once per object).
    void insertNewDoc(const QString &objId, const QString &projectId, const QString &kind, const QString &content);
    // The best `limit` documents of the project for an FTS5 match text.
    QList<SearchHit> search(const QString &projectId, const QString &match, int limit) const;

    // Ownership, projects cache and lock
    void setSessionUser(const QString &userId);
    void clearSessionUser();
    void claimProjects(const QStringList &ids, const QString &userId);
    bool isProjectClaimedBySession(const QString &projectId) const;
    QString lockReason() const;
    QList<ProjectRecord> projects() const;
    void replaceProjects(const QList<ProjectRecord> &list);
    QStringList allProjectIds() const;
    void purgeProject(const QString &projectId);
    QString storeOwner() const { return m_storeOwner; }
    // Counts the calls that may change what a read answers (objects, the
    // interpretation index, ownership): a reader that keeps what it read
    // reads again once the count moved.
    quint64 writeCount() const { return m_writes; }
    // Changes whenever an item object may have been written, removed or
    // hidden: a list of the items read at one count is still whole while the
    // count stands.
    quint64 itemWriteCount() const { return m_itemWrites; }
    QString sessionUser() const { return m_sessionUser; }

private:
    void openFile();
    bool checkLayoutVersion(QSqlDatabase &db);
    bool checkIntegrity(QSqlDatabase &db);
    bool migrate();
    void loadMeta();
    void setMeta(const QString &key, const QString &value);
    QSqlDatabase connection() const;
    // Statements run once per object (bulk writes of a sync or an import)
    // are prepared once and kept.
    enum class Cached { LocalUpsert, ServerUpsert, IndexPaperData, IndexPaperAnalysis, FtsDelete, FtsInsert, Count };
    bool runCached(Cached which, const QString &sql, const QVariantList &values, QString *error) const;
    bool usable() const { return m_usable; }
    void removeFtsDoc(const QString &objId);

    QString m_connectionName;
    QString m_filePath;
    QString m_openError;
    bool m_usable = false;
    bool m_ready = false;
    bool m_ftsAvailable = false;
    bool m_ftsObjIndex = false;

    QString m_storeOwner;
    QString m_sessionUser;
    QHash<QString, QString> m_projectOwners;
    quint64 m_writes = 0;
    quint64 m_itemWrites = 0;
    // The objects whose interpretation-index row was written or removed, the
    // oldest first; m_analysisLog.first() has the mark m_analysisLogStart.
    QStringList m_analysisLog;
    quint64 m_analysisLogStart = 0;
    quint64 m_analysisLogEnd = 0;
    void noteAnalysisIndexChange(const QString &objectId);
    void forgetAnalysisIndexChanges();
    mutable std::array<std::optional<QSqlQuery>, static_cast<size_t>(Cached::Count)> m_cached;
};
