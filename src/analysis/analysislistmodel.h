#pragma once

#include <QAbstractListModel>

class AnalysisStore;
class LibraryDb;
class LibraryModel;
class ProjectController;

// The list of stored interpretations. Not built yet: always empty.
class AnalysisListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    AnalysisListModel(LibraryDb *db, LibraryModel *library, ProjectController *projects, AnalysisStore *store,
                      QObject *parent = nullptr)
        : QAbstractListModel(parent)
    {
        Q_UNUSED(db);
        Q_UNUSED(library);
        Q_UNUSED(projects);
        Q_UNUSED(store);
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
};
