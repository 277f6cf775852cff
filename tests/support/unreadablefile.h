#pragma once

#include "descriptorsexhausted.h"
#include "filepermissionsbindroot.h"

#include <QFile>
#include <QString>
#include <QThreadPool>

#include <optional>

// While it exists, a file that is there cannot be read, in one of the two
// ways a program meets: the process has no file descriptor left (EMFILE), or
// the reader may not read it (EACCES: mode 000, with the capabilities that
// override permissions dropped). Keep a descriptor famine around the one call
// that is to meet it; a permission may be taken away for longer.
class UnreadableFile
{
public:
    enum class Cause { NoDescriptorLeft, NoPermission };

    UnreadableFile(const QString &path, Cause cause)
        : m_path(path)
    {
        if (cause == Cause::NoPermission) {
            m_bound.emplace();
            // Capabilities belong to a thread: pooled threads made before
            // they were dropped would still read the file.
            QThreadPool::globalInstance()->waitForDone();
            m_active = m_bound->isActive() && QFile::setPermissions(path, QFileDevice::Permissions());
        } else {
            m_famine.emplace();
            m_active = m_famine->isActive();
        }
    }
    ~UnreadableFile()
    {
        m_famine.reset();
        if (m_bound) {
            QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            m_bound.reset();
            QThreadPool::globalInstance()->waitForDone();
        }
    }
    UnreadableFile(const UnreadableFile &) = delete;
    UnreadableFile &operator=(const UnreadableFile &) = delete;

    bool isActive() const { return m_active; }

private:
    QString m_path;
    std::optional<DescriptorsExhausted> m_famine;
    std::optional<FilePermissionsBindRoot> m_bound;
    bool m_active = false;
};

Q_DECLARE_METATYPE(UnreadableFile::Cause)
