// Marking a 2,000-paragraph paper and checking 200 cited statements against
// it, as one interpretation's completion does. The statements mix what a
// model sends back: most quotes verbatim at the cited paragraph, some with
// other spacing and case, some citing a neighbour, some citing a paragraph
// far away or one that does not exist, and some invented, which costs a walk
// through the whole paper each. Target: under 50 ms for both together.
//
//   bench_evidencecheck [--runs N]

#include "analysis/evidencecheck.h"
#include "analysis/markedtext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {

constexpr int Paragraphs = 2000;
constexpr int Statements = 200;

// CPU time of this thread, to tell the work from waiting on a busy machine.
qint64 cpuNanoseconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

QStringList vocabulary(QRandomGenerator &rng)
{
    // Some 3,000 word forms of plausible length; enough that paragraphs share
    // common words but an invented sentence rarely matches one paragraph.
    QStringList words;
    const QString letters = u"etaoinshrdlcumwfgypbvkjxqz"_s;
    for (int i = 0; i < 3000; ++i) {
        QString w;
        const int len = 2 + int(rng.bounded(9u));
        for (int k = 0; k < len; ++k)
            w += letters.at(int(rng.bounded(quint32(k == 0 ? 12 : 26))));
        words << w;
    }
    return words;
}

QString sentence(QRandomGenerator &rng, const QStringList &words, int count)
{
    QString s;
    for (int i = 0; i < count; ++i) {
        if (i)
            s += rng.bounded(40u) == 0 ? u", "_s : u" "_s;
        // Common words come up far more often than rare ones.
        const quint32 r = rng.bounded(1000u);
        s += words.at(int(r < 500 ? rng.bounded(60u) : rng.bounded(quint32(words.size()))));
    }
    s[0] = s.at(0).toUpper();
    return s + u'.';
}

BlockList makePaper(QRandomGenerator &rng, const QStringList &words)
{
    BlockList blocks;
    blocks.reserve(Paragraphs);
    for (int i = 0; i < Paragraphs; ++i) {
        Block b;
        b.id = i;
        b.ord = i;
        b.page = i / 9;
        if (i % 25 == 0) {
            b.kind = Block::Heading;
            b.text = u"%1 %2"_s.arg(i / 25 + 1).arg(sentence(rng, words, 3));
        } else if (i % 37 == 0) {
            b.kind = Block::Caption;
            b.text = u"Figure %1: "_s.arg(i / 37) + sentence(rng, words, 12);
        } else {
            // About 700 characters: four to six sentences.
            const int sentences = 4 + int(rng.bounded(3u));
            for (int k = 0; k < sentences; ++k)
                b.text += (k ? u" "_s : QString()) + sentence(rng, words, 14 + int(rng.bounded(10u)));
        }
        blocks.append(b);
    }
    return blocks;
}

QJsonObject item(int blockId, const QString &quote)
{
    return QJsonObject { { "blockId"_L1, blockId }, { "quote"_L1, quote } };
}

QJsonObject makeResult(QRandomGenerator &rng, const QStringList &words, const BlockList &blocks)
{
    QJsonArray statements;
    for (int i = 0; i < Statements; ++i) {
        int at = 1 + int(rng.bounded(quint32(Paragraphs - 2)));
        if (blocks.at(at).kind == Block::Heading)
            ++at;
        const QString &text = blocks.at(at).text;
        const int from = int(rng.bounded(quint32(qMax(1, int(text.size()) - 120))));
        QString quote = text.mid(from, 60 + int(rng.bounded(60u)));
        QJsonArray evidence;
        const quint32 kind = rng.bounded(100u);
        if (kind < 55) { // verbatim at the cited paragraph
            evidence.append(item(blocks.at(at).id, quote));
        } else if (kind < 65) { // other spacing and case
            evidence.append(item(blocks.at(at).id, quote.toUpper().replace(u' ', u"  "_s)));
        } else if (kind < 75) { // a neighbour cited
            evidence.append(item(blocks.at(at).id + 1 + int(rng.bounded(3u)), quote));
        } else if (kind < 80) { // a paragraph far away cited
            evidence.append(item((blocks.at(at).id + 700) % Paragraphs, quote));
        } else if (kind < 85) { // no such paragraph
            evidence.append(item(Paragraphs + 50, quote));
        } else { // invented: a sentence that is in no paragraph
            evidence.append(item(blocks.at(at).id, sentence(rng, words, 12)));
        }
        if (rng.bounded(3u) == 0)
            evidence.append(item(blocks.at(at).id, text.left(80)));
        const QString source = kind < 85 ? u"author_claim"_s : u"experimental"_s;
        statements.append(
            QJsonObject { { "text"_L1, u"A statement."_s }, { "source"_L1, source }, { "evidence"_L1, evidence } });
    }
    return QJsonObject { { "results"_L1, statements } };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 30;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == u"--runs")
            runs = args.at(i + 1).toInt();
    }

    QRandomGenerator rng(20261212);
    const QStringList words = vocabulary(rng);
    const BlockList blocks = makePaper(rng, words);
    const QJsonObject result = makeResult(rng, words, blocks);

    QList<double> markMs, checkMs, totalMs, cpuMs;
    EvidenceCounters last;
    qsizetype chars = 0;
    for (int run = 0; run < runs; ++run) {
        const qint64 cpuStart = cpuNanoseconds();
        QElapsedTimer t;
        t.start();
        const MarkedText marked = paperTextWithMarkers(blocks, 0);
        const qint64 mark = t.nsecsElapsed();
        EvidenceCounters counters;
        const QJsonObject checked = verifyEvidence(result, blocks, counters);
        const qint64 total = t.nsecsElapsed();
        cpuMs << (cpuNanoseconds() - cpuStart) / 1e6;
        markMs << mark / 1e6;
        checkMs << (total - mark) / 1e6;
        totalMs << total / 1e6;
        last = counters;
        chars = marked.text.size();
        Q_UNUSED(checked);
    }
    const auto median = [](QList<double> v) {
        std::sort(v.begin(), v.end());
        return v.at(v.size() / 2);
    };
    const auto worst = [](const QList<double> &v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("paper: %d paragraphs, %lld characters of marked text; %d statements, %d evidence items\n", Paragraphs,
        qint64(chars), Statements, last.evidenceTotal);
    std::printf("check: %d verified, %d repaired, %d demoted\n", last.evidenceVerified, last.evidenceRepaired,
        last.claimsDemoted);
    std::printf("%d runs  mark: median %.2f ms  check: median %.2f ms  together: median %.2f ms, worst %.2f ms "
                "(target < 50 ms)\n",
        runs, median(markMs), median(checkMs), median(totalMs), worst(totalMs));
    std::printf("together, CPU time of the thread: median %.2f ms, worst %.2f ms\n", median(cpuMs), worst(cpuMs));
    return median(totalMs) < 50.0 ? 0 : 1;
}
