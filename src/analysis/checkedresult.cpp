/*
 * Runs the evidence check on a model's result and attaches a meta object describing it. A first
 * check, of a quick result or of one module, starts with fresh counters and builds a new meta; a
 * recheck starts from the stored meta and updates it. The check fills the counters by reference,
 * so meta has to be written after it.
 */
#include "checkedresult.h"

using namespace Qt::StringLiterals;

namespace CheckedResult {

namespace {

// Inserting overwrites a counter already there and leaves other keys alone, so this serves a
// stored meta as well as a new one.
void putCounters(QJsonObject &meta, const EvidenceCounters &counters)
{
    meta.insert("evidenceTotal"_L1, counters.evidenceTotal);
    meta.insert("evidenceVerified"_L1, counters.evidenceVerified);
    meta.insert("evidenceRepaired"_L1, counters.evidenceRepaired);
    meta.insert("claimsDemoted"_L1, counters.claimsDemoted);
}

} // namespace

QJsonObject quickMeta(const MarkedText &sent, int blocksGiven, const EvidenceCounters &counters)
{
    QJsonObject meta { { "truncated"_L1, sent.truncated }, { "blocksIncluded"_L1, sent.blocksIncluded },
        { "blocksTotal"_L1, blocksGiven } };
    putCounters(meta, counters);
    return meta;
}

QJsonObject moduleMeta(
    const QString &moduleId, bool truncated, const EvidenceCounters &counters, const QDateTime &generatedAt)
{
    // Converting to UTC first gives the "Z" ending: 10:30 at two hours ahead of UTC is stored as
    // 08:30:00Z.
    QJsonObject meta { { "moduleId"_L1, moduleId }, { "truncated"_L1, truncated },
        { "generatedAt"_L1, generatedAt.toUTC().toString(Qt::ISODate) } };
    putCounters(meta, counters);
    return meta;
}

QJsonObject quick(const QJsonObject &result, const BlockList &blocks, const MarkedText &sent)
{
    EvidenceCounters counters;
    QJsonObject checked = verifyEvidence(result, blocks, counters);
    checked.insert("meta"_L1, quickMeta(sent, int(blocks.size()), counters));
    return checked;
}

QJsonObject recheck(const QJsonObject &checked, const BlockList &blocks, const BlockList &sent)
{
    QJsonObject meta = checked.value("meta"_L1).toObject();
    EvidenceCounters counters;
    // Only these two carry over: with 2 repairs stored and 1 made now, 3 is written. A missing
    // meta or count reads as 0.
    counters.evidenceRepaired = meta.value("evidenceRepaired"_L1).toInt();
    counters.claimsDemoted = meta.value("claimsDemoted"_L1).toInt();
    QJsonObject result = recheckEvidence(checked, blocks, counters, sent);
    putCounters(meta, counters);
    result.insert("meta"_L1, meta);
    return result;
}

QJsonObject module(const QString &moduleId, const QJsonObject &result, const BlockList &blocks, bool truncated,
    const QDateTime &generatedAt)
{
    EvidenceCounters counters;
    QJsonObject checked = verifyEvidence(result, blocks, counters);
    checked.insert("meta"_L1, moduleMeta(moduleId, truncated, counters, generatedAt));
    return checked;
}

} // namespace CheckedResult
