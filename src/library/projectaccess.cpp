/*
 * Decides which account may read which project of a local library store, from three fields held in
 * memory: the store's owner, the session's account and a map of project owners. load fills them
 * from the store_meta and sync_state tables; from then on the checks are answered from memory, and
 * changes go to memory and file. The first account to sign in becomes the store's owner and claims
 * what the file already holds. The cached project list is kept here too, and filtered by the same
 * claims when it is read.
 */
#include "library/projectaccess.h"

#include "library/libraryconnection.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using LibrarySql::run;

ProjectAccess::ProjectAccess(LibraryConnection &connection)
    : m_connection(connection)
{ }

QSqlDatabase ProjectAccess::connection() const
{
    return m_connection.database();
}

bool ProjectAccess::usable() const
{
    return m_connection.isUsable();
}

// Clears the fields first, so nothing of an earlier load is left over. Rows without an owner stay
// out of the map; for those projects isProjectClaimedBySession falls back to the store's owner.
void ProjectAccess::load()
{
    m_storeOwner.clear();
    m_sessionUser.clear();
    m_projectOwners.clear();
    QSqlDatabase db = connection();
    QSqlQuery meta(db);
    if (meta.exec(QStringLiteral("SELECT key, value FROM store_meta"))) {
        while (meta.next()) {
            const QString key = meta.value(0).toString();
            if (key == QLatin1String("owner_user_id"))
                m_storeOwner = meta.value(1).toString();
            else if (key == QLatin1String("session_user_id"))
                m_sessionUser = meta.value(1).toString();
        }
    }
    QSqlQuery owners(db);
    if (owners.exec(QStringLiteral(
            "SELECT project_id, owner_id FROM sync_state WHERE owner_id IS NOT NULL AND owner_id <> ''"))) {
        while (owners.next())
            m_projectOwners.insert(owners.value(0).toString(), owners.value(1).toString());
    }
}

// An empty value deletes the row instead of storing an empty text, so a cleared key is simply
// absent at the next load.
void ProjectAccess::setMeta(const QString &key, const QString &value)
{
    if (!usable())
        return;
    QSqlQuery q(connection());
    const bool ok = value.isEmpty()
        ? run(q, QStringLiteral("DELETE FROM store_meta WHERE key=?"), { key })
        : run(q,
            QStringLiteral("INSERT INTO store_meta(key, value) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET "
                           "value=excluded.value"),
            { key, value });
    if (!ok)
        qWarning() << "LibraryDb::setMeta:" << q.lastError().text();
}

// An empty id changes neither the owner nor the session; ending a session is left to
// clearSessionUser.
void ProjectAccess::setSessionUser(const QString &userId)
{
    m_connection.noteWrite();
    m_connection.forgetAnalysisIndexChanges();
    if (userId.isEmpty())
        return;
    // The owner is set once and not replaced by later accounts. The projects already in the file
    // are claimed in the same step, so an account that signs in later finds them taken.
    if (m_storeOwner.isEmpty()) {
        m_storeOwner = userId;
        setMeta(QStringLiteral("owner_user_id"), userId);
        claimProjects(allProjectIds(), userId);
        qInfo() << "LibraryDb: store adopted by" << userId;
    }
    if (m_sessionUser != userId) {
        m_sessionUser = userId;
        setMeta(QStringLiteral("session_user_id"), userId);
    }
}

void ProjectAccess::clearSessionUser()
{
    m_connection.noteWrite();
    m_connection.forgetAnalysisIndexChanges();
    if (m_sessionUser.isEmpty())
        return;
    m_sessionUser.clear();
    setMeta(QStringLiteral("session_user_id"), QString());
}

// A claim is not taken over: ids in the map are skipped, and the WHERE of the upsert fills in an
// owner only where the row has none. A new sync_state row starts at version 0.
void ProjectAccess::claimProjects(const QStringList &ids, const QString &userId)
{
    m_connection.noteWrite();
    m_connection.forgetAnalysisIndexChanges();
    if (userId.isEmpty() || ids.isEmpty() || !usable())
        return;
    QSqlDatabase db = connection();
    // Claims written outside a transaction could not be taken back.
    if (!LibrarySql::beginWrite(db))
        return;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO sync_state(project_id, last_version, owner_id) VALUES(?,0,?) ON "
                             "CONFLICT(project_id) DO UPDATE SET owner_id=excluded.owner_id WHERE sync_state.owner_id "
                             "IS NULL OR sync_state.owner_id=''"));
    QStringList claimed;
    for (const QString &id : ids) {
        // The map is filled only after the commit, so an id given twice is caught by claimed: for
        // P, P, Q two statements run, not three.
        if (id.isEmpty() || m_projectOwners.contains(id) || claimed.contains(id))
            continue;
        q.addBindValue(id);
        q.addBindValue(userId);
        if (q.exec())
            claimed.append(id);
        else
            qWarning() << "LibraryDb::claimProjects:" << q.lastError().text();
    }
    // Claimed in memory only once they are in the file.
    if (!db.commit()) {
        qWarning() << "LibraryDb::claimProjects:" << db.lastError().text();
        db.rollback();
        return;
    }
    for (const QString &id : std::as_const(claimed))
        m_projectOwners.insert(id, userId);
}

