// Pages per second of the built-in paragraph splitter on generated
// two-column journal articles of 10 and 100 pages (running heads, footnotes,
// a figure caption, hyphenated line ends, ligatures), without the pause
// between pages, against `pdftotext -layout` on the same file in the same run.
//
// Usage: bench_splitter [rounds]

#include "pdffixtures.h"

#include "paper/paragraphsplitter.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

struct Timing
{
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
        timing.add(timer.nsecsElapsed());
        *blockCount = int(result.blocks.size());
    }
    return timing;
}

Timing timePdftotext(const QString &program, const QString &path, const QString &out, int rounds, bool *ok)
{
    Timing timing;
    *ok = true;
    for (int r = 0; r < rounds; ++r) {
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        process.start(program, { QStringLiteral("-layout"), path, out });
        *ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
        timing.add(timer.nsecsElapsed());
        if (!*ok)
            break;
    }
    return timing;
}

void report(const char *label, const QString &path, int pages, int rounds)
{
    QTemporaryDir dir;
    int blocks = 0;
    const Timing splitter = timeSplitter(path, rounds, &blocks);
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    std::printf("%s: %d pages, %d blocks\n", label, pages, blocks);
    std::printf("  built-in splitter : %9.1f ms  %8.1f pages/s\n", splitter.ms(), pages / (splitter.ms() / 1000));
    if (program.isEmpty()) {
        std::printf("  pdftotext not found; no comparison\n");
        return;
    }
    bool ok = false;
    const Timing reference = timePdftotext(program, path, dir.filePath(QStringLiteral("out.txt")), rounds, &ok);
    if (!ok) {
        std::printf("  pdftotext failed; no comparison\n");
        return;
    }
    std::printf("  pdftotext -layout : %9.1f ms  %8.1f pages/s\n", reference.ms(), pages / (reference.ms() / 1000));
    std::printf("  ratio splitter / pdftotext: %.2fx (target <= 3x)\n", splitter.ms() / reference.ms());
}

} // namespace

int main(int argc, char **argv)
{
    // QPdfWriter needs a GUI application for its fonts.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rounds = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 5;

    QTemporaryDir dir;
    std::printf("best of %d rounds, pause between pages excluded\n", rounds);
    for (int pages : { 10, 100 }) {
        const QString path = dir.filePath(QStringLiteral("article-%1.pdf").arg(pages));
        if (!PdfFixtures::writeTextPdf(path, PdfFixtures::journalArticle(pages))) {
            std::fprintf(stderr, "could not write the test documents\n");
            return 1;
        }
        report(qPrintable(QStringLiteral("Journal article, %1 pages").arg(pages)), path, pages, rounds);
    }
    return 0;
}
