#pragma once

#include "core/filereplacement.h"
#include "tasks/tasktypes.h"

#include <QList>
#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>

#include <optional>

// Writes the pending-task file on a thread of its own, so that a long list
// never holds the window. One write runs at a time; lists posted meanwhile
// replace each other and only the newest is written next. The owner flushes
// at quit, and the destructor flushes too, so what was posted reaches the
// disk unless the process dies first.
class PendingFileWriter
{
public:
    PendingFileWriter();
    ~PendingFileWriter();

    PendingFileWriter(const PendingFileWriter &) = delete;
    PendingFileWriter &operator=(const PendingFileWriter &) = delete;

    // The entries carried over from the file and the run's resumable work;
    // an entry carried over gives way to active work with its exclusive key.
    // The merge and the serialisation happen on the writer's thread.
    void post(const QList<PendingTask> &carried, const QList<PendingTask> &active);
    // Returns once everything posted so far is on disk (or failed to be).
    void flush();
    // Why the last write failed; empty once one reached the disk.
    WriteError lastError();

    // What the file holds for these lists: carried entries not superseded by
    // active work, then the active work. Linear in the two lists.
    static QList<PendingTask> merged(const QList<PendingTask> &carried, const QList<PendingTask> &active);

private:
    struct Lists
    {
        QList<PendingTask> carried;
        QList<PendingTask> active;
    };

    void writeAll();

    QMutex m_mutex;
    QWaitCondition m_idle;
    std::optional<Lists> m_next;
    bool m_busy = false; // a write is queued or running
    WriteError m_lastError;
    QThreadPool m_thread;
};
