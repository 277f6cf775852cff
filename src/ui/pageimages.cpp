/*
 * Serves page pictures to the QML engine asynchronously. A document is registered under a key; the
 * engine later asks for an address holding that key, a page and a width, and gets a response at
 * once while a job on the documents' pool draws the page. The job's signal carries the picture
 * back to the response, which then tells the engine it is finished. Registry, providers and jobs
 * share ownership of the documents, so drawing can go on after the registry object is gone.
 */
#include "ui/pageimages.h"

#include "paper/pagedocuments.h"

#include <QRunnable>

#include <atomic>

namespace {

// Draws one page on the worker and hands the picture to its response on the
// response's thread; a response the engine already let go never hears of it.
class PageImageJob : public QObject, public QRunnable
{
    Q_OBJECT

public:
    PageImageJob(std::shared_ptr<PageDocuments> documents, QString key, int page, int width,
        std::shared_ptr<std::atomic_bool> cancelled)
        : m_documents(std::move(documents))
        , m_key(std::move(key))
        , m_page(page)
        , m_width(width)
        , m_cancelled(std::move(cancelled))
    { }

    // The signal is emitted after a cancelled drawing as well, so the response still finishes. The
    // connection is queued when the response lives on another thread, and the pool deletes the job
    // once this returns.
    void run() override
    {
        const PageDocuments::Result result = m_documents->render(m_key, m_page, m_width, *m_cancelled);
        emit done(result.image, result.error);
    }

signals:
    void done(const QImage &image, const QString &error);

private:
    std::shared_ptr<PageDocuments> m_documents;
    QString m_key;
    int m_page;
    int m_width;
    std::shared_ptr<std::atomic_bool> m_cancelled;
};

// The engine reads the picture and the error when finished() arrives, so both are stored before it
// is emitted. Each response takes one path, fail() or take(), and so finishes once.
class PageImageResponse : public QQuickImageResponse
{
    Q_OBJECT

public:
    PageImageResponse() = default;

    std::shared_ptr<std::atomic_bool> cancelled() const { return m_cancelled; }

    void fail(const QString &error)
    {
        m_error = error;
        emit finished();
    }

    void take(const QImage &image, const QString &error)
    {
        m_image = image;
        m_error = error;
        emit finished();
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }
    // Only raises the flag that the job passes to render(); finished() still comes through take().
    void cancel() override { *m_cancelled = true; }

private:
    // Shared with the job: the engine may delete the response while the worker still reads the
    // flag.
    std::shared_ptr<std::atomic_bool> m_cancelled = std::make_shared<std::atomic_bool>(false);
    QImage m_image;
    QString m_error;
};

} // namespace

PageImages::PageImages(QObject *parent)
    : QObject(parent)
    , m_documents(std::make_shared<PageDocuments>())
{ }

PageImages::~PageImages() = default;

QString PageImages::add(const QUrl &source, const QString &password)
{
    QString path;
    if (source.isLocalFile())
        path = source.toLocalFile();
    else if (source.scheme() == QLatin1String("qrc"))
        path = QLatin1Char(':') + source.path();
    return path.isEmpty() ? QString() : m_documents->add(path, password);
}

void PageImages::remove(const QString &key)
{
    m_documents->remove(key);
}

QQuickAsyncImageProvider *PageImages::createProvider() const
{
    return new PageImageProvider(m_documents);
}

PageImageProvider::PageImageProvider(std::shared_ptr<PageDocuments> documents)
    : m_documents(std::move(documents))
{ }

QQuickImageResponse *PageImageProvider::requestImageResponse(const QString &id, const QSize &)
{
    auto *response = new PageImageResponse;
    // "k/3/800" asks for page 3 of document "k", 800 pixels wide. The width comes from the
    // address, so the requested size is not used.
    const QStringList parts = id.split(QLatin1Char('/'));
    bool pageOk = false;
    bool widthOk = false;
    const int page = parts.size() == 3 ? parts.at(1).toInt(&pageOk) : -1;
    const int width = parts.size() == 3 ? parts.at(2).toInt(&widthOk) : 0;
    // With a wrong number of parts both flags are still false, so this test also guards
    // parts.at(0) below.
    if (!pageOk || !widthOk || width <= 0) {
        // The engine connects to the response after this returns.
        QMetaObject::invokeMethod(
            response, [response] { response->fail(QStringLiteral("not a page address")); }, Qt::QueuedConnection);
        return response;
    }
    auto *job = new PageImageJob(m_documents, parts.at(0), page, width, response->cancelled());
    // Connected before the start, because the job may be done, and deleted by the pool, before
    // start() returns.
    QObject::connect(job, &PageImageJob::done, response, &PageImageResponse::take);
    m_documents->pool()->start(job);
    return response;
}

#include "pageimages.moc"
