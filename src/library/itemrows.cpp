#include "library/itemrows.h"

#include "core/activitymarks.h"
#include "library/syncobjectstore.h"

#include <QSqlQuery>

using LibrarySql::run;

namespace {

// Ids bound into one statement, well below SQLite's limit of variables.
constexpr qsizetype IdsPerQuery = 500;

// The object's columns, then its row id.
QString selectItems(const QString &condition)
{
    return QStringLiteral("SELECT %1, rowid FROM sync_objects WHERE %2 ORDER BY rowid")
        .arg(QLatin1String(SyncObjectStore::ObjectColumns), condition);
}

void take(QSqlQuery &q, OrderedItems &into)
{
    constexpr int RowIdColumn = 9;
    while (q.next()) {
        into.objects.append(SyncObjectStore::objectFromRow(q));
        into.orders.append(q.value(RowIdColumn).toLongLong());
    }
}

} // namespace

ItemRows::ItemRows(LibraryConnection &connection, const ProjectAccess &access)
    : LibraryPart(connection, access)
{ }

OrderedItems ItemRows::live(const QString &projectId) const
{
    if (!usable() || !isProjectClaimedBySession(projectId))
        return {};
    return readLive(connection(), projectId);
}

OrderedItems ItemRows::byIds(const QString &projectId, const QStringList &ids) const
{
    if (!usable() || !isProjectClaimedBySession(projectId))
        return {};
    return readByIds(connection(), projectId, ids);
}

OrderedItems ItemRows::readLive(const QSqlDatabase &db, const QString &projectId)
{
    ScopedMark mark("reading the library's items");
    OrderedItems items;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (run(q, selectItems(QStringLiteral("project_id=? AND type='item' AND deleted=0")), { projectId }))
        take(q, items);
    return items;
}

OrderedItems ItemRows::readByIds(const QSqlDatabase &db, const QString &projectId, const QStringList &ids)
{
    OrderedItems items;
    for (qsizetype from = 0; from < ids.size(); from += IdsPerQuery) {
        const QStringList chunk = ids.mid(from, IdsPerQuery);
        QStringList marks(chunk.size(), QStringLiteral("?"));
        QVariantList values { projectId };
        for (const QString &id : chunk)
            values.append(id);
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // The unary plus keeps the (project, type) index out of the plan:
        // given the choice, SQLite walks it over every item of the project
        // rather than look the ids up by their key.
        const QString ofIds = QStringLiteral("+project_id=? AND +type='item' AND id IN (%1)");
        if (!run(q, selectItems(ofIds.arg(marks.join(QLatin1Char(',')))), values))
            continue;
        take(q, items);
    }
    return items;
}
