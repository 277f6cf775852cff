#pragma once

#include "library/cachedstatement.h"
#include "library/librarypart.h"
#include "library/libraryrecords.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The project objects the sync engine exchanges (sync_objects), each
// project's pull cursor (sync_state) and the rows the server refused for good
// (set_aside). A row written here is pending until a push clears it; a row
// from the server takes the server's version as its base.
class SyncObjectStore : LibraryPart
{
    Q_DISABLE_COPY_MOVE(SyncObjectStore)

public:
    // The columns objectFromRow reads, in its order.
    static constexpr char ObjectColumns[]
        = "id, project_id, type, data, version, deleted, updated_at, updated_by, base_version";
    static SyncObject objectFromRow(const QSqlQuery &q);
    // Every object of one type in the project, read on the given connection
    // without asking who may read it: the caller has asked.
    static QList<SyncObject> readObjectsOfType(
        const QSqlDatabase &db, const QString &projectId, const QString &type, bool includeDeleted);
    // The project of each of the objects stored, read on the given connection;
    // `ok` is cleared when a read failed (what was read before is returned).
    static QHash<QString, QString> readProjectsOfObjects(
        const QSqlDatabase &db, const QStringList &ids, bool *ok = nullptr);

    struct RowState
    {
        bool exists = false;
        bool dirty = false;
        bool deleted = false;
        qint64 version = 0;
    };

    SyncObjectStore(LibraryConnection &connection, const ProjectAccess &access);

    bool localUpsert(const QString &projectId, const QString &id, const QString &type, const QJsonObject &data,
        bool deleted, const QString &updatedBy);
    // The same write, landing only while the row still holds the version
    // its writer looked at: a pull writes on a connection of its own, and
    // what it wrote after the look is never replaced unseen. madeAt: when
    // the change was made, for one that goes out again later (empty: now).
    WriteLanding localUpsertIf(const RowLook &seen, const QString &projectId, const QString &id, const QString &type,
        const QJsonObject &data, bool deleted, const QString &updatedBy, const QString &madeAt = {});
    bool upsertFromServer(const SyncObject &object);
    bool markPushed(const QString &projectId, const QStringList &ids, qint64 newVersion);
    std::optional<QStringList> markPushedIfUnchanged(
        const QString &projectId, const QList<SyncObject> &pushed, qint64 newVersion);
    bool getObject(const QString &projectId, const QString &id, SyncObject &out) const;
    // What a pending row held before its first unsent change, as the
    // server's copy then was; nothing for a row that is not pending, was
    // never on the server, or was written by a version that kept no base.
    std::optional<QJsonObject> baseData(const QString &projectId, const QString &id) const;
    bool isDirty(const QString &projectId, const QString &id) const;
    RowState rowState(const QString &projectId, const QString &id) const;
    int dirtyCount(const QString &projectId) const;
    QList<SyncObject> dirtyObjects(
        const QString &projectId, int maxRows, qint64 maxChars, const QSet<QString> &skipIds) const;
    // The projects that hold changes waiting to go out, of those this
    // session may read.
    QStringList projectsWithPendingWork() const;
    QString projectOfObject(const QString &id) const;
    // The projects of those of the ids that are stored, by id.
    QHash<QString, QString> projectsOfObjects(const QStringList &ids) const;
    QList<SyncObject> objectsOfType(const QString &projectId, const QString &type, bool includeDeleted) const;
    qint64 lastVersion(const QString &projectId) const;
    bool setLastVersion(const QString &projectId, qint64 version);
    std::optional<QStringList> setAside(const QString &projectId, const QList<SyncObject> &rows, const QString &reason);
    // Lists a copy that lost a conflict with the reason and what it lost to;
    // the row itself is left as it is.
    bool keepAside(const SyncObject &copy, const QString &reason, const std::optional<LostTo> &lostTo,
        const QString &source = {});
    // Lets go of the entries a removed item's note listed, once that note no
    // longer lists them here (settled on another computer of the reader).
    bool dropListedFrom(const QString &projectId, const QString &source);
    // Lists for the account the values that notes held here carry to it and
    // that nothing lists yet, in every project this session may read: notes
    // taken in before the account was named here. Answers how many were
    // listed; nothing when the file could not be read or written (then none
    // was).
    std::optional<int> listHeldNotes(const QString &userId);
    QList<SyncObject> setAsideObjects(const QString &projectId) const;
    QList<SetAsideEntry> setAsideEntries(const QString &projectId) const;
    // Of every project this session may read, newest first.
    QList<SetAsideEntry> setAsideEntriesWithReason(const QString &reason) const;
    bool setAsideEntry(qint64 key, SetAsideEntry &out) const;
    bool discardSetAside(qint64 key);
    QHash<QString, qint64> awaitingServerCopies(const QString &projectId) const;
    bool settleAwaiting(const QString &projectId, const QString &id);

private:
    // The set-aside entries that meet the condition, of projects this
    // session may read, newest first.
    QList<SetAsideEntry> readSetAside(const QString &condition, const QVariant &value) const;
    // Commits a transaction whose statements all ran (ok), else rolls it
    // back; a failure is logged with `what` and noted on the connection.
    bool finishWrite(QSqlDatabase &db, bool ok, const QSqlError &error, const char *what);

    CachedStatement m_localUpsert;
    CachedStatement m_serverUpsert;
};
