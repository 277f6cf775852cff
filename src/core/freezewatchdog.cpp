/*
 * Measures the time between ticks of a timer on the GUI thread: a blocked thread delivers its tick
 * late, and the lateness shows the freeze. start() sets the baselines, checkNow() supplies the
 * current clock and event count, and check() compares them with the last tick's and logs a long
 * gap. A first gap that is long enough also switches on a Qt logging category, which a one-shot
 * timer switches off again.
 */
#include "core/freezewatchdog.h"

#include "core/activitymarks.h"
#include "core/bootclock.h"
#include "core/launchlog.h"
#include "core/timedapplication.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QQuickItem>
#include <QQuickWindow>

FreezeWatchdog::FreezeWatchdog(QQuickWindow *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
    m_timer.setInterval(tickMs);
    connect(&m_timer, &QTimer::timeout, this, &FreezeWatchdog::checkNow);
}

void FreezeWatchdog::start()
{
    m_lastTickMs = BootClock::elapsedMs();
    m_lastEventCount = deliveredEventCount();
    // Starting again allows the per-frame timing one more use.
    m_perFrameTimingUsed = false;
    m_timer.start();
}

void FreezeWatchdog::checkNow()
{
    check(BootClock::elapsedMs(), deliveredEventCount());
}

void FreezeWatchdog::check(qint64 nowMs, quint64 eventCount)
{
    const qint64 gapMs = nowMs - m_lastTickMs;
    const qint64 startedMs = m_lastTickMs;
    // Both baselines move on before the early return below, so each gap spans just two
    // neighbouring ticks. With a last tick at 4200 ms and now at 5000 ms the gap is 800 ms: logged
    // as a freeze, but short of longFreezeMs.
    m_lastTickMs = nowMs;
    const quint64 events = eventCount - m_lastEventCount;
    m_lastEventCount = eventCount;
    // Taken at every tick, so that what is named ran within this gap.
    const QByteArray longest = takeLongestDelivery();

    if (gapMs < freezeMs)
        return;
    // By the time the gap is seen, the work that held the thread is over and
    // the stage is back to idle: the longest delivery of the gap says what
    // ran. Without one (no event loop yet) the current stage does.
    const char *during = longest.isEmpty() ? currentStage() : longest.constData();
    // The text may point into longest, which has to stay alive until this call is done.
    qWarning("[t+%lld ms] the window was frozen for %lld ms (it started at t+%lld ms, and delivered %llu events "
             "while it was) during: %s",
        static_cast<long long>(nowMs), static_cast<long long>(gapMs), static_cast<long long>(startedMs),
        static_cast<unsigned long long>(events), during);

    // Rules from the environment outrank those set in code, so switching the category here could
    // have no effect.
    if (m_perFrameTimingUsed || gapMs < longFreezeMs || qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        return;
    startPerFrameTiming(nowMs);
}

void FreezeWatchdog::startPerFrameTiming(qint64 nowMs)
{
    m_perFrameTimingUsed = true;
    if (m_window) {
        qWarning("[t+%lld ms] the window is %dx%d and is carrying %d items.", static_cast<long long>(nowMs),
            m_window->width(), m_window->height(), countItems(m_window->contentItem()));
    }
    qWarning("[t+%lld ms] ...that was a long one. Per-frame timing is on for the next %d s: `polish` is this "
             "thread laying the scene out, `blockedForSync` is it waiting on the renderer.",
        static_cast<long long>(nowMs), perFrameTimingSeconds);
    QLoggingCategory::setFilterRules(QLatin1String(perFrameTimingCategory) + QLatin1String("=true"));
    // The application is the timer's context and the slot is static, so the timing is switched off
    // even if the watchdog has been destroyed by then.
    QTimer::singleShot(perFrameTimingSeconds * 1000, QCoreApplication::instance(), &FreezeWatchdog::stopPerFrameTiming);
}

void FreezeWatchdog::stopPerFrameTiming()
{
    QLoggingCategory::setFilterRules(QLatin1String(perFrameTimingCategory) + QLatin1String("=false"));
    qWarning("[t+%lld ms] per-frame timing off again.", static_cast<long long>(BootClock::elapsedMs()));
}

FreezeWatchdog *startFreezeWatchdog(QQuickWindow *window)
{
    auto *watchdog = new FreezeWatchdog(window, QCoreApplication::instance());
    watchdog->start();
    return watchdog;
}

int countItems(const QQuickItem *item)
{
    if (!item)
        return 0;
    // Counts the item itself and then descends through its visual children, hidden ones included;
    // the cost grows with the whole scene, and it runs on the calling thread.
    int count = 1;
    const QList<QQuickItem *> children = item->childItems();
    for (const QQuickItem *child : children)
        count += countItems(child);
    return count;
}
