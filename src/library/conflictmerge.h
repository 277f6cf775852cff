#pragma once

#include "library/libraryrecords.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

// Settles a push the server refused because another writer changed the object
// first: what this machine changed goes over the server's copy, what the other
// writer changed stays, and where both changed the same thing the newer side
// wins and the other is handed back to be listed under "Edits not saved".
// Each side's changes are found against the base, what the row held before
// its first unsent change (the server's copy it started from).
class ConflictMerge
{
public:
    // What bringing both sides' data together came to.
    struct Merged
    {
        enum class Result {
            // data holds what both sides hold; nothing is lost.
            Merged,
            // This object is one piece after all: it is settled whole, as
            // the policy says.
            Whole,
            // A side, or the base, could not be read: nothing of it is
            // taken as empty, the object is settled whole and the side that
            // loses is listed.
            Unreadable,
            // This object is one piece, and a write that never had the
            // server's copy does not replace it: the server's copy stands
            // and this side is listed.
            ServerStands,
        };
        Result result = Result::Merged;
        QJsonObject data;
        // Merged, but some of this side's changes did not stand: this
        // side is listed whole, beside what the object holds.
        bool localLost = false;
    };
    // Brings both sides' changes of an object's data together when neither
    // has to lose anything (the list of a reader's notes, say).
    using DataMerge
        = std::function<Merged(const QJsonObject &base, const QJsonObject &local, const QJsonObject &server)>;

    // How one type of object is settled.
    struct Policy
    {
        enum class Unit {
            // A change names the top-level keys it sets (a library item).
            Keys,
            // The object is one piece (an interpretation, a profile).
            Whole,
        };
        Unit unit = Unit::Whole;
        // With Unit::Keys, the keys that say when and by whom the object was
        // written, not what it holds: the newer side's stand together, and
        // the other's are nothing to list.
        QStringList stamps;
        // With Unit::Keys, the key that names, per key, who wrote its value
        // (ItemAuthors): each key's author goes with the side whose value
        // stands.
        QString authorsKey;
        // With Unit::Keys, each value keeps the time it was written
        // (FieldClocks): a key both sides changed goes to the later value,
        // whatever else either side changed after it, and its time goes
        // with it.
        bool fieldClocks = false;
        // The losing side is listed; off where the readers' caches take in
        // both sides by themselves (shared paper data).
        bool keepLoser = true;
        // Set: the two sides' data are merged by it and nothing loses, but
        // where it answers otherwise.
        DataMerge merge;

        // A key that holds a value of the object, not when or by whom it
        // was written.
        bool isValue(const QString &key) const;
    };

    // Reasons of a listed loser: this reader's change lost, or the other
    // writer's copy was replaced by this reader's change; and of what an
    // edit the reader restored wrote over.
    static const QString LostHere;
    static const QString ReplacedThere;
    static const QString Overwritten;
    // What a metadata look-up found for a field the reader changed while it
    // ran: hers stands.
    static const QString LookedUp;

    struct Outcome
    {
        // What the row holds afterwards.
        QJsonObject data;
        bool deleted = false;
        // The row is to be written again and sent: it differs from the
        // server's copy.
        bool requeue = false;
        // The side that lost, to be listed, with its reason and what it lost
        // to: a restore of it later tells that from a change made since.
        std::optional<SyncObject> loser;
        QString reason;
        LostTo lostTo;
        // Where each side had the later value of some key: besides this
        // side's values in `loser`, the other writer's values this side
        // replaced, to be listed as ReplacedThere, and what replaced them.
        std::optional<SyncObject> replaced;
        LostTo replacedLostTo;
    };

    // local: the pending row (empty updatedAt: there is none, the server's
    // copy stands); base: what it held before its first unsent change, when
    // known; otherwise both sides count every key they hold as changed.
    static Outcome settle(const SyncObject &local, const std::optional<QJsonObject> &base, const SyncObject &server,
        const Policy &policy);

    // Whether the local side's last write is newer than the server's copy,
    // times compared as times.
    static bool localIsNewer(const QString &localAt, const QString &serverAt);

    // A missing key and an empty one ("" or []) hold the same: readers show
    // both as an empty field, and a writer that sends its empty fields along
    // (older forms sent every field) has not changed them.
    static bool holdsNothing(const QJsonValue &value);
    static bool sameValue(const QJsonValue &a, const QJsonValue &b);

    // Of the keys a write sets over an object's data as it is now, the
    // values it replaces that its writer never had: held, not what is
    // written, and not what the writer began from (seen). Both maps hold
    // the same keys; empty when the write replaces nothing unseen.
    struct Unseen
    {
        QJsonObject replaced;
        QJsonObject replacing;
    };
    static Unseen replacedUnseen(const QJsonObject &current, const QJsonObject &written, const QJsonObject &seen);
    // The same for a form's write of changes over the object as it is now
    // (current), the form having loaded `loaded` for those keys: a copy of
    // the object holding only the values it replaces unseen, or the removal
    // it undoes, and what they lose to; to be kept as ReplacedThere. Nothing
    // when the write replaces only what the form showed, or values that hold
    // nothing.
    static std::optional<std::pair<SyncObject, LostTo>> replacedUnseen(
        const SyncObject &current, const QJsonObject &changes, const QJsonObject &loaded);
};
