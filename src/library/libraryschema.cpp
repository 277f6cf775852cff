#include "library/libraryschema.h"

#include "core/messagetext.h"
#include "library/libraryconnection.h"
#include "library/librarydb.h"
#include "library/librarywal.h"
#include "library/paperindexes.h"
#include "library/projectaccess.h"
#include "library/syncobjectstore.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using LibrarySql::run;

namespace {

// Fills a side index that a later version added from the objects already
// stored, each object that has no row in it yet, and records in store_meta
// that the fill is complete. The fill is one transaction: cut short (another
// program holding the file, a full disk) it leaves nothing half done and no
// record, and the next start fills it again. Indexes that are complete skip
// the reading of objects altogether.
template<typename Visit>
bool refillIndex(QSqlDatabase &db, const char *indexTable, const QString &type, Visit visit, QSqlError *failure)
{
    const QString marker = QStringLiteral("filled:") + QLatin1String(indexTable);
    QSqlQuery done(db);
    if (!run(done, QStringLiteral("SELECT 1 FROM store_meta WHERE key=?"), { marker })) {
        *failure = done.lastError();
        return false;
    }
    if (done.next())
        return true;
    done.finish();
    if (!LibrarySql::beginWrite(db, failure))
        return false;
    const auto fail = [&](const QSqlError &error, const char *what) {
        qWarning() << "LibraryDb migrate failed:" << what << indexTable << error.text();
        *failure = error;
        db.rollback();
        return false;
    };
    // No index serves the type alone, and looking for it read every stored
    // object; the (project, type) index is searched once per project
    // instead, the projects walked one key after the other.
    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    if (!run(rows,
            QStringLiteral("WITH RECURSIVE stored(project) AS (SELECT MIN(project_id) FROM sync_objects UNION ALL "
                           "SELECT (SELECT MIN(project_id) FROM sync_objects WHERE project_id > stored.project) "
                           "FROM stored WHERE stored.project IS NOT NULL) SELECT ")
                + QLatin1String(SyncObjectStore::ObjectColumns)
                + QStringLiteral(" FROM sync_objects WHERE project_id IN (SELECT project FROM stored) AND type=? "
                                 "AND deleted=0 AND id NOT IN (SELECT object_id FROM ")
                + QLatin1String(indexTable) + QStringLiteral(")"),
            { type }))
        return fail(rows.lastError(), "reading the objects of");
    QList<SyncObject> missing;
    while (rows.next())
        missing.append(SyncObjectStore::objectFromRow(rows));
    if (rows.lastError().isValid())
        return fail(rows.lastError(), "reading the objects of");
    rows.finish();
    for (const SyncObject &object : std::as_const(missing)) {
        if (!visit(object))
            return fail(db.lastError(), "writing");
    }
    QSqlQuery record(db);
    if (!run(record, QStringLiteral("INSERT INTO store_meta(key, value) VALUES(?, '1')"), { marker }))
        return fail(record.lastError(), "recording the fill of");
    if (!db.commit())
        return fail(db.lastError(), "committing the fill of");
    return true;
}

// Adds a column that an older layout lacks. The table is asked first: an
// ALTER TABLE whose failure is ignored cannot tell a column that is there
// from one that could not be added because another program held the file.
bool addMissingColumn(
    QSqlDatabase &db, const QString &table, const QString &column, const QString &type, QSqlError *failure)
{
    QSqlQuery info(db);
    if (!info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table))) {
        *failure = info.lastError();
        return false;
    }
    while (info.next()) {
        if (info.value(1).toString() == column)
            return true;
    }
    QSqlQuery alter(db);
    if (!alter.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column, type))) {
        qWarning() << "LibraryDb migrate failed:" << alter.lastError().text() << "adding" << table << column;
        *failure = alter.lastError();
        return false;
    }
    return true;
}

} // namespace

LibrarySchema::LibrarySchema(
    LibraryConnection &connection, PaperIndexes &indexes, ProjectAccess &access, const QString &filePath)
    : m_connection(connection)
    , m_indexes(indexes)
    , m_access(access)
    , m_filePath(filePath)
{ }

QSqlDatabase LibrarySchema::connection() const
{
    return m_connection.database();
}

