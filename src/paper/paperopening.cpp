#include "paper/paperopening.h"

#include "core/paperid.h"

#include <QFile>
#include <QThread>
#include <QtConcurrent/qtconcurrenttask.h>

namespace {

// Ahead of batch work waiting for the pool: the reader is looking at an
// empty page until this one ends.
constexpr int OpeningPriority = 1;

PaperOpening openPaper(quint64 request, const QUrl &source, const QString &password, const QString &cacheDirectory,
    QThread *documentThread)
{
    PaperOpening opening;
    opening.request = request;
    opening.source = source;
    opening.path = source.isLocalFile() ? source.toLocalFile() : source.toString();
    // The last owner may let go on another thread than the document's.
    opening.document = std::shared_ptr<QPdfDocument>(new QPdfDocument, [](QPdfDocument *d) {
        if (d->thread() == QThread::currentThread())
            delete d;
        else
            d->deleteLater();
    });
    opening.document->setPassword(password);
    // The file is the document's child, so that it moves to the window's
    // thread with it; a file the document opened itself would stay here.
    auto *file = new QFile(opening.path, opening.document.get());
    if (file->open(QIODevice::ReadOnly)) {
        opening.document->load(file);
        opening.error = opening.document->error();
    } else {
        opening.error = QPdfDocument::Error::FileNotFound;
    }
    opening.document->moveToThread(documentThread);
    if (opening.error != QPdfDocument::Error::None || cacheDirectory.isEmpty())
        return opening;
    opening.paperId = paperIdForFile(opening.path);
    if (!opening.paperId.isEmpty())
        opening.cache = BlockCache::readFile(cacheDirectory, opening.paperId);
    return opening;
}

} // namespace

QFuture<PaperOpening> PaperOpening::start(quint64 request, const QUrl &source, const QString &password,
    const QString &cacheDirectory, QThread *documentThread)
{
    return QtConcurrent::task([=] { return openPaper(request, source, password, cacheDirectory, documentThread); })
        .withPriority(OpeningPriority)
        .spawn();
}
