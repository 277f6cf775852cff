// Speed of the research pane and the project report over a 10,000-paper
// project with 3,500 quick interpretations by another member and a category
// system of 40 categories, with the real services and the real pane on screen
// (offscreen):
//  - opening the pane: loading it and its first frame;
//  - switching to each tab: the switch and its frame;
//  - a store change (one interpretation arrives): the pane reading everything
//    again, and its frame;
//  - the service readers the pane calls, one by one, on a fresh revision;
//  - exporting the project report.
// Every figure is GUI-thread work; targets: under 50 ms for the pane, under
// 2 s for the report.
//   QT_QPA_PLATFORM=offscreen QSG_RENDER_LOOP=basic bench_research [rounds] [readers]
// ("readers": the service readers only, without the pane)

#include "analysis/analysisstore.h"
#include "benchprobes.h"
#include "benchservices.h"
#include "frameprobe.h"
#include "library/librarydb.h"
#include "research/analysisexporter.h"
#include "research/libraryanalysisservice.h"
#include "researchfixture.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace ResearchFixture;

const char *scene = R"(
import QtQuick
import Vellora

Window {
    width: 900
    height: 1000
    visible: true
    property Item pane: loader.item
    Loader {
        id: loader
        objectName: "loader"
        anchors.fill: parent
        active: false
        sourceComponent: ResearchPane {}
    }
}
)";

const QString Project = QStringLiteral("bench-project");

void storeObject(LibraryDb &db, const QString &type, const QString &id, const QJsonObject &data, int version)
{
    SyncObject o;
    o.id = id;
    o.projectId = Project;
    o.type = type;
    o.updatedAt = data.value(QStringLiteral("updatedAt")).toString();
    o.updatedBy = Other;
    o.version = version;
    o.data = data;
    BenchServices::storeAsPulled(db, o);
}

void storeInterpretation(LibraryDb &db, int i, const QString &updatedAt, int version)
{
    storeObject(
        db, QStringLiteral("paper_analysis"), interpretationId(Project, i), interpretationData(i, updatedAt), version);
}

void fill(LibraryDb &db)
{
    db.beginBatch();
    for (int i = 0; i < Items; ++i)
        db.localUpsert(Project, itemId(i), QStringLiteral("item"), itemData(i), false, Other);
    for (int i = 0; i < Interpreted; ++i)
        storeInterpretation(db, i, InterpretedAt, i + 1);
    int version = Interpreted + 1;
    for (const QString &kind : LibraryAnalysisService::analysisKinds())
        storeObject(db, QStringLiteral("library_analysis"), analysisId(Project, kind), analysisData(kind), version++);
    db.commitBatch();
}

