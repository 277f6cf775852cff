#include "library/librarydb.h"

#include "library/libraryschema.h"
#include "library/librarywal.h"
#include "library/objectindexing.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTimer>
#include <QVariant>

using LibrarySql::run;

LibraryDb::LibraryDb(QObject *parent)
    : LibraryDb(defaultFilePath(), parent)
{ }

LibraryDb::LibraryDb(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(filePath)
    , m_wal(std::make_shared<LibraryWal>(filePath))
    , m_access(m_connection)
    , m_objects(m_connection, m_access)
    , m_items(m_connection, m_access)
    , m_indexes(m_connection, m_access)
    , m_fullText(m_connection, m_access)
{
    LibrarySchema schema(m_connection, m_indexes, m_access, m_filePath);
    schema.openFile();
    m_openError = schema.openError();
    m_ready = schema.isReady();
    m_fullText.setAvailable(schema.isFtsAvailable(), schema.hasFtsObjectIndex());
    if (!m_ready)
        return;
    m_writer = std::make_unique<PullWriter>(
        m_filePath, schema.isFtsAvailable(), schema.hasFtsObjectIndex(), m_wal, m_connection);
    connect(m_writer.get(), &PullWriter::objectsStored, this, &LibraryDb::serverObjectsStored);
    m_connection.setWriteObserver([wal = m_wal.get()] { wal->windowWrote(); });
}

LibraryDb::~LibraryDb() = default;

QString LibraryDb::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/library/library.db");
}

quint64 LibraryDb::applyFromServer(PullWriter::Job job)
{
    if (!m_writer) {
        QTimer::singleShot(0, this, [ended = std::move(job.ended)] {
            if (ended)
                ended(PullWriter::Outcome::Failed);
        });
        return 0;
    }
    return m_writer->apply(std::move(job));
}

void LibraryDb::cancelApply(quint64 job)
{
    if (m_writer)
        m_writer->cancel(job);
}

void LibraryDb::reindexObject(const SyncObject &object, bool isNew)
{
    ObjectIndexing::reindex(object, isNew, m_indexes, m_fullText);
}

void LibraryDb::purgeProject(const QString &projectId)
{
    // A pull still being written would bring rows of the project back.
    if (m_writer)
        m_writer->cancelProject(projectId);
    m_connection.noteWrite();
    m_connection.forgetAnalysisIndexChanges();
    if (projectId.isEmpty() || !usable())
        return;
    QSqlDatabase db = connection();
    LibrarySql::beginWrite(db);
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
