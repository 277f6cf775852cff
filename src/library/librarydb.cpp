/*
 * Puts the store together from its parts and carries out what needs more than one of them. The
 * constructor opens the file through a schema object and starts the pull writer only when that
 * reports ready, so m_writer being null marks a store that cannot take pulls. Pull jobs pass to
 * that writer, and its objectsStored signal comes out as serverObjectsStored. A purge touches
 * nearly all of it: it stops the project's pulls, makes readers read again, then deletes the rows
 * in one transaction.
 */
#include "library/librarydb.h"

#include "library/libraryschema.h"
#include "library/librarywal.h"
#include "library/objectindexing.h"
#include "library/writeturns.h"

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
    , m_wal(std::make_shared<LibraryWal>())
    , m_turns(std::make_shared<WriteTurns>())
    , m_access(m_connection)
    , m_objects(m_connection, m_access)
    , m_items(m_connection, m_access)
    , m_pdfFiles(m_connection, m_access)
    , m_indexes(m_connection, m_access)
    , m_fullText(m_connection, m_access)
{
    // Lives only for this constructor, so what it found out is copied into members or handed on
    // below.
    LibrarySchema schema(m_connection, m_indexes, m_access, m_filePath);
    schema.openFile();
    m_openError = schema.openError();
    m_ready = schema.isReady();
    m_fullText.setAvailable(schema.isFtsAvailable(), schema.hasFtsObjectIndex());
    if (!m_ready)
        return;
    m_wal->attach(m_connection.database(), LibraryWal::Writer::Window);
    m_turns->attachWindow(m_connection.database());
    m_writer = std::make_unique<PullWriter>(
        m_filePath, schema.isFtsAvailable(), schema.hasFtsObjectIndex(), m_wal, m_turns, m_connection);
    connect(m_writer.get(), &PullWriter::objectsStored, this, &LibraryDb::serverObjectsStored);
}

LibraryDb::~LibraryDb() = default;

QString LibraryDb::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/library/library.db");
}

quint64 LibraryDb::applyFromServer(PullWriter::Job job)
{
    if (!m_writer) {
        // Posted rather than called, so the caller has its answer of 0 before ended runs; with
        // this as context, the call is dropped if the store goes first.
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

LibraryWal::Counts LibraryDb::logCounts() const
{
    return m_wal->counts();
}

bool LibraryDb::purgeProject(const QString &projectId)
{
    if (projectId.isEmpty())
        return true;
    // A pull still being written, or one whose answer is on its way, would
    // bring rows of the project back.
    ++m_purges[projectId];
    // The count has moved by now, say from 0 to 1, and stays there even when the purge fails
    // below.
    if (m_writer)
        m_writer->cancelProject(projectId);
    // The deletes name a project, not objects, so no list of changed ids can be given: with both
    // logs forgotten, readers must read everything again.
    m_connection.noteWrite();
    m_connection.forgetAnalysisIndexChanges();
    if (!usable())
        return false;
    QSqlDatabase db = connection();
    QSqlError error;
    if (!LibrarySql::beginWrite(db, &error)) {
        m_connection.noteFailure(error);
        return false;
    }
    QStringList statements = {
        QStringLiteral("DELETE FROM sync_objects WHERE project_id=?"),
        QStringLiteral("DELETE FROM sync_state WHERE project_id=?"),
        QStringLiteral("DELETE FROM paper_data_index WHERE project_id=?"),
        QStringLiteral("DELETE FROM paper_analysis_index WHERE project_id=?"),
        QStringLiteral("DELETE FROM set_aside WHERE project_id=?"),
        QStringLiteral("DELETE FROM local_pdf_files WHERE project_id=?"),
    };
    // Added only with full text available, as one failing statement undoes the whole purge.
    if (m_fullText.isAvailable())
        statements.append(QStringLiteral("DELETE FROM fts_docs WHERE project_id=?"));
    // All of it or none: a purge half done would leave rows that no project
    // list shows and no later purge is asked for.
    for (const QString &sql : std::as_const(statements)) {
        QSqlQuery q(db);
        if (!run(q, sql, { projectId })) {
            qWarning() << "LibraryDb: purgeProject:" << q.lastError().text();
            m_connection.noteFailure(q.lastError());
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        qWarning() << "LibraryDb: purgeProject:" << db.lastError().text();
        m_connection.noteFailure(db.lastError());
        // A failed commit can leave the transaction open, and the next BEGIN would then be
        // refused.
        db.rollback();
        return false;
    }
    // Reached only after the commit: a failed purge leaves m_access as it was, like the rows.
    m_access.forgetProject(projectId);
    return true;
}
