/*
 * Checks how the time spent in event deliveries is measured, described and logged. Some tests call
 * the formatting functions with made-up figures; the others send real events to a SlowReceiver
 * through the TimedApplication made in main(). Time comes from a counter that the receivers move
 * forward themselves, so the durations are exact and no test sleeps. Warnings are read back
 * through MessageCapture, and the longest delivery is fetched with takeLongestDelivery(), which
 * also clears it.
 */
#include "core/activitymarks.h"
#include "core/timedapplication.h"
#include "messagecapture.h"

#include <QEvent>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

// The clock deliveries and marks are timed on in these tests: time passes
// only where a receiver says it does, however busy the machine is.
std::atomic<qint64> g_nowMs { 0 };

// Handed to setMarkClock() before each test. The counter is never set back between tests, so only
// differences in time mean anything.
qint64 testClock()
{
    return g_nowMs.load();
}

void pass(int ms)
{
    g_nowMs += ms;
}

// Spends the given time in its event handler, part of it inside a mark, and
// can deliver a nested event to itself.
class SlowReceiver : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Time passed outside any mark; it ends up in the unmarked remainder.
    int sleepMs = 0;
    int markedMs = 0;
    bool nest = false;

    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        // The flag is cleared before the nested send, or the inner call would send again without
        // end. The inner event runs the rest of this function too, so markedMs and sleepMs pass
        // twice in all.
        if (nest) {
            nest = false;
            QEvent inner(QEvent::User);
            QCoreApplication::sendEvent(this, &inner);
        }
        // The mark closes at the end of this block, before sleepMs passes, which keeps the two
        // amounts apart.
        if (markedMs > 0) {
            ScopedMark mark("marked part");
            pass(markedMs);
        }
        pass(sleepMs);
        return true;
    }
};

// Keeps the pairs in the order given, which the tests write from largest to smallest.
MarkTotals totals(std::initializer_list<std::pair<const char *, qint64>> pairs)
{
    MarkTotals result;
    for (const auto &[name, ms] : pairs)
        result.append({ QByteArray(name), ms });
    return result;
}

// The end of every breakdown. It starts after the number, so a row supplies the line break, the
// indent and the remaining milliseconds before it.
const QByteArray unmarked = " ms  (nothing marked -- QML, the scene graph, or Qt itself)";

} // namespace

