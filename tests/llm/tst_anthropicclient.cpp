#include "clienttestcase.h"
#include "llm/anthropicclient.h"
#include "llm/llmreply.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include "testwaits.h"

using Response = LoopbackHttpServer::Response;

namespace {

QByteArray sseEvent(const QByteArray &type, const QByteArray &json)
{
    return "event: " + type + "\ndata: " + json + "\n\n";
}

QByteArray textDelta(int index, const QByteArray &text)
{
    return sseEvent("content_block_delta",
        R"({"type":"content_block_delta","index":)" + QByteArray::number(index)
            + R"(,"delta":{"type":"text_delta","text":")" + text + "\"}}");
}

QByteArray toolStart(int index, const QByteArray &id, const QByteArray &name)
{
    return sseEvent("content_block_start",
        R"({"type":"content_block_start","index":)" + QByteArray::number(index)
            + R"(,"content_block":{"type":"tool_use","id":")" + id + R"(","name":")" + name + R"(","input":{}}})");
}

QByteArray jsonDelta(int index, const QByteArray &partialJson)
{
    return sseEvent("content_block_delta",
        R"({"type":"content_block_delta","index":)" + QByteArray::number(index)
            + R"(,"delta":{"type":"input_json_delta","partial_json":)"
            + QJsonDocument(QJsonArray { QString::fromUtf8(partialJson) })
                  .toJson(QJsonDocument::Compact)
                  .mid(1)
                  .chopped(1)
            + "}}");
}

QByteArray blockStop(int index)
{
    return sseEvent("content_block_stop", R"({"type":"content_block_stop","index":)" + QByteArray::number(index) + "}");
}

const QByteArray messageStart
    = sseEvent("message_start", R"({"type":"message_start","message":{"id":"msg_1","role":"assistant","content":[]}})");
const QByteArray textStart = sseEvent(
    "content_block_start", R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})");
const QByteArray ping = sseEvent("ping", R"({"type": "ping"})");
const QByteArray messageDelta = sseEvent(
    "message_delta", R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":5}})");
const QByteArray messageStop = sseEvent("message_stop", R"({"type":"message_stop"})");

Response withStatus(Response response, int status)
{
    response.status = status;
    return response;
}

} // namespace

class TestAnthropicClient : public ClientTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void sendsHeadersAndPath_data();
    void sendsHeadersAndPath();
    void sendsBody_data();
    void sendsBody();
    void readsStream_data();
    void readsWholeAnswer_data();
    void tellsACutOff_data();
    void reportsHttpErrors_data();
    void reportsHttpErrors();
    void failsWhenCutOff();
    void timesOutOnlyWhenIdle();
    void abortEndsWithCancellation();
    void carriesRequestsSideBySide();
    void deletedReplyStopsHandling();
    void deletedInTheChunkSlotOfAWholeAnswer();
    void redirectsStayOnTheirOrigin_data();
    void redirectsStayOnTheirOrigin();

private:
    LlmClient *makeClient() override;
    std::unique_ptr<LlmClient> makeBareClient() const override { return std::make_unique<AnthropicClient>(); }
    QUrl publicBaseUrl() const override { return QUrl(QStringLiteral("https://api.anthropic.com")); }
    LlmReply *send(const LlmRequest &request);

    AnthropicClient *m_client = nullptr;
};

LlmClient *TestAnthropicClient::makeClient()
{
    m_client = new AnthropicClient(this);
    m_client->setApiKey(QStringLiteral("sk-ant-test"));
    m_client->setModel(QStringLiteral("claude-test"));
    return m_client;
}

LlmReply *TestAnthropicClient::send(const LlmRequest &request)
{
    return m_client->send(request);
}

