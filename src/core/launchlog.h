#pragma once

#include <QString>
#include <QtGlobal>

class QDateTime;

// The launch log: every message of Qt's message logging also goes, one line
// each, into <AppData>/launch.log, which every start recreates so that a user
// can hand over the log of the last run.

// Recreates the launch log and installs launchLogHandler. Called once by
// start-up after the application object exists. Without a writable AppData
// location there is no log file and no handler for the whole run.
void installLaunchLog();

// Installs launchLogHandler on the launch log as it stands, without
// recreating it: a second start on a profile in use adds its lines to the
// log of the run that holds the profile.
void joinLaunchLog();

// The file that installLaunchLog chose; empty before it ran or without an
// AppData location.
QString launchLogPath();

// The logging category of Qt's per-frame render-loop timing.
inline constexpr char perFrameTimingCategory[] = "qt.scenegraph.time.renderloop";

// The process's message handler: hands the message to the handler that was
// installed before it, unless it is per-frame timing, then appends one line
// to the launch log.
void launchLogHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// "DEBUG", "INFO", "WARNING", "CRITICAL" or "FATAL".
const char *launchLogLevelWord(QtMsgType type);

// One line of the file without its line end: local time, level word,
// category ("default" for none) and the message text.
QString formatLaunchLogLine(const QDateTime &localTime, QtMsgType type, const char *category, const QString &message);

// Logs "[boot +%5lld ms] <stage>" with the boot clock and makes the stage the
// current stage. The text must be a string literal: the current stage keeps
// the pointer.
void logBootStage(const char *stage);
