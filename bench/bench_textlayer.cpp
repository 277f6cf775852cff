// The text layer against the Qt PDF line reader it replaced, on a generated
// two-column journal article: reading one page, a selection press and drag
// step on a prepared page (GUI-thread work), and the memory the prepared
// layers of every page hold.
//
// Usage: bench_textlayer [pages] [steps]
//   bench_textlayer memory [pages]   prepares every page; run it under
//                                    /usr/bin/time -v for the peak RSS.
//   bench_textlayer blocks [pages]   prints the splitter's blocks of the
//                                    article, to look at their quality.
//   bench_textlayer write pages file writes the article, to open it in the
//                                    program.

#include "pdffixtures.h"

#include "paper/paragraphsplitter.h"
#include "paper/pdfselectionmodel.h"
#include "paper/pdftextdocument.h"
#include "paper/pdftextlines.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPdfDocument>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Gathers timings in milliseconds and reduces them to one printed line. Adding a sample is only an
// append; sorting waits until print().
struct Stats
{
    std::vector<double> ms;
    void print(const char *label) const
    {
        // With no samples the mean would divide by zero and there would be no last element to
        // read, so no line is printed.
        if (ms.empty())
            return;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        double sum = 0;
        for (double v : sorted)
            sum += v;
        // Both ranks are plain indexes without interpolation. With 30 samples the median is index
        // 15, the upper of the two middle values, and p99 is index 30 * 99 / 100 = 29, which is
        // the maximum. The two differ only from 101 samples on.
        std::printf("  %-34s mean %7.3f ms  median %7.3f ms  p99 %7.3f ms  max %7.3f ms  (n=%zu)\n", label,
            sum / double(sorted.size()), sorted.at(sorted.size() / 2), sorted.at(sorted.size() * 99 / 100),
            sorted.back(), sorted.size());
    }
};

// Reads nanoseconds because elapsed() counts whole milliseconds and would report a shorter step as
// 0.
double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// ru_maxrss is in kilobytes on Linux. It is a high-water mark that never falls, so a second
// reading shows growth only beyond the earlier peak.
long peakRssMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

int memoryRun(const QString &path, int pages)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None)
        return 1;
    const long before = peakRssMb();
    // Declared after the document it points to, so it is destroyed first.
    PdfSelectionModel model(&document);
    model.setDocumentSource(path, QString());
    QElapsedTimer timer;
    timer.start();
    for (int page = 0; page < pages; ++page)
        model.debugLineRects(page); // prepares the page on this thread
    std::printf("prepared %d pages in %.0f ms; peak RSS %ld MB before, %ld MB after\n", pages, msSince(timer), before,
        peakRssMb());
    return 0;
}