void TestAnthropicClient::sendsHeadersAndPath_data()
{
    QTest::addColumn<QString>("basePath");
    QTest::addColumn<bool>("stream");
    QTest::addColumn<QString>("path");

    QTest::newRow("no path") << QString() << true << QStringLiteral("/v1/messages");
    QTest::newRow("prefix with slash") << QStringLiteral("/proxy/") << true << QStringLiteral("/proxy/v1/messages");
    QTest::newRow("prefix without slash") << QStringLiteral("/proxy") << false << QStringLiteral("/proxy/v1/messages");
    QTest::newRow("two slashes lose one") << QStringLiteral("/p//") << true << QStringLiteral("/p//v1/messages");
    QTest::newRow("encoded path") << QStringLiteral("/a%20b/") << true << QStringLiteral("/a b/v1/messages");
}

void TestAnthropicClient::sendsHeadersAndPath()
{
    QFETCH(QString, basePath);
    QFETCH(bool, stream);
    QFETCH(QString, path);

    m_client->setBaseUrl(QUrl(m_server->url().toString(QUrl::RemovePath) + basePath + QStringLiteral("?tenant=7")));
    m_server->addDefaultResponse(Response::events({ textDelta(0, "ok") + messageStop }));
    LlmReply *reply = send(userRequest(QStringLiteral("hi"), stream));
    ReplyRecorder recorder(reply);
    QVERIFY(recorder.waitForEnd());

    const LoopbackHttpServer::Request request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, path);
    QCOMPARE(request.query.queryItemValue(QStringLiteral("tenant")), QStringLiteral("7"));
    QCOMPARE(request.header("content-type"), QByteArray("application/json"));
    QCOMPARE(request.header("x-api-key"), QByteArray("sk-ant-test"));
    QCOMPARE(request.header("anthropic-version"), QByteArray("2023-06-01"));
    QCOMPARE(request.header("accept") == "text/event-stream", stream);
    QVERIFY(!request.hasHeader("authorization"));
}

void TestAnthropicClient::sendsBody_data()
{
    QTest::addColumn<LlmRequest>("request");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("defaults") << userRequest(QStringLiteral("Hello"))
                              << QByteArray(R"({"model":"claude-test","max_tokens":4096,"temperature":0.2,
                                  "stream":true,"messages":[{"role":"user","content":"Hello"}]})");

    LlmRequest full = userRequest(QStringLiteral("Summarise"), false);
    full.system = QStringLiteral("You read papers.");
    full.temperature = 0.7;
    full.maxTokens = 100;
    full.messages.prepend(LlmMessage { QStringLiteral("assistant"), QStringLiteral("Earlier"), {}, {} });
    full.tools.append(LlmToolSpec { QStringLiteral("read_page"), QStringLiteral("Reads one page"),
        QJsonObject { { QStringLiteral("type"), QStringLiteral("object") } } });
    QTest::newRow("system, history and tools")
        << full << QByteArray(R"({"model":"claude-test","max_tokens":100,"temperature":0.7,"stream":false,
              "system":"You read papers.",
              "messages":[{"role":"assistant","content":"Earlier"},{"role":"user","content":"Summarise"}],
              "tools":[{"name":"read_page","description":"Reads one page","input_schema":{"type":"object"}}]})");

    LlmRequest pages = userRequest(QStringLiteral("What is on these pages?"));
    pages.messages[0].images = { QByteArray("\x89PNG-one"), QByteArray("\x89PNG-two") };
    QTest::newRow("page images then text")
        << pages << QByteArray(R"({"model":"claude-test","max_tokens":4096,"temperature":0.2,"stream":true,
              "messages":[{"role":"user","content":[
                {"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBORy1vbmU="}},
                {"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBORy10d28="}},
                {"type":"text","text":"What is on these pages?"}]}]})");

    LlmRequest imageOnly = userRequest(QString());
    imageOnly.messages[0].images = { QByteArray("\x89PNG-one") };
    QTest::newRow("image without text")
        << imageOnly << QByteArray(R"({"model":"claude-test","max_tokens":4096,"temperature":0.2,"stream":true,
              "messages":[{"role":"user","content":[
                {"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBORy1vbmU="}}]}]})");

    using Kind = LlmContentPart::Kind;
    LlmRequest tools = userRequest(QStringLiteral("ignored"));
    tools.messages[0].images = { QByteArray("ignored too") };
    tools.messages[0].parts
        = { LlmContentPart { Kind::ToolResult, QStringLiteral("page text"), {}, QStringLiteral("toolu_1"), {}, {} },
              LlmContentPart { Kind::Text, QStringLiteral("Go on"), {}, {}, {}, {} } };
    tools.messages.prepend(LlmMessage { QStringLiteral("assistant"), {}, {},
        { LlmContentPart { Kind::Text, QStringLiteral("Let me look."), {}, {}, {}, {} },
            LlmContentPart { Kind::ToolUse, {}, {}, QStringLiteral("toolu_1"), QStringLiteral("read_page"),
                QJsonObject { { QStringLiteral("page"), 3 } } },
            LlmContentPart { Kind::Image, {}, QByteArray("\x89PNG-two"), {}, {}, {} } } });
    QTest::newRow("structured parts")
        << tools << QByteArray(R"({"model":"claude-test","max_tokens":4096,"temperature":0.2,"stream":true,
              "messages":[
                {"role":"assistant","content":[
                  {"type":"text","text":"Let me look."},
                  {"type":"tool_use","id":"toolu_1","name":"read_page","input":{"page":3}},
                  {"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBORy10d28="}}]},
                {"role":"user","content":[
                  {"type":"tool_result","tool_use_id":"toolu_1","content":"page text"},
                  {"type":"text","text":"Go on"}]}]})");
}

