/*
 * Reads and writes the local_pdf_files table, which holds one row per project and item. Writes go
 * through refuse, with keep as its case of no refusal; reads go through the static read, which of
 * calls once isProjectClaimedBySession has agreed. A caller can tell a failed read, which gives no
 * value, from one that found no rows, which gives an empty hash.
 */
#include "library/localpdffiles.h"

#include <QSqlError>
#include <QSqlQuery>

using LibrarySql::run;

LocalPdfFiles::LocalPdfFiles(LibraryConnection &connection, const ProjectAccess &access)
    : LibraryPart(connection, access)
{ }

bool LocalPdfFiles::keep(const QString &projectId, const QString &itemId, const QString &path)
{
    // Status 0 and an empty condition overwrite whatever refusal the row held.
    return refuse(projectId, itemId, path, 0, QString());
}

bool LocalPdfFiles::refuse(
    const QString &projectId, const QString &itemId, const QString &path, int status, const QString &refusedUnless)
{
    if (!usable() || projectId.isEmpty() || itemId.isEmpty() || !isProjectClaimedBySession(projectId))
        return false;
    m_connection.noteWrite();
    QSqlQuery q(connection());
    if (!run(q,
            QStringLiteral("INSERT INTO local_pdf_files(project_id, item_id, path, refused_status, refused_unless) "
                           "VALUES(?,?,?,?,?) ON CONFLICT(project_id, item_id) DO UPDATE SET path=excluded.path, "
                           "refused_status=excluded.refused_status, refused_unless=excluded.refused_unless"),
            { projectId, itemId, path, status, refusedUnless })) {
        qWarning() << "LibraryDb::keepPdfFile:" << q.lastError().text();
        m_connection.noteFailure(q.lastError());
        return false;
    }
    return true;
}

std::optional<QHash<QString, LocalPdfFiles::File>> LocalPdfFiles::of(
    const QString &projectId, const QStringList &itemIds) const
{
    if (!usable())
        return std::nullopt;
    // An unclaimed project looks like one without rows, not like a failed read.
    if (!isProjectClaimedBySession(projectId))
        return QHash<QString, File>();
    return read(connection(), projectId, itemIds);
}

std::optional<QHash<QString, LocalPdfFiles::File>> LocalPdfFiles::read(
    const QSqlDatabase &db, const QString &projectId, const QStringList &itemIds)
{
    QHash<QString, File> files;
    const QString select = QStringLiteral(
        "SELECT item_id, path, refused_status, refused_unless FROM local_pdf_files WHERE project_id=?");
    // Ids bound into one statement, well below SQLite's limit of variables.
    constexpr qsizetype IdsPerQuery = 500;
    // Testing from == 0 lets an empty list run one pass, which reads the whole project; a caller
    // whose own filter left no ids must therefore not ask. With 1200 ids the passes bind 500, 500
    // and 200.
    for (qsizetype from = 0; from == 0 || from < itemIds.size(); from += IdsPerQuery) {
        QString sql = select;
        QVariantList values { projectId };
        if (!itemIds.isEmpty()) {
            const QStringList chunk = itemIds.mid(from, IdsPerQuery);
            sql += QStringLiteral(" AND item_id IN (%1)")
                       .arg(QStringList(chunk.size(), QStringLiteral("?")).join(u','));
            for (const QString &id : chunk)
                values.append(id);
        }
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!run(q, sql, values)) {
            qWarning() << "LibraryDb::pdfFilesOf:" << q.lastError().text();
            return std::nullopt;
        }
        while (q.next())
            files.insert(q.value(0).toString(), { q.value(1).toString(), q.value(2).toInt(), q.value(3).toString() });
        // next() returns false at the end and on an error alike; without this test a broken read
        // would pass for a complete one.
        if (q.lastError().isValid()) {
            qWarning() << "LibraryDb::pdfFilesOf:" << q.lastError().text();
            return std::nullopt;
        }
    }
    return files;
}
