#include "library/itemrows.h"

#include "core/activitymarks.h"
#include "library/syncobjectstore.h"

#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

using LibrarySql::run;

namespace {

// Ids bound into one statement, well below SQLite's limit of variables.
constexpr qsizetype IdsPerQuery = 500;

// An item's paper and file as the indexes of items by paper and by file
// hold them: a statement names them in these words to be read from there.
const QString PaperOfItem = QStringLiteral("CASE WHEN json_valid(data) THEN json_extract(data, '$.paperId') END");
const QString FileOfItem = QStringLiteral("CASE WHEN json_valid(data) THEN json_extract(data, '$.localPath') END");

// The object's columns, then its row id; through the given index, if any.
QString selectItems(const QString &condition, QLatin1StringView index = {})
{
    return QStringLiteral("SELECT %1, rowid FROM sync_objects%2 WHERE %3 ORDER BY rowid")
        .arg(QLatin1String(SyncObjectStore::ObjectColumns),
            index.isEmpty() ? QString() : QStringLiteral(" INDEXED BY ") + index, condition);
}

// Rows are taken one by one until `stop` is set, so that a quit or a newer
// read never waits for the rest of a library of tens of thousands of items.
// False when the rows ended on an error rather than after the last one: the
// rest of them is not known.
bool take(QSqlQuery &q, OrderedItems &into, const std::atomic_bool *stop = nullptr)
{
    constexpr int RowIdColumn = 9;
    while (!(stop && stop->load(std::memory_order_relaxed)) && q.next()) {
        into.objects.append(SyncObjectStore::objectFromRow(q));
        into.orders.append(q.value(RowIdColumn).toLongLong());
    }
    return !q.lastError().isValid();
}

} // namespace

ItemRows::ItemRows(LibraryConnection &connection, const ProjectAccess &access)
    : LibraryPart(connection, access)
{ }

std::optional<OrderedItems> ItemRows::live(const QString &projectId) const
{
    if (!usable() || !isProjectClaimedBySession(projectId))
        return OrderedItems();
    return readLive(connection(), projectId);
}

std::optional<OrderedItems> ItemRows::byIds(const QString &projectId, const QStringList &ids) const
{
    if (!usable() || !isProjectClaimedBySession(projectId))
        return OrderedItems();
    return readByIds(connection(), projectId, ids);
}

std::optional<OrderedItems> ItemRows::mayBePaper(
    const QString &projectId, const QString &paperId, const QStringList &files) const
{
    if (!usable())
        return std::nullopt;
    OrderedItems items;
    if (!isProjectClaimedBySession(projectId) || (paperId.isEmpty() && files.isEmpty()))
        return items;
    // Each one a look-up in an index of the item's paper or file, named:
    // with no statistics to go by, SQLite took the index of the project's
    // types and read every item of the project instead.
    const QString &paper = PaperOfItem;
    const QString &file = FileOfItem;
    const auto byPaper = QLatin1StringView("idx_item_paper");
    if (!paperId.isEmpty() && !readLiveWhere(byPaper, paper + QStringLiteral("=?"), { projectId, paperId }, items))
        return std::nullopt;
    // Few items name no paper but a file (the index holds both: the many
    // that have neither are not read); the caller compares their files as
    // paths, however they were spelled.
    if (!readLiveWhere(
            byPaper, paper + QStringLiteral(" IS NULL AND ") + file + QStringLiteral(">''"), { projectId }, items)
        || !readLiveWhere(
            byPaper, paper + QStringLiteral("='' AND ") + file + QStringLiteral(">''"), { projectId }, items))
        return std::nullopt;
    if (!files.isEmpty()) {
        QVariantList values { projectId };
        for (const QString &f : files)
            values.append(f);
        const QStringList marks(files.size(), QStringLiteral("?"));
        if (!readLiveWhere(QLatin1StringView("idx_item_file"),
                file + QStringLiteral(" IN (%1)").arg(marks.join(QLatin1Char(','))), values, items))
            return std::nullopt;
    }
    return items;
}

