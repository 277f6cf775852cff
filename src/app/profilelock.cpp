#include "app/profilelock.h"

#include "app/lockfiletakeover.h"

#include "app/instanceserver.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// The same folder reached through a link is the same profile.
QString canonical(const QString &folder)
{
    const QString path = QFileInfo(folder).canonicalFilePath();
    return path.isEmpty() ? QDir::cleanPath(folder) : path;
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
    QString application;
    // A file only its owner may read names no process: the kernel's list of
    // locks does.
    if (!lock.getLockInfo(&holder.pid, &holder.machine, &application)) {
        if (const std::optional<LockFileTakeover::Listed> listed = LockFileTakeover::listedLock(lock.fileName()))
            holder.pid = listed->pid;
    }
#ifdef Q_OS_UNIX
    const QFileInfo info(lock.fileName());
    if (info.exists() && info.ownerId() != ::geteuid()) {
        holder.otherUser = info.owner();
        if (holder.otherUser.isEmpty())
            holder.otherUser = QString::number(info.ownerId());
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

    const struct
    {
        QString folder;
        QString name;
    } files[] = {
        { dataFolder(), QStringLiteral("vellora.lock") },
        // Beside the settings file "<application>.json", in a folder that
        // the organization's other programs may share.
        { settingsFolder(), QCoreApplication::applicationName() + QLatin1String(".lock") },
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
    // With no folder locked, a run that could lock none either is found by
    // its socket: it listens there all the same.
    if (!inUse && m_obstaclePath.isEmpty() && m_locks.empty() && holderListens()) {
        m_notes << QStringLiteral("no folder of this profile can be locked, and a run listens on its socket");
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
    giveBack();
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
