#pragma once

#include "library/conflictmerge.h"

#include <QJsonObject>

// Two machines of one reader that each changed the reader's notes on a paper
// before either had the other's: the notes added on either side are all kept,
// and a note removed on one side stays removed. A note is known by its
// creation time, its module and its text.
namespace NotesMerge {

// What tells one note from another.
QString identity(const QJsonValue &note);

// Merges the data of two "analysis_note" objects against the data both
// started from (empty when not known); answers the server's data itself when
// the local side adds nothing to it. Notes that cannot be read on either side
// or in the base are not merged: the list they held is not known.
ConflictMerge::Merged mergeData(const QJsonObject &base, const QJsonObject &local, const QJsonObject &server);

} // namespace NotesMerge
