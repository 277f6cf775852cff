#pragma once

#include <QLatin1String>
#include <QString>

// How a resumer tells a job that ended just before the program did from one
// that never landed: every saved answer bears a mark written as it lands, and
// the resume object keeps the mark of the answer that stood, under what the
// work is saved, when the job was asked for. An answer asked again may come
// back word for word the same: only the mark tells that it landed.
namespace Tasks {

// The key of that mark in a resume object; empty when nothing stood.
inline constexpr QLatin1String ReplacesKey("replaces");

// The mark to write with an answer saved now over one that bore replaced:
// the time to the millisecond, and later than replaced even where the clock
// says otherwise, so that no two landings in one place share a mark.
QString landingMark(const QString &replaced = QString());

// The mark of an answer that stands under its work: its own, or, for an
// answer saved before answers bore one, a mark no landing writes.
QString standingMark(const QString &mark);

// Whether the answer saved now for the work, bearing savedMark (empty when
// none is saved), is the job's own: it landed after the one that stood when
// the job was asked for, which bore askedMark (empty when none stood). An
// asked mark that is no time, as an earlier version kept, tells nothing, and
// the job is asked again rather than taken for done.
bool isSavedSinceAsked(const QString &savedMark, const QString &askedMark);

} // namespace Tasks