void printBlocks(const QString &path)
{
    PdfTextDocument document;
    document.load(path);
    // The variable's value is a zero-based page index; text that is not a number reads as 0, the
    // first page. Its spans are then printed instead of the blocks.
    if (qEnvironmentVariableIsSet("BENCH_LINES")) {
        const PdfTextLayer layer = document.layer(qEnvironmentVariableIntValue("BENCH_LINES"));
        // A span's start and end are offsets into the layer's whole text; at most 40 characters of
        // each are shown.
        for (const PdfSelection::Span &s : layer.spans())
            std::printf("(%.0f,%.0f %.0fx%.0f) %s\n", s.rect.x(), s.rect.y(), s.rect.width(), s.rect.height(),
                qPrintable(layer.text().mid(s.start, std::min(40, s.end - s.start))));
        return;
    }
    for (const Block &b : ParagraphSplitter::extract(document, 0, {})) {
        std::printf("[%d] page %d kind %d (%.0f,%.0f %.0fx%.0f) %s\n", b.id, b.page, b.kind, b.bbox.x(), b.bbox.y(),
            b.bbox.width(), b.bbox.height(), qPrintable(b.text.left(100)));
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before the application object, whose constructor loads the platform plugin. A
    // platform already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 3 && args.at(1) == QStringLiteral("write"))
        return PdfFixtures::writeTextPdf(args.at(3), PdfFixtures::journalArticle(args.at(2).toInt())) ? 0 : 1;
    const bool memory = args.size() > 1 && args.at(1) == QStringLiteral("memory");
    const bool blocks = args.size() > 1 && args.at(1) == QStringLiteral("blocks");
    // The page count is the second argument after a mode word and the first otherwise: "memory 50"
    // and "50 500" both give 50 pages, the latter with 500 steps. Text that is not a number
    // becomes 0 and is raised to 1.
    const int pages = std::max(
        1, args.value(memory || blocks ? 2 : 1, blocks ? QStringLiteral("4") : QStringLiteral("300")).toInt());
    const int steps = std::max(1, args.value(2, QStringLiteral("2000")).toInt());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("article.pdf"));
    const bool columns = qEnvironmentVariableIsSet("BENCH_COLUMNS");
    if (!PdfFixtures::writeTextPdf(
            path, columns ? PdfFixtures::twoColumnDocument(pages) : PdfFixtures::journalArticle(pages))) {
        std::fprintf(stderr, "could not write the test document\n");
        return 1;
    }
    if (memory)
        return memoryRun(path, pages);
    if (blocks) {
        printBlocks(path);
        return 0;
    }

    std::printf("%d-page two-column article\n", pages);
    // Caps the pages that are read, not the document: by default the file has 300 pages and 30 of
    // them are timed.
    const int sample = std::min(pages, 30);
    {
        Stats layer;
        Stats qtpdf;
        PdfTextDocument text;
        text.load(path);
        QPdfDocument document;
        document.load(path);
        for (int page = 0; page < sample; ++page) {
            QElapsedTimer timer;
            timer.start();
            const PdfTextLayer l = text.layer(page, true);
            layer.ms.push_back(msSince(timer));
            // The old reader is slow enough that a few pages tell.
            if (page >= 5)
                continue;
            timer.restart();
            QString raw;
            PdfTextLines::pageLines(&document, page, &raw, 1);
            qtpdf.ms.push_back(msSince(timer));
        }
        std::printf("reading one page (text, spans%s):\n", "");
        layer.print("text layer (with links)");
        qtpdf.print("Qt PDF line reader (refined)");
    }
    {
        // A fresh document and model, so nothing the reading test loaded into its own objects is
        // reused here.
        QPdfDocument document;
        document.load(path);
        PdfSelectionModel model(&document);
        model.setDocumentSource(path, QString());
        Stats first;
        Stats press;
        Stats drag;
        // Must run before the presses: they pick only from these sampled pages, so each one lands
        // on a page already prepared.
        for (int page = 0; page < sample; ++page) {
            QElapsedTimer timer;
            timer.start();
            model.debugLineRects(page); // prepares the page on this thread, as a paper without a file does
            first.ms.push_back(msSince(timer));
        }
        // A fixed seed repeats the same draws from run to run. The high 16 bits are used because
        // the low bits of such a generator have short periods. The first step gives 3429651764,
        // whose high half is 52332, so next(30) returns 12. The range must be above 0.
        unsigned state = 7;
        auto next = [&state](int range) {
            state = state * 1103515245u + 12345u;
            return int((state >> 16) % unsigned(range));
        };
        for (int s = 0; s < steps; ++s) {
            const int page = next(sample);
            // x falls in 54 to 557 and y in 80 to 729.
            const QPointF at(54 + next(504), 80 + next(650));
            QElapsedTimer timer;
            timer.start();
            model.beginAt(page, at, 1 + s % 3);
            press.ms.push_back(msSince(timer));
            // Each offset is taken from the press point, not from the previous step, so the
            // selection grows from (17, 23) to (68, 92). Every press yields four drag samples,
            // 8000 by default.
            for (int d = 1; d <= 4; ++d) {
                timer.restart();
                model.extendTo(page, at + QPointF(d * 17, d * 23));
                model.polygonsOnPage(page);
                drag.ms.push_back(msSince(timer));
            }
        }
        std::printf("selection on the GUI thread:\n");
        first.print("preparing a page on this thread");
        press.print("press on a prepared page");
        drag.print("drag step + highlight polygons");
    }
    return 0;
}
