#include "library/conflictmerge.h"

#include "library/fieldclocks.h"
#include "library/itemauthors.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QSet>

#include <utility>

const QString ConflictMerge::LostHere = QStringLiteral("conflict");
const QString ConflictMerge::ReplacedThere = QStringLiteral("replaced");
const QString ConflictMerge::Overwritten = QStringLiteral("overwritten");
const QString ConflictMerge::LookedUp = QStringLiteral("lookup");

bool ConflictMerge::holdsNothing(const QJsonValue &value)
{
    return value.isUndefined() || (value.isString() && value.toString().isEmpty())
        || (value.isArray() && value.toArray().isEmpty());
}

bool ConflictMerge::sameValue(const QJsonValue &a, const QJsonValue &b)
{
    return a == b || (holdsNothing(a) && holdsNothing(b));
}

namespace {

// Times of stored objects: ISO-8601, with or without milliseconds and zone.
QDateTime parseTime(const QString &text)
{
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    return t;
}

// The top-level keys whose values differ from the base, with the side's
// value; an undefined value is a key the side no longer holds.
using Changes = QHash<QString, QJsonValue>;

Changes changesOf(const QJsonObject &base, const QJsonObject &side)
{
    Changes changes;
    for (auto it = side.constBegin(); it != side.constEnd(); ++it) {
        if (!ConflictMerge::sameValue(base.value(it.key()), it.value()))
            changes.insert(it.key(), it.value());
    }
    for (auto it = base.constBegin(); it != base.constEnd(); ++it) {
        if (!side.contains(it.key()) && !ConflictMerge::holdsNothing(it.value()))
            changes.insert(it.key(), QJsonValue(QJsonValue::Undefined));
    }
    return changes;
}

void apply(QJsonObject &data, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        data.remove(key);
    else
        data.insert(key, value);
}

QJsonObject applied(QJsonObject data, const Changes &changes)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        apply(data, it.key(), it.value());
    return data;
}

// What a side's change holds: the keys it set, for an object whose changes
// name their keys, else all of it.
QJsonObject changedPart(const Changes &changes)
{
    QJsonObject part;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        if (!it.value().isUndefined())
            part.insert(it.key(), it.value());
    }
    return part;
}

SyncObject withData(const SyncObject &side, const SyncObject &server, const QJsonObject &data)
{
    SyncObject copy = side;
    copy.data = data;
    if (copy.type.isEmpty())
        copy.type = server.type;
    if (copy.projectId.isEmpty())
        copy.projectId = server.projectId;
    if (copy.id.isEmpty())
        copy.id = server.id;
    return copy;
}

// When a key's value was written, on one side.
QString timeOf(const SyncObject &side, const QString &key, const ConflictMerge::Policy &policy)
{
    return policy.fieldClocks ? FieldClocks::timeOf(side, key) : side.updatedAt;
}

// The authors and times of the merged data, where any of the local side's
// values stand: each key's author and time are those of the side whose
// value it holds, named for the local side's writer, who writes the merge.
// Otherwise the server's copy stands as it is.
QJsonObject withWriters(QJsonObject data, const SyncObject &local, const SyncObject &server,
    const QSet<QString> &fromLocal, const ConflictMerge::Policy &policy)
{
    if (fromLocal.isEmpty())
        return data;
    const QJsonObject localAuthors = local.data.value(policy.authorsKey).toObject();
    const QJsonObject serverAuthors = server.data.value(policy.authorsKey).toObject();
    QHash<QString, QString> authors;
    QHash<QString, QString> times;
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        if (!policy.isValue(it.key()))
            continue;
        const bool mine = fromLocal.contains(it.key());
        if (!policy.authorsKey.isEmpty())
            authors.insert(it.key(),
                mine ? ItemAuthors::authorIn(localAuthors, local.updatedBy, it.key())
                     : ItemAuthors::authorIn(serverAuthors, server.updatedBy, it.key()));
        if (policy.fieldClocks)
            times.insert(it.key(), timeOf(mine ? local : server, it.key(), policy));
    }
    const auto put = [&data](const QString &key, const QJsonObject &named) {
        if (named.isEmpty())
            data.remove(key);
        else
            data.insert(key, named);
    };
    if (!policy.authorsKey.isEmpty())
        put(policy.authorsKey, ItemAuthors::named(authors, local.updatedBy));
    if (policy.fieldClocks)
        put(FieldClocks::Key, FieldClocks::named(times));
    return data;
}

