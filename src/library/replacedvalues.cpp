/*
 * Divides the values a write replaced by who wrote them: the reader's own go to the list on this
 * computer through keepAside, another member's into one note that putObject stores as a removed
 * item. The object as it was before the write decides whose each value is. The two writes are
 * separate, so when the second fails, the first is left for the caller's transaction to undo.
 */
#include "library/replacedvalues.h"

#include "library/itemauthors.h"
#include "library/joinnote.h"
#include "library/librarydb.h"
#include "library/syncengine.h"

#include <QUuid>

bool ReplacedValues::keep(LibraryDb &db, SyncEngine &sync, const QString &user, const Replaced &replaced,
    const QString &here, const QString &there)
{
    const SyncObject &copy = replaced.copy;
    // Only an object written a key at a time names who wrote each value;
    // any other is listed here, whole.
    if (sync.conflictPolicy(copy.type).authorsKey.isEmpty())
        return db.keepAside(copy, here, replaced.lostTo);
    JoinNote note;
    note.keptId = copy.id;
    note.keptType = copy.type;
    note.keptAuthor = user;
    note.reason = there;
    if (copy.deleted) {
        const QString remover = replaced.before.updatedBy;
        if (remover.isEmpty() || remover == user)
            return db.keepAside(copy, here, replaced.lostTo);
        note.author = remover;
        note.removed = true;
        // The item as it came back, for her to know it by.
        QJsonObject back = ItemAuthors::withoutAuthors(copy.data);
        back.remove(JoinNote::Key);
        for (auto it = replaced.lostTo.data.constBegin(); it != replaced.lostTo.data.constEnd(); ++it)
            back.insert(it.key(), it.value());
        note.kept = ItemAuthors::withoutAuthors(back);
    } else {
        SyncObject mine = copy;
        mine.data = {};
        QJsonObject mineLostTo;
        for (auto it = copy.data.constBegin(); it != copy.data.constEnd(); ++it) {
            // A key the replacing object lacks reads as undefined, and inserting undefined leaves
            // that key out of mineLostTo or kept.
            const QJsonValue replacing = replaced.lostTo.data.value(it.key());
            const QString author = ItemAuthors::authorOf(replaced.before, it.key());
            // A value with no known author counts as the reader's own.
            if (author.isEmpty() || author == user) {
                mine.data.insert(it.key(), it.value());
                mineLostTo.insert(it.key(), replacing);
                continue;
            }
            // With tags by the reader, title by B and year by C, mine holds tags, note.author is B
            // and note.authors holds only year with C.
            if (note.author.isEmpty())
                note.author = author;
            else if (author != note.author)
                note.authors.insert(it.key(), author);
            note.lost.insert(it.key(), it.value());
            note.kept.insert(it.key(), replacing);
        }
        if (!mine.data.isEmpty() && !db.keepAside(mine, here, LostTo { mineLostTo }))
            return false;
        if (note.lost.isEmpty())
            return true;
    }
    // A removed item of its own carries the note to her computers.
    const QString carrier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return sync.putObject(copy.projectId, QStringLiteral("item"), carrier, JoinNote::carrying({}, note), true);
}
