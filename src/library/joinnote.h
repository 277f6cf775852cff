#pragma once

#include "library/libraryrecords.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// What joining two items of one paper tells the author of the values that
// did not stand. It goes with the removed item's tombstone, so that every
// computer of that author which held the item lists them, in the same write
// that removes the item there; the computer that joined lists them itself
// only when they are its own account's.
struct JoinNote
{
    // The note's key in a removed item's data.
    static const QString Key;
    // The reasons of a listed value: the kept item was written by the same
    // account (it was added on two of its computers), or by another member.
    static const QString Joined;
    static const QString JoinedOther;

    QString keptId;
    // Who wrote the removed item, and who the kept one.
    QString author;
    QString keptAuthor;
    // The removed item's values that differ from the kept item's, and the
    // kept item's values in their place.
    QJsonObject lost;
    QJsonObject kept;

    QJsonObject toJson() const;
    // The note a removed item carries; none for a live item.
    static std::optional<JoinNote> of(const SyncObject &item);

    // The entry a computer of `user` lists under "Edits not saved": the lost
    // values as an edit of the kept item. None when they are another
    // account's, or when nothing was lost.
    struct Listing
    {
        SyncObject copy;
        QString reason;
        LostTo lostTo;
    };
    std::optional<Listing> listingFor(const QString &user, const QString &projectId) const;
};
