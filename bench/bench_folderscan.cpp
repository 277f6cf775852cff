// Folder pane counts over a large tree.
//
// Without arguments: 20,000 files (three in four of them PDFs) in 400
// folders, opened in the folder model; the time until the open folder's count
// lands and the longest stretch the GUI thread was held meanwhile (the walk
// runs on the thread pool). Then, with no pane either, 20,000 PDFs in 2,000
// folders and one more holding 100 of them, opened, and that folder removed
// from the disk: the longest stretch until the count has landed again.
//
// With "pane": the real folder pane on screen (offscreen) over a folder of
// 2,000 sub-folders holding the PDFs (20,000 unless another number is given),
// opened, then scrolled through to its end a screen (40 rows) at a time, then
// from its start again four screens at a time, the rows of each step made
// before their counts are answered (as when scrolling fast). For each it
// prints the longest gap of the window's thread (target: at most 50 ms), how
// many gaps were over 50 ms, and the steps' own times. Each round also
// presses "All" and "None" once the folder is counted, and ticks and unticks
// the box of a folder that holds all the PDFs (its parent opened), each timed
// until its frame is drawn (target: no gap over 50 ms).
//
//   bench_folderscan [rounds]
//   QT_QPA_PLATFORM=offscreen QSG_RENDER_LOOP=basic bench_folderscan pane [pdfs] [rounds]

#include "benchprobes.h"
#include "benchservices.h"
#include "frameprobe.h"
#include "library/library.h"

#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QQuickItem>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Files = 20000;
constexpr int Folders = 400;

void makeTree(const QString &root)
{
    for (int i = 0; i < Files; ++i) {
        const QString dir = root + QStringLiteral("/group%1/set%2").arg(i % 20).arg(i % Folders);
        if (i < Folders)
            QDir().mkpath(dir);
        QFile f(dir + (i % 4 == 3 ? QStringLiteral("/notes%1.txt") : QStringLiteral("/paper%1.pdf")).arg(i));
        f.open(QIODevice::WriteOnly);
    }
}

int wideModelOnly(int rounds);

int modelOnly(int rounds)
{
    QTemporaryDir dir;
    makeTree(dir.path());
    for (int round = 0; round < rounds; ++round) {
        Library library;
        library.close();
        StallProbe probe;
        QElapsedTimer clock;
        probe.start();
        clock.start();
        library.openFolder(QUrl::fromLocalFile(dir.path()));
        int count = library.pdfCountUnder(QModelIndex());
        waitUntil([&] { return (count = library.pdfCountUnder(QModelIndex())) >= 0; }, &library,
            SIGNAL(scanRevisionChanged()));
        const double ms = clock.nsecsElapsed() / 1e6;
        // A sub-folder answered from the cached scan.
        QElapsedTimer sub;
        sub.start();
        const QString first = dir.path() + QStringLiteral("/group0");
        QModelIndex index = static_cast<QFileSystemModel *>(library.model())->index(first);
        int subCount = library.pdfCountUnder(index);
        waitUntil(
            [&] { return (subCount = library.pdfCountUnder(index)) >= 0; }, &library, SIGNAL(scanRevisionChanged()));
        const double subMs = sub.nsecsElapsed() / 1e6;
        const double stall = probe.stopMs();
        std::printf("round %d: %d PDFs counted in %.1f ms; sub-folder (%d PDFs) in %.2f ms; GUI thread longest gap "
                    "%.1f ms (own work %.1f ms)\n",
            round + 1, count, ms, subCount, subMs, stall, probe.longestCpuMs());
    }
    return wideModelOnly(rounds);
}

constexpr int PaneFolders = 2000;

// `pdfs` PDFs spread over 2,000 sub-folders of the root, and a note beside
// each folder's PDFs.
void makeWideTree(const QString &root, int pdfs)
{
    for (int f = 0; f < PaneFolders; ++f)
        QDir().mkpath(root + QStringLiteral("/topic%1").arg(f, 4, 10, QLatin1Char('0')));
    for (int i = 0; i < pdfs; ++i) {
        QFile f(root + QStringLiteral("/topic%1/paper%2.pdf").arg(i % PaneFolders, 4, 10, QLatin1Char('0')).arg(i));
        f.open(QIODevice::WriteOnly);
    }
}

constexpr int BulkPdfs = 100;

