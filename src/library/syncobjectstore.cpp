/*
 * Keeps project objects in SQLite and tracks for each row whether it has an unsent change, which
 * server version it holds and what that change began from. A local write marks the row dirty,
 * dirtyObjects hands dirty rows out in batches, and markPushedIfUnchanged or markPushed records
 * the version a push produced. A refused change goes through setAside, which copies it to
 * set_aside and leaves the row at version 0 until upsertFromServer replaces it or settleAwaiting
 * ends the wait. Batches of rows are written in one transaction that finishWrite commits, and
 * several reads also require that the session has claimed the project.
 */
#include "library/syncobjectstore.h"

#include "core/activitymarks.h"
#include "library/joinnote.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSqlError>
#include <QVariant>

using LibrarySql::run;

namespace {

// QJsonObject keeps its keys sorted, so equal objects give the same text. markPushedIfUnchanged
// depends on this when it compares stored text with what was pushed; another format here would
// make every row already stored look changed.
QString compactJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Text that is not valid JSON, or whose top level is not an object, gives an empty object and no
// error, so a caller cannot tell it from a stored empty object.
QJsonObject parseObject(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Whole seconds with a trailing Z. Two writes within the same second get the same stamp, so order
// must come from rowid or version and not from this text.
QString nowUtc()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

} // namespace

// Reads by position, so the query must select exactly ObjectColumns in that order. A column added
// in the middle there shifts every index here.
SyncObject SyncObjectStore::objectFromRow(const QSqlQuery &q)
{
    SyncObject o;
    o.id = q.value(0).toString();
    o.projectId = q.value(1).toString();
    o.type = q.value(2).toString();
    o.data = parseObject(q.value(3).toString());
    o.version = q.value(4).toLongLong();
    o.deleted = q.value(5).toLongLong() != 0;
    o.updatedAt = q.value(6).toString();
    o.updatedBy = q.value(7).toString();
    o.baseVersion = q.value(8).toLongLong();
    return o;
}

SyncObjectStore::SyncObjectStore(LibraryConnection &connection, const ProjectAccess &access)
    : LibraryPart(connection, access)
    , m_localUpsert(connection)
    , m_serverUpsert(connection)
{ }

namespace {

// What a local write makes of the row's base: the first unsent change keeps
// what the server's copy held, later ones leave it. A row set aside that
// waits for its server copy (version 0 over a base version) still holds what
// its refused change began from, and a change written over it builds on that.
const QString BaseOfLocalWrite = QStringLiteral(
    "base_version=CASE WHEN sync_objects.version=0 THEN sync_objects.base_version ELSE sync_objects.version END, "
    "base_data=CASE WHEN sync_objects.dirty=1 THEN sync_objects.base_data "
    "WHEN sync_objects.version=0 AND sync_objects.base_version=0 THEN NULL "
    "WHEN sync_objects.version=0 THEN sync_objects.base_data ELSE sync_objects.data END");
// The seven placeholders are id, project, type, data, deleted, time and author, in the order both
// callers bind them. Version 0 with base version 0 says the server has given this row no version
// yet, and dirty=1 makes it pending from the start.
const QString LocalInsert
    = QStringLiteral("INSERT INTO sync_objects(id, project_id, type, data, version, deleted, updated_at, updated_by, "
                     "dirty, base_version) VALUES(?,?,?,?,0,?,?,?,1,0)");

} // namespace

// Writes a local change whatever the row holds now. Say a row is at version 7, not dirty, with
// data A. Writing B gives dirty=1, base_version 7 and base_data A, and the version stays 7.
// Writing C before a push replaces B but leaves base_data at A, because dirty was already 1. If
// the change is set aside, version becomes 0 while base_version stays 7, and a further write still
// builds on 7 and A.
bool SyncObjectStore::localUpsert(const QString &projectId, const QString &id, const QString &type,
    const QJsonObject &data, bool deleted, const QString &updatedBy)
{
    m_connection.noteWrite();
    if (type == QLatin1String("item"))
        m_connection.noteItemWrite(id);
    if (!usable())
        return false;
    QString error;
    // SQLite evaluates every right-hand side of a SET list against the old row. The CASE on dirty
    // therefore sees the value from before this statement, although dirty=1 is written earlier in
    // the same list. An existing row also keeps its project_id and version, since neither is set
    // here.
    if (!m_localUpsert.exec(LocalInsert
                + QStringLiteral(" ON CONFLICT(id) DO UPDATE SET type=excluded.type, data=excluded.data, "
                                 "deleted=excluded.deleted, updated_at=excluded.updated_at, "
                                 "updated_by=excluded.updated_by, dirty=1, ")
                + BaseOfLocalWrite,
            { id, projectId, type, compactJson(data), deleted ? 1 : 0, nowUtc(), updatedBy }, &error)) {
        qWarning() << "LibraryDb::localUpsert:" << error;
        return false;
    }
    return true;
}

// Tells three outcomes apart: Written, Moved when the row no longer matches the look, and Failed
// when nothing could be run. Only Failed is logged, because Moved is an ordinary result that the
// caller can answer by looking again.
WriteLanding SyncObjectStore::localUpsertIf(const RowLook &seen, const QString &projectId,
    const QString &id, const QString &type, const QJsonObject &data, bool deleted, const QString &updatedBy,
    const QString &madeAt)
{
    m_connection.noteWrite();
    if (type == QLatin1String("item"))
        m_connection.noteItemWrite(id);
    if (!usable())
        return WriteLanding::Failed;
    const QString json = compactJson(data);
    const QString at = madeAt.isEmpty() ? nowUtc() : madeAt;
    // One statement each: the look at the row and the write are one step
    // under the file's write lock. A row seen is written only while it holds
    // the version seen; a row not seen only while there is still none.
    QSqlQuery q(connection());
    // The version is what detects a change by someone else. If the look saw version 7 and a pull
    // has since stored 8, the UPDATE matches no row. A local write leaves the version alone, so
    // one made in between does not stop this one. The two statements take their values in
    // different orders, which is why each branch has its own list.
    const bool ran = seen.exists
        ? run(q,
            QStringLiteral("UPDATE sync_objects SET type=?, data=?, deleted=?, updated_at=?, updated_by=?, dirty=1, ")
                + BaseOfLocalWrite + QStringLiteral(" WHERE id=? AND project_id=? AND version=?"),
            { type, json, deleted ? 1 : 0, at, updatedBy, id, projectId, seen.version })
        : run(q, LocalInsert + QStringLiteral(" ON CONFLICT(id) DO NOTHING"),
            { id, projectId, type, json, deleted ? 1 : 0, at, updatedBy });
    if (!ran) {
        qWarning() << "LibraryDb::localUpsert:" << q.lastError().text();
        m_connection.noteFailure(q.lastError());
        return WriteLanding::Failed;
    }
    // Zero rows means the UPDATE found no row at the version seen, or the INSERT met an id that
    // exists by now.
    return q.numRowsAffected() == 1 ? WriteLanding::Written : WriteLanding::Moved;
}

// Replaces the row with the server's copy, pending or not: there is no condition on dirty, so a
// caller that wants to keep an unsent change must deal with it first. A row waiting at version 0
// stops waiting here, because it takes the server's version.
bool SyncObjectStore::upsertFromServer(const SyncObject &o)
{
    m_connection.noteWrite();
    if (o.type == QLatin1String("item"))
        m_connection.noteItemWrite(o.id);
    if (!usable())
        return false;
    QString error;
    // base_data is left as it was. baseData reads it only for dirty rows, and the next local write
    // over a row with a nonzero version replaces it with the data stored here.
    if (!m_serverUpsert.exec(
            QStringLiteral("INSERT INTO sync_objects(id, project_id, type, data, version, deleted, updated_at, "
                           "updated_by, dirty, base_version) VALUES(?,?,?,?,?,?,?,?,0,?) ON CONFLICT(id) DO UPDATE "
                           "SET project_id=excluded.project_id, type=excluded.type, data=excluded.data, "
                           "version=excluded.version, deleted=excluded.deleted, updated_at=excluded.updated_at, "
                           "updated_by=excluded.updated_by, dirty=0, base_version=excluded.version"),
            { o.id, o.projectId, o.type, compactJson(o.data), o.version, o.deleted ? 1 : 0, o.updatedAt, o.updatedBy,
                o.version },
            &error)) {
        qWarning() << "LibraryDb::upsertFromServer:" << error;
        return false;
    }
    return true;
}

// Clears the pending mark of each id without looking at its data, so a change written since the
// push was put together would count as sent too. Use markPushedIfUnchanged where that can happen.
// Either every id is updated or none is.
bool SyncObjectStore::markPushed(const QString &projectId, const QStringList &ids, qint64 newVersion)
{
    if (!usable())
        return false;
    QSqlDatabase db = connection();
    QSqlError error;
    if (!LibrarySql::beginWrite(db, &error)) {
        m_connection.noteFailure(error);
        return false;
    }
    QSqlQuery q(db);
    bool ok = q.prepare(
        QStringLiteral("UPDATE sync_objects SET version=?, base_version=?, dirty=0 WHERE project_id=? AND id=?"));
    // The statement is prepared once, and its bindings start again from the first placeholder
    // after each exec. An id that is not stored updates no row and is not an error.
    for (qsizetype i = 0; ok && i < ids.size(); ++i) {
        q.addBindValue(newVersion);
        q.addBindValue(newVersion);
        q.addBindValue(projectId);
        q.addBindValue(ids.at(i));
        ok = q.exec();
    }
    return finishWrite(db, ok, ok ? QSqlError() : q.lastError(), "LibraryDb::markPushed:");
}

// Settles a push while allowing for edits made during it. Returns the ids that are no longer
// pending, which may be an empty list; nullopt means the transaction failed and no row was
// changed. The comparison and the update share one write transaction, so no other connection can
// write between them.
std::optional<QStringList> SyncObjectStore::markPushedIfUnchanged(
    const QString &projectId, const QList<SyncObject> &pushed, qint64 newVersion)
{
    if (!usable())
        return std::nullopt;
    QSqlDatabase db = connection();
    QSqlError error;
    if (!LibrarySql::beginWrite(db, &error)) {
        m_connection.noteFailure(error);
        return std::nullopt;
    }
    QStringList cleared;
    QSqlQuery read(db);
    QSqlQuery clean(db);
    QSqlQuery rebase(db);
    bool ok = read.prepare(QStringLiteral("SELECT type, data, deleted FROM sync_objects WHERE project_id=? AND id=?"))
        && clean.prepare(
            QStringLiteral("UPDATE sync_objects SET version=?, base_version=?, dirty=0 WHERE project_id=? AND id=?"))
        && rebase.prepare(QStringLiteral(
            "UPDATE sync_objects SET version=?, base_version=?, base_data=? WHERE project_id=? AND id=?"));
    QSqlQuery *failed = &read;
    for (qsizetype i = 0; ok && i < pushed.size(); ++i) {
        const SyncObject &o = pushed.at(i);
        read.addBindValue(projectId);
        read.addBindValue(o.id);
        if (!read.exec()) {
            ok = false;
            break;
        }
        // A row that has gone since the push has nothing to settle. It is left out of the result
        // and does not fail the batch.
        if (!read.next()) {
            read.finish();
            continue;
        }
        // Type, data and the deleted flag decide. The time and author are not compared, so saving
        // the same content again during the push still counts as unchanged.
        const bool unchanged = read.value(0).toString() == o.type && read.value(1).toString() == compactJson(o.data)
            && (read.value(2).toInt() != 0) == o.deleted;
        // Ends the SELECT before the row is updated and before the statement is bound again for
        // the next object.
        read.finish();
        // Suppose B was pushed from version 7 and the server answers with 8. If the row still
        // holds B, it becomes version 8 and clean. If C was written meanwhile, it keeps C and
        // stays dirty, with version and base_version 8 and base_data B. Leaving the base at 7
        // would have the next push claim to build on an older copy.
        QSqlQuery &q = unchanged ? clean : rebase;
        // Both statements start with the two versions and end with project and id. Only the rebase
        // has base_data in between, so the conditional bind has to stay at that place.
        q.addBindValue(newVersion);
        q.addBindValue(newVersion);
        // The server now holds what was pushed: the change written since
        // builds on that.
        if (!unchanged)
            q.addBindValue(compactJson(o.data));
        q.addBindValue(projectId);
        q.addBindValue(o.id);
        if (!q.exec()) {
            failed = &q;
            ok = false;
        } else if (unchanged) {
            cleared.append(o.id);
        }
    }
    if (!finishWrite(db, ok, ok ? QSqlError() : failed->lastError(), "LibraryDb::markPushed:"))
        return std::nullopt;
    return cleared;
}

// Ends a transaction opened by beginWrite, and must be called while it is still open. Callers pass
// the failed statement's error when ok is false; with ok true the error argument is ignored, as
// only the commit can still fail.
bool SyncObjectStore::finishWrite(QSqlDatabase &db, bool ok, const QSqlError &error, const char *what)
{
    if (ok && db.commit())
        return true;
    // The error is taken before the rollback, which runs another command on the same connection
    // and could replace it.
    const QSqlError failure = ok ? db.lastError() : error;
    qWarning() << what << failure.text();
    m_connection.noteFailure(failure);
    // Needed after a refused commit as well: SQLite can leave the transaction open then, and the
    // next beginWrite on this connection would meet it.
    db.rollback();
    return false;
}

// An empty string stands for an id that is not stored as well as for a read that failed.
QString SyncObjectStore::projectOfObject(const QString &id) const
{
    if (!usable())
        return {};
    QSqlQuery q(connection());
    if (!run(q, QStringLiteral("SELECT project_id FROM sync_objects WHERE id=?"), { id }) || !q.next())
        return {};
    return q.value(0).toString();
}

QHash<QString, QString> SyncObjectStore::projectsOfObjects(const QStringList &ids) const
{
    if (!usable())
        return {};
    return readProjectsOfObjects(connection(), ids);
}

// Ids that are not stored are simply absent from the result, and repeated ids end up as one entry.
// An empty list runs no query and leaves ok true.
QHash<QString, QString> SyncObjectStore::readProjectsOfObjects(
    const QSqlDatabase &db, const QStringList &ids, bool *ok)
{
    // Well below SQLite's bound on the values of one statement.
    constexpr qsizetype IdsPerQuery = 500;
    QHash<QString, QString> owners;
    if (ok)
        *ok = true;
    // With 1200 ids this runs three queries, of 500, 500 and 200 placeholders. The last chunk is
    // shorter because mid stops at the end of the list.
    for (qsizetype from = 0; from < ids.size(); from += IdsPerQuery) {
        const QStringList chunk = ids.mid(from, IdsPerQuery);
        const QStringList marks(chunk.size(), QStringLiteral("?"));
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!run(q,
                QStringLiteral("SELECT id, project_id FROM sync_objects WHERE id IN (%1)")
                    .arg(marks.join(QLatin1Char(','))),
                QVariantList(chunk.cbegin(), chunk.cend()))) {
            if (ok)
                *ok = false;
            break;
        }
        while (q.next())
            owners.insert(q.value(0).toString(), q.value(1).toString());
    }
    return owners;
}

