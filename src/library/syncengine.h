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

Q_SIGNALS:
    void projectSynced(const QString &projectId);
};
