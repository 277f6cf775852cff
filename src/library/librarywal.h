#pragma once

#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

struct sqlite3;

// What the connections of one library file share about its write-ahead log.
// Neither connection checkpoints after its own commits as SQLite would: a
// checkpoint after a commit held the window for up to 360 ms. The length of
// the log is what SQLite reports at every commit of either connection, so
// the rule below holds however late a thread runs:
// - the store's worker checkpoints after each of its transactions once the
//   log holds CheckpointPages, and past LongLogPages starts the log over
//   before its next transaction, waiting for the readers there;
// - a commit of the window's that leaves the log at CheckpointPages asks the
//   worker to look; one that leaves it at LongLogPages while the worker
//   writes nothing (it has not kept up) copies it there and then, on the
//   window's connection, as far as the readers let it, without waiting for
//   them: the window never waits for a reader. A reader holds the log long
//   only while it reads; the first commit after it copies the rest. While
//   the worker writes, the window leaves it to the worker.
// A checkpoint that copied the whole log lets the next write start it over.
class LibraryWal
{
    Q_DISABLE_COPY_MOVE(LibraryWal)

public:
    // Pages of log after which the worker checkpoints (what SQLite would
    // checkpoint after by itself).
    static constexpr int CheckpointPages = 1000;
    // Pages of log past which the log is started over at once.
    static constexpr int LongLogPages = 2 * CheckpointPages;
    // What is left of the log file when the log starts over.
    static constexpr qint64 KeptLogBytes = 1024 * 1024;
    // How long the worker tries at most to start the log over past
    // LongLogPages, and a commit of the window's waits at most for another
    // connection's checkpoint to end before it copies the log itself.
    static constexpr int MostWaitMs = 5000;

    enum class Writer { Window, Worker };

    // What went through the log so far, counted at every commit.
    struct Counts
    {
        qint64 commits = 0;
        qint64 pagesWritten = 0;
        // The most pages one commit added, and the most the log held.
        qint64 largestCommit = 0;
        qint64 longestLog = 0;
        qint64 checkpoints = 0;
    };

    LibraryWal() = default;

    // Hears the commits of a connection of the file; false when the
    // connection is not an SQLite one.
    bool attach(const QSqlDatabase &db, Writer writer);
    // Called on the window's thread to have the worker look at the log; set
    // before the window writes. One ask is outstanding at a time.
    void setLookWanted(std::function<void()> ask) { m_ask = std::move(ask); }
    // Called on the window's thread: whether the worker has transactions to
    // write, between which it bounds the log itself.
    void setWorkerWriting(std::function<bool()> writing) { m_workerWriting = std::move(writing); }
    // On the worker, as it looks: the next long log asks again.
    void lookStarted() { m_asked.store(false); }
    // Pages the log held after the latest commit.
    qint64 logPages() const { return m_logPages.load(); }
    // A checkpoint ran.
    void checkpointed();
    Counts counts() const;

private:
    struct Hook
    {
        LibraryWal *wal = nullptr;
        Writer writer = Writer::Window;
    };
    static int onCommit(void *hook, sqlite3 *db, const char *name, int pages);
    void committed(Writer writer, sqlite3 *db, int pages);

    Hook m_window { this, Writer::Window };
    Hook m_worker { this, Writer::Worker };
    std::function<void()> m_ask;
    std::function<bool()> m_workerWriting;
    std::atomic<bool> m_asked { false };
    std::atomic<qint64> m_logPages { 0 };
    mutable std::mutex m_countsMutex;
    Counts m_counts;
};
