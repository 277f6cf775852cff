#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <functional>

// Measuring helpers shared by the benchmark programs.

// CPU time of the calling thread. The stand-in runs on the same thread, so the
// difference between two runs of the same requests is the cost of what differs.
inline double threadCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The longest gap between the ticks of a 1 ms timer while it runs: how long
// the GUI thread was held at a stretch. On a loaded machine the wall-clock gap
// also counts time the thread was not scheduled; the thread's own CPU time
// between two ticks is the work it did in that stretch.
class StallProbe : public QObject
{
public:
    // A gap longer than this is a freeze the reader sees.
    static constexpr int FreezeMs = 50;

    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longestNs = std::max(m_longestNs, now - m_lastNs);
            if (now - m_lastNs > qint64(FreezeMs) * 1000000)
                ++m_freezes;
            m_lastNs = now;
            const double cpu = threadCpuMs();
            m_longestCpuMs = std::max(m_longestCpuMs, cpu - m_lastCpuMs);
            if (cpu - m_lastCpuMs > FreezeMs)
                ++m_workFreezes;
            m_lastCpuMs = cpu;
        });
    }
    void start()
    {
        m_longestNs = 0;
        m_longestCpuMs = 0;
        m_freezes = 0;
        m_workFreezes = 0;
        m_clock.start();
        m_lastNs = 0;
        m_lastCpuMs = threadCpuMs();
        m_timer.start();
    }
    double stopMs()
    {
        m_timer.stop();
        return m_longestNs / 1e6;
    }
    // After stopMs(): the longest stretch of the thread's own work.
    double longestCpuMs() const { return m_longestCpuMs; }
    // After stopMs(): how many gaps were longer than FreezeMs.
    int freezes() const { return m_freezes; }
    // After stopMs(): how many stretches of the thread's own work were longer
    // than FreezeMs (on a loaded machine a gap can be long with little work).
    int workFreezes() const { return m_workFreezes; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
    double m_lastCpuMs = 0;
    double m_longestCpuMs = 0;
    int m_freezes = 0;
    int m_workFreezes = 0;
};

// Runs the event loop until done() holds, looking again at every emission of
// signal and every 5 ms.
inline void waitUntil(const std::function<bool()> &done, QObject *source, const char *signal)
{
    QEventLoop loop;
    QObject::connect(source, signal, &loop, SLOT(quit()));
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(5);
    while (!done())
        loop.exec();
}

// Processes events until done() holds; false if timeoutMs passed first.
inline bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The value below which the share p of the values lie; 0 for no values.
inline double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min(values.size() - 1, qsizetype(p * double(values.size()))));
}

inline double median(const QList<double> &values)
{
    return percentile(values, 0.5);
}

// A line of the process's memory figures, in MB: "VmHWM:" the peak resident
// memory so far, "VmRSS:" the resident memory now.
inline long statusMb(const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong() / 1024;
    }
    return 0;
}

inline long peakRssMb()
{
    return statusMb("VmHWM:");
}

inline long residentMb()
{
    return statusMb("VmRSS:");
}
