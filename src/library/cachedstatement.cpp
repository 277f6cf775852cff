/*
 * Runs one SQL statement many times through a query prepared on the first call, passing each
 * failure on to the connection.
 */
#include "library/cachedstatement.h"

#include "library/libraryconnection.h"

#include <QSqlError>
#include <QVariant>

bool CachedStatement::exec(const QString &sql, const QVariantList &values, QString *error)
{
    // Later calls ignore sql, so one object must keep to one statement; a failed prepare leaves
    // m_query empty, and the next call prepares again.
    if (!m_query) {
        QSqlQuery prepared(m_connection.database());
        if (!prepared.prepare(sql)) {
            *error = prepared.lastError().text();
            m_connection.noteFailure(prepared.lastError());
            return false;
        }
        m_query.emplace(std::move(prepared));
    }
    QSqlQuery &q = *m_query;
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    const bool ok = q.exec();
    if (!ok) {
        *error = q.lastError().text();
        m_connection.noteFailure(q.lastError());
    }
    q.finish();
    return ok;
}
