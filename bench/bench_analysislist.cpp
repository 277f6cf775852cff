// Speed of the library pane over a 10,000-paper project (or as many as asked),
// 3,000 of them interpreted by another member and 500 close-read in part,
// with the real services and the real pane on screen (offscreen):
//  - a full reload of the interpretation list;
//  - each filter change: the model's own work, and the whole change until the
//    pane has drawn the narrowed list;
//  - the counts the pane reads after each change, a batch's live mark;
//  - scrolling the list a screenful at a time: work per step and its frame,
//    and how many rows the view built;
//  - one interpretation stored with the pane on screen: the longest stall;
//  - starring every shown paper of a filtered view;
//  - the library's own changes, each as the longest stretch the window's
//    thread was held: one edit, one removal, 50 edits in a row, switching
//    to the project as at sign-in, and a sync landing 200 changes;
//  - the program started again over that library: building the services
//    and loading the pane, then the longest hold until every paper shows.
// The server is this computer's closed port 9: the project's members are
// asked for at each switch, and a name look-up would time the network.
//   QT_QPA_PLATFORM=offscreen QSG_RENDER_LOOP=basic bench_analysislist [rounds] [scroll steps] [papers]
// Or only a first pull of that many papers into an empty project with the
// pane on screen, landing a page at a time, each ending in a read of every
// item on the library's worker: the longest hold of the window at each
// landing, and what the paper list spent of it.
//   ... bench_analysislist pull [papers, 90000] [page, 2500]

#include "analysis/analysisids.h"
#include "analysis/analysislistmodel.h"
#include "analysis/analysisstore.h"
#include "benchhome.h"
#include "benchprobes.h"
#include "benchservices.h"
#include "core/activitymarks.h"
#include "frameprobe.h"
#include "library/librarydb.h"
#include "library/librarymodel.h"
#include "library/projectcontroller.h"
#include "library/syncengine.h"
#include "sharing/payloadcodec.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonArray>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

namespace {

int Items = 10000;
constexpr int Interpreted = 3000;
constexpr int CloseRead = 500;

const char *scene = R"(
import QtQuick
import Vellora

Window {
    width: 420
    height: 900
    visible: true
    property alias pane: pane
    LibraryPane {
        id: pane
        anchors.fill: parent
    }
}
)";

QString paperId(int i)
{
    return QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0'));
}

// One interpretation by another member, stored and indexed as a pull does.
void store(LibraryDb &db, const QString &project, int i, const QString &kind, const QJsonObject &result,
    const QString &updatedAt)
{
    SyncObject o;
    o.id = AnalysisIds::interpretationObjectId(project, paperId(i), kind, QStringLiteral("bob"));
    o.projectId = project;
    o.type = QStringLiteral("paper_analysis");
    o.updatedAt = updatedAt;
    o.updatedBy = QStringLiteral("bob");
    o.version = i + 1;
    o.data = QJsonObject { { QStringLiteral("paperId"), paperId(i) }, { QStringLiteral("kind"), kind },
        { QStringLiteral("author"), QStringLiteral("bob") },
        { QStringLiteral("authorEmail"), QStringLiteral("bob@example.org") },
        { QStringLiteral("model"), QStringLiteral("m") }, { QStringLiteral("inputHash"), QStringLiteral("h") },
        { QStringLiteral("status"), i % 97 == 0 ? QStringLiteral("failed") : QStringLiteral("ok") },
        { QStringLiteral("title"), QString() }, { QStringLiteral("codec"), QStringLiteral("zlib-b64") },
        { QStringLiteral("payload"), encodePayload(result) }, { QStringLiteral("updatedAt"), o.updatedAt },
        { QStringLiteral("history"), QJsonArray() } };
    BenchServices::storeAsPulled(db, o);
}

QJsonObject quickResult(int i)
{
    static const char *levels[] = { "high", "medium", "low", "unclear" };
    static const char *advice[] = { "read_full", "read_method_experiments", "background", "low_relevance" };
    return QJsonObject { { QStringLiteral("oneLiner"),
                             QStringLiteral("Paper %1 shows that sleep helps the recall of new words.").arg(i) },
        { QStringLiteral("relevance"), QJsonObject { { QStringLiteral("level"), levels[i % 4] } } },
        { QStringLiteral("advice"), QJsonObject { { QStringLiteral("code"), advice[i % 4] } } } };
}

