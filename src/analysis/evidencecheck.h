#pragma once

#include "paper/block.h"

#include <QJsonObject>

// What one check did, added to the counters it is given (start them at 0).
struct EvidenceCounters
{
    int evidenceTotal = 0; // evidence items that are JSON objects
    int evidenceVerified = 0; // items whose quote was found
    int evidenceRepaired = 0; // verified items that now cite another block
    int claimsDemoted = 0; // statements turned into "ai_analysis"
};

// Checks every evidence item of a model's result against the paper's own
// blocks and returns the checked copy. A quote is looked for in the cited
// block, then up to three blocks either side (nearer first, earlier first),
// then, when it has 16 or more letters and digits, anywhere in the paper; a
// citation found elsewhere is rewritten to the block that holds the quote
// ("repairedFrom" keeps the old id). Every item gets "verified", and "page",
// "ord" and "section" of the block it rests on; "section" only ever names a
// heading of the paper, one the model wrote is removed. Items that are not objects
// are dropped. An "author_claim" or "experimental" statement left without a
// verified item becomes "ai_analysis", marked "unsupported".
QJsonObject verifyEvidence(const QJsonObject &result, const BlockList &blocks, EvidenceCounters &counters);

// Checks a result that was checked against another split of the same paper
// again, against these blocks: the paragraphs were joined, split or
// segmented anew after the model read them. Each citation is found again by
// its quote as verifyEvidence() finds it; one that was verified and is not
// found now is marked "paragraphsChanged", so that it is not read as the
// model's invention. Given the blocks the model was sent, a quote is looked
// for first where the text of the paragraph it cited is now (the paragraph
// it was joined into), before the id or the rest of the paper decide.
QJsonObject recheckEvidence(
    const QJsonObject &checked, const BlockList &blocks, EvidenceCounters &counters, const BlockList &sent = {});
