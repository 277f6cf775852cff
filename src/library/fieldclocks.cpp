/*
 * Keeps a compact map of write times inside an object's data and works it out again at each write.
 * Both stamped and carried gather one time per value field into a hash, reading the earlier times
 * through timeIn; withTimes then has named shorten the hash and puts the result in place of the
 * former map. Nothing is stored here: the caller gets the changed data back.
 */
#include "library/fieldclocks.h"

#include "library/conflictmerge.h"

#include <QMap>

#include <utility>

const QString FieldClocks::Key = QStringLiteral("writtenAt");

namespace {

QJsonObject withTimes(QJsonObject data, const QHash<QString, QString> &times)
{
    const QJsonObject names = FieldClocks::named(times);
    if (names.isEmpty())
        data.remove(FieldClocks::Key);
    else
        data.insert(FieldClocks::Key, names);
    return data;
}

} // namespace

// The field's own entry comes first, then the one under "", then rowTime, which is also the upper
// limit: in a row of 10:00 an entry of 09:00 is returned as it is, one of 11:00 gives 10:00. An
// empty rowTime sets no limit.
QString FieldClocks::timeIn(const QJsonObject &clocks, const QString &rowTime, const QString &field)
{
    QString time = clocks.value(field).toString();
    if (time.isEmpty())
        time = clocks.value(QString()).toString();
    // A time past the row's own is no time this value was written at: the
    // row was written back with the time its change was made (a change
    // sent again), or the writer's clock ran ahead of the server's.
    if (time.isEmpty() || ConflictMerge::localIsNewer(time, rowTime))
        return rowTime.isEmpty() ? time : rowTime;
    return time;
}

QString FieldClocks::timeOf(const SyncObject &object, const QString &field)
{
    return timeIn(object.data.value(Key).toObject(), object.updatedAt, field);
}

QJsonObject FieldClocks::named(const QHash<QString, QString> &times)
{
    QMap<QString, int> counts;
    for (auto it = times.cbegin(); it != times.cend(); ++it)
        ++counts[it.value()];
    QString most;
    // On a tie the strict comparison keeps the time that sorts first. An empty time sorts before
    // the others and gives way to the next one.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (most.isEmpty() || it.value() > counts.value(most))
            most = it.key();
    }
    QJsonObject result;
    if (most.isEmpty())
        return result;
    result.insert(QString(), most);
    for (auto it = times.cbegin(); it != times.cend(); ++it) {
        if (it.value() != most)
            result.insert(it.key(), it.value());
    }
    return result;
}

// If a row of 09:00 names no times and only its title changes at 10:00, while year and doi stay,
// the map becomes "" -> 09:00 and title -> 10:00.
QJsonObject FieldClocks::stamped(const std::optional<SyncObject> &before, QJsonObject data, const QString &at,
    const std::function<bool(const QString &key)> &isValue)
{
    const QJsonObject held = before ? before->data : QJsonObject();
    const QJsonObject heldClocks = held.value(Key).toObject();
    const QJsonObject givenClocks = data.value(Key).toObject();
    // Clocks merely copied along with the object don't count as given; otherwise a changed value
    // would keep its old time.
    const bool given = data.contains(Key) && givenClocks != heldClocks;
    QHash<QString, QString> times;
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        if (it.key() == Key || !isValue(it.key()))
            continue;
        QString time;
        if (given)
            time = timeIn(givenClocks, QString(), it.key());
        else if (before && ConflictMerge::sameValue(held.value(it.key()), it.value()))
            time = timeIn(heldClocks, before->updatedAt, it.key());
        times.insert(it.key(), time.isEmpty() ? at : time);
    }
    return withTimes(std::move(data), times);
}

QJsonObject FieldClocks::carried(QJsonObject data, const std::optional<SyncObject> &current, const QJsonObject &made,
    const QString &madeAt, const QJsonObject &restored, const std::function<bool(const QString &key)> &isValue)
{
    const QJsonObject madeClocks = made.value(Key).toObject();
    QHash<QString, QString> times;
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        if (it.key() == Key || !isValue(it.key()))
            continue;
        QString time;
        // Only the keys of restored matter here. Their clocks belong to the row written at madeAt,
        // so that time limits them, not the current row's.
        if (restored.contains(it.key()))
            time = timeIn(madeClocks, madeAt, it.key());
        else if (current)
            time = timeOf(*current, it.key());
        times.insert(it.key(), time.isEmpty() ? madeAt : time);
    }
    return withTimes(std::move(data), times);
}
