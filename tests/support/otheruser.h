#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <unistd.h>

// Files of a user other than the one the tests run as, as a run with sudo
// leaves them in the reader's profile. Giving a file away takes root, as the
// tests run; a test without it skips.
namespace OtherUser {

// daemon on Debian: a user that exists, and is nobody's test runner.
inline constexpr uid_t Id = 1;

inline bool give(const QString &path)
{
    return ::chown(QFile::encodeName(path).constData(), Id, Id) == 0;
}

inline bool takeBack(const QString &path)
{
    return ::chown(QFile::encodeName(path).constData(), ::geteuid(), ::getegid()) == 0;
}

// The name the program shows for the other user.
inline QString name(const QString &path)
{
    const QFileInfo info(path);
    return info.owner().isEmpty() ? QString::number(info.ownerId()) : info.owner();
}

} // namespace OtherUser
