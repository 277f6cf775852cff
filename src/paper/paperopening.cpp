#include "paper/paperopening.h"

#include "core/paperid.h"

#include <QFile>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/qtconcurrenttask.h>

namespace {

// Ahead of batch work waiting for the pool: the reader is looking at an
// empty page until this one ends.
constexpr int OpeningPriority = 1;

// Every call into the PDF library, freeing a document included, waits on
// one process-wide lock, which a paper being opened or a page being drawn
// on the pool holds for long. A document is therefore freed on the pool,
// bound to no thread so that any thread may delete it.
void freeOnPool(QPdfDocument *document)
{
    QThread *owner = document->thread();
    if (owner && owner != QThread::currentThread()) {
        // Only its own thread may let it go.
        document->deleteLater();
        return;
    }
    if (owner)
        document->moveToThread(nullptr);
    QThreadPool::globalInstance()->start([document] { delete document; }, OpeningPriority);
}

PaperOpening openPaper(quint64 request, const QUrl &source, const QString &password, const QString &cacheDirectory)
{
    PaperOpening opening;
    opening.request = request;
    opening.source = source;
    opening.path = source.isLocalFile() ? source.toLocalFile() : source.toString();
    opening.document = std::shared_ptr<QPdfDocument>(new QPdfDocument, freeOnPool);
    opening.document->setPassword(password);
    // The file is the document's child, so that it moves with it; a file the
    // document opened itself would stay bound to this thread.
    auto *file = new QFile(opening.path, opening.document.get());
    if (file->open(QIODevice::ReadOnly)) {
        opening.document->load(file);
        opening.error = opening.document->error();
    } else {
        opening.error = QPdfDocument::Error::FileNotFound;
    }
    opening.document->moveToThread(nullptr);
    if (opening.error != QPdfDocument::Error::None || cacheDirectory.isEmpty())
        return opening;
    opening.paperId = paperIdForFile(opening.path);
    if (!opening.paperId.isEmpty())
        opening.cache = BlockCache::readFile(cacheDirectory, opening.paperId);
    return opening;
}

} // namespace

QFuture<PaperOpening> PaperOpening::start(
    quint64 request, const QUrl &source, const QString &password, const QString &cacheDirectory)
{
    return QtConcurrent::task([=] { return openPaper(request, source, password, cacheDirectory); })
        .withPriority(OpeningPriority)
        .spawn();
}
