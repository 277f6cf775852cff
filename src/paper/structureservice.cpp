#include "paper/structureservice.h"

#include "app/settings.h"
#include "paper/papercontroller.h"
#include "tasks/taskmanager.h"

StructureService::StructureService(Settings *settings, PaperController *paper, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_paper(paper)
{
}

StructureService::~StructureService() = default;

void StructureService::setTasks(TaskManager *tasks)
{
    Q_UNUSED(tasks);
}

void StructureService::cancel()
{
}
