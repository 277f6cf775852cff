/*
 * Tells a file this run has read or written from one that turned up later, by remembering whether
 * it existed and which device and inode its folder had.
 */
#include "core/seenfile.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

SeenFile::SeenFile(const QString &path)
    : m_path(path)
{
    markSeen();
    m_thereAtFirst = m_seenThere;
}

std::optional<SeenFile::Folder> SeenFile::folder() const
{
#ifdef Q_OS_UNIX
    struct stat entry;
    if (::stat(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(), &entry) == 0)
        return Folder { quint64(entry.st_dev), quint64(entry.st_ino) };
#endif
    // Without a folder identity both sides compare equal, so existence alone decides.
    return std::nullopt;
}

bool SeenFile::holdsUnseen() const
{
    return QFileInfo::exists(m_path) && (!m_seenThere || folder() != m_folder);
}

void SeenFile::markSeen()
{
    m_seenThere = QFileInfo::exists(m_path);
    m_folder = folder();
}