std::optional<QStringList> ItemRows::idsOfPaper(const QString &projectId, const QString &paperId) const
{
    if (!usable())
        return std::nullopt;
    if (!isProjectClaimedBySession(projectId) || paperId.isEmpty())
        return QStringList();
    QSqlQuery q(connection());
    q.setForwardOnly(true);
    QStringList ids;
    if (!run(q,
            QStringLiteral("SELECT id FROM sync_objects INDEXED BY idx_item_paper WHERE project_id=? AND type='item' "
                           "AND %1=? ORDER BY deleted, rowid")
                .arg(PaperOfItem),
            { projectId, paperId })) {
        qWarning() << "LibraryDb::itemIdsOfPaper:" << q.lastError().text();
        return std::nullopt;
    }
    while (q.next())
        ids.append(q.value(0).toString());
    if (q.lastError().isValid()) {
        qWarning() << "LibraryDb::itemIdsOfPaper:" << q.lastError().text();
        return std::nullopt;
    }
    return ids;
}

std::optional<QStringList> ItemRows::paperIdsHeldTwice(const QString &projectId) const
{
    if (!usable())
        return std::nullopt;
    if (!isProjectClaimedBySession(projectId))
        return QStringList();
    return readPaperIdsHeldTwice(connection(), projectId);
}

std::optional<bool> ItemRows::holdsMoreItemsThan(const QString &projectId, qsizetype count) const
{
    if (!usable())
        return std::nullopt;
    QSqlQuery q(connection());
    q.setForwardOnly(true);
    if (!run(q,
            QStringLiteral("SELECT 1 FROM sync_objects INDEXED BY idx_obj_project_type WHERE project_id=? AND "
                           "type='item' LIMIT 1 OFFSET ?"),
            { projectId, count })) {
        qWarning() << "LibraryDb::holdsMoreItemsThan:" << q.lastError().text();
        return std::nullopt;
    }
    const bool more = q.next();
    if (q.lastError().isValid()) {
        qWarning() << "LibraryDb::holdsMoreItemsThan:" << q.lastError().text();
        return std::nullopt;
    }
    return more;
}

std::optional<QStringList> ItemRows::readPaperIdsHeldTwice(
    const QSqlDatabase &db, const QString &projectId, const std::atomic_bool *stop)
{
    // The grouping answers only once it has gone over every item of the
    // project: a stop is heard inside the statement.
    sqlite3 *handle = stop ? LibrarySql::handle(db) : nullptr;
    if (handle) {
        sqlite3_progress_handler(
            handle, 10000,
            [](void *flag) { return static_cast<const std::atomic_bool *>(flag)->load() ? 1 : 0; },
            const_cast<std::atomic_bool *>(stop));
    }
    const auto unhook = qScopeGuard([handle] {
        if (handle)
            sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    });
    const QString &paper = PaperOfItem;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QStringList ids;
    if (!run(q,
            QStringLiteral("SELECT %1 AS paper FROM sync_objects INDEXED BY idx_item_paper WHERE project_id=? AND "
                           "type='item' AND deleted=0 AND %1>'' GROUP BY paper HAVING COUNT(*)>1")
                .arg(paper),
            { projectId })) {
        if (!(stop && stop->load()))
            qWarning() << "LibraryDb::paperIdsHeldTwice:" << q.lastError().text();
        return std::nullopt;
    }
    while (q.next())
        ids.append(q.value(0).toString());
    if (q.lastError().isValid()) {
        if (!(stop && stop->load()))
            qWarning() << "LibraryDb::paperIdsHeldTwice:" << q.lastError().text();
        return std::nullopt;
    }
    return ids;
}

std::optional<QHash<QString, QStringList>> ItemRows::filesOfPapers(
    const QString &projectId, const QStringList &paperIds) const
{
    if (!usable())
        return std::nullopt;
    if (!isProjectClaimedBySession(projectId))
        return QHash<QString, QStringList>();
    return readFilesOfPapers(connection(), projectId, paperIds);
}

