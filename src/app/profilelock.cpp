#include "app/profilelock.h"

#include "app/lockfiletakeover.h"

#include "app/instanceserver.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// The path with every link resolved; empty where it cannot be resolved (Qt
// hands back the path as it was given where a folder on it may not be
// entered).
QString resolved(const QString &path)
{
#ifdef Q_OS_UNIX
    char *real = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!real)
        return QString();
    const QString result = QFile::decodeName(real);
    ::free(real);
    return result;
#else
    return QFileInfo(path).canonicalFilePath();
#endif
}

// The same folder reached through a link is the same profile. A folder that
// does not exist yet, or that this user may not enter (made by a run with
// sudo), is named from the deepest folder above it that can be resolved, as
// a run that may enter it names it: a home reached through a link
// (/home -> /var/home) is then the same profile for both.
QString canonical(const QString &folder)
{
    const QString clean = QDir::cleanPath(folder);
    QString rest;
    for (QString above = clean; !above.isEmpty();) {
        const QString path = resolved(above);
        if (!path.isEmpty())
            return rest.isEmpty() ? path : QDir::cleanPath(path + QLatin1Char('/') + rest);
        const qsizetype slash = above.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            break;
        rest = rest.isEmpty() ? above.mid(slash + 1) : above.mid(slash + 1) + QLatin1Char('/') + rest;
        above.truncate(slash);
    }
    return clean;
}

// A folder of the profile's user (the owner of the home it lies in), the
// same in every session (unlike the runtime folder, which a shell without a
// login session has elsewhere), outside the profile: it holds the stand-ins
// of the profile's folder locks, for her runs and for a run with sudo on her
// profile alike. Empty where none can be had safely.
QString ownLockFolder()
{
#ifdef Q_OS_UNIX
    const uid_t home = QFileInfo(QDir::homePath()).ownerId();
    const uid_t owner = home == uid_t(-2) ? ::geteuid() : home;
    const QString folder = QStringLiteral("/tmp/vellora-%1").arg(owner);
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) == 0 && owner != ::geteuid())
        (void)::chown(native.constData(), owner, gid_t(-1));
    // Another user may have made it first in the shared folder: only one of
    // the profile's user, that nobody else may enter, will do.
    struct stat info;
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != owner
        || (info.st_mode & 077) != 0)
        return QString();
    return folder;
#else
    const QString folder = QDir::tempPath() + QStringLiteral("/vellora-locks");
    return QDir().mkpath(folder) ? folder : QString();
#endif
}

// The stand-in of a folder's lock, named after the folder; a file name says
// which program it is for.
QString standIn(const QString &folder, const QString &name, const QString &suffix)
{
    const QByteArray key = (canonical(folder) + QLatin1Char('\n') + name).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32)) + suffix;
}

QString lockFailure(const QString &path, QLockFile::LockError error)
{
    return error == QLockFile::PermissionError
        ? QStringLiteral("%1: no permission to create it, so its folder is not locked").arg(path)
        : QStringLiteral("%1: it could not be created, so its folder is not locked").arg(path);
}

// Whether the lock file at the path is this process's own. A start that took
// over a file while another start had just made it (before that one locked
// it) leaves the other with a lock on a file that is gone: the text at the
// path tells the two apart.
bool namesThisProcess(const QLockFile &lock)
{
    qint64 pid = 0;
    QString host;
    QString application;
    return lock.getLockInfo(&pid, &host, &application) && pid == QCoreApplication::applicationPid()
        && host == QSysInfo::machineHostName();
}