void fill(LibraryDb &db, const QString &project)
{
    db.beginBatch();
    for (int i = 0; i < Items; ++i) {
        const QJsonObject item { { QStringLiteral("title"),
                                     QStringLiteral("A study of reading machines, part %1").arg(i) },
            { QStringLiteral("paperId"), paperId(i) },
            { QStringLiteral("creators"),
                QJsonArray { QStringLiteral("Ada Lovelace"), QStringLiteral("Alan Turing") } },
            { QStringLiteral("year"), 1990 + i % 35 }, { QStringLiteral("publication"), QStringLiteral("NeurIPS") },
            { QStringLiteral("localPath"), QStringLiteral("/home/reader/papers/paper-%1.pdf").arg(i) },
            { QStringLiteral("toRead"), i % 10 == 0 }, { QStringLiteral("excluded"), i % 50 == 0 } };
        db.localUpsert(
            project, QStringLiteral("item-%1").arg(i), QStringLiteral("item"), item, false, QStringLiteral("u1"));
    }
    const QString at = QStringLiteral("2026-12-01T10:00:00Z");
    for (int i = 0; i < Interpreted; ++i)
        store(db, project, i * 3, QStringLiteral("quick"), quickResult(i), at);
    for (int i = 0; i < CloseRead; ++i) {
        QJsonObject modules;
        for (int m = 0; m < 1 + i % 9; ++m)
            modules.insert(
                QStringLiteral("m%1").arg(m), QJsonObject { { QStringLiteral("summary"), QStringLiteral("s") } });
        store(db, project, i * 6, QStringLiteral("deep"), QJsonObject { { QStringLiteral("modules"), modules } }, at);
    }
    db.commitBatch();
}

// The longest GUI-thread stall from the start of `act` until `settled`
// holds and then a quarter of a second more (a store change's refresh and
// the frames after it included).
// On a loaded machine a hold also counts time the thread waited to run; the
// longest stretch of its own work is kept too, until takeWorstWork().
double WorstWorkMs = 0;

double longestHold(
    const std::function<void()> &act, const std::function<bool()> &settled = [] { return true; })
{
    StallProbe stall;
    stall.start();
    act();
    waitFor(settled, 120000);
    waitFor([] { return false; }, AnalysisListModel::ReloadDelayMs + 250);
    const double hold = stall.stopMs();
    WorstWorkMs = std::max(WorstWorkMs, stall.longestCpuMs());
    return hold;
}

double takeWorstWork()
{
    return std::exchange(WorstWorkMs, 0.0);
}

