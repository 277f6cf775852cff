#include "library/librarydb.h"

#include "app/activitymarks.h"
#include "app/messagetext.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

namespace {

constexpr char ConnectionName[] = "vellora-library";
constexpr char ObjectColumns[] = "id, project_id, type, data, version, deleted, updated_at, updated_by, base_version";

QString compactJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject parseObject(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

SyncObject objectFromRow(const QSqlQuery &q)
{
    SyncObject o;
    o.id = q.value(0).toString();
    o.projectId = q.value(1).toString();
    o.type = q.value(2).toString();
    o.data = parseObject(q.value(3).toString());
    o.version = q.value(4).toLongLong();
    o.deleted = q.value(5).toLongLong() != 0;
    o.updatedAt = q.value(6).toString();
    o.updatedBy = q.value(7).toString();
    o.baseVersion = q.value(8).toLongLong();
    return o;
}

QString nowUtc()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// Binds the values in order and runs the prepared statement.
bool run(QSqlQuery &q, const QString &sql, const QVariantList &values = {})
{
    if (!q.prepare(sql))
        return false;
    for (const QVariant &v : values)
        q.addBindValue(v);
    return q.exec();
}

// Hands every live stored object of `type` to `visit`, but only while the
// side index `indexTable` is still empty: side indexes added by a later
// version fill themselves once from the objects already stored.
template<typename Visit>
void refillEmptyIndex(QSqlDatabase &db, const char *indexTable, const QString &type, Visit visit)
{
    QSqlQuery count(db);
    if (!count.exec(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(indexTable)) || !count.next()
        || count.value(0).toLongLong() != 0)
        return;
    QSqlQuery rows(db);
    if (!run(rows,
            QStringLiteral("SELECT ") + QLatin1String(ObjectColumns)
                + QStringLiteral(" FROM sync_objects WHERE type=? AND deleted=0"),
            { type }))
        return;
    while (rows.next())
        visit(objectFromRow(rows));
}

} // namespace

LibraryDb::LibraryDb(QObject *parent)
    : LibraryDb(defaultFilePath(), parent)
{ }

LibraryDb::LibraryDb(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_connectionName(QString::fromLatin1(ConnectionName))
    , m_filePath(filePath)
{
    // A second store open at the same time (two stores in one process, as
    // in the sync tests) must not take over the first one's connection.
    for (int n = 2; QSqlDatabase::contains(m_connectionName); ++n)
        m_connectionName = QString::fromLatin1(ConnectionName) + QLatin1Char('-') + QString::number(n);
    openFile();
}

LibraryDb::~LibraryDb()
{
    for (auto &query : m_cached)
        query.reset();
    // Let a later store of the same process (tests, a restart of the
    // services) open the name afresh.
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QString LibraryDb::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/library/library.db");
}

QSqlDatabase LibraryDb::connection() const
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (db.isValid() && !db.isOpen())
        db.open();
    return db;
}

bool LibraryDb::runCached(Cached which, const QString &sql, const QVariantList &values, QString *error) const
{
    std::optional<QSqlQuery> &slot = m_cached[static_cast<size_t>(which)];
    if (!slot) {
        QSqlQuery prepared(connection());
        if (!prepared.prepare(sql)) {
            *error = prepared.lastError().text();
            return false;
        }
        slot.emplace(std::move(prepared));
    }
    QSqlQuery &q = *slot;
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    const bool ok = q.exec();
    if (!ok)
        *error = q.lastError().text();
    q.finish();
    return ok;
}

void LibraryDb::openFile()
{
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    const QFileInfo file(m_filePath);
    if ((file.exists() && !file.isWritable()) || !QFileInfo(file.absolutePath()).isWritable()) {
        // SQLite would open it and fail at the first write, or read it as
        // damaged; a library that cannot keep what sync brings is not used.
        m_openError = tr("The library file %1 cannot be written (it or its folder is read-only). Give Vellora write "
                         "access to it and start Vellora again.")
                          .arg(m_filePath);
        qWarning().noquote() << "LibraryDb: the file or its folder is read-only:" << m_filePath;
        return;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(m_filePath);
    if (!db.open()) {
        qWarning() << "LibraryDb: open failed:" << db.lastError().text();
        m_openError = tr("The library file %1 could not be opened: %2.")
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
    qInfo() << "LibraryDb: opened" << m_filePath;

    if (!checkLayoutVersion(db) || !checkIntegrity(db))
        return;
    m_usable = true;
    m_ready = migrate();
    if (m_ready) {
        QSqlQuery stamp(db);
        stamp.exec(QStringLiteral("PRAGMA user_version=%1").arg(SchemaVersion));
    }
}

// Refuses a file that is no database, is locked by another program or was
// written by a newer layout, so that nothing of it is overwritten.
bool LibraryDb::checkLayoutVersion(QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        const QSqlError error = q.lastError();
        const QString native = error.nativeErrorCode();
        // SQLITE_BUSY (5) and SQLITE_LOCKED (6)
        // SQLITE_CORRUPT (11): a database whose first pages are damaged
        if (native == QLatin1String("11"))
            m_openError = tr("The library file %1 is damaged. It was left untouched; move it aside and start Vellora "
                             "again to begin a new library, or restore a copy.")
                              .arg(m_filePath);
        else if (native == QLatin1String("5") || native == QLatin1String("6"))
            m_openError = tr("The library file %1 is locked by another program. Close any other Vellora window and "
                             "start Vellora again.")
                              .arg(m_filePath);
        else
            m_openError = tr("The library file %1 is not a library. It was left untouched; move it aside and start "
                             "Vellora again to begin a new library.")
                              .arg(m_filePath);
        qWarning() << "LibraryDb: the file cannot be used:" << error.text();
        return false;
    }
    const int version = q.value(0).toInt();
    if (version > SchemaVersion) {
        m_openError = tr("The library file %1 was written by a newer version of Vellora. It was left untouched; "
                         "update Vellora to use it.")
                          .arg(m_filePath);
        qWarning() << "LibraryDb: layout" << version << "is newer than" << SchemaVersion << "- store left unused";
        return false;
    }
    return true;
}

// A file whose header is intact but whose pages are damaged opens and reads
// as empty; writing into it would spread the damage.
bool LibraryDb::checkIntegrity(QSqlDatabase &db)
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
    m_openError = tr("The library file %1 is damaged. It was left untouched; move it aside and start Vellora again to "
                     "begin a new library, or restore a copy.")
                      .arg(m_filePath);
    return false;
}

bool LibraryDb::migrate()
{
    QSqlDatabase db = connection();
    bool ok = true;
    auto step = [&](const char *sql) {
        QSqlQuery q(db);
        if (!q.exec(QString::fromLatin1(sql))) {
            qWarning() << "LibraryDb migrate failed:" << q.lastError().text() << "\n  SQL:" << sql;
            ok = false;
        }
    };

    step("CREATE TABLE IF NOT EXISTS sync_objects ( id TEXT PRIMARY KEY, project_id TEXT NOT NULL, type TEXT NOT "
         "NULL, data TEXT NOT NULL, version INTEGER NOT NULL DEFAULT 0, deleted INTEGER NOT NULL DEFAULT 0, updated_at "
         "TEXT, updated_by TEXT, dirty INTEGER NOT NULL DEFAULT 0, base_version INTEGER NOT NULL DEFAULT 0)");
    step("CREATE INDEX IF NOT EXISTS idx_obj_project_type ON sync_objects(project_id, type)");
    step("CREATE INDEX IF NOT EXISTS idx_obj_dirty ON sync_objects(project_id, dirty)");
    step("CREATE TABLE IF NOT EXISTS sync_state ( project_id TEXT PRIMARY KEY, last_version INTEGER NOT NULL DEFAULT "
         "0)");
    step("CREATE TABLE IF NOT EXISTS projects ( id TEXT PRIMARY KEY, name TEXT, description TEXT, role TEXT, version "
         "INTEGER NOT NULL DEFAULT 0)");
    step("CREATE TABLE IF NOT EXISTS paper_data_index ( object_id TEXT PRIMARY KEY, project_id TEXT NOT NULL, paper_id "
         "TEXT NOT NULL, kind TEXT NOT NULL, author TEXT, author_email TEXT, n INTEGER NOT NULL DEFAULT 0, updated_at "
         "TEXT)");
    step("CREATE INDEX IF NOT EXISTS idx_paper_data_lookup ON paper_data_index(project_id, paper_id, kind)");

    refillEmptyIndex(db, "paper_data_index", QStringLiteral("paper_data"), [this](const SyncObject &o) {
        PaperDataIndexRow row;
        if (paperDataRowFor(o, row)) {
            row.updatedAt = o.updatedAt;
            indexPaperData(row);
        }
    });

    step("CREATE TABLE IF NOT EXISTS paper_analysis_index ( object_id TEXT PRIMARY KEY, project_id TEXT NOT NULL, "
         "paper_id TEXT NOT NULL, kind TEXT NOT NULL, author TEXT, author_email TEXT, status TEXT, title TEXT, "
         "updated_at TEXT)");
    step("CREATE INDEX IF NOT EXISTS idx_paper_analysis_lookup ON paper_analysis_index(project_id, kind)");

    refillEmptyIndex(db, "paper_analysis_index", QStringLiteral("paper_analysis"), [this](const SyncObject &o) {
        PaperAnalysisIndexRow row;
        if (paperAnalysisRowFor(o, row))
            indexPaperAnalysis(row);
    });

    step("CREATE TABLE IF NOT EXISTS store_meta ( key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    step(
        "CREATE TABLE IF NOT EXISTS set_aside ( object_id TEXT NOT NULL, project_id TEXT NOT NULL, type TEXT NOT NULL, "
        "data TEXT NOT NULL, deleted INTEGER NOT NULL DEFAULT 0, updated_at TEXT, updated_by TEXT, reason TEXT, "
        "set_aside_at TEXT)");

    {
        // Fails on every start after the first, because the column exists.
        QSqlQuery alter(db);
        alter.exec(QStringLiteral("ALTER TABLE sync_state ADD COLUMN owner_id TEXT"));
    }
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
    loadMeta();
    return ok;
}

// ---- objects ---------------------------------------------------------------

void LibraryDb::localUpsert(const QString &projectId, const QString &id, const QString &type, const QJsonObject &data,
    bool deleted, const QString &updatedBy)
{
    ++m_writes;
    if (type == QLatin1String("item"))
        ++m_itemWrites;
    if (!usable())
        return;
    QString error;
    if (!runCached(Cached::LocalUpsert,
            QStringLiteral("INSERT INTO sync_objects(id, project_id, type, data, version, deleted, updated_at, "
                           "updated_by, dirty, base_version) VALUES(?,?,?,?,0,?,?,?,1,0) ON CONFLICT(id) DO UPDATE "
                           "SET type=excluded.type, data=excluded.data, deleted=excluded.deleted, "
                           "updated_at=excluded.updated_at, updated_by=excluded.updated_by, dirty=1, "
                           "base_version=CASE WHEN sync_objects.version=0 THEN sync_objects.base_version "
                           "ELSE sync_objects.version END"),
            { id, projectId, type, compactJson(data), deleted ? 1 : 0, nowUtc(), updatedBy }, &error))
        qWarning() << "LibraryDb::localUpsert:" << error;
}

bool LibraryDb::upsertFromServer(const SyncObject &o)
{
    ++m_writes;
    if (o.type == QLatin1String("item"))
        ++m_itemWrites;
    if (!usable())
        return false;
    QString error;
    if (!runCached(Cached::ServerUpsert,
            QStringLiteral("INSERT INTO sync_objects(id, project_id, type, data, version, deleted, updated_at, "
                           "updated_by, dirty, base_version) VALUES(?,?,?,?,?,?,?,?,0,?) ON CONFLICT(id) DO UPDATE "
                           "SET project_id=excluded.project_id, type=excluded.type, data=excluded.data, "
                           "version=excluded.version, deleted=excluded.deleted, updated_at=excluded.updated_at, "
                           "updated_by=excluded.updated_by, dirty=0, base_version=excluded.version"),
            { o.id, o.projectId, o.type, compactJson(o.data), o.version, o.deleted ? 1 : 0, o.updatedAt, o.updatedBy,
                o.version },
            &error)) {
        qWarning() << "LibraryDb::upsertFromServer:" << error;
        return false;
    }
    return true;
}

void LibraryDb::markPushed(const QString &projectId, const QStringList &ids, qint64 newVersion)
{
    if (!usable())
        return;
    QSqlDatabase db = connection();
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE sync_objects SET version=?, base_version=?, dirty=0 WHERE project_id=? AND id=?"));
    for (const QString &id : ids) {
        q.addBindValue(newVersion);
        q.addBindValue(newVersion);
        q.addBindValue(projectId);
        q.addBindValue(id);
        if (!q.exec())
            qWarning() << "LibraryDb::markPushed:" << q.lastError().text();
    }
    db.commit();
}

QStringList LibraryDb::markPushedIfUnchanged(
    const QString &projectId, const QList<SyncObject> &pushed, qint64 newVersion)
{
    QStringList cleared;
    if (!usable())
        return cleared;
    QSqlDatabase db = connection();
    db.transaction();
    QSqlQuery read(db);
    read.prepare(QStringLiteral("SELECT type, data, deleted FROM sync_objects WHERE project_id=? AND id=?"));
    QSqlQuery clean(db);
    clean.prepare(
        QStringLiteral("UPDATE sync_objects SET version=?, base_version=?, dirty=0 WHERE project_id=? AND id=?"));
    QSqlQuery rebase(db);
    rebase.prepare(QStringLiteral("UPDATE sync_objects SET version=?, base_version=? WHERE project_id=? AND id=?"));
    for (const SyncObject &o : pushed) {
        read.addBindValue(projectId);
        read.addBindValue(o.id);
        if (!read.exec() || !read.next()) {
            read.finish();
            continue;
        }
        const bool unchanged = read.value(0).toString() == o.type && read.value(1).toString() == compactJson(o.data)
            && (read.value(2).toInt() != 0) == o.deleted;
        read.finish();
        QSqlQuery &q = unchanged ? clean : rebase;
        q.addBindValue(newVersion);
        q.addBindValue(newVersion);
        q.addBindValue(projectId);
        q.addBindValue(o.id);
        if (!q.exec())
            qWarning() << "LibraryDb::markPushed:" << q.lastError().text();
        else if (unchanged)
            cleared.append(o.id);
    }
    db.commit();
    return cleared;
}

bool LibraryDb::beginBatch()
{
    return usable() && connection().transaction();
}

bool LibraryDb::commitBatch()
{
    if (!usable())
        return false;
    QSqlDatabase db = connection();
    if (db.commit())
        return true;
    qWarning() << "LibraryDb::commitBatch:" << db.lastError().text();
    ++m_writes;
    forgetAnalysisIndexChanges();
    db.rollback();
    return false;
}

void LibraryDb::rollbackBatch()
{
    // What readers took in from inside the batch is gone again.
    ++m_writes;
    forgetAnalysisIndexChanges();
    if (usable())
        connection().rollback();
}

QString LibraryDb::projectOfObject(const QString &id) const
{
    if (!usable())
        return {};
    QSqlQuery q(connection());
    if (!run(q, QStringLiteral("SELECT project_id FROM sync_objects WHERE id=?"), { id }) || !q.next())
        return {};
    return q.value(0).toString();
}

void LibraryDb::insertNewDoc(
    const QString &objId, const QString &projectId, const QString &kind, const QString &content)
{
    if (!usable() || !m_ftsAvailable)
        return;
    QString error;
    if (!runCached(Cached::FtsInsert,
            QStringLiteral("INSERT INTO fts_docs(obj_id, project_id, kind, content) VALUES(?,?,?,?)"),
            { objId, projectId, kind, content }, &error))
        qWarning() << "LibraryDb::insertNewDoc:" << error;
}

bool LibraryDb::getObject(const QString &projectId, const QString &id, SyncObject &out) const
{
    if (!usable() || !isProjectClaimedBySession(projectId))
        return false;
    QSqlQuery q(connection());
    if (!run(q,
            QStringLiteral("SELECT %1 FROM sync_objects WHERE project_id=? AND id=?").arg(QLatin1String(ObjectColumns)),
            { projectId, id })
        || !q.next())
        return false;
    out = objectFromRow(q);
    return true;
}

bool LibraryDb::isDirty(const QString &projectId, const QString &id) const
{
    if (!usable())
        return false;
    QSqlQuery q(connection());
    return run(q, QStringLiteral("SELECT dirty FROM sync_objects WHERE project_id=? AND id=?"), { projectId, id })
        && q.next() && q.value(0).toLongLong() != 0;
}

LibraryDb::RowState LibraryDb::rowState(const QString &projectId, const QString &id) const
{
    RowState state;
    if (!usable())
        return state;
    QSqlQuery q(connection());
    if (run(q, QStringLiteral("SELECT dirty, version FROM sync_objects WHERE project_id=? AND id=?"), { projectId, id })
        && q.next()) {
        state.exists = true;
        state.dirty = q.value(0).toLongLong() != 0;
        state.version = q.value(1).toLongLong();
    }
    return state;
}

int LibraryDb::dirtyCount(const QString &projectId) const
{
    if (!usable() || !isProjectClaimedBySession(projectId))
        return 0;
    QSqlQuery q(connection());
    if (!run(q, QStringLiteral("SELECT COUNT(*) FROM sync_objects WHERE project_id=? AND dirty=1"), { projectId })
        || !q.next())
        return 0;
    return q.value(0).toInt();
}

QList<SyncObject> LibraryDb::dirtyObjects(
    const QString &projectId, int maxRows, qint64 maxChars, const QSet<QString> &skipIds) const
{
    QList<SyncObject> batch;
    if (!usable() || !isProjectClaimedBySession(projectId))
        return batch;
    QSqlQuery q(connection());
    q.setForwardOnly(true);
    if (!run(q,
            QStringLiteral("SELECT %1 FROM sync_objects WHERE project_id=? AND dirty=1 ORDER BY rowid")
                .arg(QLatin1String(ObjectColumns)),
            { projectId }))
        return batch;
    qint64 chars = 0;
    while (q.next()) {
        if (!skipIds.isEmpty() && skipIds.contains(q.value(0).toString()))
            continue;
        const qint64 length = q.value(3).toString().size();
        if (!batch.isEmpty()) {
            if (maxRows > 0 && batch.size() >= maxRows)
                break;
            if (maxChars > 0 && chars + length > maxChars)
                break;
        }
        chars += length;
        batch.append(objectFromRow(q));
    }
    return batch;
}

QList<SyncObject> LibraryDb::objectsOfType(const QString &projectId, const QString &type, bool includeDeleted) const
{
    QList<SyncObject> list;
    if (!usable() || !isProjectClaimedBySession(projectId))
        return list;
    ScopedMark mark("reading every object of one kind out of the database");
    QString sql
        = QStringLiteral("SELECT %1 FROM sync_objects WHERE project_id=? AND type=?").arg(QLatin1String(ObjectColumns));
    if (!includeDeleted)
        sql += QStringLiteral(" AND deleted=0");
    QSqlQuery q(connection());
    q.setForwardOnly(true);
    if (!run(q, sql, { projectId, type }))
        return list;
    while (q.next())
        list.append(objectFromRow(q));
    return list;
}

qint64 LibraryDb::lastVersion(const QString &projectId) const
{
    if (!usable())
        return 0;
    QSqlQuery q(connection());
    if (!run(q, QStringLiteral("SELECT last_version FROM sync_state WHERE project_id=?"), { projectId }) || !q.next())
        return 0;
    return q.value(0).toLongLong();
}

bool LibraryDb::setLastVersion(const QString &projectId, qint64 version)
{
    if (!usable())
        return false;
    QSqlQuery q(connection());
    if (!run(q,
            QStringLiteral("INSERT INTO sync_state(project_id, last_version) VALUES(?, ?) ON CONFLICT(project_id) DO "
                           "UPDATE SET last_version=excluded.last_version"),
            { projectId, version })) {
        qWarning() << "LibraryDb::setLastVersion:" << q.lastError().text();
        return false;
    }
    return true;
}

QStringList LibraryDb::setAside(const QString &projectId, const QList<SyncObject> &rows, const QString &reason)
{
    ++m_itemWrites;
    QStringList done;
    if (!usable() || rows.isEmpty())
        return done;
    QSqlDatabase db = connection();
    db.transaction();
    QSqlQuery keep(db);
    keep.prepare(
        QStringLiteral("INSERT INTO set_aside(object_id, project_id, type, data, deleted, updated_at, "
                       "updated_by, reason, set_aside_at) SELECT id, project_id, type, data, deleted, "
                       "updated_at, updated_by, ?, ? FROM sync_objects WHERE project_id=? AND id=? AND dirty=1"));
    QSqlQuery drop(db);
    drop.prepare(QStringLiteral("DELETE FROM sync_objects WHERE project_id=? AND id=? AND base_version=0"));
    QSqlQuery settle(db);
    // The row keeps the refused data until the server's copy comes again;
    // version 0 says that it is not that copy, so the pull does not take the
    // copy for one already held. base_version stays what a later edit builds on.
    settle.prepare(
        QStringLiteral("UPDATE sync_objects SET dirty=0, version=0 WHERE project_id=? AND id=? AND dirty=1"));
    qint64 rewind = lastVersion(projectId);
    const QString now = nowUtc();
    for (const SyncObject &row : rows) {
        keep.addBindValue(reason);
        keep.addBindValue(now);
        keep.addBindValue(projectId);
        keep.addBindValue(row.id);
        if (!keep.exec()) {
            qWarning() << "LibraryDb::setAside:" << keep.lastError().text();
            continue;
        }
        if (keep.numRowsAffected() != 1)
            continue;
        drop.addBindValue(projectId);
        drop.addBindValue(row.id);
        settle.addBindValue(projectId);
        settle.addBindValue(row.id);
        if (!drop.exec() || !settle.exec()) {
            qWarning() << "LibraryDb::setAside:" << drop.lastError().text() << settle.lastError().text();
            continue;
        }
        if (row.baseVersion > 0)
            rewind = qMin(rewind, row.baseVersion - 1);
        done.append(row.id);
    }
    if (rewind < lastVersion(projectId))
        setLastVersion(projectId, rewind);
    db.commit();
    return done;
}

QList<SyncObject> LibraryDb::setAsideObjects(const QString &projectId) const
{
    QList<SyncObject> list;
    if (!usable() || !isProjectClaimedBySession(projectId))
        return list;
    QSqlQuery q(connection());
    q.setForwardOnly(true);
    if (!run(q,
            QStringLiteral("SELECT object_id, project_id, type, data, 0, deleted, updated_at, updated_by, 0 FROM "
                           "set_aside WHERE project_id=? ORDER BY rowid DESC"),
            { projectId }))
        return list;
    while (q.next())
        list.append(objectFromRow(q));
    return list;
}

// ---- side indexes ----------------------------------------------------------

bool LibraryDb::paperDataRowFor(const SyncObject &o, PaperDataIndexRow &row)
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
    row.n = n.isDouble() ? n.toInt() : 0;
    row.updatedAt = o.data.value(QLatin1String("updatedAt")).toString();
    return !row.paperId.isEmpty() && !row.kind.isEmpty();
}

