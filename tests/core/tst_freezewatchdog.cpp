/*
 * Feeds FreezeWatchdog made-up times and compares the warnings it logs. check() takes the current
 * time in milliseconds and a running count of events; the first call sets the baseline, and a
 * later one reports a freeze when the gap since the call before it reaches 300 ms. Longer gaps
 * also turn on per-frame timing, which works through logging filters shared by the whole process,
 * so tests that cause it switch it off again. The last test uses the real timer and a thread that
 * is really blocked.
 */
#include "core/activitymarks.h"
#include "core/bootclock.h"
#include "core/freezewatchdog.h"
#include "core/timedapplication.h"
#include "messagecapture.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include "testwaits.h"

namespace {

bool perFrameTimingEnabled()
{
    // Qt keeps debug output of its own qt categories off unless a rule enables it, so true here
    // means that the per-frame rule is in force.
    const QLoggingCategory renderLoop("qt.scenegraph.time.renderloop");
    return renderLoop.isDebugEnabled();
}

} // namespace

class TestFreezeWatchdog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Rules from the environment keep the watchdog from turning per-frame timing on, and one
        // test below sets this variable, so it is cleared before each test.
        qunsetenv("QT_LOGGING_RULES");
        setCurrentStage(nullptr);
    }

    void freezeThreshold_data()
    {
        QTest::addColumn<qint64>("gapMs");
        QTest::addColumn<bool>("reported");
        QTest::newRow("299 ms") << qint64(299) << false;
        QTest::newRow("300 ms") << qint64(300) << true;
    }

    void freezeThreshold()
    {
        QFETCH(qint64, gapMs);
        QFETCH(bool, reported);
        FreezeWatchdog watchdog(nullptr, nullptr);
        watchdog.check(100, 10); // a regular tick
        setCurrentStage("loading the library");
        MessageCapture capture;
        // The report holds differences to the tick before: the time goes from 100 to 400, a gap of
        // 300 ms, and the event count from 10 to 17, hence 7 events. With a gap of 299 nothing is
        // logged.
        watchdog.check(100 + gapMs, 17);
        const QStringList warnings = capture.texts(QtWarningMsg);
        if (!reported) {
            QVERIFY(warnings.isEmpty());
            return;
        }
        QCOMPARE(warnings,
            QStringList { QStringLiteral("[t+400 ms] the window was frozen for 300 ms (it started at t+100 ms, and "
                                         "delivered 7 events while it was) during: loading the library") });
        // A freeze just at the threshold is reported but is too short to turn on per-frame timing.
        QVERIFY(!watchdog.perFrameTimingUsed());
    }

    void countsItems()
    {
        QCOMPARE(countItems(nullptr), 0);
        QQuickItem root;
        auto *a = new QQuickItem(&root);
        new QQuickItem(a);
        new QQuickItem(&root);
        // The item already has this parent from its constructor; setting it again must not make it
        // count twice.
        a->setParentItem(&root);
        // The root itself counts: root, its two children and one grandchild.
        QCOMPARE(countItems(&root), 4);
    }

    // The first long freeze turns per-frame timing on once per run and names
    // the window's size and load; a second one only logs the freeze.
    void perFrameTimingTurnsOnOnce()
    {
        QQuickWindow window;
        window.resize(640, 480);
        auto *item = new QQuickItem(window.contentItem());
        new QQuickItem(item);
        FreezeWatchdog watchdog(&window, nullptr);
        QVERIFY(!perFrameTimingEnabled());

        MessageCapture capture;
        // The baseline tick. The next one comes 1000 ms later, which is long enough for all three
        // warnings: the freeze, the window's size and load, and the notice about timing.
        watchdog.check(0, 0);
        watchdog.check(1000, 0);
        QStringList warnings = capture.texts(QtWarningMsg);
        QCOMPARE(warnings.size(), 3);
        QVERIFY(warnings.at(0).startsWith(QLatin1String("[t+1000 ms] the window was frozen for 1000 ms")));
        // The three items are the window's content item, the item placed in it and that item's
        // child.
        QCOMPARE(warnings.at(1), QStringLiteral("[t+1000 ms] the window is 640x480 and is carrying 3 items."));
        QCOMPARE(warnings.at(2),
            QStringLiteral("[t+1000 ms] ...that was a long one. Per-frame timing is on for the "
                           "next 15 s: `polish` is this thread laying the scene out, "
                           "`blockedForSync` is it waiting on the renderer."));
        QVERIFY(watchdog.perFrameTimingUsed());
        QVERIFY(perFrameTimingEnabled());

        capture.clear();
        // At 1500 ms this gap is longer than the first, yet it gives a single line, because the
        // timing has already been used in this run.
        watchdog.check(2500, 0);
        warnings = capture.texts(QtWarningMsg);
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings.first().startsWith(QLatin1String("[t+2500 ms] the window was frozen for 1500 ms")));

        capture.clear();
        // The filter would otherwise stay on for the following tests, one of which checks that it
        // is off.
        FreezeWatchdog::stopPerFrameTiming();
        QVERIFY(!perFrameTimingEnabled());
        warnings = capture.texts(QtWarningMsg);
        QCOMPARE(warnings.size(), 1);
        // Only the end is compared, since the time at the front is not one that the test passed
        // in.
        QVERIFY(warnings.first().endsWith(QLatin1String(" ms] per-frame timing off again.")));
    }

    void withoutWindowSkipsTheSizeLine()
    {
        FreezeWatchdog watchdog(nullptr, nullptr);
        MessageCapture capture;
        watchdog.check(0, 0);
        watchdog.check(1200, 0);
        const QStringList warnings = capture.texts(QtWarningMsg);
        // With no window there is nothing to measure, so the freeze is followed directly by the
        // timing notice.
        QCOMPARE(warnings.size(), 2);
        QVERIFY(warnings.at(1).contains(QLatin1String("that was a long one")));
        FreezeWatchdog::stopPerFrameTiming();
    }

    // The user's own logging rules win: freezes are still logged, but the
    // filter rules are never touched.
    void loggingRulesFromTheEnvironmentAreRespected()
    {
        qputenv("QT_LOGGING_RULES", "");
        FreezeWatchdog watchdog(nullptr, nullptr);
        MessageCapture capture;
        watchdog.check(0, 0);
        // The gap is five times the one that turned timing on above, so a lone freeze warning
        // shows that the environment's rules held it back.
        watchdog.check(5000, 0);
        const QStringList warnings = capture.texts(QtWarningMsg);
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings.first().contains(QLatin1String("frozen for 5000 ms")));
        QVERIFY(!watchdog.perFrameTimingUsed());
        QVERIFY(!perFrameTimingEnabled());
    }

    // After the fact the stage is idle again: a freeze names the longest
    // delivery that ran within its gap, and only within it.
    void freezeNamesWhatRan()
    {
        FreezeWatchdog watchdog(nullptr, nullptr);
        watchdog.check(0, 0);
        (void)takeLongestDelivery();
        SlowDelivery timer;
        timer.elapsedMs = 80;
        timer.eventType = QEvent::Timer;
        timer.receiverClass = "QTimer";
        timer.parentClass = "ChatHistoryCache";
        // The copy starts from the timer's values, and all four fields set above are then
        // replaced.
        SlowDelivery call = timer;
        call.elapsedMs = 900;
        call.eventType = QEvent::MetaCall;
        call.receiverClass = "AnalysisListModel";
        call.parentClass = "AppServices";
        // The longest delivery is neither the first nor the last of the three, so the report has
        // to pick it by its duration.
        noteDelivery(timer, nullptr);
        noteDelivery(call, "rebuilding the paper list");
        noteDelivery(timer, nullptr);

        MessageCapture capture;
        // The gap is 900 ms, and the text passed along with the longest delivery appears after
        // "mostly". The timer was noted with a null text, so its report further down has no such
        // ending.
        watchdog.check(900, 3);
        watchdog.check(1000, 3); // a regular tick: what it saw is over
        noteDelivery(timer, nullptr);
        // The gap is 1400 - 1000 = 400 ms and names the 80 ms timer. The regular tick before it
        // has dropped the 900 ms call, which would otherwise win again.
        watchdog.check(1400, 4);
        watchdog.check(1500, 5);
        // Another 400 ms gap, this time with no delivery noted since the last tick, so the report
        // falls back to the current stage.
        watchdog.check(1900, 5); // nothing long ran
        const QStringList warnings = capture.texts(QtWarningMsg);
        QCOMPARE(warnings.size(), 3);
        QVERIFY2(warnings.at(0).endsWith(QLatin1String("during: one MetaCall delivered to AnalysisListModel (a child "
                                                       "of AppServices), 900 ms, mostly rebuilding the paper list")),
            qPrintable(warnings.at(0)));
        QVERIFY2(warnings.at(1).endsWith(
                     QLatin1String("during: one Timer delivered to QTimer (a child of ChatHistoryCache), 80 ms")),
            qPrintable(warnings.at(1)));
        QVERIFY2(warnings.at(2).endsWith(QLatin1String("during: idle")), qPrintable(warnings.at(2)));
    }

    // The real timer measures from start(): a GUI thread that does not get
    // back to the event loop for 300 ms is reported with the current stage.
    void startedWatchdogReportsABlockedThread()
    {
        BootClock::start();
        QObject owner;
        FreezeWatchdog watchdog(nullptr, &owner);
        MessageCapture capture;
        watchdog.start();
        setCurrentStage("restoring the papers that were open");
        // Sleeping blocks the thread without running its event loop, so the watchdog's timer
        // cannot fire meanwhile. The 350 ms leave a margin over the threshold of 300.
        QTest::qSleep(350);
        // Waiting here runs the event loop again, and that is when the late tick arrives and logs
        // the freeze.
        QTRY_VERIFY_WITH_TIMEOUT(!capture.texts(QtWarningMsg).isEmpty(), TestWaits::SlowMs);
        const QString warning = capture.texts(QtWarningMsg).constFirst();
        // The measured times vary from run to run, so only the stage is looked for.
        QVERIFY2(warning.contains(QLatin1String("during: restoring the papers that were open")), qPrintable(warning));
    }
};

QTEST_MAIN(TestFreezeWatchdog)
#include "tst_freezewatchdog.moc"
