// Pages per second of the built-in paragraph splitter on generated
// two-column journal articles of 10 and 100 pages (running heads, footnotes,
// a figure caption, hyphenated line ends, ligatures), without the pause
// between pages, against `pdftotext -layout` on the same file in the same run.
// Then the typeset papers of tests/data/papers: the same timings, and beside
// them how well the split matches the paragraphs of each paper's source.
// Then the real papers of ../shared/papers, where they are present, against
// the boundaries read off each of them (tests/data/papers/real/*.bounds).
//
// Usage: bench_splitter [rounds]
// VELLORA_REAL_PAPERS names another folder of the real papers;
// VELLORA_SPLIT_DUMP a folder to write each real paper's blocks, and its
// lines with their boxes, to.

#include "paragraphscore.h"
#include "pdffixtures.h"

#include "paper/paragraphsplitter.h"
#include "paper/splitterrules.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

// Keeps the fastest of several runs. Other work on the machine can lengthen a run but hardly
// shorten it, so the minimum varies less between benchmark runs than a mean would.
struct Timing
{
    // Starts at the largest value so that the first add() replaces it. Without an add(), ms()
    // would return about 9.2e12, so the timing loops need at least one round; main() sees to that.
    qint64 bestNs = std::numeric_limits<qint64>::max();
    void add(qint64 ns) { bestNs = std::min(bestNs, ns); }
    double ms() const { return bestNs / 1e6; }
};

// Loading included, as pdftotext has to load the file too.
Timing timeSplitter(const QString &path, int rounds, int *blockCount)
{
    Timing timing;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        const ParagraphSplitter::FileResult result = ParagraphSplitter::extractFile(path, QString(), 0);
        // The clock is read while the result is still alive, so freeing the blocks is not part of
        // the time.
        timing.add(timer.nsecsElapsed());
        *blockCount = int(result.blocks.size());
    }
    return timing;
}

// Times the whole life of the process, from its start to its exit. The loop ends at the first
// failed round, so a false *ok is not overwritten by a later success; the timing returned with it
// includes the failed run and must not be used.
Timing timePdftotext(const QString &program, const QString &path, const QString &out, int rounds, bool *ok)
{
    Timing timing;
    *ok = true;
    for (int r = 0; r < rounds; ++r) {
        // A new process object for each round. If the wait of 120 seconds runs out, its destructor
        // kills the program that is still running.
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        // The arguments go as a list without a shell, so a path with spaces needs no quoting.
        // Later rounds write to the same output file.
        process.start(program, { QStringLiteral("-layout"), path, out });
        *ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
        timing.add(timer.nsecsElapsed());
        if (!*ok)
            break;
    }
    return timing;
}

// Best times of one document, or their sums over a set of papers. A pdftotextMs of 0 means that
// there was no comparison, and the callers test for it before they divide.
struct Ratio
{
    double splitterMs = 0;
    double pdftotextMs = 0;
};

// Prints the timings of one document and hands them back for the totals. Without a usable
// pdftotext the splitter's figures are still printed and returned, with pdftotextMs left at 0.
Ratio report(const char *label, const QString &path, int pages, int rounds)
{
    // Holds the text that pdftotext writes; the folder goes away with this object on return.
    QTemporaryDir dir;
    int blocks = 0;
    const Timing splitter = timeSplitter(path, rounds, &blocks);
    Ratio ratio { splitter.ms(), 0 };
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    std::printf("%s: %d pages, %d blocks\n", label, pages, blocks);
    // Milliseconds are turned into seconds first: 100 pages in 250 ms are 100 / 0.25 = 400
    // pages/s.
    std::printf("  built-in splitter : %9.1f ms  %8.1f pages/s\n", splitter.ms(), pages / (splitter.ms() / 1000));
    if (program.isEmpty()) {
        std::printf("  pdftotext not found; no comparison\n");
        return ratio;
    }
    bool ok = false;
    const Timing reference = timePdftotext(program, path, dir.filePath(QStringLiteral("out.txt")), rounds, &ok);
    if (!ok) {
        std::printf("  pdftotext failed; no comparison\n");
        return ratio;
    }
    ratio.pdftotextMs = reference.ms();
    std::printf("  pdftotext -layout : %9.1f ms  %8.1f pages/s\n", reference.ms(), pages / (reference.ms() / 1000));
    std::printf("  ratio splitter / pdftotext: %.2fx (target <= 1.5x)\n", splitter.ms() / reference.ms());
    return ratio;
}