// On false, out is left untouched. False covers an unclaimed project, a missing row and a failed
// read alike.
bool SyncObjectStore::getObject(const QString &projectId, const QString &id, SyncObject &out) const
{
    if (!usable() || !isProjectClaimedBySession(projectId))
        return false;
    QSqlQuery q(connection());
    if (!run(q,
            QStringLiteral("SELECT %1 FROM sync_objects WHERE project_id=? AND id=?").arg(QLatin1String(ObjectColumns)),
            { projectId, id })
        || !q.next())
        return false;
    out = objectFromRow(q);
    return true;
}

// Only a dirty row answers, since base_data may be left over from an earlier change once the row
// is clean. A NULL base gives nullopt, while a stored empty object gives an empty object, so
// callers can tell no base from an empty one.
std::optional<QJsonObject> SyncObjectStore::baseData(const QString &projectId, const QString &id) const
{
    if (!usable())
        return std::nullopt;
    QSqlQuery q(connection());
    if (!run(q, QStringLiteral("SELECT base_data FROM sync_objects WHERE project_id=? AND id=? AND dirty=1"),
            { projectId, id })
        || !q.next() || q.value(0).isNull())
        return std::nullopt;
    return parseObject(q.value(0).toString());
}

bool SyncObjectStore::isDirty(const QString &projectId, const QString &id) const
{
    if (!usable())
        return false;
    QSqlQuery q(connection());
    return run(q, QStringLiteral("SELECT dirty FROM sync_objects WHERE project_id=? AND id=?"), { projectId, id })
        && q.next() && q.value(0).toLongLong() != 0;
}

