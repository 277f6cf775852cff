#pragma once

#include <QObject>

class ApiClient;
class AuthController;
class LibraryDb;
class ProjectController;

// Offline-first object sync. Not built yet: nothing is ever synced.
class SyncEngine : public QObject
{
    Q_OBJECT

public:
    SyncEngine(ApiClient *api, AuthController *auth, ProjectController *projects, LibraryDb *db,
               QObject *parent = nullptr)
        : QObject(parent)
    {
        Q_UNUSED(api);
        Q_UNUSED(auth);
        Q_UNUSED(projects);
        Q_UNUSED(db);
    }

    // The largest push the server accepts, as its last pull answer said; 0
    // until a pull has reported it. Nothing is pulled yet.
    qint64 pushLimitBytes() const { return 0; }

Q_SIGNALS:
    void projectSynced(const QString &projectId);
};
