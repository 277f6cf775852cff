#include "core/writeobstacle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

QString ownerOf(const QFileInfo &info)
{
    const QString name = info.owner();
    return name.isEmpty() ? QString::number(info.ownerId()) : name;
}

QString ownUserName()
{
#ifdef Q_OS_UNIX
    if (const passwd *entry = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(entry->pw_name);
#endif
    const QString name = qEnvironmentVariable("USER");
    return name.isEmpty() ? qEnvironmentVariable("USERNAME") : name;
}

bool isOwnedByMe(const QFileInfo &info)
{
#ifdef Q_OS_UNIX
    return info.ownerId() == ::geteuid();
#else
    Q_UNUSED(info);
    return true;
#endif
}

// By the modes alone: the question is why a write failed, which the
// capabilities of an administrator would not have let happen.
bool mayWrite(const QFileInfo &info)
{
#ifdef Q_OS_UNIX
    const QFileDevice::Permissions modes = info.permissions();
    if (isOwnedByMe(info))
        return modes.testFlag(QFileDevice::WriteOwner);
    bool inGroup = info.groupId() == ::getegid();
    if (!inGroup) {
        std::vector<gid_t> groups(std::max(::getgroups(0, nullptr), 0));
        groups.resize(std::max(::getgroups(int(groups.size()), groups.data()), 0));
        inGroup = std::find(groups.cbegin(), groups.cend(), gid_t(info.groupId())) != groups.cend();
    }
    return modes.testFlag(inGroup ? QFileDevice::WriteGroup : QFileDevice::WriteOther);
#else
    return info.isWritable();
#endif
}

QString quoted(const QString &path)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"');
}

} // namespace

WriteObstacle WriteObstacle::of(const QString &file)
{
    const QFileInfo info(file);
    // A folder still to be made is made in the nearest one that exists.
    QFileInfo folder(info.absolutePath());
    while (!folder.exists() && !folder.isRoot() && folder.absoluteFilePath() != folder.absolutePath())
        folder = QFileInfo(folder.absolutePath());
    WriteObstacle obstacle;
    if (folder.exists() && !mayWrite(folder)) {
        obstacle.m_kind = isOwnedByMe(folder) ? Kind::FolderReadOnly : Kind::FolderOfOtherUser;
        obstacle.m_path = folder.absoluteFilePath();
        obstacle.m_owner = ownerOf(folder);
    } else if (info.exists() && !mayWrite(info)) {
        obstacle.m_kind = isOwnedByMe(info) ? Kind::FileReadOnly : Kind::FileOfOtherUser;
        obstacle.m_path = info.absoluteFilePath();
        obstacle.m_owner = ownerOf(info);
    }
    return obstacle;
}

QString WriteObstacle::said() const
{
    switch (m_kind) {
    case Kind::None:
        break;
    case Kind::FileOfOtherUser:
        return tr("It belongs to the user %1 (perhaps since a run with sudo), and only that user may change it: "
                  "give it back to your user with sudo chown %2 %3.")
            .arg(m_owner, ownUserName(), quoted(m_path));
    case Kind::FileReadOnly:
        return tr("It is read-only: make it writable with chmod u+w %1.").arg(quoted(m_path));
    case Kind::FolderOfOtherUser:
        return tr("Its folder %1 belongs to the user %2 (perhaps since a run with sudo) and takes no new file from "
                  "you: give it back to your user with sudo chown -R %3 %4.")
            .arg(QDir::toNativeSeparators(m_path), m_owner, ownUserName(), quoted(m_path));
    case Kind::FolderReadOnly:
        return tr("Its folder %1 is read-only and takes no new file: make it writable with chmod u+w %2.")
            .arg(QDir::toNativeSeparators(m_path), quoted(m_path));
    }
    return {};
}

bool replaceWithOwnCopy(const QString &file, QString *why)
{
    const auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    QFile old(file);
    if (!old.open(QIODevice::ReadOnly))
        return fail(old.errorString());
    const QByteArray bytes = old.readAll();
    if (old.error() != QFileDevice::NoError)
        return fail(old.errorString());
    QTemporaryFile copy(file + QLatin1String(".XXXXXX"));
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush())
        return fail(copy.errorString());
#ifdef Q_OS_UNIX
    // Whole on disk before it takes the old file's place.
    if (::fsync(copy.handle()) != 0)
        return fail(qt_error_string(errno));
#endif
    // The old file's modes for owner, group and others; the owner, now this
    // user, may read and write it.
    constexpr QFileDevice::Permissions ownerGroupOther = QFileDevice::Permissions::fromInt(0x7077);
    copy.setPermissions((old.permissions() & ownerGroupOther) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    std::error_code error;
    std::filesystem::rename(
        QFile::encodeName(copy.fileName()).toStdString(), QFile::encodeName(file).toStdString(), error);
    if (error)
        return fail(QString::fromLocal8Bit(error.message()));
    copy.setAutoRemove(false);
    return true;
}
