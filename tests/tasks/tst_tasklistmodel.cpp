/*
 * Checks what the task list model reports for its records: role names, row order, values derived
 * from a record, and the signals a view depends on. Most tests build a record with makeRecord, add
 * it to a fresh model and read it back through data(), so no queue is involved. The model stores
 * records oldest first but shows them newest first, so a record index and a row number are
 * different things: add, find, remove, record and notify deal in record indexes, data() in rows.
 * The last test lets a TaskManager drive its own model through submit, progress, cancel and clear.
 * A model tester watches the tests that change rows and turns a wrong signal into a test failure.
 */
#include "core/settings.h"
#include "tasks/tasklistmodel.h"
#include "tasks/taskmanager.h"
#include "tasks/taskstore.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using Tasks::Kind;
using Tasks::State;

namespace {

// Builds a record whose paper fields come from the id: "a" gives "paper-a" and "Title a", which
// derivedValues relies on. The kind is fixed to Segment, so canRetry has to mark "segment" to
// match. Rate, start and finish times and the resume object are left for the tests to set.
TaskRecord makeRecord(const QString &id, State state, int done, int total)
{
    TaskRecord r;
    r.id = id;
    r.spec.kind = Kind::Segment;
    r.spec.title = QStringLiteral("Segment paragraphs");
    r.spec.paperId = QStringLiteral("paper-") + id;
    r.spec.paperTitle = QStringLiteral("Title ") + id;
    r.state = state;
    r.done = done;
    r.total = total;
    r.queuedAt = QDateTime::currentDateTimeUtc();
    return r;
}

// Reaches indexes that views never make, to check data() guards its rows itself.
struct ExposedModel : TaskListModel
{
    using TaskListModel::createIndex;
};

} // namespace

