/*
 * Tracks which named operation the GUI thread is in and how much time each name took for itself.
 * Open ScopedMarks form a stack linked by parent pointers; each one, on closing, adds its own time
 * to the totals and passes its full time to its parent. The state is plain globals without a lock,
 * and marks must close in the reverse order of opening, as nested scopes do.
 */
#include "core/activitymarks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QThread>

#include <algorithm>

namespace {

constexpr const char *idleStage = "idle";

// Plain values: only the GUI thread reads or writes them.
const char *g_currentStage = idleStage;
ScopedMark *g_innermostMark = nullptr;
quint64 g_deliveredEvents = 0;

QHash<QByteArray, qint64> &markTotals()
{
    static QHash<QByteArray, qint64> totals;
    return totals;
}

qint64 (*g_markClock)() = nullptr;

} // namespace

qint64 activityClockMs()
{
    if (g_markClock)
        return g_markClock();
    // Function-level static: its first use is initialised safely even when
    // two threads arrive at once.
    static const QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

namespace {

const char *stageOrIdle(const char *stage)
{
    return stage && *stage ? stage : idleStage;
}

} // namespace

void setMarkClock(qint64 (*nowMs)())
{
    g_markClock = nowMs;
}

bool isGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

ScopedMark::ScopedMark(const char *name)
    : m_name(name)
{
    if (!isGuiThread())
        return;
    m_active = true;
    m_previousStage = g_currentStage;
    m_startMs = activityClockMs();
    m_parent = g_innermostMark;
    g_innermostMark = this;
    g_currentStage = stageOrIdle(name);
}

ScopedMark::~ScopedMark()
{
    if (!m_active)
        return;
    const qint64 totalMs = activityClockMs() - m_startMs;
    // A mark open for 100 ms around a nested one of 30 ms counts 70 ms.
    const qint64 selfMs = totalMs - m_childMs;
    if (selfMs > 0) {
        // The name is a literal that outlives the totals, so the key needs no
        // copy of it.
        markTotals()[QByteArray::fromRawData(m_name, qstrlen(m_name))] += selfMs;
    }
    // The parent is charged the full time, deeper marks included, so each level subtracts only its
    // direct children.
    if (m_parent)
        m_parent->m_childMs += totalMs;
    g_innermostMark = m_parent;
    // Also drops any stage that setCurrentStage() set while the mark was open.
    g_currentStage = stageOrIdle(m_previousStage);
}

const char *currentStage()
{
    return g_currentStage;
}

void setCurrentStage(const char *stage)
{
    if (isGuiThread())
        g_currentStage = stageOrIdle(stage);
}

void resetMarkTotals()
{
    if (!markTotals().isEmpty())
        markTotals().clear();
}

MarkTotals takeMarkTotals()
{
    MarkTotals pairs;
    QHash<QByteArray, qint64> &totals = markTotals();
    pairs.reserve(totals.size());
    for (auto it = totals.cbegin(); it != totals.cend(); ++it)
        pairs.append({ it.key(), it.value() });
    // The keys in the result still point at the name literals, so clearing the hash does not
    // affect them.
    totals.clear();
    std::sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    return pairs;
}

quint64 deliveredEventCount()
{
    return g_deliveredEvents;
}

void countDeliveredEvent()
{
    ++g_deliveredEvents;
}
