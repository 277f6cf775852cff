#include "evidencecheck.h"

#include "analysisvocabulary.h"
#include "quotematcher.h"

#include <QHash>
#include <QJsonArray>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int NeighbourReach = 3;
const QLatin1StringView ParagraphsChangedKey("paragraphsChanged");
constexpr qsizetype PaperWideFromUnits = 16;

// The block id an evidence item cites: a decimal text (0 when it is not one),
// a whole number, else -1.
qint64 citedBlockId(const QJsonValue &value)
{
    if (value.isString()) {
        bool ok = false;
        const qint64 id = value.toString().toLongLong(&ok, 10);
        return ok ? id : 0;
    }
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (std::isfinite(d) && std::floor(d) == d)
            return value.toInteger(-1);
    }
    return -1;
}

// One check over one result. The paper's blocks are normalised only when a
// quote is first tested against them, and at most once.
class EvidenceChecker
{
public:
    EvidenceChecker(const BlockList &blocks, EvidenceCounters &counters, bool recheck, const BlockList &sent = {})
        : m_blocks(blocks)
        , m_sent(sent)
        , m_counters(counters)
        , m_recheck(recheck)
        , m_normalized(blocks.size())
    {
        m_positionOfId.reserve(blocks.size());
        for (int i = 0; i < blocks.size(); ++i)
            m_positionOfId.insert(blocks.at(i).id, i); // a later duplicate wins
        m_sentOfId.reserve(sent.size());
        for (int i = 0; i < sent.size(); ++i)
            m_sentOfId.insert(sent.at(i).id, i);
    }

    QJsonObject checkObject(const QJsonObject &object);

private:
    QJsonValue checkValue(const QJsonValue &value);
    QJsonArray checkEvidence(const QJsonArray &items, int &verified);
    std::optional<int> positionOf(qint64 id) const;
    std::optional<int> whereNow(qint64 cited);
    const NormalizedText &paragraph(int position);
    std::optional<int> findQuote(const QuoteMatcher &quote, std::optional<int> cited);
    bool supportsAt(const QuoteMatcher &quote, int position);
    QString sectionOf(int position);

    const BlockList &m_blocks;
    // The paragraphs the model was sent, when a recheck knows them (a
    // shared copy: the default is a temporary).
    const BlockList m_sent;
    EvidenceCounters &m_counters;
    // The items were checked before, against another split.
    const bool m_recheck;
    QHash<int, int> m_positionOfId;
    QHash<int, int> m_sentOfId;
    // Each block in the form quotes are compared in, made when a quote is
    // first tested against it.
    std::vector<std::unique_ptr<NormalizedText>> m_normalized;
    // Position of the nearest non-blank heading at or before each block, -1
    // for none; built on the first verified item.
    QList<int> m_headingAt;
};

QJsonObject EvidenceChecker::checkObject(const QJsonObject &object)
{
    QJsonObject out;
    int verified = 0;
    bool sawEvidence = false;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it.key() == "evidence"_L1 && it.value().isArray()) {
            out.insert(it.key(), checkEvidence(it.value().toArray(), verified));
            sawEvidence = true;
        } else {
            out.insert(it.key(), checkValue(it.value()));
        }
    }
    const QString source = out.value("source"_L1).toString();
    if (verified == 0
        && (source == AnalysisVocabulary::SourceAuthorClaim || source == AnalysisVocabulary::SourceExperimental)) {
        out.insert("source"_L1, AnalysisVocabulary::SourceAiAnalysis);
        out.insert("originalSource"_L1, source);
        out.insert("unsupported"_L1, true);
        if (!sawEvidence)
            out.insert("evidence"_L1, QJsonArray());
        ++m_counters.claimsDemoted;
    }
    return out;
}

QJsonValue EvidenceChecker::checkValue(const QJsonValue &value)
{
    if (value.isObject())
        return checkObject(value.toObject());
    if (value.isArray()) {
        const QJsonArray in = value.toArray();
        QJsonArray out;
        for (const QJsonValue &element : in)
            out.append(checkValue(element));
        return out;
    }
    return value;
}

