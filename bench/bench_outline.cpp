// The outline's speed figures: the request body of a 2,000-paragraph paper,
// the walk of a 500-section answer, and putting back a cached outline of 500
// sections (reading the cache file and resetting the outline model), and
// finding the 500 sections again after the paper was segmented anew, every
// paragraph numbered afresh and every one of a section's page agreeing with
// its opening words (the costliest page to choose on).
// Medians over the rounds; run in a Release build.
//
//   bench_outline [rounds]

#include "benchprobes.h"
#include "reading/outlineplacement.h"
#include "reading/tocanswer.h"
#include "reading/toccache.h"
#include "reading/tocmodel.h"
#include "reading/tocprompt.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

template<typename F> QList<double> timeRounds(int rounds, F &&work)
{
    QList<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        ms.append(timer.nsecsElapsed() / 1e6);
    }
    return ms;
}

QList<Section> sections(int count)
{
    QList<Section> list;
    for (int i = 0; i < count; ++i)
        list.append(Section { QStringLiteral("s%1").arg(i + 1), 1 + i % 3,
            QStringLiteral("%1 A section heading of ordinary length number %1").arg(i + 1), i * 4, i / 3 });
    return list;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QStandardPaths::setTestModeEnabled(true);

    // About 700 characters a paragraph, with quotes and non-ASCII text to escape.
    BlockList blocks;
    const QString sentence
        = QStringLiteral("We measure the \"effect\" of δ on the baseline (see Fig. 3) and report 95 % intervals. ");
    for (int i = 0; i < 2000; ++i) {
        Block b;
        b.id = i;
        b.page = i / 12;
        b.text = sentence.repeated(8);
        blocks.append(b);
    }
    qsizetype bodySize = 0;
    const QList<double> body = timeRounds(rounds, [&] { bodySize = TocPrompt::requestBody(blocks).size(); });
    std::printf("request body, 2000 paragraphs (%lld chars): median %.2f ms, max %.2f ms\n",
        static_cast<long long>(bodySize), median(body), *std::max_element(body.begin(), body.end()));

    QJsonArray array;
    for (const Section &s : sections(500))
        array.append(QJsonObject { { "id", s.id }, { "level", s.level }, { "title", s.title },
            { "start_block", s.startBlockId }, { "children", QJsonArray() } });
    const QString answer = QStringLiteral("Here is the outline:\n")
        + QString::fromUtf8(QJsonDocument(QJsonObject { { "sections", array } }).toJson(QJsonDocument::Compact));
    QHash<int, int> pages;
    for (const Block &b : blocks)
        pages.insert(b.id, b.page);
    const QList<double> walk = timeRounds(rounds, [&] { TocAnswer::parse(answer, pages); });
    std::printf("walk of a 500-section answer: median %.2f ms, max %.2f ms\n", median(walk),
        *std::max_element(walk.begin(), walk.end()));

    const QString paperA(64, u'a');
    const QString paperB(64, u'b');
    {
        TocCache cache;
        cache.setPaper(paperA);
        cache.put(QStringLiteral("model"), QStringLiteral("0123456789abcdef"), sections(500));
        cache.put(TocCache::StructuralModel, TocCache::StructuralPrompt, sections(120));
        cache.flush();
    }
    TocCache cache;
    TocModel model;
    const QList<double> restore = timeRounds(rounds, [&] {
        cache.setPaper(paperB);
        cache.setPaper(paperA);
        model.setSections(cache.sectionsFor(QStringLiteral("model"), QStringLiteral("0123456789abcdef")));
    });
    std::printf("cached outline of 500 sections put back: median %.2f ms, max %.2f ms (%d rows)\n", median(restore),
        *std::max_element(restore.begin(), restore.end()), model.rowCount());

    QList<Section> made = sections(500);
    OutlinePlacement::anchor(made, blocks);
    BlockList resplit = blocks;
    for (Block &b : resplit)
        b.id += 10000;
    int found = 0;
    const QList<double> replace = timeRounds(rounds, [&] {
        const QList<Section> placed = OutlinePlacement::place(made, resplit);
        found = int(std::count_if(
            placed.cbegin(), placed.cend(), [](const Section &section) { return section.startBlockId >= 0; }));
    });
    std::printf("500 sections found again in a new split of 2000 paragraphs: median %.2f ms, max %.2f ms (%d found)\n",
        median(replace), *std::max_element(replace.begin(), replace.end()), found);
    return 0;
}
