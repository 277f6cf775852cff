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

LockFileTakeover::KernelAccess &kernel()
{
    static LockFileTakeover::KernelAccess access;
    return access;
}

QByteArray readTable(const QString &path)
{
    if (kernel().readTable)
        return kernel().readTable(path);
    QFile table(path);
    // A table that cannot be read reads as nothing; /proc/locks is never
    // empty while a lock is listed.
    return table.open(QIODevice::ReadOnly) ? table.readAll() : QByteArray();
}

#ifdef Q_OS_UNIX
// The device of a kernel table's line, as /proc/locks writes it: major and
// minor in hexadecimal, each of at least two digits.
QByteArray listedDevice(quint64 major, quint64 minor)
{
    return QByteArray::number(major, 16).rightJustified(2, '0') + ':'
        + QByteArray::number(minor, 16).rightJustified(2, '0');
}

// The device under which the kernel lists the locks of the file system that
// a file lies on, learned from a lock of this process's own: a read lock on
// the file's folder (or the folder itself), which a folder opened for
// reading allows, and which no file lock of a run conflicts with. stat()
// gives another device where one file system has several trees of its own
// (btrfs subvolumes), and no table of mounts needs to list the file's mount
// (a chroot lists none above its root).
std::optional<QByteArray> lockListingDevice(const QString &path)
{
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.isDir() ? path : info.path());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat status;
    // Its first byte: the marks of a run that serves lie beyond it.
    struct flock probe = {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 1;
    std::optional<QByteArray> device;
    if (::fstat(fd, &status) == 0 && ::fcntl(fd, F_SETLK, &probe) == 0) {
        // The table names processes as its /proc sees them.
        char self[32] = {};
        (void)::readlink("/proc/self", self, sizeof self - 1);
        const QByteArray inode = ':' + QByteArray::number(quint64(status.st_ino));
        for (const QByteArray &line : readTable(QStringLiteral("/proc/locks")).split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 6 || fields.at(1) != "POSIX" || fields.at(3) != "READ"
                || fields.at(4) != QByteArrayView(self) || !fields.at(5).endsWith(inode))
                continue;
            device = fields.at(5).chopped(inode.size());
            break;
        }
        probe.l_type = F_UNLCK;
        (void)::fcntl(fd, F_SETLK, &probe);
    }
    ::close(fd);
    return device;
}
#endif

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
        if (LockFileTakeover::fileLock(m_fd, LOCK_EX | LOCK_NB) == 0) {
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

// The name of the program that the process runs, as Qt writes it into a lock
// file; empty where it cannot be seen (another user's process).
QString programOf(qint64 pid)
{
#ifdef Q_OS_LINUX
    const QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    return program.isEmpty()
        ? QString()
        : QFileInfo(program.endsWith(QLatin1String(" (deleted)")) ? program.chopped(10) : program).fileName();
#else
    Q_UNUSED(pid);
    return QString();
#endif
}

// Where the file lock cannot be tested: whether the process a lock's text
// names may still run. A process of another machine cannot be looked at, so
// it counts as running; one of an earlier boot of this machine does not,
// whatever process has its number now.
bool mayRun(const LockText &text)
{
    if (text.onOtherMachine())
        return true;
    if (text.fromEarlierBoot())
        return false;
#ifdef Q_OS_UNIX
    // EPERM: it exists, and belongs to another user.
    if (text.pid <= 0 || (::kill(pid_t(text.pid), 0) != 0 && errno != EPERM))
        return false;
    // A process number in use again, by another program. Another user's
    // process does not show its program, and may be the run.
    const QString program = programOf(text.pid);
    return program.isEmpty() || text.application.isEmpty() || program == text.application;
#else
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
    const QByteArray list = readTable(QStringLiteral("/proc/locks"));
    if (list.isEmpty())
        return std::nullopt;
    // "1: FLOCK  ADVISORY  WRITE 4242 fd:01:1234567 0 EOF": its process, and
    // the file as major:minor:inode. The device is the file system's super
    // block's, which is what stat() gives, except where the file system has
    // trees of their own (btrfs): a lock of this process's own tells it.
    const QByteArray inode = ':' + QByteArray::number(quint64(file.st_ino));
    QByteArrayList devices { listedDevice(major(file.st_dev), minor(file.st_dev)) + inode };
    if (const std::optional<QByteArray> listing = lockListingDevice(path))
        devices << *listing + inode;
    Listed listed;
    for (const QByteArray &line : list.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        qsizetype at = -1;
        for (const QByteArray &device : std::as_const(devices))
            at = std::max(at, fields.indexOf(device));
        // A waiter is listed after "->": it holds nothing; nor does a read
        // lock, which marks a run that serves or a start that looks.
        if (at < 1 || fields.contains("->") || fields.value(3) != "WRITE")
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

void LockFileTakeover::setKernelAccess(const KernelAccess &access)
{
    kernel() = access;
}

int LockFileTakeover::recordLock(int fd, int command, struct flock *lock)
{
#ifdef Q_OS_UNIX
    return kernel().recordLock ? kernel().recordLock(fd, command, lock) : ::fcntl(fd, command, lock);
#else
    Q_UNUSED(fd);
    Q_UNUSED(command);
    Q_UNUSED(lock);
    return -1;
#endif
}

int LockFileTakeover::fileLock(int fd, int operation)
{
#ifdef Q_OS_UNIX
    return kernel().fileLock ? kernel().fileLock(fd, operation) : ::flock(fd, operation);
#else
    Q_UNUSED(fd);
    Q_UNUSED(operation);
    return -1;
#endif
}

std::optional<LockText> LockText::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = file.read(4096).split('\n');
    LockText text;
    bool isNumber = false;
    text.pid = lines.value(0).toLongLong(&isNumber);
    if (!isNumber || lines.size() < 3)
        return std::nullopt;
    text.application = QString::fromUtf8(lines.value(1));
    text.host = QString::fromUtf8(lines.value(2));
    text.machineId = lines.value(3).trimmed();
    text.bootId = lines.value(4).trimmed();
    text.processStart = lines.value(5).trimmed();
    text.runState = lines.value(6).trimmed();
    text.serverName = lines.value(7).trimmed();
    // "-" for a folder without a token.
    const auto token = [&lines](qsizetype line) -> std::optional<QByteArray> {
        if (line >= lines.size() - 1)
            return std::nullopt;
        const QByteArray token = lines.at(line).trimmed();
        return token == "-" ? QByteArray() : token;
    };
    text.folderToken = token(8);
    text.dataToken = token(9);
    return text;
}

QByteArray LockText::processStartOf(qint64 pid)
{
#ifdef Q_OS_LINUX
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return QByteArray();
    // "pid (name) state ppid ...": the name may hold spaces and brackets;
    // the start is the 22nd field, the 20th after the name.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 1).simplified().split(' ');
    return fields.value(19);
#else
    Q_UNUSED(pid);
    return QByteArray();
#endif
}

bool LockText::onOtherMachine() const
{
    // A boot's id is drawn anew at random at every boot of every machine,
    // and is there where the machine has no id of its own (a chroot, most
    // container images).
    if (!bootId.isEmpty() && bootId == QSysInfo::bootUniqueId())
        return false;
    const QByteArray machine = QSysInfo::machineUniqueId();
    if (!machineId.isEmpty() && !machine.isEmpty())
        return machineId != machine;
    return !host.isEmpty() && host != QSysInfo::machineHostName();
}

bool LockText::fromEarlierBoot() const
{
    return !onOtherMachine() && !bootId.isEmpty() && bootId != QSysInfo::bootUniqueId();
}

bool LockText::namesLiveRun() const
{
    if (bootId.isEmpty() || bootId != QSysInfo::bootUniqueId())
        return false;
    const QByteArray started = processStartOf(pid);
    if (started.isEmpty())
        return false;
    if (!processStart.isEmpty())
        return started == processStart;
    // Written by Qt alone (a start that has not added its own lines yet, an
    // earlier version): the program's name.
    return !application.isEmpty() && programOf(pid) == application;
}

bool LockText::liesIn(const QByteArray &token) const
{
    return !folderToken || *folderToken == token;
}

LockFileTakeover LockFileTakeover::attempt(
    QLockFile &lock, const std::function<bool()> &holderListens, const std::optional<QByteArray> &folderToken)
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
    const std::optional<LockText> text = readable ? LockText::read(path) : std::nullopt;
    QString found;
    if (text)
        found
            = QStringLiteral("the lock of %1 (process %2 on %3)").arg(text->application).arg(text->pid).arg(text->host);
    else if (readable)
        found = QStringLiteral("a file without a lock's text");
    else
        found = info.isDir() ? QStringLiteral("a folder") : QStringLiteral("a file that may not be read");
    // A copy of the folders of a profile that runs (made to start a profile
    // of its own) brings that run's lock files along: they name a live run,
    // but of the folder they were copied from.
    const bool fromElsewhere = text && folderToken && !text->liesIn(*folderToken);
    bool copiedFromRun = false;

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
            held = text && text->pid > 0 ? mayRun(*text) : holderListens();
            copiedFromRun = held && fromElsewhere;
            if (held && !copiedFromRun) {
                result.detail
                    = QStringLiteral("%1: %2; its file lock cannot be tested (%3), and its holder may still run")
                          .arg(path, found, probe.error());
                return result;
            }
            failure = removeFile(path);
            break;
        case FileLockProbe::State::Free:
            // A live run's file whose lock looks free: this start reaches it
            // by a path that does not pass locks on (a FUSE view of the
            // home), or it is a copy put in place of the run's file (a
            // restore from a backup). Either way that run uses the profile,
            // unless the file names another folder's run.
            copiedFromRun = fromElsewhere && text->namesLiveRun();
            if (text && text->namesLiveRun() && !copiedFromRun) {
                result.detail = QStringLiteral("%1: %2, a run of this boot that still runs; its file lock looks free "
                                               "from this path (a view that does not pass locks on, or a copy of the "
                                               "file), so it is not taken over")
                                    .arg(path, found);
                return result;
            }
            // Removed while the probe holds its lock: a start that judges it
            // meanwhile finds it held.
            failure = removeFile(path);
            break;
        }
    }
    if (copiedFromRun)
        found += QStringLiteral(", copied from the folder of a run of another profile");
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
    result.obstacle = copiedFromRun ? LockObstacle::CopiedFromRun : obstacleAt(info, readable);
    result.detail = QStringLiteral("%1: %2; no running program holds it, but it stays: %3").arg(path, found, failure);
    return result;
}