QJsonArray EvidenceChecker::checkEvidence(const QJsonArray &items, int &verified)
{
    QJsonArray out;
    for (const QJsonValue &element : items) {
        if (!element.isObject())
            continue;
        QJsonObject item = element.toObject();
        const QuoteMatcher quote(item.value("quote"_L1).toString());
        const qint64 cited = citedBlockId(item.value("blockId"_L1));
        ++m_counters.evidenceTotal;
        // Only a check of this program may say that the paragraphs lost a
        // quote; a model that wrote the key is not believed.
        const bool foundBefore
            = m_recheck && (item.value("verified"_L1).toBool() || item.value(ParagraphsChangedKey).toBool());
        item.remove(ParagraphsChangedKey);
        const std::optional<int> citedAt = m_recheck ? whereNow(cited) : positionOf(cited);
        const std::optional<int> foundAt = findQuote(quote, citedAt);
        // Only a heading of the paper itself may name the section; one the
        // model wrote would read as checked in the citation's tooltip.
        item.remove("section"_L1);
        if (!foundAt) {
            item.insert("verified"_L1, false);
            if (foundBefore)
                item.insert(ParagraphsChangedKey, true);
            if (citedAt) {
                const Block &block = m_blocks.at(*citedAt);
                item.insert("ord"_L1, block.ord);
                item.insert("page"_L1, qint64(block.page) + 1);
            } else {
                // A page or position the model wrote itself must not pass
                // for one the check found.
                item.remove("page"_L1);
                item.remove("ord"_L1);
            }
        } else {
            const Block &block = m_blocks.at(*foundAt);
            if (block.id != cited) {
                item.insert("blockId"_L1, block.id);
                item.insert("repairedFrom"_L1, cited);
                ++m_counters.evidenceRepaired;
            }
            item.insert("verified"_L1, true);
            item.insert("page"_L1, qint64(block.page) + 1);
            item.insert("ord"_L1, block.ord);
            const QString section = sectionOf(*foundAt);
            if (!section.isEmpty())
                item.insert("section"_L1, section);
            ++m_counters.evidenceVerified;
            ++verified;
        }
        out.append(item);
    }
    return out;
}

std::optional<int> EvidenceChecker::positionOf(qint64 id) const
{
    if (id < std::numeric_limits<int>::min() || id > std::numeric_limits<int>::max())
        return std::nullopt;
    const auto it = m_positionOfId.constFind(int(id));
    if (it == m_positionOfId.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<int> EvidenceChecker::findQuote(const QuoteMatcher &quote, std::optional<int> cited)
{
    if (cited) {
        const int c = *cited;
        if (supportsAt(quote, c))
            return c;
        for (int d = 1; d <= NeighbourReach; ++d) {
            if (c - d >= 0 && supportsAt(quote, c - d))
                return c - d;
            if (c + d < m_blocks.size() && supportsAt(quote, c + d))
                return c + d;
        }
    }
    if (quote.normalized().size() >= PaperWideFromUnits) {
        for (int i = 0; i < m_blocks.size(); ++i) {
            if (supportsAt(quote, i))
                return i;
        }
    }
    return std::nullopt;
}

// A quote the paper holds twice (an abstract repeating a sentence of the
// methods) is found where the model read it only if the search starts
// there: after a join the cited id is gone, and after a new split it may
// name another paragraph. The paragraph that now holds the cited text whole
// is taken, the one nearest where the cited paragraph was if the text is
// held more than once (the abstract may hold the whole sentence too).
std::optional<int> EvidenceChecker::whereNow(qint64 cited)
{
    const std::optional<int> byId = positionOf(cited);
    const auto sent = cited < std::numeric_limits<int>::min() || cited > std::numeric_limits<int>::max()
        ? m_sentOfId.constEnd()
        : m_sentOfId.constFind(int(cited));
    if (sent == m_sentOfId.constEnd())
        return byId;
    const NormalizedText::Needle text(NormalizedText::normalize(m_sent.at(*sent).text));
    if (text.text().isEmpty() || (byId && paragraph(*byId).contains(text)))
        return byId;
    std::optional<int> nearest;
    for (int i = 0; i < m_blocks.size(); ++i) {
        if (paragraph(i).contains(text) && (!nearest || std::abs(i - *sent) < std::abs(*nearest - *sent)))
            nearest = i;
    }
    // Split up, the paragraph that kept the id holds its start.
    return nearest ? nearest : byId;
}

const NormalizedText &EvidenceChecker::paragraph(int position)
{
    std::unique_ptr<NormalizedText> &text = m_normalized[position];
    if (!text)
        text = std::make_unique<NormalizedText>(m_blocks.at(position).text);
    return *text;
}

bool EvidenceChecker::supportsAt(const QuoteMatcher &quote, int position)
{
    return quote.supports(paragraph(position));
}

QString EvidenceChecker::sectionOf(int position)
{
    if (m_headingAt.isEmpty()) {
        m_headingAt.resize(m_blocks.size());
        int last = -1;
        for (int i = 0; i < m_blocks.size(); ++i) {
            const Block &block = m_blocks.at(i);
            if (block.kind == Block::Heading && !block.text.trimmed().isEmpty())
                last = i;
            m_headingAt[i] = last;
        }
    }
    const int heading = m_headingAt.at(position);
    return heading < 0 ? QString() : m_blocks.at(heading).text.trimmed();
}

} // namespace

QJsonObject verifyEvidence(const QJsonObject &result, const BlockList &blocks, EvidenceCounters &counters)
{
    EvidenceChecker checker(blocks, counters, false);
    return checker.checkObject(result);
}

QJsonObject recheckEvidence(
    const QJsonObject &checked, const BlockList &blocks, EvidenceCounters &counters, const BlockList &sent)
{
    EvidenceChecker checker(blocks, counters, true, sent);
    return checker.checkObject(checked);
}
