#pragma once

#include "library/libraryrecords.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>

// Who wrote each value of a library item. An item is written by many members
// a field at a time (one corrects the title, another marks it to read), so
// its last writer says nothing of who wrote its title: the item names, per
// field, the account whose value it holds, where that is not its last writer.
// An item only one account wrote names nobody. A value that does not stand (a
// join, a restore over it) is told to that account's computers.
class ItemAuthors
{
public:
    // The key of the item's data that names the authors: field -> account,
    // and "" -> the account of every field not named.
    static const QString Key;

    // Who wrote the value of that field, from the authors an item names and
    // its last writer.
    static QString authorIn(const QJsonObject &authors, const QString &lastWriter, const QString &field);
    static QString authorOf(const SyncObject &item, const QString &field);
    // The authors of each field, named the short way for an item whose last
    // writer is `writer`: nothing for a field of the writer's, the most
    // frequent other account once. Empty when the writer wrote it all.
    static QJsonObject named(const QHash<QString, QString> &authors, const QString &writer);
    // The data `user` writes over the item as it was (none: a new item):
    // each field it changes is his, the others keep their authors, unless
    // the data names other authors than the item did (a join carries each
    // value with its writer).
    static QJsonObject stamped(const std::optional<SyncObject> &before, QJsonObject data, const QString &user);
    // A field that holds a value of the paper, not who wrote the others or
    // when.
    static bool isValueField(const QString &field);
    // The values alone: without who wrote them, nor when.
    static QJsonObject withoutAuthors(QJsonObject data);
};
