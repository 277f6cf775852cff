#include "app/lockfiletakeover.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace {

// How long a start waits for another start that takes over the same file.
constexpr int GuardWaitMs = 5000;

// Whether a program holds a lock file, told by trying to lock the file as its
// holder does for its whole run (flock on Unix: it works across users, PID
// namespaces and, on most network file systems, machines). While the probe
// has locked a free file, another start that probes it sees it held, so the
// file can be removed without a second start judging it meanwhile.
class FileLockProbe
{
public:
    enum class State {
        // Nobody holds it; this probe does, until it is destroyed.
        Free,
        Held,
        // Gone meanwhile.
        Gone,
        // The file may not be opened, or its file system has no such locks.
        Untestable,
    };

    explicit FileLockProbe(const QString &path)
    {
#ifdef Q_OS_UNIX
        // Reading is enough for the lock, so a file of another user can be
        // told too. No blocking open: something else than a file may stand
        // at the path.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (m_fd < 0) {
            const int error = errno;
            m_state = error == ENOENT ? State::Gone : State::Untestable;
            m_error = QString::fromLocal8Bit(std::strerror(error));
            // Another user's lock file that only its owner may read (a run
            // with sudo under a strict umask): the kernel's list of locks
            // still tells whether its run holds it.
            if (error == EACCES || error == EPERM) {
                if (const std::optional<LockFileTakeover::Listed> listed = LockFileTakeover::listedLock(path);
                    listed && listed->held)
                    m_state = State::Held;
            }
            return;
        }
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_state = State::Free;
            return;
        }
        m_state = errno == EWOULDBLOCK ? State::Held : State::Untestable;
        m_error = QString::fromLocal8Bit(std::strerror(errno));
#else
        Q_UNUSED(path);
        m_error = QStringLiteral("no lock test on this system");
#endif
    }
    ~FileLockProbe()
    {
#ifdef Q_OS_UNIX
        if (m_fd >= 0)
            ::close(m_fd);
#endif
    }
    FileLockProbe(const FileLockProbe &) = delete;
    FileLockProbe &operator=(const FileLockProbe &) = delete;

    State state() const
    {
        return m_state;
    }
    QString error() const
    {
        return m_error;
    }

private:
    int m_fd = -1;
    State m_state = State::Untestable;
    QString m_error;
};

// Where the file lock cannot be tested: whether the process a lock's text
// names still exists. A process of another machine cannot be looked at, so
// it counts as existing.
bool processExists(qint64 pid, const QString &host)
{
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return true;
#ifdef Q_OS_UNIX
    // EPERM: it exists, and belongs to another user.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
#else
    Q_UNUSED(pid);
    return true;
#endif
}

QString removeFile(const QString &path)
{
#ifdef Q_OS_UNIX
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return QString();
    return QString::fromLocal8Bit(std::strerror(errno));
#else
    QFile file(path);
    return file.remove() || !file.exists() ? QString() : file.errorString();
#endif
}

LockObstacle obstacleAt(const QFileInfo &info, bool readable)
{
    if (info.isDir())
        return LockObstacle::Folder;
#ifdef Q_OS_UNIX
    if (info.ownerId() != ::geteuid())
        return LockObstacle::OtherUser;
#endif
    return readable ? LockObstacle::Unremovable : LockObstacle::Unreadable;
}

} // namespace

std::optional<LockFileTakeover::Listed> LockFileTakeover::listedLock(const QString &path)
{
#ifdef Q_OS_LINUX
    struct stat file;
    if (::stat(QFile::encodeName(path).constData(), &file) != 0)
        return std::nullopt;
    QFile list(QStringLiteral("/proc/locks"));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    // "1: FLOCK  ADVISORY  WRITE 4242 fd:01:1234567 0 EOF": its process, and
    // the file as major:minor:inode, the device numbers in hexadecimal.
    const QByteArray device = QByteArray::number(major(file.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(minor(file.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(quint64(file.st_ino));
    Listed listed;
    for (const QByteArray &line : list.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        const qsizetype at = fields.indexOf(device);
        // A waiter is listed after "->": it holds nothing.
        if (at < 1 || fields.contains("->"))
            continue;
        listed.held = true;
        listed.pid = std::max<qint64>(fields.at(at - 1).toLongLong(), 0);
        break;
    }
    return listed;
#else
    Q_UNUSED(path);
    return std::nullopt;
#endif
}

LockFileTakeover LockFileTakeover::attempt(QLockFile &lock, const std::function<bool()> &holderListens)
{
    const QString path = lock.fileName();
    // Two starts that find the same file take it over one after the other,
    // the second judging what the first left: the guard QLockFile itself takes
    // around its removal of a stale file. Without it (a folder that may not be
    // written) nothing can be removed either.
    QLockFile guard(path + QLatin1String(".rmlock"));
    (void)guard.tryLock(GuardWaitMs);

    const QFileInfo info(path);
    QFile file(path);
    const bool readable = !info.isDir() && file.open(QIODevice::ReadOnly);
    file.close();

    LockFileTakeover result;
    qint64 pid = 0;
    QString host;
    QString application;
    QString found;
    if (readable && lock.getLockInfo(&pid, &host, &application))
        found = QStringLiteral("the lock of %1 (process %2 on %3)").arg(application).arg(pid).arg(host);
    else if (readable)
        found = QStringLiteral("a file without a lock's text");
    else
        found = info.isDir() ? QStringLiteral("a folder") : QStringLiteral("a file that may not be read");

    QString failure;
    if (info.isDir()) {
        // Nobody holds a folder as a lock. Only an empty one goes: anything
        // in it may be someone's.
        if (!QDir().rmdir(path) && QFileInfo::exists(path))
            failure = QDir(path).isEmpty() ? QStringLiteral("the folder cannot be removed")
                                           : QStringLiteral("the folder is not empty");
    } else {
        const FileLockProbe probe(path);
        bool held = false;
        switch (probe.state()) {
        case FileLockProbe::State::Held:
            result.detail = QStringLiteral("%1: %2, its file lock held by a running program").arg(path, found);
            return result;
        case FileLockProbe::State::Gone:
            break;
        case FileLockProbe::State::Untestable:
            // Where the lock cannot be tested, a holder that may still run
            // counts as running: taking over a live holder's lock would let
            // two runs write the same files.
            held = pid > 0 ? processExists(pid, host) : holderListens();
            if (held) {
                result.detail
                    = QStringLiteral("%1: %2; its file lock cannot be tested (%3), and its holder may still run")
                          .arg(path, found, probe.error());
                return result;
            }
            failure = removeFile(path);
            break;
        case FileLockProbe::State::Free:
            // Removed while the probe holds its lock: a start that judges it
            // meanwhile finds it held.
            failure = removeFile(path);
            break;
        }
    }
    if (failure.isEmpty()) {
        if (lock.tryLock(0)) {
            result.outcome = Outcome::Taken;
            result.detail = QStringLiteral("%1: %2; no running program held it: taken over").arg(path, found);
            return result;
        }
        // Another start that did not wait for the guard came first.
        if (lock.error() == QLockFile::LockFailedError) {
            result.detail = QStringLiteral("%1: taken by another start meanwhile").arg(path);
            return result;
        }
        failure = QStringLiteral("it could not be made again after its removal");
    }
    result.outcome = Outcome::InTheWay;
    result.obstacle = obstacleAt(info, readable);
    result.detail = QStringLiteral("%1: %2; no running program holds it, but it stays: %3").arg(path, found, failure);
    return result;
}
