#pragma once

#include <QObject>
#include <QPointer>

class AnalysisStore;
class ProjectController;
class ProjectProfileController;
class Settings;
class TaskManager;

// Project-wide analyses. Not built yet.
class LibraryAnalysisService : public QObject
{
    Q_OBJECT

public:
    LibraryAnalysisService(Settings *settings, AnalysisStore *store, ProjectController *projects,
                           ProjectProfileController *profile, QObject *parent = nullptr)
        : QObject(parent)
        , m_store(store)
    {
        Q_UNUSED(settings);
        Q_UNUSED(projects);
        Q_UNUSED(profile);
    }

    // Registers no resumer yet: pending tasks of these kinds stay pending.
    void setTasks(TaskManager *tasks) { Q_UNUSED(tasks); }

    // The title of the paper's quick interpretation, else the id itself.
    QString paperTitle(const QString &paperId) const;

private:
    QPointer<AnalysisStore> m_store;
};