std::optional<QHash<QString, QStringList>> ItemRows::readFilesOfPapers(
    const QSqlDatabase &db, const QString &projectId, const QStringList &paperIds, const std::atomic_bool *stop)
{
    QHash<QString, QStringList> files;
    // Read from the index of items by paper and file alone.
    const QString &paper = PaperOfItem;
    const QString &file = FileOfItem;
    for (qsizetype from = 0; from < paperIds.size(); from += IdsPerQuery) {
        if (stop && stop->load(std::memory_order_relaxed))
            return std::nullopt;
        const QStringList chunk = paperIds.mid(from, IdsPerQuery);
        QVariantList values { projectId };
        for (const QString &id : chunk)
            values.append(id);
        const QStringList marks(chunk.size(), QStringLiteral("?"));
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!run(q,
                QStringLiteral("SELECT %1, %2 FROM sync_objects INDEXED BY idx_item_paper WHERE project_id=? AND "
                               "type='item' AND %1 IN (%3) AND %2>'' ORDER BY rowid")
                    .arg(paper, file, marks.join(QLatin1Char(','))),
                values)) {
            qWarning() << "LibraryDb::filesOfPapers:" << q.lastError().text();
            return std::nullopt;
        }
        while (q.next()) {
            QStringList &ofPaper = files[q.value(0).toString()];
            const QString path = q.value(1).toString();
            if (!ofPaper.contains(path))
                ofPaper.append(path);
        }
    }
    return files;
}

std::optional<OrderedItems> ItemRows::withoutAttachment(const QString &projectId, const QStringList &onlyIds) const
{
    if (!usable())
        return std::nullopt;
    if (!isProjectClaimedBySession(projectId))
        return OrderedItems();
    return readWithoutAttachment(connection(), projectId, onlyIds);
}

std::optional<OrderedItems> ItemRows::readWithoutAttachment(
    const QSqlDatabase &db, const QString &projectId, const QStringList &onlyIds, const std::atomic_bool *stop)
{
    OrderedItems items;
    // Each attachment's item and paper read once into a list that the items
    // are looked up in, rather than once per item.
    const QString attachments = QStringLiteral(
        "SELECT json_extract(data, '$.%1') FROM sync_objects WHERE project_id=? AND type='attachment' AND "
        "deleted=0 AND json_valid(data) AND json_extract(data, '$.storageKey')>'' AND "
        "json_extract(data, '$.%1')>''");
    QString condition
        = QStringLiteral(
            "project_id=? AND type='item' AND deleted=0 AND id NOT IN (%1) AND COALESCE(%2, '') NOT IN (%3)")
              .arg(attachments.arg(QLatin1String("itemId")), PaperOfItem, attachments.arg(QLatin1String("paperId")));
    QVariantList values { projectId, projectId, projectId };
    if (!onlyIds.isEmpty()) {
        condition += QStringLiteral(" AND id IN (%1)").arg(QStringList(onlyIds.size(), QStringLiteral("?")).join(u','));
        for (const QString &id : onlyIds)
            values.append(id);
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!run(q, selectItems(condition), values) || !take(q, items, stop)) {
        qWarning() << "LibraryDb::itemsWithoutAttachment:" << q.lastError().text();
        return std::nullopt;
    }
    if (stop && stop->load(std::memory_order_relaxed))
        return std::nullopt;
    return items;
}

bool ItemRows::readLiveWhere(
    QLatin1StringView index, const QString &condition, const QVariantList &values, OrderedItems &into) const
{
    QSqlQuery q(connection());
    q.setForwardOnly(true);
    const bool ran = run(
        q, selectItems(QStringLiteral("project_id=? AND type='item' AND deleted=0 AND ") + condition, index), values);
    if (ran && take(q, into))
        return true;
    qWarning() << "LibraryDb::itemsThatMayBePaper:" << q.lastError().text();
    return false;
}

std::optional<OrderedItems> ItemRows::readLive(
    const QSqlDatabase &db, const QString &projectId, const std::atomic_bool *stop)
{
    ScopedMark mark("reading the library's items");
    OrderedItems items;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (run(q, selectItems(QStringLiteral("project_id=? AND type='item' AND deleted=0")), { projectId })
        && take(q, items, stop))
        return items;
    qWarning() << "LibraryDb::liveItems:" << q.lastError().text();
    return std::nullopt;
}

std::optional<OrderedItems> ItemRows::readByIds(
    const QSqlDatabase &db, const QString &projectId, const QStringList &ids)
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
        if (!run(q, selectItems(ofIds.arg(marks.join(QLatin1Char(',')))), values) || !take(q, items)) {
            qWarning() << "LibraryDb::itemsByIds:" << q.lastError().text();
            return std::nullopt;
        }
    }
    return items;
}
