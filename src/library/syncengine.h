#pragma once

#include "library/authcontroller.h"
#include "library/librarydb.h"
#include "library/projectcontroller.h"

#include <QJsonObject>
#include <QObject>

class ApiClient;

// Offline-first object sync. Not built yet: local writes are stored as
// pending changes of the current project, and nothing is ever pushed or pulled.
class SyncEngine : public QObject
{
    Q_OBJECT

public:
    SyncEngine(
        ApiClient *api, AuthController *auth, ProjectController *projects, LibraryDb *db, QObject *parent = nullptr)
        : QObject(parent)
        , m_auth(auth)
        , m_projects(projects)
        , m_db(db)
    {
        Q_UNUSED(api);
    }

    Q_INVOKABLE void putObject(const QString &type, const QString &id, const QJsonObject &data, bool deleted)
    {
        const QString projectId = m_projects ? m_projects->currentId() : QString();
        if (projectId.isEmpty() || !m_db)
            return;
        m_db->localUpsert(projectId, id, type, data, deleted, m_auth ? m_auth->userId() : QString());
    }
    Q_INVOKABLE void putObject(const QString &type, const QString &id, const QJsonObject &data)
    {
        putObject(type, id, data, false);
    }

Q_SIGNALS:
    void projectSynced(const QString &projectId);

private:
    AuthController *m_auth = nullptr;
    ProjectController *m_projects = nullptr;
    LibraryDb *m_db = nullptr;
};
