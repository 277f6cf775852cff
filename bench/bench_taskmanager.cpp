// Cost of the task queue's hot paths with 1,000 tasks in the list: submit,
// a progress report, and the list-model update a view sees for that report.
// Target: under 1 ms each on average.
// Then a pending-task file of 20,000 entries: its size, a write, a read, the
// list handed to the views, and the peak memory of the process.

#include "core/settings.h"
#include "tasks/tasklistmodel.h"
#include "tasks/taskmanager.h"
#include "tasks/taskstore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kTasks = 1000;
constexpr int kProgressRounds = 10;
constexpr int kPendingEntries = 20000;

double perCallMs(qint64 ns, int calls)
{
    return double(ns) / 1e6 / double(calls);
}

// The process's peak resident memory in MB (VmHWM), 0 when unknown.
double peakMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Writes, reads and lists a pending file of kPendingEntries interpretations.
int benchPendingFile(Settings *settings)
{
    QList<PendingTask> entries;
    entries.reserve(kPendingEntries);
    for (int i = 0; i < kPendingEntries; ++i) {
        PendingTask task;
        task.id = QStringLiteral("task-%1").arg(i);
        task.spec.kind = Tasks::Kind::QuickInterpret;
        task.spec.paperId = QStringLiteral("%1").arg(i, 64, 10, QLatin1Char('0'));
        task.spec.title = QStringLiteral("Interpret paper");
        task.spec.paperTitle = QStringLiteral("A paper on the sleep of many animals, part %1").arg(i);
        task.spec.steps = 3;
        task.spec.resume = QJsonObject { { QStringLiteral("paper"), task.spec.paperId },
            { QStringLiteral("project"), QStringLiteral("project-1") } };
        entries.append(task);
    }
    QElapsedTimer clock;
    clock.start();
    if (!TaskStore::save(entries))
        return 1;
    const qint64 saveNs = clock.nsecsElapsed();
    const qint64 fileBytes = TaskStore::fileSize();
    clock.restart();
    const QList<PendingTask> loaded = TaskStore::load();
    const qint64 loadNs = clock.nsecsElapsed();
    if (loaded.size() != kPendingEntries) {
        std::fprintf(stderr, "read back %lld of %d entries\n", static_cast<long long>(loaded.size()), kPendingEntries);
        return 1;
    }
    // What a run writes after each change of its work: the entries read at
    // start-up, carried over, and a few of its own.
    clock.restart();
    if (!TaskStore::save(loaded))
        return 1;
    const qint64 rewriteNs = clock.nsecsElapsed();
    // A new run reads the file on the thread pool and lists it for the views.
    TaskManager next(settings);
    QCoreApplication::processEvents();
    while (!next.isPendingLoaded())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    clock.restart();
    const QVariantList listed = next.pending();
    const qint64 listNs = clock.nsecsElapsed();

    std::printf(
        "pending file:            %d entries, %.2f MB\n", kPendingEntries, double(fileBytes) / (1024.0 * 1024.0));
    std::printf("pending file write:      %.1f ms (new entries)\n", double(saveNs) / 1e6);
    std::printf("pending file rewrite:    %.1f ms (entries carried over from the file)\n", double(rewriteNs) / 1e6);
    std::printf("pending file read:       %.1f ms (thread pool at start-up)\n", double(loadNs) / 1e6);
    std::printf("pending list for views:  %.2f ms (%lld of %d entries listed)\n", double(listNs) / 1e6,
        static_cast<long long>(listed.size()), next.pendingCount());
    std::printf("peak memory:             %.0f MB\n", peakMb());
    TaskStore::remove();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Keep the user's pending-task file out of it.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    QCoreApplication::setApplicationName(QStringLiteral("vellora-bench"));

    Settings settings;
    settings.setAnalysisConcurrency(2);
    TaskManager tasks(&settings);
    TaskListModel *model = tasks.model();

    // A view's work per change: read every role the change names.
    qint64 modelNs = 0;
    int modelUpdates = 0;
    QElapsedTimer viewClock;
    QObject::connect(model, &QAbstractItemModel::dataChanged, model,
        [&](const QModelIndex &topLeft, const QModelIndex &, const QList<int> &roles) {
            viewClock.start();
            for (int role : roles)
                (void)model->data(topLeft, role);
            modelNs += viewClock.nsecsElapsed();
            ++modelUpdates;
        });

    QStringList ids;
    ids.reserve(kTasks);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kTasks; ++i) {
        TaskSpec spec;
        spec.kind = Tasks::Kind::Translate;
        spec.paperId = QStringLiteral("%1").arg(i, 64, 10, QLatin1Char('0'));
        spec.steps = 100;
        spec.resume = QJsonObject { { QStringLiteral("paper"), spec.paperId } };
        ids << tasks.submit(
            spec, [] {}, [] {});
    }
    const qint64 submitNs = clock.nsecsElapsed();
    if (tasks.queuedCount() != kTasks - 2) {
        std::fprintf(stderr, "unexpected queue state: %d queued\n", tasks.queuedCount());
        return 1;
    }

    modelNs = 0;
    modelUpdates = 0;
    clock.restart();
    for (int round = 1; round <= kProgressRounds; ++round) {
        for (const QString &id : std::as_const(ids))
            tasks.setProgress(id, round, 0);
    }
    const qint64 progressNs = clock.nsecsElapsed();
    const int reports = kTasks * kProgressRounds;

    std::printf("tasks in list:           %d (%d queued)\n", model->rowCount(), tasks.queuedCount());
    std::printf("submit:                  %.4f ms per call (%d calls)\n", perCallMs(submitNs, kTasks), kTasks);
    std::printf("progress report:         %.4f ms per call (%d calls, view update included)\n",
        perCallMs(progressNs, reports), reports);
    std::printf(
        "list-model update (view): %.4f ms per update (%d updates)\n", perCallMs(modelNs, modelUpdates), modelUpdates);

    tasks.cancelAll();
    TaskStore::remove();
    return benchPendingFile(&settings);
}
