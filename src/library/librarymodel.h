#pragma once

#include "library/librarydb.h"
#include "library/projectcontroller.h"
#include "library/syncengine.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QUuid>
#include <QVariantMap>

// The current project's papers. Not built yet: the list shows no rows; papers
// can be added and looked up by paper id in the local store.
class LibraryModel : public QAbstractListModel
{
    Q_OBJECT

public:
    LibraryModel(LibraryDb *db, ProjectController *projects, SyncEngine *sync, QObject *parent = nullptr)
        : QAbstractListModel(parent)
        , m_db(db)
        , m_projects(projects)
        , m_sync(sync)
    { }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        Q_UNUSED(parent);
        return 0;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        Q_UNUSED(index);
        Q_UNUSED(role);
        return {};
    }

    Q_INVOKABLE QString addPaper(const QString &title, const QString &paperId, const QString &localPath)
    {
        if (m_projects->currentId().isEmpty())
            return {};
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_sync->putObject(QStringLiteral("item"), id,
            QJsonObject { { QStringLiteral("itemType"), QStringLiteral("journalArticle") },
                { QStringLiteral("title"), title }, { QStringLiteral("paperId"), paperId },
                { QStringLiteral("localPath"), localPath },
                { QStringLiteral("dateAdded"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate) } });
        return id;
    }
    Q_INVOKABLE QString findByPaperId(const QString &paperId) const
    {
        if (paperId.isEmpty() || m_projects->currentId().isEmpty())
            return {};
        const QList<SyncObject> items = m_db->objectsOfType(m_projects->currentId(), QStringLiteral("item"), false);
        for (const SyncObject &o : items) {
            if (o.data.value(QStringLiteral("paperId")).toString() == paperId)
                return o.id;
        }
        return {};
    }
    Q_INVOKABLE QString localPathForPaperId(const QString &paperId) const
    {
        Q_UNUSED(paperId);
        return {};
    }
    Q_INVOKABLE QVariantMap itemFields(const QString &itemId) const
    {
        Q_UNUSED(itemId);
        return {};
    }

private:
    LibraryDb *m_db = nullptr;
    ProjectController *m_projects = nullptr;
    SyncEngine *m_sync = nullptr;
};
