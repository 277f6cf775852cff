/*
 * Writes a note to JSON, reads it back from a removed item, and works out from it what one user is
 * shown and what is left once that user has settled. carrying() stores the result of toJson()
 * under Key in the item's data, and of() takes it out again. listingFor() and settledBy() both go
 * by authorOf(), so the lost fields listed for a user are the ones that go when he settles.
 */
#include "library/joinnote.h"

const QString JoinNote::Key = QStringLiteral("joinedInto");
const QString JoinNote::Joined = QStringLiteral("joined");
const QString JoinNote::JoinedOther = QStringLiteral("joinedOther");
const QString JoinNote::RestoredOver = QStringLiteral("restoredOver");

namespace {

const QLatin1String ItemKey("item");
const QLatin1String AuthorKey("author");
const QLatin1String KeptAuthorKey("keptAuthor");
const QLatin1String LostKey("lost");
const QLatin1String KeptKey("kept");
const QLatin1String AuthorsKey("authors");
const QLatin1String ReasonKey("reason");
const QLatin1String RemovedKey("removed");
const QLatin1String TypeKey("type");
const QLatin1String ItemType("item");

} // namespace

QJsonObject JoinNote::toJson() const
{
    QJsonObject note { { ItemKey, keptId }, { AuthorKey, author }, { KeptAuthorKey, keptAuthor }, { LostKey, lost },
        { KeptKey, kept } };
    if (!authors.isEmpty())
        note.insert(AuthorsKey, authors);
    if (!reason.isEmpty())
        note.insert(ReasonKey, reason);
    if (removed)
        note.insert(RemovedKey, true);
    // The plain item type is left out, so of() gives an empty type for it and listingFor() puts
    // "item" back.
    if (!keptType.isEmpty() && keptType != ItemType)
        note.insert(TypeKey, keptType);
    return note;
}

std::optional<JoinNote> JoinNote::of(const SyncObject &item)
{
    if (!item.deleted || item.type != QLatin1String("item"))
        return std::nullopt;
    const QJsonObject note = item.data.value(Key).toObject();
    const QString keptId = note.value(ItemKey).toString();
    if (keptId.isEmpty() || keptId == item.id)
        return std::nullopt;
    // Filled by position: the values must stand in the order in which the struct declares its
    // members. Several neighbours share a type, so a swap would still compile.
    return JoinNote { keptId, note.value(AuthorKey).toString(), note.value(KeptAuthorKey).toString(),
        note.value(LostKey).toObject(), note.value(KeptKey).toObject(), note.value(AuthorsKey).toObject(),
        note.value(ReasonKey).toString(), note.value(RemovedKey).toBool(), note.value(TypeKey).toString() };
}

QString JoinNote::authorOf(const QString &field) const
{
    const QString named = authors.value(field).toString();
    return named.isEmpty() ? author : named;
}

std::optional<JoinNote::Listing> JoinNote::listingFor(const QString &user, const QString &projectId) const
{
    if (user.isEmpty())
        return std::nullopt;
    QJsonObject values;
    QJsonObject inTheirPlace;
    if (removed) {
        // Her removal, of the item as it was brought back.
        if (author != user)
            return std::nullopt;
        values = kept;
        inTheirPlace = kept;
    } else {
        // With author "u1", a lost title and year, and `authors` naming "u2" for the year, u1 is
        // listed the title and u2 the year.
        for (auto it = lost.constBegin(); it != lost.constEnd(); ++it) {
            if (authorOf(it.key()) != user)
                continue;
            values.insert(it.key(), it.value());
            // A field that `kept` lacks comes back undefined, and inserting that leaves the key
            // out.
            inTheirPlace.insert(it.key(), kept.value(it.key()));
        }
        if (values.isEmpty())
            return std::nullopt;
    }
    Listing listing;
    listing.copy.id = keptId;
    listing.copy.projectId = projectId;
    listing.copy.type = keptType.isEmpty() ? QString(ItemType) : keptType;
    listing.copy.data = values;
    listing.copy.deleted = removed;
    listing.copy.updatedBy = user;
    listing.reason = !reason.isEmpty() ? reason : keptAuthor == user ? Joined : JoinedOther;
    listing.lostTo = LostTo { inTheirPlace, false };
    return listing;
}

JoinNote JoinNote::settledBy(const QString &user) const
{
    JoinNote left = *this;
    if (removed && author == user) {
        left.removed = false;
        left.kept = {};
        return left;
    }
    // Goes over this note's own `lost` while the copy is cut, so the removals do not disturb the
    // iteration.
    for (auto it = lost.constBegin(); it != lost.constEnd(); ++it) {
        if (authorOf(it.key()) != user)
            continue;
        left.lost.remove(it.key());
        left.kept.remove(it.key());
        left.authors.remove(it.key());
    }
    return left;
}

QJsonObject JoinNote::carrying(QJsonObject data, const JoinNote &note)
{
    data.insert(Key, note.toJson());
    return data;
}
