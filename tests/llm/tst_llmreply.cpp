#include "llm/anthropicclient.h"
#include "llm/llmreply.h"
#include "llm/openaiclient.h"
#include "loopbackhttpserver.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>
#include "testwaits.h"

namespace {

using Response = LoopbackHttpServer::Response;

// A stand-in on a thread of its own, so that writing its answer costs the
// client's thread nothing.
class ServerThread
{
public:
    explicit ServerThread(const Response &response)
    {
        m_server->addDefaultResponse(response);
        m_server->moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            m_server, [this] { m_server->listen(); }, Qt::BlockingQueuedConnection);
    }
    ~ServerThread()
    {
        QMetaObject::invokeMethod(
            m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    QUrl url() const { return m_server->url(QStringLiteral("/")); }

private:
    QThread m_thread;
    LoopbackHttpServer *m_server = new LoopbackHttpServer;
};

// The longest time the event loop went without running a short timer.
// Counts what a receiver handles between two turns of the event loop: a
// zero timer runs once per turn, so the most handled between two of its runs
// is the longest the receiver held the loop, counted, not timed.
class TurnProbe
{
public:
    TurnProbe()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_sinceTurn = 0; });
        m_timer.start(0);
    }
    void handled() { m_most = std::max(m_most, ++m_sinceTurn); }
    int mostWithoutATurn() const { return m_most; }

private:
    QTimer m_timer;
    int m_sinceTurn = 0;
    int m_most = 0;
};

void busyFor(int microseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.nsecsElapsed() < microseconds * 1000LL) { }
}

} // namespace

// The reply's own rules: it ends once, whatever the clients call afterwards,
// and however big an answer grows, it ends without holding its thread.
class TestLlmReply : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endsOnce_data();
    void endsOnce();
    void ignoresEmptyChunks();
    void abortWithoutExchangeDoesNothing();
    void hugeAnswerEndsWithoutHoldingTheThread_data();
    void hugeAnswerEndsWithoutHoldingTheThread();
    void abortedAtOnceLeavesNothingBehind();
};

void TestLlmReply::endsOnce_data()
{
    QTest::addColumn<QStringList>("calls"); // "finish" or "fail:<message>", in order
    QTest::addColumn<int>("finished");
    QTest::addColumn<QString>("error");

    QTest::newRow("finish then fail") << QStringList { "finish", "fail:late" } << 1 << QString();
    QTest::newRow("fail then finish") << QStringList { "fail:first", "finish" } << 0 << QStringLiteral("first");
    QTest::newRow("fail twice") << QStringList { "fail:first", "fail:second" } << 0 << QStringLiteral("first");
    QTest::newRow("finish twice") << QStringList { "finish", "finish" } << 1 << QString();
    // The error text is how callers tell a failure from a success.
    QTest::newRow("fail without a message")
        << QStringList { "fail:" } << 0 << QStringLiteral("The model request failed.");
}

void TestLlmReply::endsOnce()
{
    QFETCH(QStringList, calls);
    QFETCH(int, finished);
    QFETCH(QString, error);

    LlmReply reply;
    QSignalSpy finishedSpy(&reply, &LlmReply::finished);
    QSignalSpy errorSpy(&reply, &LlmReply::errorOccurred);
    QVERIFY(!reply.isDone());
    for (const QString &call : calls) {
        if (call == QLatin1String("finish"))
            reply.finish();
        else
            reply.fail(call.section(QLatin1Char(':'), 1));
    }
    QVERIFY(reply.isDone());
    QCOMPARE(finishedSpy.count(), finished);
    QCOMPARE(errorSpy.count(), finished == 1 ? 0 : 1);
    QCOMPARE(reply.error(), error);
    if (errorSpy.count() == 1)
        QCOMPARE(errorSpy.first().first().toString(), error);
    // Chunks and tool calls are still taken after the end; the clients decide when to send them.
    reply.appendChunk(QStringLiteral("tail"));
    reply.addToolCall(LlmToolCall { QStringLiteral("id"), QStringLiteral("tool"), {} });
    QCOMPARE(reply.text(), QStringLiteral("tail"));
    QCOMPARE(reply.toolCalls().size(), 1);
}

void TestLlmReply::ignoresEmptyChunks()
{
    LlmReply reply;
    QSignalSpy chunks(&reply, &LlmReply::chunkReceived);
    reply.appendChunk(QStringLiteral("a"));
    reply.appendChunk(QString());
    reply.appendChunk(QStringLiteral("b"));
    QCOMPARE(chunks.count(), 2);
    QCOMPARE(reply.text(), QStringLiteral("ab"));
}

