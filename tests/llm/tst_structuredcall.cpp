/*
 * Drives StructuredCall against a local HTTP server that plays back prepared Anthropic and OpenAI
 * streams, and checks the object or error that comes out, the number of requests sent and how the
 * call ends. The helpers at the top turn a text and a list of tool calls into the stream of either
 * service. A typical test picks a client, queues the answers for the first and second attempt in
 * that order, starts the call and wraps it in an Outcome before the event loop runs. The request
 * count then tells whether the second attempt was needed. Two tables check the JSON extraction and
 * the schema check alone, without a request.
 */
#include "llm/anthropicclient.h"
#include "llm/jsonschemacheck.h"
#include "llm/llmreply.h"
#include "llm/openaiclient.h"
#include "llm/structuredcall.h"
#include "loopbackhttpserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include "testwaits.h"

using namespace Qt::StringLiterals;
using Response = LoopbackHttpServer::Response;
// Needed for the Response columns of the secondAttempt table.
Q_DECLARE_METATYPE(LoopbackHttpServer::Response)

namespace {

// QJsonObject keeps its keys sorted, so equal objects give equal bytes whatever order they were
// built in. The tests rely on this when they compare texts.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// One tool call of a prepared answer, used for both services.
struct Call
{
    QString name;
    QJsonObject input;
    // Allows arguments that no QJsonObject could produce, such as JSON cut off in the middle or
    // spaced in an unusual way.
    QString rawArguments = {}; // sent in place of the input when set
    // An empty raw text means "use the input", so a call without input sends "{}" and not an empty
    // string.
    QString arguments() const { return rawArguments.isEmpty() ? QString::fromUtf8(compact(input)) : rawArguments; }
};

QByteArray event(const QByteArray &name, const QJsonObject &data)
{
    return LoopbackHttpServer::Response::sseEvent(compact(data), name);
}

// An Anthropic Messages stream: an optional text block, then one tool_use
// block per call; a stop reason other than the usual one when given.
Response anthropicAnswer(const QString &text, const QList<Call> &calls = {}, const QString &stopReason = {})
{
    QList<QByteArray> pieces;
    pieces << event("message_start",
        QJsonObject { { "type", "message_start" },
            { "message", QJsonObject { { "id", "msg_1" }, { "role", "assistant" }, { "content", QJsonArray() } } } });
    // Text and tool blocks share one running index. With a text the first call gets index 1 and
    // the id toolu_1, without it index 0 and toolu_0.
    int index = 0;
    if (!text.isEmpty()) {
        pieces << event("content_block_start",
            QJsonObject { { "type", "content_block_start" }, { "index", index },
                { "content_block", QJsonObject { { "type", "text" }, { "text", "" } } } });
        pieces << event("content_block_delta",
            QJsonObject { { "type", "content_block_delta" }, { "index", index },
                { "delta", QJsonObject { { "type", "text_delta" }, { "text", text } } } });
        pieces << event("content_block_stop", QJsonObject { { "type", "content_block_stop" }, { "index", index } });
        ++index;
    }
    for (const Call &call : calls) {
        // The block opens with an empty input object; the real arguments follow as deltas and have
        // to be put together by the client.
        pieces << event("content_block_start",
            QJsonObject { { "type", "content_block_start" }, { "index", index },
                { "content_block",
                    QJsonObject { { "type", "tool_use" }, { "id", QStringLiteral("toolu_%1").arg(index) },
                        { "name", call.name }, { "input", QJsonObject() } } } });
        // Cut in the middle, neither half is valid JSON by itself: {"a":1} has seven characters
        // and becomes {"a and ":1}. A client that parsed each fragment alone would fail here.
        const QString json = call.arguments();
        // The input arrives in two fragments, as it does from the service.
        for (const QString &part : { json.left(json.size() / 2), json.mid(json.size() / 2) })
            pieces << event("content_block_delta",
                QJsonObject { { "type", "content_block_delta" }, { "index", index },
                    { "delta", QJsonObject { { "type", "input_json_delta" }, { "partial_json", part } } } });
        pieces << event("content_block_stop", QJsonObject { { "type", "content_block_stop" }, { "index", index } });
        ++index;
    }
    // A stop reason passed in wins over the usual one, which lets a test mark an otherwise whole
    // answer as cut off at the output limit.
    pieces << event("message_delta",
        QJsonObject { { "type", "message_delta" },
            { "delta",
                QJsonObject { { "stop_reason",
                    !stopReason.isEmpty() ? stopReason
                        : calls.isEmpty() ? u"end_turn"_s
                                          : u"tool_use"_s } } } });
    pieces << event("message_stop", QJsonObject { { "type", "message_stop" } });
    return Response::events(pieces);
}

// The finish reason stays null unless given, as only the closing chunk of a stream carries one.
// The blank line at the end closes the SSE event.
QByteArray chunk(const QJsonObject &delta, const QJsonValue &finishReason = QJsonValue::Null)
{
    const QJsonObject body { { "id", "c1" }, { "object", "chat.completion.chunk" },
        { "choices",
            QJsonArray { QJsonObject { { "index", 0 }, { "delta", delta }, { "finish_reason", finishReason } } } } };
    return "data: " + compact(body) + "\n\n";
}

// An OpenAI chat-completions stream: the text, then the tool calls in
// fragments; a finish reason other than the usual one when given.
Response openAiAnswer(const QString &text, const QList<Call> &calls = {}, const QString &finishReason = {})
{
    QList<QByteArray> pieces;
    if (!text.isEmpty())
        pieces << chunk(QJsonObject { { "role", "assistant" }, { "content", text } });
    // Only the first fragment of a call carries its id and name. The second has nothing but the
    // index to say which call its arguments belong to.
    for (int i = 0; i < calls.size(); ++i) {
        // The cut after three characters falls inside the first key, so {"title":"x"} starts as
        // {"t. For "{}" the first fragment holds everything and the second is empty.
        const QString json = calls.at(i).arguments();
        pieces << chunk(QJsonObject { { "tool_calls",
            QJsonArray { QJsonObject { { "index", i }, { "id", QStringLiteral("call_%1").arg(i) },
                { "type", "function" },
                { "function", QJsonObject { { "name", calls.at(i).name }, { "arguments", json.left(3) } } } } } } });
        pieces << chunk(QJsonObject { { "tool_calls",
            QJsonArray {
                QJsonObject { { "index", i }, { "function", QJsonObject { { "arguments", json.mid(3) } } } } } } });
    }
    // The closing chunk has an empty delta and brings just the finish reason, which follows from
    // whether there were calls unless the test sets it.
    pieces << chunk(QJsonObject(),
        !finishReason.isEmpty() ? finishReason
            : calls.isEmpty()   ? u"stop"_s
                                : u"tool_calls"_s);
    pieces << QByteArrayLiteral("data: [DONE]\n\n");
    return Response::events(pieces);
}

// The default form of the tests: an object whose one required key is a string title.
const QJsonObject schema { { "type", "object" },
    { "properties", QJsonObject { { "title", QJsonObject { { "type", "string" } } } } },
    { "required", QJsonArray { "title" } } };

// Braces and escaped quotes inside the string make this a hard case for the text paths: a search
// that counted braces without regard to strings could end the object too early.
const QJsonObject result { { "title", "A {braced} \"quoted\" title" } };

// The shape of an interpretation's answer, in small.
QJsonObject strictSchema()
{
    // The key n is left out of the required list, so a statement may lack it, but when present it
    // has to be a whole number.
    const QJsonObject statement { { "type", "object" },
        { "properties",
            QJsonObject { { "text", QJsonObject { { "type", "string" } } },
                { "source",
                    QJsonObject { { "type", "string" }, { "enum", QJsonArray { "author_claim", "experimental" } } } },
                { "n", QJsonObject { { "type", "integer" } } } } },
        { "required", QJsonArray { "text", "source" } } };
    // The note may be absent, a string or null; its type is given as a list to cover that form of
    // the schema.
    return QJsonObject { { "type", "object" },
        { "properties",
            QJsonObject { { "statements", QJsonObject { { "type", "array" }, { "items", statement } } },
                { "summary", QJsonObject { { "type", "string" } } },
                { "note", QJsonObject { { "type", QJsonArray { "string", "null" } } } } } },
        { "required", QJsonArray { "statements", "summary" } } };
}

// Tool name, token limit and temperature stay at the defaults of the spec. Tests count on those:
// the calls are named emit_result and the log lines say maxTokens 8192. The default prompt has 15
// characters, which noClient expects in its log line.
StructuredCallSpec specFor(const QString &user = QStringLiteral("Summarise this."))
{
    StructuredCallSpec spec;
    spec.system = QStringLiteral("You read papers.");
    spec.user = user;
    spec.schema = schema;
    return spec;
}

// Collects what one call emits.
struct Outcome
{
    // The spies are attached only after start() has returned, so the call must not emit before
    // control is back in the event loop. Build the Outcome right after start(), with no waiting in
    // between, or a signal could be missed.
    explicit Outcome(StructuredCall *c)
        : call(c)
        , succeeded(c, &StructuredCall::succeeded)
        , failed(c, &StructuredCall::failed)
    { }

