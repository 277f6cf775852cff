#pragma once

#include "library/libraryrecords.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class LibraryDb;
class ProjectController;
class SyncEngine;

// A paper is one item in its project. Two computers that add the same paper
// before either has the other's item (a first pull still on its way, or no
// network) each make one, and a sync brings both into the project. Once a
// sync has brought them together they are joined into one: every computer
// keeps the item of the smallest id, so that all of them pick the same one
// and remove the others once. What the items hold is joined; where both hold
// a value and they differ, the kept item's stands and the other's is listed
// under "Edits not saved" on the computers of its author, to be restored
// over it. Where each computer keeps the PDF is its own and is not joined.
class PaperItemJoin : public QObject
{
    Q_OBJECT

public:
    PaperItemJoin(LibraryDb *db, ProjectController *projects, SyncEngine *sync, QObject *parent = nullptr);

    // Joins every paper of the project that more than one live item names,
    // where the account may write; answers how many items were removed into
    // others, -1 when the library file could not be read or written (nothing
    // of that paper changed). Called once a sync has brought items in.
    int joinProject(const QString &projectId);
    // The same for papers found held twice elsewhere (read on a worker):
    // each is looked at again here before it is joined.
    int joinPapers(const QString &projectId, const std::optional<QStringList> &papers);
    // A reader's computer leaves the joining to those that may write, and
    // nothing is joined for an account not known yet.
    bool mayJoin(const QString &projectId) const;

    // What joining items of one paper comes to: the kept item's data with
    // what the others hold joined in, and of each other item the values that
    // differ from the kept ones (empty where none do), in the given order.
    struct Result
    {
        QJsonObject data;
        QList<QJsonObject> differing;
    };
    // kept: the item that stays; others: the items joined into it.
    static Result join(const QJsonObject &kept, const QList<QJsonObject> &others);

private:
    bool joinPaper(const QString &projectId, const QString &paperId, int *removed);

    LibraryDb *m_db;
    ProjectController *m_projects;
    SyncEngine *m_sync;
};
