/*
 * Derives a paper's id from its file's content and checks whether a string has the form of such an
 * id. The id is the SHA-256 of the file's size and its first 4 MiB, so a renamed or copied file
 * keeps it. A process-wide memo, keyed by path and shared between threads under a mutex, spares
 * unchanged files a second hash.
 */
#include "paper/paperid.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <openssl/evp.h>

#include <memory>

namespace {

// Part of the id's definition: another value would give files longer than the prefix different
// ids.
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

// SHA-256 through the system's crypto library: it uses the processor's SHA
// instructions where they exist, several times faster than a plain software
// digest on the 4 MiB that every paper open hashes.
class Sha256
{
public:
    Sha256()
        : m_ctx(EVP_MD_CTX_new())
    {
        // A failure sticks in m_ok: later calls do nothing and hexResult() returns an empty
        // string.
        m_ok = m_ctx && EVP_DigestInit_ex(m_ctx.get(), EVP_sha256(), nullptr) == 1;
    }

    void addData(QByteArrayView data)
    {
        m_ok = m_ok && EVP_DigestUpdate(m_ctx.get(), data.data(), size_t(data.size())) == 1;
    }

    // The digest as lower-case hexadecimal digits; empty when the library failed.
    QString hexResult()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!m_ok || EVP_DigestFinal_ex(m_ctx.get(), digest, &length) != 1)
            return {};
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), length).toHex());
    }

private:
    struct Free
    {
        void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> m_ctx;
    bool m_ok = false;
};

QString hashFile(QFile &file)
{
    Sha256 hash;
    // The size goes in first, as decimal text, so files that share their first 4 MiB but differ in
    // length get different ids.
    hash.addData(QByteArray::number(file.size()));

    QByteArray buffer(ReadChunkBytes, Qt::Uninitialized);
    qint64 remaining = HashedPrefixBytes;
    while (remaining > 0) {
        // A read may return less than asked, so the count follows what arrived; full reads cover
        // the prefix in 16 rounds.
        const qint64 got = file.read(buffer.data(), qMin(remaining, ReadChunkBytes));
        if (got <= 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), got));
        remaining -= got;
    }
    return hash.hexResult();
}

} // namespace

QString paperIdForFile(const QString &path)
{
    const QFileInfo info(path);
    // A file that is gone must not be answered from the memo.
    if (path.isEmpty() || !info.exists())
        return {};
    // Taken before hashing: if the file changes meanwhile, the entry keeps the old stamp and the
    // next call hashes again.
    const qint64 size = info.size();
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();

    {
        Memo &m = memo();
        // Released before the file is read, so a slow hash doesn't hold up other threads.
        QMutexLocker lock(&m.mutex);
        const auto it = m.entries.constFind(path);
        if (it != m.entries.cend() && it->size == size && it->modified == modified)
            return it->paperId;
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString id = hashFile(file);
    // A failure isn't memoised, so the next call tries again.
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
        // Upper case is refused because toHex() writes only lower-case digits.
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')))
            return false;
    }
    return true;
}