void TestAnthropicClient::sendsBody()
{
    QFETCH(LlmRequest, request);
    QFETCH(QByteArray, expected);

    m_server->addDefaultResponse(Response::events({ textDelta(0, "ok") + messageStop }));
    ReplyRecorder recorder(send(request));
    QVERIFY(recorder.waitForEnd());
    const QByteArray body = m_server->lastRequest().body;
    QCOMPARE(QJsonDocument::fromJson(body).toJson(QJsonDocument::Compact), body); // compact as sent
    QCOMPARE(parseJson(body), parseJson(expected));
}

void TestAnthropicClient::readsStream_data()
{
    addStreamColumns();

    QTest::newRow("text") << QList<QByteArray> { messageStart + textStart + ping, textDelta(0, "Hel"),
        textDelta(0, "lo") + blockStop(0), messageDelta + messageStop }
                          << QStringList { "Hel", "lo" } << QByteArray("[]") << QString();
    QTest::newRow("two events in one read, one split over three")
        << QList<QByteArray> { textDelta(0, "a") + textDelta(0, "b").left(20), textDelta(0, "b").mid(20, 30),
               textDelta(0, "b").mid(50) + messageStop }
        << QStringList { "a", "b" } << QByteArray("[]") << QString();
    QTest::newRow("tool input in fragments, tool without input")
        << QList<QByteArray> { messageStart + toolStart(1, "toolu_a", "read_page"), jsonDelta(1, "{\"pa"),
               jsonDelta(1, "ge\": "), jsonDelta(1, "4}") + blockStop(1),
               toolStart(2, "toolu_b", "list_figures") + blockStop(2) + messageStop }
        << QStringList {} << QByteArray(R"([{"id":"toolu_a","name":"read_page","input":{"page":4}},
                          {"id":"toolu_b","name":"list_figures","input":{}}])")
        << QString();
    QTest::newRow("tools delivered in stop order")
        << QList<QByteArray> { toolStart(1, "t1", "one") + toolStart(2, "t2", "two") + jsonDelta(1, "{\"n\":1}"),
               blockStop(2) + blockStop(1) + messageStop }
        << QStringList {}
        << QByteArray(R"([{"id":"t2","name":"two","input":{}},{"id":"t1","name":"one","input":{"n":1}}])") << QString();
    QTest::newRow("restarted block replaces, bad input gives empty object, unstopped block dropped")
        << QList<QByteArray> { toolStart(1, "old", "old") + jsonDelta(1, "{\"x\":1}") + toolStart(1, "new", "new"),
               jsonDelta(1, "{not json") + blockStop(1) + toolStart(2, "open", "open"),
               jsonDelta(9, "{}") + textDelta(0, "t") + messageStop }
        << QStringList { "t" } << QByteArray(R"([{"id":"new","name":"new","input":{}}])") << QString();
    // Arguments past the bound are refused before they are parsed, and the transfer stops.
    const QByteArray bulk(StreamedToolCall::MaxArgumentChars / 2 + 1, 'x');
    QTest::newRow("tool input past the bound")
        << QList<QByteArray> { messageStart + toolStart(1, "toolu_a", "read_page") + jsonDelta(1, "{\"a\":\""),
               jsonDelta(1, bulk), jsonDelta(1, bulk), jsonDelta(1, "\"}") + blockStop(1) + messageStop }
        << QStringList {} << QByteArray("[]")
        << QStringLiteral("The model's tool call grew past 8 MB and was stopped.");
    QTest::newRow("two data lines: the last counts, CRLF line ends")
        << QList<QByteArray> { "event: content_block_delta\r\ndata: {\"type\":\"ping\"}\r\n"
                               "data: {\"type\":\"content_block_delta\",\"index\":0,"
                               "\"delta\":{\"type\":\"text_delta\",\"text\":\"crlf\"}}\r\n\r",
               "\ndata: {\"type\":\"message_stop\"}\r\n\r\n" }
        << QStringList { "crlf" } << QByteArray("[]") << QString();
    QTest::newRow("ignored payloads") << QList<QByteArray> { "data: not json\n\n", "data: [1,2]\n\n",
        sseEvent("future", R"({"type":"future"})"),
        sseEvent("content_block_delta",
            R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"hm"}})"),
        textDelta(0, "kept") + messageStop }
                                      << QStringList { "kept" } << QByteArray("[]") << QString();
    QTest::newRow("error event") << QList<QByteArray> { textDelta(0, "part"),
        sseEvent("error", R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"),
        textDelta(0, " more") } << QStringList { "part", " more" }
                                 << QByteArray("[]") << QStringLiteral("Overloaded");
    QTest::newRow("error event without message")
        << QList<QByteArray> { sseEvent("error", R"({"type":"error","error":{"type":"api_error"}})") } << QStringList {}
        << QByteArray("[]") << QStringLiteral("Anthropic error");
    QTest::newRow("content without message_stop is a cut answer")
        << QList<QByteArray> { textDelta(0, "cut short") } << QStringList { "cut short" } << QByteArray("[]")
        << QStringLiteral("The connection closed before the answer was complete.");
    QTest::newRow("a tool call without message_stop is a cut answer")
        << QList<QByteArray> { toolStart(1, "t1", "one") + jsonDelta(1, "{}") + blockStop(1) } << QStringList {}
        << QByteArray(R"([{"id":"t1","name":"one","input":{}}])")
        << QStringLiteral("The connection closed before the answer was complete.");
    QTest::newRow("data lines without the space")
        << QList<QByteArray> { "event: content_block_delta\ndata:{\"type\":\"content_block_delta\",\"index\":0,"
                               "\"delta\":{\"type\":\"text_delta\",\"text\":\"tight\"}}\n\n",
               "data:{\"type\":\"message_stop\"}\n\n" }
        << QStringList { "tight" } << QByteArray("[]") << QString();
    QTest::newRow("nothing at all")
        << QList<QByteArray> {} << QStringList {} << QByteArray("[]")
        << QStringLiteral("The server accepted the request but closed the stream without returning any content.");
    QTest::newRow("only pings and an incomplete event")
        << QList<QByteArray> { messageStart + ping, textDelta(0, "never").chopped(1) } << QStringList {}
        << QByteArray("[]")
        << QStringLiteral("The server accepted the request but closed the stream without returning any content.");
}

