#include "library/librarydb.h"

#include "library/libraryschema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

using LibrarySql::run;

LibraryDb::LibraryDb(QObject *parent)
    : LibraryDb(defaultFilePath(), parent)
{ }

LibraryDb::LibraryDb(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(filePath)
    , m_access(m_connection)
    , m_objects(m_connection, m_access)
    , m_indexes(m_connection, m_access)
    , m_fullText(m_connection, m_access)
{
    LibrarySchema schema(m_connection, m_indexes, m_access, m_filePath);
    schema.openFile();
    m_openError = schema.openError();
    m_ready = schema.isReady();
    m_fullText.setAvailable(schema.isFtsAvailable(), schema.hasFtsObjectIndex());
}

LibraryDb::~LibraryDb() = default;

QString LibraryDb::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/library/library.db");
}

void LibraryDb::purgeProject(const QString &projectId)
{
    m_connection.noteWrite();
    m_connection.forgetAnalysisIndexChanges();
    if (projectId.isEmpty() || !usable())
        return;
    QSqlDatabase db = connection();
    db.transaction();
    const char *statements[] = {
        "DELETE FROM sync_objects WHERE project_id=?",
        "DELETE FROM sync_state WHERE project_id=?",
        "DELETE FROM paper_data_index WHERE project_id=?",
        "DELETE FROM paper_analysis_index WHERE project_id=?",
        "DELETE FROM set_aside WHERE project_id=?",
    };
    for (const char *sql : statements) {
        QSqlQuery q(db);
        if (!run(q, QString::fromLatin1(sql), { projectId }))
            qWarning() << "LibraryDb: purgeProject:" << q.lastError().text();
    }
    if (m_fullText.isAvailable()) {
        QSqlQuery q(db);
        run(q, QStringLiteral("DELETE FROM fts_docs WHERE project_id=?"), { projectId });
    }
    db.commit();
    m_access.forgetProject(projectId);
}