// The defaults are returned for a missing row and for a failed read alike, so exists must be
// checked before the other fields mean anything.
SyncObjectStore::RowState SyncObjectStore::rowState(const QString &projectId, const QString &id) const
{
    RowState state;
    if (!usable())
        return state;
    QSqlQuery q(connection());
    if (run(q, QStringLiteral("SELECT dirty, version, deleted FROM sync_objects WHERE project_id=? AND id=?"),
            { projectId, id })
        && q.next()) {
        state.exists = true;
        state.dirty = q.value(0).toLongLong() != 0;
        state.version = q.value(1).toLongLong();
        state.deleted = q.value(2).toLongLong() != 0;
    }
    return state;
}

int SyncObjectStore::dirtyCount(const QString &projectId) const
{
    if (!usable() || !isProjectClaimedBySession(projectId))
        return 0;
    QSqlQuery q(connection());
    if (!run(q, QStringLiteral("SELECT COUNT(*) FROM sync_objects WHERE project_id=? AND dirty=1"), { projectId })
        || !q.next())
        return 0;
    return q.value(0).toInt();
}

// An empty list can also mean that the query failed or the database is not usable. The claim is
// checked row by row afterwards, as it is known to the session and not to the SQL.
QStringList SyncObjectStore::projectsWithPendingWork() const
{
    QStringList ids;
    if (!usable())
        return ids;
    // Every project written here has a cursor row (it was claimed or pulled):
    // one look-up per project rather than a pass over every pending row.
    QSqlQuery q(connection());
    q.setForwardOnly(true);
    if (!run(q,
            QStringLiteral("SELECT project_id FROM sync_state s WHERE EXISTS (SELECT 1 FROM sync_objects o WHERE "
                           "o.project_id=s.project_id AND o.dirty=1)")))
        return ids;
    while (q.next()) {
        const QString id = q.value(0).toString();
        if (isProjectClaimedBySession(id))
            ids.append(id);
    }
    return ids;
}