void TestAnthropicClient::readsWholeAnswer_data()
{
    addWholeAnswerColumns();

    const QString unreadable = QStringLiteral("The server's answer could not be read.");
    QTest::newRow("text, tool, text") << QByteArray(
        R"({"id":"msg","type":"message","content":[{"type":"text","text":"First. "},
              {"type":"tool_use","id":"toolu_9","name":"read_page","input":{"page":2}},
              {"type":"text","text":"Second."}],"stop_reason":"tool_use"})")
                                      << QStringList { "First. Second." }
                                      << QByteArray(R"([{"id":"toolu_9","name":"read_page","input":{"page":2}}])")
                                      << QString();
    QTest::newRow("empty content") << QByteArray(R"({"content":[]})") << QStringList {} << QByteArray("[]")
                                   << QString();
    QTest::newRow("not JSON") << QByteArray("<html>gateway</html>") << QStringList {} << QByteArray("[]") << unreadable;
    QTest::newRow("no content array") << QByteArray(R"({"type":"message","content":"text"})") << QStringList {}
                                      << QByteArray("[]") << unreadable;
    QTest::newRow("error member") << QByteArray(
        R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})")
                                  << QStringList {} << QByteArray("[]") << QStringLiteral("Overloaded");
}

void TestAnthropicClient::tellsACutOff_data()
{
    QTest::addColumn<Response>("answer");
    QTest::addColumn<bool>("stream");
    QTest::addColumn<bool>("cutOff");

    const auto streamed = [](const QByteArray &reason) {
        return Response::events(
            { messageStart + toolStart(0, "toolu_a", "emit") + jsonDelta(0, "{\"a\": [1,") + blockStop(0)
                + sseEvent("message_delta", R"({"type":"message_delta","delta":{"stop_reason":")" + reason + "\"}}")
                + messageStop });
    };
    const auto whole = [](const QByteArray &reason) {
        return Response::json(200,
            R"({"type":"message","content":[{"type":"text","text":"Half an ans"}],"stop_reason":")" + reason + "\"}");
    };
    for (const char *reason : { "max_tokens", "end_turn", "tool_use", "stop_sequence" }) {
        const bool limit = qstrcmp(reason, "max_tokens") == 0;
        QTest::addRow("streamed, %s", reason) << streamed(reason) << true << limit;
        QTest::addRow("whole, %s", reason) << whole(reason) << false << limit;
    }
}

