/*
 * Drives a TaskManager through submission, progress, cancelling, finishing and retry, and reads
 * the outcome from the records in its list model and from its signals. Each test gets a fresh
 * manager with a budget of two running tasks; many lower it to one so that a second submission
 * stays Queued. Admission sets a task to Running at once, inside submit or when a slot frees,
 * while its start callback comes later from the event loop. States are therefore compared
 * directly, but started work has to be waited for.
 */
#include "core/settings.h"
#include "tasks/tasklistmodel.h"
#include "tasks/taskmanager.h"
#include "tasks/taskstore.h"
#include "testwaits.h"

#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using Tasks::Kind;
using Tasks::State;

namespace {

// Kind and paper form the default exclusive key, so two specs with the same pair cannot be active
// together. Tests that need several live tasks must vary the paper. The group stays at its
// default, so tasks built here share one budget.
TaskSpec specFor(Kind kind, const QString &paperId = QString())
{
    TaskSpec spec;
    spec.kind = kind;
    spec.paperId = paperId;
    spec.title = QStringLiteral("work");
    return spec;
}

// The value sits under "work", where the resumer in retryThroughResumers reads it back as the
// paper id.
QJsonObject resumeObject(const QString &value)
{
    return QJsonObject { { QStringLiteral("work"), value } };
}

} // namespace

class TestTaskManager : public QObject
{
    Q_OBJECT

    Settings *settings = nullptr;
    // init fills both pointers for each test. A test may delete or replace either one, as long as
    // it leaves a live object or null for cleanup.
    TaskManager *tasks = nullptr;

    // Looks the row up by id on every call, because a new task takes row 0 and shifts the older
    // ones down. The id must be one the model still holds.
    const TaskRecord &rec(const QString &id) const { return tasks->model()->record(tasks->model()->find(id)); }
    State stateOf(const QString &id) const { return rec(id).state; }

private Q_SLOTS:
    void init()
    {
        // Stored tasks are dropped before the manager is built, so nothing saved by an earlier
        // test can influence this one.
        TaskStore::remove();
        settings = new Settings(this);
        // The admission tests count on two slots: of four submissions in one group, two become
        // Running and two stay Queued.
        settings->setAnalysisConcurrency(2);
        tasks = new TaskManager(settings, this);
    }
    void cleanup()
    {
        // The manager goes before the settings it was built with. Either pointer may already be
        // null, which delete accepts.
        delete tasks;
        delete settings;
        tasks = nullptr;
        settings = nullptr;
    }

    void submitReturnsIds()
    {
        QSignalSpy counts(tasks, &TaskManager::countsChanged);
        const QString a = tasks->submit(specFor(Kind::Translate, QStringLiteral("p1")));
        const QString b = tasks->submit(specFor(Kind::Translate, QStringLiteral("p2")));
        // A UUID written without braces: 32 hex digits and 4 hyphens make 36 characters.
        QCOMPARE(a.size(), 36);
        QVERIFY(!a.startsWith(u'{'));
        QVERIFY(!QUuid::fromString(a).isNull());
        QVERIFY(a != b);
        QCOMPARE(tasks->model()->rowCount(), 2);
        // The newest task comes first, so b has pushed a down to row 1.
        QCOMPARE(tasks->model()->data(tasks->model()->index(0), TaskListModel::IdRole).toString(), b);
        // Only a lower bound: a submission may announce itself more than once, for example when
        // queued and again when admitted.
        QVERIFY(counts.count() >= 2);
        QCOMPARE(rec(a).queuedAt.timeSpec(), Qt::UTC);
    }

    void hooksCompleteTheSpec()
    {
        // The first hook supplies the project id and the second turns a paper id into a title. For
        // "known" the looked-up title replaces the one already in the spec.
        tasks->setHooks([] { return QStringLiteral("project-7"); },
            [](const QString &paperId) {
                return paperId == QStringLiteral("known") ? QStringLiteral("Library title") : paperId;
            });
        TaskSpec spec = specFor(Kind::Toc, QStringLiteral("known"));
        spec.paperTitle = QStringLiteral("Service title");
        const QString known = tasks->submit(spec);
        QCOMPARE(rec(known).spec.projectId, QStringLiteral("project-7"));
        QCOMPARE(rec(known).spec.paperTitle, QStringLiteral("Library title"));

        // A lookup that only echoes the id does not overwrite the service's title;
        // a project id the service set is kept.
        spec.paperId = QStringLiteral("unknown");
        spec.projectId = QStringLiteral("own");
        const QString unknown = tasks->submit(spec);
        QCOMPARE(rec(unknown).spec.paperTitle, QStringLiteral("Service title"));
        QCOMPARE(rec(unknown).spec.projectId, QStringLiteral("own"));
    }

