#include "library/paperitemjoin.h"

#include "library/conflictmerge.h"
#include "library/fieldclocks.h"
#include "library/itemauthors.h"
#include "library/itemrows.h"
#include "library/joinnote.h"
#include "library/librarydb.h"
#include "library/projectcontroller.h"
#include "library/setasideedits.h"
#include "library/syncengine.h"

#include <QJsonArray>

#include <algorithm>

namespace {

// Where the PDF lies on the computer that added the item: each computer's
// own, never one paper's value that another computer's could replace. And
// the note a removed item carried, which is no value of the paper.
bool isOwnedByItsComputer(const QString &key)
{
    return key == QLatin1String("localPath") || !ItemAuthors::isValueField(key);
}

// Marks a reader sets on a paper: joined, either computer's mark stands.
bool isMark(const QString &key)
{
    return key == QLatin1String("toRead") || key == QLatin1String("excluded");
}

// The one value both items hold of these, without a loser.
QJsonValue joinedValue(const QString &key, const QJsonValue &kept, const QJsonValue &other)
{
    if (isMark(key))
        return kept.toBool() || other.toBool();
    if (key == QLatin1String("tags")) {
        QJsonArray tags = kept.toArray();
        for (const QJsonValue &tag : other.toArray()) {
            if (!tags.contains(tag))
                tags.append(tag);
        }
        return tags;
    }
    // The paper came into the project when the first of them added it.
    const QString keptAt = kept.toString();
    const QString otherAt = other.toString();
    return keptAt.isEmpty() || (!otherAt.isEmpty() && otherAt < keptAt) ? otherAt : keptAt;
}

bool joinsWithoutLoser(const QString &key)
{
    return isMark(key) || key == QLatin1String("tags") || key == QLatin1String("dateAdded");
}

} // namespace

