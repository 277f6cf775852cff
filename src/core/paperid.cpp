#include "core/paperid.h"

#include "core/atomicjsonfile.h"
#include "core/filereplacement.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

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

constexpr char ContentsOwner[] = "PaperContents";
const QLatin1StringView ContentsKey("contents");

// The contents given to papers, as their file held them when it was last
// read, and those given since that the file could not take yet.
struct Contents
{
    QMutex mutex;
    QString path;
    // The file's size and time when it was read; empty when it was absent.
    QString stamp;
    bool read = false;
    // It was there but could not be read (why): it is not written over.
    bool unreadable = false;
    QString unreadWhy;
    QHash<QString, QString> papers;
    QHash<QString, QString> unsaved;
};

Contents &contents()
{
    static Contents instance;
    return instance;
}

QString stampOf(const QFileInfo &info)
{
    return info.exists() ? QStringLiteral("%1:%2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch())
                         : QString();
}

// Reads the file again when it changed since it was read (another start of
// the program wrote it, or it was removed). Called with the mutex held.
void followFile(Contents &c)
{
    if (c.path.isEmpty())
        c.path = contentsFile();
    const QString &path = c.path;
    const QString stamp = stampOf(QFileInfo(path));
    if (c.read && stamp == c.stamp)
        return;
    const AtomicJsonFile::ReadResult file
        = AtomicJsonFile::readObject(path, ContentsOwner, AtomicJsonFile::MaxReadBytes);
    c.read = true;
    c.unreadable = file.isUnreadable();
    c.unreadWhy = file.error;
    // What was read before stands; it is read again once it changes, or
    // before it is written.
    c.stamp = c.unreadable ? stamp : stampOf(QFileInfo(path));
    if (c.unreadable)
        return;
    c.papers.clear();
    const QJsonObject given = file.object.value(ContentsKey).toObject();
    for (auto it = given.constBegin(); it != given.constEnd(); ++it) {
        const QString paperId = it.value().toString();
        if (isValidPaperId(it.key()) && isValidPaperId(paperId))
            c.papers.insert(it.key(), paperId);
    }
}

QString paperOf(const Contents &c, const QString &contentId)
{
    return c.unsaved.value(contentId, c.papers.value(contentId, contentId));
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
    return paperOfContent(contentIdForFile(path));
}

QString contentIdForFile(const QString &path)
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

QString contentsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/library/paper-contents.json");
}

QString paperOfContent(const QString &contentId)
{
    if (contentId.isEmpty())
        return {};
    Contents &c = contents();
    QMutexLocker lock(&c.mutex);
    followFile(c);
    return paperOf(c, contentId);
}

bool takeContentAsPaper(const QString &contentId, const QString &paperId, QString *why)
{
    if (!isValidPaperId(contentId) || !isValidPaperId(paperId))
        return false;
    Contents &c = contents();
    QMutexLocker lock(&c.mutex);
    c.read = c.read && !c.unreadable;
    followFile(c);
    // A paper's own content, or content given to a paper itself given to
    // another, names the paper it ends at.
    const QString paper = paperOf(c, paperId);
    if (paper == contentId || paperOf(c, contentId) == paper)
        return true;
    c.unsaved.insert(contentId, paper);
    if (c.unreadable) {
        if (why)
            *why = c.unreadWhy;
        return false;
    }
    QJsonObject given;
    for (auto it = c.papers.cbegin(); it != c.papers.cend(); ++it)
        given.insert(it.key(), it.value());
    for (auto it = c.unsaved.cbegin(); it != c.unsaved.cend(); ++it)
        given.insert(it.key(), it.value());
    const QString &path = c.path;
    WriteError error;
    if (!AtomicJsonFile::write(path, QJsonObject { { ContentsKey, given } }, ContentsOwner, &error)) {
        if (why)
            *why = error.clause();
        return false;
    }
    for (auto it = c.unsaved.cbegin(); it != c.unsaved.cend(); ++it)
        c.papers.insert(it.key(), it.value());
    c.unsaved.clear();
    c.stamp = stampOf(QFileInfo(path));
    return true;
}