// 20,000 PDFs in 2,000 folders with no pane: the open until the count lands,
// then a folder of 100 PDFs removed from the disk, until the count has
// landed again without them.
int wideModelOnly(int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir dir;
        makeWideTree(dir.path(), Library::MaxPdfsPerScan - BulkPdfs);
        const QString bulk = dir.path() + QStringLiteral("/bulk");
        QDir().mkpath(bulk);
        for (int i = 0; i < BulkPdfs; ++i) {
            QFile f(bulk + QStringLiteral("/scan%1.pdf").arg(i));
            f.open(QIODevice::WriteOnly);
        }
        Library library;
        library.close();
        StallProbe probe;
        QElapsedTimer clock;
        probe.start();
        clock.start();
        library.openFolder(QUrl::fromLocalFile(dir.path()));
        int count = -1;
        waitUntil([&] { return (count = library.pdfCountUnder(QModelIndex())) >= 0; }, &library,
            SIGNAL(scanRevisionChanged()));
        const double openMs = clock.nsecsElapsed() / 1e6;
        // The model's own listing of the root comes in too.
        waitFor([] { return false; }, 1000);
        const double openGap = probe.stopMs();
        const double openWork = probe.longestCpuMs();

        probe.start();
        clock.restart();
        QDir(bulk).removeRecursively();
        const bool landed = waitFor([&] { return library.pdfCountUnder(QModelIndex()) == count - BulkPdfs; }, 30000);
        const double removeMs = clock.nsecsElapsed() / 1e6;
        waitFor([] { return false; }, 500);
        const double removeGap = probe.stopMs();
        std::printf("round %d, 2,000 folders: %d PDFs counted in %.1f ms, longest gap %.1f ms (own work %.1f ms); a "
                    "folder of %d PDFs removed, counted again %s in %.1f ms, longest gap %.1f ms (own work %.1f ms)\n",
            round + 1, count, openMs, openGap, openWork, BulkPdfs, landed ? "without them" : "(did not land)", removeMs,
            removeGap, probe.longestCpuMs());
    }
    return 0;
}

const char *paneScene = R"(
import QtQuick
import Vellora

Window {
    width: 320
    // About 40 rows of the tree below the pane's strips.
    height: 1150
    visible: true
    FolderPane {
        objectName: "pane"
        anchors.fill: parent
    }
}
)";

// The tree's rows now on screen.
QList<QQuickItem *> rowsInView(QQuickItem *tree)
{
    QList<QQuickItem *> rows;
    auto *content = tree->property("contentItem").value<QQuickItem *>();
    if (!content)
        return rows;
    const double top = tree->property("contentY").toDouble();
    const double bottom = top + tree->height();
    for (QQuickItem *item : content->childItems()) {
        if (!item->property("isDir").isValid() || !item->isVisible())
            continue;
        if (item->y() + item->height() > top && item->y() < bottom)
            rows.append(item);
    }
    return rows;
}

// Every folder row on screen shows its count. Rows scrolled away are
// deleted first, as the event loop of the program would have done: the
// processing of events here does not.
bool countsShown(QQuickItem *tree)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<QQuickItem *> rows = rowsInView(tree);
    return !rows.isEmpty() && std::all_of(rows.cbegin(), rows.cend(), [](QQuickItem *row) {
        return !row->property("isDir").toBool() || row->property("count").toInt() >= 0;
    });
}

// The stretches of the GUI thread in which counts landed: the gap between
// two ticks of a 1 ms timer that holds the emission of scanRevisionChanged
// (heard after the pane's own handlers, so their work is inside it).
class LandingProbe : public QObject
{
public:
    explicit LandingProbe(Library *library)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_landed)
                m_stretchesMs.append((now - m_lastNs) / 1e6);
            m_landed = false;
            m_lastNs = now;
        });
        connect(library, &Library::scanRevisionChanged, this, [this] { m_landed = true; });
        m_clock.start();
        m_lastNs = m_clock.nsecsElapsed();
        m_timer.start();
    }
    // Work done since the last tick is not counted.
    void restart() { m_lastNs = m_clock.nsecsElapsed(); }
    const QList<double> &stretchesMs() const { return m_stretchesMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    bool m_landed = false;
    QList<double> m_stretchesMs;
};

struct Scroll
{
    QList<double> makeMs; // making the rows of a step, before their counts are asked
    QList<double> makeCpuMs; // the same, the thread's own time
    QList<double> stepsMs; // from the scroll until every row on screen shows its count
    QList<double> landingsMs; // the stretches in which counts landed
    QList<double> framesMs; // the frames' own work
    double longestGapMs = 0; // the whole scroll, the making of the rows included
    double longestWorkMs = 0;
    int freezes = 0;
    int workFreezes = 0;
};

