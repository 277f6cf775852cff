#pragma once

#include "filepermissionsbindroot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QThreadPool>

#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

// While it exists, a file that is there cannot be written over, as for a
// reader who may not write it: its mode is taken down to mode (no write
// permission; none at all makes it unreadable too). A program asks whether it
// may write a file as its real user, and root may write any: when the process
// runs as root, this thread's real user and group are someone else's
// meanwhile (its effective ones, which open and make files, stay root's), who
// is let through the folders above the file so as to find it there, and the
// capabilities that override permissions leave the thread's effective set,
// so that reading meets the mode too. Threads made meanwhile inherit both.
class UnwritableFile
{
public:
    explicit UnwritableFile(const QString &path, QFileDevice::Permissions mode = QFileDevice::ReadOwner)
        : m_path(path)
    {
        // Pooled threads made before would go on as root.
        QThreadPool::globalInstance()->waitForDone();
        m_asRoot = ::getuid() == 0;
        if (m_asRoot) {
            for (QDir folder = QFileInfo(path).absoluteDir(); !folder.isRoot(); folder.cdUp()) {
                const QFileDevice::Permissions before = QFile::permissions(folder.path());
                if (!(before & QFileDevice::ExeOther)
                    && QFile::setPermissions(folder.path(), before | QFileDevice::ExeOther))
                    m_opened.append({ folder.path(), before });
            }
            m_realUserMoved
                = ::syscall(SYS_setresgid, NobodyId, -1, -1) == 0 && ::syscall(SYS_setresuid, NobodyId, -1, -1) == 0;
        }
        m_active = m_bound.isActive() && (m_realUserMoved || !m_asRoot) && QFile::setPermissions(path, mode);
    }
    ~UnwritableFile()
    {
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (m_asRoot) {
            ::syscall(SYS_setresuid, 0, -1, -1);
            ::syscall(SYS_setresgid, 0, -1, -1);
        }
        for (const auto &[folder, mode] : std::as_const(m_opened))
            QFile::setPermissions(folder, mode);
        QThreadPool::globalInstance()->waitForDone();
    }
    UnwritableFile(const UnwritableFile &) = delete;
    UnwritableFile &operator=(const UnwritableFile &) = delete;

    bool isActive() const { return m_active; }

private:
    static constexpr long NobodyId = 65534;

    QString m_path;
    FilePermissionsBindRoot m_bound;
    QList<std::pair<QString, QFileDevice::Permissions>> m_opened;
    bool m_asRoot = false;
    bool m_realUserMoved = false;
    bool m_active = false;
};
