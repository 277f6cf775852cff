/*
 * Derives, stores and reads the rows of paper_data_index and paper_analysis_index. The static row
 * functions copy a few fields out of an object's JSON, the upserts keep one row per object id, and
 * the removals delete by that id. Reads ask isProjectClaimedBySession first, except
 * readAnalysisIndex, which leaves that to its caller; writes make no such check here. Analysis
 * writes and removals also tell the connection which object changed.
 */
#include "library/paperindexes.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QVariant>

using LibrarySql::run;

PaperIndexes::PaperIndexes(LibraryConnection &connection, const ProjectAccess &access)
    : LibraryPart(connection, access)
    , m_indexPaperData(connection)
    , m_indexPaperAnalysis(connection)
{ }

// The row is filled before the last check, so after false it may be half set: use it only after
// true. A deleted object or one of another type leaves it untouched.
bool PaperIndexes::paperDataRowFor(const SyncObject &o, PaperDataIndexRow &row)
{
    if (o.type != QLatin1String("paper_data") || o.deleted)
        return false;
    row.objectId = o.id;
    row.projectId = o.projectId;
    row.paperId = o.data.value(QLatin1String("paperId")).toString();
    row.kind = o.data.value(QLatin1String("kind")).toString();
    row.author = o.data.value(QLatin1String("author")).toString();
    row.authorEmail = o.data.value(QLatin1String("authorEmail")).toString();
    const QJsonValue n = o.data.value(QLatin1String("n"));
    // Only a whole number that fits an int is kept: 7 gives 7, while "7", 2.5 and a missing value
    // give 0.
    row.n = n.isDouble() ? n.toInt() : 0;
    row.updatedAt = o.data.value(QLatin1String("updatedAt")).toString();
    return !row.paperId.isEmpty() && !row.kind.isEmpty();
}

bool PaperIndexes::paperAnalysisRowFor(const SyncObject &o, PaperAnalysisIndexRow &row)
{
    if (o.type != QLatin1String("paper_analysis") || o.deleted)
        return false;
    auto text = [&o](const char *key) { return o.data.value(QLatin1String(key)).toString(); };
    row.objectId = o.id;
    row.projectId = o.projectId;
    row.paperId = text("paperId");
    row.kind = text("kind");
    row.author = text("author");
    row.authorEmail = text("authorEmail");
    row.status = text("status");
    row.title = text("title");
    row.updatedAt = text("updatedAt");
    // A row must name its paper and its kind; status, title and the author fields may be empty.
    return !row.paperId.isEmpty() && !row.kind.isEmpty();
}

bool PaperIndexes::indexPaperData(const PaperDataIndexRow &r)
{
    if (!usable())
        return false;
    QString error;
    // The conflict clause turns a second write of the same object into an update of its other
    // columns, so an object that moves to another paper leaves no row under the old one. Values
    // are bound by position: a new column needs its place in the column list, the values and the
    // update clause.
    if (!m_indexPaperData.exec(
            QStringLiteral("INSERT INTO paper_data_index(object_id, project_id, paper_id, kind, author, author_email, "
                           "n, updated_at) VALUES(?,?,?,?,?,?,?,?) ON CONFLICT(object_id) DO UPDATE SET "
                           "project_id=excluded.project_id, paper_id=excluded.paper_id, kind=excluded.kind, "
                           "author=excluded.author, author_email=excluded.author_email, n=excluded.n, "
                           "updated_at=excluded.updated_at"),
            { r.objectId, r.projectId, r.paperId, r.kind, r.author, r.authorEmail, r.n, r.updatedAt }, &error)) {
        qWarning() << "LibraryDb::indexPaperData:" << error;
        return false;
    }
    return true;
}

bool PaperIndexes::indexPaperAnalysis(const PaperAnalysisIndexRow &r)
{
    // Both notes come before the usable() check, so they are made even when the row is then not
    // written: a note says that the index may have changed, not that it did.
    m_connection.noteWrite();
    m_connection.noteAnalysisIndexChange(r.objectId);
    if (!usable())
        return false;
    QString error;
    if (!m_indexPaperAnalysis.exec(
            QStringLiteral("INSERT INTO paper_analysis_index(object_id, project_id, paper_id, kind, author, "
                           "author_email, status, title, updated_at) VALUES(?,?,?,?,?,?,?,?,?) ON CONFLICT(object_id) "
                           "DO UPDATE SET project_id=excluded.project_id, paper_id=excluded.paper_id, "
                           "kind=excluded.kind, author=excluded.author, author_email=excluded.author_email, "
                           "status=excluded.status, title=excluded.title, updated_at=excluded.updated_at"),
            { r.objectId, r.projectId, r.paperId, r.kind, r.author, r.authorEmail, r.status, r.title, r.updatedAt },
            &error)) {
        qWarning() << "LibraryDb::indexPaperAnalysis:" << error;
        return false;
    }
    return true;
}