class TestTimedApplication : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Set for each test and taken away again after it, so no test runs on a clock left by another.
    void init() { setMarkClock(&testClock); }
    void cleanup() { setMarkClock(nullptr); }

    void slowThreshold_data()
    {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<bool>("slow");
        QTest::newRow("149 ms") << qint64(149) << false;
        // The limit itself counts as slow: 149 ms does not, 150 ms does.
        QTest::newRow("150 ms") << qint64(150) << true;
        QTest::newRow("2 s") << qint64(2000) << true;
    }

    void slowThreshold()
    {
        QFETCH(qint64, elapsedMs);
        QFETCH(bool, slow);
        QCOMPARE(isSlowDelivery(elapsedMs), slow);
    }

    // The last number in each expected text is the elapsed time less all the marks, whether or not
    // they are listed.
    void breakdown_data()
    {
        QTest::addColumn<MarkTotals>("marks");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("nothing marked") << MarkTotals() << qint64(200) << "\n      200" + unmarked;
        // 150 - 4 leaves 146, although the mark gets no line of its own.
        QTest::newRow("4 ms is subtracted but not listed")
            << totals({ { "small", 4 } }) << qint64(150) << "\n      146" + unmarked;
        // The marks add up to 150, which leaves 50 of 200. The fifth, 10 ms, is subtracted but
        // gets no line because four are already listed.
        QTest::newRow("four largest of five")
            << totals({ { "a", 50 }, { "b", 40 }, { "c", 30 }, { "d", 20 }, { "e", 10 } }) << qint64(200)
            << QByteArray("\n      50 ms  a\n      40 ms  b\n      30 ms  c\n      20 ms  d\n      50") + unmarked;
        // There is room for a second line here, yet 3 ms is still too little to be listed: 170 -
        // 160 - 3 leaves 7.
        QTest::newRow("a small one among the first four") << totals({ { "big", 160 }, { "tiny", 3 } }) << qint64(170)
                                                          << QByteArray("\n      160 ms  big\n      7") + unmarked;
        // 200 - 300 would be negative, and the remainder is shown as 0.
        QTest::newRow("marks exceed the measured time")
            << totals({ { "a", 300 } }) << qint64(200) << QByteArray("\n      300 ms  a\n      0") + unmarked;
    }

    void breakdown()
    {
        QFETCH(MarkTotals, marks);
        QFETCH(qint64, elapsedMs);
        QFETCH(QByteArray, expected);
        QCOMPARE(slowDeliveryBreakdown(marks, elapsedMs), expected);
    }

    void describesReceiverAndParent()
    {
        QEvent event(QEvent::Timer);
        // A null receiver is allowed and gets placeholder names, while the event type is still
        // recorded.
        const SlowDelivery none = describeDelivery(nullptr, &event);
        QCOMPARE(QByteArray(none.receiverClass), QByteArray("(none)"));
        QCOMPARE(QByteArray(none.parentClass), QByteArray("nothing"));
        QCOMPARE(none.eventType, int(QEvent::Timer));

        QObject orphan;
        const SlowDelivery alone = describeDelivery(&orphan, &event);
        QCOMPARE(QByteArray(alone.receiverClass), QByteArray("QObject"));
        QCOMPARE(QByteArray(alone.parentClass), QByteArray("nothing"));

        // Declared after its parent, so it is destroyed first. The other way round, the parent
        // would delete an object that lives on the stack.
        SlowReceiver child(&orphan);
        const SlowDelivery withParent = describeDelivery(&child, &event);
        QCOMPARE(QByteArray(withParent.receiverClass), QByteArray("SlowReceiver"));
        QCOMPARE(QByteArray(withParent.parentClass), QByteArray("QObject"));

        QCOMPARE(QByteArray(eventTypeName(QEvent::MouseButtonPress)), QByteArray("MouseButtonPress"));
        // A number with no name in QEvent's enumeration falls back to a plain word.
        QCOMPARE(QByteArray(eventTypeName(31999)), QByteArray("event"));
    }

    void formatsTheWholeMessage()
    {
        // Filled in by hand, so the complete text can be compared, time stamp included. The
        // remainder is 180 - 120 = 60.
        SlowDelivery delivery;
        delivery.nowMs = 4321;
        delivery.elapsedMs = 180;
        delivery.eventType = QEvent::MouseButtonPress;
        delivery.receiverClass = "QQuickWindowQmlImpl";
        delivery.parentClass = "nothing";
        QCOMPARE(slowDeliveryMessage(delivery, totals({ { "opening a paper", 120 } })),
            QByteArray("[t+4321 ms] 180 ms went into one MouseButtonPress delivered to QQuickWindowQmlImpl (a "
                       "child of nothing):\n      120 ms  opening a paper\n      60")
                + unmarked);
    }

    void logsASlowDeliveryWithItsMarks()
    {
        QObject parent;
        SlowReceiver receiver(&parent);
        // 60 marked and 100 unmarked make 160 ms, just over the 150 ms limit; neither part would
        // reach it alone.
        receiver.markedMs = 60;
        receiver.sleepMs = 100;
        MessageCapture capture;
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&receiver, &event);

        // The message is checked in pieces, because its time stamp depends on where the clock
        // stood.
        const QStringList warnings = capture.texts(QtWarningMsg, QStringLiteral("[t+"));
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(
                     QLatin1String(" ms went into one User delivered to SlowReceiver (a child of QObject):\n      ")),
            qPrintable(warnings.first()));
        QVERIFY(warnings.first().contains(QLatin1String(" ms  marked part\n")));
        QVERIFY(warnings.first().endsWith(QString::fromLatin1(unmarked)));
    }

    // The freeze watchdog asks for the longest delivery since it last looked:
    // the event, its receiver and the mark that took most of it, once.
    void keepsTheLongestDeliveryForTheWatchdog()
    {
        (void)takeLongestDelivery();
        // The record has just been emptied: an earlier test's 160 ms delivery would otherwise
        // outlast the 70 ms expected here.
        QObject parent;
        SlowReceiver longer(&parent);
        longer.markedMs = 60;
        longer.sleepMs = 10;
        // At 55 ms it is long enough to be recorded but shorter than the 70 ms one. It has no
        // parent, so the text tells the two apart.
        SlowReceiver shorter;
        shorter.sleepMs = 55;
        SlowReceiver quick;
        // The shorter delivery comes both before and after the longest, so the record must be
        // replaced by a longer one and must survive a shorter one.
        for (SlowReceiver *receiver : { &shorter, &longer, &shorter, &quick }) {
            QEvent event(QEvent::User);
            QCoreApplication::sendEvent(receiver, &event);
        }
        const QByteArray longest = takeLongestDelivery();
        QVERIFY2(longest.startsWith("one User delivered to SlowReceiver (a child of QObject), "), longest.constData());
        // 60 + 10 = 70 ms, well under the limit for a warning: the record does not depend on a
        // delivery being logged as slow.
        QVERIFY2(longest.endsWith(", 70 ms, mostly marked part"), longest.constData());
        QVERIFY(takeLongestDelivery().isEmpty());

        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&quick, &event);
        QVERIFY(takeLongestDelivery().isEmpty()); // under 50 ms
    }

    void fastDeliveryIsQuiet()
    {
        SlowReceiver receiver;
        MessageCapture capture;
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&receiver, &event);
        // No time passes in this receiver, and no message of any type may appear.
        QVERIFY(capture.messages().isEmpty());
    }

    // A nested delivery is part of the outer one: counted once, and a mark
    // closed inside it shows up in the outer delivery's breakdown.
    void countsOnlyOutermostGuiThreadDeliveries()
    {
        SlowReceiver receiver;
        // Inner and outer handling take 80 + 40 = 120 ms each, 240 ms together. Either alone is
        // under 150 ms, so the warning appears only if the nested time counts towards the outer
        // delivery.
        receiver.nest = true;
        receiver.markedMs = 80;
        receiver.sleepMs = 40;
        MessageCapture capture;
        const quint64 before = deliveredEventCount();
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&receiver, &event);
        QCOMPARE(deliveredEventCount(), before + 1);
        const QStringList warnings = capture.texts(QtWarningMsg, QStringLiteral("[t+"));
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings.first().contains(QLatin1String(" ms  marked part\n")));

        std::unique_ptr<QThread> worker(QThread::create([] {
            // Created inside the thread's function so that it belongs to that thread; sendEvent()
            // must be called from the thread its receiver lives in.
            SlowReceiver onWorker;
            for (int i = 0; i < 5; ++i) {
                QEvent workerEvent(QEvent::User);
                QCoreApplication::sendEvent(&onWorker, &workerEvent);
            }
        }));
        // Read again just before the start, so only what happens while the worker runs is
        // compared. wait() returns true once the thread has finished, with all five events
        // delivered.
        const quint64 beforeWorker = deliveredEventCount();
        worker->start();
        QVERIFY(worker->wait(10000));
        QCOMPARE(deliveredEventCount(), beforeWorker);
    }
};

// Written out instead of using a QTEST_MAIN macro, because sendEvent() goes through the
// application object and that has to be a TimedApplication. It is made before the test object and
// outlives it.
int main(int argc, char **argv)
{
    TimedApplication app(argc, argv);
    TestTimedApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_timedapplication.moc"
