#pragma once

#include <QObject>

class LibraryDb;
class ProjectController;

// Full-text search of the library. Not built yet.
class SearchService : public QObject
{
    Q_OBJECT

public:
    SearchService(LibraryDb *db, ProjectController *projects, QObject *parent = nullptr)
        : QObject(parent)
    {
        Q_UNUSED(db);
        Q_UNUSED(projects);
    }
};