// The library's own changes with the pane on screen.
void libraryChanges(BenchServices &bench, const QString &project, int rounds)
{
    AppServices &services = bench.services;
    LibraryDb &db = *bench.db;
    auto *library = bench.service<LibraryModel>("libraryModel");
    auto *list = bench.service<AnalysisListModel>("analysisList");
    auto *projects = bench.service<ProjectController>("projects");
    const auto itemId = [](int i) { return QStringLiteral("item-%1").arg(i); };
    int next = 0; // items edited or removed so far, from the middle of the library on
    const auto middle = [&] { return Items / 2 + next++; };
    std::printf("the library's own changes, %d papers, longest GUI-thread stall (median / worst of %d):\n",
        library->count(), rounds);

    QList<double> edits;
    QList<double> removals;
    double editWork = 0;
    double removalWork = 0;
    takeWorstWork();
    for (int r = 0; r < rounds; ++r) {
        const QString id = itemId(middle());
        edits.append(longestHold([&] {
            library->updateItem(id, { { QStringLiteral("title"), QStringLiteral("Edited title %1").arg(r) } });
        }));
        editWork = std::max(editWork, takeWorstWork());
        const QString gone = itemId(middle());
        removals.append(longestHold([&] { library->removeItem(gone); }));
        removalWork = std::max(removalWork, takeWorstWork());
    }
    std::printf("  one edit: %.1f / %.1f ms (work at most %.1f ms)\n  one removal: %.1f / %.1f ms (work at most "
                "%.1f ms)\n",
        percentile(edits, 0.5), percentile(edits, 1.0), editWork, percentile(removals, 0.5), percentile(removals, 1.0),
        removalWork);

    // 50 edits as they come from the reader or the metadata look-ups: each
    // in an event of its own, one after the other; then the same 50 in one
    // go, as one event.
    {
        QList<int> picked;
        for (int k = 0; k < 50; ++k)
            picked.append(middle());
        int done = 0;
        QElapsedTimer clock;
        clock.start();
        const double hold = longestHold(
            [&] {
                for (int k = 0; k < 50; ++k) {
                    QTimer::singleShot(0, library, [&, k] {
                        library->updateItem(itemId(picked.at(k)), { { QStringLiteral("year"), 1900 + k } });
                        ++done;
                    });
                }
            },
            [&] { return done == 50; });
        QElapsedTimer oneGo;
        oneGo.start();
        for (int k = 0; k < 50; ++k)
            library->updateItem(itemId(picked.at(k)), { { QStringLiteral("year"), 2000 + k } });
        const double oneGoMs = oneGo.nsecsElapsed() / 1e6;
        waitFor([] { return false; }, AnalysisListModel::ReloadDelayMs + 250);
        std::printf("  50 edits in a row, one event each: %.1f ms (work at most %.1f ms); the 50 in one event: %.1f ms "
                    "(%.2f ms an edit)\n",
            hold, takeWorstWork(), oneGoMs, oneGoMs / 50);
    }

    // Another project and back: the path of a sign-in, whose items are read
    // on a worker and shown when they are in.
    {
        const QString other = QStringLiteral("bench-other");
        const int papers = library->count();
        db.replaceProjects({ { project, QStringLiteral("Bench"), QString(), QStringLiteral("owner"), 1 },
            { other, QStringLiteral("Other"), QString(), QStringLiteral("owner"), 1 } });
        // The project list read again shows the project afresh.
        Q_EMIT bench.service<AuthController>("auth")->authenticatedChanged();
        waitFor([&] { return list->totalPapers() == papers; }, 60000);
        // What a full read shows, as the project is shown again.
        waitFor([] { return false; }, 2000);
        const int interpreted = list->interpretedCount();
        QList<double> switches;
        QList<double> shownAfter;
        for (int r = 0; r < std::min(rounds, 5); ++r) {
            projects->selectProject(other);
            waitFor([&] { return library->itemsProjectId() == other; }, 60000);
            waitFor([] { return false; }, 300);
            QElapsedTimer shown;
            switches.append(longestHold(
                [&] {
                    shown.start();
                    projects->selectProject(project);
                },
                [&] { return list->totalPapers() == papers && list->interpretedCount() == interpreted; }));
            shownAfter.append(shown.nsecsElapsed() / 1e6);
        }
        std::printf("  switching to the project (as at sign-in): %.1f / %.1f ms; %d papers shown after %.0f ms\n",
            percentile(switches, 0.5), percentile(switches, 1.0), list->totalPapers(), percentile(shownAfter, 0.5));
        std::printf("    its work at most %.1f ms\n", takeWorstWork());
    }

    // A sync lands with 200 changes by others: 150 papers edited, 40 new,
    // 10 removed.
    {
        QList<double> landings;
        qint64 version = 1000000;
        for (int r = 0; r < rounds; ++r) {
            db.beginBatch();
            for (int k = 0; k < 200; ++k) {
                SyncObject o;
                o.projectId = project;
                o.type = QStringLiteral("item");
                o.version = ++version;
                o.updatedBy = QStringLiteral("bob");
                if (k < 150) {
                    o.id = itemId(middle());
                    db.getObject(project, o.id, o);
                    o.data.insert(QStringLiteral("publication"), QStringLiteral("Changed by Bob %1").arg(r));
                    o.version = ++version;
                } else if (k < 190) {
                    o.id = QStringLiteral("new-%1-%2").arg(r).arg(k);
                    o.data = QJsonObject { { QStringLiteral("title"), QStringLiteral("New from Bob %1").arg(k) },
                        { QStringLiteral("paperId"), QStringLiteral("new-paper-%1-%2").arg(r).arg(k) } };
                } else {
                    o.id = itemId(middle());
                    db.getObject(project, o.id, o);
                    o.deleted = true;
                    o.version = ++version;
                }
                BenchServices::storeAsPulled(db, o);
            }
            db.commitBatch();
            landings.append(longestHold([&] { Q_EMIT services.sync()->projectSynced(project); }));
        }
        std::printf("  a sync landing 200 changes: %.1f / %.1f ms (work at most %.1f ms); %d papers\n",
            percentile(landings, 0.5), percentile(landings, 1.0), takeWorstWork(), list->totalPapers());
    }
}

