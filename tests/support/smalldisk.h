#pragma once

#include "bindmount.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// While it exists, a file system of its own, of a few pages, is mounted on a
// folder (for the calling thread, and the threads it starts meanwhile), so
// that the disk can fill while the test runs: fill() takes all the room it
// has left, and a write then fails as on a full disk (ENOSPC, for root too);
// makeRoom() gives the room back.
class SmallDisk : public ThreadMount
{
public:
    SmallDisk(const QString &folder, qint64 bytes)
        : ThreadMount(
            "vellora-test", folder, "tmpfs", MS_NOSUID | MS_NODEV, "size=" + QByteArray::number(bytes) + ",mode=0700")
        , m_filler(QDir(folder).filePath(QStringLiteral(".filler")))
    { }
    ~SmallDisk() { makeRoom(); }

    // Answers whether the disk is full now.
    bool fill()
    {
        const int fd = ::open(QFile::encodeName(m_filler).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno == ENOSPC;
        static const QByteArray block(4096, '\0');
        ssize_t written = 0;
        while ((written = ::write(fd, block.constData(), size_t(block.size()))) > 0) { }
        const bool full = written < 0 && errno == ENOSPC;
        // The last bytes of a page not yet whole.
        while (full && ::write(fd, block.constData(), 1) > 0) { }
        ::close(fd);
        return full;
    }
    void makeRoom() { QFile::remove(m_filler); }

private:
    QString m_filler;
};
