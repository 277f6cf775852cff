// The longest stall of the GUI thread while a paper with a large paragraph
// cache opens, and while the task queue takes in a long pending-task file:
// from the start of the open (or of the queue's construction) until the
// split is shown (or the pending entries are in).
#include "core/jsonsettingsformat.h"
#include "benchprobes.h"
#include "paper/blockcache.h"
#include "paper/papercontroller.h"
#include "core/paperid.h"
#include "pdffixtures.h"
#include "tasks/taskmanager.h"
#include "tasks/taskstore.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

// Builds the paragraph list that main() stores as the paper's cache. Ids and order both follow the
// index, and each run of 40 paragraphs shares a page: paragraph 39 is on page 0, paragraph 40 on
// page 1, and 25000 paragraphs end on page 624.
BlockList longSplit(int count, int chars)
{
    BlockList blocks;
    blocks.reserve(count);
    for (int i = 0; i < count; ++i) {
        Block b;
        b.id = i;
        b.ord = i;
        b.page = i / 40;
        b.text = QStringLiteral("Paragraph %1. ").arg(i) + QString(chars, u'w');
        blocks.append(b);
    }
    return blocks;
}

// Writes `count` unfinished tasks to the path TaskStore reports and returns the file's size in
// bytes, or 0 if it cannot be opened. Ids differ by index, and the 300-character `work` string
// gives each entry its bulk.
qint64 writePendingFile(int count)
{
    QJsonArray entries;
    const QString padding(300, u'p');
    for (int i = 0; i < count; ++i) {
        entries.append(QJsonObject {
            { QStringLiteral("id"), QStringLiteral("task-%1").arg(i) },
            { QStringLiteral("kind"), QStringLiteral("toc") },
            { QStringLiteral("title"), QStringLiteral("Outline %1").arg(i) },
            { QStringLiteral("paperId"), QString(64, u'a') },
            { QStringLiteral("paperTitle"), QStringLiteral("A paper") },
            { QStringLiteral("projectId"), QString() },
            { QStringLiteral("exclusiveKey"), QString() },
            { QStringLiteral("group"), QStringLiteral("llm") },
            { QStringLiteral("steps"), 10 },
            { QStringLiteral("done"), 4 },
            { QStringLiteral("resume"), QJsonObject { { QStringLiteral("work"), padding } } },
        });
    }
    const QString path = TaskStore::filePath();
    // The data folder lies in a fresh temporary directory, so the parent folders may not exist
    // yet, and opening a file does not create them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(QJsonDocument(QJsonObject { { QStringLiteral("version"), 1 }, { QStringLiteral("tasks"), entries } })
                   .toJson(QJsonDocument::Indented));
    return file.size();
}

// Runs start() from the event loop with the probe ticking, then waits for done().
template<typename Start, typename Done>
double longestStall(QObject *source, const char *signal, Start start, Done done, double *cpuMs, double *totalMs)
{
    StallProbe probe;
    probe.start();
    QElapsedTimer clock;
    // The delay lets the probe tick before the work begins. start() runs inside the timer's
    // callback, so whatever it does synchronously holds the event loop and counts as a stall.
    QTimer::singleShot(20, [&] {
        clock.start();
        start();
    });
    // The clock is invalid until the callback has run, so done() is not consulted before start()
    // has been called.
    waitUntil([&] { return clock.isValid() && done(); }, source, signal);
    *totalMs = clock.nsecsElapsed() / 1e6;
    // One more tick, so that a stall that ended with the work is counted.
    QEventLoop settle;
    QTimer::singleShot(20, &settle, &QEventLoop::quit);
    settle.exec();
    const double stall = probe.stopMs();
    *cpuMs = probe.longestCpuMs();
    return stall;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir home;
    // Set before anything below asks for a settings, cache or task path, so that XDG lookups
    // resolve inside the temporary directory, which is removed at exit.
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    configureSettingsStore();

    const QString pdf = home.filePath(QStringLiteral("paper.pdf"));
    if (!PdfFixtures::writeTextPdf(pdf, PdfFixtures::twoColumnDocument(4))) {
        std::fprintf(stderr, "could not write the fixture\n");
        return 1;
    }
    // The first argument replaces the paragraph count; text that is not a number gives 0.
    const int blockCount = argc > 1 ? QByteArray(argv[1]).toInt() : 25000;
    const BlockList split = longSplit(blockCount, 1100);
    qint64 cacheBytes = 0;
    {
        // The cache is keyed by the id of the same PDF that the controller opens below. It is
        // flushed before its size is taken, and this writer is gone before the controller exists.
        BlockCache cache;
        cache.switchTo(paperIdForFile(pdf));
        cache.setBlocks(split);
        cache.flush();
        cacheBytes = QFileInfo(cache.filePath()).size();
    }

    {
        PaperController paper;
        double cpu = 0;
        double total = 0;
        const double stall = longestStall(
            &paper, SIGNAL(statusChanged()), [&] { paper.openPdf(QUrl::fromLocalFile(pdf)); },
            [&] { return paper.status() == PaperController::Ready; }, &cpu, &total);
        // The count printed is the one the controller holds, not the one requested, so the line
        // shows what was really loaded.
        std::printf("paper open, %.1f MB cache, %d paragraphs shown: longest GUI-thread stall %.1f ms (its own work "
                    "%.1f ms), split shown after %.1f ms\n",
            cacheBytes / 1048576.0, paper.blockCount(), stall, cpu, total);
    }

    const int taskCount = argc > 2 ? QByteArray(argv[2]).toInt() : 11000;
    const qint64 taskBytes = writePendingFile(taskCount);
    // A larger file is set aside unread, and its entries would never come.
    if (taskBytes > TaskStore::MaxFileBytes) {
        std::fprintf(stderr, "the pending-task file (%lld bytes) is past the size that is read\n", taskBytes);
        return 1;
    }
    {
        std::unique_ptr<TaskManager> tasks;
        // The manager is created only inside start(), so it cannot be named as the signal source
        // beforehand; this object takes that place. Its destroyed() does not fire during the wait,
        // as it outlives the call.
        QObject relay;
        double cpu = 0;
        double total = 0;
        const double stall = longestStall(
            &relay, SIGNAL(destroyed()),
            [&] {
                // Construction happens inside the timed callback, so the constructor's own work is
                // part of the measurement.
                tasks = std::make_unique<TaskManager>(nullptr);
                QObject::connect(tasks.get(), &TaskManager::pendingChanged, &relay, [] {});
            },
            [&] { return tasks && tasks->pendingCount() == taskCount; }, &cpu, &total);
        std::printf("pending-task file, %.1f MB, %d entries taken in: longest GUI-thread stall %.1f ms (its own work "
                    "%.1f ms), entries in after %.1f ms\n",
            taskBytes / 1048576.0, tasks ? tasks->pendingCount() : 0, stall, cpu, total);
    }
    return 0;
}
