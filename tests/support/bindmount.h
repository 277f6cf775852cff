#pragma once

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// While it exists, something is mounted on a folder for the calling thread
// alone: the thread moves into a mount namespace of its own whose mounts
// reach nothing else on the machine, and back into its own at the end.
// Threads it starts meanwhile are born into that namespace. Making the
// namespace needs the right to (root, or CAP_SYS_ADMIN); where it is missing,
// problem() says why and nothing is mounted.
class ThreadMount
{
public:
    ThreadMount(const QByteArray &source, const QString &target, const char *type, unsigned long flags,
        const QByteArray &options = QByteArray())
        : m_target(QFile::encodeName(target))
    {
        m_home = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (m_home < 0) {
            fail("no mount namespace to come back to");
        } else if (::unshare(CLONE_NEWNS) != 0) {
            fail("no mount namespace of its own can be made");
        } else {
            m_moved = true;
            // Nothing mounted here may reach the namespace it came from.
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                fail("the mounts cannot be made private");
            else if (::mount(source.constData(), m_target.constData(), type, flags,
                         options.isEmpty() ? nullptr : options.constData())
                != 0)
                fail("the folder cannot be mounted");
            else
                m_mounted = true;
        }
    }
    ~ThreadMount()
    {
        if (m_mounted)
            ::umount2(m_target.constData(), MNT_DETACH);
        if (m_moved)
            ::setns(m_home, CLONE_NEWNS);
        if (m_home >= 0)
            ::close(m_home);
    }
    ThreadMount(const ThreadMount &) = delete;
    ThreadMount &operator=(const ThreadMount &) = delete;

    bool isActive() const { return m_mounted; }
    QString problem() const { return m_problem; }

private:
    void fail(const char *what)
    {
        m_problem = QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    }

    QByteArray m_target;
    int m_home = -1;
    bool m_moved = false;
    bool m_mounted = false;
    QString m_problem;
};

// A folder mounted over another, as a drive mounted on a folder shows it.
class BindMount : public ThreadMount
{
public:
    BindMount(const QString &source, const QString &target)
        : ThreadMount(QFile::encodeName(source), target, nullptr, MS_BIND)
    { }
};