// Returns pending rows in rowid order, up to both limits; a limit of 0 or less does not apply. An
// update through ON CONFLICT keeps the rowid, so editing a waiting row again does not send it to
// the back.
QList<SyncObject> SyncObjectStore::dirtyObjects(
    const QString &projectId, int maxRows, qint64 maxChars, const QSet<QString> &skipIds) const
{
    QList<SyncObject> batch;
    if (!usable() || !isProjectClaimedBySession(projectId))
        return batch;
    QSqlQuery q(connection());
    q.setForwardOnly(true);
    if (!run(q,
            QStringLiteral("SELECT %1 FROM sync_objects WHERE project_id=? AND dirty=1 ORDER BY rowid")
                .arg(QLatin1String(ObjectColumns)),
            { projectId }))
        return batch;
    qint64 chars = 0;
    while (q.next()) {
        // A skipped row counts towards neither limit, so the batch fills up with rows behind it.
        if (!skipIds.isEmpty() && skipIds.contains(q.value(0).toString()))
            continue;
        // Counted in UTF-16 units of the stored JSON alone, so maxChars is not a limit on bytes or
        // on the whole request.
        const qint64 length = q.value(3).toString().size();
        // The first row is taken whatever its size; otherwise one object above maxChars would
        // block all that follow. With maxChars 1000 and lengths 600, 300 and 200, the first two
        // make 900 and the third would make 1100, so the batch ends at two. The loop stops there
        // and does not look for a smaller row, which keeps the order.
        if (!batch.isEmpty()) {
            if (maxRows > 0 && batch.size() >= maxRows)
                break;
            if (maxChars > 0 && chars + length > maxChars)
                break;
        }
        chars += length;
        batch.append(objectFromRow(q));
    }
    return batch;
}