PaperItemJoin::PaperItemJoin(LibraryDb *db, ProjectController *projects, SyncEngine *sync, QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_projects(projects)
    , m_sync(sync)
{ }

PaperItemJoin::Result PaperItemJoin::join(const QJsonObject &kept, const QList<QJsonObject> &others)
{
    Result result { kept, {} };
    for (const QJsonObject &other : others) {
        QJsonObject differing;
        for (auto it = other.constBegin(); it != other.constEnd(); ++it) {
            const QString key = it.key();
            const QJsonValue held = result.data.value(key);
            if (isOwnedByItsComputer(key))
                continue;
            if (joinsWithoutLoser(key)) {
                result.data.insert(key, joinedValue(key, held, it.value()));
            } else if (ConflictMerge::holdsNothing(held)) {
                if (!ConflictMerge::holdsNothing(it.value()))
                    result.data.insert(key, it.value());
            } else if (!ConflictMerge::sameValue(held, it.value()) && !ConflictMerge::holdsNothing(it.value())) {
                differing.insert(key, it.value());
            }
        }
        result.differing.append(differing);
    }
    return result;
}

bool PaperItemJoin::mayJoin(const QString &projectId) const
{
    return m_projects->canWriteProject(projectId) && !m_db->sessionUser().isEmpty();
}

int PaperItemJoin::joinProject(const QString &projectId)
{
    if (!mayJoin(projectId))
        return 0;
    return joinPapers(projectId, m_db->paperIdsHeldTwice(projectId));
}

int PaperItemJoin::joinPapers(const QString &projectId, const std::optional<QStringList> &papers)
{
    if (!mayJoin(projectId))
        return 0;
    if (!papers)
        return -1;
    int removed = 0;
    bool failed = false;
    for (const QString &paperId : *papers)
        failed = !joinPaper(projectId, paperId, &removed) || failed;
    if (removed > 0)
        qInfo().noquote() << "library:" << removed << "items of papers held twice in project" << projectId
                          << "were joined into others";
    return failed ? -1 : removed;
}

bool PaperItemJoin::joinPaper(const QString &projectId, const QString &paperId, int *removed)
{
    const std::optional<OrderedItems> found = m_db->itemsThatMayBePaper(projectId, paperId, {});
    if (!found)
        return false;
    QList<SyncObject> items;
    for (const SyncObject &item : found->objects) {
        if (item.data.value(QLatin1String("paperId")).toString() == paperId)
            items.append(item);
    }
    if (items.size() < 2)
        return true;
    std::sort(items.begin(), items.end(), [](const SyncObject &a, const SyncObject &b) { return a.id < b.id; });
    const SyncObject kept = items.takeFirst();
    QList<QJsonObject> others;
    for (const SyncObject &item : std::as_const(items))
        others.append(item.data);
    Result result = join(kept.data, others);
    const QString user = m_db->sessionUser();
    // The kept item is written only where something was joined in; a value
    // joined in from another item keeps its writer and the time it was
    // written, not the join's: a later change made elsewhere still wins
    // over it.
    if (ItemAuthors::withoutAuthors(result.data) == ItemAuthors::withoutAuthors(kept.data)) {
        result.data = kept.data;
    } else {
        QHash<QString, QString> authors;
        QHash<QString, QString> times;
        QStringList joinedIn;
        for (auto it = result.data.constBegin(); it != result.data.constEnd(); ++it) {
            if (!ItemAuthors::isValueField(it.key()))
                continue;
            const SyncObject *from = &kept;
            QString time = FieldClocks::timeOf(kept, it.key());
            if (!ConflictMerge::sameValue(kept.data.value(it.key()), it.value())) {
                const auto same = std::find_if(items.cbegin(), items.cend(), [&it](const SyncObject &other) {
                    return ConflictMerge::sameValue(other.data.value(it.key()), it.value());
                });
                if (same != items.cend()) {
                    from = &*same;
                    time = FieldClocks::timeOf(*same, it.key());
                } else {
                    // A value joined from several (tags) is as new as the
                    // newest of them.
                    for (const SyncObject &other : std::as_const(items)) {
                        const QString otherTime = FieldClocks::timeOf(other, it.key());
                        if (other.data.contains(it.key()) && ConflictMerge::localIsNewer(otherTime, time))
                            time = otherTime;
                    }
                }
            }
            authors.insert(it.key(), ItemAuthors::authorOf(*from, it.key()));
            times.insert(it.key(), time);
            if (!ConflictMerge::sameValue(kept.data.value(it.key()), it.value()))
                joinedIn.append(it.key());
        }
        const QJsonObject named = ItemAuthors::named(authors, user);
        if (named.isEmpty())
            result.data.remove(ItemAuthors::Key);
        else
            result.data.insert(ItemAuthors::Key, named);
        // Each value joined in is named with its time, even where that is the
        // kept item's: a write takes the times it is given only where they
        // differ from those the item holds, and dates the others now.
        QJsonObject clocks = FieldClocks::named(times);
        for (const QString &key : std::as_const(joinedIn))
            clocks.insert(key, times.value(key));
        result.data.insert(FieldClocks::Key, clocks);
    }

    // The kept item, the others' removal and what they held otherwise go in
    // together: a removal without its values listed would lose them. They
    // are listed here when they are this account's; the removal carries them
    // to the computers of whoever wrote them.
    if (!m_db->beginBatch())
        return false;
    bool stored = result.data == kept.data || m_sync->putObject(projectId, kept.type, kept.id, result.data, false);
    bool listed = false;
    for (qsizetype i = 0; stored && i < items.size(); ++i) {
        const SyncObject &other = items.at(i);
        const QJsonObject &differing = result.differing.at(i);
        // Each lost value is told to whoever wrote it, which is not who
        // last wrote the item (another member may only have marked it).
        JoinNote note;
        note.keptId = kept.id;
        note.author = other.updatedBy.isEmpty() ? user : other.updatedBy;
        note.keptAuthor = kept.updatedBy.isEmpty() ? user : kept.updatedBy;
        note.lost = differing;
        for (auto it = differing.constBegin(); it != differing.constEnd(); ++it) {
            note.kept.insert(it.key(), result.data.value(it.key()));
            const QString author = ItemAuthors::authorOf(other, it.key());
            if (!author.isEmpty() && author != note.author)
                note.authors.insert(it.key(), author);
        }
        // The note names the kept item even where nothing was lost: an
        // older edit of the removed item is restored there.
        const QJsonObject tombstone = JoinNote::carrying(other.data, note);
        stored = m_sync->putObject(projectId, other.type, other.id, tombstone, true);
        if (const auto listing = note.listingFor(user, projectId); stored && listing) {
            // Restoring it puts the other item's values on the kept one.
            stored = m_db->keepAside(listing->copy, listing->reason, listing->lostTo, other.id);
            listed = true;
        }
    }
    if (!stored) {
        m_db->rollbackBatch();
        return false;
    }
    if (!m_db->commitBatch())
        return false;
    *removed += int(items.size());
    if (listed)
        m_sync->setAside()->reload();
    return true;
}
