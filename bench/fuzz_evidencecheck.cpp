// Randomised fuzzing of the evidence check, the one reader of a model's
// interpretation result. Each round makes a small random paper (odd ids,
// blank blocks, headings, text in several scripts) and a random result in
// two ways: structured (statements nested in objects and arrays, evidence
// items with every kind of id and quotes cut from the paper, then bent in
// case, spacing and hyphenation, or invented) and raw (the structured JSON
// text mutated byte by byte and parsed again). The checked copy is tested
// against the invariants the screens and the store rely on; any failed check
// aborts, so a run under the sanitizers ends at the first fault. Not part of
// CI.
//
//   fuzz_evidencecheck [--seconds N] [--seed S]

#include "analysis/checkedresult.h"
#include "analysis/evidencecheck.h"
#include "analysis/markedtext.h"
#include "analysis/quotematcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);                             \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

const QStringList Words { u"model"_s, u"retrieval"_s, u"Transformer"_s, u"精度"_s, u"données"_s, u"ΔF1"_s, u"97.5%"_s,
    u"baseline"_s, u"state-of-the-art"_s, u"e\u0301t\u00e9"_s, u"\U0001D400x"_s, u"extrac-\ntion"_s, u"a"_s, u"of"_s,
    u"dataset"_s, u"(Fig. 3)"_s, u"ablation"_s, u"\u00a0"_s, u"İstanbul"_s, u"ǅemal"_s, u"--"_s, u"10^-3"_s };

const QStringList Sources { u"author_claim"_s, u"experimental"_s, u"ai_analysis"_s, u"speculation"_s, u"Author_Claim"_s,
    QString() };

class Random
{
public:
    explicit Random(quint32 seed)
        : m_rng(seed)
    { }
    int below(int n) { return n <= 0 ? 0 : int(m_rng.bounded(quint32(n))); }
    bool chance(int percent) { return below(100) < percent; }
    template<typename T> const T &pick(const QList<T> &list) { return list.at(below(int(list.size()))); }

private:
    QRandomGenerator m_rng;
};

QString sentence(Random &r, int words)
{
    QString out;
    for (int i = 0; i < words; ++i) {
        if (i)
            out += r.chance(10) ? u"  \n"_s : u" "_s;
        out += r.pick(Words);
    }
    return out;
}

BlockList randomPaper(Random &r, bool uniqueIds)
{
    BlockList blocks;
    const int n = r.below(40);
    // Ids are never negative: -1 is what an unreadable citation reads as.
    int nextId = r.below(3);
    for (int i = 0; i < n; ++i) {
        Block b;
        b.id = uniqueIds ? nextId++ : r.below(n + 3);
        b.ord = r.below(1000) - 10;
        b.page = r.below(30);
        b.kind = r.below(7) - 1;
        b.text = r.chance(8) ? u"  \t "_s : sentence(r, r.below(40));
        blocks.append(b);
    }
    return blocks;
}

// Bends a quote the way a model copying it might: case, spacing, dropped
// hyphens, or a paraphrase.
QString bend(Random &r, QString quote)
{
    switch (r.below(6)) {
    case 0:
        return quote.toUpper();
    case 1:
        return quote.replace(u' ', u"   "_s);
    case 2:
        return quote.remove(u'-').remove(u'\n');
    case 3:
        if (!quote.isEmpty())
            quote.remove(r.below(int(quote.size())), r.below(12));
        return quote;
    case 4:
        return quote + u' ' + sentence(r, r.below(6));
    default:
        return quote;
    }
}

QJsonValue randomId(Random &r, const BlockList &blocks)
{
    const int id = blocks.isEmpty() || r.chance(15) ? r.below(200) - 50 : blocks.at(r.below(int(blocks.size()))).id;
    switch (r.below(12)) {
    case 0:
        return QString::number(id);
    case 1:
        return u"b%1"_s.arg(id);
    case 2:
        return id + 0.5;
    case 3:
        return r.chance(50);
    case 4:
        return QJsonValue::Null;
    case 5:
        return QJsonObject { { "id"_L1, id } };
    case 6:
        return 1e300;
    case 7:
        return double(std::numeric_limits<qint64>::max());
    case 8:
        return QJsonValue(QJsonValue::Undefined);
    default:
        return id;
    }
}

