/*
 * Keeps one searchable document per object in an FTS5 table and answers queries with marked
 * snippets. Writes go through two cached statements, one to delete and one to insert, while a
 * search prepares its own query. Until setAvailable reports FTS5, writes do nothing and searches
 * come back empty. Failed inserts and searches are logged, not returned to the caller.
 */
#include "library/fulltextindex.h"

#include <QSqlError>
#include <QVariant>

using LibrarySql::run;

FullTextIndex::FullTextIndex(LibraryConnection &connection, const ProjectAccess &access)
    : LibraryPart(connection, access)
    , m_delete(connection)
    , m_insert(connection)
{ }

void FullTextIndex::setAvailable(bool available, bool objectIdIndex)
{
    m_ftsAvailable = available;
    // The lookup by object id reads a table that belongs to fts_docs, so it counts only when FTS5
    // itself is there.
    m_ftsObjIndex = available && objectIdIndex;
}

void FullTextIndex::removeFtsDoc(const QString &objId)
{
    QString error;
    // FTS5 keeps the column values in its fts_docs_content table, where c0 is the first column,
    // obj_id. Finding the rowid there spares the scan of the whole table that a plain comparison
    // on obj_id needs.
    if (m_ftsObjIndex)
        m_delete.exec(
            QStringLiteral("DELETE FROM fts_docs WHERE rowid IN (SELECT id FROM fts_docs_content WHERE c0=?)"),
            { objId }, &error);
    else
        m_delete.exec(QStringLiteral("DELETE FROM fts_docs WHERE obj_id=?"), { objId }, &error);
}

QString FullTextIndex::withoutMarkers(const QString &content)
{
    QString text = content;
    text.remove(QChar(MatchStart)).remove(QChar(MatchEnd));
    return text;
}

void FullTextIndex::indexDoc(
    const QString &objId, const QString &projectId, const QString &kind, const QString &content)
{
    if (!usable() || !m_ftsAvailable)
        return;
    // An FTS5 table has no unique keys: without this delete, indexing an object again would leave
    // its old text findable beside the new.
    removeFtsDoc(objId);
    QString error;
    if (!m_insert.exec(QStringLiteral("INSERT INTO fts_docs(obj_id, project_id, kind, content) VALUES(?,?,?,?)"),
            { objId, projectId, kind, withoutMarkers(content) }, &error))
        qWarning() << "LibraryDb::indexDoc:" << error;
}

void FullTextIndex::removeDoc(const QString &objId)
{
    if (!usable() || !m_ftsAvailable)
        return;
    removeFtsDoc(objId);
}

// Skips the delete that indexDoc does first, so the object must not have a document yet; a second
// call for the same id would add a second hit.
void FullTextIndex::insertNewDoc(
    const QString &objId, const QString &projectId, const QString &kind, const QString &content)
{
    if (!usable() || !m_ftsAvailable)
        return;
    QString error;
    if (!m_insert.exec(QStringLiteral("INSERT INTO fts_docs(obj_id, project_id, kind, content) VALUES(?,?,?,?)"),
            { objId, projectId, kind, withoutMarkers(content) }, &error))
        qWarning() << "LibraryDb::insertNewDoc:" << error;
}

QList<SearchHit> FullTextIndex::search(const QString &projectId, const QString &match, int limit) const
{
    QList<SearchHit> hits;
    if (!usable() || !m_ftsAvailable || match.trimmed().isEmpty() || !isProjectClaimedBySession(projectId))
        return hits;
    QSqlQuery q(connection());
    q.setForwardOnly(true);
    // Column 3 is content, counted from 0, and a snippet holds at most 12 tokens. Ordering by rank
    // puts the best matches first, so the limit cuts off the weakest. A match string that FTS5
    // can't parse fails here and gives no hits.
    if (!run(q,
            QStringLiteral("SELECT obj_id, kind, snippet(fts_docs, 3, char(%1), char(%2), '...', 12) FROM fts_docs "
                           "WHERE project_id=? AND fts_docs MATCH ? ORDER BY rank LIMIT ?")
                .arg(int(MatchStart))
                .arg(int(MatchEnd)),
            { projectId, match, limit })) {
        qWarning() << "LibraryDb::search:" << q.lastError().text();
        return hits;
    }
    while (q.next())
        hits.append({ q.value(0).toString(), q.value(1).toString(), q.value(2).toString() });
    return hits;
}
