#include "library/libraryconnection.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>

#include <sqlite3.h>

LibraryConnection::LibraryConnection(const char *baseName)
    : m_name(QString::fromLatin1(baseName))
{
    // A second store open at the same time (two stores in one process, as
    // in the sync tests) must not take over the first one's connection.
    for (int n = 2; QSqlDatabase::contains(m_name); ++n)
        m_name = QString::fromLatin1(baseName) + QLatin1Char('-') + QString::number(n);
}

LibraryConnection::~LibraryConnection()
{
    // Let a later store of the same process (tests, a restart of the
    // services) open the name afresh.
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase LibraryConnection::database() const
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (db.isValid() && !db.isOpen())
        db.open();
    return db;
}

void LibraryConnection::noteFailure(const QSqlError &error) const
{
    m_lastFailureBusy = LibrarySql::isBusy(error);
}

bool LibraryConnection::beginBatch()
{
    if (!m_usable)
        return false;
    QSqlError error;
    if (LibrarySql::beginWrite(database(), &error))
        return true;
    noteFailure(error);
    return false;
}

bool LibraryConnection::commitBatch()
{
    if (!m_usable)
        return false;
    QSqlDatabase db = database();
    if (db.commit())
        return true;
    qWarning() << "LibraryDb::commitBatch:" << db.lastError().text();
    noteFailure(db.lastError());
    noteWrite();
    forgetAnalysisIndexChanges();
    db.rollback();
    return false;
}

void LibraryConnection::rollbackBatch()
{
    // What readers took in from inside the batch is gone again.
    noteWrite();
    forgetAnalysisIndexChanges();
    if (m_usable)
        database().rollback();
}

void LibraryConnection::forgetAnalysisIndexChanges()
{
    // Whatever made the log useless may have changed the items too.
    m_itemLog.forget();
    m_analysisLog.forget();
}

bool LibrarySql::run(QSqlQuery &q, const QString &sql, const QVariantList &values)
{
    if (!q.prepare(sql))
        return false;
    for (const QVariant &v : values)
        q.addBindValue(v);
    return q.exec();
}

bool LibrarySql::beginWrite(const QSqlDatabase &db, QSqlError *error)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return true;
    qWarning() << "LibraryDb: a write transaction could not start:" << q.lastError().text();
    if (error)
        *error = q.lastError();
    return false;
}

bool LibrarySql::isBusy(const QSqlError &error)
{
    // The driver reports SQLite's primary result code.
    const QString code = error.nativeErrorCode();
    return code == QString::number(SQLITE_BUSY) || code == QString::number(SQLITE_LOCKED);
}

sqlite3 *LibrarySql::handle(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.driver())
        return nullptr;
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}
