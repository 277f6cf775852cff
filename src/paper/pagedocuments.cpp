/*
 * Draws pages of PDF files into images, with each file addressed by a key that add hands out. The
 * key table is shared between threads under a mutex, while the list of open documents has no lock
 * and belongs to the pool's single thread, where render has to run. A render copies the file's
 * entry, closes documents whose key is gone, then draws from a document that is already open or
 * newly loaded.
 */
#include "paper/pagedocuments.h"

#include "paper/pagerender.h"

#include <QPdfDocument>

#include <cmath>

namespace {

// Documents kept open on the worker: the papers in open tabs are drawn
// again as the reader switches between them, and each open document holds
// its file's cross-reference table in memory.
constexpr int keptDocuments = 4;

// Shared by all instances and only counted up, so the same path added twice gets two keys, and a
// removed key does not come back for another file.
std::atomic<quint64> nextKey { 1 };

} // namespace

PageDocuments::PageDocuments()
{
    m_pool.setMaxThreadCount(1);
    // The open documents belong to the worker's thread, which must not end
    // while they exist.
    m_pool.setExpiryTimeout(-1);
}

PageDocuments::~PageDocuments()
{
    // The documents are closed on the thread that opened them.
    m_pool.clear();
    // Tasks still waiting were dropped above; this one runs after a render already in progress,
    // and the wait below keeps the members alive until both are done.
    m_pool.start([this] { m_open.clear(); });
    m_pool.waitForDone();
}

QString PageDocuments::add(const QString &path, const QString &password)
{
    const QString key = QString::number(nextKey.fetch_add(1));
    QMutexLocker locker(&m_filesLock);
    m_files.insert(key, File { path, password });
    return key;
}

void PageDocuments::remove(const QString &key)
{
    QMutexLocker locker(&m_filesLock);
    // Only the entry goes here; a document open under this key is closed by the next render,
    // whichever key that one asks for.
    m_files.remove(key);
}

PageDocuments::Result PageDocuments::render(const QString &key, int page, int width, const std::atomic_bool &cancelled)
{
    File file;
    bool known = false;
    QList<QString> liveKeys;
    {
        QMutexLocker locker(&m_filesLock);
        liveKeys = m_files.keys();
        const auto it = m_files.constFind(key);
        if (it != m_files.constEnd()) {
            file = *it;
            known = true;
        }
    }
    // Closed outside the lock, which the window's thread takes to add and
    // remove keys.
    m_open.remove_if([&liveKeys](const OpenDocument &open) { return !liveKeys.contains(open.key); });
    // Tested after the sweep, so even a cancelled request closes the documents of removed keys.
    if (cancelled)
        return { {}, QStringLiteral("cancelled") };
    if (!known)
        return { {}, QStringLiteral("the document of this page was closed") };
    QString error;
    QPdfDocument *document = openDocument(key, file, &error);
    if (!document)
        return { {}, error };
    if (page < 0 || page >= document->pageCount())
        return { {}, QStringLiteral("page %1 is not in the file").arg(page + 1) };
    const QSizeF points = document->pagePointSize(page);
    QSize size = PageRender::scaledSize(points, width);
    if (size.isEmpty())
        return { {}, QStringLiteral("page %1 has no area").arg(page + 1) };
    // The product is taken in 64 bits because two int sides can overflow. Area grows with the
    // square of the width, hence the root: at four times the limit, shrink is 0.5 and the width is
    // halved.
    if (qint64(size.width()) * size.height() > maxPixels) {
        const double shrink = std::sqrt(double(maxPixels) / (double(size.width()) * size.height()));
        size = PageRender::scaledSize(points, int(size.width() * shrink));
    }
    if (cancelled)
        return { {}, QStringLiteral("cancelled") };
    QImage image = document->render(page, size);
    if (image.isNull())
        return { {}, QStringLiteral("page %1 could not be drawn").arg(page + 1) };
    return { image, {} };
}

QPdfDocument *PageDocuments::openDocument(const QString &key, const File &file, QString *error)
{
    for (auto it = m_open.begin(); it != m_open.end(); ++it) {
        if (it->key == key) {
            // Moves the entry to the front without reopening it, which keeps the list ordered by
            // last use.
            m_open.splice(m_open.begin(), m_open, it);
            return m_open.front().document.get();
        }
    }
    auto document = std::make_unique<QPdfDocument>();
    document->setPassword(file.password);
    const QPdfDocument::Error status = document->load(file.path);
    if (status != QPdfDocument::Error::None) {
        switch (status) {
        case QPdfDocument::Error::IncorrectPassword:
            *error = QStringLiteral("the file's password was not accepted");
            break;
        case QPdfDocument::Error::FileNotFound:
            *error = QStringLiteral("the file is missing");
            break;
        default:
            *error = QStringLiteral("the file could not be read (error %1)").arg(int(status));
        }
        return nullptr;
    }
    m_open.push_front({ key, std::move(document) });
    // With four documents open, a fifth makes the size five and the one unused for longest is
    // closed at the back; the new one at the front stays, so the returned pointer is valid.
    while (m_open.size() > size_t(keptDocuments))
        m_open.pop_back();
    return m_open.front().document.get();
}
