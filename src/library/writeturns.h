#pragma once

#include <QElapsedTimer>
#include <QSqlDatabase>

#include <atomic>

// The library file has two writers: the window's connection and the store's
// worker, which writes a pull in short transactions back to back. The
// window's writes go first. SQLite's own wait sleeps ever longer between
// tries (up to 100 ms) and misses the gaps between the worker's
// transactions; instead the window tries again every millisecond and says
// that it waits, and the worker gives way before it takes the lock again.
class WriteTurns
{
    Q_DISABLE_COPY_MOVE(WriteTurns)

public:
    // How long a write of the window's waits for the lock before it fails.
    static constexpr int WindowWaitMs = 5000;

    WriteTurns() = default;

    // Replaces the window connection's wait for the lock; false when the
    // connection is not an SQLite one.
    bool attachWindow(const QSqlDatabase &db);
    // On the worker, before it takes the lock: while the window waits for
    // it, let the window have it. Bounded, so that a window that writes
    // without pause does not stop the pull.
    void giveWay();
    // Counts the window's tries to take the lock that found it held: while
    // a write of the window's waits, the count grows every millisecond.
    quint64 windowTries() const { return m_windowTries.load(); }

private:
    static int onWindowBusy(void *turns, int tries);

    std::atomic<bool> m_windowWaiting { false };
    std::atomic<quint64> m_windowTries { 0 };
    // On the window's thread only.
    QElapsedTimer m_waiting;
};
