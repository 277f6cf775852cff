/*
 * Checks that ScopedMark names the current stage while it is open and adds its own time to a total
 * kept by name. Time comes from a fake clock: a test moves g_nowMs on while marks are open, so the
 * totals are exact numbers. Clock, stage and totals are shared state that outlives a test, so
 * init() resets all of them before each one.
 */
#include "core/activitymarks.h"

#include <QTest>
#include <QThread>

namespace {

// The copy makes QCOMPARE compare the text rather than the addresses of two C strings.
QByteArray stage()
{
    return QByteArray(currentStage());
}

// The marks' clock, moved on by the tests instead of sleeping.
qint64 g_nowMs = 0;
qint64 testClock()
{
    return g_nowMs;
}

qint64 totalFor(const MarkTotals &totals, const QByteArray &name)
{
    for (const auto &[markName, ms] : totals) {
        if (markName == name)
            return ms;
    }
    // A name that was not recorded gives -1, which keeps it apart from a mark that took 0 ms.
    return -1;
}

} // namespace

class TestActivityMarks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        g_nowMs = 0;
        setMarkClock(&testClock);
        resetMarkTotals();
        setCurrentStage(nullptr);
    }
    void cleanup() { setMarkClock(nullptr); }

    void stageFollowsNestedMarks()
    {
        QCOMPARE(stage(), QByteArray("idle"));
        {
            ScopedMark outer("opening a paper");
            QCOMPARE(stage(), QByteArray("opening a paper"));
            {
                ScopedMark inner("reading the paragraph cache");
                QCOMPARE(stage(), QByteArray("reading the paragraph cache"));
            }
            QCOMPARE(stage(), QByteArray("opening a paper"));
        }
        QCOMPARE(stage(), QByteArray("idle"));

        // A stage set by hand is the ground the marks stand on: when the mark closes, this name
        // comes back and not idle.
        setCurrentStage("a boot stage");
        {
            ScopedMark mark("inside the stage");
        }
        QCOMPARE(stage(), QByteArray("a boot stage"));
        setCurrentStage("");
        QCOMPARE(stage(), QByteArray("idle"));
    }

    void selfTimeExcludesNestedMarks()
    {
        {
            ScopedMark outer("outer");
            g_nowMs += 20;
            {
                ScopedMark inner("inner");
                g_nowMs += 30;
            }
            g_nowMs += 10;
        }
        const MarkTotals totals = takeMarkTotals();
        // The outer mark was open for 60 ms, 30 of them inside the inner one, which leaves 20 + 10
        // = 30 for itself.
        QCOMPARE(totalFor(totals, "inner"), 30);
        QCOMPARE(totalFor(totals, "outer"), 30);
    }

    void marksOfOneNameAddUp()
    {
        {
            ScopedMark outer("saving");
            g_nowMs += 6;
            {
                ScopedMark inner("saving");
                g_nowMs += 6;
            }
        }
        {
            ScopedMark again("saving");
            g_nowMs += 6;
        }
        const MarkTotals totals = takeMarkTotals();
        QCOMPARE(totals.size(), 1);
        // Three times 6 ms. Counting the nested mark's time in the outer one as well would give
        // 24.
        QCOMPARE(totalFor(totals, "saving"), 18);
    }

    void takeSortsLargestFirstAndEmpties()
    {
        // The marks run in an order that is neither ascending nor descending, so the expected
        // result can only come from sorting.
        for (const auto &[name, ms] : { std::pair { "short", 3 }, { "long", 25 }, { "middle", 12 } }) {
            ScopedMark mark(name);
            g_nowMs += ms;
        }
        QCOMPARE(takeMarkTotals(),
            (MarkTotals { { QByteArray("long"), 25 }, { QByteArray("middle"), 12 }, { QByteArray("short"), 3 } }));
        QVERIFY(takeMarkTotals().isEmpty());

        {
            ScopedMark mark("dropped");
            g_nowMs += 3;
        }
        resetMarkTotals();
        QVERIFY(takeMarkTotals().isEmpty());
    }

    // Marks and the stage belong to the GUI thread: a worker's mark is inert.
    void otherThreadsLeaveTheStateAlone()
    {
        setCurrentStage("gui stage");
        QByteArray stageSeenByWorker;
        std::unique_ptr<QThread> worker(QThread::create([&stageSeenByWorker] {
            ScopedMark mark("worker mark");
            QThread::msleep(5);
            setCurrentStage("worker stage");
            stageSeenByWorker = currentStage();
        }));
        worker->start();
        // The worker writes stageSeenByWorker, so it is read only after the thread has finished.
        QVERIFY(worker->wait(10000));
        QCOMPARE(stageSeenByWorker, QByteArray("gui stage"));
        QCOMPARE(stage(), QByteArray("gui stage"));
        QVERIFY(takeMarkTotals().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestActivityMarks)
#include "tst_activitymarks.moc"
