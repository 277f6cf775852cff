#include "library/transferwait.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

class TestTransferWait : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // A request watched for 700 ms with a threshold of 200 ms and a slowest
    // rate of 1,000 bytes a second (200 bytes over the threshold's stretch),
    // its bytes moving every 20 ms.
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
        QSignalSpy changed(&wait, &TransferWait::changed);
        QElapsedTimer clock;
        qint64 moved = 0;
        QTimer bytes;
        connect(&bytes, &QTimer::timeout, &wait, [&] {
            if (quietAfterMs >= 0 && clock.elapsed() >= quietAfterMs)
                return;
            moved += bytesPerStep;
            wait.moved(moved);
        });
        clock.start();
        wait.start();
        bytes.start(20);
        QTest::qWait(700);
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
        wait.start();
        wait.moved(5000);
        QTRY_VERIFY_WITH_TIMEOUT(wait.isWaiting(), 2000);
        QCOMPARE(wait.waitedSeconds(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(wait.waitedSeconds(), 1, 3000);
        QVERIFY(wait.isWaiting());
        wait.start();
        QVERIFY(!wait.isWaiting());
    }
};

QTEST_GUILESS_MAIN(TestTransferWait)
#include "tst_transferwait.moc"