// When an edit was made: the time of the latest value it changed, or the
// row's where it names none.
QString editTime(const SyncObject &side, const Changes &values, const ConflictMerge::Policy &policy)
{
    QString latest;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QString time = timeOf(side, it.key(), policy);
        if (latest.isEmpty() || ConflictMerge::localIsNewer(time, latest))
            latest = time;
    }
    return latest.isEmpty() ? side.updatedAt : latest;
}

} // namespace

bool ConflictMerge::Policy::isValue(const QString &key) const
{
    return !stamps.contains(key) && (key != authorsKey || key.isEmpty()) && ItemAuthors::isValueField(key);
}

bool ConflictMerge::localIsNewer(const QString &localAt, const QString &serverAt)
{
    if (localAt.isEmpty())
        return false;
    // The texts of two writers can differ in milliseconds and zone ("…:05Z"
    // sorts after "…:05.900Z" as text).
    const QDateTime l = parseTime(localAt);
    const QDateTime s = parseTime(serverAt);
    return (l.isValid() && s.isValid()) ? l > s : localAt > serverAt;
}

ConflictMerge::Outcome ConflictMerge::settle(
    const SyncObject &local, const std::optional<QJsonObject> &base, const SyncObject &server, const Policy &policy)
{
    Outcome out;
    out.data = server.data;
    out.deleted = server.deleted;
    // No pending row, or both sides removed the object: the server's copy
    // is what both want.
    if (local.updatedAt.isEmpty() || (local.deleted && server.deleted))
        return out;
    const bool localNewer = localIsNewer(local.updatedAt, server.updatedAt);
    const bool byKeys = policy.unit == Policy::Unit::Keys;
    const QJsonObject baseData = base.value_or(QJsonObject());
    const Changes localChanges = changesOf(baseData, local.data);
    const Changes serverChanges = changesOf(baseData, server.data);
    bool keepLoser = policy.keepLoser;
    const auto lose = [&](const SyncObject &side, const QJsonObject &data, const QString &reason, LostTo lostTo) {
        if (!keepLoser)
            return;
        out.loser = withData(side, server, data);
        out.reason = reason;
        out.lostTo = std::move(lostTo);
    };

    if (local.deleted == server.deleted) {
        if (policy.merge) {
            const Merged merged = policy.merge(baseData, local.data, server.data);
            if (merged.result == Merged::Result::Merged) {
                out.data = merged.data;
                out.requeue = out.data != server.data;
                if (merged.localLost) {
                    keepLoser = true;
                    lose(local, local.data, LostHere, { out.data });
                }
                return out;
            }
            // What could not be read is not merged as if it held nothing:
            // one side stands whole, and the other stays where the reader
            // can see it.
            if (merged.result == Merged::Result::Unreadable)
                keepLoser = true;
            if (merged.result == Merged::Result::ServerStands) {
                keepLoser = true;
                lose(local, local.data, LostHere, { server.data });
                return out;
            }
        }
        if (!byKeys) {
            if (local.data == server.data)
                return out;
            if (localNewer) {
                out.data = local.data;
                out.requeue = true;
                lose(server, server.data, ReplacedThere, { local.data });
            } else {
                lose(local, local.data, LostHere, { server.data });
            }
            return out;
        }
        // Each side keeps the keys it changed; a key both changed to
        // different values goes to the later value.
        Changes lostHere;
        Changes wonThere;
        Changes lostThere;
        Changes wonHere;
        QSet<QString> fromLocal;
        for (auto it = localChanges.cbegin(); it != localChanges.cend(); ++it) {
            if (!policy.isValue(it.key()))
                continue;
            const auto theirs = serverChanges.constFind(it.key());
            if (theirs == serverChanges.cend() || sameValue(*theirs, it.value())) {
                if (!sameValue(server.data.value(it.key()), it.value()))
                    fromLocal.insert(it.key());
                apply(out.data, it.key(), it.value());
            } else if (localIsNewer(timeOf(local, it.key(), policy), timeOf(server, it.key(), policy))) {
                fromLocal.insert(it.key());
                apply(out.data, it.key(), it.value());
                lostThere.insert(it.key(), *theirs);
                wonHere.insert(it.key(), it.value());
            } else {
                lostHere.insert(it.key(), it.value());
                wonThere.insert(it.key(), *theirs);
            }
        }
        // When and by whom go together, with the newer side.
        for (const QString &stamp : policy.stamps)
            apply(out.data, stamp, (localNewer ? local : server).data.value(stamp));
        out.data = withWriters(out.data, local, server, fromLocal, policy);
        out.requeue = out.data != server.data;
        const QJsonObject replacedPart = changedPart(lostThere);
        if (!replacedPart.isEmpty())
            lose(server, replacedPart, ReplacedThere, { changedPart(wonHere) });
        const QJsonObject lostPart = changedPart(lostHere);
        if (!lostPart.isEmpty()) {
            if (out.loser) {
                out.replaced = std::exchange(out.loser, std::nullopt);
                out.replacedLostTo = out.lostTo;
            }
            lose(local, lostPart, LostHere, { changedPart(wonThere) });
        }
        return out;
    }

    // An edit against a removal: the later one stands, the edit at the time
    // of the latest value it changed (a row written again since, by a merge
    // or a restore, is no later edit), the removal at its own. Who wrote
    // which value is no value of the object, and nothing to list.
    Changes localValues = localChanges;
    Changes serverValues = serverChanges;
    localValues.removeIf([&policy](const auto &change) { return !policy.isValue(change.key()); });
    serverValues.removeIf([&policy](const auto &change) { return !policy.isValue(change.key()); });
    const bool editNewer = policy.fieldClocks
        ? (local.deleted ? localIsNewer(local.updatedAt, editTime(server, serverValues, policy))
                         : localIsNewer(editTime(local, localValues, policy), server.updatedAt))
        : localNewer;
    if (editNewer) {
        out.deleted = local.deleted;
        if (local.deleted || !byKeys) {
            out.data = local.data;
        } else {
            const QList<QString> keys = localValues.keys();
            out.data = withWriters(
                applied(server.data, localValues), local, server, QSet<QString>(keys.cbegin(), keys.cend()), policy);
        }
        out.requeue = true;
        lose(server, server.deleted || !byKeys ? server.data : changedPart(serverValues), ReplacedThere,
            local.deleted ? LostTo { {}, true } : LostTo { !byKeys ? local.data : changedPart(localValues) });
    } else {
        lose(local, local.deleted || !byKeys ? local.data : changedPart(localValues), LostHere,
            server.deleted ? LostTo { {}, true } : LostTo { !byKeys ? server.data : changedPart(serverValues) });
    }
    return out;
}

ConflictMerge::Unseen ConflictMerge::replacedUnseen(
    const QJsonObject &current, const QJsonObject &written, const QJsonObject &seen)
{
    Unseen unseen;
    for (auto it = written.constBegin(); it != written.constEnd(); ++it) {
        const QJsonValue now = current.value(it.key());
        if (holdsNothing(now) || sameValue(now, it.value()) || sameValue(now, seen.value(it.key())))
            continue;
        unseen.replaced.insert(it.key(), now);
        unseen.replacing.insert(it.key(), it.value());
    }
    return unseen;
}

std::optional<std::pair<SyncObject, LostTo>> ConflictMerge::replacedUnseen(
    const SyncObject &current, const QJsonObject &changes, const QJsonObject &loaded)
{
    if (current.deleted)
        return std::pair { current, LostTo { changes } };
    const Unseen unseen = replacedUnseen(current.data, changes, loaded);
    if (unseen.replaced.isEmpty())
        return std::nullopt;
    SyncObject copy = current;
    copy.data = unseen.replaced;
    return std::pair { copy, LostTo { unseen.replacing } };
}