QJsonObject randomItem(Random &r, const BlockList &blocks)
{
    QJsonObject item;
    const QJsonValue id = randomId(r, blocks);
    if (!id.isUndefined())
        item.insert("blockId"_L1, id);
    if (r.chance(90)) {
        QString quote;
        if (!blocks.isEmpty() && r.chance(75)) {
            const QString &text = blocks.at(r.below(int(blocks.size()))).text;
            const int from = r.below(int(text.size()));
            quote = bend(r, text.mid(from, r.below(120)));
        } else {
            quote = sentence(r, r.below(12));
        }
        item.insert("quote"_L1, r.chance(95) ? QJsonValue(quote) : QJsonValue(42));
    }
    if (r.chance(10))
        item.insert("note"_L1, u"kept"_s);
    return item;
}

QJsonValue randomValue(Random &r, const BlockList &blocks, int depth);

QJsonObject randomStatement(Random &r, const BlockList &blocks, int depth)
{
    QJsonObject o;
    o.insert("text"_L1, sentence(r, 4));
    if (r.chance(85))
        o.insert("source"_L1, r.pick(Sources));
    if (r.chance(80)) {
        QJsonArray evidence;
        const int n = r.below(4);
        for (int i = 0; i < n; ++i)
            evidence.append(r.chance(85) ? QJsonValue(randomItem(r, blocks)) : randomValue(r, blocks, 3));
        o.insert("evidence"_L1, evidence);
    } else if (r.chance(20)) {
        o.insert("evidence"_L1, u"block 3"_s);
    }
    if (depth > 0 && r.chance(30))
        o.insert("more"_L1, randomValue(r, blocks, depth - 1));
    return o;
}

QJsonValue randomValue(Random &r, const BlockList &blocks, int depth)
{
    switch (r.below(depth > 0 ? 6 : 3)) {
    case 0:
        return sentence(r, 3);
    case 1:
        return r.below(100);
    case 2:
        return QJsonValue::Null;
    case 3: {
        QJsonArray a;
        const int n = r.below(4);
        for (int i = 0; i < n; ++i)
            a.append(randomValue(r, blocks, depth - 1));
        return a;
    }
    default:
        return randomStatement(r, blocks, depth - 1);
    }
}

struct Tally
{
    int total = 0;
    int verified = 0;
    int repaired = 0;
    int demoted = 0;
};

// Walks the checked result the way the check walks a result and tests each
// item against the paper.
void inspect(const QJsonValue &value, const BlockList &blocks, Tally &tally)
{
    if (value.isArray()) {
        for (const QJsonValue &v : value.toArray())
            inspect(v, blocks, tally);
        return;
    }
    if (!value.isObject())
        return;
    const QJsonObject o = value.toObject();
    int verifiedHere = 0;
    for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
        if (it.key() != "evidence"_L1 || !it.value().isArray()) {
            inspect(it.value(), blocks, tally);
            continue;
        }
        for (const QJsonValue &v : it.value().toArray()) {
            FUZZ_CHECK(v.isObject());
            const QJsonObject item = v.toObject();
            FUZZ_CHECK(item.value("verified"_L1).isBool());
            ++tally.total;
            if (item.contains("repairedFrom"_L1)) {
                FUZZ_CHECK(item.value("verified"_L1).toBool());
                ++tally.repaired;
            }
            if (!item.value("verified"_L1).toBool())
                continue;
            ++tally.verified;
            ++verifiedHere;
            // The block it now cites holds the quote, at the page and ord given.
            const int id = item.value("blockId"_L1).toVariant().toInt();
            bool match = false;
            for (const Block &b : blocks) {
                if (b.id == id && b.ord == item.value("ord"_L1).toInt() && b.page + 1 == item.value("page"_L1).toInt()
                    && quoteSupported(item.value("quote"_L1).toString(), b.text))
                    match = true;
            }
            FUZZ_CHECK(match);
        }
    }
    const QString source = o.value("source"_L1).toString();
    if (o.value("unsupported"_L1).toBool()) {
        FUZZ_CHECK(source == u"ai_analysis"_s);
        FUZZ_CHECK(verifiedHere == 0);
        FUZZ_CHECK(o.value("evidence"_L1).isArray());
        ++tally.demoted;
    }
    FUZZ_CHECK(!(verifiedHere == 0 && (source == u"author_claim"_s || source == u"experimental"_s)));
}