bool LibraryDb::paperAnalysisRowFor(const SyncObject &o, PaperAnalysisIndexRow &row)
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
    return !row.paperId.isEmpty() && !row.kind.isEmpty();
}

void LibraryDb::indexPaperData(const PaperDataIndexRow &r)
{
    if (!usable())
        return;
    QString error;
    if (!runCached(Cached::IndexPaperData,
            QStringLiteral("INSERT INTO paper_data_index(object_id, project_id, paper_id, kind, author, author_email, "
                           "n, updated_at) VALUES(?,?,?,?,?,?,?,?) ON CONFLICT(object_id) DO UPDATE SET "
                           "project_id=excluded.project_id, paper_id=excluded.paper_id, kind=excluded.kind, "
                           "author=excluded.author, author_email=excluded.author_email, n=excluded.n, "
                           "updated_at=excluded.updated_at"),
            { r.objectId, r.projectId, r.paperId, r.kind, r.author, r.authorEmail, r.n, r.updatedAt }, &error))
        qWarning() << "LibraryDb::indexPaperData:" << error;
}

void LibraryDb::indexPaperAnalysis(const PaperAnalysisIndexRow &r)
{
    ++m_writes;
    noteAnalysisIndexChange(r.objectId);
    if (!usable())
        return;
    QString error;
    if (!runCached(Cached::IndexPaperAnalysis,
            QStringLiteral("INSERT INTO paper_analysis_index(object_id, project_id, paper_id, kind, author, "
                           "author_email, status, title, updated_at) VALUES(?,?,?,?,?,?,?,?,?) ON CONFLICT(object_id) "
                           "DO UPDATE SET project_id=excluded.project_id, paper_id=excluded.paper_id, "
                           "kind=excluded.kind, author=excluded.author, author_email=excluded.author_email, "
                           "status=excluded.status, title=excluded.title, updated_at=excluded.updated_at"),
            { r.objectId, r.projectId, r.paperId, r.kind, r.author, r.authorEmail, r.status, r.title, r.updatedAt },
            &error))
        qWarning() << "LibraryDb::indexPaperAnalysis:" << error;
}

