/*
 * Passes the newest pair of task lists from the caller to a single pool thread through one slot,
 * m_next, guarded by m_mutex. post fills the slot and starts writeAll only when no writer is busy;
 * writeAll empties it in a loop and does the merging and the disk work with the mutex released.
 * flush waits on m_idle until the loop finds the slot empty.
 */
#include "tasks/pendingfilewriter.h"

#include "tasks/taskstore.h"

#include <QMutexLocker>
#include <QSet>

PendingFileWriter::PendingFileWriter()
{
    m_thread.setMaxThreadCount(1);
    m_thread.setObjectName(QStringLiteral("PendingFileWriter"));
}

PendingFileWriter::~PendingFileWriter()
{
    flush();
}

void PendingFileWriter::post(const QList<PendingTask> &carried, const QList<PendingTask> &active)
{
    const QMutexLocker lock(&m_mutex);
    m_next = Lists { carried, active };
    if (m_busy)
        return; // the running write takes the newest lists when it ends
    m_busy = true;
    m_thread.start([this] { writeAll(); });
}

void PendingFileWriter::flush()
{
    QMutexLocker lock(&m_mutex);
    while (m_busy)
        m_idle.wait(&m_mutex);
}

WriteError PendingFileWriter::lastError()
{
    const QMutexLocker lock(&m_mutex);
    return m_lastError;
}

QList<PendingTask> PendingFileWriter::merged(const QList<PendingTask> &carried, const QList<PendingTask> &active)
{
    QSet<QString> activeKeys;
    activeKeys.reserve(active.size());
    for (const PendingTask &task : active)
        activeKeys.insert(task.spec.effectiveExclusiveKey());
    QList<PendingTask> entries;
    entries.reserve(carried.size() + active.size());
    for (const PendingTask &entry : carried) {
        // An exclusive key found in both lists keeps only its active entry: carried A, B with
        // active B, C gives A, then the active B and C.
        if (!activeKeys.contains(entry.spec.effectiveExclusiveKey()))
            entries.append(entry);
    }
    entries.append(active);
    return entries;
}

void PendingFileWriter::writeAll()
{
    forever
    {
        Lists lists;
        {
            const QMutexLocker lock(&m_mutex);
            if (!m_next) {
                // Cleared under the lock that found m_next empty, so a post either lands before
                // this check and is written by this loop, or sees false and starts a new one.
                m_busy = false;
                m_idle.wakeAll();
                return;
            }
            lists = std::move(*m_next);
            m_next.reset();
        }
        const QList<PendingTask> entries = merged(lists.carried, lists.active);
        WriteError why;
        if (entries.isEmpty())
            TaskStore::remove();
        else
            TaskStore::save(entries, &why);
        const QMutexLocker lock(&m_mutex);
        m_lastError = why;
    }
}
