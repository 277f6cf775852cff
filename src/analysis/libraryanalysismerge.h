#pragma once

#include "library/conflictmerge.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Two writers that each stored a new version of one project analysis before
// either had the other's (two members' runs that overlapped, or edits of the
// category system made offline) keep both, as one after the other would: the
// newer version is the current one, and the other goes into the analysis's
// history with its author, marked as replaced by the newer one. Where the
// result of a kind can take in both sides' changes (the category system), the
// current version holds what both changed, and the history entry names what
// of the older side did not stand.
namespace LibraryAnalysisMerge {

// The keys of a history entry marked as replaced by a version written at the
// same time: the e-mail of that version's author, its time, and what of the
// entry did not stand in it (the names of categories).
inline constexpr QLatin1StringView ReplacedByKey { "replacedByEmail" };
inline constexpr QLatin1StringView ReplacedAtKey { "replacedAt" };
inline constexpr QLatin1StringView LostKey { "lost" };

// Brings the newer and the older result of one kind together against the
// result both started from, and sets `lost` to what of the older one's
// changes did not stand. Nothing for a kind whose results are one piece:
// the newer one stands whole.
using ResultMerge = std::function<std::optional<QJsonObject>(const QString &kind, const QJsonObject &base,
    const QJsonObject &newer, const QJsonObject &older, QStringList *lost)>;

// The key of a version put back from the history that holds the stamp of
// its making: "generatedAt", "generatedBy" and "generatedByEmail".
inline constexpr QLatin1StringView RestoredFromKey { "restoredFrom" };
// The key of an edited version that holds the stamp of the version the
// edits were made on, as it was written: "generatedAt", "generatedBy",
// "generatedByEmail" and, for one put back from the history, its
// "restoredFrom".
inline constexpr QLatin1StringView EditOfKey { "editOf" };

// The history entry of an object's current version: its content with what
// it was made over and by whom.
QJsonObject historyEntry(const QJsonObject &data);

// What of a history (newest first) stays behind the current version, given
// as its history entry. A version made (by a run, a restore, the first
// category she adds) counts once with her edits of it: up to `limit`
// versions besides the current one stay, each as it was made and in its
// `limit` newest edited states, so that her edits never push a version out.
QJsonArray keptHistory(const QJsonObject &current, const QJsonArray &history, int limit);

// Merges the data of two "library_analysis" objects against the data both
// started from (empty when not known). `fit` trims the history of the merged
// data to what one object may hold; it keeps what keptHistory keeps with
// `limit`, and the older side's version beside it.
ConflictMerge::Merged mergeData(const QJsonObject &base, const QJsonObject &local, const QJsonObject &server,
    const ResultMerge &resultMerge, int limit, const std::function<void(QJsonObject &, QJsonArray)> &fit);

} // namespace LibraryAnalysisMerge
