#pragma once

#include "library/librarydb.h"
#include "library/projectcontroller.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QVariantMap>

class LibraryDb;
class ProjectController;
class SyncEngine;

// The current project's papers. Not built yet: the list is always empty.
class LibraryModel : public QAbstractListModel
{
    Q_OBJECT

public:
    LibraryModel(LibraryDb *db, ProjectController *projects, SyncEngine *sync, QObject *parent = nullptr)
        : QAbstractListModel(parent)
        , m_db(db)
        , m_projects(projects)
    {
        Q_UNUSED(sync);
    }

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

    Q_INVOKABLE QString findByPaperId(const QString &paperId) const
    {
        Q_UNUSED(paperId);
        return {};
    }
    Q_INVOKABLE QString localPathForPaperId(const QString &paperId) const
    {
        Q_UNUSED(paperId);
        return {};
    }
    // The stored item object's data; empty when it cannot be read.
    Q_INVOKABLE QVariantMap itemFields(const QString &itemId) const
    {
        SyncObject object;
        if (!m_db || !m_projects || m_projects->currentId().isEmpty()
            || !m_db->getObject(m_projects->currentId(), itemId, object))
            return {};
        return object.data.toVariantMap();
    }

private:
    QPointer<LibraryDb> m_db;
    QPointer<ProjectController> m_projects;
};