    // An empty key column means that the default key applies. Translate on "p" yields
    // "translate|p", so a Segment task on "x" that carries that text as its explicit key collides
    // with it, in whichever order the two arrive.
    void exclusiveKeys_data()
    {
        QTest::addColumn<int>("firstKind");
        QTest::addColumn<QString>("firstPaper");
        QTest::addColumn<QString>("firstKey");
        QTest::addColumn<int>("secondKind");
        QTest::addColumn<QString>("secondPaper");
        QTest::addColumn<QString>("secondKey");
        QTest::addColumn<bool>("accepted");
        const int tr = int(Kind::Translate);
        const int seg = int(Kind::Segment);
        const int other = int(Kind::Other);
        QTest::newRow("same kind and paper") << tr << "p"
                                             << "" << tr << "p"
                                             << "" << false;
        QTest::newRow("other paper") << tr << "p"
                                     << "" << tr << "q"
                                     << "" << true;
        QTest::newRow("other kind") << tr << "p"
                                    << "" << seg << "p"
                                    << "" << true;
        QTest::newRow("explicit key equals default") << tr << "p"
                                                     << "" << seg << "x"
                                                     << "translate|p" << false;
        QTest::newRow("default equals explicit key") << seg << "x"
                                                     << "translate|p" << tr << "p"
                                                     << "" << false;
        // Explicit keys replace the default, so the same kind and paper can be active twice when
        // the keys differ.
        QTest::newRow("explicit keys differ") << tr << "p"
                                              << "translate|p#1" << tr << "p"
                                              << "translate|p#2" << true;
        // Both default keys are "other|", so tasks with neither a specific kind nor a paper block
        // each other.
        QTest::newRow("other without paper") << other << ""
                                             << "" << other << ""
                                             << "" << false;
    }
    void exclusiveKeys()
    {
        QFETCH(int, firstKind);
        QFETCH(QString, firstPaper);
        QFETCH(QString, firstKey);
        QFETCH(int, secondKind);
        QFETCH(QString, secondPaper);
        QFETCH(QString, secondKey);
        QFETCH(bool, accepted);
        settings->setAnalysisConcurrency(1); // the first stays Running, later ones Queued

        TaskSpec first = specFor(Kind(firstKind), firstPaper);
        first.exclusiveKey = firstKey;
        const QString firstId = tasks->submit(first);
        QVERIFY(!firstId.isEmpty());

        TaskSpec second = specFor(Kind(secondKind), secondPaper);
        second.exclusiveKey = secondKey;
        bool called = false;
        // Created after the first submission, so that every signal it counts comes from the second
        // one.
        QSignalSpy counts(tasks, &TaskManager::countsChanged);
        const QString secondId = tasks->submit(
            second, [&] { called = true; }, [&] { called = true; });
        QCOMPARE(!secondId.isEmpty(), accepted);
        if (!accepted) {
            // A refused submission leaves no trace: it returns an empty id, emits no
            // countsChanged, adds no row and calls neither callback.
            QCOMPARE(counts.count(), 0);
            QCOMPARE(tasks->model()->rowCount(), 1);
            // Gives the event loop one pass, in which a start posted for the refused task would be
            // delivered.
            QTest::qWait(0);
            QVERIFY(!called);
            // Once the first has ended the same work is accepted again.
            tasks->finish(firstId, true);
            QVERIFY(!tasks->submit(second).isEmpty());
        }
    }