// The program started again over the library as it now is: the services
// are built and the pane loaded (each one stretch of the window's thread,
// the library's items read on a worker meanwhile), then the papers and
// their interpretations come in.
void startUp(std::unique_ptr<BenchServices> &bench, int rounds)
{
    const int papers = bench->service<AnalysisListModel>("analysisList")->totalPapers();
    const int interpreted = bench->service<AnalysisListModel>("analysisList")->interpretedCount();
    QList<double> built;
    QList<double> loaded;
    QList<double> holds;
    QList<double> shownAfter;
    MarkTotals marks;
    for (int r = 0; r < rounds; ++r) {
        bench.reset();
        waitFor([] { return false; }, 300);
        resetMarkTotals();
        QElapsedTimer clock;
        clock.start();
        bench = std::make_unique<BenchServices>();
        built.append(clock.nsecsElapsed() / 1e6);
        marks = takeMarkTotals();
        clock.restart();
        if (!bench->load(scene))
            return;
        loaded.append(clock.nsecsElapsed() / 1e6);
        auto *list = bench->service<AnalysisListModel>("analysisList");
        QElapsedTimer shown;
        shown.start();
        holds.append(longestHold(
            [] {}, [&] { return list->totalPapers() == papers && list->interpretedCount() == interpreted; }));
        shownAfter.append(shown.nsecsElapsed() / 1e6);
    }
    std::printf(
        "starting with the library (%d papers, %d interpreted), median / worst of %d:\n", papers, interpreted, rounds);
    std::printf("  building the services: %.1f / %.1f ms", percentile(built, 0.5), percentile(built, 1.0));
    for (qsizetype i = 0; i < std::min<qsizetype>(2, marks.size()); ++i)
        std::printf("%s %s %lld ms", i == 0 ? "; of it" : ",", marks.at(i).first.constData(),
            static_cast<long long>(marks.at(i).second));
    std::printf("\n  loading the pane: %.1f / %.1f ms\n", percentile(loaded, 0.5), percentile(loaded, 1.0));
    std::printf("  then until every paper shows: longest hold %.1f / %.1f ms (work at most %.1f ms); all shown after "
                "%.0f ms\n",
        percentile(holds, 0.5), percentile(holds, 1.0), takeWorstWork(), percentile(shownAfter, 0.5));
}

