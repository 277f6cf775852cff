#pragma once

#include <QLatin1String>
#include <QString>

// How a resumer tells a job that ended just before the program did from one
// that never landed: the resume object keeps a digest of the answer that
// stood, under what the work is saved, when the job was asked for.
namespace Tasks {

// The key of that digest in a resume object; empty when nothing stood.
inline constexpr QLatin1String ReplacesKey("replaces");

// Whether the answer saved now for the work is the job's own: one is saved,
// and it is not the one that stood when the job was asked for.
inline bool isSavedSinceAsked(const QString &savedDigest, const QString &replacedDigest)
{
    return !savedDigest.isEmpty() && savedDigest != replacedDigest;
}

} // namespace Tasks