    void activeQueries()
    {
        const QString id = tasks->submit(specFor(Kind::Segment, QStringLiteral("p")));
        QVERIFY(tasks->isActive(QStringLiteral("segment"), QStringLiteral("p")));
        QCOMPARE(tasks->activeId(QStringLiteral("segment"), QStringLiteral("p")), id);
        QVERIFY(!tasks->isActive(QStringLiteral("segment"), QStringLiteral("q")));
        QVERIFY(!tasks->isActive(QStringLiteral("toc"), QStringLiteral("p")));
        // Failure releases the kind and paper just as success does, so both queries must come back
        // negative.
        tasks->finish(id, false, QStringLiteral("no"));
        QVERIFY(!tasks->isActive(QStringLiteral("segment"), QStringLiteral("p")));
        QVERIFY(tasks->activeId(QStringLiteral("segment"), QStringLiteral("p")).isEmpty());

        // Queries read kind and paper, not the exclusive key.
        TaskSpec spec = specFor(Kind::Toc, QStringLiteral("p"));
        spec.exclusiveKey = QStringLiteral("toc|elsewhere");
        const QString toc = tasks->submit(spec);
        QCOMPARE(tasks->activeId(QStringLiteral("toc"), QStringLiteral("p")), toc);
    }

    // A claim lets an active task hold exclusive keys besides its own. The key used here equals
    // the default key of a QuickInterpret task on p1, so such a submission is refused while the
    // batch holds it.
    void claims()
    {
        // These two take both slots, so the quick task accepted further down waits as Queued. It
        // can be finished from that state, and its key is free again afterwards.
        const QString batch = tasks->submit(specFor(Kind::BatchInterpret));
        const QString other = tasks->submit(specFor(Kind::LibraryAnalysis));
        const QString key = QStringLiteral("quick_interpret|p1");
        tasks->claim(batch, key);
        QVERIFY(tasks->submit(specFor(Kind::QuickInterpret, QStringLiteral("p1"))).isEmpty());

        // The first claim wins; the second owner gains nothing and keeps nothing
        // once the first releases.
        tasks->claim(other, key);
        tasks->release(batch, key);
        const QString quick = tasks->submit(specFor(Kind::QuickInterpret, QStringLiteral("p1")));
        QVERIFY(!quick.isEmpty());
        tasks->finish(quick, true);

        // Finishing the owner frees every key it holds.
        tasks->claim(batch, key);
        tasks->claim(batch, QStringLiteral("quick_interpret|p2"));
        QVERIFY(tasks->submit(specFor(Kind::QuickInterpret, QStringLiteral("p2"))).isEmpty());
        tasks->finish(batch, true);
        QVERIFY(!tasks->submit(specFor(Kind::QuickInterpret, QStringLiteral("p1"))).isEmpty());
        QVERIFY(!tasks->submit(specFor(Kind::QuickInterpret, QStringLiteral("p2"))).isEmpty());

        // An owner that is no longer active cannot claim: nothing would ever free the key.
        tasks->claim(batch, QStringLiteral("quick_interpret|p3"));
        // An unknown id is treated like an ended owner. Had either claim been recorded, the
        // submission on p3 would be refused.
        tasks->claim(QStringLiteral("no-such-task"), QStringLiteral("quick_interpret|p3"));
        QVERIFY(!tasks->submit(specFor(Kind::QuickInterpret, QStringLiteral("p3"))).isEmpty());
    }

    // Follows four tasks through two slots. Admission keeps submission order, and a freed slot
    // goes to the task that has waited longest.
    void admissionOrderUnderTheLimit()
    {
        QStringList started;
        QStringList ids;
        for (int i = 0; i < 4; ++i) {
            const QString paper = QStringLiteral("p%1").arg(i);
            // paper is captured by value because the callback runs after this loop iteration has
            // ended; started is captured by reference to collect the order across tasks.
            ids << tasks->submit(specFor(Kind::Translate, paper), [&started, paper] { started << paper; });
        }
        // Admitted at once, started only from the event loop.
        QCOMPARE(tasks->runningCount(), 2);
        QCOMPARE(tasks->queuedCount(), 2);
        QCOMPARE(tasks->activeCount(), 4);
        QCOMPARE(stateOf(ids[0]), State::Running);
        QCOMPARE(stateOf(ids[1]), State::Running);
        QCOMPARE(stateOf(ids[2]), State::Queued);
        // No event has been processed since the submissions, so the two Running tasks have not
        // been called yet.
        QVERIFY(started.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(started, (QStringList { QStringLiteral("p0"), QStringLiteral("p1") }), TestWaits::SlowMs);
        QVERIFY(rec(ids[0]).startedAt.isValid());
        // A waiting task has no start time; only the tasks that got a slot have one.
        QVERIFY(!rec(ids[2]).startedAt.isValid());

        // The second task ends while the first still runs, so exactly one slot frees. p2 takes it
        // before finish returns, and p3 keeps waiting.
        tasks->finish(ids[1], true);
        QCOMPARE(stateOf(ids[2]), State::Running);
        QCOMPARE(stateOf(ids[3]), State::Queued);
        QCOMPARE(started.size(), 2); // not from inside finish
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 3, TestWaits::SlowMs);
        QCOMPARE(started.last(), QStringLiteral("p2"));
    }

