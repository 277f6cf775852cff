#pragma once

#include "library/conflictmerge.h"

#include <QJsonArray>
#include <QJsonObject>

#include <functional>

// Two machines of one reader that each shared the same paper's work in a
// project before either had the other's: they write one object, and the
// second to arrive meets the first.
namespace PaperDataMerge {

// The reader's translation entries in a fixed order, so that one set of
// entries always packs to the same text and is not shared again.
QJsonArray sortedEntries(const QJsonArray &entries);
// Both lists of translation entries in one, sorted: an entry held on either
// side is kept, and where both hold one of the same paragraph, source, model,
// prompt and language, newer's stays.
QJsonArray unionEntries(const QJsonArray &older, const QJsonArray &newer);

// Settles a conflict over a "paper_data" object. Translations are merged
// entry by entry (paragraph, source, model, prompt, language): an entry held
// on either side is kept, and where both hold one with different texts the
// one held here stays, as the caches adopt shared entries. A split is one
// piece. Where the server holds the split held here, there is nothing to
// settle; where it holds a split this machine shared itself (answered or
// not), that is older work of the reader and the split held here stands and
// goes again. Otherwise the server holds a version this machine never had,
// which a split made here does not replace unseen: the server's copy stands
// and the split made here is listed. A side whose payload cannot be read is
// not merged. The base is not needed: nothing is ever taken out of the
// entries.
using SharedFromHere = std::function<bool(const QJsonObject &splitData)>;
ConflictMerge::Merged mergeData(const QJsonObject &base, const QJsonObject &local, const QJsonObject &server,
    const SharedFromHere &sharedFromHere = {});

} // namespace PaperDataMerge