void TestAnthropicClient::reportsHttpErrors_data()
{
    QTest::addColumn<Response>("response");
    QTest::addColumn<bool>("stream");
    QTest::addColumn<QString>("error");

    const QByteArray authError
        = R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})";
    QTest::newRow("401 JSON, streamed") << Response::json(401, authError) << true
                                        << QStringLiteral("HTTP 401 from 127.0.0.1: invalid x-api-key");
    QTest::newRow("401 JSON, whole") << Response::json(401, authError) << false
                                     << QStringLiteral("HTTP 401 from 127.0.0.1: invalid x-api-key");
    QTest::newRow("error body with blank lines, streamed")
        << withStatus(Response::events({ "{\n\n\"error\": {\"message\": \"slow down\"}\n\n}\n" }), 429) << true
        << QStringLiteral("HTTP 429 from 127.0.0.1: slow down");
    QTest::newRow("502 HTML, streamed") << Response::whole(502, "<html>\n  <body>Bad gateway</body>\n</html>\n",
        "text/html") << true << QStringLiteral("HTTP 502 from 127.0.0.1: <html> <body>Bad gateway</body> </html>");
    QTest::newRow("529 in pieces") << withStatus(
        Response::chunked(
            { R"({"error":{"type":"overloaded_error",)", R"("message":"Overloaded"}})" }, 20, "application/json"),
        529) << true << QStringLiteral("HTTP 529 from 127.0.0.1: Overloaded");
    QTest::newRow("500 empty body") << Response::whole(500, QByteArray()) << true
                                    << QStringLiteral("HTTP 500 from 127.0.0.1: ");
}

void TestAnthropicClient::reportsHttpErrors()
{
    QFETCH(Response, response);
    QFETCH(bool, stream);
    QFETCH(QString, error);

    m_server->addDefaultResponse(response);
    LlmReply *reply = send(userRequest(QStringLiteral("hi"), stream));
    ReplyRecorder recorder(reply);
    QVERIFY(recorder.waitForEnd());
    QCOMPARE(recorder.endCount(), 1);
    if (error.endsWith(QLatin1String(": "))) // Qt's own text for the status follows
        QVERIFY2(reply->error().startsWith(error) && reply->error().size() > error.size(), qPrintable(reply->error()));
    else
        QCOMPARE(reply->error(), error);
    QVERIFY(reply->text().isEmpty());
}