void TestLlmReply::abortWithoutExchangeDoesNothing()
{
    LlmReply reply;
    QSignalSpy errorSpy(&reply, &LlmReply::errorOccurred);
    reply.abort();
    reply.fail(QStringLiteral("No API key configured."));
    reply.abort();
    QCOMPARE(errorSpy.count(), 1);
    QCOMPARE(reply.error(), QStringLiteral("No API key configured."));
}

void TestLlmReply::hugeAnswerEndsWithoutHoldingTheThread_data()
{
    QTest::addColumn<bool>("openAi");
    QTest::addColumn<QByteArray>("event");
    QTest::newRow("anthropic") << false
                               << QByteArray(
                                      "event: content_block_delta\ndata: {\"type\":\"content_block_delta\","
                                      "\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"lorem \"}}\n\n");
    QTest::newRow("openai") << true
                            << QByteArray("data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"lorem \"},"
                                          "\"finish_reason\":null}]}\n\n");
}

// A stream far past the size cap arrives fast while each chunk costs its
// receiver some time: the cap stops it long before the receiver has seen all
// that came in, and the event loop keeps turning all the while.
void TestLlmReply::hugeAnswerEndsWithoutHoldingTheThread()
{
    QFETCH(bool, openAi);
    QFETCH(QByteArray, event);
    constexpr qint64 cap = 256 * 1024;
    QList<QByteArray> pieces;
    QByteArray piece;
    for (qint64 sent = 0; sent < 16 * cap; sent += event.size()) {
        piece += event;
        if (piece.size() >= 64 * 1024)
            pieces.append(std::exchange(piece, QByteArray()));
    }
    // Pieces a few milliseconds apart arrive as reads of their own, each far
    // under the cap.
    ServerThread server(Response::events(pieces, 5));

    std::unique_ptr<LlmClient> client;
    if (openAi)
        client = std::make_unique<OpenAiClient>();
    else
        client = std::make_unique<AnthropicClient>();
    client->setApiKey(QStringLiteral("key"));
    client->setModel(QStringLiteral("model"));
    client->setBaseUrl(server.url());
    client->setMaxAnswerBytes(cap);

    LlmRequest request;
    request.messages.append(LlmMessage { QStringLiteral("user"), QStringLiteral("hi"), {}, {} });
    request.stream = true;
    TurnProbe probe;
    QElapsedTimer clock;
    clock.start();
    LlmReply *reply = client->send(request);
    int chunks = 0;
    connect(reply, &LlmReply::chunkReceived, reply, [&chunks, &probe] {
        ++chunks;
        probe.handled();
        busyFor(500);
    });
    QTRY_VERIFY_WITH_TIMEOUT(reply->isDone(), 20000);
    const qint64 elapsedMs = clock.elapsed();

    QCOMPARE(reply->error(), QStringLiteral("The model's answer grew past 1 MB and was stopped."));
    const int eventsUnderTheCap = int(cap / event.size());
    QVERIFY2(chunks < eventsUnderTheCap / 2,
        qPrintable(
            QStringLiteral("%1 of %2 chunks handled in %3 ms").arg(chunks).arg(eventsUnderTheCap).arg(elapsedMs)));
    // A read of 64 KB holds some 560 events; the loop turns after a few.
    QVERIFY2(probe.mostWithoutATurn() <= 64,
        qPrintable(QStringLiteral("%1 chunks handled without a turn of the event loop").arg(probe.mostWithoutATurn())));
    QTRY_VERIFY_WITH_TIMEOUT(client->network()->findChildren<QObject *>().isEmpty(), TestWaits::SlowMs);
}

// Aborted before the transport thread may even have started the exchange:
// the reply ends there and then, and nothing of the exchange stays.
void TestLlmReply::abortedAtOnceLeavesNothingBehind()
{
    ServerThread server(Response::stall());
    AnthropicClient client;
    client.setApiKey(QStringLiteral("key"));
    client.setModel(QStringLiteral("model"));
    client.setBaseUrl(server.url());
    LlmRequest request;
    request.messages.append(LlmMessage { QStringLiteral("user"), QStringLiteral("hi"), {}, {} });
    for (int i = 0; i < 20; ++i) {
        LlmReply *reply = client.send(request);
        QSignalSpy errors(reply, &LlmReply::errorOccurred);
        reply->abort();
        QCOMPARE(errors.count(), 1);
        QVERIFY2(!reply->error().startsWith(QLatin1String("HTTP")), qPrintable(reply->error()));
        delete reply;
    }
    QTRY_VERIFY_WITH_TIMEOUT(client.network()->findChildren<QObject *>().isEmpty(), TestWaits::SlowMs);
}

QTEST_GUILESS_MAIN(TestLlmReply)
#include "tst_llmreply.moc"
