/*
 * Runs OpenAiClient against a loopback HTTP server and checks both halves of the exchange: the
 * request the server records, and the chunks, tool calls and error the LlmReply ends up with. The
 * helpers at the top build the streamed events from which the data rows are put together.
 * makeClient() supplies the client with its key and model, and a test adjusts limits or endpoint
 * on m_client before sending. The server must be given its response before the request goes out.
 * Streamed and whole answers take different response forms, so the stream flag of a request has to
 * match the response set for it.
 */
#include "clienttestcase.h"
#include "llm/llmreply.h"
#include "llm/openaiclient.h"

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

// The blank line ends the event, so results can be joined into one piece and still be read as
// separate events, as in contentDelta("ok") + done.
QByteArray data(const QByteArray &payload)
{
    return "data: " + payload + "\n\n";
}

// The text is pasted into the JSON as it stands, so it must already be valid inside a JSON string:
// a bare quote, backslash or line break would spoil the event.
QByteArray contentDelta(const QByteArray &text)
{
    return data(R"({"id":"c1","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":")" + text
        + R"("},"finish_reason":null}]})");
}

// One tool-call fragment; members left empty are not sent.
QByteArray toolDelta(int index, const QByteArray &id, const QByteArray &name, const QByteArray &arguments)
{
    QJsonObject function;
    if (!name.isEmpty())
        function.insert(QStringLiteral("name"), QString::fromUtf8(name));
    // Unlike name and id, the arguments go in even when empty, so an opening fragment carries
    // "arguments":"" beside its name.
    function.insert(QStringLiteral("arguments"), QString::fromUtf8(arguments));
    QJsonObject fragment { { QStringLiteral("function"), function } };
    // A negative index leaves the member out, which is how a row describes a server that sends
    // fragments without one.
    if (index >= 0)
        fragment.insert(QStringLiteral("index"), index);
    // Only the first fragment of a call needs an id and a name. Later ones pass them empty and
    // belong to the call by their index.
    if (!id.isEmpty())
        fragment.insert(QStringLiteral("id"), QString::fromUtf8(id));
    // Going through QJsonObject escapes the argument text, which contentDelta() does not do: the
    // fragment {"pa has a quote in it and could not be pasted in.
    const QJsonObject chunk { { QStringLiteral("choices"),
        QJsonArray { QJsonObject { { QStringLiteral("index"), 0 },
            { QStringLiteral("delta"),
                QJsonObject { { QStringLiteral("tool_calls"), QJsonArray { fragment } } } } } } } };
    // Compact output has no line breaks. Indented JSON would spread over lines without the "data:
    // " prefix and no longer be one payload.
    return data(QJsonDocument(chunk).toJson(QJsonDocument::Compact));
}

// The delta is empty, so the event brings a reason and no text. The reason is pasted in unescaped,
// like the text in contentDelta().
QByteArray finishReason(const QByteArray &reason)
{
    return data(R"({"choices":[{"index":0,"delta":{},"finish_reason":")" + reason + "\"}]}");
}

// The end marker is not JSON, so it has to be recognised before parsing. Text followed by neither
// this marker nor a finish reason counts as a cut answer.
const QByteArray done = data("[DONE]");
const QString noContent
    = QStringLiteral("The server accepted the request but closed the stream without returning any content.");

// For an image the text doubles as its bytes: "png" becomes three bytes that the request must
// carry as cG5n in base64. Other kinds get no bytes.
LlmContentPart part(LlmContentPart::Kind kind, const QString &text, const QString &id = {}, const QString &name = {},
    const QJsonObject &input = {})
{
    return LlmContentPart { kind, text, kind == LlmContentPart::Kind::Image ? text.toUtf8() : QByteArray(), id, name,
        input };
}

} // namespace

// Qt Test calls a test once per row of its _data slot, and QFETCH finds a value by column name, so
// names and types must agree between the two. The slots readsStream_data, readsWholeAnswer_data
// and tellsACutOff_data supply rows only; this class defines no test function to go with them.
class TestOpenAiClient : public ClientTestCase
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
    void reportsTransferFailures_data();
    void reportsTransferFailures();
    void abortEndsWithCancellation();
    void outputBudgetFollowsTheEndpoint_data();
    void outputBudgetFollowsTheEndpoint();
    void refusedTemperatureIsDroppedOnce_data();
    void refusedTemperatureIsDroppedOnce();
    void deletedInItsChunkSlot_data();
    void deletedInItsChunkSlot();
    void keyStaysOnItsOrigin();

