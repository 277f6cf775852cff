#pragma once

#include "evidencecheck.h"
#include "markedtext.h"

#include <QDateTime>
#include <QJsonObject>

// The completion step of an interpretation call: the model's result with its
// evidence checked against the blocks that were sent, and a "meta" object
// (replacing any the model wrote) that says what was sent and what the check
// found.
namespace CheckedResult {

// The quick interpretation's meta: truncation and block counts of the text
// sent, and the counters.
QJsonObject quickMeta(const MarkedText &sent, int blocksGiven, const EvidenceCounters &counters);
// A close-reading module's meta: the module id, the truncation flag, the
// counters and the time of the check (UTC, whole seconds, "Z").
QJsonObject moduleMeta(
    const QString &moduleId, bool truncated, const EvidenceCounters &counters, const QDateTime &generatedAt);

QJsonObject quick(const QJsonObject &result, const BlockList &blocks, const MarkedText &sent);
// A checked result checked again against the paper's paragraphs as they are
// now (recheckEvidence()). Its meta keeps what was sent; the counts of items
// and of verified ones are this check's, repairs and demotions add to those
// made before. The blocks it was sent, where known, tell where each cited
// paragraph's text is now.
QJsonObject recheck(const QJsonObject &checked, const BlockList &blocks, const BlockList &sent = {});
QJsonObject module(const QString &moduleId, const QJsonObject &result, const BlockList &blocks, bool truncated,
    const QDateTime &generatedAt = QDateTime::currentDateTimeUtc());

} // namespace CheckedResult
