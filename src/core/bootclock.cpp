/*
 * Holds one timer for the whole process, started under a once-flag; elapsedMs() reads it without a
 * lock, so start() must finish before other threads read.
 */
#include "core/bootclock.h"

#include <QElapsedTimer>

#include <mutex>

namespace {

struct Clock
{
    std::once_flag started;
    QElapsedTimer timer;
};

Clock &bootClock()
{
    static Clock instance;
    return instance;
}

} // namespace

namespace BootClock {

void start()
{
    Clock &c = bootClock();
    std::call_once(c.started, [&c] { c.timer.start(); });
}

qint64 elapsedMs()
{
    const QElapsedTimer &timer = bootClock().timer;
    return timer.isValid() ? timer.elapsed() : 0;
}

} // namespace BootClock
