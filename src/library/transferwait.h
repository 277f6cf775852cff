#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

// Watches one request at a time and says when it is waiting on the server:
// out for a while with (almost) no bytes moving, as a server that thinks
// long, a link that stalls or an answer that trickles. The reader then sees
// that the work is not stuck for nothing, and for how long it has waited.
class TransferWait : public QObject
{
    Q_OBJECT

public:
    // A request counts as waiting once it has been out this long and moved
    // fewer bytes than the slowest useful rate over that stretch.
    static constexpr int DefaultAfterMs = 5000;
    static constexpr qint64 DefaultSlowestBytesPerSecond = 1024;

    explicit TransferWait(QObject *parent = nullptr);

    void setThreshold(int afterMs, qint64 slowestBytesPerSecond);

    // A request went out; moved() gives the bytes sent and received so far
    // (a replayed request starts again from 0); stop() when it ended.
    void start();
    void moved(qint64 bytes);
    void stop();

    // The clock stretches are measured on, in milliseconds: a steady one
    // by default.
    void setClock(std::function<qint64()> nowMs) { m_now = std::move(nowMs); }
    // Looks at the bytes moved while a request is out; a tick does it on
    // its own, often enough for the threshold.
    void look();

    bool isWaiting() const { return m_waiting; }
    // Whole seconds since the request went out, while it waits; 0 otherwise.
    int waitedSeconds() const { return m_waiting ? int((m_now() - m_startedAt) / 1000) : 0; }

Q_SIGNALS:
    // Waiting began or ended, or the seconds waited moved on.
    void changed();

private:
    struct Sample
    {
        qint64 atMs = 0;
        qint64 moved = 0;
    };
    QTimer m_tick;
    QElapsedTimer m_steady;
    std::function<qint64()> m_now;
    qint64 m_startedAt = 0;
    // Bytes moved by the request, summed over replays.
    qint64 m_moved = 0;
    qint64 m_lastReport = 0;
    // What had moved at each look of the last stretch, oldest first.
    QList<Sample> m_samples;
    int m_afterMs = DefaultAfterMs;
    qint64 m_slowest = DefaultSlowestBytesPerSecond;
    bool m_waiting = false;
    int m_shownSeconds = 0;
};