ProfileLock::Holder holderOf(const QLockFile &lock)
{
    ProfileLock::Holder holder;
    if (const std::optional<LockText> text = LockText::read(lock.fileName())) {
        holder.pid = text->pid;
        holder.machine = text->host;
        holder.otherMachine = text->onOtherMachine();
    } else if (const std::optional<LockFileTakeover::Listed> listed = LockFileTakeover::listedLock(lock.fileName())) {
        // A file only its owner may read names no process: the kernel's
        // list of locks does.
        holder.pid = listed->pid;
    }
#ifdef Q_OS_UNIX
    const auto userName = [](uint id) {
        const passwd *user = ::getpwuid(id);
        return user ? QString::fromLocal8Bit(user->pw_name) : QString::number(id);
    };
    const QFileInfo info(lock.fileName());
    if (info.exists() && info.ownerId() != ::geteuid()) {
        holder.otherUser = userName(info.ownerId());
        // The profile is the user's whose home it lies in.
        if (QFileInfo(QDir::homePath()).ownerId() != ::geteuid())
            holder.strangerStart = userName(::geteuid());
    }
#endif
    return holder;
}

// A lock that is not this run's (see namesThisProcess) is let go without
// unlocking it, which would remove the other run's file: its descriptor
// stays open until the process ends.
void release(std::unique_ptr<QLockFile> &lock)
{
    if (namesThisProcess(*lock)) {
        lock.reset();
        return;
    }
    qWarning("ProfileLock: %s is no longer this run's lock file; it stays for the run that holds it",
        qUtf8Printable(lock->fileName()));
    (void)lock.release();
}

} // namespace

QString ProfileLock::settingsFolder()
{
    const QString organization = QCoreApplication::organizationName().isEmpty() ? QCoreApplication::organizationDomain()
                                                                                : QCoreApplication::organizationName();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + organization;
}

ProfileLock::ProfileLock()
{
    take();
}

void ProfileLock::take()
{
    giveBack();
    m_state = State::Unavailable;
    m_notes.clear();
    m_holder = Holder();
    m_obstaclePath.clear();

    const QString standIns = ownLockFolder();
    const struct
    {
        QString folder;
        QString name;
    } files[] = {
        { dataFolder(), QStringLiteral("vellora.lock") },
        // Beside the settings file "<application>.json", in a folder that
        // the organization's other programs may share.
        { settingsFolder(), QCoreApplication::applicationName() + QLatin1String(".lock") },
        { standIns, standIn(dataFolder(), QStringLiteral("vellora"), QStringLiteral(".lock")) },
        { standIns, standIn(settingsFolder(), QCoreApplication::applicationName(), QStringLiteral(".lock")) },
    };
    const auto holderListens = [] { return InstanceServer::isListening(serverName()); };
    // Qt takes over a lock file whose process is gone from this machine, or
    // that has not been touched for its stale time (one left on another
    // machine that shares the folders). A running holder keeps it at any
    // age: it also holds the file itself locked (flock on Unix, an open file
    // that may not be deleted on Windows).
    bool inUse = false;
    for (const auto &file : files) {
        const QString path = file.folder + QLatin1Char('/') + file.name;
        if (file.folder.isEmpty() || !QDir().mkpath(file.folder)) {
            m_notes << QStringLiteral("%1: the folder cannot be made, so it is not locked").arg(path);
            continue;
        }
        auto lock = std::make_unique<QLockFile>(path);
        if (lock->tryLock(0)) {
            if (namesThisProcess(*lock)) {
                m_locks.push_back(std::move(lock));
                continue;
            }
            m_notes << QStringLiteral("%1: another start took it over as this one made it").arg(path);
            m_holder = holderOf(*lock);
            release(lock);
            inUse = true;
            break;
        }
        if (lock->error() != QLockFile::LockFailedError) {
            m_notes << lockFailure(path, lock->error());
            continue;
        }
        const LockFileTakeover takeover = LockFileTakeover::attempt(*lock, holderListens);
        m_notes << takeover.detail;
        if (takeover.outcome == LockFileTakeover::Outcome::Taken) {
            m_locks.push_back(std::move(lock));
            continue;
        }
        if (takeover.outcome == LockFileTakeover::Outcome::InTheWay) {
            if (m_obstaclePath.isEmpty()) {
                m_obstaclePath = path;
                m_obstacle = takeover.obstacle;
            }
            continue;
        }
        m_holder = holderOf(*lock);
        inUse = true;
        break;
    }
    // The first two are the profile's own folders.
    const bool folderLocked = std::any_of(m_locks.begin(), m_locks.end(), [&](const auto &lock) {
        return lock->fileName().startsWith(files[0].folder + QLatin1Char('/'))
            || lock->fileName().startsWith(files[1].folder + QLatin1Char('/'));
    });
    if (!inUse && !m_locks.empty() && !folderLocked)
        m_notes << QStringLiteral("no folder of this profile can be locked; its stand-in locks in %1 keep a second "
                                  "run out")
                       .arg(standIns);
    // With nothing locked, a run that could lock nothing either is found by
    // its socket: it listens there all the same.
    if (!inUse && m_obstaclePath.isEmpty() && m_locks.empty() && holderListens()) {
        m_notes << QStringLiteral("no lock of this profile can be taken, and a run listens on its socket");
        inUse = true;
    }
    // A run that holds either folder makes this start a second one; a lock
    // file in the way of either stops it. Neither keeps what it took.
    if (inUse)
        m_state = State::InUse;
    else if (!m_obstaclePath.isEmpty())
        m_state = State::Blocked;
    else if (!m_locks.empty())
        m_state = State::Held;
    if (m_state != State::Held)
        giveBack();
}

