#pragma once

#include <QObject>
#include <QPointer>

class AnalysisStore;
class LibraryAnalysisService;
class ProjectController;
class ProjectProfileController;

// Markdown export of interpretations and the project report. Not built yet.
class AnalysisExporter : public QObject
{
    Q_OBJECT

public:
    AnalysisExporter(AnalysisStore *store, ProjectController *projects, ProjectProfileController *profile,
                     LibraryAnalysisService *research, QObject *parent = nullptr)
        : QObject(parent)
        , m_store(store)
        , m_projects(projects)
        , m_profile(profile)
        , m_research(research)
    {
    }

private:
    QPointer<AnalysisStore> m_store;
    QPointer<ProjectController> m_projects;
    QPointer<ProjectProfileController> m_profile;
    QPointer<LibraryAnalysisService> m_research;
};
