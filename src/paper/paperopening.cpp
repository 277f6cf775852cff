#include "paper/paperopening.h"

#include "core/paperid.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

namespace {

PaperOpening openPaper(quint64 request, const QString &path, const QString &password, const QString &cacheDirectory,
    QThread *documentThread)
{
    PaperOpening opening;
    opening.request = request;
    opening.path = path;
    // The last owner may let go on another thread than the document's.
    opening.document = std::shared_ptr<QPdfDocument>(new QPdfDocument, [](QPdfDocument *d) {
        if (d->thread() == QThread::currentThread())
            delete d;
        else
            d->deleteLater();
    });
    opening.document->setPassword(password);
    opening.error = opening.document->load(path);
    opening.document->moveToThread(documentThread);
    if (opening.error != QPdfDocument::Error::None || cacheDirectory.isEmpty())
        return opening;
    opening.paperId = paperIdForFile(path);
    if (!opening.paperId.isEmpty())
        opening.cache = BlockCache::readFile(cacheDirectory, opening.paperId);
    return opening;
}

} // namespace

QFuture<PaperOpening> PaperOpening::start(quint64 request, const QString &path, const QString &password,
    const QString &cacheDirectory, QThread *documentThread)
{
    return QtConcurrent::run([=] { return openPaper(request, path, password, cacheDirectory, documentThread); });
}
