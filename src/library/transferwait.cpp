/*
 * Measures how many bytes a request moved over a sliding stretch and signals when that makes it
 * count as waiting. start() opens a request, moved() only adds to a total, and the timer's look()
 * samples that total and decides. The running timer doubles as the mark that a request is out, so
 * moved() and look() do nothing after stop().
 */
#include "library/transferwait.h"

TransferWait::TransferWait(QObject *parent)
    : QObject(parent)
    , m_now([this] { return m_steady.elapsed(); })
{
    m_steady.start();
    m_tick.setInterval(qBound(20, m_afterMs / 5, 1000));
    connect(&m_tick, &QTimer::timeout, this, &TransferWait::look);
}

void TransferWait::setThreshold(int afterMs, qint64 slowestBytesPerSecond)
{
    m_afterMs = qMax(1, afterMs);
    m_slowest = qMax<qint64>(0, slowestBytesPerSecond);
    // Often enough that waiting shows soon after the threshold, and the
    // seconds shown move every second.
    m_tick.setInterval(qBound(20, m_afterMs / 5, 1000));
}

void TransferWait::start()
{
    stop();
    m_startedAt = m_now();
    m_moved = 0;
    m_lastReport = 0;
    // A sample of zero bytes at time 0 lets the first stretch reach back to the start.
    m_samples = { Sample {} };
    m_tick.start();
}

void TransferWait::moved(qint64 bytes)
{
    if (!m_tick.isActive())
        return;
    // Reports of 300 and then 100 mean a replay: 100 is added whole, giving 400.
    m_moved += bytes >= m_lastReport ? bytes - m_lastReport : bytes;
    m_lastReport = bytes;
}

void TransferWait::stop()
{
    m_tick.stop();
    m_samples.clear();
    if (!m_waiting)
        return;
    m_waiting = false;
    m_shownSeconds = 0;
    Q_EMIT changed();
}

void TransferWait::look()
{
    if (!m_tick.isActive())
        return;
    const qint64 now = m_now() - m_startedAt;
    m_samples.append({ now, m_moved });
    // The oldest look still inside the stretch, or just before it.
    while (m_samples.size() > 1 && m_samples.at(1).atMs <= now - m_afterMs)
        m_samples.removeFirst();
    const Sample &from = m_samples.first();
    // At 1024 bytes a second over 5000 ms, 5119 bytes count as waiting and 5120 do not.
    const bool waiting = now >= m_afterMs && now - from.atMs >= m_afterMs
        && m_moved - from.moved < m_slowest * (now - from.atMs) / 1000;
    const int seconds = waiting ? int(now / 1000) : 0;
    if (waiting == m_waiting && seconds == m_shownSeconds)
        return;
    m_waiting = waiting;
    m_shownSeconds = seconds;
    Q_EMIT changed();
}