void LibraryDb::removePaperDataIndex(const QString &objectId)
{
    if (!usable())
        return;
    QSqlQuery q(connection());
    run(q, QStringLiteral("DELETE FROM paper_data_index WHERE object_id=?"), { objectId });
}

void LibraryDb::removePaperAnalysisIndex(const QString &objectId)
{
    ++m_writes;
    noteAnalysisIndexChange(objectId);
    if (!usable())
        return;
    QSqlQuery q(connection());
    run(q, QStringLiteral("DELETE FROM paper_analysis_index WHERE object_id=?"), { objectId });
}

namespace {

// Both side indexes start with the same six columns, in the same order.
template<typename Row> void readIndexHead(const QSqlQuery &q, Row &r)
{
    r.objectId = q.value(0).toString();
    r.projectId = q.value(1).toString();
    r.paperId = q.value(2).toString();
    r.kind = q.value(3).toString();
    r.author = q.value(4).toString();
    r.authorEmail = q.value(5).toString();
}

} // namespace

QList<PaperDataIndexRow> LibraryDb::paperDataIndex(
    const QString &projectId, const QString &paperId, const QString &kind) const
{
    QList<PaperDataIndexRow> rows;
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

QList<PaperAnalysisIndexRow> LibraryDb::paperAnalysisIndex(const QString &projectId, const QString &kind) const
{
    QList<PaperAnalysisIndexRow> rows;
    if (!usable() || !isProjectClaimedBySession(projectId))
        return rows;
    QSqlQuery q(connection());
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

bool LibraryDb::paperAnalysisIndexRow(
    const QString &projectId, const QString &objectId, PaperAnalysisIndexRow &out) const
{
    if (!usable() || !isProjectClaimedBySession(projectId))
        return false;
    QSqlQuery q(connection());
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

std::optional<QStringList> LibraryDb::paperAnalysisIndexChangesSince(quint64 mark) const
{
    if (mark < m_analysisLogStart || mark > m_analysisLogEnd)
        return std::nullopt;
    return m_analysisLog.mid(qsizetype(mark - m_analysisLogStart));
}

void LibraryDb::noteAnalysisIndexChange(const QString &objectId)
{
    // A reader this far behind reads everything again anyway.
    constexpr qsizetype Longest = 4096;
    m_analysisLog.append(objectId);
    ++m_analysisLogEnd;
    if (m_analysisLog.size() > Longest) {
        const qsizetype dropped = m_analysisLog.size() - Longest / 2;
        m_analysisLog.remove(0, dropped);
        m_analysisLogStart += quint64(dropped);
    }
}

void LibraryDb::forgetAnalysisIndexChanges()
{
    // Whatever made the log useless may have changed the items too.
    ++m_itemWrites;
    m_analysisLog.clear();
    m_analysisLogStart = ++m_analysisLogEnd;
}

// ---- ownership, projects cache and lock ------------------------------------

void LibraryDb::loadMeta()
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

void LibraryDb::setMeta(const QString &key, const QString &value)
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

void LibraryDb::setSessionUser(const QString &userId)
{
    ++m_writes;
    forgetAnalysisIndexChanges();
    if (userId.isEmpty())
        return;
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

void LibraryDb::clearSessionUser()
{
    ++m_writes;
    forgetAnalysisIndexChanges();
    if (m_sessionUser.isEmpty())
        return;
    m_sessionUser.clear();
    setMeta(QStringLiteral("session_user_id"), QString());
}

void LibraryDb::claimProjects(const QStringList &ids, const QString &userId)
{
    ++m_writes;
    forgetAnalysisIndexChanges();
    if (userId.isEmpty() || ids.isEmpty() || !usable())
        return;
    QSqlDatabase db = connection();
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO sync_state(project_id, last_version, owner_id) VALUES(?,0,?) ON "
                             "CONFLICT(project_id) DO UPDATE SET owner_id=excluded.owner_id WHERE sync_state.owner_id "
                             "IS NULL OR sync_state.owner_id=''"));
    for (const QString &id : ids) {
        if (id.isEmpty() || m_projectOwners.contains(id))
            continue;
        q.addBindValue(id);
        q.addBindValue(userId);
        if (q.exec())
            m_projectOwners.insert(id, userId);
        else
            qWarning() << "LibraryDb::claimProjects:" << q.lastError().text();
    }
    db.commit();
}

bool LibraryDb::isProjectClaimedBySession(const QString &projectId) const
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

QString LibraryDb::lockReason() const
{
    if (m_storeOwner.isEmpty() && m_projectOwners.isEmpty())
        return {};
    if (m_sessionUser.isEmpty())
        return QStringLiteral("signed-out");
    if (m_sessionUser == m_storeOwner)
        return {};
    return QStringLiteral("other-account");
}

QList<ProjectRecord> LibraryDb::projects() const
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

void LibraryDb::replaceProjects(const QList<ProjectRecord> &list)
{
    ++m_writes;
    forgetAnalysisIndexChanges();
    if (!usable())
        return;
    QSqlDatabase db = connection();
    db.transaction();
    QSqlQuery clear(db);
    clear.exec(QStringLiteral("DELETE FROM projects"));
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO projects(id, name, description, role, version) VALUES(?,?,?,?,?)"));
    for (const ProjectRecord &r : list) {
        q.addBindValue(r.id);
        q.addBindValue(r.name);
        q.addBindValue(r.description);
        q.addBindValue(r.role);
        q.addBindValue(r.version);
        if (!q.exec())
            qWarning() << "LibraryDb::replaceProjects:" << q.lastError().text();
    }
    db.commit();
}

QStringList LibraryDb::allProjectIds() const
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

void LibraryDb::purgeProject(const QString &projectId)
{
    ++m_writes;
    forgetAnalysisIndexChanges();
    if (projectId.isEmpty() || !usable())
        return;
    QSqlDatabase db = connection();
    db.transaction();
    const char *statements[] = {
        "DELETE FROM sync_objects WHERE project_id=?",
        "DELETE FROM sync_state WHERE project_id=?",
        "DELETE FROM paper_data_index WHERE project_id=?",
        "DELETE FROM paper_analysis_index WHERE project_id=?",
    };
    for (const char *sql : statements) {
        QSqlQuery q(db);
        if (!run(q, QString::fromLatin1(sql), { projectId }))
            qWarning() << "LibraryDb: purgeProject:" << q.lastError().text();
    }
    if (m_ftsAvailable) {
        QSqlQuery q(db);
        run(q, QStringLiteral("DELETE FROM fts_docs WHERE project_id=?"), { projectId });
    }
    db.commit();
    m_projectOwners.remove(projectId);
}

// ---- full text ---------------------------------------------------------------

void LibraryDb::removeFtsDoc(const QString &objId)
{
    QString error;
    if (m_ftsObjIndex)
        runCached(Cached::FtsDelete,
            QStringLiteral("DELETE FROM fts_docs WHERE rowid IN (SELECT id FROM fts_docs_content WHERE c0=?)"),
            { objId }, &error);
    else
        runCached(Cached::FtsDelete, QStringLiteral("DELETE FROM fts_docs WHERE obj_id=?"), { objId }, &error);
}

void LibraryDb::indexDoc(const QString &objId, const QString &projectId, const QString &kind, const QString &content)
{
    if (!usable() || !m_ftsAvailable)
        return;
    removeFtsDoc(objId);
    QString error;
    if (!runCached(Cached::FtsInsert,
            QStringLiteral("INSERT INTO fts_docs(obj_id, project_id, kind, content) VALUES(?,?,?,?)"),
            { objId, projectId, kind, content }, &error))
        qWarning() << "LibraryDb::indexDoc:" << error;
}

void LibraryDb::removeDoc(const QString &objId)
{
    if (!usable() || !m_ftsAvailable)
        return;
    removeFtsDoc(objId);
}

QList<SearchHit> LibraryDb::search(const QString &projectId, const QString &match, int limit) const
{
    QList<SearchHit> hits;
    if (!usable() || !m_ftsAvailable || match.trimmed().isEmpty() || !isProjectClaimedBySession(projectId))
        return hits;
    QSqlQuery q(connection());
    q.setForwardOnly(true);
    if (!run(q,
            QStringLiteral("SELECT obj_id, kind, snippet(fts_docs, 3, '[', ']', '...', 12) FROM fts_docs WHERE "
                           "project_id=? AND fts_docs MATCH ? ORDER BY rank LIMIT ?"),
            { projectId, match, limit })) {
        qWarning() << "LibraryDb::search:" << q.lastError().text();
        return hits;
    }
    while (q.next())
        hits.append({ q.value(0).toString(), q.value(1).toString(), q.value(2).toString() });
    return hits;
}