// The order of the checks matters. A store with no owner and no claims is open even when signed
// out. After that a session is needed, a project's own claim decides before the store's owner
// does, and the owner gets what nobody claimed. With owner A and P claimed by B, B reads P and A
// does not, while an unclaimed Q is readable for A alone.
bool ProjectAccess::isProjectClaimedBySession(const QString &projectId) const
{
    if (projectId.isEmpty())
        return false;
    if (m_storeOwner.isEmpty() && m_projectOwners.isEmpty())
        return true;
    if (m_sessionUser.isEmpty())
        return false;
    const auto owner = m_projectOwners.constFind(projectId);
    if (owner != m_projectOwners.constEnd())
        return *owner == m_sessionUser;
    return m_storeOwner == m_sessionUser;
}

// Speaks for the store as a whole, not for one project: an account other than the owner gets a
// reason even when it has claims of its own. ProjectController::libraryLockReason weighs that for
// the current project.
QString ProjectAccess::lockReason() const
{
    if (m_storeOwner.isEmpty() && m_projectOwners.isEmpty())
        return {};
    if (m_sessionUser.isEmpty())
        return QStringLiteral("signed-out");
    if (m_sessionUser == m_storeOwner)
        return {};
    return QStringLiteral("other-account");
}

// Rows the session may not read are left out without a word, so an empty list can mean a locked
// store as well as one with no projects.
QList<ProjectRecord> ProjectAccess::projects() const
{
    QList<ProjectRecord> list;
    if (!usable())
        return list;
    QSqlQuery q(connection());
    if (!q.exec(QStringLiteral("SELECT id, name, description, role, version FROM projects ORDER BY name")))
        return list;
    while (q.next()) {
        ProjectRecord r;
        r.id = q.value(0).toString();
        if (!isProjectClaimedBySession(r.id))
            continue;
        r.name = q.value(1).toString();
        r.description = q.value(2).toString();
        r.role = q.value(3).toString();
        r.version = q.value(4).toLongLong();
        list.append(r);
    }
    return list;
}

// Swaps the cached list in one transaction and copies each name into sync_state. That update
// reaches only projects that have a row there, so new ones must be claimed before this call or
// their names are not kept. A row that fails is logged and the others still go in.
void ProjectAccess::replaceProjects(const QList<ProjectRecord> &list)
{
    m_connection.noteWrite();
    m_connection.forgetAnalysisIndexChanges();
    if (!usable())
        return;
    QSqlDatabase db = connection();
    // The list emptied outside a transaction would stay empty.
    if (!LibrarySql::beginWrite(db))
        return;
    QSqlQuery clear(db);
    clear.exec(QStringLiteral("DELETE FROM projects"));
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO projects(id, name, description, role, version) VALUES(?,?,?,?,?)"));
    QSqlQuery name(db);
    name.prepare(QStringLiteral("UPDATE sync_state SET name=? WHERE project_id=?"));
    for (const ProjectRecord &r : list) {
        q.addBindValue(r.id);
        q.addBindValue(r.name);
        q.addBindValue(r.description);
        q.addBindValue(r.role);
        q.addBindValue(r.version);
        if (!q.exec())
            qWarning() << "LibraryDb::replaceProjects:" << q.lastError().text();
        name.addBindValue(r.name);
        name.addBindValue(r.id);
        if (!name.exec())
            qWarning() << "LibraryDb::replaceProjects:" << name.lastError().text();
    }
    if (!db.commit()) {
        qWarning() << "LibraryDb::replaceProjects:" << db.lastError().text();
        db.rollback();
    }
}

// Reads sync_state and not the projects table, so the name is still found after a newer list has
// dropped the project.
QString ProjectAccess::projectName(const QString &projectId) const
{
    if (!usable())
        return {};
    QSqlQuery q(connection());
    if (!run(q, QStringLiteral("SELECT name FROM sync_state WHERE project_id=?"), { projectId }) || !q.next())
        return {};
    return q.value(0).toString();
}

// Asks for no claim, because setSessionUser needs the ids in order to make the first claims.
QStringList ProjectAccess::allProjectIds() const
{
    QStringList ids;
    if (!usable())
        return ids;
    QSqlQuery q(connection());
    if (!q.exec(QStringLiteral("SELECT id FROM projects UNION SELECT project_id FROM sync_state UNION SELECT DISTINCT "
                               "project_id FROM sync_objects")))
        return ids;
    QSet<QString> seen;
    while (q.next()) {
        const QString id = q.value(0).toString();
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    }
    return ids;
}