void TestAnthropicClient::failsWhenCutOff()
{
    const QByteArray stream = textDelta(0, "first") + textDelta(0, "second") + messageStop;
    m_server->addDefaultResponse(Response::events({ stream }).cutAfter(textDelta(0, "first").size() + 30));
    LlmReply *reply = send(userRequest(QStringLiteral("hi")));
    ReplyRecorder recorder(reply);
    QVERIFY(recorder.waitForEnd());
    QCOMPARE(recorder.chunks, QStringList { "first" });
    QCOMPARE(recorder.finishedCount, 0);
    QVERIFY2(reply->error().startsWith(QLatin1String("HTTP 200 from 127.0.0.1: ")), qPrintable(reply->error()));
}

void TestAnthropicClient::timesOutOnlyWhenIdle()
{
    m_client->setTransferTimeout(300);
    m_server->addResponse("POST", QStringLiteral("/v1/messages"), Response::stall());
    QElapsedTimer clock;
    clock.start();
    LlmReply *stalled = send(userRequest(QStringLiteral("hi")));
    ReplyRecorder stalledRecorder(stalled);
    QVERIFY(stalledRecorder.waitForEnd());
    QVERIFY(clock.elapsed() >= 290);
    QCOMPARE(stalledRecorder.errors.size(), 1);
    QVERIFY(!stalled->error().isEmpty());
    QVERIFY2(!stalled->error().startsWith(QLatin1String("HTTP")), qPrintable(stalled->error())); // no status came

    // A stream whose pieces keep coming is never cut off, however long it lasts.
    m_server->addResponse("POST", QStringLiteral("/v1/messages"),
        Response::events(
            { textDelta(0, "a"), textDelta(0, "b"), textDelta(0, "c"), textDelta(0, "d"), messageStop }, 150));
    clock.restart();
    LlmReply *slow = send(userRequest(QStringLiteral("hi")));
    ReplyRecorder slowRecorder(slow);
    QVERIFY(slowRecorder.waitForEnd());
    QVERIFY2(clock.elapsed() >= 600, qPrintable(slow->error()));
    QCOMPARE(slow->error(), QString());
    QCOMPARE(slow->text(), QStringLiteral("abcd"));
}

void TestAnthropicClient::abortEndsWithCancellation()
{
    m_server->addDefaultResponse(Response::events({ textDelta(0, "one"), textDelta(0, "two"), messageStop }, 300));
    LlmReply *reply = send(userRequest(QStringLiteral("hi")));
    ReplyRecorder recorder(reply);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.chunks, QStringList { "one" }, TestWaits::SlowMs);
    reply->abort();
    // The exchange ends from within the abort.
    QCOMPARE(recorder.errors.size(), 1);
    QVERIFY2(reply->error().startsWith(QLatin1String("HTTP 200 from 127.0.0.1: ")), qPrintable(reply->error()));
    QVERIFY(recorder.waitForEnd());
    reply->abort(); // an ended reply stays as it was
    QCOMPARE(recorder.endCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnectionCount(), 0, TestWaits::SlowMs);
    QTest::qWait(400);
    QCOMPARE(recorder.chunks, QStringList { "one" });

    // Aborting before any response and deleting the reply leave nothing behind.
    m_server->setDefaultHandler([](const LoopbackHttpServer::Request &) { return Response::stall(); });
    LlmReply *early = send(userRequest(QStringLiteral("hi")));
    ReplyRecorder earlyRecorder(early);
    QVERIFY(m_server->waitForRequests(2));
    early->abort();
    QCOMPARE(earlyRecorder.errors.size(), 1);
    QVERIFY(!early->error().startsWith(QLatin1String("HTTP")));
    delete early;
    QTRY_VERIFY_WITH_TIMEOUT(m_client->network()->findChildren<QNetworkReply *>().isEmpty(), TestWaits::SlowMs);
}

