#pragma once

#include "library/librarypart.h"
#include "library/libraryrecords.h"

#include <QList>
#include <QStringList>

// Items in the store's order, each with its place in that order.
struct OrderedItems
{
    QList<SyncObject> objects;
    // One per object: its row id, which a later write of the object keeps.
    // Ascending in a read of the live items.
    QList<qint64> orders;
};

// The "item" objects as the paper list reads them: in the order in which the
// store lists a project's objects, each with its place in that order, so
// that an item written later can be put where a fresh read would put it.
class ItemRows : LibraryPart
{
    Q_DISABLE_COPY_MOVE(ItemRows)

public:
    ItemRows(LibraryConnection &connection, const ProjectAccess &access);

    // The project's live items.
    OrderedItems live(const QString &projectId) const;
    // The items of those ids, live or removed; an id the project does not
    // hold as an item is left out. In no order to rely on.
    OrderedItems byIds(const QString &projectId, const QStringList &ids) const;

    // The same, read on the given connection without asking who may read
    // the project: the caller has asked.
    static OrderedItems readLive(const QSqlDatabase &db, const QString &projectId);
    static OrderedItems readByIds(const QSqlDatabase &db, const QString &projectId, const QStringList &ids);
};
