#include "app/profilelock.h"

#include "app/instanceserver.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The folder of the settings file, found the way the settings store finds
// it, without opening the file: start-up's check of that file must be its
// first reader.
QString settingsFolder()
{
    const QString organization = QCoreApplication::organizationName().isEmpty() ? QCoreApplication::organizationDomain()
                                                                                : QCoreApplication::organizationName();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + organization;
}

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

} // namespace

ProfileLock::ProfileLock()
{
    take();
}

void ProfileLock::take()
{
    m_locks.clear();
    m_state = State::Unavailable;
    m_notes.clear();
    m_holderPid = 0;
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
            m_locks.push_back(std::move(lock));
            continue;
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
        QString host;
        QString application;
        lock->getLockInfo(&m_holderPid, &host, &application);
        inUse = true;
        break;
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
        m_locks.clear();
}

ProfileLock::~ProfileLock() = default;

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