private:
    LlmClient *makeClient() override;
    // Carries no key, model or base URL, unlike the client from makeClient().
    std::unique_ptr<LlmClient> makeBareClient() const override { return std::make_unique<OpenAiClient>(); }
    QUrl publicBaseUrl() const override { return QUrl(QStringLiteral("https://api.openai.com")); }

    // Null until makeClient() has run. The client is a QObject child of this test object, so
    // nothing here deletes it.
    OpenAiClient *m_client = nullptr;
};

// sendsHeadersAndPath() looks for this key in the Authorization header and sendsBody() for this
// model in the body, so changing either value means changing those tests too.
LlmClient *TestOpenAiClient::makeClient()
{
    m_client = new OpenAiClient(this);
    m_client->setApiKey(QStringLiteral("sk-test"));
    m_client->setModel(QStringLiteral("gpt-test"));
    return m_client;
}

void TestOpenAiClient::sendsHeadersAndPath_data()
{
    QTest::addColumn<QString>("basePath");
    QTest::addColumn<bool>("stream");
    QTest::addColumn<QString>("path");

    QTest::newRow("no path") << QString() << true << QStringLiteral("/v1/chat/completions");
    QTest::newRow("compatible prefix") << QStringLiteral("/api/") << false
                                       << QStringLiteral("/api/v1/chat/completions");
    // Exactly one trailing slash is taken off the base path before "/v1/chat/completions" is
    // added: "/p//" becomes "/p/", and the result is "/p//v1/chat/completions".
    QTest::newRow("two slashes lose one")
        << QStringLiteral("/p//") << true << QStringLiteral("/p//v1/chat/completions");
}

void TestOpenAiClient::sendsHeadersAndPath()
{
    QFETCH(QString, basePath);
    QFETCH(bool, stream);
    QFETCH(QString, path);

    // Removing the server URL's own path leaves scheme, host and port, so basePath alone decides
    // the path, and an empty one gives a URL with no path at all.
    m_client->setBaseUrl(QUrl(m_server->url().toString(QUrl::RemovePath) + basePath));
    // Content and end marker go out as one piece, so the client has to split two events out of the
    // same data.
    m_server->addDefaultResponse(stream ? Response::events({ contentDelta("ok") + done })
                                        : Response::json(200, R"({"choices":[{"message":{"content":"ok"}}]})"));
    ReplyRecorder *recorder = sendAndWait(userRequest(QStringLiteral("hi"), stream));
    QCOMPARE(recorder->reply->text(), QStringLiteral("ok"));

    const LoopbackHttpServer::Request request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, path);
    QCOMPARE(request.header("content-type"), QByteArray("application/json"));
    QCOMPARE(request.header("authorization"), QByteArray("Bearer sk-test"));
    // Both sides are booleans: a streamed request must ask for an event stream, and a whole one
    // must not, whatever else its Accept header says.
    QCOMPARE(request.header("accept") == "text/event-stream", stream);
    // The key belongs in the Authorization header alone.
    QVERIFY(!request.hasHeader("x-api-key"));
}

