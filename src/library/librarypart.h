#pragma once

#include "library/libraryconnection.h"

#include <QSqlDatabase>
#include <QString>

class ProjectAccess;

// What every part of the library store works through: the store's one
// connection, whether the file may be used, and the ownership gate that
// every read of a project's rows asks first.
class LibraryPart
{
    Q_DISABLE_COPY_MOVE(LibraryPart)

protected:
    LibraryPart(LibraryConnection &connection, const ProjectAccess &access)
        : m_connection(connection)
        , m_access(access)
    { }
    ~LibraryPart() = default;

    QSqlDatabase connection() const { return m_connection.database(); }
    bool usable() const { return m_connection.isUsable(); }
    bool isProjectClaimedBySession(const QString &projectId) const;

    LibraryConnection &m_connection;
    const ProjectAccess &m_access;
};
