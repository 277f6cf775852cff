#pragma once

#include <QObject>

class FileSyncService;
class LibraryDb;
class LibraryModel;
class ProjectController;

// Paper text for papers that are not open. Not built yet.
class PaperSource : public QObject
{
    Q_OBJECT

public:
    PaperSource(LibraryDb *db, LibraryModel *library, ProjectController *projects, FileSyncService *files,
                QObject *parent = nullptr)
        : QObject(parent)
    {
        Q_UNUSED(db);
        Q_UNUSED(library);
        Q_UNUSED(projects);
        Q_UNUSED(files);
    }
};
