/*
 * Merges two diverged note lists by comparing each side with the list both started from. The
 * server's notes come first, minus those deleted locally, then the local additions, and the result
 * is sorted by creation time. The merged list goes back into the server's payload, so other keys
 * there survive.
 */
#include "analysis/notesmerge.h"

#include "sharing/payloadcodec.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QLatin1StringView NotesKey("notes");

using NotesMerge::identity;

QJsonArray notesOf(const QJsonObject &payload)
{
    return payload.value(NotesKey).toArray();
}

QSet<QString> identities(const QJsonArray &notes)
{
    QSet<QString> ids;
    for (const QJsonValue &note : notes)
        ids.insert(identity(note));
    return ids;
}

} // namespace

// The separator keeps the parts apart: without it "a" + "bc" and "ab" + "c" would be the same
// note. An edited text makes a new identity, so an edit merges as a removal plus an addition.
QString NotesMerge::identity(const QJsonValue &note)
{
    const QJsonObject o = note.toObject();
    return o.value("createdAt"_L1).toString() + u'\x1f' + o.value("moduleId"_L1).toString() + u'\x1f'
        + o.value("text"_L1).toString();
}

ConflictMerge::Merged NotesMerge::mergeData(
    const QJsonObject &base, const QJsonObject &local, const QJsonObject &server)
{
    using Merged = ConflictMerge::Merged;
    const std::optional<QJsonObject> serverPayload = readPayload(server);
    const std::optional<QJsonObject> basePayload = readPayload(base);
    const std::optional<QJsonObject> localPayload = readPayload(local);
    if (!serverPayload || !basePayload || !localPayload)
        return { Merged::Result::Unreadable, {} };
    const QJsonArray serverNotes = notesOf(*serverPayload);
    const QSet<QString> before = identities(notesOf(*basePayload));
    const QJsonArray localNotes = notesOf(*localPayload);
    const QSet<QString> here = identities(localNotes);
    QSet<QString> kept;
    QList<QJsonValue> merged;
    // The server's notes, less those removed here.
    for (const QJsonValue &note : serverNotes) {
        const QString id = identity(note);
        // A note in the base but not here was removed here. From base A, B, local A, C and server
        // A, B, D, this loop keeps A and D, and the next adds C.
        if ((before.contains(id) && !here.contains(id)) || kept.contains(id))
            continue;
        kept.insert(id);
        merged.append(note);
    }
    // The notes added here.
    for (const QJsonValue &note : localNotes) {
        const QString id = identity(note);
        // A local note that the base has but the server lacks was removed there, so it must not be
        // added back.
        if (before.contains(id) || kept.contains(id))
            continue;
        kept.insert(id);
        merged.append(note);
    }
    // Oldest first, as the notes are shown.
    std::stable_sort(merged.begin(), merged.end(), [](const QJsonValue &a, const QJsonValue &b) {
        // The stamps are compared as strings. The sort is stable, so notes with equal stamps stay
        // in merge order, the server's before the local ones.
        return a.toObject().value("createdAt"_L1).toString() < b.toObject().value("createdAt"_L1).toString();
    });
    QJsonArray notes;
    for (const QJsonValue &note : std::as_const(merged))
        notes.append(note);
    // Order counts in this comparison, so a server list that only needed sorting or lost a
    // duplicate is still written anew.
    if (notes == serverNotes)
        return { Merged::Result::Merged, server };
    QJsonObject payload = *serverPayload;
    payload.insert(NotesKey, notes);
    QJsonObject data = server.isEmpty() ? local : server;
    data.insert("codec"_L1, PayloadCodec::Name);
    data.insert("payload"_L1, encodePayload(payload));
    // The later stamp wins, so merged data is never dated before either side.
    const QString localAt = local.value("updatedAt"_L1).toString();
    if (localAt > data.value("updatedAt"_L1).toString())
        data.insert("updatedAt"_L1, localAt);
    return { Merged::Result::Merged, data };
}