void TestAnthropicClient::carriesRequestsSideBySide()
{
    m_server->setDefaultHandler([](const LoopbackHttpServer::Request &request) {
        const QByteArray word = QJsonDocument::fromJson(request.body)["messages"][0]["content"].toString().toUtf8();
        return Response::events({ textDelta(0, word), textDelta(0, word), textDelta(0, word) + messageStop }, 30);
    });
    LlmReply *a = send(userRequest(QStringLiteral("a")));
    LlmReply *b = send(userRequest(QStringLiteral("b")));
    ReplyRecorder ra(a);
    ReplyRecorder rb(b);
    QVERIFY(ra.waitForEnd());
    QVERIFY(rb.waitForEnd());
    QCOMPARE(a->text(), QStringLiteral("aaa"));
    QCOMPARE(b->text(), QStringLiteral("bbb"));
}

// A reply deleted mid-stream (even from its own chunk slot) is never touched
// again; its exchange runs to the end and the network reply goes with it.
void TestAnthropicClient::deletedReplyStopsHandling()
{
    m_server->addDefaultResponse(
        Response::events({ textDelta(0, "a") + textDelta(0, "b"), textDelta(0, "c"), messageStop }, 50));
    LlmReply *reply = send(userRequest(QStringLiteral("hi")));
    int chunks = 0;
    connect(reply, &LlmReply::chunkReceived, this, [&] {
        ++chunks;
        delete reply;
    });
    QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnectionCount(), 0, TestWaits::SlowMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_client->network()->findChildren<QNetworkReply *>().isEmpty(), TestWaits::SlowMs);
    QCOMPARE(chunks, 1);
    QVERIFY(m_client->findChildren<LlmReply *>().isEmpty());
}

// The whole text of an answer that is not streamed comes as one chunk; a
// receiver that deletes the reply there ends all handling of it.
void TestAnthropicClient::deletedInTheChunkSlotOfAWholeAnswer()
{
    deleteInChunkSlot(Response::json(200, R"({"content":[{"type":"text","text":"whole"}]})"), false);
}

void TestAnthropicClient::redirectsStayOnTheirOrigin_data()
{
    QTest::addColumn<bool>("sameOrigin");
    QTest::addColumn<int>("status");
    QTest::newRow("307 to another origin") << false << 307;
    QTest::newRow("308 to another origin") << false << 308;
    QTest::newRow("307 on the same origin") << true << 307;
}

// The key and the prompt go to the origin they were meant for and nowhere else.
void TestAnthropicClient::redirectsStayOnTheirOrigin()
{
    QFETCH(bool, sameOrigin);
    QFETCH(int, status);
    LoopbackHttpServer elsewhere;
    QVERIFY(elsewhere.listen());
    LoopbackHttpServer *target = sameOrigin ? m_server : &elsewhere;
    const QByteArray answer = textDelta(0, "moved") + messageStop;
    target->addResponse("POST", QStringLiteral("/moved/v1/messages"), Response::events({ answer }));
    m_server->addResponse("POST", QStringLiteral("/v1/messages"),
        Response::whole(status, QByteArray())
            .withHeader("Location", target->url(QStringLiteral("/moved/v1/messages")).toEncoded()));

    LlmReply *reply = send(userRequest(QStringLiteral("a secret prompt")));
    ReplyRecorder recorder(reply);
    QVERIFY(recorder.waitForEnd());
    if (sameOrigin) {
        QCOMPARE(reply->error(), QString());
        QCOMPARE(reply->text(), QStringLiteral("moved"));
        QCOMPARE(m_server->lastRequest().header("x-api-key"), QByteArray("sk-ant-test"));
    } else {
        QCOMPARE(recorder.finishedCount, 0);
        QVERIFY(!reply->error().isEmpty());
        QTest::qWait(100);
        QCOMPARE(elsewhere.requestCount(), 0);
    }
}

QTEST_GUILESS_MAIN(TestAnthropicClient)
#include "tst_anthropicclient.moc"
