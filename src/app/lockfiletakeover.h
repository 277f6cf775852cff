#pragma once

#include <QString>

#include <functional>
#include <optional>

class QLockFile;

// Why a lock file that no running program holds cannot be taken over.
enum class LockObstacle {
    // It belongs to another user (a run started with sudo leaves it so).
    OtherUser,
    // A folder with something in it stands at its path.
    Folder,
    // It may not be read, nor removed.
    Unreadable,
    // It may be read, but not removed (its folder may not be changed).
    Unremovable,
};

// A lock file of the profile that QLockFile would not take (LockFailedError):
// either a running program holds it, or a run left it behind in a form that
// QLockFile cannot take over by itself. Tells the two apart by the file lock
// that a holder keeps on it for its whole run, never by the process its text
// names (another user's or another PID namespace's process cannot be seen,
// and a pid is reused), and takes over what no program holds, as far as the
// file system allows.
struct LockFileTakeover
{
    enum class Outcome {
        // The lock is this start's now.
        Taken,
        // A running program holds it.
        HeldByRun,
        // No program holds it, and it stays in the way (see obstacle).
        InTheWay,
    };

    Outcome outcome = Outcome::HeldByRun;
    LockObstacle obstacle = LockObstacle::Unremovable;
    // What was found and what failed, for the launch log.
    QString detail;

    // Whether the kernel lists a file lock on the file at path, and the
    // process that holds it (0 where it cannot be seen from here): how a
    // file that this user may not open is told. No answer where the list
    // cannot be read.
    struct Listed
    {
        bool held = false;
        qint64 pid = 0;
    };
    static std::optional<Listed> listedLock(const QString &path);

    // lock refused its file with LockFailedError. holderListens says whether
    // the holder of the profile listens on its socket: the one sign of a
    // holder left when the file can be neither locked nor read.
    static LockFileTakeover attempt(QLockFile &lock, const std::function<bool()> &holderListens);
};