void report(const char *label, const QList<double> &values)
{
    std::printf("  %-34s median %8.2f ms   worst %8.2f ms\n", label, percentile(values, 0.5), percentile(values, 1.0));
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const bool readersOnly = argc > 2 && qstrcmp(argv[2], "readers") == 0;
    BenchServices bench;
    AppServices &services = bench.services;
    LibraryDb *db = bench.db;
    auto *research = bench.service<LibraryAnalysisService>("research");
    auto *exporter = bench.service<AnalysisExporter>("exporter");
    if (!bench.openProject(Project))
        return 1;
    QElapsedTimer clock;
    clock.start();
    fill(*db);
    std::printf("%d items, %d interpreted, %d categories; stored in %.0f ms\n", Items, Interpreted,
        Dimensions * CategoriesPerDimension, clock.nsecsElapsed() / 1e6);

    // A collaborator's new version of one interpretation arrives, as a pull
    // stores it; the store tells everything that it changed.
    int arrivals = 0;
    const auto storeChange = [&] {
        ++arrivals;
        storeInterpretation(*db, arrivals % Interpreted,
            QStringLiteral("2026-12-03T10:%1:00Z").arg(arrivals % 60, 2, 10, QLatin1Char('0')), 100000 + arrivals);
        Q_EMIT services.analysisStore()->changed();
    };
    storeChange();
    waitFor([] { return false; }, 400); // the paper list's delayed reload

    // The readers the pane calls, each first on a fresh revision.
    {
        const QString someCategory = QStringLiteral("d0c3");
        AnalysisStore *store = services.analysisStore();
        struct Reader
        {
            const char *label;
            std::function<void()> call;
        };
        const QList<Reader> readers = {
            { "digestCount + canRun",
                [&] {
                    (void)research->digestCount();
                    (void)research->canRun();
                } },
            { "result + has + stamp (7 kinds)",
                [&] {
                    for (const QString &kind : LibraryAnalysisService::analysisKinds()) {
                        (void)research->result(kind);
                        (void)research->has(kind);
                        (void)research->authorOf(kind);
                        (void)research->updatedAtOf(kind);
                        (void)research->paperCountOf(kind);
                    }
                } },
            { "isStale (7 kinds)",
                [&] {
                    for (const QString &kind : LibraryAnalysisService::analysisKinds())
                        (void)research->isStale(kind);
                } },
            { "paperTitle x 100",
                [&] {
                    for (int i = 0; i < 100; ++i)
                        (void)research->paperTitle(paperId(i * 31));
                } },
            { "categoryPapers", [&] { (void)research->categoryPapers(someCategory); } },
            { "unclassifiedPapers", [&] { (void)research->unclassifiedPapers(); } },
            { "all of the above",
                [&] {
                    (void)research->digestCount();
                    (void)research->canRun();
                    for (const QString &kind : LibraryAnalysisService::analysisKinds()) {
                        (void)research->result(kind);
                        (void)research->has(kind);
                        (void)research->authorOf(kind);
                        (void)research->updatedAtOf(kind);
                        (void)research->paperCountOf(kind);
                        (void)research->isStale(kind);
                    }
                    for (int i = 0; i < 100; ++i)
                        (void)research->paperTitle(paperId(i * 31));
                    (void)research->categoryPapers(someCategory);
                    (void)research->unclassifiedPapers();
                } },
            // What the readers rest on, one part at a time.
            { "  store: index rows", [&] { (void)store->indexEntries(QStringLiteral("quick")); } },
            { "  store: rows shown", [&] { (void)store->shownInterpretationRows(QStringLiteral("quick")); } },
            { "  store: interpretations", [&] { (void)store->interpretations(QStringLiteral("quick")); } },
            { "  store: category system",
                [&] { (void)store->libraryAnalysis(QStringLiteral("taxonomy"), QString()); } },
        };
        std::printf("service readers on a fresh revision (first call / again), %d rounds:\n", rounds);
        for (const Reader &reader : readers) {
            QList<double> first;
            QList<double> again;
            QList<double> firstCpu;
            for (int r = 0; r < rounds; ++r) {
                storeChange();
                clock.restart();
                double cpu = threadCpuMs();
                reader.call();
                firstCpu.append(threadCpuMs() - cpu);
                first.append(clock.nsecsElapsed() / 1e6);
                clock.restart();
                reader.call();
                again.append(clock.nsecsElapsed() / 1e6);
            }
            std::printf("  %-34s first: median %8.2f ms (thread CPU %8.2f ms) worst %8.2f ms;  again: median %8.2f "
                        "ms\n",
                reader.label, percentile(first, 0.5), percentile(firstCpu, 0.5), percentile(first, 1.0),
                percentile(again, 0.5));
        }
    }

    if (readersOnly)
        return 0;

    QQuickWindow *window = bench.load(scene);
    if (!window)
        return 1;
    auto *loader = window->findChild<QObject *>(QStringLiteral("loader"));
    FrameProbe probe(window);
    const auto nextFrame = [&] { return probe.next(5000); };
    nextFrame();

    std::printf("research pane on screen, %d rounds (GUI-thread work, event + frame):\n", rounds);
    QList<double> opens;
    QList<double> openCpu;
    QList<double> openSettle;
    for (int r = 0; r < rounds; ++r) {
        loader->setProperty("active", false);
        nextFrame();
        storeChange();
        // The page's result and the rows below the first screen are made
        // after the first frame: the longest stretch from the open until all
        // is made is the figure that counts, the first frame the one seen.
        StallProbe stall;
        stall.start();
        clock.restart();
        const double cpu = threadCpuMs();
        loader->setProperty("active", true);
        const double loadMs = clock.nsecsElapsed() / 1e6;
        opens.append(loadMs + std::max(0.0, nextFrame()));
        waitFor([] { return false; }, 300);
        openCpu.append(threadCpuMs() - cpu);
        stall.stopMs();
        openSettle.append(stall.longestCpuMs());
    }
    report("open the pane (to its first frame)", opens);
    report("  (longest stretch until settled)", openSettle);
    report("  (thread CPU time until settled)", openCpu);

    QObject *pane = window->property("pane").value<QObject *>();
    auto *tabs = pane ? pane->property("tabs").value<QObject *>() : nullptr;
    if (!tabs) {
        std::fprintf(stderr, "the pane has no tabs\n");
        return 1;
    }
    // The first round shows each tab for the first time; a page may go on
    // making what comes into view after its first frame, so the longest
    // stretch of work until it has settled is measured too.
    QList<double> switches;
    QList<double> firstShows;
    QList<double> settleCpu;
    QList<double> firstShowSettle;
    for (int r = 0; r < rounds; ++r) {
        storeChange();
        waitFor([] { return false; }, 50);
        for (int t = 1; t <= 7; ++t) {
            StallProbe stall;
            stall.start();
            clock.restart();
            tabs->setProperty("currentIndex", t % 7);
            const double setMs = clock.nsecsElapsed() / 1e6;
            const double total = setMs + std::max(0.0, nextFrame());
            waitFor([] { return false; }, 150);
            stall.stopMs();
            (r == 0 ? firstShows : switches).append(total);
            settleCpu.append(stall.longestCpuMs());
            if (r == 0)
                firstShowSettle.append(stall.longestCpuMs());
        }
    }
    report("show a tab the first time", firstShows);
    // The categories tab is shown with the pane.
    for (int t = 1; t < 7; ++t) {
        std::printf("    %-32s %8.2f ms   longest stretch until settled %8.2f ms\n",
            qPrintable(LibraryAnalysisService::analysisKinds().value(t % 7)), firstShows.value(t - 1),
            firstShowSettle.value(t - 1));
    }
    report("switch to a tab again", switches);
    report("  (longest stretch until settled)", settleCpu);

    // Scrolling the longest page to its end a screen at a time.
    {
        tabs->setProperty("currentIndex", 2);
        nextFrame();
        QObject *scroll = pane->property("conScroll").value<QObject *>();
        QList<double> steps;
        StallProbe stall;
        stall.start();
        for (int k = 0; scroll && k < 200; ++k) {
            const double y = scroll->property("contentY").toDouble();
            const double end = scroll->property("contentHeight").toDouble() - scroll->property("height").toDouble();
            if (y >= end - 1)
                break;
            clock.restart();
            scroll->setProperty("contentY", std::min(end, y + scroll->property("height").toDouble()));
            const double setMs = clock.nsecsElapsed() / 1e6;
            steps.append(setMs + std::max(0.0, nextFrame()));
            waitFor([] { return false; }, 20);
        }
        stall.stopMs();
        std::printf("scrolled the consensus tab in %lld screens; longest stretch of work %.2f ms\n",
            static_cast<long long>(steps.size()), stall.longestCpuMs());
        report("  a screen down (event + frame)", steps);
    }

    QList<double> changes;
    for (int r = 0; r < rounds; ++r) {
        clock.restart();
        storeChange();
        const double eventMs = clock.nsecsElapsed() / 1e6;
        changes.append(eventMs + std::max(0.0, nextFrame()));
    }
    report("a store change with the pane open", changes);

    QList<double> exports;
    QList<double> exportCpu;
    qsizetype size = 0;
    for (int r = 0; r < rounds; ++r) {
        storeChange();
        clock.restart();
        const double cpu = threadCpuMs();
        size = exporter->projectMarkdown().size();
        exports.append(clock.nsecsElapsed() / 1e6);
        exportCpu.append(threadCpuMs() - cpu);
    }
    std::printf("project report (%lld characters):\n", static_cast<long long>(size));
    report("export", exports);
    report("  (its thread CPU time)", exportCpu);
    return 0;
}
