#include "library/librarywal.h"

#include <QSqlDriver>
#include <QThread>
#include <QVariant>

#include <sqlite3.h>

namespace {

constexpr int GiveWayStepMs = 3;

sqlite3 *handleOf(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

} // namespace

int LibraryWal::windowWaits(void *wal, int attempts)
{
    static_cast<LibraryWal *>(wal)->m_windowWaiting.store(true);
    if (attempts >= WindowWaitMs)
        return 0;
    QThread::usleep(1000);
    return 1;
}

int LibraryWal::logGrew(void *wal, void *, const char *, int pages)
{
    auto *self = static_cast<LibraryWal *>(wal);
    if (pages >= CheckpointPages && self->m_ask && !self->m_asked.exchange(true))
        self->m_ask();
    return SQLITE_OK;
}

bool LibraryWal::watchLog(const QSqlDatabase &db)
{
    sqlite3 *handle = handleOf(db);
    if (!handle)
        return false;
    // Replaces SQLite's own hook, which would checkpoint on the committing
    // thread.
    sqlite3_wal_hook(
        handle,
        [](void *wal, sqlite3 *connection, const char *database, int pages) {
            return logGrew(wal, connection, database, pages);
        },
        this);
    return true;
}

bool LibraryWal::watchWindowConnection(const QSqlDatabase &db)
{
    sqlite3 *handle = handleOf(db);
    if (!handle)
        return false;
    // SQLite's own wait sleeps ever longer between tries (up to 100 ms), and
    // would miss the short gaps the worker leaves between its transactions.
    sqlite3_busy_handler(handle, &LibraryWal::windowWaits, this);
    return watchLog(db);
}

bool LibraryWal::watchWorkerConnection(const QSqlDatabase &db)
{
    return watchLog(db);
}

void LibraryWal::giveWay()
{
    // The window's connection says so at every try while it waits: once a
    // step passes without a try, it holds the lock or has given up.
    for (int waited = 0; m_windowWaiting.exchange(false) && waited < GiveWayMs; waited += GiveWayStepMs)
        QThread::msleep(GiveWayStepMs);
}
