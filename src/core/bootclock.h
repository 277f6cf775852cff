#pragma once

#include <QtGlobal>

// The process-wide clock that dates the boot-stage lines and the diagnostics
// lines. Start-up starts it before anything else; it is only read afterwards,
// from any thread.
namespace BootClock {

// Starts the clock. Only the first call starts it; later calls (a second
// start-up in the same process) leave it running.
void start();

// Milliseconds since the clock started; 0 before it started.
qint64 elapsedMs();

} // namespace BootClock