// Rows hold only the expected "messages" array. The other members are the same for each row and
// are added in sendsBody().
void TestOpenAiClient::sendsBody_data()
{
    QTest::addColumn<LlmRequest>("request");
    QTest::addColumn<QByteArray>("expectedMessages");

    using Kind = LlmContentPart::Kind;
    QTest::newRow("plain") << userRequest(QStringLiteral("Hello"))
                           << QByteArray(R"([{"role":"user","content":"Hello"}])");

    // The system prompt is a field of its own in the request, yet it has to go out as the first
    // message, ahead of the conversation.
    LlmRequest system = userRequest(QStringLiteral("Hello"));
    system.system = QStringLiteral("Be brief.");
    system.messages.append(LlmMessage { QStringLiteral("assistant"), QStringLiteral("Hi"), {}, {} });
    QTest::newRow("system first") << system << QByteArray(R"([{"role":"system","content":"Be brief."},
                                       {"role":"user","content":"Hello"},{"role":"assistant","content":"Hi"}])");

    LlmRequest pages = userRequest(QStringLiteral("Describe"));
    // The images are raw bytes, and the client does the base64: \x89PNG-one must arrive as
    // iVBORy1vbmU=. Both images come before the message's text.
    pages.messages[0].images = { QByteArray("\x89PNG-one"), QByteArray("\x89PNG-two") };
    QTest::newRow("page images then text") << pages << QByteArray(R"([{"role":"user","content":[
               {"type":"image_url","image_url":{"url":"data:image/png;base64,iVBORy1vbmU="}},
               {"type":"image_url","image_url":{"url":"data:image/png;base64,iVBORy10d28="}},
               {"type":"text","text":"Describe"}]}])");

    LlmRequest history;
    // Parts replace the plain text of a message, so "ignored" must not show up. The image and the
    // tool result in the assistant message, and the tool use under the role "tool", are there to
    // be left out, and the last message then vanishes altogether.
    history.messages = {
        LlmMessage { QStringLiteral("assistant"), QStringLiteral("ignored"), {},
            { part(Kind::Text, QStringLiteral("Looking ")), part(Kind::Text, QStringLiteral("now.")),
                part(Kind::ToolUse, {}, QStringLiteral("call_1"), QStringLiteral("read_page"),
                    QJsonObject { { QStringLiteral("page"), 2 } }),
                part(Kind::Image, QStringLiteral("img")), part(Kind::ToolResult, QStringLiteral("x")) } },
        LlmMessage { QStringLiteral("assistant"), {}, {},
            { part(Kind::ToolUse, {}, QStringLiteral("call_2"), QStringLiteral("list"), {}) } },
        LlmMessage { QStringLiteral("user"), {}, {},
            { part(Kind::Text, QStringLiteral("Here:")),
                part(Kind::ToolResult, QStringLiteral("page two"), QStringLiteral("call_1")),
                part(Kind::ToolResult, QStringLiteral("figures"), QStringLiteral("call_2")),
                part(Kind::Image, QStringLiteral("png")) } },
        LlmMessage { QStringLiteral("tool"), {}, {},
            { part(Kind::ToolUse, {}, QStringLiteral("call_3"), QStringLiteral("x"), {}) } },
    };
    // The single user message turns into three: each tool result becomes a "tool" message of its
    // own, ahead of the user message, although the text part came first. Neighbouring text parts
    // are joined to "Looking now.", a call without text has null content, and arguments are JSON
    // written into a string, not an object.
    QTest::newRow("tool history") << history << QByteArray(R"([
               {"role":"assistant","content":"Looking now.","tool_calls":[
                 {"id":"call_1","type":"function","function":{"name":"read_page","arguments":"{\"page\":2}"}}]},
               {"role":"assistant","content":null,"tool_calls":[
                 {"id":"call_2","type":"function","function":{"name":"list","arguments":"{}"}}]},
               {"role":"tool","tool_call_id":"call_1","content":"page two"},
               {"role":"tool","tool_call_id":"call_2","content":"figures"},
               {"role":"user","content":[{"type":"text","text":"Here:"},
                 {"type":"image_url","image_url":{"url":"data:image/png;base64,cG5n"}}]}])");
}

void TestOpenAiClient::sendsBody()
{
    QFETCH(LlmRequest, request);
    QFETCH(QByteArray, expectedMessages);

    // Both values are set here for each row, so the expected body below can name them once. 0.5 is
    // exact in binary and survives the trip through JSON unchanged.
    request.temperature = 0.5;
    request.maxTokens = 321;
    m_server->addDefaultResponse(Response::events({ contentDelta("ok") + done }));
    sendAndWait(request);
    const QByteArray body = m_server->lastRequest().body;
    // Parsing the body and writing it again must give the same bytes, which fails for invalid
    // JSON, for added white space and for a member order other than the one QJsonDocument writes.
    QCOMPARE(QJsonDocument::fromJson(body).toJson(QJsonDocument::Compact), body);
    QJsonObject expected { { QStringLiteral("model"), QStringLiteral("gpt-test") },
        { QStringLiteral("messages"), parseJson(expectedMessages) }, { QStringLiteral("temperature"), 0.5 },
        { QStringLiteral("max_tokens"), 321 }, { QStringLiteral("stream"), true } };
    // Comparing whole objects also catches a member too many: with no tools in the request there
    // may be no "tools" key, not even an empty one.
    QCOMPARE(QJsonDocument::fromJson(body).object(), expected);

    // Tools are the only optional member.
    request.tools = { LlmToolSpec { QStringLiteral("read_page"), QStringLiteral("Reads a page"),
        QJsonObject { { QStringLiteral("type"), QStringLiteral("object") } } } };
    // The second request goes through the same client, and its body must equal the first except
    // for the stream flag and the added tools.
    request.stream = false;
    m_server->addDefaultResponse(Response::json(200, R"({"choices":[{"message":{"content":"ok"}}]})"));
    sendAndWait(request);
    expected.insert(QStringLiteral("stream"), false);
    expected.insert(QStringLiteral("tools"), parseJson(R"([{"type":"function","function":{"name":"read_page",
                                                "description":"Reads a page","parameters":{"type":"object"}}}])"));
    QCOMPARE(QJsonDocument::fromJson(m_server->lastRequest().body).object(), expected);
}