// A slot ending in _data supplies rows to the slot of the same name, which runs once per row and
// so starts with a new model each time.
class TestTaskListModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roleNames()
    {
        TaskListModel model;
        const QHash<int, QByteArray> names = model.roleNames();
        // The order counts: role ids run without gaps from Qt::UserRole + 1, so "id" is + 1 and
        // "finishedAt", the nineteenth, is + 19. A role inserted in the middle shifts those after
        // it, and this list must follow.
        const QList<QByteArray> expected { "id", "kind", "kindLabel", "title", "paperId", "paperTitle", "note", "state",
            "stateLabel", "progress", "done", "total", "elapsedMs", "etaMs", "error", "canCancel", "canRetry",
            "queuedAt", "finishedAt" };
        // The loop below would not notice an extra role past the end of the list; the size check
        // does.
        QCOMPARE(names.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(names.value(Qt::UserRole + 1 + i), expected.at(i));
    }

    void newestFirst()
    {
        TaskListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy count(&model, &TaskListModel::countChanged);
        for (const char *id : { "a", "b", "c" })
            model.add(makeRecord(QLatin1String(id), State::Queued, 0, 0));
        QCOMPARE(count.count(), 3);
        QCOMPARE(model.property("count").toInt(), 3);
        QCOMPARE(model.data(model.index(0), TaskListModel::IdRole).toString(), QStringLiteral("c"));
        QCOMPARE(model.data(model.index(2), TaskListModel::IdRole).toString(), QStringLiteral("a"));
        // find() gives the record index, not the row: "a" was added first, so it is record 0
        // although it is shown in row 2.
        QCOMPARE(model.find(QStringLiteral("a")), 0);
        QCOMPARE(model.find(QStringLiteral("zz")), -1);

        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.remove(0); // the oldest, shown last
        QCOMPARE(removed.count(), 1);
        // Argument 1 of rowsRemoved is the first removed row. Record 0 of three maps to row 3 - 1
        // - 0 = 2.
        QCOMPARE(removed.first().at(1).toInt(), 2);
        QCOMPARE(model.rowCount(), 2);
        // Indexes outside the records are ignored, on both sides of the range.
        model.remove(5);
        model.remove(-1);
        QCOMPARE(model.rowCount(), 2);

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Two records remain, so record 0 maps to row 2 - 1 - 0 = 1. The next call names no record
        // and must emit nothing, which keeps the signal count at 1.
        model.notify(0, { TaskListModel::NoteRole }); // "b", now row 1
        model.notify(7);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
        QCOMPARE(changed.first().at(2).value<QList<int>>(), QList<int> { TaskListModel::NoteRole });
    }

    void invalidLookups_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("role");
        QTest::newRow("role below") << 0 << int(Qt::UserRole);
        // The last role is Qt::UserRole + 19, so this is the first one past the end; it moves when
        // a role is added.
        QTest::newRow("role above") << 0 << int(Qt::UserRole + 20);
        QTest::newRow("row -1") << -1 << int(TaskListModel::IdRole);
        QTest::newRow("row count") << 1 << int(TaskListModel::IdRole);
    }
    void invalidLookups()
    {
        QFETCH(int, row);
        QFETCH(int, role);
        ExposedModel model;
        model.add(makeRecord(QStringLiteral("a"), State::Queued, 0, 0));
        QVERIFY(!model.data(model.index(row, 0), role).isValid());
        // index() already returns an invalid index for a row out of range, so the check above may
        // never reach the row guard in data(). createIndex() skips that test: with one record, row
        // 1 arrives as a valid-looking index.
        QVERIFY(!model.data(model.createIndex(row, 0), role).isValid());
    }

    void derivedValues_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("progress");
        QTest::addColumn<qlonglong>("eta");
        QTest::addColumn<bool>("canCancel");
        const int queued = int(State::Queued), running = int(State::Running);
        // Progress is done / total, and -1 stands for unknown when there is no total. An eta of -1
        // likewise means there is no estimate.
        QTest::newRow("queued without total") << queued << 0 << 0 << 0.0 << -1.0 << -1LL << true;
        QTest::newRow("queued with total") << queued << 0 << 5 << 0.0 << 0.0 << -1LL << true;
        // Success counts as complete even when no total was ever set, so progress is 1 and not -1.
        QTest::newRow("succeeded without total") << int(State::Succeeded) << 0 << 0 << 0.0 << 1.0 << -1LL << false;
        // The rate is set here, yet there is no eta, since a stopped task has nothing left to wait
        // for.
        QTest::newRow("failed at 3 of 10") << int(State::Failed) << 3 << 10 << 0.01 << 0.3 << -1LL << false;
        QTest::newRow("canceled") << int(State::Canceled) << 3 << 10 << 0.0 << 0.3 << -1LL << false;
        QTest::newRow("interrupted") << int(State::Interrupted) << 3 << 10 << 0.01 << 0.3 << -1LL << false;
        QTest::newRow("running all done") << running << 10 << 10 << 0.001 << 1.0 << 0LL << true;
        QTest::newRow("running half") << running << 5 << 10 << 0.001 << 0.5 << 5000LL << true;
        // The eta is (total - done) / rate, with the rate in items per millisecond: 3 / 0.0007 =
        // 4285.7, cut to 4285 and not rounded up.
        QTest::newRow("running truncates") << running << 1 << 4 << 0.0007 << 0.25 << 4285LL << true;
        // 9999 / 0.0001 is 99,990,000 ms, more than the 86,400,000 in a day, so the estimate is
        // dropped as unknown.
        QTest::newRow("running more than a day") << running << 1 << 10000 << 0.0001 << 0.0001 << -1LL << true;
        QTest::newRow("running without rate") << running << 5 << 10 << 0.0 << 0.5 << -1LL << true;
        QTest::newRow("running without done") << running << 0 << 10 << 0.01 << 0.0 << -1LL << true;
    }
    void derivedValues()
    {
        QFETCH(int, state);
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(double, rate);
        QFETCH(double, progress);
        QFETCH(qlonglong, eta);
        QFETCH(bool, canCancel);
        TaskListModel model;
        TaskRecord r = makeRecord(QStringLiteral("a"), State(state), done, total);
        r.rate = rate;
        model.add(r);
        const QModelIndex index = model.index(0);
        QCOMPARE(model.data(index, TaskListModel::ProgressRole).toDouble(), progress);
        QCOMPARE(model.data(index, TaskListModel::EtaMsRole).toLongLong(), eta);
        QCOMPARE(model.data(index, TaskListModel::CanCancelRole).toBool(), canCancel);
        QCOMPARE(model.data(index, TaskListModel::StateRole).toInt(), state);
        QCOMPARE(model.data(index, TaskListModel::StateLabelRole).toString(), Tasks::stateLabel(State(state)));
        QCOMPARE(model.data(index, TaskListModel::KindRole).toString(), QStringLiteral("segment"));
        QCOMPARE(model.data(index, TaskListModel::KindLabelRole).toString(), QStringLiteral("Paragraph segmentation"));
        QCOMPARE(model.data(index, TaskListModel::PaperTitleRole).toString(), QStringLiteral("Title a"));
    }

    void elapsedTime()
    {
        TaskListModel model;
        TaskRecord r = makeRecord(QStringLiteral("a"), State::Queued, 0, 0);
        model.add(r);
        QCOMPARE(model.data(model.index(0), TaskListModel::ElapsedMsRole).toLongLong(), 0LL);

        // A reference into the model, so the edits below change the stored record directly. No
        // notify() is needed, as data() works out the elapsed time when asked.
        TaskRecord &live = model.record(0);
        live.state = State::Running;
        live.startedAt = QDateTime::currentDateTimeUtc().addMSecs(-1500);
        // A running task is measured against the current time, so only a lower bound can be
        // tested.
        QVERIFY(model.data(model.index(0), TaskListModel::ElapsedMsRole).toLongLong() >= 1500);

        // A finished task's clock stands still.
        live.state = State::Succeeded;
        live.finishedAt = live.startedAt.addMSecs(1200);
        QCOMPARE(model.data(model.index(0), TaskListModel::ElapsedMsRole).toLongLong(), 1200LL);
        // A finish time before the start, as after the system clock is set back, gives 0 and not
        // -5.
        live.finishedAt = live.startedAt.addMSecs(-5);
        QCOMPARE(model.data(model.index(0), TaskListModel::ElapsedMsRole).toLongLong(), 0LL);
    }

    // Retry needs three things at once: a failed or canceled state, a resume object that is not
    // empty, and a kind marked as resumable. The rows take these away one at a time.
    void canRetry_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("withResume");
        QTest::addColumn<bool>("resumable");
        QTest::addColumn<bool>("canRetry");
        QTest::newRow("failed") << int(State::Failed) << true << true << true;
        QTest::newRow("canceled") << int(State::Canceled) << true << true << true;
        QTest::newRow("failed without resume object") << int(State::Failed) << false << true << false;
        QTest::newRow("canceled without resumer") << int(State::Canceled) << true << false << false;
        QTest::newRow("succeeded") << int(State::Succeeded) << true << true << false;
        QTest::newRow("interrupted") << int(State::Interrupted) << true << true << false;
        QTest::newRow("running") << int(State::Running) << true << true << false;
    }
    void canRetry()
    {
        QFETCH(int, state);
        QFETCH(bool, withResume);
        QFETCH(bool, resumable);
        QFETCH(bool, canRetry);
        TaskListModel model;
        TaskRecord r = makeRecord(QStringLiteral("a"), State(state), 0, 0);
        if (withResume)
            r.spec.resume = QJsonObject { { QStringLiteral("x"), 1 } };
        model.add(r);
        // Marked after the record was added, so the answer must also hold for records already in
        // the list.
        if (resumable)
            model.markResumable(QStringLiteral("segment"));
        QCOMPARE(model.data(model.index(0), TaskListModel::CanRetryRole).toBool(), canRetry);
    }

    // The model as the queue drives it, under the model tester.
    void drivenByTheQueue()
    {
        // The row counts below hold only if the manager starts without records from an earlier
        // run.
        TaskStore::remove();
        Settings settings;
        TaskManager manager(&settings);
        QAbstractItemModelTester tester(manager.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList ids;
        for (int i = 0; i < 5; ++i) {
            TaskSpec spec;
            spec.kind = Kind::Translate;
            spec.paperId = QString::number(i);
            ids << manager.submit(spec);
        }
        manager.setProgress(ids[0], 2, 4);
        manager.setNote(ids[1], QStringLiteral("note"));
        manager.finish(ids[0], true);
        manager.cancel(ids[3]);
        // Drops the finished ids[0] and the canceled ids[3]. Left are 1, 2 and 4, shown as 4, 2,
        // 1, so row 2 is ids[1] with its note.
        manager.clearFinished();
        QCOMPARE(manager.model()->rowCount(), 3);
        QCOMPARE(manager.model()->data(manager.model()->index(0), TaskListModel::IdRole).toString(), ids[4]);
        QCOMPARE(manager.model()->data(manager.model()->index(2), TaskListModel::NoteRole).toString(),
            QStringLiteral("note"));
        // Canceled tasks count as finished for clearFinished(), so canceling the remaining three
        // first empties the list.
        manager.cancelAll();
        manager.clearFinished();
        QCOMPARE(manager.model()->rowCount(), 0);
    }
};

// Runs with a QCoreApplication and no GUI, which is enough because the models are read without any
// view.
QTEST_GUILESS_MAIN(TestTaskListModel)
#include "tst_tasklistmodel.moc"