void LibrarySchema::openFile()
{
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    const QFileInfo file(m_filePath);
    if ((file.exists() && !file.isWritable()) || !QFileInfo(file.absolutePath()).isWritable()) {
        // SQLite would open it and fail at the first write, or read it as
        // damaged; a library that cannot keep what sync brings is not used.
        m_openError
            = LibraryDb::tr("The library file %1 cannot be written (it or its folder is read-only). Give Vellora write "
                            "access to it and start Vellora again.")
                  .arg(m_filePath);
        qWarning().noquote() << "LibraryDb: the file or its folder is read-only:" << m_filePath;
        return;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection.name());
    db.setDatabaseName(m_filePath);
    if (!db.open()) {
        qWarning() << "LibraryDb: open failed:" << db.lastError().text();
        m_openError = LibraryDb::tr("The library file %1 could not be opened: %2.")
                          .arg(m_filePath, MessageText::clause(db.lastError().text()));
        return;
    }
    QSqlQuery pragma(db);
    pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    // With the write-ahead log this stays safe against a crash of the
    // program; it spares a sync to disk at every commit of a large pull.
    pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    pragma.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    pragma.exec(QStringLiteral("PRAGMA busy_timeout=5000"));
    // A checkpoint after a commit held the window for up to 360 ms: the
    // store's worker runs them instead (LibraryWal).
    pragma.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
    pragma.exec(QStringLiteral("PRAGMA journal_size_limit=%1").arg(LibraryWal::KeptLogBytes));
    qInfo() << "LibraryDb: opened" << m_filePath;

    if (!checkLayoutVersion(db) || !checkIntegrity(db))
        return;
    m_connection.setUsable(true);
    QSqlError failure;
    m_ready = migrate(&failure);
    if (m_ready) {
        QSqlQuery stamp(db);
        stamp.exec(QStringLiteral("PRAGMA user_version=%1").arg(LibraryDb::SchemaVersion));
        return;
    }
    // Without the tables and indexes its statements name, the store would
    // take writes that it then cannot find again: a paper looked for through
    // a missing index reads as absent and is added a second time. Every step
    // is made so that it can run again, so the next start completes it.
    m_connection.setUsable(false);
    if (LibrarySql::isBusy(failure))
        m_openError = LibraryDb::tr("The library file %1 could not be brought up to date: another program is writing "
                                    "to it. Close any other Vellora window and start Vellora again.")
                          .arg(m_filePath);
    else
        m_openError = LibraryDb::tr("The library file %1 could not be brought up to date, so it is not used. Free "
                                    "some disk space and start Vellora again.")
                          .arg(m_filePath);
}

// Refuses a file that is no database, is locked by another program or was
// written by a newer layout, so that nothing of it is overwritten.
bool LibrarySchema::checkLayoutVersion(QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        const QSqlError error = q.lastError();
        const QString native = error.nativeErrorCode();
        // SQLITE_BUSY (5) and SQLITE_LOCKED (6)
        // SQLITE_CORRUPT (11): a database whose first pages are damaged
        if (native == QLatin1String("11"))
            m_openError = LibraryDb::tr(
                "The library file %1 is damaged. It was left untouched; move it aside and start Vellora "
                "again to begin a new library, or restore a copy.")
                              .arg(m_filePath);
        else if (native == QLatin1String("5") || native == QLatin1String("6"))
            m_openError
                = LibraryDb::tr("The library file %1 is locked by another program. Close any other Vellora window and "
                                "start Vellora again.")
                      .arg(m_filePath);
        // SQLITE_IOERR (10) and SQLITE_FULL (13), with their extended codes:
        // the file or its journal could not be read or made, as on a full
        // disk; the file itself may be whole.
        else if (const int primary = native.toInt() & 0xff; primary == 10 || primary == 13)
            m_openError = LibraryDb::tr("The library file %1 could not be opened (%2). It was left untouched; if its "
                                        "disk is full, free space on it, then start Vellora again.")
                              .arg(m_filePath, error.databaseText());
        else
            m_openError
                = LibraryDb::tr("The library file %1 is not a library. It was left untouched; move it aside and start "
                                "Vellora again to begin a new library.")
                      .arg(m_filePath);
        qWarning() << "LibraryDb: the file cannot be used:" << error.text();
        return false;
    }
    const int version = q.value(0).toInt();
    if (version > LibraryDb::SchemaVersion) {
        m_openError
            = LibraryDb::tr("The library file %1 was written by a newer version of Vellora. It was left untouched; "
                            "update Vellora to use it.")
                  .arg(m_filePath);
        qWarning() << "LibraryDb: layout" << version << "is newer than" << LibraryDb::SchemaVersion
                   << "- store left unused";
        return false;
    }
    return true;
}

