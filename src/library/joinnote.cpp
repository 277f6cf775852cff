#include "library/joinnote.h"

const QString JoinNote::Key = QStringLiteral("joinedInto");
const QString JoinNote::Joined = QStringLiteral("joined");
const QString JoinNote::JoinedOther = QStringLiteral("joinedOther");

namespace {

const QLatin1String ItemKey("item");
const QLatin1String AuthorKey("author");
const QLatin1String KeptAuthorKey("keptAuthor");
const QLatin1String LostKey("lost");
const QLatin1String KeptKey("kept");

} // namespace

QJsonObject JoinNote::toJson() const
{
    return { { ItemKey, keptId }, { AuthorKey, author }, { KeptAuthorKey, keptAuthor }, { LostKey, lost },
        { KeptKey, kept } };
}

std::optional<JoinNote> JoinNote::of(const SyncObject &item)
{
    if (!item.deleted || item.type != QLatin1String("item"))
        return std::nullopt;
    const QJsonObject note = item.data.value(Key).toObject();
    const QString keptId = note.value(ItemKey).toString();
    if (keptId.isEmpty() || keptId == item.id)
        return std::nullopt;
    return JoinNote { keptId, note.value(AuthorKey).toString(), note.value(KeptAuthorKey).toString(),
        note.value(LostKey).toObject(), note.value(KeptKey).toObject() };
}

std::optional<JoinNote::Listing> JoinNote::listingFor(const QString &user, const QString &projectId) const
{
    if (user.isEmpty() || author != user || lost.isEmpty())
        return std::nullopt;
    Listing listing;
    listing.copy.id = keptId;
    listing.copy.projectId = projectId;
    listing.copy.type = QStringLiteral("item");
    listing.copy.data = lost;
    listing.copy.updatedBy = author;
    listing.reason = keptAuthor == user ? Joined : JoinedOther;
    listing.lostTo = LostTo { kept, false };
    return listing;
}
