#include "library/writeturns.h"

#include "library/libraryconnection.h"

#include <QThread>

#include <sqlite3.h>

namespace {

// How long the worker rests at a time while the window waits, and how often
// it rests before one transaction at most.
constexpr unsigned long GiveWayUs = 2000;
constexpr int MostRests = 25;

} // namespace

bool WriteTurns::attachWindow(const QSqlDatabase &db)
{
    sqlite3 *handle = LibrarySql::handle(db);
    if (!handle)
        return false;
    sqlite3_busy_handler(handle, &WriteTurns::onWindowBusy, this);
    return true;
}

int WriteTurns::onWindowBusy(void *turns, int tries)
{
    auto *self = static_cast<WriteTurns *>(turns);
    if (tries == 0)
        self->m_waiting.start();
    else if (self->m_waiting.elapsed() >= WindowWaitMs)
        return 0;
    self->m_windowWaiting.store(true);
    ++self->m_windowTries;
    QThread::usleep(1000);
    return 1;
}

void WriteTurns::giveWay()
{
    // The window says again at every try that it waits; once it has the
    // lock it stops, and the worker's own wait takes over.
    for (int rest = 0; rest < MostRests && m_windowWaiting.exchange(false); ++rest)
        QThread::usleep(GiveWayUs);
}
