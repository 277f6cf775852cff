#pragma once

#include "library/libraryrecords.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// Who wrote each value of a library item. An item is written by many members
// a field at a time (one corrects the title, another marks it to read), so
// its last writer says nothing of who wrote its title: the item carries, per
// field, the account whose value it holds. A value that does not stand (a
// join, a restore over it) is listed on that account's computers.
class ItemAuthors
{
public:
    // The key of the item's data that names, per field, who wrote the value.
    static const QString Key;

    // The data to write over `before` (no item yet: nothing): each field it
    // changes is the user's, unless the data names another author for it
    // than before (a join carries each value with its writer).
    static QJsonObject stamped(const std::optional<QJsonObject> &before, QJsonObject data, const QString &user);
    // Who wrote the item's value of that field: the account named for it,
    // else the item's last writer (an item written before authors were kept).
    static QString authorOf(const SyncObject &item, const QString &field);
    // A field that holds a value of the paper, not who wrote the others.
    static bool isValueField(const QString &field);
    static QJsonObject withoutAuthors(QJsonObject data);
};