void checkOne(const QJsonObject &result, const BlockList &blocks, bool exact, bool uniqueIds)
{
    EvidenceCounters counters;
    const QJsonObject checked = verifyEvidence(result, blocks, counters);
    Tally tally;
    inspect(checked, blocks, tally);
    FUZZ_CHECK(counters.evidenceVerified <= counters.evidenceTotal);
    FUZZ_CHECK(counters.evidenceRepaired <= counters.evidenceVerified);
    if (exact) {
        // No planted keys in a structured result: the counts must agree.
        FUZZ_CHECK(tally.total == counters.evidenceTotal);
        FUZZ_CHECK(tally.verified == counters.evidenceVerified);
        FUZZ_CHECK(tally.repaired == counters.evidenceRepaired);
        FUZZ_CHECK(tally.demoted == counters.claimsDemoted);
    }
    if (uniqueIds) {
        // A checked result checks out the same again, with nothing to repair
        // or demote.
        EvidenceCounters again;
        FUZZ_CHECK(verifyEvidence(checked, blocks, again) == checked);
        FUZZ_CHECK(again.evidenceTotal == counters.evidenceTotal);
        FUZZ_CHECK(again.evidenceVerified == counters.evidenceVerified);
        FUZZ_CHECK(again.evidenceRepaired == 0 && again.claimsDemoted == 0);
    }
    const MarkedText marked = paperTextWithMarkers(blocks, int(result.size()) * 40);
    FUZZ_CHECK(marked.blocksIncluded <= marked.blocksTotal);
    const QJsonObject quick = CheckedResult::quick(result, blocks, marked);
    FUZZ_CHECK(quick.value("meta"_L1).toObject().value("evidenceTotal"_L1).toInt() == counters.evidenceTotal);
}

QByteArray mutate(Random &r, QByteArray bytes)
{
    static const QList<QByteArray> tokens { "{", "}", "[", "]", ",", ":", "\"",
        "\"evidence\":", "\"blockId\":", "\"quote\":", "\"source\":\"author_claim\"", "null", "-1", "1e999",
        "\"\\ud800\"", "true", "0.5", "\"\\u0000\"" };
    const int edits = 1 + r.below(8);
    for (int i = 0; i < edits && !bytes.isEmpty(); ++i) {
        const int at = r.below(int(bytes.size()));
        switch (r.below(4)) {
        case 0:
            bytes[at] = char(r.below(256));
            break;
        case 1:
            bytes.remove(at, r.below(16));
            break;
        case 2:
            bytes.insert(at, r.pick(tokens));
            break;
        default:
            bytes.insert(at, bytes.mid(r.below(int(bytes.size())), r.below(64)));
            break;
        }
    }
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 180;
    quint32 seed = QRandomGenerator::system()->generate();
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == u"--seconds")
            seconds = args.at(i + 1).toInt();
        else if (args.at(i) == u"--seed")
            seed = args.at(i + 1).toUInt();
    }
    std::printf("seed %u, %d s\n", seed, seconds);
    std::fflush(stdout);

    Random r(seed);
    qint64 rounds = 0;
    qint64 raw = 0;
    qint64 parsedRaw = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < qint64(seconds) * 1000) {
        const bool uniqueIds = r.chance(60);
        const BlockList blocks = randomPaper(r, uniqueIds);
        const QJsonObject result = randomStatement(r, blocks, 4);
        checkOne(result, blocks, true, uniqueIds);

        // Substrings of a paragraph of six or more letters and digits are
        // always supported by it, when the cut does not split a letter from
        // its combining accent (NFKC would join them on one side only).
        if (!blocks.isEmpty()) {
            const QString text = blocks.at(r.below(int(blocks.size()))).text;
            qsizetype from = r.below(int(text.size()));
            qsizetype to = std::min(text.size(), from + 6 + r.below(60));
            while (from > 0 && text.at(from).isMark())
                --from;
            while (to < text.size() && text.at(to).isMark())
                ++to;
            const QString part = text.mid(from, to - from);
            if (normalizeForQuote(part).size() >= 6)
                FUZZ_CHECK(quoteSupported(part, text));
        }

        const QByteArray bytes = mutate(r, QJsonDocument(result).toJson(QJsonDocument::Compact));
        ++raw;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes);
        if (doc.isObject()) {
            ++parsedRaw;
            checkOne(doc.object(), blocks, false, false);
        }
        ++rounds;
    }
    std::printf("%lld rounds (%lld raw mutations, %lld of them still JSON objects) in %lld ms, no failed check\n",
        rounds, raw, parsedRaw, clock.elapsed());
    return 0;
}