    // The limit applies to each group separately. With a limit of 1, one task in the default group
    // and one in "vision" run side by side, which makes two in total.
    void groupsHaveTheirOwnBudget()
    {
        settings->setAnalysisConcurrency(1);
        TaskSpec a = specFor(Kind::Translate, QStringLiteral("a"));
        TaskSpec b = specFor(Kind::Vision, QStringLiteral("b"));
        b.group = QStringLiteral("vision");
        tasks->submit(a);
        tasks->submit(b);
        QCOMPARE(tasks->runningCount(), 2);
    }

    void raisingTheLimitStartsWaitingTasks()
    {
        QStringList started;
        QStringList ids;
        for (int i = 0; i < 4; ++i) {
            const QString paper = QStringLiteral("p%1").arg(i);
            ids << tasks->submit(specFor(Kind::Translate, paper), [&started, paper] { started << paper; });
        }
        // The first two starts must be delivered before the limit changes, so that the later wait
        // for three can only be met by the newly admitted task.
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 2, TestWaits::SlowMs);
        QSignalSpy counts(tasks, &TaskManager::countsChanged);
        // The change acts within the setter: going from 2 to 3 admits one more task and emits
        // countsChanged once, before any event is processed.
        settings->setAnalysisConcurrency(3);
        QCOMPARE(stateOf(ids[2]), State::Running);
        QCOMPARE(stateOf(ids[3]), State::Queued);
        QCOMPARE(counts.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 3, TestWaits::SlowMs);

