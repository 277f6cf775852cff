#include "library/libraryconnection.h"

#include <QSqlError>
#include <QVariant>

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

bool LibraryConnection::beginBatch()
{
    return m_usable && LibrarySql::beginWrite(database());
}

bool LibraryConnection::commitBatch()
{
    if (!m_usable)
        return false;
    QSqlDatabase db = database();
    if (db.commit()) {
        // The batch's writes were counted before they reached the log.
        if (m_wrote)
            m_wrote();
        return true;
    }
    qWarning() << "LibraryDb::commitBatch:" << db.lastError().text();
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

bool LibrarySql::beginWrite(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return true;
    qWarning() << "LibraryDb: a write transaction could not start:" << q.lastError().text();
    return false;
}
