#include "library/transferwait.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

class TestTransferWait : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // A request watched for 700 ms with a threshold of 200 ms and a slowest
    // rate of 1,000 bytes a second (200 bytes over the threshold's stretch),
    // its bytes moving every 20 ms and looked at every 40 ms, on the test's
    // clock.
    void waitingFollowsTheBytes_data()
    {
        QTest::addColumn<int>("bytesPerStep");
        QTest::addColumn<int>("quietAfterMs"); // no byte moves from here on; -1: never quiet
        QTest::addColumn<bool>("waitsAtTheEnd");
        QTest::newRow("a server that says nothing") << 0 << -1 << true;
        QTest::newRow("an answer that streams") << 100 << -1 << false;
        QTest::newRow("an answer that trickles") << 2 << -1 << true;
        QTest::newRow("an answer that streams, then stalls") << 100 << 200 << true;
    }
    void waitingFollowsTheBytes()
    {
        QFETCH(int, bytesPerStep);
        QFETCH(int, quietAfterMs);
        QFETCH(bool, waitsAtTheEnd);
        TransferWait wait;
        wait.setThreshold(200, 1000);
        qint64 now = 0;
        wait.setClock([&now] { return now; });
        QSignalSpy changed(&wait, &TransferWait::changed);
        qint64 moved = 0;
        wait.start();
        for (now = 20; now <= 700; now += 20) {
            if (quietAfterMs < 0 || now <= quietAfterMs) {
                moved += bytesPerStep;
                wait.moved(moved);
            }
            if (now % 40 == 0)
                wait.look();
        }
        QCOMPARE(wait.isWaiting(), waitsAtTheEnd);
        QCOMPARE(changed.isEmpty(), !waitsAtTheEnd);
        wait.stop();
        QVERIFY(!wait.isWaiting());
        QCOMPARE(wait.waitedSeconds(), 0);
        QCOMPARE(changed.size(), waitsAtTheEnd ? 2 : 0);
    }

    // The seconds count from the request's start, and move on while it
    // waits; a new request starts from none.
    void secondsWaitedMoveOn()
    {
        TransferWait wait;
        wait.setThreshold(200, 1000);
        qint64 now = 0;
        wait.setClock([&now] { return now; });
        QSignalSpy changed(&wait, &TransferWait::changed);
        wait.start();
        // All the bytes at once, then none: waiting once a whole stretch
        // has passed without any.
        wait.moved(5000);
        for (now = 40; now <= 200; now += 40)
            wait.look();
        QVERIFY(!wait.isWaiting());
        now = 240;
        wait.look();
        QVERIFY(wait.isWaiting());
        QCOMPARE(wait.waitedSeconds(), 0);
        QCOMPARE(changed.size(), 1);
        for (now = 280; now <= 960; now += 40)
            wait.look();
        now = 960;
        QCOMPARE(wait.waitedSeconds(), 0);
        QCOMPARE(changed.size(), 1);
        now = 1000;
        wait.look();
        QCOMPARE(wait.waitedSeconds(), 1);
        QCOMPARE(changed.size(), 2);
        wait.start();
        QVERIFY(!wait.isWaiting());
        QCOMPARE(wait.waitedSeconds(), 0);
    }
};

QTEST_GUILESS_MAIN(TestTransferWait)
#include "tst_transferwait.moc"
