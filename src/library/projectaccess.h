#pragma once

#include "library/libraryrecords.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class LibraryConnection;

// Which projects a library store holds and which account may read each. The
// first account signed in adopts the store and claims every project in it; a
// project that comes later belongs to the account that claimed it. Every read
// of a project's rows asks isProjectClaimedBySession first. Also keeps the
// project list the server last gave, as the reader sees it.
class ProjectAccess
{
    Q_DISABLE_COPY_MOVE(ProjectAccess)

public:
    explicit ProjectAccess(LibraryConnection &connection);

    // Reads the store's owner, the session and the claims from the file.
    void load();

    void setSessionUser(const QString &userId);
    void clearSessionUser();
    void claimProjects(const QStringList &ids, const QString &userId);
    bool isProjectClaimedBySession(const QString &projectId) const;
    QString lockReason() const;
    QString storeOwner() const { return m_storeOwner; }
    QString sessionUser() const { return m_sessionUser; }
    // Drops the claim of a project whose rows are gone.
    void forgetProject(const QString &projectId) { m_projectOwners.remove(projectId); }

    QList<ProjectRecord> projects() const;
    void replaceProjects(const QList<ProjectRecord> &list);
    // The name the project had in the last list that held it, once it was
    // claimed or synced here; empty when unknown.
    QString projectName(const QString &projectId) const;
    // Every project id the file mentions: listed, synced or holding objects.
    QStringList allProjectIds() const;

private:
    void setMeta(const QString &key, const QString &value);
    QSqlDatabase connection() const;
    bool usable() const;

    LibraryConnection &m_connection;
    QString m_storeOwner;
    QString m_sessionUser;
    QHash<QString, QString> m_projectOwners;
};
