#include "core/activitymarks.h"
#include "core/proxyconfig.h"
#include "messagecapture.h"

#include <QElapsedTimer>
#include <QNetworkProxyFactory>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include "testwaits.h"

namespace {

// Has to equal the text the wait is recorded under; with any other text waitMarkTotal() finds
// nothing and returns -1.
constexpr char waitMark[] = "waiting for the system's proxy settings";

QList<QNetworkProxy> ask(const QString &url)
{
    return QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl(url)));
}

// Returns -1 when no such mark was recorded, which keeps "nobody waited" apart from a wait of 0
// ms.
qint64 waitMarkTotal()
{
    for (const auto &[name, ms] : takeMarkTotals()) {
        if (name == waitMark)
            return ms;
    }
    return -1;
}

QList<QNetworkProxy> httpProxy(const QString &host)
{
    return { QNetworkProxy(QNetworkProxy::HttpProxy, host, 3128) };
}

} // namespace

class TestProxyConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { resetMarkTotals(); }

    void cleanup()
    {
        // No lookup of one case may answer into the next.
        QThreadPool::globalInstance()->waitForDone();
    }

    void asksAboutTheServerOrTheProbe_data()
    {
        QTest::addColumn<QUrl>("server");
        QTest::addColumn<QUrl>("asked");
        const QUrl probe(QString::fromLatin1(ProxyConfig::probeUrl));
        QTest::newRow("server") << QUrl("https://accounts.example.test/api")
                                << QUrl("https://accounts.example.test/api");
        // A default QUrl and one that does not parse (a space is not allowed in a host) both lead
        // to the probe address, so the system is asked about something usable.
        QTest::newRow("empty") << QUrl() << probe;
        QTest::newRow("invalid") << QUrl("http://exa mple.test") << probe;
    }

    void asksAboutTheServerOrTheProbe()
    {
        QFETCH(QUrl, server);
        QFETCH(QUrl, asked);
        QUrl seen;
        // Starts as a type other than the expected one, so the comparison below fails if the
        // callback did not run.
        QNetworkProxyQuery::QueryType seenType = QNetworkProxyQuery::TcpSocket;
        ProxyConfig::install(server, [&](const QNetworkProxyQuery &query) {
            seen = query.url();
            seenType = query.queryType();
            return QList<QNetworkProxy>();
        });
        // The callback writes to the locals by reference from a pool thread; waiting here ends
        // those writes before the values are read and before the locals go out of scope.
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(seen, asked);
        QCOMPARE(seenType, QNetworkProxyQuery::UrlRequest);
    }

    // A request shortly after start waits for a slow system and then goes
    // through its proxy; every host gets that same answer.
    void waitsForASlowSystemAnswer()
    {
        MessageCapture capture;
        ProxyConfig::install(QUrl("https://accounts.example.test"), [](const QNetworkProxyQuery &) {
            QThread::msleep(500);
            return httpProxy(QStringLiteral("proxy.corp.test"));
        });
        // Gives the lookup a head start, so about 490 of its 500 ms remain. The lower bound of 350
        // leaves room for coarse timers, and the upper bound of 2500 stays below the 3000 ms
        // limit, so a wait that timed out cannot pass.
        QThread::msleep(10);
        QElapsedTimer waited;
        waited.start();
        const QList<QNetworkProxy> first = ask(QStringLiteral("https://api.models.test/v1"));
        const qint64 waitedMs = waited.elapsed();
        QCOMPARE(first.size(), 1);
        QCOMPARE(first.first().type(), QNetworkProxy::HttpProxy);
        QCOMPARE(first.first().hostName(), QStringLiteral("proxy.corp.test"));
        QVERIFY2(waitedMs >= 350 && waitedMs < 2500, qPrintable(QString::number(waitedMs)));
        QVERIFY(waitMarkTotal() >= 350);

        const QList<QNetworkProxy> other = ask(QStringLiteral("http://grobid.test:8070"));
        QCOMPARE(other.first().hostName(), QStringLiteral("proxy.corp.test"));

        QTRY_COMPARE_WITH_TIMEOUT(capture.texts(QtInfoMsg, QStringLiteral("proxy:")).size(), 1, TestWaits::SlowMs);
        const QString line = capture.texts(QtInfoMsg, QStringLiteral("proxy:")).first();
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^proxy: the system took (\d+) ms to answer; using )"
                                                   R"(proxy\.corp\.test\.$)"))
                     .match(line)
                     .hasMatch(),
            qPrintable(line));
        QVERIFY(capture.texts(QtWarningMsg).isEmpty());
    }

    void anEmptyAnswerMeansDirect()
    {
        MessageCapture capture;
        ProxyConfig::install(
            QUrl("https://accounts.example.test"), [](const QNetworkProxyQuery &) { return QList<QNetworkProxy>(); });
        // The answer is in before anyone asks, so ask() has nothing to wait for and the mark stays
        // at -1.
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(ask(QStringLiteral("https://api.models.test")).first().type(), QNetworkProxy::NoProxy);
        const QStringList lines = capture.texts(QtInfoMsg, QStringLiteral("proxy:"));
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().endsWith(QLatin1String(" ms to answer; using a direct connection.")));
        QCOMPARE(waitMarkTotal(), -1);
    }

    // After 3000 ms the run goes direct for good; the late answer changes
    // nothing and leaves no line.
    void aSystemThatDoesNotAnswerInTimeIsIgnored()
    {
        // The callback holds its own share of the semaphore, so it stays valid for as long as the
        // pool thread blocks on it.
        auto release = std::make_shared<QSemaphore>();
        MessageCapture capture;
        ProxyConfig::install(QUrl("https://accounts.example.test"), [release](const QNetworkProxyQuery &) {
            release->acquire();
            return httpProxy(QStringLiteral("late.proxy.test"));
        });
        QElapsedTimer waited;
        waited.start();
        const QList<QNetworkProxy> first = ask(QStringLiteral("https://api.models.test"));
        const qint64 waitedMs = waited.elapsed();
        QCOMPARE(first.first().type(), QNetworkProxy::NoProxy);
        QVERIFY2(waitedMs >= 2900 && waitedMs < 6000, qPrintable(QString::number(waitedMs)));
        QCOMPARE(capture.texts(QtWarningMsg),
            QStringList { QStringLiteral(
                "proxy: the system did not answer in 3000 ms; going direct for the rest of this session.") });
        QVERIFY(waitMarkTotal() >= 2900);

        // Lets the lookup finish only now, with a real proxy. The next ask() still has to say
        // NoProxy, which shows that the late host was dropped.
        release->release();
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(ask(QStringLiteral("https://api.models.test")).first().type(), QNetworkProxy::NoProxy);
        QVERIFY(capture.texts(QtInfoMsg, QStringLiteral("proxy:")).isEmpty());
    }

    // The wait is marked only on the GUI thread; a worker that asks gets the
    // same answer without touching the GUI thread's marks.
    void aWorkerThreadWaitsWithoutAMark()
    {
        ProxyConfig::install(QUrl("https://accounts.example.test"), [](const QNetworkProxyQuery &) {
            QThread::msleep(200);
            return httpProxy(QStringLiteral("proxy.corp.test"));
        });
        QString hostSeen;
        std::unique_ptr<QThread> worker(QThread::create(
            [&hostSeen] { hostSeen = ask(QStringLiteral("https://api.models.test")).first().hostName(); }));
        worker->start();
        // Joins the worker before hostSeen is read, since the worker writes it without a lock.
        QVERIFY(worker->wait(10000));
        QCOMPARE(hostSeen, QStringLiteral("proxy.corp.test"));
        QCOMPARE(waitMarkTotal(), -1);
        QCOMPARE(QByteArray(currentStage()), QByteArray("idle"));
    }
};

QTEST_GUILESS_MAIN(TestProxyConfig)
#include "tst_proxyconfig.moc"
