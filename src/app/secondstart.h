#pragma once

#include "app/lockfiletakeover.h"

#include <QString>

#include <optional>

class ProfileLock;
class QQmlApplicationEngine;
struct StartupHooks;

// The exit code of a second start whose running program did not answer, did
// not end its quit in time, or cannot be reached.
inline constexpr int ProfileInUseExitCode = 2;
// The exit code of a start that a lock file stood in the way of, one that no
// running program holds.
inline constexpr int LockFileInTheWayExitCode = 3;

// What the small window of a start that does not run (yet) says.
struct StartRefusal
{
    enum class Problem {
        // The running program holds the request but does not answer.
        NotAnswering,
        // The running program quits, and has not ended in time.
        StillQuitting,
        // A lock file that no program holds stands in the way.
        LockFileInTheWay,
        // No refusal yet: the start waits for the earlier run, which quits,
        // to end.
        Waiting,
        // No refusal yet: the start waits for the run that holds the profile,
        // not known to quit (it may be starting), to answer or to end.
        WaitingForAnswer,
        // A run on another machine holds the profile (a shared folder).
        OtherMachine,
        // A run of another user holds the profile (one started with sudo).
        OtherUser,
        // A run on this machine holds the profile, but its socket cannot be
        // made (its path would be too long).
        OutOfReach,
        // A run on this machine that serves its window holds the profile,
        // but listens where this start does not look (another session's
        // runtime folder, its socket removed).
        Unreachable,
        // A run of the user whose profile it is holds it, and this start
        // runs as another user (with sudo).
        StartedAsOtherUser,
        // A run of another profile, with a data folder of its own, holds
        // this profile's settings folder.
        SettingsFolderInUse,
    };

    Problem problem = Problem::NotAnswering;
    // The file in the way and why, for LockFileInTheWay.
    QString lockFile;
    LockObstacle obstacle = LockObstacle::Unremovable;
    // The run that holds the profile, for the runs out of reach.
    qint64 holderPid = 0;
    QString holderMachine;
    QString holderUser;
    // The user this start runs as, for StartedAsOtherUser.
    QString startUser;
    // The settings folder, for SettingsFolderInUse.
    QString settingsFolder;
};

// Loads the small window that says so into engine, in the language of the
// translators installed, from the program's QML module. The program's style
// (Fusion) must be set before.
void loadStartRefusal(QQmlApplicationEngine &engine, const StartRefusal &refusal);

// A start that did not get its profile (profileLock InUse or Blocked), before
// any application object exists. While the program that holds the profile
// quits (it holds the profile, nobody listens), waits, up to the hooks'
// quitWaitLimit, and takes the profile again: once it holds it, returns
// nothing, and the start goes on as a first one. A wait that lasts more than
// a moment is said in a small window, which goes once the wait ends. Otherwise
// asks the holder to bring its window forward and returns 0 once it did; or
// says in a small window why this start does not run and returns
// ProfileInUseExitCode or LockFileInTheWayExitCode once that is closed. Of the
// profile it reads only the interface language in the settings file, and
// writes only its lines at the end of the launch log. The hooks'
// beforeEventLoop sees the engine of a refusal's window once it shows;
// waitShown that of the window of a wait.
std::optional<int> runSecondStart(int &argc, char **argv, ProfileLock &profileLock, const StartupHooks &hooks);