// What the split left out of one paper: each line once with the pages it
// stood on, lines alike but for their numbers together, and "NOT LISTED"
// beside a line the reference does not list as furniture. `totals` counts
// the lines by rule.
void reportDropped(const ParagraphScore::Expected &expected, const ParagraphSplitter::DroppedTextList &dropped,
    QMap<QString, int> &totals)
{
    struct Seen
    {
        QString rule;
        QString text;
        QList<int> pages;
        bool listed = true;
    };
    QList<Seen> seen;
    // Maps a key to a position in `seen`, which keeps the lines in the order they were first
    // dropped; a hash alone has no stable order. Positions stay valid when the list grows,
    // pointers to its entries might not.
    QHash<QString, qsizetype> index;
    for (const ParagraphSplitter::DroppedText &d : dropped) {
        const QString rule = ParagraphSplitter::dropRuleName(d.rule);
        ++totals[rule];
        // The rule is part of the key, so the same text dropped by two rules gives two entries.
        const QString key = rule + u'|' + ParagraphSplitter::furnitureShape(d.text);
        auto it = index.find(key);
        if (it == index.end()) {
            it = index.insert(key, seen.size());
            seen.append({ rule, d.text, {}, true });
        }
        // Taken after the append above, which may move the entries in memory.
        Seen &entry = seen[*it];
        // Two lines of the same shape on one page put that page in the list twice.
        entry.pages.append(d.page);
        // One unlisted line marks the whole group, even if the text printed for it, the first one
        // seen, is listed.
        entry.listed = entry.listed && ParagraphScore::listedAsFurniture(expected, d.text);
    }
    constexpr qsizetype Shown = 90;
    for (const Seen &entry : std::as_const(seen)) {
        QStringList pages;
        // Pages are counted from 0 in the split and printed from 1.
        for (int page : entry.pages)
            pages.append(QString::number(page + 1));
        const QString text = entry.text.size() > Shown ? entry.text.left(Shown) + QStringLiteral("...") : entry.text;
        std::printf("    dropped %-14s p.%s%s: %s\n", qPrintable(entry.rule), qPrintable(pages.join(u',')),
            entry.listed ? "" : " NOT LISTED", qPrintable(QString(text).replace(u'\n', u' ')));
    }
}

// QMap iterates in key order, so the rules come out in the same order in each run.
void printTotals(const char *label, const QMap<QString, int> &totals)
{
    QStringList parts;
    for (auto it = totals.cbegin(); it != totals.cend(); ++it)
        parts.append(QStringLiteral("%1 %2").arg(it.key()).arg(it.value()));
    std::printf("%s dropped by rule: %s\n", label, qPrintable(parts.join(QStringLiteral(", "))));
}

// A document that does not load counts as 0 pages.
int pageCount(const QString &path)
{
    PdfTextDocument document;
    return document.load(path) == PdfTextDocument::Error::None ? document.pageCount() : 0;
}

void reportCorpus(int rounds)
{
    const QString dir = QStringLiteral(VELLORA_PAPERS_DIR);
    ParagraphScore::Score total;
    Ratio sum;
    QMap<QString, int> totals;
    for (const char *name :
        { "article-onecolumn", "article-twocolumn", "revtex-twocolumn", "ieeetran", "acm-like", "acl-like" }) {
        const QString base = dir + u'/' + QString::fromLatin1(name);
        const QString pdf = base + QStringLiteral(".pdf");
        const Ratio ratio = report(name, pdf, pageCount(pdf), rounds);
        sum.splitterMs += ratio.splitterMs;
        sum.pdftotextMs += ratio.pdftotextMs;
        const ParagraphScore::Expected expected = ParagraphScore::readExpected(base + QStringLiteral(".expected"));
        // Split once more, outside the timing, because report() gives back times and not the
        // blocks and dropped lines needed for the score.
        const ParagraphSplitter::FileResult result = ParagraphSplitter::extractFile(pdf, QString(), 0);
        const ParagraphScore::Score score = ParagraphScore::score(expected, result.blocks, result.dropped);
        total += score;
        std::printf("  paragraphs: %s\n", qPrintable(score.summary()));
        reportDropped(expected, result.dropped, totals);
    }
    std::printf("Corpus: %s\n", qPrintable(total.summary()));
    printTotals("Corpus", totals);
    // Without any pdftotext time there is nothing to divide by, and the line is left out.
    if (sum.pdftotextMs > 0)
        std::printf("Corpus split %.1f ms, pdftotext -layout %.1f ms, ratio %.2fx (target <= 1.5x)\n", sum.splitterMs,
            sum.pdftotextMs, sum.splitterMs / sum.pdftotextMs);
}