// From the top to the end of the tree, `screens` screens per step; the rows
// of every screen of a step are made before any count is answered, as when
// the tree is scrolled faster than the event loop turns.
Scroll scrollThrough(Library *library, QQuickItem *tree, FrameProbe &frames, int screens)
{
    Scroll result;
    tree->setProperty("contentY", 0.0);
    frames.next(5000);
    waitFor([tree] { return countsShown(tree); }, 60000);
    const qsizetype framesBefore = frames.frames().size();
    LandingProbe landings(library);
    StallProbe whole;
    whole.start();
    for (int steps = 0; steps < 10000; ++steps) {
        const double end = tree->property("contentHeight").toDouble() - tree->height();
        if (tree->property("contentY").toDouble() >= end - 1)
            break;
        QElapsedTimer clock;
        clock.start();
        const double cpu = threadCpuMs();
        for (int s = 0; s < screens; ++s) {
            const double y = tree->property("contentY").toDouble();
            tree->setProperty("contentY", std::min(end, y + tree->height()));
            QMetaObject::invokeMethod(tree, "forceLayout");
        }
        result.makeMs.append(clock.nsecsElapsed() / 1e6);
        result.makeCpuMs.append(threadCpuMs() - cpu);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The making is timed on its own: it is not the counts' work.
        landings.restart();
        frames.next(5000);
        if (!waitFor([tree] { return countsShown(tree); }, 60000)) {
            std::fprintf(stderr, "the counts of the rows on screen did not land\n");

            break;
        }
        result.stepsMs.append(clock.nsecsElapsed() / 1e6);
    }
    result.longestGapMs = whole.stopMs();
    result.longestWorkMs = whole.longestCpuMs();
    result.freezes = whole.freezes();
    result.workFreezes = whole.workFreezes();
    result.landingsMs = landings.stretchesMs();
    result.framesMs = frames.frames().mid(framesBefore);
    return result;
}

// The row of the tree named `name` now on screen; null when there is none.
QQuickItem *rowNamed(QQuickItem *tree, const QString &name)
{
    for (QQuickItem *row : rowsInView(tree)) {
        if (row->property("name").toString() == name)
            return row;
    }
    return nullptr;
}

