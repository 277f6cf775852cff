#pragma once

#include "library/authcontroller.h"
#include "library/librarydb.h"
#include "library/projectcontroller.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>

class ApiClient;

// Offline-first object sync. Not built yet: nothing is ever synced; local
// writes are stored as pending changes with their side-index row.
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

    // The largest push the server announced; 0 while none is known.
    qint64 pushLimitBytes() const { return 0; }

    Q_INVOKABLE void putObject(const QString &type, const QString &id, const QJsonObject &data, bool deleted)
    {
        const QString projectId = m_projects ? m_projects->currentId() : QString();
        if (projectId.isEmpty() || !m_db)
            return;
        m_db->localUpsert(projectId, id, type, data, deleted, m_auth ? m_auth->userId() : QString());
        SyncObject written;
        written.id = id;
        written.projectId = projectId;
        written.type = type;
        written.data = data;
        written.deleted = deleted;
        PaperAnalysisIndexRow row;
        if (LibraryDb::paperAnalysisRowFor(written, row))
            m_db->indexPaperAnalysis(row);
        else if (type == QLatin1String("paper_analysis"))
            m_db->removePaperAnalysisIndex(id);
    }
    Q_INVOKABLE void putObject(const QString &type, const QString &id, const QJsonObject &data)
    {
        putObject(type, id, data, false);
    }

    // The largest push the server accepts, as its last pull answer said; 0
    // until a pull has reported it. Nothing is pulled yet.
    qint64 pushLimitBytes() const { return 0; }

Q_SIGNALS:
    void projectSynced(const QString &projectId);

private:
    QPointer<AuthController> m_auth;
    QPointer<ProjectController> m_projects;
    QPointer<LibraryDb> m_db;
};