void TestOpenAiClient::readsStream_data()
{
    // A row gives the pieces the server sends, the expected chunks, the expected tool calls as
    // JSON and the error text, where an empty error means a normal end.
    addStreamColumns();

    // Empty and null content yield no chunk. A finish reason does not stop the reading, so "late"
    // still arrives after it.
    QTest::newRow("content, finish reason, then [DONE]")
        << QList<QByteArray> { data(R"({"choices":[{"index":0,"delta":{"role":"assistant","content":""}}]})"),
               contentDelta("Hel"), contentDelta("lo") + data(R"({"choices":[{"delta":{"content":null}}]})"),
               finishReason("stop"), contentDelta("late"), done }
        << QStringList { "Hel", "lo", "late" } << QByteArray("[]") << QString();
    // The argument pieces make JSON only once joined: {"pa, ge": and 7} become {"page":7}. Parsing
    // them one at a time would fail.
    QTest::newRow("tool call in fragments")
        << QList<QByteArray> { toolDelta(0, "call_1", "read_page", ""), toolDelta(0, "", "", "{\"pa"),
               toolDelta(0, "", "", "ge\":"), toolDelta(0, "", "", "7}"), finishReason("tool_calls"), done }
        << QStringList {} << QByteArray(R"([{"id":"call_1","name":"read_page","input":{"page":7}}])") << QString();
    // Call 1 starts first but is handed out second. Arguments that do not parse, here "not json",
    // give an empty input and neither drop the call nor fail the reply.
    QTest::newRow("interleaved calls go out by index")
        << QList<QByteArray> { toolDelta(1, "call_b", "second", "{\"b\":"), toolDelta(0, "call_a", "first", ""),
               toolDelta(1, "", "", "2}") + toolDelta(0, "", "", "not json"), done }
        << QStringList {}
        << QByteArray(R"([{"id":"call_a","name":"first","input":{}},{"id":"call_b","name":"second","input":{"b":2}}])")
        << QString();
    // With no index to go by, both fragments must land in the same call: {"a" and :1} join to
    // {"a":1}.
    QTest::newRow("fragments without index merge")
        << QList<QByteArray> { toolDelta(-1, "call_x", "tool", "{\"a\""), toolDelta(-1, "", "", ":1}"), done }
        << QStringList {} << QByteArray(R"([{"id":"call_x","name":"tool","input":{"a":1}}])") << QString();
    // None of these oddities may end the reply in an error: "error":null is no error, a usage
    // chunk has no choices, and a data line may be empty. The marker counts despite trailing
    // spaces, and content after it is still delivered.
    QTest::newRow("null error, usage chunk, trimmed [DONE], empty data line, CRLF")
        << QList<QByteArray> { data(R"({"error":null,"choices":[{"delta":{"content":"fine"}}]})"),
               data(R"({"choices":[],"usage":{"total_tokens":9}})"), "data: \r\n\r\n", "data: [DONE]   \r\n\r\n",
               contentDelta("after") }
        << QStringList { "fine", "after" } << QByteArray("[]") << QString();
    // Each data line is parsed by itself. Joined by a line break, as the event stream format
    // describes, the two objects would not be one valid JSON document.
    QTest::newRow("several data lines in one event")
        << QList<QByteArray> { "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n"
                               "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n\n",
               done }
        << QStringList { "a", "b" } << QByteArray("[]") << QString();
    // Text that came before the error stays in the reply, and the server's own message becomes the
    // error text.
    QTest::newRow("error object with message")
        << QList<QByteArray> { contentDelta("partial"),
               data(R"({"error":{"message":"upstream timed out","code":504}})") }
        << QStringList { "partial" } << QByteArray("[]") << QStringLiteral("upstream timed out");
    // An error object with no message still has to fail the reply, so a fixed text stands in for
    // it.
    QTest::newRow("error object without message")
        << QList<QByteArray> { data(R"({"error":{"code":500}})") } << QStringList {} << QByteArray("[]")
        << QStringLiteral("The LLM gateway reported an error.");
    QTest::newRow("error string") << QList<QByteArray> { data(R"({"error":"quota exceeded"})") } << QStringList {}
                                  << QByteArray("[]") << QStringLiteral("quota exceeded");
    QTest::newRow("closed after headers") << QList<QByteArray> {} << QStringList {} << QByteArray("[]") << noContent;
    // The arguments are complete JSON, but nothing marked the end of the stream, so the call is
    // not handed out and the stream counts as having had no content.
    QTest::newRow("only tool fragments, then closed") << QList<QByteArray> { toolDelta(0, "call_1", "read_page", "{}") }
                                                      << QStringList {} << QByteArray("[]") << noContent;
    // Arguments past the bound are refused before they are parsed, and the transfer stops.
    const QByteArray bulk(StreamedToolCall::MaxArgumentChars / 2 + 1, 'x');
    // Each bulk is half the bound plus one, so one alone stays below it and two exceed it: for a
    // bound of 100 that is 51 + 51 = 102. The size must therefore be counted across fragments. The
    // closing finish reason comes too late to release the call.
    QTest::newRow("tool arguments past the bound")
        << QList<QByteArray> { toolDelta(0, "call_1", "read_page", "{\"a\":\""), toolDelta(0, {}, {}, bulk),
               toolDelta(0, {}, {}, bulk), toolDelta(0, {}, {}, "\"}") + finishReason("tool_calls") }
        << QStringList {} << QByteArray("[]")
        << QStringLiteral("The model's tool call grew past 8 MB and was stopped.");
    // The chunk already delivered stays, but with neither finish reason nor end marker the reply
    // must fail instead of passing for a full answer.
    QTest::newRow("content without end is a cut answer")
        << QList<QByteArray> { contentDelta("unterminated") } << QStringList { "unterminated" } << QByteArray("[]")
        << QStringLiteral("The connection closed before the answer was complete.");
    QTest::newRow("data lines without the space")
        << QList<QByteArray> { "data:{\"choices\":[{\"delta\":{\"content\":\"tight\"}}]}\n\n", "data:[DONE]\n\n" }
        << QStringList { "tight" } << QByteArray("[]") << QString();
}

