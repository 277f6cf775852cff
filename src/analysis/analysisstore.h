#pragma once

#include <QObject>

class AuthController;
class LibraryDb;
class ProjectController;
class SyncEngine;

// Store of interpretations and notes. Not built yet: it holds nothing.
class AnalysisStore : public QObject
{
    Q_OBJECT

public:
    AnalysisStore(LibraryDb *db, ProjectController *projects, SyncEngine *sync, AuthController *auth,
                  QObject *parent = nullptr)
        : QObject(parent)
    {
        Q_UNUSED(db);
        Q_UNUSED(projects);
        Q_UNUSED(sync);
        Q_UNUSED(auth);
    }
};