QList<SyncObject> SyncObjectStore::objectsOfType(
    const QString &projectId, const QString &type, bool includeDeleted) const
{
    if (!usable() || !isProjectClaimedBySession(projectId))
        return {};
    return readObjectsOfType(connection(), projectId, type, includeDeleted);
}

// Makes no claim check, unlike objectsOfType, which checks first and then calls this. A failed
// query gives the same empty list as a project without such objects.
QList<SyncObject> SyncObjectStore::readObjectsOfType(
    const QSqlDatabase &db, const QString &projectId, const QString &type, bool includeDeleted)
{
    QList<SyncObject> list;
    ScopedMark mark("reading every object of one kind out of the database");
    QString sql
        = QStringLiteral("SELECT %1 FROM sync_objects WHERE project_id=? AND type=?").arg(QLatin1String(ObjectColumns));
    if (!includeDeleted)
        sql += QStringLiteral(" AND deleted=0");
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!run(q, sql, { projectId, type }))
        return list;
    while (q.next())
        list.append(objectFromRow(q));
    return list;
}

// Gives 0 for a project without a cursor row, and also when the read fails.
qint64 SyncObjectStore::lastVersion(const QString &projectId) const
{
    if (!usable())
        return 0;
    QSqlQuery q(connection());
    if (!run(q, QStringLiteral("SELECT last_version FROM sync_state WHERE project_id=?"), { projectId }) || !q.next())
        return 0;
    return q.value(0).toLongLong();
}

// Stores the given version as it is, even when it is lower than the one stored, so a caller can
// also wind the cursor back.
bool SyncObjectStore::setLastVersion(const QString &projectId, qint64 version)
{
    if (!usable())
        return false;
    QSqlQuery q(connection());
    if (!run(q,
            QStringLiteral("INSERT INTO sync_state(project_id, last_version) VALUES(?, ?) ON CONFLICT(project_id) DO "
                           "UPDATE SET last_version=excluded.last_version"),
            { projectId, version })) {
        qWarning() << "LibraryDb::setLastVersion:" << q.lastError().text();
        m_connection.noteFailure(q.lastError());
        return false;
    }
    return true;
}