void TestOpenAiClient::readsWholeAnswer_data()
{
    addWholeAnswerColumns();

    const QString unreadable = QStringLiteral("The server's answer could not be read.");
    // Only the first choice is read, so "second choice" must not appear. The unparsable "{oops"
    // gives its call an empty input, as in a stream.
    QTest::newRow("content and tool calls")
        << QByteArray(R"({"choices":[{"message":{"role":"assistant","content":"Reading.","tool_calls":[
              {"id":"call_1","type":"function","function":{"name":"read_page","arguments":"{\"page\":1}"}},
              {"id":"call_2","type":"function","function":{"name":"broken","arguments":"{oops"}}]},
              "finish_reason":"tool_calls"},{"message":{"content":"second choice"}}]})")
        << QStringList { "Reading." } << QByteArray(R"([{"id":"call_1","name":"read_page","input":{"page":1}},
                          {"id":"call_2","name":"broken","input":{}}])")
        << QString();
    // Null content in a well-formed answer is a normal end without chunks, whereas a stream that
    // closes with nothing in it is an error.
    QTest::newRow("null content") << QByteArray(R"({"choices":[{"message":{"content":null}}]})") << QStringList {}
                                  << QByteArray("[]") << QString();
    // The error has to be looked at before the choices: an empty list by itself would give the
    // "could not be read" message instead.
    QTest::newRow("error with success status")
        << QByteArray(R"({"error":{"message":"model overloaded"},"choices":[]})") << QStringList {} << QByteArray("[]")
        << QStringLiteral("model overloaded");
    QTest::newRow("no choices") << QByteArray(R"({"object":"chat.completion"})") << QStringList {} << QByteArray("[]")
                                << unreadable;
    QTest::newRow("empty choices") << QByteArray(R"({"choices":[]})") << QStringList {} << QByteArray("[]")
                                   << unreadable;
    QTest::newRow("not JSON") << QByteArray("OK") << QStringList {} << QByteArray("[]") << unreadable;
}

