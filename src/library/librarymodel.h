#pragma once

#include <QAbstractListModel>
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
    {
        Q_UNUSED(db);
        Q_UNUSED(projects);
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
    Q_INVOKABLE QVariantMap itemFields(const QString &itemId) const
    {
        Q_UNUSED(itemId);
        return {};
    }
};