int firstPull(int papers, int page)
{
    if (!writeQuietSettings())
        return 1;
    BenchServices bench;
    LibraryDb &db = *bench.db;
    auto *library = bench.service<LibraryModel>("libraryModel");
    auto *list = bench.service<AnalysisListModel>("analysisList");
    const QString project = QStringLiteral("bench-pull");
    if (!bench.openProject(project) || !bench.load(scene))
        return 1;
    waitFor([] { return false; }, 500);
    int libraryResets = 0;
    int listResets = 0;
    QObject::connect(library, &QAbstractItemModel::modelReset, [&] { ++libraryResets; });
    QObject::connect(list, &QAbstractItemModel::modelReset, [&] { ++listResets; });

    // The paper list's own stretches at a landing, by name.
    const QList<QByteArray> listMarks { "taking the library's papers into the paper list",
        "taking in what changed in the library's papers", "filtering the paper list" };
    QList<double> holds;
    QList<double> work;
    QList<double> listMs;
    qint64 version = 0;
    for (int stored = 0; stored < papers;) {
        const int n = std::min(page, papers - stored);
        db.beginBatch();
        for (int i = stored; i < stored + n; ++i) {
            SyncObject o;
            o.id = QStringLiteral("pulled-%1").arg(i);
            o.projectId = project;
            o.type = QStringLiteral("item");
            o.version = ++version;
            o.updatedBy = QStringLiteral("bob");
            o.updatedAt = QStringLiteral("2026-12-01T10:00:00Z");
            o.data = QJsonObject { { QStringLiteral("title"),
                                       QStringLiteral("A study of reading machines, part %1").arg(i) },
                { QStringLiteral("paperId"), paperId(i) },
                { QStringLiteral("creators"),
                    QJsonArray { QStringLiteral("Ada Lovelace"), QStringLiteral("Alan Turing") } },
                { QStringLiteral("year"), 1990 + i % 35 }, { QStringLiteral("publication"), QStringLiteral("NeurIPS") },
                { QStringLiteral("toRead"), i % 10 == 0 }, { QStringLiteral("excluded"), i % 50 == 0 } };
            BenchServices::storeAsPulled(db, o);
        }
        db.commitBatch();
        stored += n;
        waitFor([] { return false; }, 50);
        takeMarkTotals();
        // As the pull's writer tells of each page it committed.
        holds.append(longestHold([&] { Q_EMIT db.serverObjectsStored(project, n); },
            [&] { return library->count() == stored && list->totalPapers() == stored; }));
        work.append(takeWorstWork());
        double ms = 0;
        for (const auto &[name, total] : takeMarkTotals()) {
            if (listMarks.contains(name))
                ms += total;
        }
        listMs.append(ms);
        if (library->count() != stored || list->totalPapers() != stored) {
            std::fprintf(stderr, "the lists did not reach %d papers\n", stored);
            return 2;
        }
    }
    std::printf("a first pull of %d papers in %lld pages of %d, the pane on screen: %d resets of the library's list, "
                "%d of the paper list\n",
        papers, static_cast<long long>(holds.size()), page, libraryResets, listResets);
    std::printf("  longest hold of the window at a landing: median %.1f ms, worst %.1f ms (its own work at most %.1f "
                "ms)\n",
        percentile(holds, 0.5), percentile(holds, 1.0), percentile(work, 1.0));
    std::printf("  of it, the paper list's own stretches at a landing: median %.1f ms, worst %.1f ms; landings with "
                "more than 100 ms: %lld\n",
        percentile(listMs, 0.5), percentile(listMs, 1.0),
        static_cast<long long>(std::count_if(listMs.begin(), listMs.end(), [](double v) { return v > 100.0; })));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 1 && qstrcmp(argv[1], "pull") == 0) {
        return firstPull(
            argc > 2 ? std::max(1, std::atoi(argv[2])) : 90000, argc > 3 ? std::max(1, std::atoi(argv[3])) : 2500);
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int steps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
    if (argc > 3)
        Items = std::max(Interpreted * 3, std::atoi(argv[3]));
    if (!writeQuietSettings())
        return 1;
    auto owned = std::make_unique<BenchServices>();
    BenchServices &bench = *owned;
    AppServices &services = bench.services;
    LibraryDb *db = bench.db;
    auto *list = bench.service<AnalysisListModel>("analysisList");

    const QString project = QStringLiteral("bench-project");
    if (!bench.openProject(project))
        return 1;
    QElapsedTimer clock;
    clock.start();
    fill(*db, project);
    std::printf("%d items, %d interpreted, %d close-read in part; stored in %.0f ms\n", Items, Interpreted, CloseRead,
        clock.nsecsElapsed() / 1e6);

    QList<double> reloads;
    for (int r = 0; r < rounds; ++r) {
        clock.restart();
        list->reload();
        reloads.append(clock.nsecsElapsed() / 1e6);
    }
    std::printf("reload (no view): median %.1f ms, worst %.1f ms; %d rows, %d interpreted, %d pending\n",
        percentile(reloads, 0.5), percentile(reloads, 1.0), list->totalPapers(), list->interpretedCount(),
        list->pendingCount());

    // The model's own work on a filter change, before any view listens.
    {
        QList<double> alone;
        for (int r = 0; r < rounds; ++r) {
            for (const QString &state : { QStringLiteral("none"), QStringLiteral("done"), QStringLiteral("toRead") }) {
                clock.restart();
                list->setFilterState(state);
                alone.append(clock.nsecsElapsed() / 1e6);
            }
        }
        list->setFilterState(QString());
        std::printf(
            "filter change (no view): median %.2f ms, worst %.2f ms\n", percentile(alone, 0.5), percentile(alone, 1.0));
    }

    // One edit of the library before any view listens, and the nine counts
    // read right after it: what the pane's bindings pay at every change.
    {
        auto *library = bench.service<LibraryModel>("libraryModel");
        QList<double> edits;
        QList<double> reads;
        for (int r = 0; r < rounds; ++r) {
            clock.restart();
            // Each item's star turned over: an edit that changes nothing writes nothing.
            library->updateItem(QStringLiteral("item-%1").arg(r), { { QStringLiteral("toRead"), r % 10 != 0 } });
            edits.append(clock.nsecsElapsed() / 1e6);
            clock.restart();
            volatile int sum = list->interpretedCount() + list->pendingCount() + list->pendingWithFileCount()
                + list->failedCount() + list->excludedCount() + list->toReadCount() + list->deepDoneCount()
                + list->deepPendingCount() + list->totalPapers();
            (void)sum;
            reads.append(clock.nsecsElapsed() / 1e6);
        }
        std::printf("one edit (no view): median %.2f ms, worst %.2f ms; the nine counts read after it: median %.3f "
                    "ms, worst %.3f ms\n",
            percentile(edits, 0.5), percentile(edits, 1.0), percentile(reads, 0.5), percentile(reads, 1.0));
    }

    QQuickWindow *window = bench.load(scene);
    if (!window)
        return 1;
    QObject *pane = window->property("pane").value<QObject *>();
    auto *view = pane->findChild<QQuickItem *>(QStringLiteral("libraryPaperList"));
    if (!view || !waitFor([&] { return view->property("count").toInt() > 0; }, 30000)) {
        std::fprintf(stderr, "the list did not fill\n");
        return 1;
    }
    waitFor([] { return false; }, 300);

    FrameProbe probe(window);
    const auto nextFrame = [&] { return probe.next(1000); };

    struct Filter
    {
        const char *label;
        const char *property;
        QVariant value;
    };
    const QList<Filter> filters = {
        { "state: not read", "filterState", QStringLiteral("none") },
        { "state: interpreted", "filterState", QStringLiteral("done") },
        { "state: starred", "filterState", QStringLiteral("toRead") },
        { "relevance: high", "filterRelevance", QStringLiteral("high") },
        { "advice: background", "filterAdvice", QStringLiteral("background") },
        { "set aside shown", "hideExcluded", false },
    };
    std::printf("filter changes with the pane on screen, median / worst of %d rounds (set, then back):\n", rounds);
    std::printf("  %-22s %8s %8s   %14s   %s\n", "filter", "model", "worst", "set + frame", "rows");
    for (const Filter &f : filters) {
        const QVariant initial = list->property(f.property);
        QList<double> model;
        QList<double> whole;
        int rows = 0;
        for (int r = 0; r < rounds; ++r) {
            for (const QVariant &value : { f.value, initial }) {
                clock.restart();
                list->setProperty(f.property, value);
                const double setMs = clock.nsecsElapsed() / 1e6;
                // What the pane reads on the change: the counts and its title.
                (void)pane->property("visibleCount");
                const double frameMs = nextFrame();
                if (value == f.value) {
                    model.append(setMs);
                    whole.append(setMs + frameMs);
                    rows = list->count();
                }
            }
        }
        std::printf("  %-22s %6.2f ms %6.2f ms   %9.2f ms   %5d\n", f.label, percentile(model, 0.5),
            percentile(model, 1.0), percentile(whole, 0.5), rows);
    }

    QList<double> counts;
    for (int r = 0; r < rounds; ++r) {
        clock.restart();
        volatile int sum = list->count() + list->totalPapers() + list->interpretedCount() + list->pendingCount()
            + list->failedCount() + list->excludedCount() + list->toReadCount() + list->deepDoneCount()
            + list->deepPendingCount();
        (void)sum;
        counts.append(clock.nsecsElapsed() / 1e6);
    }
    QList<double> live;
    const QStringList visible = list->visibleItemIds();
    for (int r = 0; r < rounds; ++r) {
        clock.restart();
        list->setLiveState(visible.at(r), QStringLiteral("running"), QString());
        live.append(clock.nsecsElapsed() / 1e6);
    }
    std::printf(
        "all nine counts: median %.2f ms; one live mark (row repaint + counts): median %.2f ms, worst %.2f ms\n",
        percentile(counts, 0.5), percentile(live, 0.5), percentile(live, 1.0));

    // One interpretation arrives (a batch's result, a collaborator's pull):
    // the longest the GUI thread is held from the store's signal until the
    // list has caught up and drawn.
    {
        QList<double> stalls;
        for (int r = 0; r < rounds; ++r) {
            const int paper = 3 * (r + 1) + 1; // not interpreted before
            store(*db, project, paper, QStringLiteral("quick"), quickResult(paper),
                QStringLiteral("2026-12-02T10:00:%1Z").arg(r % 60, 2, 10, QLatin1Char('0')));
            StallProbe stall;
            stall.start();
            Q_EMIT services.analysisStore()->changed();
            waitFor([] { return false; }, AnalysisListModel::ReloadDelayMs + 150);
            stalls.append(stall.stopMs());
        }
        std::printf("one interpretation stored, list on screen: longest GUI-thread stall median %.1f ms, worst %.1f "
                    "ms; %d interpreted\n",
            percentile(stalls, 0.5), percentile(stalls, 1.0), list->interpretedCount());

        // The reader's own write goes out with the next sync, whose landing
        // tells the library and the store that the project changed.
        QList<double> landings;
        QList<double> landingCpu;
        for (int r = 0; r < rounds; ++r) {
            const int paper = 3 * (r + 20) + 1;
            store(*db, project, paper, QStringLiteral("quick"), quickResult(paper),
                QStringLiteral("2026-12-03T10:00:%1Z").arg(r % 60, 2, 10, QLatin1Char('0')));
            StallProbe stall;
            stall.start();
            Q_EMIT services.sync()->projectSynced(project);
            waitFor([] { return false; }, AnalysisListModel::ReloadDelayMs + 150);
            landings.append(stall.stopMs());
            landingCpu.append(stall.longestCpuMs());
        }
        std::printf(
            "a sync lands after it, list on screen: longest GUI-thread stall median %.1f ms (its work %.1f ms), "
            "worst %.1f ms\n",
            percentile(landings, 0.5), percentile(landingCpu, 0.5), percentile(landings, 1.0));
    }

    // Scrolling: the list moved a screenful at a time, as a fast flick or
    // Page Down does, then one jump to the end.
    nextFrame();
    QList<double> perStep;
    int mostBuilt = 0;
    int noFrame = 0;
    const double page = view->height();
    for (int i = 0; i <= steps; ++i) {
        QElapsedTimer step;
        step.start();
        if (i == steps)
            QMetaObject::invokeMethod(view, "positionViewAtEnd");
        else
            view->setProperty("contentY", view->property("contentY").toDouble() + page);
        const double eventMs = step.nsecsElapsed() / 1e6;
        const double frameMs = nextFrame();
        if (frameMs < 0)
            ++noFrame;
        perStep.append(eventMs + std::max(0.0, frameMs));
        int built = 0;
        for (QQuickItem *child : view->property("contentItem").value<QQuickItem *>()->childItems())
            built += child->isVisible() ? 1 : 0;
        mostBuilt = std::max(mostBuilt, built);
    }
    std::printf("scroll, %d steps of one screen (%.0f px) and a jump to the end, ended at y %.0f: step + frame "
                "median %.2f ms, p95 %.2f, max %.2f; over 16 ms: %lld; at most %d rows built; steps without a "
                "frame: %d\n",
        steps, page, view->property("contentY").toDouble(), percentile(perStep, 0.5), percentile(perStep, 0.95),
        percentile(perStep, 1.0),
        static_cast<long long>(std::count_if(perStep.begin(), perStep.end(), [](double v) { return v > 16.0; })),
        mostBuilt, noFrame);

    // Starring every shown paper of a filtered view: one item write each.
    list->setFilterRelevance(QStringLiteral("high"));
    const QStringList shown = list->visibleItemIds();
    clock.restart();
    list->applyToRead(shown, true);
    std::printf("star everything shown (%lld papers): %.0f ms\n", static_cast<long long>(shown.size()),
        clock.nsecsElapsed() / 1e6);
    list->setFilterRelevance(QString());
    waitFor([] { return false; }, 500);
    libraryChanges(bench, project, rounds);
    startUp(owned, std::min(rounds, 5));
    return 0;
}