void TestOpenAiClient::tellsACutOff_data()
{
    QTest::addColumn<Response>("answer");
    QTest::addColumn<bool>("stream");
    QTest::addColumn<bool>("cutOff");

    const auto whole = [](const QByteArray &reason) {
        return Response::json(200,
            R"({"choices":[{"message":{"role":"assistant","content":"Half an ans"},"finish_reason":")" + reason
                + "\"}]}");
    };
    // Two spellings count as running into the output limit, "length" and "max_tokens". The other
    // two are ordinary ends and must not be flagged.
    for (const char *reason : { "length", "max_tokens", "stop", "tool_calls" }) {
        // reason is a plain C string, so == would compare addresses; qstrcmp compares the
        // characters.
        const bool limit = qstrcmp(reason, "length") == 0 || qstrcmp(reason, "max_tokens") == 0;
        QTest::addRow("streamed, %s", reason)
            << Response::events({ contentDelta("Half an ans"), finishReason(reason), done }) << true << limit;
        QTest::addRow("whole, %s", reason) << whole(reason) << false << limit;
    }
}

void TestOpenAiClient::reportsTransferFailures_data()
{
    QTest::addColumn<Response>("response");
    QTest::addColumn<bool>("stream");
    QTest::addColumn<QString>("errorStart");
    QTest::addColumn<QString>("text");

    const QByteArray quota = R"({"error":{"message":"You exceeded your current quota.","type":"insufficient_quota"}})";
    QTest::newRow("429 JSON, streamed") << Response::json(429, quota) << true
                                        << QStringLiteral("HTTP 429 from 127.0.0.1: You exceeded your current quota.")
                                        << QString();
    // The message is also found at the top level of the body, without an enclosing "error" object.
    QTest::newRow("400 JSON, whole") << Response::json(400, R"({"message":"bad model"})") << false
                                     << QStringLiteral("HTTP 400 from 127.0.0.1: bad model") << QString();
    // A body that is not JSON is quoted on one line: the inner line break becomes a space and the
    // last one is dropped.
    QTest::newRow("503 text") << Response::whole(503, "upstream\nconnect error\n") << true
                              << QStringLiteral("HTTP 503 from 127.0.0.1: upstream connect error") << QString();
    const QByteArray stream = contentDelta("kept") + contentDelta("lost") + done;
    // The cut falls 20 bytes into the second event. The first event is whole and gives "kept"; the
    // second never gets its blank line, so "lost" must not appear. The status is still 200 because
    // the headers had already arrived.
    QTest::newRow("cut off mid-way") << Response::events({ stream }).cutAfter(contentDelta("kept").size() + 20) << true
                                     << QStringLiteral("HTTP 200 from 127.0.0.1: ") << QStringLiteral("kept");
    // The test sets a timeout of 300 ms, which the message shows as 1 second, not 0.
    QTest::newRow("stalled") << Response::stall() << true
                             << QStringLiteral("The model sent nothing for 1 seconds; the request was abandoned.")
                             << QString();
    // Bounds that hold however steadily the bytes come.
    QTest::newRow("one event past the size cap")
        << Response::events({ contentDelta(QByteArray(100 * 1024, 'x')), done }) << true
        << QStringLiteral("The model's answer grew past 1 MB and was stopped.") << QString();
    // The body is nothing but spaces, so parsing it would give the "could not be read" error.
    // Expecting the size message shows that the cap acts first.
    QTest::newRow("whole answer past the size cap")
        << Response::whole(200, QByteArray(100 * 1024, ' '), "application/json") << false
        << QStringLiteral("The model's answer grew past 1 MB and was stopped.") << QString();
    QList<QByteArray> keepAlives;
    for (int i = 0; i < 40; ++i)
        keepAlives.append(QByteArrayLiteral(": still here\n\n"));
    QTest::newRow("keep-alives past the deadline")
        << Response::events(keepAlives, 100) << true
        << QStringLiteral("The model's answer took longer than 1 minutes and was stopped.") << QString();
}

void TestOpenAiClient::reportsTransferFailures()
{
    QFETCH(Response, response);
    QFETCH(bool, stream);
    QFETCH(QString, errorStart);
    QFETCH(QString, text);

    // The bounds are chosen so that each row meets just one of them: silence ends after 300 ms,
    // well before the deadline, and 64 KB is less than the 100 KB the oversized rows send. The
    // messages show these small values as 1 MB and 1 minute.
    m_client->setTransferTimeout(300);
    m_client->setMaxAnswerBytes(64 * 1024);
    m_client->setDeadlineMs(1500);
    m_server->addDefaultResponse(response);
    QElapsedTimer clock;
    clock.start();
    const ReplyRecorder *recorder = sendAndWait(userRequest(QStringLiteral("hi"), stream));
    // One end in total and none of them a finish leaves exactly one error.
    QCOMPARE(recorder->endCount(), 1);
    QCOMPARE(recorder->finishedCount, 0);
    const QString error = recorder->reply->error();
    // A row whose text ends in ": " leaves the rest to the network layer.
    const bool matches = errorStart.endsWith(QLatin1String(": ")) || errorStart.isEmpty()
        ? error.startsWith(errorStart) && error.size() > errorStart.size()
        : error == errorStart;
    QVERIFY2(matches, qPrintable(error));
    // The lower bound shows that the client really waited. It is 10 ms short of the timeout
    // because a timer may fire slightly early.
    if (QTest::currentDataTag() == QLatin1String("stalled"))
        QVERIFY(clock.elapsed() >= 290);
    QCOMPARE(recorder->reply->text(), text);
}

