#pragma once

#include "library/libraryrecords.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

// When each value of an object written a key at a time was written. The
// row's one time is that of its last write, whatever it changed: a star set
// now would date a title typed an hour ago. The object names, per key, the
// time of the value it holds, beside the value, and carries it to the server
// and back inside its data; a conflict compares key with key.
class FieldClocks
{
public:
    // The key of the object's data that holds the times: field -> time, and
    // "" -> the time of every field not named.
    static const QString Key;

    // When that field's value was written. An object written before fields
    // kept times counts each at its row's time, and no value is later than
    // the write of its row.
    static QString timeIn(const QJsonObject &clocks, const QString &rowTime, const QString &field);
    static QString timeOf(const SyncObject &object, const QString &field);
    // The times, named the short way: the most frequent once under "", the
    // others field by field. Counted in a sorted map, so that the same times
    // are named the same way on every computer.
    static QJsonObject named(const QHash<QString, QString> &times);
    // The data written at `at` over the object as it was (none: a new one):
    // each value field it changes is of `at`, the others keep their times,
    // unless the data names other times than the object did (a merge
    // carries each value with its time).
    static QJsonObject stamped(const std::optional<SyncObject> &before, QJsonObject data, const QString &at,
        const std::function<bool(const QString &key)> &isValue);
    // The data a change sent again writes over the object as it is now
    // (current): each field it restores at the time the data it was made
    // with (made, of a row written at madeAt) names for it, the others at
    // their own.
    static QJsonObject carried(QJsonObject data, const std::optional<SyncObject> &current, const QJsonObject &made,
        const QString &madeAt, const QJsonObject &restored, const std::function<bool(const QString &key)> &isValue);
};
