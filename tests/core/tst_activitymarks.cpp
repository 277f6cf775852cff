#include "core/activitymarks.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTest>
#include <QThread>

namespace {

QByteArray stage()
{
    return QByteArray(currentStage());
}

qint64 totalFor(const MarkTotals &totals, const QByteArray &name)
{
    for (const auto &[markName, ms] : totals) {
        if (markName == name)
            return ms;
    }
    return -1;
}

} // namespace

class TestActivityMarks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        resetMarkTotals();
        setCurrentStage(nullptr);
    }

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
        QElapsedTimer timer;
        timer.start();
        {
            ScopedMark outer("outer");
            QThread::msleep(20);
            {
                ScopedMark inner("inner");
                QThread::msleep(30);
            }
            QThread::msleep(10);
        }
        const qint64 measured = timer.elapsed();
        const MarkTotals totals = takeMarkTotals();
        const qint64 inner = totalFor(totals, "inner");
        const qint64 outer = totalFor(totals, "outer");
        QVERIFY2(inner >= 30, qPrintable(QString::number(inner)));
        QVERIFY2(outer >= 30 && outer < measured - 25, qPrintable(QString::number(outer)));
        // Both totals together are the outer mark's whole duration.
        QVERIFY(qAbs(measured - (inner + outer)) <= 2);
    }

    void marksOfOneNameAddUp()
    {
        {
            ScopedMark outer("saving");
            QThread::msleep(6);
            {
                ScopedMark inner("saving");
                QThread::msleep(6);
            }
        }
        {
            ScopedMark again("saving");
            QThread::msleep(6);
        }
        const MarkTotals totals = takeMarkTotals();
        QCOMPARE(totals.size(), 1);
        QVERIFY(totalFor(totals, "saving") >= 18);
    }

    void takeSortsLargestFirstAndEmpties()
    {
        for (const auto &[name, ms] : { std::pair { "short", 3 }, { "long", 25 }, { "middle", 12 } }) {
            ScopedMark mark(name);
            QThread::msleep(ms);
        }
        const MarkTotals totals = takeMarkTotals();
        QCOMPARE(totals.size(), 3);
        // A busy machine may stretch any sleep, so the order is checked
        // against the times measured, not the times asked for.
        QSet<QByteArray> names;
        for (const auto &[name, ms] : totals)
            names.insert(name);
        QCOMPARE(names, (QSet<QByteArray> { "short", "long", "middle" }));
        QVERIFY2(totals.at(0).second >= totals.at(1).second && totals.at(1).second >= totals.at(2).second,
            qPrintable(QStringLiteral("%1 %2 %3").arg(totals.at(0).second).arg(totals.at(1).second).arg(
                totals.at(2).second)));
        QVERIFY(takeMarkTotals().isEmpty());

        {
            ScopedMark mark("dropped");
            QThread::msleep(3);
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
        QVERIFY(worker->wait(10000));
        QCOMPARE(stageSeenByWorker, QByteArray("gui stage"));
        QCOMPARE(stage(), QByteArray("gui stage"));
        QVERIFY(takeMarkTotals().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestActivityMarks)
#include "tst_activitymarks.moc"
