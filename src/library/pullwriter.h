#pragma once

#include "library/libraryrecords.h"

#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>

class LibraryConnection;
class LibraryWal;
class WriteTurns;

// Writes what a pull brought into the library file on a thread of its own,
// through a connection of its own, so that the window's thread pays neither
// for the writes nor for their commits (the full-text flush and the log
// writes of one slice took 30-66 ms). Each transaction holds the write lock
// for a few milliseconds of work, and a write the window waits with goes
// before the next one (WriteTurns). The same thread runs the file's
// checkpoints.
//
// A job carries its project: every object is written there, whatever the
// window shows by the time it lands. What it reports reaches the window's
// thread in order: each slice once it is in the file, then its end.
class PullWriter : public QObject
{
    Q_OBJECT

public:
    // Milliseconds of writes in one transaction; the commit comes on top.
    static constexpr int SliceMs = 6;

    // Busy: another program held the file past the worker's wait; Failed:
    // the file could not be written (full, read-only, too large).
    enum class Outcome { Stored, Failed, Busy, Cancelled };

    struct Job
    {
        QString projectId;
        // The account the pull is made for: what another computer's join
        // removed of its items is listed for it (JoinNote).
        QString userId;
        // Read on the worker: nobody may change it while the job runs.
        std::shared_ptr<const QJsonArray> objects;
        // Turns one element into the object to store; runs on the worker.
        std::function<SyncObject(const QJsonValue &)> parse;
        // On the window's thread: the count of objects a slice wrote, once
        // they are in the file.
        std::function<void(int written)> sliceStored;
        // On the window's thread, once: the objects are all in the file, or
        // a write failed (what came before it stays), or the job was
        // cancelled.
        std::function<void(Outcome)> ended;
    };

    // window: the store's own connection, whose readers are told of every
    // slice as of a write of their own.
    PullWriter(const QString &filePath, bool fullText, bool fullTextObjectIndex, std::shared_ptr<LibraryWal> wal,
        std::shared_ptr<WriteTurns> turns, LibraryConnection &window, QObject *parent = nullptr);
    ~PullWriter() override;

    bool isOpen() const { return m_open; }

    // Answers the job's id, for cancel().
    quint64 apply(Job job);
    // The job stops before its next slice; what is in the file stays.
    void cancel(quint64 job);
    void cancelProject(const QString &projectId);
    // Has the worker checkpoint the file, if its log has grown long.
    void checkpointIfLong();
    // Runs on the worker inside each transaction that wrote objects, before
    // its commit: a test holds the transaction open there to meet a write of
    // the window's with it.
    void setBeforeCommit(std::function<void()> hook);

Q_SIGNALS:
    void objectsStored(const QString &projectId, int count);

private:
    class Worker;
    struct Running;
    struct Slice;

    void runSlice(std::shared_ptr<Running> running);
    void sliceDone(const std::shared_ptr<Running> &running, const Slice &slice);

    std::shared_ptr<LibraryWal> m_wal;
    std::shared_ptr<WriteTurns> m_turns;
    LibraryConnection &m_window;
    QThread m_thread;
    // Lives on m_thread: what runs there is posted to it.
    QObject *m_host = nullptr;
    // Made, used and deleted on m_thread only.
    Worker *m_worker = nullptr;
    bool m_open = false;
    quint64 m_lastJob = 0;
    QHash<quint64, std::shared_ptr<Running>> m_running;
};
