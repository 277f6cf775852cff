#pragma once

#include <QObject>
#include <QStringList>

class LibraryDb;
class LibraryModel;
class ProjectController;
class SyncEngine;

// What the library pane tests cannot do from QML: fill the store's project
// cache, and write many items at once.
class LibraryPaneHelper : public QObject
{
    Q_OBJECT

public:
    LibraryPaneHelper(
        LibraryDb *db, ProjectController *projects, SyncEngine *sync, LibraryModel *model, QObject *parent = nullptr);

    // Caches the projects (the user owns each) and makes the first current;
    // an empty list leaves no project current.
    Q_INVOKABLE void setProjects(const QStringList &ids);
    // Writes `count` items titled "<prefix> <n>" into the current project in
    // one transaction and reloads the list.
    Q_INVOKABLE void addItems(const QString &prefix, int count);
    // Writes a small file under the run's temporary folder and answers its
    // path.
    Q_INVOKABLE QString writeFile(const QString &name);
    // Removes every item of the current project.
    Q_INVOKABLE void clearItems();

private:
    LibraryDb *m_db;
    ProjectController *m_projects;
    SyncEngine *m_sync;
    LibraryModel *m_model;
};
