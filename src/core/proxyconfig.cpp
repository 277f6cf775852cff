/*
 * Answers Qt's proxy queries from one result kept for the whole run. install sets the factory and
 * queues the lookup job, while queryProxy blocks on the shared Answer until the job fills it or
 * the deadline passes. Whichever side sets ready first decides the result, and the other accepts
 * it.
 */
#include "core/proxyconfig.h"

#include "core/activitymarks.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>
#include <QtConcurrent/QtConcurrentRun>

// lock guards both proxies and ready. Once ready is true it stays true and proxies no longer
// changes.
struct CachedSystemProxyFactory::Answer
{
    QMutex lock;
    QWaitCondition answered;
    QList<QNetworkProxy> proxies;
    bool ready = false;
};

namespace {

QList<QNetworkProxy> directConnection()
{
    return { QNetworkProxy(QNetworkProxy::NoProxy) };
}

} // namespace

CachedSystemProxyFactory::CachedSystemProxyFactory()
    : m_answer(std::make_shared<Answer>())
{ }

CachedSystemProxyFactory::~CachedSystemProxyFactory() = default;

// The query is ignored, because the one cached answer serves every address.
QList<QNetworkProxy> CachedSystemProxyFactory::queryProxy(const QNetworkProxyQuery &)
{
    Answer &answer = *m_answer;
    QMutexLocker locker(&answer.lock);
    if (!answer.ready) {
        ScopedMark mark("waiting for the system's proxy settings");
        QDeadlineTimer deadline(ProxyConfig::answerTimeoutMs, Qt::CoarseTimer);
        // A wait can end without an answer, hence the loop; the deadline is fixed beforehand, so
        // repeated wake-ups do not lengthen the total wait.
        while (!answer.ready && !deadline.hasExpired())
            answer.answered.wait(&answer.lock, deadline);
        if (!answer.ready) {
            qWarning("proxy: the system did not answer in %d ms; going direct for the rest of this session.",
                ProxyConfig::answerTimeoutMs);
            answer.proxies = directConnection();
            // Later callers now return at once instead of each waiting out the timeout, and the
            // job drops its late result.
            answer.ready = true;
        }
    }
    return answer.proxies;
}

void systemProxyLookup(const std::shared_ptr<CachedSystemProxyFactory::Answer> &answer, const QNetworkProxyQuery &query,
    const ProxyConfig::Lookup &lookup)
{
    QElapsedTimer timer;
    timer.start();
    // Runs without the lock: a caller blocked on the mutex itself could not time out.
    QList<QNetworkProxy> proxies = lookup ? lookup(query) : QNetworkProxyFactory::systemProxyForQuery(query);
    const qint64 elapsedMs = timer.elapsed();
    // The list must not be empty, since its first entry is read for the log below.
    if (proxies.isEmpty())
        proxies = directConnection();

    {
        QMutexLocker locker(&answer->lock);
        if (answer->ready)
            return; // a caller gave up waiting; the run goes direct
        answer->proxies = proxies;
        answer->ready = true;
        answer->answered.wakeAll();
    }
    const QNetworkProxy &first = proxies.constFirst();
    const QByteArray used
        = first.type() == QNetworkProxy::NoProxy ? QByteArray("a direct connection") : first.hostName().toUtf8();
    qInfo("proxy: the system took %lld ms to answer; using %s.", static_cast<long long>(elapsedMs), used.constData());
}

namespace ProxyConfig {

QUrl lookupUrl(const QUrl &serverUrl)
{
    // An empty address is invalid too, so a run without a server set asks about probeUrl.
    return serverUrl.isValid() ? serverUrl : QUrl(QString::fromLatin1(probeUrl));
}

void install(const QUrl &serverUrl, Lookup lookup)
{
    auto *factory = new CachedSystemProxyFactory;
    QNetworkProxyFactory::setApplicationProxyFactory(factory); // Qt owns it from here
    const QNetworkProxyQuery query(lookupUrl(serverUrl), QNetworkProxyQuery::UrlRequest);
    (void)QtConcurrent::run(QThreadPool::globalInstance(),
        [answer = factory->answer(), query, lookup = std::move(lookup)] { systemProxyLookup(answer, query, lookup); });
}

} // namespace ProxyConfig