// Moves refused changes into set_aside and returns the ids that were moved. nullopt means the
// transaction failed and every row is still pending. Of each row passed in, only id and type are
// used: the data kept is what the table holds at this moment. A row at version 7 ends with
// dirty=0, version=0 and base_version 7.
std::optional<QStringList> SyncObjectStore::setAside(
    const QString &projectId, const QList<SyncObject> &rows, const QString &reason)
{
    for (const SyncObject &row : rows) {
        if (row.type == QLatin1String("item"))
            m_connection.noteItemWrite(row.id);
    }
    QStringList done;
    if (rows.isEmpty())
        return done;
    if (!usable())
        return std::nullopt;
    QSqlDatabase db = connection();
    QSqlError error;
    if (!LibrarySql::beginWrite(db, &error)) {
        m_connection.noteFailure(error);
        return std::nullopt;
    }
    QSqlQuery keep(db);
    QSqlQuery settle(db);
    // The row keeps the refused data until the server's copy comes; version
    // 0 marks it as waiting for that copy (a pulled copy always replaces
    // it), and base_version stays what a restored edit builds on. A row
    // never pushed stays too: the server may hold its id all the same. The
    // edit lost to the server's copy it was made on.
    bool ok = keep.prepare(QStringLiteral(
                  "INSERT INTO set_aside(object_id, project_id, type, data, deleted, updated_at, "
                  "updated_by, reason, set_aside_at, lost_to) SELECT id, project_id, type, data, deleted, "
                  "updated_at, updated_by, ?, ?, base_data FROM sync_objects WHERE project_id=? AND id=? AND dirty=1"))
        && settle.prepare(
            QStringLiteral("UPDATE sync_objects SET dirty=0, version=0 WHERE project_id=? AND id=? AND dirty=1"));
    QSqlQuery *failed = &keep;
    const QString now = nowUtc();
    for (qsizetype i = 0; ok && i < rows.size(); ++i) {
        const SyncObject &row = rows.at(i);
        // The reason and the time come first because their placeholders stand in the SELECT list,
        // ahead of those in the WHERE clause.
        keep.addBindValue(reason);
        keep.addBindValue(now);
        keep.addBindValue(projectId);
        keep.addBindValue(row.id);
        if (!keep.exec()) {
            ok = false;
            break;
        }
        // No copy was made because the row is missing or no longer dirty, so there is nothing to
        // settle. This also covers an id listed twice: the first round cleared dirty, and the
        // second adds no further entry.
        if (keep.numRowsAffected() != 1)
            continue;
        settle.addBindValue(projectId);
        settle.addBindValue(row.id);
        if (!settle.exec()) {
            failed = &settle;
            ok = false;
            break;
        }
        done.append(row.id);
    }
    // Nothing leaves the pending state unless all of it is kept aside on
    // disk: a row let go without its copy would be lost.
    if (!finishWrite(db, ok, ok ? QSqlError() : failed->lastError(), "LibraryDb::setAside:"))
        return std::nullopt;
    return done;
}

// Only inserts, and opens no transaction of its own, which lets listHeldNotes call it inside one.
// Without lostTo or source the columns are stored as NULL: entryFromRow then leaves lostTo unset,
// and dropListedFrom cannot match the entry, since NULL equals no source.
bool SyncObjectStore::keepAside(
    const SyncObject &copy, const QString &reason, const std::optional<LostTo> &lostTo, const QString &source)
{
    m_connection.noteWrite();
    if (!usable())
        return false;
    QSqlQuery q(connection());
    if (!run(q,
            QStringLiteral("INSERT INTO set_aside(object_id, project_id, type, data, deleted, updated_at, updated_by, "
                           "reason, set_aside_at, lost_to, lost_to_removed, source) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)"),
            { copy.id, copy.projectId, copy.type, compactJson(copy.data), copy.deleted ? 1 : 0, copy.updatedAt,
                copy.updatedBy, reason, nowUtc(), lostTo ? QVariant(compactJson(lostTo->data)) : QVariant(),
                lostTo && lostTo->removed ? 1 : 0, source.isEmpty() ? QVariant() : QVariant(source) })) {
        qWarning() << "LibraryDb::keepAside:" << q.lastError().text();
        m_connection.noteFailure(q.lastError());
        return false;
    }
    return true;
}

// Succeeds when there was nothing to delete, too; false means only that the statement could not be
// run.
bool SyncObjectStore::dropListedFrom(const QString &projectId, const QString &source)
{
    m_connection.noteWrite();
    if (!usable())
        return false;
    QSqlQuery q(connection());
    if (!run(q, QStringLiteral("DELETE FROM set_aside WHERE project_id=? AND source=?"), { projectId, source })) {
        qWarning() << "LibraryDb::dropListedFrom:" << q.lastError().text();
        m_connection.noteFailure(q.lastError());
        return false;
    }
    return true;
}