// A file whose header is intact but whose pages are damaged opens and reads
// as empty; writing into it would spread the damage.
bool LibrarySchema::checkIntegrity(QSqlDatabase &db)
{
    QSqlQuery q(db);
    QStringList problems;
    if (q.exec(QStringLiteral("PRAGMA quick_check(5)"))) {
        while (q.next())
            problems.append(q.value(0).toString());
    } else {
        problems.append(q.lastError().text());
    }
    if (problems == QStringList { QStringLiteral("ok") })
        return true;
    qWarning().noquote() << "LibraryDb: the integrity check failed:" << problems.join(QStringLiteral("; "));
    m_openError = LibraryDb::tr(
        "The library file %1 is damaged. It was left untouched; move it aside and start Vellora again to "
        "begin a new library, or restore a copy.")
                      .arg(m_filePath);
    return false;
}

bool LibrarySchema::migrate(QSqlError *failure)
{
    QSqlDatabase db = connection();
    bool ok = true;
    // The first step that fails ends the update: the file is not used then,
    // and each later step that writes would wait out the busy time again
    // behind the same lock.
    auto step = [&](const char *sql) {
        if (!ok)
            return;
        QSqlQuery q(db);
        if (!q.exec(QString::fromLatin1(sql))) {
            qWarning() << "LibraryDb migrate failed:" << q.lastError().text() << "\n  SQL:" << sql;
            *failure = q.lastError();
            ok = false;
        }
    };

    step("CREATE TABLE IF NOT EXISTS sync_objects ( id TEXT PRIMARY KEY, project_id TEXT NOT NULL, type TEXT NOT "
         "NULL, data TEXT NOT NULL, version INTEGER NOT NULL DEFAULT 0, deleted INTEGER NOT NULL DEFAULT 0, updated_at "
         "TEXT, updated_by TEXT, dirty INTEGER NOT NULL DEFAULT 0, base_version INTEGER NOT NULL DEFAULT 0)");
    step("CREATE INDEX IF NOT EXISTS idx_obj_project_type ON sync_objects(project_id, type)");
    step("CREATE INDEX IF NOT EXISTS idx_obj_dirty ON sync_objects(project_id, dirty)");
    // Rows set aside and waiting for the server's copy, asked for at every
    // cycle: without it each cycle read every row of the project.
    step("CREATE INDEX IF NOT EXISTS idx_obj_awaiting ON sync_objects(project_id, dirty, version) WHERE version=0");
    // An item's paper and file, by which a paper being added is looked for:
    // without them each addition read every item of the project. A row
    // whose data is no JSON is indexed as naming neither: json_extract()
    // alone would refuse to write it, and to build the index over one.
    step("CREATE INDEX IF NOT EXISTS idx_item_paper ON sync_objects(project_id, CASE WHEN json_valid(data) THEN "
         "json_extract(data, '$.paperId') END, CASE WHEN json_valid(data) THEN json_extract(data, '$.localPath') END) "
         "WHERE type='item'");
    step("CREATE INDEX IF NOT EXISTS idx_item_file ON sync_objects(project_id, CASE WHEN json_valid(data) THEN "
         "json_extract(data, '$.localPath') END) WHERE type='item'");
    // Removed items, among them the notes that carry replaced values to
    // their authors, looked over when an account is named here: without it
    // the look read every item of the project.
    step("CREATE INDEX IF NOT EXISTS idx_item_removed ON sync_objects(project_id) WHERE type='item' AND deleted=1");
    step("CREATE TABLE IF NOT EXISTS sync_state ( project_id TEXT PRIMARY KEY, last_version INTEGER NOT NULL DEFAULT "
         "0)");
    step("CREATE TABLE IF NOT EXISTS projects ( id TEXT PRIMARY KEY, name TEXT, description TEXT, role TEXT, version "
         "INTEGER NOT NULL DEFAULT 0)");
    step("CREATE TABLE IF NOT EXISTS paper_data_index ( object_id TEXT PRIMARY KEY, project_id TEXT NOT NULL, paper_id "
         "TEXT NOT NULL, kind TEXT NOT NULL, author TEXT, author_email TEXT, n INTEGER NOT NULL DEFAULT 0, updated_at "
         "TEXT)");
    step("CREATE INDEX IF NOT EXISTS idx_paper_data_lookup ON paper_data_index(project_id, paper_id, kind)");
    step("CREATE TABLE IF NOT EXISTS paper_analysis_index ( object_id TEXT PRIMARY KEY, project_id TEXT NOT NULL, "
         "paper_id TEXT NOT NULL, kind TEXT NOT NULL, author TEXT, author_email TEXT, status TEXT, title TEXT, "
         "updated_at TEXT)");
    step("CREATE INDEX IF NOT EXISTS idx_paper_analysis_lookup ON paper_analysis_index(project_id, kind)");
    step("CREATE TABLE IF NOT EXISTS store_meta ( key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    step(
        "CREATE TABLE IF NOT EXISTS set_aside ( object_id TEXT NOT NULL, project_id TEXT NOT NULL, type TEXT NOT NULL, "
        "data TEXT NOT NULL, deleted INTEGER NOT NULL DEFAULT 0, updated_at TEXT, updated_by TEXT, reason TEXT, "
        "set_aside_at TEXT)");
    step("CREATE TABLE IF NOT EXISTS local_pdf_files ( project_id TEXT NOT NULL, item_id TEXT NOT NULL, path TEXT NOT "
         "NULL, refused_status INTEGER NOT NULL DEFAULT 0, refused_unless TEXT, PRIMARY KEY(project_id, item_id))");
    if (!ok)
        return false;
    // What a pending row held before its first unsent change: a conflict
    // with another writer's copy is settled against it (SyncObjectStore).
    ok = addMissingColumn(
             db, QStringLiteral("sync_objects"), QStringLiteral("base_data"), QStringLiteral("TEXT"), failure)
        && addMissingColumn(
            db, QStringLiteral("sync_state"), QStringLiteral("owner_id"), QStringLiteral("TEXT"), failure)
        // The project's name as last listed: work left in a project that no
        // list shows any more is still told by its name.
        && addMissingColumn(db, QStringLiteral("sync_state"), QStringLiteral("name"), QStringLiteral("TEXT"), failure)
        // What a set-aside edit lost to: a restore of it lists what another
        // writer changed since.
        && addMissingColumn(db, QStringLiteral("set_aside"), QStringLiteral("lost_to"), QStringLiteral("TEXT"), failure)
        && addMissingColumn(db, QStringLiteral("set_aside"), QStringLiteral("lost_to_removed"),
            QStringLiteral("INTEGER NOT NULL DEFAULT 0"), failure)
        // The removed item whose note listed the entry: once its author's
        // other computer settles the note, the entry goes here too.
        && addMissingColumn(db, QStringLiteral("set_aside"), QStringLiteral("source"), QStringLiteral("TEXT"), failure)
        && refillIndex(
            db, "paper_data_index", QStringLiteral("paper_data"),
            [this](const SyncObject &o) {
                PaperDataIndexRow row;
                if (!PaperIndexes::paperDataRowFor(o, row))
                    return true;
                row.updatedAt = o.updatedAt;
                return m_indexes.indexPaperData(row);
            },
            failure)
        && refillIndex(
            db, "paper_analysis_index", QStringLiteral("paper_analysis"),
            [this](const SyncObject &o) {
                PaperAnalysisIndexRow row;
                return !PaperIndexes::paperAnalysisRowFor(o, row) || m_indexes.indexPaperAnalysis(row);
            },
            failure);
    if (!ok)
        return false;

    {
        QSqlQuery fts(db);
        m_ftsAvailable = fts.exec(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS fts_docs USING "
                                                 "fts5(obj_id UNINDEXED, project_id UNINDEXED, kind, content)"));
        if (!m_ftsAvailable)
            qWarning().noquote() << "LibraryDb: FTS5 unavailable in this SQLite build (" + fts.lastError().text()
                    + ") - full-text search disabled.";
        // obj_id is not indexed by FTS5, so replacing one document would scan
        // every document; an index on the table FTS5 keeps the column in
        // turns that into a lookup. Without it the slower scan still works.
        if (m_ftsAvailable) {
            QSqlQuery objIndex(db);
            m_ftsObjIndex
                = objIndex.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_fts_docs_obj ON fts_docs_content(c0)"));
        }
    }
    m_access.load();
    return ok;
}
