#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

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

    bool isWaiting() const { return m_waiting; }
    // Whole seconds since the request went out, while it waits; 0 otherwise.
    int waitedSeconds() const { return m_waiting ? int(m_clock.elapsed() / 1000) : 0; }

Q_SIGNALS:
    // Waiting began or ended, or the seconds waited moved on.
    void changed();

private:
    void look();

    struct Sample
    {
        qint64 atMs = 0;
        qint64 moved = 0;
    };
    QTimer m_tick;
    QElapsedTimer m_clock;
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
