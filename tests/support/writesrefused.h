#pragma once

#include "filepermissionsbindroot.h"
#include "unwritablefile.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QString>

#include <optional>

// How a file stops taking writes: its mode lets it be read but not written,
// or neither; or its folder takes no new file, and so neither a new version
// of it nor a file beside it.
enum class Refusal { FileReadOnly, FileLocked, FolderReadOnly };

// While it exists, the file at path refuses writes as refusal says.
class WritesRefused
{
public:
    WritesRefused(Refusal refusal, const QString &path)
        : m_folder(QFileInfo(path).absolutePath())
    {
        if (refusal == Refusal::FolderReadOnly) {
            m_bound.emplace();
            m_folderMode = QFile::permissions(m_folder);
            m_active = m_bound->isActive()
                && QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        } else {
            m_file.emplace(path,
                refusal == Refusal::FileLocked ? QFileDevice::Permissions()
                                               : QFileDevice::Permissions(QFileDevice::ReadOwner));
            m_active = m_file->isActive();
        }
    }
    ~WritesRefused()
    {
        if (m_bound)
            QFile::setPermissions(m_folder, m_folderMode);
    }
    WritesRefused(const WritesRefused &) = delete;
    WritesRefused &operator=(const WritesRefused &) = delete;

    bool isActive() const { return m_active; }

private:
    QString m_folder;
    QFileDevice::Permissions m_folderMode;
    std::optional<FilePermissionsBindRoot> m_bound;
    std::optional<UnwritableFile> m_file;
    bool m_active = false;
};

Q_DECLARE_METATYPE(Refusal)