        // Lowering it stops nothing that runs.
        settings->setAnalysisConcurrency(1);
        // Three tasks keep running over a limit of 1. The new limit affects only later admissions.
        QCOMPARE(tasks->runningCount(), 3);
    }

    void withoutSettingsTheBudgetIsTwo()
    {
        delete tasks;
        // A null settings pointer is allowed, and of three tasks two are then admitted.
        tasks = new TaskManager(nullptr, this);
        for (int i = 0; i < 3; ++i)
            tasks->submit(specFor(Kind::Translate, QString::number(i)));
        QCOMPARE(tasks->runningCount(), 2);

        // Settings destroyed during shut-down: same budget, no crash.
        delete tasks;
        tasks = new TaskManager(settings, this);
        // Sets a limit that differs from the fallback. If the manager kept using 5 after the
        // settings were gone, all three tasks would run instead of two.
        settings->setAnalysisConcurrency(5);
        delete settings;
        // Null keeps cleanup from deleting the object a second time.
        settings = nullptr;
        for (int i = 0; i < 3; ++i)
            tasks->submit(specFor(Kind::Translate, QString::number(i)));
        QCOMPARE(tasks->runningCount(), 2);
    }

    // Rates are in units per millisecond and are measured against a stored sample of count and
    // time. Moving that sample's time back by 1000 stands in for a second of waiting.
    void progressAndRates()
    {
        const QString id = tasks->submit(specFor(Kind::Translate, QStringLiteral("p")));
        QSignalSpy counts(tasks, &TaskManager::countsChanged);
        QSignalSpy changed(tasks->model(), &QAbstractItemModel::dataChanged);
        // The reference is kept through the whole test, which works because no row is added or
        // removed after this point.
        TaskRecord &r = tasks->model()->record(tasks->model()->find(id));
        QCOMPARE(r.rateSampleDone, 0);
        QVERIFY(r.rateSampleAtMs > 0);

        // 3 of 10 one second after admission, then 5 a second later.
        r.rateSampleAtMs -= 1000;
        tasks->setProgress(id, 3, 10);
        // 3 units in 1000 ms give 0.003. The real clock adds a little; the tolerance accepts up to
        // about 16 ms of it, since 3 / 1016 is still above 0.00295.
        QVERIFY(qAbs(r.rate - 0.003) < 0.00005);
        QCOMPARE(counts.count(), 1);
        QCOMPARE(changed.count(), 1);
        // The third argument of dataChanged is the list of roles. Their order matters in this
        // comparison.
        QCOMPARE(changed.first().at(2).value<QList<int>>(),
            (QList<int> { TaskListModel::DoneRole, TaskListModel::TotalRole, TaskListModel::ProgressRole,
                TaskListModel::EtaMsRole, TaskListModel::ElapsedMsRole }));
        r.rateSampleAtMs -= 1000;
        tasks->setProgress(id, 5, 0);
        // The new sample alone would be 2 units in 1000 ms, or 0.002. The expected value blends it
        // with the old rate: 0.7 * 0.003 + 0.3 * 0.002 = 0.0027.
        QVERIFY(qAbs(r.rate - 0.0027) < 0.00005);
        QCOMPARE(r.total, 10); // a total of 0 keeps the earlier one

        // Counts are clamped to the range from 0 to the total: 15 of 10 becomes 10, and -4 becomes
        // 0. A falling count also clears the rate and restarts the sample from the new value.
        tasks->setProgress(id, 15, 0);
        QCOMPARE(r.done, 10);
        tasks->setProgress(id, -4, 0);
        QCOMPARE(r.done, 0);
        QCOMPARE(r.rate, 0.0); // the work went back
        QCOMPARE(r.rateSampleDone, 0);
    }

    void progressOfQueuedTaskIsKeptWithoutRate()
    {
        settings->setAnalysisConcurrency(1);
        tasks->submit(specFor(Kind::Translate, QStringLiteral("a")));
        const QString queued = tasks->submit(specFor(Kind::Translate, QStringLiteral("b")));
        // The only slot belongs to "a", so this report reaches a task that is still Queued. Its
        // numbers are stored, but no rate is derived before it runs.
        tasks->setProgress(queued, 2, 8);
        QCOMPARE(rec(queued).done, 2);
        QCOMPARE(rec(queued).total, 8);
        QCOMPARE(rec(queued).rate, 0.0);
    }

    void notes()
    {
        const QString id = tasks->submit(specFor(Kind::Translate, QStringLiteral("p")));
        QSignalSpy counts(tasks, &TaskManager::countsChanged);
        QSignalSpy changed(tasks->model(), &QAbstractItemModel::dataChanged);
        tasks->setNote(id, QStringLiteral("page 3"));
        // Repeating the same text emits nothing, so the two calls give a single dataChanged. Notes
        // do not touch the counts either.
        tasks->setNote(id, QStringLiteral("page 3"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(2).value<QList<int>>(), QList<int> { TaskListModel::NoteRole });
        QCOMPARE(counts.count(), 0);
        QCOMPARE(rec(id).note, QStringLiteral("page 3"));
        // A finished task keeps only a note that says how it ended.
        tasks->finish(id, true);
        QCOMPARE(rec(id).note, QString());
        tasks->setNote(id, QStringLiteral("late"));
        QCOMPARE(rec(id).note, QString());
        const QString other = tasks->submit(specFor(Kind::Translate, QStringLiteral("q")));
        tasks->setNote(other, QStringLiteral("page 1"));
        // Ends the task as Succeeded and leaves the text as its final note, replacing "page 1";
        // the error stays empty.
        tasks->finishWithNote(other, QStringLiteral("Done another way."));
        QCOMPARE(rec(other).state, State::Succeeded);
        QCOMPARE(rec(other).error, QString());
        QCOMPARE(rec(other).note, QStringLiteral("Done another way."));
    }

    void finishing()
    {
        QSignalSpy finished(tasks, &TaskManager::taskFinished);
        TaskSpec spec = specFor(Kind::Translate, QStringLiteral("a"));
        // The steps become the record's total, so progress reported with a total of 0 is measured
        // against 10. Success then fills done from 7 up to 10, while a failure leaves it at 7.
        spec.steps = 10;
        const QString ok = tasks->submit(spec);
        tasks->setProgress(ok, 7, 0);
        // An error text passed along with success is dropped, both from the record and from the
        // taskFinished signal.
        tasks->finish(ok, true, QStringLiteral("ignored"));
        QCOMPARE(stateOf(ok), State::Succeeded);
        QCOMPARE(rec(ok).done, 10);
        QVERIFY(rec(ok).error.isEmpty());
        QVERIFY(rec(ok).finishedAt.isValid());
        // Both callbacks are released when the task ends, together with whatever they captured.
        QVERIFY(!rec(ok).start && !rec(ok).cancel);

        spec.paperId = QStringLiteral("b");
        const QString bad = tasks->submit(spec);
        tasks->setProgress(bad, 7, 0);
        tasks->finish(bad, false, QStringLiteral("model refused"));
        QCOMPARE(stateOf(bad), State::Failed);
        QCOMPARE(rec(bad).done, 7);
        QCOMPARE(rec(bad).error, QStringLiteral("model refused"));

        QCOMPARE(finished.count(), 2);
        QCOMPARE(finished.at(0), (QVariantList { ok, true, QString() }));
        QCOMPARE(finished.at(1), (QVariantList { bad, false, QStringLiteral("model refused") }));

        // Ended tasks ignore further reports.
        tasks->finish(bad, true);
        tasks->setProgress(bad, 9, 0);
        tasks->markCanceled(bad);
        tasks->cancel(bad);
        QCOMPARE(stateOf(bad), State::Failed);
        QCOMPARE(rec(bad).done, 7);
        QCOMPARE(finished.count(), 2);
        QCOMPARE(tasks->finishedCount(), 2);
    }

    void cancelling()
    {
        settings->setAnalysisConcurrency(1);
        int runningStarts = 0, runningCancels = 0, queuedStarts = 0, queuedCancels = 0;
        QString running;
        // running is declared beforehand and captured by reference, so the cancel callback sees
        // the id that submit assigns here.
        running = tasks->submit(
            specFor(Kind::Translate, QStringLiteral("a")), [&] { ++runningStarts; },
            [&] {
                ++runningCancels;
                tasks->finish(running, true); // too late: already Canceled
            });
        const QString queued = tasks->submit(
            specFor(Kind::Translate, QStringLiteral("b")), [&] { ++queuedStarts; }, [&] { ++queuedCancels; });
        QSignalSpy finished(tasks, &TaskManager::taskFinished);

        // The queued task never began any work, so it becomes Canceled without its cancel callback
        // being called.
        tasks->cancel(queued);
        QCOMPARE(stateOf(queued), State::Canceled);
        QCOMPARE(queuedCancels, 0);
        // Waiting for the running task's start also gives a wrongly posted start of the canceled
        // one the chance to show up.
        QTRY_COMPARE_WITH_TIMEOUT(runningStarts, 1, TestWaits::SlowMs);
        QCOMPARE(queuedStarts, 0);

        tasks->cancel(running);
        QCOMPARE(runningCancels, 1);
        QCOMPARE(stateOf(running), State::Canceled);
        tasks->cancel(running);
        QCOMPARE(runningCancels, 1);
        QCOMPARE(finished.count(), 2);
        // Index 0 belongs to the queued task canceled earlier. Cancellation is reported as no
        // success with an empty error, and the finish call made inside the callback adds no
        // further signal.
        QCOMPARE(finished.at(1), (QVariantList { running, false, QString() }));
    }

    void cancelBeforeTheQueuedStartRuns()
    {
        bool started = false;
        const QString id = tasks->submit(specFor(Kind::Translate, QStringLiteral("a")), [&] { started = true; });
        QCOMPARE(stateOf(id), State::Running);
        // The task is already Running, but its start is still pending in the event loop. That
        // pending start must find the task ended and do nothing.
        tasks->cancel(id);
        QTest::qWait(20);
        QVERIFY(!started);
    }

    void markCanceledDoesNotCallCancel()
    {
        bool cancelled = false;
        const QString id = tasks->submit(specFor(Kind::Translate, QStringLiteral("a")), {}, [&] { cancelled = true; });
        QSignalSpy finished(tasks, &TaskManager::taskFinished);
        // Ends the record like cancel does, taskFinished included, but without calling back into
        // the work's owner.
        tasks->markCanceled(id);
        QVERIFY(!cancelled);
        QCOMPARE(stateOf(id), State::Canceled);
        QCOMPARE(finished.count(), 1);
    }

    void cancelAllCancelsWaitingTasksFirst()
    {
        QStringList ids;
        QStringList started;
        for (int i = 0; i < 4; ++i) {
            const QString paper = QString::number(i);
            ids << tasks->submit(specFor(Kind::Translate, paper), [&started, paper] { started << paper; });
        }
        QSignalSpy finished(tasks, &TaskManager::taskFinished);
        // The waiting tasks have to go first: canceling a running one frees a slot, which would
        // admit a waiting task only for it to be canceled in turn. With two slots the order is 2,
        // 3, 0, 1.
        tasks->cancelAll();
        QCOMPARE(finished.count(), 4);
        QStringList order;
        for (const auto &args : finished)
            order << args.at(0).toString();
        QCOMPARE(order, (QStringList { ids[2], ids[3], ids[0], ids[1] }));
        QCOMPARE(tasks->activeCount(), 0);
        QCOMPARE(tasks->finishedCount(), 4);
        QTest::qWait(20);
        QVERIFY(started.isEmpty()); // all cancelled before their queued start
    }

    void retryThroughResumers()
    {
        QList<QJsonObject> resumed;
        // retry hands over the stored resume object and passes on the resumer's answer. The
        // resumer rebuilds the spec and submits it as a new task, so a refused submission makes
        // retry return false.
        tasks->registerResumer(Kind::Toc, [&](const QJsonObject &resume) {
            resumed << resume;
            TaskSpec again = specFor(Kind::Toc, resume.value(u"work").toString());
            // Carrying the resume object over keeps the new task retryable in its turn, which the
            // retry after the cancellation below relies on.
            again.resume = resume;
            return !tasks->submit(again).isEmpty();
        });
        TaskSpec spec = specFor(Kind::Toc, QStringLiteral("p"));
        spec.resume = resumeObject(QStringLiteral("p"));
        const QString failed = tasks->submit(spec);
        QVERIFY(!tasks->retry(failed)); // still active
        tasks->finish(failed, false, QStringLiteral("timeout"));
        QVERIFY(tasks->retry(failed));
        QCOMPARE(resumed, QList<QJsonObject> { spec.resume });
        QCOMPARE(stateOf(failed), State::Failed); // the old record stays as it was
        QCOMPARE(tasks->model()->rowCount(), 2);
        const QString again = tasks->activeId(QStringLiteral("toc"), QStringLiteral("p"));
        QVERIFY(!again.isEmpty() && again != failed);

        // The resumer declines while the new one runs.
        QVERIFY(!tasks->retry(failed));

        tasks->cancel(again);
        QVERIFY(tasks->retry(again));

        // Not retryable: succeeded, no resume object, no resumer for the kind, unknown id.
        const QString current = tasks->activeId(QStringLiteral("toc"), QStringLiteral("p"));
        tasks->finish(current, true);
        QVERIFY(!tasks->retry(current));
        const QString bare = tasks->submit(specFor(Kind::Toc, QStringLiteral("q")));
        tasks->finish(bare, false);
        QVERIFY(!tasks->retry(bare));
        TaskSpec vision = specFor(Kind::Vision, QStringLiteral("p"));
        vision.resume = resumeObject(QStringLiteral("p"));
        const QString noResumer = tasks->submit(vision);
        tasks->finish(noResumer, false);
        QVERIFY(!tasks->retry(noResumer));
        QVERIFY(!tasks->retry(QStringLiteral("nope")));
        // Three calls reached the resumer: the first retry, the one it declined and the one after
        // the cancellation. The other attempts were turned away before it.
        QCOMPARE(resumed.size(), 3);
    }

    void overallProgress()
    {
        // With no active task there is nothing to measure, which is reported as -1 and not as 0.
        QCOMPARE(tasks->overallProgress(), -1.0);
        settings->setAnalysisConcurrency(1);
        const QString noTotal = tasks->submit(specFor(Kind::Translate, QStringLiteral("a")));
        const QString half = tasks->submit(specFor(Kind::Translate, QStringLiteral("b")));
        tasks->setProgress(half, 5, 10);
        // A task without a total counts as one unit with nothing done, and queued tasks are
        // included: (0 + 5) / (1 + 10) = 5 / 11.
        QCOMPARE(tasks->overallProgress(), 5.0 / 11.0);
        tasks->finish(noTotal, true);
        tasks->finish(half, true);
        QCOMPARE(tasks->overallProgress(), -1.0);
    }

    void clearFinishedKeepsActiveAndInterrupted()
    {
        QSignalSpy counts(tasks, &TaskManager::countsChanged);
        // Clearing an empty list still emits countsChanged once.
        tasks->clearFinished();
        QCOMPARE(counts.count(), 1);

        settings->setAnalysisConcurrency(1);
        TaskSpec resumable = specFor(Kind::Translate, QStringLiteral("r"));
        // Of the five tasks only this one has a resume object, and it is the only one that
        // interruptAll turns into Interrupted; the others stay in play.
        resumable.resume = resumeObject(QStringLiteral("r"));
        const QString interrupted = tasks->submit(resumable);
        const QString done = tasks->submit(specFor(Kind::Translate, QStringLiteral("d")));
        const QString failed = tasks->submit(specFor(Kind::Translate, QStringLiteral("f")));
        const QString running = tasks->submit(specFor(Kind::Translate, QStringLiteral("x")));
        const QString queued = tasks->submit(specFor(Kind::Translate, QStringLiteral("y")));
        tasks->interruptAll();
        tasks->finish(done, true);
        tasks->finish(failed, false);
        // The tasks ahead of it have all left the single slot or the queue, so this one has been
        // admitted.
        QCOMPARE(stateOf(running), State::Running);
        // Only done and failed count as finished. Interrupted does not, which is why its row
        // survives the clearing along with the running and the queued one.
        QCOMPARE(tasks->finishedCount(), 2);
        tasks->clearFinished();
        QCOMPARE(tasks->model()->rowCount(), 3);
        QCOMPARE(stateOf(interrupted), State::Interrupted);
        QCOMPARE(stateOf(queued), State::Queued);
        QCOMPARE(tasks->finishedCount(), 0);
        TaskStore::remove();
    }

    void reentrantHandlersKeepTheBudget()
    {
        settings->setAnalysisConcurrency(1);
        QStringList ids;
        for (int i = 0; i < 3; ++i)
            ids << tasks->submit(specFor(Kind::Translate, QString::number(i)));
        // A handler that ends the next task while the queue is still admitting.
        connect(tasks, &TaskManager::countsChanged, this, [&] {
            if (stateOf(ids[1]) == State::Running)
                tasks->finish(ids[1], true);
        });
        tasks->finish(ids[0], true);
        QCOMPARE(stateOf(ids[1]), State::Succeeded);
        QCOMPARE(stateOf(ids[2]), State::Running);
        QCOMPARE(tasks->runningCount(), 1);
    }

    void tickStopsWhenNothingRuns()
    {
        const QString id = tasks->submit(specFor(Kind::Translate, QStringLiteral("a")));
        QSignalSpy changed(tasks->model(), &QAbstractItemModel::dataChanged);
        QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), TestWaits::SlowMs);
        // No progress was reported, so this change comes from the periodic tick, which refreshes
        // just the roles that depend on time.
        QCOMPARE(changed.first().at(2).value<QList<int>>(),
            (QList<int> { TaskListModel::ElapsedMsRole, TaskListModel::EtaMsRole, TaskListModel::ProgressRole }));
        tasks->finish(id, true);
        // Discards what finish itself emitted, so any change seen in the following 700 ms would be
        // a tick that outlived the last running task.
        changed.clear();
        QTest::qWait(700);
        QVERIFY(changed.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTaskManager)
#include "tst_taskmanager.moc"
