#pragma once

#include "library/authcontroller.h"
#include "library/librarydb.h"
#include "library/projectcontroller.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QStringList>

class ApiClient;

// Offline-first object sync. Not built yet: local writes are stored as
// pending changes and indexed, but nothing is ever pushed or pulled.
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

    // Writes one object of the current project as a local change; with no
    // current project nothing is stored.
    Q_INVOKABLE void putObject(const QString &type, const QString &id, const QJsonObject &data, bool deleted)
    {
        const QString projectId = m_projects->currentId();
        if (projectId.isEmpty())
            return;
        m_db->localUpsert(projectId, id, type, data, deleted, m_auth->userId());
        if (type != QLatin1String("item"))
            return;
        if (deleted) {
            m_db->removeDoc(id);
            return;
        }
        QStringList parts;
        for (const char *key : { "title", "abstract", "publication" })
            parts.append(data.value(QLatin1String(key)).toString());
        for (const char *key : { "creators", "tags" }) {
            for (const QJsonValue &v : data.value(QLatin1String(key)).toArray())
                parts.append(v.toString());
        }
        m_db->indexDoc(id, projectId, QStringLiteral("item"), parts.join(QLatin1Char(' ')));
    }
    Q_INVOKABLE void putObject(const QString &type, const QString &id, const QJsonObject &data)
    {
        putObject(type, id, data, false);
    }

Q_SIGNALS:
    void projectSynced(const QString &projectId);

private:
    AuthController *m_auth;
    ProjectController *m_projects;
    LibraryDb *m_db;
};