    // Ends on the first signal of either kind and gives false after ten seconds without one. It
    // says nothing about which signal came, so the tests check the error or the object as well.
    bool waitForEnd()
    {
        return QTest::qWaitFor([this] { return succeeded.size() + failed.size() > 0; }, 10000);
    }
    // Gives an empty object when the call has not succeeded, which lets failing rows compare
    // against QJsonObject().
    QJsonObject object() const
    {
        return succeeded.isEmpty() ? QJsonObject() : succeeded.first().first().toJsonObject();
    }
    // An empty text stands for no failure, so success rows can expect QString().
    QString error() const { return failed.isEmpty() ? QString() : failed.first().first().toString(); }

    // Turns null once the call object is destroyed; the tests use it to see that a call removes
    // itself after its end.
    QPointer<StructuredCall> call;
    QSignalSpy succeeded;
    QSignalSpy failed;
};

} // namespace

// Qt Test runs init() and cleanup() around each data row, so no queued answer, request count or
// open connection carries over from one row to the next.
class TestStructuredCall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // The server has to listen before useClient() asks it for its URL.
        m_server = std::make_unique<LoopbackHttpServer>();
        QVERIFY(m_server->listen());
    }

    void cleanup()
    {
        // The client goes first and takes its replies with it, since they are its children; the
        // server they talk to is still there at that moment.
        m_client.reset();
        m_server.reset();
    }

    void extractJsonObject_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("required"); // the one key the form requires; empty: any object fits
        QTest::addColumn<QByteArray>("expected"); // compact JSON; "{}" for none
        // Left empty, which in the required column means that no key is asked for.
        const QString any;

        QTest::newRow("bare object") << R"({"a":1})" << any << QByteArray(R"({"a":1})");
        QTest::newRow("surrounding white space") << "\n  {\"a\":1}  \n" << any << QByteArray(R"({"a":1})");
        // The braces and quotes inside the string must not count towards the balance. The object
        // at the end is passed over because it has no key "t". The expected text has n before t
        // because the keys are sorted.
        QTest::newRow("prose around an object with braces and escaped quotes in strings")
            << "Here you go: {\"t\":\"x } y { \\\"q\\\" \\\\\",\"n\":{\"m\":[1,2]}} Hope it helps {\"no\":1}"
            << "t" << QByteArray("{\"n\":{\"m\":[1,2]},\"t\":\"x } y { \\\"q\\\" \\\\\"}");
        QTest::newRow("fenced with a language tag") << "Sure.\n```json\n{\"a\":[1]}\n```\nDone."
                                                    << "a" << QByteArray(R"({"a":[1]})");
        // The object inside the reasoning must not be considered, even though it comes first and
        // is valid JSON.
        QTest::newRow("reasoning then fence") << "<think>maybe {\"wrong\":1}</think>\n```\n{\"right\":true}\n```" << any
                                              << QByteArray(R"({"right":true})");
        QTest::newRow("closing tag in other case") << "<think>x</THINK>{\"a\":2}" << any << QByteArray(R"({"a":2})");
        // The last object of the text lies in the second reasoning section, so removing only the
        // first section would give {"b":1}.
        QTest::newRow("two reasoning sections")
            << "<think>a</think>{\"a\":3}<think>{\"b\":1}</think>" << any << QByteArray(R"({"a":3})");
        // Without a closing tag nothing tells where the reasoning ends, so all that follows the
        // opening tag is given up.
        QTest::newRow("unclosed reasoning drops the rest") << "<think>{\"a\":1}" << any << QByteArray("{}");
        QTest::newRow("text before unclosed reasoning stays")
            << "{\"a\":4} <think>{\"b\":1}" << any << QByteArray(R"({"a":4})");
        // Both elements are objects, but only the first has the required key.
        QTest::newRow("top-level array gives the object of the form") << R"([{"a":5},{"b":6}])"
                                                                      << "a" << QByteArray(R"({"a":5})");
        QTest::newRow("array of numbers") << "[1,2,3]" << any << QByteArray("{}");
        QTest::newRow("fence without a closing fence") << "```json\n{\"a\":7}" << any << QByteArray(R"({"a":7})");
        // The brace opens an object that never closes, and nothing after it can be taken instead.
        QTest::newRow("unbalanced object") << R"(start {"a":1 and no end)" << any << QByteArray("{}");
        QTest::newRow("balanced but not JSON") << "{not json}" << any << QByteArray("{}");
        QTest::newRow("no braces") << "I cannot help with that." << any << QByteArray("{}");
        QTest::newRow("empty") << QString() << any << QByteArray("{}");
        QTest::newRow("non-ASCII") << "→ {\"title\":\"Über π\"}"
                                   << "title" << QByteArray("{\"title\":\"Über π\"}");
        // Prose may hold braces, and a model may show an example first.
        QTest::newRow("prose with a brace before the answer")
            << "I sorted the papers {by method} as asked. {\"title\":\"Real\"}"
            << "title" << QByteArray(R"({"title":"Real"})");
        // Counted from the first brace, the depth is still 1 at the end of the text. The search
        // has to begin again at a later brace to reach the answer.
        QTest::newRow("prose with an unclosed brace before the answer")
            << "Sorted {by method, as asked. {\"title\":\"Real\"}"
            << "title" << QByteArray(R"({"title":"Real"})");
        // Both objects have the required key, so the later one is taken.
        QTest::newRow("fenced example, then the fenced answer")
            << "For example:\n```json\n{\"title\":\"Example\"}\n```\nHere it is:\n```json\n{\"title\":\"Real\"}\n```"
            << "title" << QByteArray(R"({"title":"Real"})");
        QTest::newRow("fenced example of another form, then the bare answer")
            << "```json\n{\"example\":true}\n```\nAnswer: {\"title\":\"Real\"}"
            << "title" << QByteArray(R"({"title":"Real"})");
        // Fitting the form counts for more than position: the last object lacks the title, so the
        // one before it is taken.
        QTest::newRow("the answer, then an object of another form") << "{\"title\":\"Real\"} and {\"no\":1}"
                                                                    << "title" << QByteArray(R"({"title":"Real"})");
        // An object that does not fit is still returned when nothing better is there, so a result
        // that is not empty does not prove the form. A caller who needs the form has to check it.
        QTest::newRow("no object of the form: the last one") << "{\"x\":1} then {\"y\":2}"
                                                             << "title" << QByteArray(R"({"y":2})");
    }

    void extractJsonObject()
    {
        QFETCH(QString, text);
        QFETCH(QString, required);
        QFETCH(QByteArray, expected);
        // An empty form sets no condition, so any object fits. Otherwise only the presence of the
        // one key is asked for, not the type of its value.
        const QJsonObject form = required.isEmpty()
            ? QJsonObject()
            : QJsonObject { { "type", "object" }, { "required", QJsonArray { required } } };
        // The leading colons select the free function; without them the name would mean this test
        // method. The expected text is parsed and written again so that spacing and key order
        // cannot make a difference.
        QCOMPARE(
            compact(::extractJsonObject(text, form)), QJsonDocument::fromJson(expected).toJson(QJsonDocument::Compact));
    }

    // The first attempt offers the schema as a tool; its result is the tool's input.
    void toolPath_data()
    {
        QTest::addColumn<bool>("anthropic");
        QTest::addColumn<QList<Call>>("calls");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("requests");

        // The same rows run for both services, as the rules for choosing among calls should not
        // depend on the stream format.
        for (const bool anthropic : { true, false }) {
            const char *family = anthropic ? "anthropic" : "openai";
            QTest::addRow("%s: the expected tool", family)
                << anthropic << QList<Call> { { "emit_result", result } } << QString() << 1;
            // With a single call there is no doubt which one is meant, so its name is not held
            // against it. The text beside it is ignored.
            QTest::addRow("%s: a lone call under another name", family)
                << anthropic << QList<Call> { { "answer", result } } << "Calling a tool." << 1;
            QTest::addRow("%s: the expected tool among others", family)
                << anthropic << QList<Call> { { "other", QJsonObject { { "x", 1 } } }, { "emit_result", result } }
                << QString() << 1;
            // An empty input counts as no result, but the text of the same reply is searched
            // before a second request is spent.
            QTest::addRow("%s: empty tool input, object in the text", family)
                << anthropic << QList<Call> { { "emit_result", QJsonObject() } }
                << "Result: " + QString::fromUtf8(compact(result)) << 1;
            // With two calls and neither of the expected name there is no ground to choose one, so
            // this row needs two requests.
            QTest::addRow("%s: two calls under other names go to the second attempt", family)
                << anthropic << QList<Call> { { "a", QJsonObject { { "x", 1 } } }, { "b", QJsonObject { { "y", 2 } } } }
                << QString() << 2;
        }
    }

    void toolPath()
    {
        QFETCH(bool, anthropic);
        QFETCH(QList<Call>, calls);
        QFETCH(QString, text);
        QFETCH(int, requests);

        useClient(anthropic);
        answer(anthropic, text, calls);
        // Queued in each row, but fetched only when the first answer is not usable. It holds the
        // same result, so the request count alone shows which answer was taken.
        answer(anthropic, "```json\n" + QString::fromUtf8(compact(result)) + "\n```");

        Outcome outcome(StructuredCall::start(m_client.get(), specFor(), this));
        QVERIFY(outcome.waitForEnd());
        QCOMPARE(outcome.error(), QString());
        QCOMPARE(outcome.object(), result);
        QCOMPARE(m_server->requestCount(), requests);
        // The call deletes itself some time after its signal. The counts are checked after that,
        // so that a second signal sent on the way out would be noticed.
        QTRY_VERIFY_WITH_TIMEOUT(!outcome.call, TestWaits::SlowMs);
        QCOMPARE(outcome.succeeded.size(), 1);
        QCOMPARE(outcome.failed.size(), 0);
    }

    // What each attempt sends: the tool first, then the JSON-only request.
    void requestsOfBothAttempts_data()
    {
        QTest::addColumn<bool>("anthropic");
        QTest::newRow("anthropic") << true;
        QTest::newRow("openai") << false;
    }

    void requestsOfBothAttempts()
    {
        QFETCH(bool, anthropic);
        useClient(anthropic);
        // Prose without any object leaves nothing to extract and so leads to the second attempt.
        answer(anthropic, QStringLiteral("I would rather talk about it."));
        answer(anthropic, QStringLiteral("Fine: ") + QString::fromUtf8(compact(result)) + QStringLiteral(" there."));

        StructuredCallSpec spec = specFor();
        // A name and limit other than the defaults show that the values of the spec reach the
        // request and the tool rule.
        spec.toolName = QStringLiteral("record_summary");
        spec.maxTokens = 1234;
        Outcome outcome(StructuredCall::start(m_client.get(), spec, this));
        QVERIFY(outcome.waitForEnd());
        QCOMPARE(outcome.object(), result);
        QCOMPARE(m_server->requestCount(), 2);

        // The rule is added to the caller's system text after a blank line, and it names the tool
        // as set in the spec.
        const QString toolRule = QStringLiteral(
            "You read papers.\n\nReturn your answer by calling the `record_summary` tool exactly once. Do not write "
            "the answer as prose.");
        // The second attempt has no tool to carry the schema, so the schema is written into the
        // system text as compact JSON.
        const QString jsonRule = QStringLiteral("You read papers.\n\nRespond with a SINGLE JSON object and nothing "
                                                "else. No prose, no explanation, no "
                                                "Markdown code fences. It must match this JSON Schema exactly:\n")
            + QString::fromUtf8(compact(schema));
        const QString defaultDescription = QStringLiteral("Return the structured result. Call this exactly once.");

        const QJsonObject first = QJsonDocument::fromJson(m_server->requests().at(0).body).object();
        const QJsonObject second = QJsonDocument::fromJson(m_server->requests().at(1).body).object();
        // What both attempts have in common. The temperature is not set in the spec above, so 0.1
        // is the default.
        for (const QJsonObject &body : { first, second }) {
            QCOMPARE(body.value("stream").toBool(), true);
            QCOMPARE(body.value("temperature").toDouble(), 0.1);
            QCOMPARE(body.value("max_tokens").toInt(), 1234);
        }
        // Offering the tool again could bring the same refusal or the same prose, so the JSON-only
        // request has to go without it.
        QVERIFY(!second.contains("tools"));
        const QJsonObject tool = first.value("tools").toArray().first().toObject();
        // Anthropic takes the system text in a field of its own, which leaves one message. The
        // OpenAI form sends it as the first message, which makes two.
        if (anthropic) {
            QCOMPARE(first.value("system").toString(), toolRule);
            QCOMPARE(second.value("system").toString(), jsonRule);
            QCOMPARE(tool.value("name").toString(), QStringLiteral("record_summary"));
            QCOMPARE(tool.value("description").toString(), defaultDescription);
            QCOMPARE(tool.value("input_schema").toObject(), schema);
            QCOMPARE(first.value("messages").toArray().size(), 1);
        } else {
            const QJsonArray messages = first.value("messages").toArray();
            QCOMPARE(messages.size(), 2);
            QCOMPARE(messages.at(0).toObject().value("content").toString(), toolRule);
            QCOMPARE(messages.at(1).toObject().value("content").toString(), spec.user);
            QCOMPARE(second.value("messages").toArray().at(0).toObject().value("content").toString(), jsonRule);
            const QJsonObject function = tool.value("function").toObject();
            QCOMPARE(function.value("name").toString(), QStringLiteral("record_summary"));
            QCOMPARE(function.value("description").toString(), defaultDescription);
            QCOMPARE(function.value("parameters").toObject(), schema);
        }
    }

    // When the first attempt errs or brings nothing usable, the second asks for
    // bare JSON; the second attempt's outcome is final.
    void secondAttempt_data()
    {
        QTest::addColumn<Response>("first");
        QTest::addColumn<Response>("second");
        QTest::addColumn<QJsonObject>("expected");
        QTest::addColumn<QString>("error");

        // Shared by the rows whose first attempt goes through over HTTP but holds no object.
        const Response prose = openAiAnswer(QStringLiteral("Let me think about it."));
        // An HTTP error on the first attempt is not final, since a server that knows no tools may
        // still answer the plain request.
        QTest::newRow("tools refused, JSON in prose")
            << Response::json(400, R"({"error":{"message":"tools are not supported"}})")
            << openAiAnswer("The answer is " + QString::fromUtf8(compact(result)) + ".") << result << QString();
        QTest::newRow("prose, then fenced JSON")
            << prose << openAiAnswer("```\n" + QString::fromUtf8(compact(result)) + "\n```") << result << QString();
        QTest::newRow("prose, then no JSON") << prose << openAiAnswer(QStringLiteral("Sorry, I cannot."))
                                             << QJsonObject() << "The model did not return usable JSON.";
        // A reply of white space only has its own message, different from a text in which no JSON
        // was found.
        QTest::newRow("prose, then blank")
            << prose << openAiAnswer(QStringLiteral("  \n ")) << QJsonObject() << "The model returned nothing.";
        // The text is not blank, so it is reported as unusable; the object in it belongs to the
        // reasoning and is not taken.
        QTest::newRow("prose, then only unclosed reasoning")
            << prose << openAiAnswer(QStringLiteral("<think>{\"a\":1}")) << QJsonObject()
            << "The model did not return usable JSON.";
        // The error shown is that of the second attempt, with its status, host and body. The first
        // one's text does not appear in it.
        QTest::newRow("error, then error") << Response::whole(500, "first broke") << Response::whole(503, "down")
                                           << QJsonObject() << "HTTP 503 from 127.0.0.1: down";
    }

    void secondAttempt()
    {
        QFETCH(Response, first);
        QFETCH(Response, second);
        QFETCH(QJsonObject, expected);
        QFETCH(QString, error);

        useClient(false);
        m_server->addResponse("POST", QStringLiteral("/v1/chat/completions"), first);
        m_server->addResponse("POST", QStringLiteral("/v1/chat/completions"), second);
        // Only a failed request writes this line; a prose answer leads to the second attempt
        // without it. An expected message that does not come fails the test, so it must not be
        // registered for the prose rows.
        if (first.status >= 400)
            QTest::ignoreMessage(QtInfoMsg,
                QRegularExpression(
                    QStringLiteral("^StructuredCall: tool call refused \\(HTTP \\d+ from 127\\.0\\.0\\.1: "
                                   ".+\\); retrying without tools$")));
        // Attempts are counted from zero in the log, so 1 is the second. The prompt count covers
        // the user text alone: "Eleven char" has 11 characters, and the system text is not added.
        if (!error.isEmpty())
            QTest::ignoreMessage(QtWarningMsg,
                qPrintable(QStringLiteral("StructuredCall failed: %1 | model: gpt-test | maxTokens: 8192 | "
                                          "promptChars: 11 | attempt: 1")
                               .arg(error)));

        Outcome outcome(StructuredCall::start(m_client.get(), specFor(QStringLiteral("Eleven char")), this));
        QVERIFY(outcome.waitForEnd());
        QCOMPARE(outcome.object(), expected);
        QCOMPARE(outcome.error(), error);
        QCOMPARE(m_server->requestCount(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!outcome.call, TestWaits::SlowMs);
        // Exactly one signal in all, checked after the call is gone.
        QCOMPARE(outcome.succeeded.size() + outcome.failed.size(), 1);
        QVERIFY(!m_server->requests().at(1).body.contains("\"tools\""));
    }

    // What a check against the request's schema lets through.
    void schemaCheck_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("misfit"); // empty: fits

        QTest::newRow("fits") << QByteArray(
            R"({"statements":[{"text":"a","source":"experimental","n":2}],"summary":"s"})")
                              << QString();
        QTest::newRow("optional key absent") << QByteArray(R"({"statements":[],"summary":"s"})") << QString();
        // Keys the schema does not name are no misfit, so an answer with something extra is still
        // taken.
        QTest::newRow("unknown key kept") << QByteArray(R"({"statements":[],"summary":"s","extra":1})") << QString();
        // The summary is wrong as well, but only one misfit is reported.
        QTest::newRow("string for an array")
            << QByteArray(R"({"statements":"not an array","summary":5})") << "statements: expected array, got string";
        QTest::newRow("number for a string")
            << QByteArray(R"({"statements":[],"summary":5})") << "summary: expected string, got number";
        // Where a key is missing, the message names the object that lacks it; the top level has no
        // path and is called "the answer".
        QTest::newRow("a required key left out")
            << QByteArray(R"({"statements":[]})") << "the answer: the required key \"summary\" is missing";
        // Both required keys are missing here and the first of them is named.
        QTest::newRow("none of the form's keys")
            << QByteArray(R"({"answer":"yes"})") << "the answer: the required key \"statements\" is missing";
        // The path to a nested value joins keys with dots and gives list positions in brackets,
        // counted from zero.
        QTest::newRow("value outside the enum")
            << QByteArray(R"({"statements":[{"text":"a","source":"hearsay"}],"summary":"s"})")
            << "statements[0].source: [\"hearsay\"] is not one of the allowed values";
        // JSON has one number type, so the check has to look at the value: 2 passes as an integer
        // in the first row, 2.5 does not.
        QTest::newRow("fraction for an integer")
            << QByteArray(R"({"statements":[{"text":"a","source":"experimental","n":2.5}],"summary":"s"})")
            << "statements[0].n: expected integer, got number";
        QTest::newRow("required key deep inside")
            << QByteArray(R"({"statements":[{"source":"experimental"}],"summary":"s"})")
            << "statements[0]: the required key \"text\" is missing";
        QTest::newRow("wrong type deep inside")
            << QByteArray(R"({"statements":[{"text":["x"],"source":"experimental"}],"summary":"s"})")
            << "statements[0].text: expected string, got array";
        QTest::newRow("nullable by a list of types")
            << QByteArray(R"({"statements":[],"summary":"s","note":null})") << QString();
    }
    void schemaCheck()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, misfit);
        // Returns the text of the misfit, or an empty text when the value fits.
        QCOMPARE(JsonSchemaCheck::misfit(QJsonDocument::fromJson(value).object(), strictSchema()), misfit);
    }

    // A tool call or JSON text that does not fit the schema is never handed
    // on: the second attempt is asked, and a second misfit fails the call.
    void misfitAnswers_data()
    {
        QTest::addColumn<bool>("anthropic");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("error");

        const QByteArray good = R"({"statements":[],"summary":"fine"})";
        // Has two faults, yet the log line expected below names only the statements.
        const QByteArray junk = R"({"statements":"not an array","summary":5})";
        for (const bool anthropic : { true, false }) {
            const char *family = anthropic ? "anthropic" : "openai";
            QTest::addRow("%s: misfit, then fit", family) << anthropic << good << QString();
            QTest::addRow("%s: misfit twice", family)
                << anthropic << junk << QStringLiteral("The model's answer did not have the form that was asked for.");
        }
    }
    void misfitAnswers()
    {
        QFETCH(bool, anthropic);
        QFETCH(QByteArray, second);
        QFETCH(QString, error);

        useClient(anthropic);
        // The tool and its name are right, so only the schema check can turn this answer down.
        answer(anthropic, QString(),
            { { "emit_result", QJsonDocument::fromJson(R"({"statements":"not an array","summary":5})").object() } });
        answer(anthropic, QString::fromUtf8(second));
        StructuredCallSpec spec = specFor();
        spec.schema = strictSchema();
        // One registration covers one message, so the row with two misfits needs this line
        // registered a second time below.
        QTest::ignoreMessage(QtWarningMsg,
            "StructuredCall: the answer does not fit the schema (statements: expected array, got string)");
        if (!error.isEmpty()) {
            QTest::ignoreMessage(QtWarningMsg,
                "StructuredCall: the answer does not fit the schema (statements: expected array, got string)");
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^StructuredCall failed: ")));
        }
        Outcome outcome(StructuredCall::start(m_client.get(), spec, this));
        QVERIFY(outcome.waitForEnd());
        QCOMPARE(outcome.error(), error);
        // On failure no object is handed out, not even the one that was parsed.
        QCOMPARE(outcome.object(), error.isEmpty() ? QJsonDocument::fromJson(second).object() : QJsonObject());
        QCOMPARE(m_server->requestCount(), 2);
    }

    // Some models and gateways answer in several calls of the tool, one part
    // each: the lists of the form are joined, and calls that do not fit
    // together are refused whole, never stored in part.
    void severalCallsOfTheTool_data()
    {
        QTest::addColumn<bool>("anthropic");
        QTest::addColumn<QList<Call>>("calls");
        QTest::addColumn<QJsonObject>("expected");
        QTest::addColumn<bool>("refused");

        // Builds the input of a call. Without a note the key is left out altogether, which is not
        // the same as an empty note when calls are joined.
        const auto items = [](std::initializer_list<const char *> names, const char *note = nullptr) {
            QJsonArray list;
            for (const char *name : names)
                list.append(QString::fromUtf8(name));
            QJsonObject input { { "items", list } };
            if (note)
                input.insert("note", QString::fromUtf8(note));
            return input;
        };
        for (const bool anthropic : { true, false }) {
            const char *family = anthropic ? "anthropic" : "openai";
            // The lists are joined in the order of the calls: [a] and [b, c] become [a, b, c].
            QTest::addRow("%s: one item each", family)
                << anthropic
                << QList<Call> { { "emit_result", items({ "a" }) }, { "emit_result", items({ "b", "c" }) } }
                << items({ "a", "b", "c" }) << false;
            // Single values cannot be joined like lists, but equal ones do not contradict each
            // other and are kept once.
            QTest::addRow("%s: the same note in each", family)
                << anthropic
                << QList<Call> { { "emit_result", items({ "a" }, "n") }, { "emit_result", items({ "b" }, "n") } }
                << items({ "a", "b" }, "n") << false;
            QTest::addRow("%s: the note in one of them", family)
                << anthropic
                << QList<Call> { { "emit_result", items({ "a" }, "n") }, { "emit_result", items({ "b" }) } }
                << items({ "a", "b" }, "n") << false;
            // Joining must not double the items: [a, b] with [a, b] stays [a, b].
            QTest::addRow("%s: the call repeated whole", family)
                << anthropic
                << QList<Call> { { "emit_result", items({ "a", "b" }, "n") },
                       { "emit_result", items({ "a", "b" }, "n") } }
                << items({ "a", "b" }, "n") << false;
            QTest::addRow("%s: an item of the first call again in the second", family)
                << anthropic
                << QList<Call> { { "emit_result", items({ "a" }) }, { "emit_result", items({ "a", "b" }) } }
                << items({ "a", "b" }) << false;
            // Raw texts are needed here, because compact() would write both calls with the same
            // spacing and key order.
            QTest::addRow("%s: the call repeated, its keys in another order and spaced otherwise", family)
                << anthropic
                << QList<Call> { { "emit_result", {}, u"{\"items\":[\"a\",\"b\"],\"note\":\"n\"}"_s },
                       { "emit_result", {}, u"{ \"note\" : \"n\",\n  \"items\" : [ \"a\", \"b\" ] }"_s } }
                << items({ "a", "b" }, "n") << false;
            // Items are compared without regard to outer white space, and the spelling of the
            // first call is kept.
            QTest::addRow("%s: the call repeated, its texts ending in a space", family)
                << anthropic
                << QList<Call> { { "emit_result", items({ "a", "b" }, "n") },
                       { "emit_result", items({ "a ", "b " }, "n ") } }
                << items({ "a", "b" }, "n") << false;
            QTest::addRow("%s: the call repeated in another letter case", family)
                << anthropic
                << QList<Call> { { "emit_result", items({ "Dense retrieval" }, "On BM25") },
                       { "emit_result", items({ "dense Retrieval" }, "on bm25") } }
                << items({ "Dense retrieval" }, "On BM25") << false;
            // A run of spaces inside an item counts as one, so " a  b" repeats "a b" and only c is
            // added.
            QTest::addRow("%s: an item again, spaced otherwise within", family)
                << anthropic
                << QList<Call> { { "emit_result", items({ "a b" }) }, { "emit_result", items({ " a  b", "c" }) } }
                << items({ "a b", "c" }) << false;
            // Guards against too loose a comparison: if signs were dropped, C, C# and C++ would
            // become one item, and so would OPT-1.3B and OPT-13B.
            QTest::addRow("%s: control: items that differ by a sign", family)
                << anthropic
                << QList<Call> { { "emit_result", items({ "C", "OPT-1.3B" }) },
                       { "emit_result", items({ "C#", "C++", "OPT-13B" }) } }
                << items({ "C", "OPT-1.3B", "C#", "C++", "OPT-13B" }) << false;
            QTest::addRow("%s: half the items each, and one in both", family)
                << anthropic
                << QList<Call> { { "emit_result", items({ "a", "b" }) }, { "emit_result", items({ "b", "c" }) } }
                << items({ "a", "b", "c" }) << false;
            // Two different notes cannot both be kept and neither has precedence, so the lists are
            // not joined either and the second attempt is asked.
            QTest::addRow("%s: notes that differ", family)
                << anthropic
                << QList<Call> { { "emit_result", items({ "a" }, "n") }, { "emit_result", items({ "b" }, "m") } }
                << items({ "whole" }) << true;
            // The first call is whole and would fit the form alone, but taking it would lose the
            // items of the second without notice.
            QTest::addRow("%s: a second call that does not parse", family)
                << anthropic
                << QList<Call> { { "emit_result", items({ "a" }) }, { "emit_result", {}, "{\"items\": [\"b\"" } }
                << items({ "whole" }) << true;
        }
    }
    void severalCallsOfTheTool()
    {
        QFETCH(bool, anthropic);
        QFETCH(QList<Call>, calls);
        QFETCH(QJsonObject, expected);
        QFETCH(bool, refused);

        useClient(anthropic);
        answer(anthropic, QString(), calls);
        // A value that occurs in none of the calls, so the result shows whether it came from the
        // second attempt.
        answer(anthropic, u"{\"items\":[\"whole\"]}"_s);
        StructuredCallSpec spec = specFor();
        spec.schema = QJsonObject { { "type", "object" },
            { "properties",
                QJsonObject {
                    { "items", QJsonObject { { "type", "array" }, { "items", QJsonObject { { "type", "string" } } } } },
                    { "note", QJsonObject { { "type", "string" } } } } },
            { "required", QJsonArray { "items" } } };
        if (refused)
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(u"^StructuredCall: the tool calls were refused whole \\("_s));
        Outcome outcome(StructuredCall::start(m_client.get(), spec, this));
        QVERIFY(outcome.waitForEnd());
        QCOMPARE(outcome.error(), QString());
        QCOMPARE(outcome.object(), expected);
        // A joined answer costs one request; a refusal costs a second one.
        QCOMPARE(m_server->requestCount(), refused ? 2 : 1);
    }

    void textWithSeveralObjects_data()
    {
        QTest::addColumn<bool>("anthropic");
        QTest::addColumn<bool>("judged"); // the caller tells the answer from an example
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title"); // of the object taken; empty: failed as unclear
        for (const bool anthropic : { true, false }) {
            const char *family = anthropic ? "anthropic" : "openai";
            QTest::addRow("%s: the answer, then an example", family)
                << anthropic << true << u"{\"title\":\"Real\"} (had it none: {\"title\":\"Example\"})"_s << u"Real"_s;
            QTest::addRow("%s: an example, then the answer", family)
                << anthropic << true << u"Like {\"title\":\"Example\"}; mine: {\"title\":\"Real\"}"_s << u"Real"_s;
            // Two equal answers leave nothing to choose, so this is not treated as unclear.
            QTest::addRow("%s: the answer twice", family)
                << anthropic << true << u"{\"title\":\"Real\"} again {\"title\":\"Real\"}"_s << u"Real"_s;
            // Case and spacing are ignored when answers are compared, so these two count as one
            // and the first spelling is returned.
            QTest::addRow("%s: the answer twice, spaced and cased otherwise", family)
                << anthropic << true << u"{\"title\":\"Real one\"} again {\"title\":\"Real  ONE \"}"_s
                << u"Real one"_s;
            // Both pass the caller's test but differ, and position is no reason to prefer one.
            QTest::addRow("%s: two answers", family)
                << anthropic << true << u"{\"title\":\"Real one\"} or {\"title\":\"Real two\"}"_s << QString();
            // Neither passes the caller's test. Falling back on the last would hand on an example
            // as if it were the answer.
            QTest::addRow("%s: two examples", family)
                << anthropic << true << u"{\"title\":\"A\"} or {\"title\":\"B\"}"_s << QString();
            // With one object there is nothing to choose between, so it is taken although the
            // caller's test says no.
            QTest::addRow("%s: one object, no answer", family)
                << anthropic << true << u"{\"title\":\"Example\"}"_s << u"Example"_s;
            // Without a test from the caller the last object of the form is taken, here the
            // example.
            QTest::addRow("%s: control, not judged: the last", family)
                << anthropic << false << u"{\"title\":\"Real\"} (had it none: {\"title\":\"Example\"})"_s
                << u"Example"_s;
        }
    }
    // A reply text holding an answer and an example of the form, in either
    // order: the caller's judgement takes the answer; where it cannot tell
    // one, the call asks once more and then fails saying the answer was
    // unclear.
    void textWithSeveralObjects()
    {
        QFETCH(bool, anthropic);
        QFETCH(bool, judged);
        QFETCH(QString, text);
        QFETCH(QString, title);
        useClient(anthropic);
        answer(anthropic, text);
        // Queued twice because an unclear text leads to a second attempt, which has to be just as
        // unclear for the call to fail.
        answer(anthropic, text);
        StructuredCallSpec spec = specFor();
        // Stands in for a caller's knowledge: titles that begin with "Real" are answers. The
        // control row leaves the test unset.
        if (judged)
            spec.isAnswer = [](const QJsonObject &o) { return o.value("title"_L1).toString().startsWith("Real"_L1); };
        // An empty title marks the rows that end unclear. They log the warning once per attempt;
        // in the other rows the loop does not run and no warning is expected.
        for (int attempt = 0; title.isEmpty() && attempt < 2; ++attempt)
            QTest::ignoreMessage(QtWarningMsg, "StructuredCall: the reply text holds several answers of the form");
        Outcome outcome(StructuredCall::start(m_client.get(), spec, this));
        QVERIFY(outcome.waitForEnd());
        QCOMPARE(outcome.object().value("title"_L1).toString(), title);
        QCOMPARE(outcome.error(),
            title.isEmpty() ? u"The model's answer was unclear: it held several answers, and none could be told to be "
                              "the one asked for. Run it again."_s
                            : QString());
        QCOMPARE(m_server->requestCount(), title.isEmpty() ? 2 : 1);
    }

    // An answer that stopped at the output limit is incomplete, whatever it
    // holds: it is never taken, the same request is not sent again to stop
    // at the same place, and the failure says what to change.
    void cutOffAnswer_data()
    {
        QTest::addColumn<bool>("anthropic");
        QTest::addColumn<bool>("firstFails");
        QTest::addColumn<QList<Call>>("calls");
        QTest::addColumn<QString>("text");

        // Ends inside a string, so it cannot be parsed as it stands.
        const QString cutJson = u"{\"title\": \"A long ti"_s;
        for (const bool anthropic : { true, false }) {
            const char *family = anthropic ? "anthropic" : "openai";
            QTest::addRow("%s: a tool call cut off", family)
                << anthropic << false << QList<Call> { { "emit_result", {}, cutJson } } << QString();
            // The first call is complete and fits the schema; it is refused because the reply as a
            // whole stopped early.
            QTest::addRow("%s: a whole call, then a second one cut off", family)
                << anthropic << false << QList<Call> { { "emit_result", result }, { "emit_result", {}, cutJson } }
                << QString();
            // The object in the text is complete too, which shows that the stop reason decides and
            // not whether JSON can be found.
            QTest::addRow("%s: an object, then more text cut off", family)
                << anthropic << false << QList<Call>() << QString::fromUtf8(compact(result)) + u" and then"_s;
            // Here the cut happens in the second attempt, so two requests are right. In the other
            // rows the first reply is already final.
            QTest::addRow("%s: tools refused, then the text cut off", family)
                << anthropic << true << QList<Call>() << cutJson;
        }
    }
    void cutOffAnswer()
    {
        QFETCH(bool, anthropic);
        QFETCH(bool, firstFails);
        QFETCH(QList<Call>, calls);
        QFETCH(QString, text);

        useClient(anthropic);
        // The services use different words for the same event: a stop reason of max_tokens in one,
        // a finish reason of length in the other.
        const QString limit = anthropic ? u"max_tokens"_s : u"length"_s;
        const QString path = anthropic ? u"/v1/messages"_s : u"/v1/chat/completions"_s;
        if (firstFails) {
            m_server->addResponse(
                "POST", path, Response::json(400, R"({"error":{"message":"tools are not supported"}})"));
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"^StructuredCall: tool call refused"_s));
        }
        m_server->addResponse(
            "POST", path, anthropic ? anthropicAnswer(text, calls, limit) : openAiAnswer(text, calls, limit));
        // Should a second request go out, it would be answered whole.
        answer(anthropic, QString(), { { "emit_result", result } });
        StructuredCallSpec spec = specFor();
        // Differs from the default of 8192, so the number in the message has to come from the
        // spec.
        spec.maxTokens = 2048;
        const QString cutOff = u"The model's answer was cut off: it reached the limit of 2048 output tokens before it "
                               "was complete. Raise “Max output tokens” in Settings → Interpretation, then run it "
                               "again."_s;
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(u"^StructuredCall failed: The model's answer was cut off"_s));
        Outcome outcome(StructuredCall::start(m_client.get(), spec, this));
        bool saidCutOff = false;
        // The flag is read inside the handler, while the call is sure to exist; it deletes itself
        // after its end and could be gone once the wait returns.
        connect(outcome.call, &StructuredCall::failed, this, [&] { saidCutOff = outcome.call->wasCutOff(); });
        QVERIFY(outcome.waitForEnd());
        QCOMPARE(outcome.error(), cutOff);
        QVERIFY(saidCutOff);
        QCOMPARE(outcome.succeeded.size(), 0);
        // One request where the first reply was cut off, as repeating it under the same limit
        // would bring nothing new.
        QCOMPARE(m_server->requestCount(), firstFails ? 2 : 1);
    }

    void noClient()
    {
        QPointer<OpenAiClient> gone(new OpenAiClient);
        StructuredCall *call = StructuredCall::start(gone, specFor(), this);
        // Deleted after start() but before the event loop runs. The call must therefore look at
        // the client again when it comes to send, and not rely on the pointer it was given.
        delete gone.data();
        // With no client there is no model name to log, so a dash stands in its place. Attempt 0
        // shows that no second attempt was made.
        QTest::ignoreMessage(QtWarningMsg,
            "StructuredCall failed: No model is configured. | model: - | maxTokens: 8192 | promptChars: 15 | "
            "attempt: 0");
        // The call has not reported anything yet, because it does its work from the event loop;
        // the spies can still be attached here.
        Outcome outcome(call);
        QVERIFY(outcome.waitForEnd());
        QCOMPARE(outcome.error(), QStringLiteral("No model is configured."));
    }

    // A client without a key ends its replies before returning them; the call
    // still ends, with the client's own reason.
    void clientWithoutKey()
    {
        useClient(false);
        m_client->setApiKey(QString());
        // A missing key is handled like any other error of the first attempt: it is logged, and
        // the second attempt then fails for the same reason and ends the call.
        QTest::ignoreMessage(
            QtInfoMsg, "StructuredCall: tool call refused (No API key configured.); retrying without tools");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^StructuredCall failed: No API key")));
        Outcome outcome(StructuredCall::start(m_client.get(), specFor(), this));
        QVERIFY(outcome.waitForEnd());
        QCOMPARE(outcome.error(), QStringLiteral("No API key configured."));
        // Both attempts ended inside the client, so nothing reached the network.
        QCOMPARE(m_server->requestCount(), 0);
    }

    void cancelBeforeSending()
    {
        useClient(true);
        answer(true, QString(), { { "emit_result", result } });
        Outcome outcome(StructuredCall::start(m_client.get(), specFor(), this));
        // Comes before the event loop has run, so the request has not gone out yet.
        outcome.call->cancel();
        // Gives a request or signal that slipped through time to show up, and lets the call be
        // deleted.
        QTest::qWait(200);
        QCOMPARE(m_server->requestCount(), 0);
        QCOMPARE(outcome.succeeded.size() + outcome.failed.size(), 0);
        QVERIFY(!outcome.call);
    }

    void cancelInFlight()
    {
        useClient(true);
        // The reply never finishes, so the request is certain to be in flight when it is
        // cancelled.
        m_server->addDefaultResponse(Response::stall());
        Outcome outcome(StructuredCall::start(m_client.get(), specFor(), this));
        // Without this wait the cancel could come before sending, which is the case of the test
        // above.
        QVERIFY(m_server->waitForRequests(1));
        outcome.call->cancel();
        outcome.call->cancel(); // twice is harmless
        // The closed connection shows that the request itself was abandoned and not merely its
        // result ignored.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnectionCount(), 0, TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!outcome.call, TestWaits::SlowMs);
        // A second attempt or a late signal would need a turn of the event loop, so the counts are
        // read after a short wait.
        QTest::qWait(100);
        QCOMPARE(outcome.succeeded.size() + outcome.failed.size(), 0);
        QCOMPARE(m_server->requestCount(), 1); // no second attempt
        // Replies are children of their client, so one left behind would be found here.
        QVERIFY(m_client->findChildren<LlmReply *>().isEmpty());
    }

    void cancelAfterTheEnd()
    {
        useClient(true);
        answer(true, QString(), { { "emit_result", result } });
        Outcome outcome(StructuredCall::start(m_client.get(), specFor(), this));
        bool cancelled = false;
        connect(outcome.call, &StructuredCall::succeeded, this, [&] {
            // Cancels from inside the handler of the call's own signal. The call has to bear this
            // without a second signal and still delete itself.
            outcome.call->cancel();
            cancelled = true;
        });
        QVERIFY(outcome.waitForEnd());
        QVERIFY(cancelled);
        QCOMPARE(outcome.succeeded.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!outcome.call, TestWaits::SlowMs);
    }

    // The parent's end ends the call: its request is abandoned and its reply
    // goes, so that a retired client is not kept alive for it.
    void parentDestroyedInFlight()
    {
        useClient(false);
        m_server->addDefaultResponse(Response::stall());
        // A plain pointer, because the test itself deletes the parent in the middle of the
        // request.
        auto *parent = new QObject;
        Outcome outcome(StructuredCall::start(m_client.get(), specFor(), parent));
        QVERIFY(m_server->waitForRequests(1));
        delete parent;
        // A child is destroyed together with its parent, so no waiting is needed. The reply
        // belongs to the client and may take a little longer, hence the timed checks below.
        QVERIFY(!outcome.call);
        QTRY_VERIFY_WITH_TIMEOUT(m_client->findChildren<LlmReply *>().isEmpty(), TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnectionCount(), 0, TestWaits::SlowMs);
        // The end of the parent is no failure of the call, and no signal is sent for it.
        QCOMPARE(outcome.succeeded.size() + outcome.failed.size(), 0);
    }

    void clientDestroyedInFlight_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::newRow("first attempt") << 0;
        QTest::newRow("second attempt") << 1;
    }

    // The reply goes with its client; the call still ends, with a failure.
    void clientDestroyedInFlight()
    {
        QFETCH(int, attempt);
        useClient(true);
        // The error uses up the first attempt, so that the stalled reply is met by the second.
        if (attempt == 1)
            m_server->addResponse("POST", QStringLiteral("/v1/messages"), Response::json(500, R"({"error":"busy"})"));
        m_server->addResponse("POST", QStringLiteral("/v1/messages"), Response::stall());
        Outcome outcome(StructuredCall::start(m_client.get(), specFor(), this));
        // Waits until the attempt under test is in flight: one request for the first, two for the
        // second.
        QVERIFY(m_server->waitForRequests(attempt + 1));
        // Destroys the reply as well, so the call cannot count on an ordinary end from it and has
        // to notice the loss itself.
        m_client.reset();
        QVERIFY(outcome.waitForEnd());
        QCOMPARE(outcome.failed.size(), 1);
        // The same message as for a client that was gone from the start, in whichever attempt it
        // happens.
        QCOMPARE(outcome.error(), QStringLiteral("No model is configured."));
        QTRY_VERIFY_WITH_TIMEOUT(!outcome.call, TestWaits::SlowMs);
    }

