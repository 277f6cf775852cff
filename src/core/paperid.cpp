#include "core/paperid.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

constexpr qint64 HashedPrefixBytes = 4 * 1024 * 1024;
constexpr qint64 ReadChunkBytes = 256 * 1024;
constexpr qsizetype PaperIdLength = 64;

struct MemoEntry
{
    qint64 size = 0;
    qint64 modified = 0;
    QString paperId;
};

struct Memo
{
    QMutex mutex;
    QHash<QString, MemoEntry> entries;
};

Memo &memo()
{
    static Memo instance;
    return instance;
}

// Empty when the file could not be read to the end of its hashed prefix: an
// id made from part of the bytes would name another paper, and be memoised.
QString hashFile(QFile &file)
{
    const qint64 size = file.size();
    PaperIdHash hash(size);
    QByteArray buffer(ReadChunkBytes, Qt::Uninitialized);
    qint64 total = 0;
    while (hash.wanted() > 0) {
        const qint64 got = file.read(buffer.data(), qMin(hash.wanted(), ReadChunkBytes));
        if (got < 0)
            return {};
        if (got == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), got));
        total += got;
    }
    if (total < qMin(size, HashedPrefixBytes))
        return {}; // cut short: the file shrank while it was read
    return hash.result();
}

} // namespace

PaperIdHash::PaperIdHash(qint64 size)
    : m_hash(QCryptographicHash::Sha256)
    , m_wanted(HashedPrefixBytes)
{
    m_hash.addData(QByteArray::number(size));
}

void PaperIdHash::addData(QByteArrayView bytes)
{
    const qint64 taken = qMin(m_wanted, qint64(bytes.size()));
    if (taken <= 0)
        return;
    m_hash.addData(bytes.first(taken));
    m_wanted -= taken;
}

QString PaperIdHash::result() const
{
    return QString::fromLatin1(m_hash.result().toHex());
}

QString paperIdForFile(const QString &path)
{
    const QFileInfo info(path);
    // A file that is gone must not be answered from the memo.
    if (path.isEmpty() || !info.exists())
        return {};
    const qint64 size = info.size();
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();

    {
        Memo &m = memo();
        QMutexLocker lock(&m.mutex);
        const auto it = m.entries.constFind(path);
        if (it != m.entries.cend() && it->size == size && it->modified == modified)
            return it->paperId;
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString id = hashFile(file);
    if (id.isEmpty())
        return {};

    Memo &m = memo();
    QMutexLocker lock(&m.mutex);
    m.entries.insert(path, MemoEntry { size, modified, id });
    return id;
}

bool isValidPaperId(QStringView id)
{
    if (id.size() != PaperIdLength)
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')))
            return false;
    }
    return true;
}
