#include "library/librarywal.h"

#include "library/libraryconnection.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QThread>

#include <sqlite3.h>

bool LibraryWal::attach(const QSqlDatabase &db, Writer writer)
{
    sqlite3 *handle = LibrarySql::handle(db);
    if (!handle)
        return false;
    sqlite3_wal_hook(handle, &LibraryWal::onCommit, writer == Writer::Window ? &m_window : &m_worker);
    return true;
}

int LibraryWal::onCommit(void *hook, sqlite3 *db, const char *, int pages)
{
    const Hook *h = static_cast<const Hook *>(hook);
    h->wal->committed(h->writer, db, pages);
    return SQLITE_OK;
}

void LibraryWal::committed(Writer writer, sqlite3 *db, int pages)
{
    {
        std::lock_guard lock(m_countsMutex);
        // Fewer pages than before: the log started over with this commit.
        const qint64 before = m_logPages.load();
        const qint64 added = pages >= before ? pages - before : pages;
        ++m_counts.commits;
        m_counts.pagesWritten += added;
        m_counts.largestCommit = qMax(m_counts.largestCommit, added);
        m_counts.longestLog = qMax<qint64>(m_counts.longestLog, pages);
        m_logPages.store(pages);
    }
    if (writer != Writer::Window || pages < CheckpointPages)
        return;
    if (pages < LongLogPages) {
        if (m_ask && !m_asked.exchange(true))
            m_ask();
        return;
    }
    // The worker starts it over before its next transaction, waiting there
    // for its readers rather than here.
    if (m_workerWriting && m_workerWriting())
        return;
    // The worker has not kept up (it was not scheduled, or the window's
    // writes came without a pause while it copied): the window's writes
    // must not grow the log without end, so the window copies it here. A
    // PASSIVE checkpoint takes no write lock and never waits for a reader:
    // it copies what no reader still needs, and once that is all of it the
    // next write starts the log over. A reader that still needs the log (a
    // read of the list, another program) keeps it until it lets go; a later
    // commit of either connection copies the rest then. What it waits for
    // is another checkpoint that is copying (SQLITE_BUSY: the worker's, which
    // waits for nobody while it holds the lock); not for a statement of
    // this connection's own (SQLITE_LOCKED: the next commit tries again).
    QElapsedTimer waiting;
    waiting.start();
    for (;;) {
        int log = 0;
        int copied = 0;
        const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
        if (rc == SQLITE_OK) {
            checkpointed();
            return;
        }
        if (rc != SQLITE_BUSY) {
            if (rc != SQLITE_LOCKED)
                qWarning() << "LibraryDb: checkpoint failed:" << sqlite3_errstr(rc);
            return;
        }
        if (waiting.elapsed() >= MostWaitMs)
            return;
        QThread::usleep(1000);
    }
}

void LibraryWal::checkpointed()
{
    std::lock_guard lock(m_countsMutex);
    ++m_counts.checkpoints;
}

LibraryWal::Counts LibraryWal::counts() const
{
    std::lock_guard lock(m_countsMutex);
    return m_counts;
}
