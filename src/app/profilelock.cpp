#include "app/profilelock.h"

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
    return error == QLockFile::PermissionError ? QStringLiteral("%1: no permission to create it").arg(path)
                                               : QStringLiteral("%1: it could not be created or read").arg(path);
}

} // namespace

ProfileLock::ProfileLock()
{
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
    // Qt takes over a lock file whose process is gone from this machine, or
    // that has not been touched for its stale time (one left on another
    // machine that shares the folders). A running holder keeps it at any
    // age: it also holds the file itself locked (flock on Unix, an open file
    // that may not be deleted on Windows).
    for (const auto &file : files) {
        const QString path = file.folder + QLatin1Char('/') + file.name;
        if (file.folder.isEmpty() || !QDir().mkpath(file.folder)) {
            m_failure = QStringLiteral("%1: the folder cannot be made").arg(path);
            break;
        }
        auto lock = std::make_unique<QLockFile>(path);
        if (lock->tryLock(0)) {
            m_locks.push_back(std::move(lock));
            continue;
        }
        if (lock->error() == QLockFile::LockFailedError) {
            QString host;
            QString app;
            lock->getLockInfo(&m_holderPid, &host, &app);
            m_state = State::InUse;
        } else {
            m_failure = lockFailure(path, lock->error());
        }
        break;
    }
    if (m_locks.size() == std::size(files)) {
        m_state = State::Held;
        return;
    }
    // A profile held only in part is not held: what was taken is given back.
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