int pane(int pdfs, int rounds)
{
    BenchServices bench;
    auto *library = bench.service<Library>("library");
    QTemporaryDir parent;
    // The tree is opened itself, and from its parent as one folder to tick.
    const QString root = parent.filePath(QStringLiteral("library"));
    QDir().mkpath(root);
    QElapsedTimer clock;
    clock.start();
    makeWideTree(root, pdfs);
    std::printf("%d PDFs in %d folders made in %.0f ms\n", pdfs, PaneFolders, clock.nsecsElapsed() / 1e6);
    QQuickWindow *window = bench.load(paneScene);
    if (!window || !library)
        return 1;
    QObject *paneItem = window->findChild<QObject *>(QStringLiteral("pane"));
    QObject *allButton = window->findChild<QObject *>(QStringLiteral("folderAllButton"));
    QObject *noneButton = window->findChild<QObject *>(QStringLiteral("folderNoneButton"));
    auto *tree = window->findChild<QQuickItem *>(QStringLiteral("folderTree"));
    if (!paneItem || !allButton || !noneButton || !tree) {
        std::fprintf(stderr, "no folder pane or tree\n");
        return 1;
    }
    FrameProbe frames(window);
    frames.next(5000);
    // Opens the folder afresh, so that no count is known; false, said on
    // stderr, when its first screen's counts did not land.
    const auto open = [&](int round, const char *what) {
        library->close();
        frames.next(5000);
        StallProbe stall;
        LandingProbe landings(library);
        stall.start();
        clock.restart();
        library->openFolder(QUrl::fromLocalFile(root));
        if (!waitFor([&] { return paneItem->property("allCount").toInt() >= 0 && countsShown(tree); }, 120000)) {
            std::fprintf(stderr, "the folder's count did not land: %d, %lld rows on screen\n",
                paneItem->property("allCount").toInt(), static_cast<long long>(rowsInView(tree).size()));
            return false;
        }
        const double openMs = clock.nsecsElapsed() / 1e6;
        const double openGap = stall.stopMs();
        std::printf("round %d, %s: %d PDFs counted (\"All\" %s), %lld rows on screen and their counts shown in "
                    "%.0f ms; window's longest gap %.1f ms (its own work %.1f ms), %d over %d ms (%d with as much "
                    "of its own work); longest stretch in which counts landed %.1f ms\n",
            round, what, paneItem->property("allCount").toInt(),
            allButton->property("enabled").toBool() ? "enabled" : "disabled",
            static_cast<long long>(rowsInView(tree).size()), openMs, openGap, stall.longestCpuMs(), stall.freezes(),
            StallProbe::FreezeMs, stall.workFreezes(), percentile(landings.stretchesMs(), 1.0));
        return true;
    };
    const auto over = [](const QList<double> &values) {
        return static_cast<long long>(
            std::count_if(values.cbegin(), values.cend(), [](double ms) { return ms > StallProbe::FreezeMs; }));
    };
    // An action of the reader, timed until its frame is drawn and what it
    // set off is done.
    const auto timed = [&](const char *what, const std::function<void()> &action, const std::function<bool()> &done) {
        StallProbe stall;
        stall.start();
        QElapsedTimer call;
        call.start();
        const double cpu = threadCpuMs();
        action();
        const double callMs = call.nsecsElapsed() / 1e6;
        const double callCpuMs = threadCpuMs() - cpu;
        const bool happened = waitFor(done, 10000);
        frames.next(5000);
        waitFor([] { return false; }, 300);
        const double gap = stall.stopMs();
        std::printf("  %s%s: the call %.1f ms (its own work %.1f ms); window's longest gap %.1f ms (its own work %.1f "
                    "ms)\n",
            what, happened ? "" : " (DID NOT HAPPEN)", callMs, callCpuMs, gap, stall.longestCpuMs());
    };
    const auto selected = [paneItem] { return paneItem->property("selectedCount").toInt(); };
    for (int round = 1; round <= rounds; ++round) {
        for (const int screens : { 1, 4 }) {
            if (!open(round, screens == 1 ? "opened" : "opened again"))
                return 1;
            if (screens == 1) {
                const int all = paneItem->property("allCount").toInt();
                timed(
                    "\"All\" pressed", [&] { QMetaObject::invokeMethod(allButton, "clicked"); },
                    [&] { return selected() == all; });
                timed(
                    "\"None\" pressed", [&] { QMetaObject::invokeMethod(noneButton, "clicked"); },
                    [&] { return selected() == 0; });
            }
            const Scroll scroll = scrollThrough(library, tree, frames, screens);
            std::printf("  scrolled to the end %d screen(s) at a time in %lld steps: window's longest gap %.1f ms "
                        "(its own work %.1f ms), %d over %d ms (%d with as much of its own work)\n",
                screens, static_cast<long long>(scroll.stepsMs.size()), scroll.longestGapMs, scroll.longestWorkMs,
                scroll.freezes, StallProbe::FreezeMs, scroll.workFreezes);
            std::printf("    the stretches in which counts landed (%lld): median %.1f ms, longest %.1f ms, %lld over "
                        "%d ms\n",
                static_cast<long long>(scroll.landingsMs.size()), median(scroll.landingsMs),
                percentile(scroll.landingsMs, 1.0), over(scroll.landingsMs), StallProbe::FreezeMs);
            std::printf(
                "    making a step's rows: median %.1f ms, longest %.1f ms (the thread's own time: median %.1f ms, "
                "longest %.1f ms); a frame: median %.1f ms, longest %.1f ms; a whole step: median %.1f ms\n",
                median(scroll.makeMs), percentile(scroll.makeMs, 1.0), median(scroll.makeCpuMs),
                percentile(scroll.makeCpuMs, 1.0), median(scroll.framesMs), percentile(scroll.framesMs, 1.0),
                median(scroll.stepsMs));
        }
        // The whole tree as one folder of its parent, ticked and unticked.
        library->openFolder(QUrl::fromLocalFile(parent.path()));
        QQuickItem *folder = nullptr;
        // A box its row had before may wait for its deletion beside it.
        const auto shownBox = [&]() -> QQuickItem * {
            const QList<QQuickItem *> boxes = folder->findChildren<QQuickItem *>(QStringLiteral("tick"));
            const auto shown
                = std::find_if(boxes.cbegin(), boxes.cend(), [](QQuickItem *box) { return box->isVisible(); });
            return shown == boxes.cend() ? nullptr : *shown;
        };
        if (!waitFor(
                [&] {
                    folder = rowNamed(tree, QStringLiteral("library"));
                    return folder && folder->property("count").toInt() == pdfs && shownBox();
                },
                120000)) {
            std::fprintf(stderr, "the folder of %d PDFs was not counted\n", pdfs);
            return 1;
        }
        frames.next(5000);
        const auto tick = [&] {
            QQuickItem *box = shownBox();
            const QPointF centre = box->mapToScene(QPointF(box->width() / 2, box->height() / 2));
            QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
        };
        timed(QString(QStringLiteral("round %1: the box of a folder of %2 PDFs ticked"))
                  .arg(round)
                  .arg(pdfs)
                  .toUtf8()
                  .constData(),
            tick, [&] { return selected() == pdfs; });
        timed("  and unticked", tick, [&] { return selected() == 0; });
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QGuiApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "pane") == 0) {
        const int pdfs = argc > 2 ? std::max(1, atoi(argv[2])) : 20000;
        const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 3;
        return pane(pdfs, rounds);
    }
    return modelOnly(argc > 1 ? std::max(1, atoi(argv[1])) : 3);
}
