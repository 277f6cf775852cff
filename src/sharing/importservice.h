#pragma once

#include <QObject>

class FileSyncService;
class LibraryModel;
class MetadataService;
class ProjectController;

// Batch import of PDFs into the library. Not built yet.
class ImportService : public QObject
{
    Q_OBJECT

public:
    ImportService(LibraryModel *library, FileSyncService *files, MetadataService *metadata, ProjectController *projects,
        QObject *parent = nullptr)
        : QObject(parent)
    {
        Q_UNUSED(library);
        Q_UNUSED(files);
        Q_UNUSED(metadata);
        Q_UNUSED(projects);
    }
};
