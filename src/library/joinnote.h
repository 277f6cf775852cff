#pragma once

#include "library/libraryrecords.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// What tells the authors of an item's values that did not stand where they
// are: a join of two items of one paper kept the other item's, or another
// member's edit (sent again later, or later than theirs) was written over
// them, or over their removal of the item. It goes with a
// removed item (the tombstone of the item a join removed, or one written to
// carry it), so that the computers of each author list his values under
// "Edits not saved" as the write reaches them: for a join, those that held
// the removed item. An author's computer that restores or lets go of them
// writes the note again without them, and his other computers let go of
// them in turn.
struct JoinNote
{
    // The note's key in a removed item's data.
    static const QString Key;
    // The reasons of a listed value: the kept item was written by the same
    // account (it was added on two of its computers), or by another member;
    // or another member's edit, sent again, was written over it.
    static const QString Joined;
    static const QString JoinedOther;
    static const QString RestoredOver;

    // The item the values are listed against: the one that stands.
    QString keptId;
    // Who wrote the lost values (each value's author where `authors` names
    // one), and who wrote what stands in their place.
    QString author;
    QString keptAuthor;
    // The values that did not stand, and the values in their place.
    QJsonObject lost;
    QJsonObject kept;
    QJsonObject authors;
    // Empty for a join.
    QString reason;
    // The author had removed the item, and the write that carries the note
    // brought it back with the values in `kept`.
    bool removed = false;
    // The type of the object listed against, where it is no item (the
    // research profile).
    QString keptType;

    QJsonObject toJson() const;
    // The note a removed item carries; none for a live item.
    static std::optional<JoinNote> of(const SyncObject &item);
    QString authorOf(const QString &field) const;

    // The entry a computer of `user` lists under "Edits not saved": the
    // user's lost values as an edit of the kept item, or her removal of it.
    // None when nothing lost is that account's.
    struct Listing
    {
        SyncObject copy;
        QString reason;
        LostTo lostTo;
    };
    std::optional<Listing> listingFor(const QString &user, const QString &projectId) const;
    // The note once `user` has taken back or let go of his values: without
    // them. It still names the kept item: a restore of an older entry of the
    // removed item follows it there.
    JoinNote settledBy(const QString &user) const;
    // The removed item's data carrying the note.
    static QJsonObject carrying(QJsonObject data, const JoinNote &note);
};