void TestOpenAiClient::abortEndsWithCancellation()
{
    // With 300 ms between pieces, the abort after "one" comes while "two" is still outstanding.
    m_server->addDefaultResponse(Response::events({ contentDelta("one"), contentDelta("two"), done }, 300));
    LlmReply *reply = m_client->send(userRequest(QStringLiteral("hi")));
    ReplyRecorder recorder(reply);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.chunks, QStringList { "one" }, TestWaits::SlowMs);
    reply->abort();
    // No event loop runs between abort() and this check, so the error must be raised inside the
    // call itself.
    QCOMPARE(recorder.errors.size(), 1);
    QVERIFY2(reply->error().startsWith(QLatin1String("HTTP 200 from 127.0.0.1: ")), qPrintable(reply->error()));
    reply->deleteLater();
    // deleteLater() needs the event loop, which these waits keep turning. They check in turn that
    // the reply, the network reply and the server's connection are gone; the last shows that the
    // transfer was really stopped, not just ignored.
    QTRY_VERIFY_WITH_TIMEOUT(m_client->findChildren<LlmReply *>().isEmpty(), TestWaits::SlowMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_client->network()->findChildren<QNetworkReply *>().isEmpty(), TestWaits::SlowMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnectionCount(), 0, TestWaits::SlowMs);
}

void TestOpenAiClient::outputBudgetFollowsTheEndpoint_data()
{
    QTest::addColumn<bool>("official");
    QTest::addColumn<QString>("member");
    QTest::newRow("OpenAI itself") << true << QStringLiteral("max_completion_tokens");
    QTest::newRow("a compatible service") << false << QStringLiteral("max_tokens");
}

void TestOpenAiClient::outputBudgetFollowsTheEndpoint()
{
    QFETCH(bool, official);
    QFETCH(QString, member);
    // The server is on the loopback address in both rows, so the flag is set by hand and the URL
    // plays no part in the choice.
    m_client->setOfficialEndpoint(official);
    m_server->addDefaultResponse(Response::events({ contentDelta("ok") + done }));
    LlmRequest request = userRequest(QStringLiteral("hi"));
    request.maxTokens = 777;
    QCOMPARE(sendAndWait(request)->reply->error(), QString());
    const QJsonObject body = QJsonDocument::fromJson(m_server->lastRequest().body).object();
    QCOMPARE(body.value(member).toInt(), 777);
    // keys() comes back sorted, and both budget names sort before "messages", so one list fits
    // both rows. It also shows that the other budget name is not sent alongside.
    QCOMPARE(body.keys(),
        (QStringList { member, QStringLiteral("messages"), QStringLiteral("model"), QStringLiteral("stream"),
            QStringLiteral("temperature") }));
}

void TestOpenAiClient::refusedTemperatureIsDroppedOnce_data()
{
    QTest::addColumn<QByteArray>("refusal");
    QTest::addColumn<bool>("stream");
    QTest::addColumn<bool>("retried");

    // The message does not mention temperature, so only "param" can give it away. The next refusal
    // is the reverse, with the name in the message and no "param".
    const QByteArray byParam = R"({"error":{"message":"Unsupported value: this model only supports the default.",
        "type":"invalid_request_error","param":"temperature","code":"unsupported_value"}})";
    const QByteArray byMessage = R"({"error":{"message":"temperature is not supported with this model"}})";
    // A 400 about some other parameter must reach the caller as an error after a single request.
    const QByteArray other = R"({"error":{"message":"Unsupported parameter: 'max_tokens'","param":"max_tokens"}})";
    QTest::newRow("named in param, streamed") << byParam << true << true;
    QTest::newRow("named in the message, whole") << byMessage << false << true;
    QTest::newRow("another parameter") << other << true << false;
}

