#pragma once

#include "filepermissionsbindroot.h"
#include "filesizelimit.h"
#include "unwritablefile.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QString>
#include <QTest>

#include <optional>

// How a file stops taking writes: its mode lets it be read but not written,
// or neither; or its folder takes no new file, and so neither a new version
// of it nor a file beside it; or the disk is full, and no file grows.
enum class Refusal { FileReadOnly, FileLocked, FolderReadOnly, DiskFull };

// While it exists, the file at path refuses writes as refusal says.
class WritesRefused
{
public:
    WritesRefused(Refusal refusal, const QString &path)
        : m_folder(QFileInfo(path).absolutePath())
    {
        if (refusal == Refusal::DiskFull) {
            m_full.emplace(0);
            m_active = m_full->isSet();
        } else if (refusal == Refusal::FolderReadOnly) {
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

    // The cases of a test of work made while its file refuses writes:
    // "refusal", whether the work can go "beside" the file, and whether the
    // reader "leave"s for another paper before the folder is freed.
    static void addRows()
    {
        QTest::addColumn<Refusal>("refusal");
        QTest::addColumn<bool>("beside");
        QTest::addColumn<bool>("leave");
        QTest::newRow("the file may not be written") << Refusal::FileReadOnly << true << false;
        QTest::newRow("the file may be neither read nor written") << Refusal::FileLocked << true << false;
        QTest::newRow("the folder takes no new file") << Refusal::FolderReadOnly << false << false;
        QTest::newRow("the folder takes no new file, the reader moves on") << Refusal::FolderReadOnly << false << true;
        QTest::newRow("the disk is full") << Refusal::DiskFull << false << false;
    }

private:
    QString m_folder;
    QFileDevice::Permissions m_folderMode;
    std::optional<FilePermissionsBindRoot> m_bound;
    std::optional<UnwritableFile> m_file;
    std::optional<FileSizeLimit> m_full;
    bool m_active = false;
};

Q_DECLARE_METATYPE(Refusal)