// Each real paper whose PDF is at hand, scored against its boundary file.
void reportRealPapers(int rounds)
{
    // A variable that is set but empty counts as not set, so the built-in folder is used.
    const QString papers = qEnvironmentVariableIsEmpty("VELLORA_REAL_PAPERS")
        ? QStringLiteral(VELLORA_REAL_PAPERS_DIR)
        : qEnvironmentVariable("VELLORA_REAL_PAPERS");
    const QString dumpDir = qEnvironmentVariable("VELLORA_SPLIT_DUMP");
    const QDir bounds(QStringLiteral(VELLORA_PAPERS_DIR) + QStringLiteral("/real"));
    ParagraphScore::Score total;
    ParagraphScore::Score sound; // papers whose text layer is sound
    int soundCount = 0;
    Ratio sum;
    int count = 0;
    int lostLines = 0;
    QMap<QString, int> totals;
    // The boundary files lead the loop: a PDF without one is not looked at, and one without its
    // PDF is skipped.
    for (const QString &file : bounds.entryList({ QStringLiteral("*.bounds") }, QDir::Files, QDir::Name)) {
        // Cuts the 7 characters of ".bounds": "sample.bounds" becomes "sample".
        const QString id = file.chopped(7);
        const QString pdf = papers + u'/' + id + QStringLiteral(".pdf");
        if (!QFile::exists(pdf))
            continue;
        const Ratio ratio = report(qPrintable(id), pdf, pageCount(pdf), rounds);
        sum.splitterMs += ratio.splitterMs;
        sum.pdftotextMs += ratio.pdftotextMs;
        const ParagraphSplitter::FileResult result = ParagraphSplitter::extractFile(pdf, QString(), 0);
        const BlockList &blocks = result.blocks;
        const ParagraphScore::Expected expected = ParagraphScore::readExpected(bounds.filePath(file));
        const ParagraphScore::Score score = ParagraphScore::score(expected, blocks, result.dropped);
        total += score;
        // These papers count in both scores, `total` and `sound`.
        if (expected.soundLayer) {
            sound += score;
            ++soundCount;
        }
        ++count;
        std::printf("  paragraphs: %s\n", qPrintable(score.summary()));
        reportDropped(expected, result.dropped, totals);
        const QStringList lost = ParagraphScore::linesLost(pdf, blocks, result.dropped);
        lostLines += int(lost.size());
        for (const QString &line : lost)
            std::printf("    lost without a rule %s\n", qPrintable(line));
        if (!dumpDir.isEmpty())
            ParagraphScore::writeDump(dumpDir, id, blocks, pdf, result.dropped);
    }
    // Returns before the summary, which would have no papers to describe.
    if (count == 0) {
        std::printf("Real papers: none found in %s\n", qPrintable(papers));
        return;
    }
    std::printf("Real papers (%d): %s\n", count, qPrintable(total.summary()));
    printTotals("Real papers", totals);
    std::printf("Real papers: %d text-layer lines neither kept nor dropped by a rule\n", lostLines);
    std::printf("Sound text layers (%d): mid-sentence %d of %d blocks, %.2f%% (target < 1%%)\n", soundCount,
        sound.midSentence, sound.blocks, 100 * sound.midSentenceShare());
    if (sum.pdftotextMs > 0)
        std::printf("Real papers split %.1f ms, pdftotext -layout %.1f ms, ratio %.2fx (target <= 1x)\n",
            sum.splitterMs, sum.pdftotextMs, sum.splitterMs / sum.pdftotextMs);
}

} // namespace

int main(int argc, char **argv)
{
    // QPdfWriter needs a GUI application for its fonts.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QT_QPA_PLATFORM has to be set before this line, as the application picks its platform plugin
    // while it is constructed.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Text that is not a number gives 0, which is raised to 1, so the timings have at least one
    // run.
    const int rounds = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 5;

    QTemporaryDir dir;
    std::printf("best of %d rounds, pause between pages excluded\n", rounds);
    for (int pages : { 10, 100 }) {
        const QString path = dir.filePath(QStringLiteral("article-%1.pdf").arg(pages));
        if (!PdfFixtures::writeTextPdf(path, PdfFixtures::journalArticle(pages))) {
            std::fprintf(stderr, "could not write the test documents\n");
            return 1;
        }
        // The temporary string behind qPrintable lives until the call has returned, so the label
        // stays valid inside report().
        report(qPrintable(QStringLiteral("Journal article, %1 pages").arg(pages)), path, pages, rounds);
    }
    reportCorpus(rounds);
    reportRealPapers(rounds);
    return 0;
}
