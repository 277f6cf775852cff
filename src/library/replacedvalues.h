#pragma once

#include "library/libraryrecords.h"

#include <QString>

class LibraryDb;
class SyncEngine;

// Tells whoever wrote them of the values a write replaced that its writer
// never had (a restore, a change that met a later one at the push): the
// reader's own are listed on this computer, another member's reach her own
// computers through a note that goes out with the write (JoinNote, on a
// removed item of its own), and so does her removal of an item brought back.
// One way for every step that settles another member's work, so that no
// decision about it stays on the one machine that saw it.
class ReplacedValues
{
public:
    struct Replaced
    {
        // The values replaced, or the removal undone, as the object held
        // them.
        SyncObject copy;
        // What replaced them.
        LostTo lostTo;
        // The object as it was before the write: it names who wrote each
        // value, and who removed it.
        SyncObject before;
    };

    // here: the reason the reader's own values are listed with; there: the
    // reason of the note to another member. False when it could not be
    // written (then the caller's transaction is to be undone).
    static bool keep(LibraryDb &db, SyncEngine &sync, const QString &user, const Replaced &replaced,
        const QString &here, const QString &there);
};
