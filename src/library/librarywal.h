#pragma once

#include <QString>

#include <atomic>
#include <functional>

// What the connections of one library file share about its write-ahead log.
// Neither connection checkpoints after its own commits: the window's writes
// ask the store's worker to look at the log, and the worker looks after
// each of its own commits as well; it checkpoints on its own connection,
// away from the window's thread, once the log has grown long. The length is
// read from the size of the log file: every connection keeps that file short
// whenever the log starts over, so its size is the length of the log.
class LibraryWal
{
    Q_DISABLE_COPY_MOVE(LibraryWal)

public:
    // Pages of log after which the worker checkpoints (what SQLite would
    // checkpoint after by itself).
    static constexpr int CheckpointPages = 1000;
    // Pages of log past which a checkpoint makes writers wait until the log
    // can start over.
    static constexpr int LongLogPages = 2 * CheckpointPages;
    // What is left of the log file when the log starts over; well under the
    // checkpoint bound, so that a short log never looks long.
    static constexpr qint64 KeptLogBytes = 1024 * 1024;

    explicit LibraryWal(const QString &databasePath);

    // Called on the window's thread to have the worker look at the log; set
    // before the window writes. One ask is outstanding at a time.
    void setLookWanted(std::function<void()> ask) { m_ask = std::move(ask); }
    // The window's connection wrote.
    void windowWrote();
    // On the worker, as it looks: the next write asks again.
    void lookStarted() { m_asked.store(false); }
    // Pages the log holds, for pages of pageSize bytes.
    qint64 logPages(int pageSize) const;

private:
    QString m_logPath;
    std::function<void()> m_ask;
    std::atomic<bool> m_asked { false };
};