// A model that refuses any temperature answers the same request without one,
// and the client asks it without one from then on.
void TestOpenAiClient::refusedTemperatureIsDroppedOnce()
{
    QFETCH(QByteArray, refusal);
    QFETCH(bool, stream);
    QFETCH(bool, retried);
    const Response answer = stream ? Response::events({ contentDelta("ok") + done })
                                   : Response::json(200, R"({"choices":[{"message":{"content":"ok"}}]})");
    // The answer depends on the request body, not on how many requests came before, so a client
    // that keeps sending a temperature is refused each time. The lambda refers to locals of this
    // test and must not be called after it returns.
    m_server->setHandler("POST", QStringLiteral("/v1/chat/completions"), [&](const LoopbackHttpServer::Request &r) {
        return QJsonDocument::fromJson(r.body).object().contains(QStringLiteral("temperature"))
            ? Response::json(400, refusal)
            : answer;
    });

    const ReplyRecorder *recorder = sendAndWait(userRequest(QStringLiteral("hi"), stream));
    // The receiver sees a single end even when two requests were made; the refusal in between must
    // not show.
    QCOMPARE(recorder->endCount(), 1);
    QCOMPARE(m_server->requestCount(), retried ? 2 : 1);
    if (!retried) {
        QVERIFY2(recorder->reply->error().startsWith(QLatin1String("HTTP 400 from 127.0.0.1: ")),
            qPrintable(recorder->reply->error()));
        return;
    }
    QCOMPARE(recorder->reply->error(), QString());
    QCOMPARE(recorder->chunks, QStringList { "ok" });
    const QJsonObject first = QJsonDocument::fromJson(m_server->requests().at(0).body).object();
    QJsonObject second = QJsonDocument::fromJson(m_server->requests().at(1).body).object();
    QVERIFY(!second.contains(QStringLiteral("temperature")));
    // Putting the temperature back must make the second body equal to the first, which proves that
    // nothing else was changed for the retry.
    second.insert(QStringLiteral("temperature"), first.value(QStringLiteral("temperature")));
    QCOMPARE(second, first);

    sendAndWait(userRequest(QStringLiteral("again"), stream));
    // Two requests for the first question and one for this one. A client that had forgotten the
    // refusal would have needed a fourth.
    QCOMPARE(m_server->requestCount(), 3);
    QCOMPARE(m_recorder->reply->error(), QString());
}

void TestOpenAiClient::deletedInItsChunkSlot_data()
{
    QTest::addColumn<Response>("response");
    QTest::addColumn<bool>("stream");
    // The finish reason sits in the same event as the text, so the client still has work to do on
    // that event when the slot returns and the reply is gone.
    QTest::newRow("content and finish reason in one chunk")
        << Response::events({ data(R"({"choices":[{"delta":{"content":"last"},"finish_reason":"stop"}]})"), done })
        << true;
    // Here the tool call and the end of the reply are still to come after the chunk, and both
    // would touch the deleted reply.
    QTest::newRow("whole answer") << Response::json(200,
        R"({"choices":[{"message":{"content":"all","tool_calls":[{"id":"c","type":"function",
                   "function":{"name":"t","arguments":"{}"}}]}}]})")
                                  << false;
}

// A receiver may delete the reply from its chunk slot; the client then never
// touches it again.
void TestOpenAiClient::deletedInItsChunkSlot()
{
    QFETCH(Response, response);
    QFETCH(bool, stream);
    deleteInChunkSlot(response, stream);
}

void TestOpenAiClient::keyStaysOnItsOrigin()
{
    // A second server on another port is another origin. It would answer properly, so a client
    // that followed the redirect would finish without an error and be noticed.
    LoopbackHttpServer elsewhere;
    QVERIFY(elsewhere.listen());
    elsewhere.addDefaultResponse(Response::events({ contentDelta("taken") + done }));
    // Status 308 keeps the method and body, so following it would send the prompt on to the other
    // server as well.
    m_server->addDefaultResponse(
        Response::whole(308, QByteArray())
            .withHeader("Location", elsewhere.url(QStringLiteral("/v1/chat/completions")).toEncoded()));
    const ReplyRecorder *recorder = sendAndWait(userRequest(QStringLiteral("a secret prompt")));
    QCOMPARE(recorder->finishedCount, 0);
    QVERIFY(!recorder->reply->error().isEmpty());
    // Gives a request that is still under way time to arrive; counting at once could miss it.
    QTest::qWait(100);
    QCOMPARE(elsewhere.requestCount(), 0);
}

QTEST_GUILESS_MAIN(TestOpenAiClient)
#include "tst_openaiclient.moc"