void ProfileLock::giveBack()
{
    for (std::unique_ptr<QLockFile> &lock : m_locks)
        release(lock);
    m_locks.clear();
}

ProfileLock::~ProfileLock()
{
    endServing();
    giveBack();
}

namespace {

QStringList servingMarks()
{
    const QString folder = ownLockFolder();
    if (folder.isEmpty())
        return {};
    return { folder + QLatin1Char('/') + standIn(dataFolder(), QStringLiteral("vellora"), QStringLiteral(".serving")),
        folder + QLatin1Char('/')
            + standIn(ProfileLock::settingsFolder(), QCoreApplication::applicationName(), QStringLiteral(".serving")) };
}

} // namespace

// The marks are files that stay: removing a file that another process may
// have opened to lock would let each of two runs hold a lock of its own.
void ProfileLock::markServing()
{
#ifdef Q_OS_UNIX
    for (const QString &path : servingMarks()) {
        const QByteArray native = QFile::encodeName(path);
        int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // A mark this user may not open is one a run with sudo left in the
        // user's own folder. Only a run that holds the profile marks it, and
        // this one does, so no run holds that mark: it is made anew as this
        // user's, or later starts would take this run for one that closes.
        if (fd < 0 && errno == EACCES && m_state == State::Held && ::unlink(native.constData()) == 0) {
            qInfo("ProfileLock: %s was another user's serving mark (a run with sudo left it); made anew",
                native.constData());
            fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        }
        if (fd < 0)
            continue;
        // A second start holds it shared for a moment while it looks.
        if (::flock(fd, LOCK_EX) == 0)
            m_serving.push_back(fd);
        else
            ::close(fd);
    }
#endif
}

void ProfileLock::endServing()
{
#ifdef Q_OS_UNIX
    for (const int fd : m_serving)
        ::close(fd);
#endif
    m_serving.clear();
}

bool ProfileLock::holderServes()
{
#ifdef Q_OS_UNIX
    for (const QString &path : servingMarks()) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        if (held)
            return true;
    }
#endif
    return false;
}

QString ProfileLock::serverName()
{
    const QByteArray profile = (canonical(dataFolder()) + QLatin1Char('\n') + canonical(settingsFolder())).toUtf8();
    const QString name = QStringLiteral("vellora-")
        + QString::fromLatin1(QCryptographicHash::hash(profile, QCryptographicHash::Sha256).toHex().left(32));
#ifdef Q_OS_UNIX
    // A bare name would lie in the shared temporary folder, where another
    // user could take it first.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime + QLatin1Char('/') + name;
#endif
    return name;
}
