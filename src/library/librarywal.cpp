#include "library/librarywal.h"

#include <QFileInfo>

namespace {

// The log file's own header, and each frame's ahead of its page.
constexpr qint64 LogHeaderBytes = 32;
constexpr qint64 FrameHeaderBytes = 24;

} // namespace

LibraryWal::LibraryWal(const QString &databasePath)
    : m_logPath(databasePath + QStringLiteral("-wal"))
{ }

void LibraryWal::windowWrote()
{
    if (m_ask && !m_asked.exchange(true))
        m_ask();
}

qint64 LibraryWal::logPages(int pageSize) const
{
    const qint64 bytes = QFileInfo(m_logPath).size();
    if (pageSize <= 0 || bytes <= LogHeaderBytes)
        return 0;
    return (bytes - LogHeaderBytes) / (pageSize + FrameHeaderBytes);
}