// Works in two passes: it first collects what is due, then writes all of it in one transaction.
// Entries are stored with the carrying item's id as their source, and the query leaves out items
// that already have such an entry, so a second call does not list the same note again while its
// entry stands.
std::optional<int> SyncObjectStore::listHeldNotes(const QString &userId)
{
    if (userId.isEmpty())
        return 0;
    if (!usable())
        return std::nullopt;
    struct Due
    {
        JoinNote::Listing listing;
        QString source;
    };
    QList<Due> due;
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Through the removed items alone: the index of a project's items would
    // have every item read.
    if (!run(q,
            QStringLiteral("SELECT %1 FROM sync_objects o INDEXED BY idx_item_removed WHERE o.type='item' AND "
                           "o.deleted=1 AND instr(o.data, '\"%2\"') > 0 AND NOT EXISTS (SELECT 1 FROM set_aside s "
                           "WHERE s.project_id=o.project_id AND s.source=o.id)")
                .arg(QLatin1String(ObjectColumns), JoinNote::Key))) {
        qWarning() << "LibraryDb::listHeldNotes:" << q.lastError().text();
        return std::nullopt;
    }
    // The instr test in the query only narrows the rows by looking for the key as text, which may
    // also occur elsewhere in the data. JoinNote::of decides whether there really is a note.
    while (q.next()) {
        const SyncObject carrier = objectFromRow(q);
        if (!isProjectClaimedBySession(carrier.projectId))
            continue;
        const std::optional<JoinNote> note = JoinNote::of(carrier);
        // A join is told only where its removed item was held before the
        // removal came, which no longer shows here.
        if (!note || note->reason.isEmpty())
            continue;
        if (auto listing = note->listingFor(userId, carrier.projectId))
            due.append({ std::move(*listing), carrier.id });
    }
    // The SELECT also reads set_aside, the table about to be written, so it is closed before the
    // write transaction begins.
    q.finish();
    if (due.isEmpty())
        return 0;
    QSqlError error;
    if (!LibrarySql::beginWrite(db, &error)) {
        m_connection.noteFailure(error);
        return std::nullopt;
    }
    for (const Due &entry : std::as_const(due)) {
        // keepAside has already logged and noted its failure, so this rolls back directly instead
        // of going through finishWrite, which would report it a second time. Entries inserted
        // earlier in the loop go with it.
        if (!keepAside(entry.listing.copy, entry.listing.reason, entry.listing.lostTo, entry.source)) {
            db.rollback();
            return std::nullopt;
        }
    }
    if (!finishWrite(db, true, {}, "LibraryDb::listHeldNotes:"))
        return std::nullopt;
    return int(due.size());
}

// The objects come newest first, as setAsideEntries gives them. Version, base version and author
// are not filled in, so these objects do not describe the state of the stored row.
QList<SyncObject> SyncObjectStore::setAsideObjects(const QString &projectId) const
{
    QList<SyncObject> list;
    for (const SetAsideEntry &entry : setAsideEntries(projectId)) {
        SyncObject o;
        o.id = entry.objectId;
        o.projectId = entry.projectId;
        o.type = entry.type;
        o.data = entry.data;
        o.deleted = entry.deleted;
        o.updatedAt = entry.updatedAt;
        list.append(o);
    }
    return list;
}

namespace {

// Holds the FROM clause as well as the columns, so queries go straight on with WHERE after it.
// entryFromRow reads by position and has to follow this order; rowid comes first and becomes the
// entry's key.
constexpr char SetAsideColumns[] = "rowid, object_id, project_id, type, data, deleted, updated_at, reason, "
                                   "set_aside_at, lost_to, lost_to_removed, source FROM set_aside";

SetAsideEntry entryFromRow(const QSqlQuery &q)
{
    SetAsideEntry e;
    e.key = q.value(0).toLongLong();
    e.objectId = q.value(1).toString();
    e.projectId = q.value(2).toString();
    e.type = q.value(3).toString();
    e.data = parseObject(q.value(4).toString());
    e.deleted = q.value(5).toLongLong() != 0;
    e.updatedAt = q.value(6).toString();
    e.reason = q.value(7).toString();
    e.setAsideAt = q.value(8).toString();
    // NULL means that nothing is recorded about what the copy lost to. An empty object is a value
    // of its own and still sets lostTo.
    if (!q.value(9).isNull())
        e.lostTo = LostTo { parseObject(q.value(9).toString()), q.value(10).toLongLong() != 0 };
    e.source = q.value(11).toString();
    return e;
}

} // namespace

