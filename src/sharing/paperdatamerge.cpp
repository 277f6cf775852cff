/*
 * Merges two packed versions of one paper's data without keeping state or changing its inputs.
 * mergeData() picks the treatment by kind: splits are compared and one is chosen whole,
 * translations are unpacked, united and packed again only if the union differs from what the
 * server holds. keyOf() serves as both the identity and the sort order of an entry, which is why
 * the results of sortedEntries() and unionEntries() can be compared as arrays.
 */
#include "sharing/paperdatamerge.h"

#include "paper/blockcache.h"
#include "sharing/payloadcodec.h"

#include <algorithm>
#include <map>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

using EntryKey = std::tuple<int, QString, QString, QString, QString>;

EntryKey keyOf(const QJsonValue &entry)
{
    // A missing field reads as 0 or an empty string, so entries that lack the same fields can
    // still match.
    const QJsonObject o = entry.toObject();
    return { o.value("blockId"_L1).toInt(), o.value("src"_L1).toString(), o.value("model"_L1).toString(),
        o.value("prompt"_L1).toString(), o.value("lang"_L1).toString() };
}

bool holdsTranslations(const QJsonObject &data)
{
    return data.value("kind"_L1).toString() == "translations"_L1;
}

bool holdsSplit(const QJsonObject &data)
{
    return data.value("kind"_L1).toString() == "blocks"_L1;
}

// The paragraphs as a cache holds them, whatever else the packing carried.
QJsonArray splitOf(const QJsonObject &payload)
{
    return BlockCache::blocksToJson(BlockCache::blocksFromJson(payload.value("blocks"_L1)));
}

} // namespace

QJsonArray PaperDataMerge::sortedEntries(const QJsonArray &entries)
{
    QList<QJsonValue> list(entries.begin(), entries.end());
    // Entries with equal keys keep their given order here and are not dropped; only unionEntries()
    // removes duplicates.
    std::stable_sort(
        list.begin(), list.end(), [](const QJsonValue &a, const QJsonValue &b) { return keyOf(a) < keyOf(b); });
    QJsonArray sorted;
    for (const QJsonValue &v : std::as_const(list))
        sorted.append(v);
    return sorted;
}

QJsonArray PaperDataMerge::unionEntries(const QJsonArray &older, const QJsonArray &newer)
{
    std::map<EntryKey, QJsonValue> byKey;
    for (const QJsonValue &entry : older)
        byKey.emplace(keyOf(entry), entry);
    // Overwrites where the loop above only fills gaps. If older holds paragraph 3 as A, and newer
    // holds 3 as B and 4 as C, with the other key fields equal, the result is B, C.
    for (const QJsonValue &entry : newer)
        byKey.insert_or_assign(keyOf(entry), entry);
    QJsonArray entries;
    for (const auto &[key, entry] : byKey)
        entries.append(entry);
    return entries;
}

ConflictMerge::Merged PaperDataMerge::mergeData(
    const QJsonObject &, const QJsonObject &local, const QJsonObject &server, const SharedFromHere &sharedFromHere)
{
    using Merged = ConflictMerge::Merged;
    if (holdsSplit(local) && holdsSplit(server)) {
        const std::optional<QJsonObject> localPayload = readPayload(local);
        const std::optional<QJsonObject> serverPayload = readPayload(server);
        if (localPayload && serverPayload && splitOf(*localPayload) == splitOf(*serverPayload))
            return { Merged::Result::Merged, server };
        // Reached also when the local payload is unreadable. An unreadable server split, or no
        // callback, leaves the server's version standing.
        if (serverPayload && sharedFromHere && sharedFromHere(server))
            return { Merged::Result::Merged, local };
        return { Merged::Result::ServerStands, {} };
    }
    // Also catches a split on one side against translations on the other.
    if (!holdsTranslations(local) || !holdsTranslations(server))
        return { Merged::Result::Whole, {} };
    const std::optional<QJsonObject> localPayload = readPayload(local);
    const std::optional<QJsonObject> serverPayload = readPayload(server);
    if (!localPayload || !serverPayload)
        return { Merged::Result::Unreadable, {} };

    // The comparison below depends on order, so a server list in another order would otherwise
    // pass for a change.
    const QJsonArray serverEntries = sortedEntries(serverPayload->value("entries"_L1).toArray());
    const QJsonArray entries = unionEntries(serverEntries, localPayload->value("entries"_L1).toArray());
    if (entries == serverEntries)
        return { Merged::Result::Merged, server };

    QJsonObject payload = *localPayload;
    payload.insert("entries"_L1, entries);
    QJsonObject data = local;
    // Codec, payload and count must change together to describe the same packing; the remaining
    // fields stay the local ones.
    data.insert("codec"_L1, PayloadCodec::Name);
    data.insert("payload"_L1, encodePayload(payload));
    data.insert("n"_L1, int(entries.size()));
    const QString serverAt = server.value("updatedAt"_L1).toString();
    // UTC times in one ISO format sort as text, so T10:00:05Z is later than T10:00:00Z. Taking the
    // later one keeps the merged object from looking older than the server's.
    if (serverAt > data.value("updatedAt"_L1).toString())
        data.insert("updatedAt"_L1, serverAt);
    return { Merged::Result::Merged, data };
}
