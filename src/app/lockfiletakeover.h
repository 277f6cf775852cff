#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QLockFile;
struct flock;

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
    // It was copied from the folder of a profile whose run is running, and
    // may not be removed.
    CopiedFromRun,
};

// What a lock file's text says of the run that wrote it: Qt writes its
// process, its program, the host name, the machine's id and the boot's id,
// one a line. The program adds when its process started, its state
// ("opening", then "serving" once it serves its window, which turns into
// "closing" as it begins to quit), the name of the connection it listens on,
// the token of the folder the file lies in and that of the profile's data
// folder: what every start that can read the file learns of the run,
// whatever path, view or sandbox it reaches the file through.
struct LockText
{
    qint64 pid = 0;
    QString application;
    QString host;
    QByteArray machineId;
    QByteArray bootId;
    // The kernel's clock ticks from the boot to the process's start; empty
    // in a text that Qt alone wrote.
    QByteArray processStart;
    // "opening", "serving", "closing", or empty while the run starts.
    QByteArray runState;
    // The connection the run listens on, as ProfileLock names it; empty
    // where the text does not say.
    QByteArray serverName;
    // The token of the folder the file was written in (empty where that
    // folder had none), and that of the profile's data folder; nothing where
    // the text does not say (an earlier version's, or a run's that has only
    // just taken the file).
    std::optional<QByteArray> folderToken;
    std::optional<QByteArray> dataToken;

    // Nothing where the file cannot be read or holds no lock's text.
    static std::optional<LockText> read(const QString &path);

    // When the process started, as LockText writes it; empty where no such
    // process can be seen from here.
    static QByteArray processStartOf(qint64 pid);

    // Whether it was written on another machine: not where it names this
    // boot; else told by the machine's id where both the text and this
    // machine have one, since a host name changes (a DHCP lease, a rename)
    // while the machine stays; by the host name only without them.
    bool onOtherMachine() const;
    // Whether it was written on this machine before it last started: its
    // process is gone, whatever process has its number now.
    bool fromEarlierBoot() const;
    // Whether the run it names still runs, as far as this start can see: a
    // process of this boot with its number and its start (or, in a text
    // without the start, the program's name). Only ever a reason to leave a
    // lock file alone, never one to take it: a run this start cannot see
    // (another PID namespace's) is no proof of its end.
    bool namesLiveRun() const;
    // Whether it was written in the folder that holds the token now: a file
    // copied from another folder names a run of another profile. True where
    // the text does not say.
    bool liesIn(const QByteArray &folderToken) const;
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

    // How the kernel is asked about file locks. The program passes nothing;
    // a test plays with it a file system that lists locks under another
    // device than stat() gives (btrfs lists a subvolume's files under its
    // super block's), or one that refuses file locks (a network file system
    // without its lock manager).
    struct KernelAccess
    {
        // The text of a kernel table ("/proc/locks").
        std::function<QByteArray(const QString &path)> readTable;
        // flock(2).
        std::function<int(int fd, int operation)> fileLock;
        // fcntl(2) with a record lock's command (the marks of a run that
        // serves, on its folders).
        std::function<int(int fd, int command, struct flock *lock)> recordLock;
    };
    static void setKernelAccess(const KernelAccess &access);
    // flock(2), as the kernel access has it.
    static int fileLock(int fd, int operation);
    // fcntl(2) with a record lock's command, as the kernel access has it.
    static int recordLock(int fd, int command, struct flock *lock);

    // lock refused its file with LockFailedError. holderListens says whether
    // the holder of the profile listens on its socket: the one sign of a
    // holder left when the file can be neither locked nor read. folderToken
    // is the token of the profile's folder the file lies in, as it reads now
    // (empty where it has none); nothing for a file outside the profile. A
    // text that another folder's run wrote is no sign of a run of this one.
    static LockFileTakeover attempt(QLockFile &lock, const std::function<bool()> &holderListens,
        const std::optional<QByteArray> &folderToken = std::nullopt);
};