QList<SetAsideEntry> SyncObjectStore::setAsideEntries(const QString &projectId) const
{
    if (!isProjectClaimedBySession(projectId))
        return {};
    return readSetAside(QStringLiteral("project_id=?"), projectId);
}

QList<SetAsideEntry> SyncObjectStore::setAsideEntriesWithReason(const QString &reason) const
{
    return readSetAside(QStringLiteral("reason=?"), reason);
}

// The condition becomes part of the SQL text, so pass only fixed fragments with a single
// placeholder and give the varying part as value, which is bound.
QList<SetAsideEntry> SyncObjectStore::readSetAside(const QString &condition, const QVariant &value) const
{
    QList<SetAsideEntry> list;
    if (!usable())
        return list;
    QSqlQuery q(connection());
    q.setForwardOnly(true);
    if (!run(q, QStringLiteral("SELECT %1 WHERE %2 ORDER BY rowid DESC").arg(QLatin1String(SetAsideColumns), condition),
            { value }))
        return list;
    while (q.next()) {
        SetAsideEntry entry = entryFromRow(q);
        // Needed for callers whose condition does not name a project, such as the search by
        // reason, which reaches rows of every project.
        if (isProjectClaimedBySession(entry.projectId))
            list.append(std::move(entry));
    }
    return list;
}

bool SyncObjectStore::setAsideEntry(qint64 key, SetAsideEntry &out) const
{
    if (!usable())
        return false;
    QSqlQuery q(connection());
    if (!run(q, QStringLiteral("SELECT %1 WHERE rowid=?").arg(QLatin1String(SetAsideColumns)), { key }) || !q.next())
        return false;
    // Read into a local first, because the project is known only from the row itself. out is
    // written only once the claim holds.
    const SetAsideEntry entry = entryFromRow(q);
    if (!isProjectClaimedBySession(entry.projectId))
        return false;
    out = entry;
    return true;
}

bool SyncObjectStore::discardSetAside(qint64 key)
{
    m_connection.noteWrite();
    if (!usable())
        return false;
    QSqlQuery q(connection());
    if (!run(q, QStringLiteral("DELETE FROM set_aside WHERE rowid=?"), { key })) {
        qWarning() << "LibraryDb::discardSetAside:" << q.lastError().text();
        m_connection.noteFailure(q.lastError());
        return false;
    }
    // False without a log line means that no entry had this key, for instance because it was
    // discarded before.
    return q.numRowsAffected() == 1;
}

// Gives the base version by id for rows that setAside left waiting. A value of 0 marks a row that
// had no server version before it was refused. A row written over since then is dirty and does not
// appear.
QHash<QString, qint64> SyncObjectStore::awaitingServerCopies(const QString &projectId) const
{
    QHash<QString, qint64> awaiting;
    if (!usable() || !isProjectClaimedBySession(projectId))
        return awaiting;
    QSqlQuery q(connection());
    q.setForwardOnly(true);
    if (!run(q,
            QStringLiteral("SELECT id, base_version FROM sync_objects WHERE project_id=? AND dirty=0 AND version=0"),
            { projectId }))
        return awaiting;
    while (q.next())
        awaiting.insert(q.value(0).toString(), q.value(1).toLongLong());
    return awaiting;
}

// Ends the wait of a row for its server copy. A row with base version 0 is deleted and the answer
// is true; one with base version 7 goes from version 0 back to 7 and the answer is false. False
// therefore also covers a row that was not waiting and a failed statement.
bool SyncObjectStore::settleAwaiting(const QString &projectId, const QString &id)
{
    m_connection.noteWrite();
    // The type is not known here, so the id is noted as an item whatever the row is.
    m_connection.noteItemWrite(id);
    if (!usable())
        return false;
    QSqlQuery drop(connection());
    if (!run(drop,
            QStringLiteral("DELETE FROM sync_objects WHERE project_id=? AND id=? AND dirty=0 AND version=0 AND "
                           "base_version=0"),
            { projectId, id }))
        qWarning() << "LibraryDb::settleAwaiting:" << drop.lastError().text();
    if (drop.numRowsAffected() == 1)
        return true;
    // Repeats the dirty=0 and version=0 conditions, so a row that has meanwhile received its
    // server copy or a new local change is left alone.
    QSqlQuery keep(connection());
    if (!run(keep,
            QStringLiteral("UPDATE sync_objects SET version=base_version WHERE project_id=? AND id=? AND dirty=0 AND "
                           "version=0"),
            { projectId, id }))
        qWarning() << "LibraryDb::settleAwaiting:" << keep.lastError().text();
    return false;
}
