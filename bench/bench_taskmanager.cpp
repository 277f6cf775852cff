// Cost of the task queue's hot paths with 1,000 tasks in the list: submit,
// a progress report, and the list-model update a view sees for that report.
// Target: under 1 ms each on average.

#include "app/settings.h"
#include "tasks/tasklistmodel.h"
#include "tasks/taskmanager.h"
#include "tasks/taskstore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kTasks = 1000;
constexpr int kProgressRounds = 10;

double perCallMs(qint64 ns, int calls)
{
    return double(ns) / 1e6 / double(calls);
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
    return 0;
}
