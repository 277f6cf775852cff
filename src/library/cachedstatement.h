#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <optional>

class LibraryConnection;

// A statement run once per object (the bulk writes of a sync or an import),
// prepared at its first run and kept.
class CachedStatement
{
    Q_DISABLE_COPY_MOVE(CachedStatement)

public:
    explicit CachedStatement(const LibraryConnection &connection)
        : m_connection(connection)
    { }

    // Binds the values by position and runs the statement; on failure the
    // error holds the driver's text.
    bool exec(const QString &sql, const QVariantList &values, QString *error);

private:
    const LibraryConnection &m_connection;
    std::optional<QSqlQuery> m_query;
};
