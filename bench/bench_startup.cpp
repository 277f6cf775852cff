// Start-up time: runs the whole program offscreen and quits as soon as the
// event loop would take over. Prints how long after process start the QML
// scene was built and the event loop reached, by the boot clock and by the
// kernel's record of the process start.
#include "core/bootclock.h"
#include "app/startup.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

// Milliseconds since the kernel started this process (10 ms resolution), or
// -1 where /proc is not available.
double processAgeMs()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses; starttime is
    // field 22 of the line, the 20th after the name.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    const double startTicks = fields.at(19).toDouble();
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    return nowMs - startTicks * 1000.0 / sysconf(_SC_CLK_TCK);
}

} // namespace

int main(int argc, char **argv)
{
    StartupHooks hooks;
    hooks.beforeEventLoop = [](QQmlApplicationEngine &) {
        std::printf("event loop reached: %lld ms by the boot clock, %.0f ms after process start\n",
            static_cast<long long>(BootClock::elapsedMs()), processAgeMs());
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    };
    return runVellora(argc, argv, hooks);
}
