#include "analysis/libraryanalysismerge.h"

#include "sharing/payloadcodec.h"

#include <QHash>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const auto PayloadKey = "payload"_L1;
const auto HistoryKey = "history"_L1;
const auto GeneratedAtKey = "generatedAt"_L1;

// One version, wherever it is kept: its time, its author and what it holds.
QString identity(const QJsonObject &entry)
{
    return entry.value(GeneratedAtKey).toString() + u'\x1f' + entry.value("generatedBy"_L1).toString() + u'\x1f'
        + entry.value(PayloadKey).toString();
}

// Who made a version when: of an edited state, the version it was made on.
QString stampOf(const QJsonObject &entry)
{
    const QJsonObject editOf = entry.value(LibraryAnalysisMerge::EditOfKey).toObject();
    const QJsonObject &made = editOf.isEmpty() ? entry : editOf;
    return made.value(GeneratedAtKey).toString() + u'\x1f' + made.value("generatedBy"_L1).toString();
}

} // namespace

QJsonArray LibraryAnalysisMerge::keptHistory(const QJsonObject &current, const QJsonArray &history, int limit)
{
    // Each entry's version, numbered by the entry that made it: an edited
    // state is of the nearest version made before it with the stamp it
    // names, since stamps have whole seconds and one writer may make two
    // versions in one; of none kept, it stands for its version itself.
    QList<qsizetype> versions(history.size());
    QHash<QString, qsizetype> madeLast; // stamp -> the newest entry that made it
    for (qsizetype i = history.size() - 1; i >= 0; --i) {
        const QJsonObject entry = history.at(i).toObject();
        const QString stamp = stampOf(entry);
        if (entry.contains(EditOfKey)) {
            versions[i] = madeLast.value(stamp, i);
            madeLast.insert(stamp, versions[i]);
        } else {
            versions[i] = i;
            madeLast.insert(stamp, i);
        }
    }
    const qsizetype currentVersion = current.contains(EditOfKey) ? madeLast.value(stampOf(current), -1) : qsizetype(-1);

    QSet<qsizetype> others;
    QHash<qsizetype, int> editedStates;
    QJsonArray kept;
    for (qsizetype i = 0; i < history.size(); ++i) {
        const qsizetype version = versions.at(i);
        if (version != currentVersion && !others.contains(version)) {
            if (others.size() >= limit)
                continue;
            others.insert(version);
        }
        if (history.at(i).toObject().contains(EditOfKey) && editedStates[version]++ >= limit)
            continue;
        kept.append(history.at(i));
    }
    return kept;
}

QJsonObject LibraryAnalysisMerge::historyEntry(const QJsonObject &data)
{
    QJsonObject entry;
    if (data.contains("updatedAt"_L1))
        entry.insert(GeneratedAtKey, data.value("updatedAt"_L1));
    for (const auto key : { "generatedBy"_L1, "generatedByEmail"_L1, "model"_L1, "inputHash"_L1, "paperCount"_L1,
             RestoredFromKey, EditOfKey, "codec"_L1, PayloadKey }) {
        if (data.contains(key))
            entry.insert(key, data.value(key));
    }
    return entry;
}

ConflictMerge::Merged LibraryAnalysisMerge::mergeData(const QJsonObject &base, const QJsonObject &local,
    const QJsonObject &server, const ResultMerge &resultMerge, int limit,
    const std::function<void(QJsonObject &, QJsonArray)> &fit)
{
    using Merged = ConflictMerge::Merged;
    const std::optional<QJsonObject> basePayload = readPayload(base);
    const std::optional<QJsonObject> localPayload = readPayload(local);
    const std::optional<QJsonObject> serverPayload = readPayload(server);
    if (!basePayload || !localPayload || !serverPayload)
        return { Merged::Result::Unreadable, {} };
    const bool localNewer
        = ConflictMerge::localIsNewer(local.value("updatedAt"_L1).toString(), server.value("updatedAt"_L1).toString());
    const QJsonObject &newer = localNewer ? local : server;
    const QJsonObject &older = localNewer ? server : local;
    const QJsonObject &newerPayload = localNewer ? *localPayload : *serverPayload;
    const QJsonObject &olderPayload = localNewer ? *serverPayload : *localPayload;

    QJsonObject data = newer;
    QJsonObject olderEntry = historyEntry(older);
    bool localLost = false;
    const bool sameVersion = identity(olderEntry) == identity(historyEntry(newer));
    if (!sameVersion && !olderPayload.isEmpty()) {
        QStringList lost;
        const std::optional<QJsonObject> merged = resultMerge
            ? resultMerge(newer.value("kind"_L1).toString(), *basePayload, newerPayload, olderPayload, &lost)
            : std::nullopt;
        if (merged && !merged->isEmpty() && *merged != newerPayload) {
            data.insert("codec"_L1, PayloadCodec::Name);
            data.insert(PayloadKey, encodePayload(*merged));
        }
        // A result of one piece was replaced whole; of one that takes in
        // both sides, only what did not stand is news to its author.
        if (!merged || !lost.isEmpty()) {
            olderEntry.insert(ReplacedByKey, newer.value("generatedByEmail"_L1));
            olderEntry.insert(ReplacedAtKey, newer.value("updatedAt"_L1));
            if (!lost.isEmpty())
                olderEntry.insert(LostKey, QJsonArray::fromStringList(lost));
            // Changes of this machine's that did not stand are listed here too.
            localLost = merged && !localNewer;
        }
    }

    // Both sides' earlier versions and the older side's current one, newest
    // first, each once.
    QList<QJsonObject> entries;
    QSet<QString> seen { identity(historyEntry(newer)) };
    const auto add = [&](const QJsonObject &entry) {
        const QString id = identity(entry);
        if (entry.value(PayloadKey).toString().isEmpty() || seen.contains(id))
            return;
        seen.insert(id);
        entries.append(entry);
    };
    add(olderEntry);
    for (const QJsonObject *side : { &newer, &older }) {
        for (const QJsonValue &entry : side->value(HistoryKey).toArray())
            add(entry.toObject());
    }
    std::stable_sort(entries.begin(), entries.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return ConflictMerge::localIsNewer(a.value(GeneratedAtKey).toString(), b.value(GeneratedAtKey).toString());
    });
    QJsonArray all;
    for (const QJsonObject &entry : std::as_const(entries))
        all.append(entry);
    const QJsonArray kept = keptHistory(historyEntry(data), all, limit);
    // The older side's version stays beside them: it is the one nobody has
    // seen replaced.
    QJsonArray history;
    for (const QJsonObject &entry : std::as_const(entries)) {
        if (entry == olderEntry || kept.contains(entry))
            history.append(entry);
    }
    fit(data, history);
    return { Merged::Result::Merged, data == server ? server : data, localLost };
}