void PaperIndexes::removePaperDataIndex(const QString &objectId)
{
    if (!usable())
        return;
    QSqlQuery q(connection());
    run(q, QStringLiteral("DELETE FROM paper_data_index WHERE object_id=?"), { objectId });
}

void PaperIndexes::removePaperAnalysisIndex(const QString &objectId)
{
    // A removal changes the analysis index as an upsert does, so it gives the same two notes, even
    // when no row has this id.
    m_connection.noteWrite();
    m_connection.noteAnalysisIndexChange(objectId);
    if (!usable())
        return;
    QSqlQuery q(connection());
    run(q, QStringLiteral("DELETE FROM paper_analysis_index WHERE object_id=?"), { objectId });
}

namespace {

// Both side indexes start with the same six columns, in the same order.
template<typename Row> void readIndexHead(const QSqlQuery &q, Row &r)
{
    // Read by position: a SELECT that uses this must list these columns first, and its own start
    // at 6, as n does in one index and status in the other.
    r.objectId = q.value(0).toString();
    r.projectId = q.value(1).toString();
    r.paperId = q.value(2).toString();
    r.kind = q.value(3).toString();
    r.author = q.value(4).toString();
    r.authorEmail = q.value(5).toString();
}

} // namespace

QList<PaperDataIndexRow> PaperIndexes::paperDataIndex(
    const QString &projectId, const QString &paperId, const QString &kind) const
{
    QList<PaperDataIndexRow> rows;
    // An empty list also stands for an unclaimed project or a failed query; the caller cannot tell
    // these from a paper without rows.
    if (paperId.isEmpty() || !usable() || !isProjectClaimedBySession(projectId))
        return rows;
    QSqlQuery q(connection());
    if (!run(q,
            QStringLiteral("SELECT object_id, project_id, paper_id, kind, author, author_email, n, updated_at FROM "
                           "paper_data_index WHERE project_id=? AND paper_id=? AND kind=? ORDER BY updated_at DESC"),
            { projectId, paperId, kind }))
        return rows;
    while (q.next()) {
        PaperDataIndexRow r;
        readIndexHead(q, r);
        r.n = q.value(6).toInt();
        r.updatedAt = q.value(7).toString();
        rows.append(r);
    }
    return rows;
}

QList<PaperAnalysisIndexRow> PaperIndexes::paperAnalysisIndex(const QString &projectId, const QString &kind) const
{
    if (!usable() || !isProjectClaimedBySession(projectId))
        return {};
    // readAnalysisIndex does not ask about the claim, so the check above has to stay ahead of this
    // call.
    return readAnalysisIndex(connection(), projectId, kind);
}

QList<PaperAnalysisIndexRow> PaperIndexes::readAnalysisIndex(
    const QSqlDatabase &db, const QString &projectId, const QString &kind)
{
    QList<PaperAnalysisIndexRow> rows;
    QSqlQuery q(db);
    // Read once front to back: no copy of every row is kept for going back.
    q.setForwardOnly(true);
    if (!run(q,
            QStringLiteral("SELECT object_id, project_id, paper_id, kind, author, author_email, status, title, "
                           "updated_at FROM paper_analysis_index WHERE project_id=? AND kind=? ORDER BY updated_at "
                           "DESC"),
            { projectId, kind }))
        return rows;
    while (q.next()) {
        PaperAnalysisIndexRow r;
        readIndexHead(q, r);
        r.status = q.value(6).toString();
        r.title = q.value(7).toString();
        r.updatedAt = q.value(8).toString();
        rows.append(r);
    }
    return rows;
}

bool PaperIndexes::paperAnalysisIndexRow(
    const QString &projectId, const QString &objectId, PaperAnalysisIndexRow &out) const
{
    if (!usable() || !isProjectClaimedBySession(projectId))
        return false;
    QSqlQuery q(connection());
    // The project is matched as well as the id, so an object of another project is not found by
    // its id alone. next() runs only after a successful query, and out is written only once there
    // is a row: on false it keeps what it held.
    if (!run(q,
            QStringLiteral("SELECT object_id, project_id, paper_id, kind, author, author_email, status, title, "
                           "updated_at FROM paper_analysis_index WHERE object_id=? AND project_id=?"),
            { objectId, projectId })
        || !q.next())
        return false;
    readIndexHead(q, out);
    out.status = q.value(6).toString();
    out.title = q.value(7).toString();
    out.updatedAt = q.value(8).toString();
    return true;
}
