#include "core/launchlog.h"

#include "core/activitymarks.h"
#include "core/bootclock.h"
#include "core/pdfsourcechangescope.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <QTextStream>

#include <atomic>
#include <cstring>

namespace {

// The writer lock serialises the whole open-append-close of one line, so that
// lines of different threads never interleave. It also guards the path, which
// a second start-up in the same process may set again.
QMutex &writerLock()
{
    static QMutex lock;
    return lock;
}

QString &logPath()
{
    static QString path;
    return path;
}

std::atomic<QtMessageHandler> previousHandler { nullptr };

} // namespace

const char *launchLogLevelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "DEBUG";
    case QtWarningMsg:
        return "WARNING";
    case QtCriticalMsg:
        return "CRITICAL";
    case QtFatalMsg:
        return "FATAL";
    case QtInfoMsg:
        break;
    }
    return "INFO";
}

QString formatLaunchLogLine(const QDateTime &localTime, QtMsgType type, const char *category, const QString &message)
{
    return localTime.toString(Qt::ISODateWithMs) + QLatin1String(" [") + QLatin1String(launchLogLevelWord(type))
        + QLatin1String("] ") + QLatin1String(category && *category ? category : "default") + QLatin1String(": ")
        + message;
}

QString launchLogPath()
{
    QMutexLocker locker(&writerLock());
    return logPath();
}

namespace {

enum class LogStart { Recreate, Join };

QString openLaunchLog(LogStart start)
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        return {};
    QDir().mkpath(dir);
    const QString path = dir + QLatin1String("/launch.log");
    {
        QMutexLocker locker(&writerLock());
        logPath() = path;
        if (start == LogStart::Recreate)
            QFile::remove(path);
    }
    const QtMessageHandler replaced = qInstallMessageHandler(launchLogHandler);
    // A second start-up in one process must not chain the handler to itself.
    if (replaced != launchLogHandler)
        previousHandler.store(replaced);
    return path;
}

} // namespace

void installLaunchLog()
{
    const QString path = openLaunchLog(LogStart::Recreate);
    if (!path.isEmpty())
        qInfo("%s %s %s %s", "vellora", VELLORA_VERSION, "starting up; log:", qUtf8Printable(path));
}

void joinLaunchLog()
{
    openLaunchLog(LogStart::Join);
}

void launchLogHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && PdfSourceChangeScope::isKnownNoise(message))
        return;
    // The render loop's per-frame timing, which a long freeze turns on for a
    // few seconds, is part of the freeze report: dozens of lines a second
    // that belong in the log, not on the terminal the program was started
    // from.
    const bool logOnly = context.category && std::strcmp(context.category, perFrameTimingCategory) == 0;
    if (const QtMessageHandler previous = previousHandler.load(); previous && !logOnly)
        previous(type, context, message);

    const QString line = formatLaunchLogLine(QDateTime::currentDateTime(), type, context.category, message);
    QMutexLocker locker(&writerLock());
    const QString &path = logPath();
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    QTextStream stream(&file);
    stream << line << '\n';
    stream.flush();
    file.close();
}

void logBootStage(const char *stage)
{
    qInfo("[boot +%5lld ms] %s", static_cast<long long>(BootClock::elapsedMs()), stage);
    setCurrentStage(stage);
}
