#pragma once

#include <QtGlobal>

#include <functional>

class QQmlApplicationEngine;

// The exit code of a second start whose running program did not answer.
inline constexpr int ProfileInUseExitCode = 2;

// A start on a profile that another running program holds (holderPid): asks
// that program to bring its window forward and ends, with 0 once it did.
// When it does not answer, says so in a small window and ends with
// ProfileInUseExitCode once that is closed. Of the profile it reads only the
// interface language in the settings file, and writes only its lines at the
// end of the holder's launch log.
// beforeEventLoop, when set, sees the engine of that window just before it
// waits for the reader.
int runSecondStart(
    int &argc, char **argv, qint64 holderPid, const std::function<void(QQmlApplicationEngine &)> &beforeEventLoop);
