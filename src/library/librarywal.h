#pragma once

#include <QSqlDatabase>

#include <atomic>
#include <functional>

// What the connections of one library file share about its write-ahead log.
// The window's connection and the store's worker take turns at the file's
// one write lock: the window's connection waits for it in steps of a
// millisecond and says that it waits, and the worker gives way between two
// of its transactions while it does, so that a reader's write waits at most
// one short worker transaction. Neither connection checkpoints after its own
// commits: a commit that leaves the log long asks for a checkpoint, which
// the worker runs on its own connection, away from the window's thread.
class LibraryWal
{
    Q_DISABLE_COPY_MOVE(LibraryWal)

public:
    // Pages of log after which a commit asks for a checkpoint (what SQLite
    // would checkpoint after by itself).
    static constexpr int CheckpointPages = 1000;
    // Pages of log past which a checkpoint makes writers wait until the log
    // can start over.
    static constexpr int LongLogPages = 2 * CheckpointPages;
    // How long the window's connection waits for the write lock before its
    // write fails, as SQLite's own wait did.
    static constexpr int WindowWaitMs = 5000;
    // How long the worker stays out of the window's way at most, at a time.
    static constexpr int GiveWayMs = 60;

    LibraryWal() = default;

    // Called, on the committing thread, when a commit asks for a checkpoint;
    // set before a connection is watched. One ask is outstanding at a time.
    void setCheckpointWanted(std::function<void()> ask) { m_ask = std::move(ask); }
    // The worker is about to checkpoint: the next long log asks again.
    void checkpointStarted() { m_asked.store(false); }

    // Installs the turn-taking wait and the log watch on the window's open
    // connection, and on the worker's. False when the driver gives no handle.
    bool watchWindowConnection(const QSqlDatabase &db);
    bool watchWorkerConnection(const QSqlDatabase &db);

    // On the worker, before it takes the write lock: waits while the
    // window's connection waits for it.
    void giveWay();

private:
    static int windowWaits(void *wal, int attempts);
    static int logGrew(void *wal, void *connection, const char *database, int pages);
    bool watchLog(const QSqlDatabase &db);

    std::function<void()> m_ask;
    std::atomic<bool> m_asked { false };
    std::atomic<bool> m_windowWaiting { false };
};
