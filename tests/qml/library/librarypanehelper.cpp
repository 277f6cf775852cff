#include "librarypanehelper.h"

#include "library/librarydb.h"
#include "library/librarymodel.h"
#include "library/projectcontroller.h"
#include "library/syncengine.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QUuid>

LibraryPaneHelper::LibraryPaneHelper(
    LibraryDb *db, ProjectController *projects, SyncEngine *sync, LibraryModel *model, QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_projects(projects)
    , m_sync(sync)
    , m_model(model)
{ }

void LibraryPaneHelper::setProjects(const QStringList &ids)
{
    QList<ProjectRecord> records;
    for (const QString &id : ids)
        records.append({ id, QStringLiteral("Project ") + id, QString(), QStringLiteral("owner"), 1 });
    m_db->replaceProjects(records);
    m_projects->selectProject(ids.isEmpty() ? QString() : ids.first());
    m_model->reload();
}

void LibraryPaneHelper::addItems(const QString &prefix, int count)
{
    m_db->beginBatch();
    for (int i = 1; i <= count; ++i) {
        const QJsonObject data {
            { QStringLiteral("itemType"), QStringLiteral("journalArticle") },
            { QStringLiteral("title"), QStringLiteral("%1 %2").arg(prefix).arg(i) },
            { QStringLiteral("paperId"), QUuid::createUuid().toString(QUuid::WithoutBraces) },
            { QStringLiteral("localPath"), QStringLiteral("/tmp/%1-%2.pdf").arg(prefix).arg(i) },
        };
        m_sync->putObject(QStringLiteral("item"), QUuid::createUuid().toString(QUuid::WithoutBraces), data, false);
    }
    m_db->commitBatch();
    m_model->reload();
}

void LibraryPaneHelper::clearItems()
{
    const QString project = m_model->currentProjectId();
    if (project.isEmpty())
        return;
    m_db->beginBatch();
    for (const SyncObject &item : m_db->objectsOfType(project, QStringLiteral("item"), false))
        m_sync->putObject(QStringLiteral("item"), item.id, item.data, true);
    m_db->commitBatch();
    m_model->reload();
}

QString LibraryPaneHelper::writeFile(const QString &name)
{
    const QString path = QDir::temp().filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("%PDF-1.4\n%%EOF\n") < 0)
        return {};
    return path;
}
