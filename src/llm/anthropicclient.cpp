/*
 * Turns a request into the JSON of the Messages API and feeds the answer into an LlmReply. post()
 * sets up the headers, a reader and a body builder, and hands them to startExchange(). A streamed
 * answer reaches handleEvent() one payload at a time, with a table that gathers tool calls until
 * their blocks end. An answer that is not streamed reaches handleWholeAnswer() in one piece. Both
 * paths end in the same calls on the reply: tool calls, stop reason, text, and a finish or a
 * failure.
 */
#include "llm/anthropicclient.h"

#include "llm/llmreply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMap>
#include <QNetworkRequest>

#include <memory>

namespace {

using ToolTable = QMap<int, StreamedToolCall>;

QJsonObject imageBlock(const QByteArray &png)
{
    return QJsonObject { { QStringLiteral("type"), QStringLiteral("image") },
        { QStringLiteral("source"),
            QJsonObject { { QStringLiteral("type"), QStringLiteral("base64") },
                { QStringLiteral("media_type"), QStringLiteral("image/png") },
                { QStringLiteral("data"), QString::fromLatin1(png.toBase64()) } } } };
}

QJsonObject textBlock(const QString &text)
{
    return QJsonObject { { QStringLiteral("type"), QStringLiteral("text") }, { QStringLiteral("text"), text } };
}

// Text leaves the switch and is built by the last line, which also catches a kind outside the
// enumeration.
QJsonObject partBlock(const LlmContentPart &part)
{
    switch (part.kind) {
    case LlmContentPart::Kind::Text:
        break;
    case LlmContentPart::Kind::Image:
        return imageBlock(part.image);
    case LlmContentPart::Kind::ToolUse:
        return QJsonObject { { QStringLiteral("type"), QStringLiteral("tool_use") }, { QStringLiteral("id"), part.id },
            { QStringLiteral("name"), part.name }, { QStringLiteral("input"), part.input } };
    case LlmContentPart::Kind::ToolResult:
        return QJsonObject { { QStringLiteral("type"), QStringLiteral("tool_result") },
            { QStringLiteral("tool_use_id"), part.id }, { QStringLiteral("content"), part.text } };
    }
    return textBlock(part.text);
}

// An "error" that is not an object, or has no string message, converts to an empty value on the
// way and gives the general text instead.
QString errorMessage(const QJsonObject &object)
{
    const QJsonValue message = object.value(QLatin1String("error")).toObject().value(QLatin1String("message"));
    return message.isString() ? message.toString() : AnthropicClient::tr("Anthropic error");
}

// The first form that is present wins: parts, then images, then the plain string. With parts set,
// the message's images and content are not sent, so a caller must put everything into the parts.
QJsonValue buildContent(const LlmMessage &message)
{
    if (!message.parts.isEmpty()) {
        QJsonArray blocks;
        for (const LlmContentPart &part : message.parts)
            blocks.append(partBlock(part));
        return blocks;
    }
    if (!message.images.isEmpty()) {
        QJsonArray blocks;
        for (const QByteArray &png : message.images)
            blocks.append(imageBlock(png));
        // Text follows the images, and an empty text gets no block, so a message of images alone
        // holds only image blocks.
        if (!message.content.isEmpty())
            blocks.append(textBlock(message.content));
        return blocks;
    }
    return message.content;
}

QByteArray requestBody(const LlmRequest &request, const QString &model)
{
    QJsonObject body { { QStringLiteral("model"), model }, { QStringLiteral("max_tokens"), request.maxTokens },
        { QStringLiteral("temperature"), request.temperature }, { QStringLiteral("stream"), request.stream } };
    // The API takes the system prompt as a field of its own, not as a message with a role; it is
    // left out when empty.
    if (!request.system.isEmpty())
        body.insert(QStringLiteral("system"), request.system);

    QJsonArray messages;
    for (const LlmMessage &message : request.messages)
        messages.append(QJsonObject {
            { QStringLiteral("role"), message.role }, { QStringLiteral("content"), buildContent(message) } });
    body.insert(QStringLiteral("messages"), messages);

    if (!request.tools.isEmpty()) {
        QJsonArray tools;
        for (const LlmToolSpec &tool : request.tools)
            tools.append(QJsonObject { { QStringLiteral("name"), tool.name },
                { QStringLiteral("description"), tool.description },
                { QStringLiteral("input_schema"), tool.inputSchema } });
        body.insert(QStringLiteral("tools"), tools);
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Handles one event of the stream. The events of one content block share an index, which is the
// key into tools; only tool_use blocks get an entry there. Payloads that are not a JSON object and
// event types not named here, such as a ping, are passed over without failing the reply.
void handleEvent(LlmReply *reply, ToolTable &tools, QByteArrayView payload)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return;
    const QJsonObject event = doc.object();
    const QString type = event.value(QLatin1String("type")).toString();
    const int index = event.value(QLatin1String("index")).toInt(0);

    if (type == QLatin1String("content_block_start")) {
        const QJsonObject block = event.value(QLatin1String("content_block")).toObject();
        if (block.value(QLatin1String("type")).toString() == QLatin1String("tool_use"))
            tools.insert(index,
                StreamedToolCall {
                    block.value(QLatin1String("id")).toString(), block.value(QLatin1String("name")).toString(), {} });
    } else if (type == QLatin1String("content_block_delta")) {
        const QJsonObject delta = event.value(QLatin1String("delta")).toObject();
        const QString deltaType = delta.value(QLatin1String("type")).toString();
        if (deltaType == QLatin1String("text_delta")) {
            reply->appendChunk(delta.value(QLatin1String("text")).toString());
        } else if (deltaType == QLatin1String("input_json_delta")) {
            // The arguments come as pieces of JSON text, such as {"a": and then 1}, that need not
            // parse alone, so they are only collected here. A piece whose index has no entry is
            // ignored; one that appendArguments() refuses ends the exchange.
            const auto entry = tools.find(index);
            if (entry != tools.end() && !entry->appendArguments(delta.value(QLatin1String("partial_json")).toString()))
                reply->failAndStop(StreamedToolCall::tooLargeText());
        }
    } else if (type == QLatin1String("content_block_stop")) {
        // Text blocks end with this event too, but have no entry and so add no call.
        const auto entry = tools.constFind(index);
        if (entry != tools.constEnd()) {
            // The call is copied out before the erase, which invalidates the iterator. With the
            // entry gone, a repeated stop for the same index adds nothing.
            const LlmToolCall call = entry->toToolCall();
            tools.erase(entry);
            reply->addToolCall(call);
        }
    } else if (type == QLatin1String("message_delta")) {
        // The stop reason arrives here, ahead of the message_stop that finishes the reply.
        reply->setStopReason(
            event.value(QLatin1String("delta")).toObject().value(QLatin1String("stop_reason")).toString());
    } else if (type == QLatin1String("message_stop")) {
        reply->finish();
    } else if (type == QLatin1String("error")) {
        reply->fail(errorMessage(event));
    }
}

// A document that failed to parse gives an empty object, so it passes the error check and is
// caught by the test of parseError and content below.
void handleWholeAnswer(LlmReply *reply, const QJsonDocument &doc, const QJsonParseError &parseError)
{
    const QJsonObject answer = doc.object();
    // An "error" of null counts as no error, the same as a missing one.
    const QJsonValue error = answer.value(QLatin1String("error"));
    if (!error.isUndefined() && !error.isNull()) {
        reply->fail(errorMessage(answer));
        return;
    }
    const QJsonValue content = answer.value(QLatin1String("content"));
    if (parseError.error != QJsonParseError::NoError || !content.isArray()) {
        reply->fail(AnthropicClient::tr("The server's answer could not be read."));
        return;
    }
    reply->setStopReason(answer.value(QLatin1String("stop_reason")).toString());
    // Text blocks are joined in order with nothing between them: "ab" and "c" become "abc". Tool
    // calls are added on the way, before the reply is finished with the text.
    QString text;
    for (const QJsonValue &item : content.toArray()) {
        const QJsonObject block = item.toObject();
        const QString type = block.value(QLatin1String("type")).toString();
        if (type == QLatin1String("text"))
            text += block.value(QLatin1String("text")).toString();
        else if (type == QLatin1String("tool_use"))
            reply->addToolCall(LlmToolCall { block.value(QLatin1String("id")).toString(),
                block.value(QLatin1String("name")).toString(), block.value(QLatin1String("input")).toObject() });
    }
    reply->finishWithText(text);
}

} // namespace

AnthropicClient::AnthropicClient(QObject *parent)
    : LlmClient(defaultBaseUrl(), parent)
{ }

QUrl AnthropicClient::defaultBaseUrl()
{
    return QUrl(QStringLiteral("https://api.anthropic.com"));
}

void AnthropicClient::post(LlmReply *reply, const LlmRequest &request)
{
    QNetworkRequest http = jsonRequest(QStringLiteral("/v1/messages"), request.stream);
    http.setRawHeader(QByteArrayLiteral("x-api-key"), apiKey().toUtf8());
    http.setRawHeader(QByteArrayLiteral("anthropic-version"), QByteArrayLiteral("2023-06-01"));

    // Each exchange gets a table of its own, as block indexes start again with every answer. The
    // lambda's captures are const; the shared pointer still lets it change the table and keeps it
    // alive as long as the handler.
    AnswerReader reader = answerReader(
        reply, request.stream, SseFraming::PayloadRule::LastDataLine,
        [reply, tools = std::make_shared<ToolTable>()](QByteArrayView payload) { handleEvent(reply, *tools, payload); },
        [reply](const QJsonDocument &doc, const QJsonParseError &error) { handleWholeAnswer(reply, doc, error); });
    // The builder holds copies of the request and the model name, so changing the client's model
    // later does not alter this body.
    startExchange(
        reply, http, [request, model = model()] { return requestBody(request, model); }, request.stream,
        std::move(reader));
}