private:
    // Gives the client a key, a model and the server's address. The key matters because a client
    // without one ends its replies before sending; the OpenAI model name appears in the expected
    // log lines.
    void useClient(bool anthropic)
    {
        if (anthropic)
            m_client = std::make_unique<AnthropicClient>();
        else
            m_client = std::make_unique<OpenAiClient>();
        m_client->setApiKey(QStringLiteral("sk-test"));
        m_client->setModel(QString::fromLatin1(anthropic ? "claude-test" : "gpt-test"));
        m_client->setBaseUrl(m_server->url());
    }

    // Queues one answer at the address of the chosen service. The flag has to match the one given
    // to useClient(), or the request would go to a path with no answer. Several answers for one
    // path are handed out in the order they were queued.
    void answer(bool anthropic, const QString &text, const QList<Call> &calls = {})
    {
        m_server->addResponse("POST",
            anthropic ? QStringLiteral("/v1/messages") : QStringLiteral("/v1/chat/completions"),
            anthropic ? anthropicAnswer(text, calls) : openAiAnswer(text, calls));
    }

    std::unique_ptr<LoopbackHttpServer> m_server;
    // Held by the base class, so the tests run the same code for either service.
    std::unique_ptr<LlmClient> m_client;
};

QTEST_MAIN(TestStructuredCall)
#include "tst_structuredcall.moc"
