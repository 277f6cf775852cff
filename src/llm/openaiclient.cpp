/*
 * Turns an LlmRequest into the JSON body of a chat-completions call and feeds the answer back into
 * an LlmReply. A streamed answer comes in as one payload after another, and fragments of tool
 * calls gather in a table that lives across them until the end of the answer moves them into the
 * reply. An unstreamed answer is read in one step. In both cases the tool calls must be in the
 * reply before it is finished, because StructuredCall reads them at that moment. A request refused
 * over its temperature is posted again without one, and the client remembers this for later
 * requests.
 */
#include "llm/openaiclient.h"

#include "llm/llmreply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMap>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

namespace {

using ToolTable = QMap<int, StreamedToolCall>;

// The picture travels inside the JSON as a data URL, always labelled PNG, so other formats would
// be mislabelled. Base64 turns 3 bytes into 4 characters: a 300 KB image adds about 400 KB to the
// body.
QJsonObject imageItem(const QByteArray &png)
{
    return QJsonObject { { QStringLiteral("type"), QStringLiteral("image_url") },
        { QStringLiteral("image_url"),
            QJsonObject { { QStringLiteral("url"),
                QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()) } } } };
}

QJsonObject textItem(const QString &text)
{
    return QJsonObject { { QStringLiteral("type"), QStringLiteral("text") }, { QStringLiteral("text"), text } };
}

// The content is a QJsonValue because callers pass three shapes: a plain string, an array of
// items, or null.
QJsonObject roleContent(const QString &role, const QJsonValue &content)
{
    return QJsonObject { { QStringLiteral("role"), role }, { QStringLiteral("content"), content } };
}

// An assistant turn of the history that holds structured parts: its text and
// the tool calls it made, in the one object the protocol allows.
QJsonObject assistantObject(const LlmMessage &message)
{
    // Several text parts are joined with nothing between them: "ab" and "cd" become "abcd". Images
    // and tool results in an assistant turn are passed over.
    QString text;
    QJsonArray toolCalls;
    for (const LlmContentPart &part : message.parts) {
        if (part.kind == LlmContentPart::Kind::Text) {
            text += part.text;
        } else if (part.kind == LlmContentPart::Kind::ToolUse) {
            // The protocol wants the arguments as a string holding JSON, not as a nested object,
            // so the input is serialised here and then escaped once more with the whole body.
            toolCalls.append(
                QJsonObject { { QStringLiteral("id"), part.id }, { QStringLiteral("type"), QStringLiteral("function") },
                    { QStringLiteral("function"),
                        QJsonObject { { QStringLiteral("name"), part.name },
                            { QStringLiteral("arguments"),
                                QString::fromUtf8(QJsonDocument(part.input).toJson(QJsonDocument::Compact)) } } } });
        }
    }
    // A turn that only calls tools gets an explicit null as its content, so the member is present
    // either way.
    QJsonObject object = roleContent(QStringLiteral("assistant"), text.isEmpty() ? QJsonValue() : QJsonValue(text));
    if (!toolCalls.isEmpty())
        object.insert(QStringLiteral("tool_calls"), toolCalls);
    return object;
}

// Any other turn with parts: its tool results first, each an object of its
// own, then one user object with the text and image items.
void appendPartObjects(QJsonArray &messages, const LlmMessage &message)
{
    // Text and images wait here while tool results go straight into the messages. The protocol
    // expects the results right after the assistant turn that made the calls, so parts in the
    // order text, result A, result B go out as A, B, then the user object.
    QJsonArray items;
    for (const LlmContentPart &part : message.parts) {
        switch (part.kind) {
        case LlmContentPart::Kind::ToolResult:
            messages.append(QJsonObject { { QStringLiteral("role"), QStringLiteral("tool") },
                { QStringLiteral("tool_call_id"), part.id }, { QStringLiteral("content"), part.text } });
            break;
        case LlmContentPart::Kind::Text:
            items.append(textItem(part.text));
            break;
        case LlmContentPart::Kind::Image:
            items.append(imageItem(part.image));
            break;
        case LlmContentPart::Kind::ToolUse:
            break;
        }
    }
    // A turn made of tool results alone adds no user object.
    if (!items.isEmpty())
        messages.append(roleContent(QStringLiteral("user"), items));
}

// Each message is read from the first of its forms that is filled: parts, then images with
// content, then content alone. When there are parts, the images and content are ignored. One
// message can become several objects, so the array may be longer than the history.
QJsonArray buildMessages(const LlmRequest &request)
{
    QJsonArray messages;
    if (!request.system.isEmpty())
        messages.append(roleContent(QStringLiteral("system"), request.system));
    for (const LlmMessage &message : request.messages) {
        if (!message.parts.isEmpty()) {
            if (message.role == QLatin1String("assistant"))
                messages.append(assistantObject(message));
            else
                appendPartObjects(messages, message);
        } else if (!message.images.isEmpty()) {
            QJsonArray items;
            for (const QByteArray &png : message.images)
                items.append(imageItem(png));
            // An empty text adds no item, so a turn may consist of images only.
            if (!message.content.isEmpty())
                items.append(textItem(message.content));
            messages.append(roleContent(message.role, items));
        } else {
            messages.append(roleContent(message.role, message.content));
        }
    }
    return messages;
}

// post() fills this by position, and both members are bool: swapping their order would still
// compile but exchange their meanings.
struct BodyOptions
{
    bool completionTokens = false; // "max_completion_tokens" in place of "max_tokens"
    bool temperature = true;
};

QByteArray requestBody(const LlmRequest &request, const QString &model, BodyOptions options)
{
    QJsonObject body { { QStringLiteral("model"), model }, { QStringLiteral("messages"), buildMessages(request) },
        { options.completionTokens ? QStringLiteral("max_completion_tokens") : QStringLiteral("max_tokens"),
            request.maxTokens },
        { QStringLiteral("stream"), request.stream } };
    // The key is left out altogether when the temperature is unwanted; a zero would still be a
    // temperature to the server.
    if (options.temperature)
        body.insert(QStringLiteral("temperature"), request.temperature);
    if (!request.tools.isEmpty()) {
        QJsonArray tools;
        for (const LlmToolSpec &tool : request.tools)
            tools.append(QJsonObject { { QStringLiteral("type"), QStringLiteral("function") },
                { QStringLiteral("function"),
                    QJsonObject { { QStringLiteral("name"), tool.name },
                        { QStringLiteral("description"), tool.description },
                        { QStringLiteral("parameters"), tool.inputSchema } } } });
        body.insert(QStringLiteral("tools"), tools);
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// The message of an "error" member, or the empty text when it carries none.
QString errorMessage(const QJsonValue &error)
{
    if (error.isObject())
        return error.toObject().value(QLatin1String("message")).toString();
    return error.toString();
}

// Services send the error as an object or as a bare string. {"message":"x"} and "x" both give "x",
// while {"code":5} gives an empty message and so the general text.
QString gatewayErrorText(const QJsonValue &error)
{
    const QString message = errorMessage(error);
    return message.isEmpty() ? OpenAiClient::tr("The LLM gateway reported an error.") : message;
}

// A missing key reads as undefined and an explicit null as null; both count as absent. Streams
// commonly send "finish_reason": null in running chunks, which would otherwise end the reply at
// its first chunk.
bool isPresent(const QJsonValue &value)
{
    return !value.isUndefined() && !value.isNull();
}

// An error answer that blames the sampling temperature: its "param" names it,
// or its message does.
bool refusesTemperature(int status, const QByteArray &body)
{
    if (status != 400)
        return false;
    // A body that is not JSON gives an empty object here, so both tests below come out false.
    const QJsonValue error = QJsonDocument::fromJson(body).object().value(QLatin1String("error"));
    const QLatin1String name("temperature");
    if (error.toObject().value(QLatin1String("param")).toString() == name)
        return true;
    return errorMessage(error).contains(name, Qt::CaseInsensitive);
}

void flushToolCalls(LlmReply *reply, ToolTable &tools)
{
    // QMap keeps its keys in ascending order: calls go out by index.
    for (const StreamedToolCall &call : std::as_const(tools))
        reply->addToolCall(call.toToolCall());
    // Emptying the table keeps a second flush, such as one for a "[DONE]" after a finish reason,
    // from adding the same calls again.
    tools.clear();
}

void handleEvent(LlmReply *reply, ToolTable &tools, QByteArrayView payload)
{
    if (payload == "[DONE]") {
        flushToolCalls(reply, tools);
        reply->finish();
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toByteArray(), &parseError);
    // The framing also passes on empty data lines; these and unreadable payloads are skipped
    // without failing the reply.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return;
    const QJsonObject event = doc.object();
    const QJsonValue error = event.value(QLatin1String("error"));
    if (isPresent(error)) {
        reply->fail(gatewayErrorText(error));
        return;
    }
    const QJsonArray choices = event.value(QLatin1String("choices")).toArray();
    if (choices.isEmpty())
        return; // usage-only chunks and the like
    const QJsonObject choice = choices.first().toObject();
    const QJsonObject delta = choice.value(QLatin1String("delta")).toObject();
    // A receiver of the chunk may delete the reply.
    const QPointer<LlmReply> alive(reply);
    reply->appendChunk(delta.value(QLatin1String("content")).toString());
    if (!alive)
        return;
    const QJsonValue toolCalls = delta.value(QLatin1String("tool_calls"));
    if (toolCalls.isArray()) {
        for (const QJsonValue &item : toolCalls.toArray()) {
            const QJsonObject fragment = item.toObject();
            // Fragments with the same index belong to one call, and a new index creates its entry.
            // For example, index 0 may first bring an id, a name and the arguments {"a", then only
            // :1} in a later event. A missing index counts as 0.
            StreamedToolCall &entry = tools[fragment.value(QLatin1String("index")).toInt(0)];
            const QString id = fragment.value(QLatin1String("id")).toString();
            // Later fragments usually carry no id or name, which read as empty and must not wipe
            // the ones already kept.
            if (!id.isEmpty())
                entry.id = id;
            const QJsonObject function = fragment.value(QLatin1String("function")).toObject();
            const QString name = function.value(QLatin1String("name")).toString();
            if (!name.isEmpty())
                entry.name = name;
            if (!entry.appendArguments(function.value(QLatin1String("arguments")).toString())) {
                // The calls gathered so far stay in the table and are not flushed, so no partly
                // received call reaches the reply from here.
                reply->failAndStop(StreamedToolCall::tooLargeText());
                return;
            }
        }
    }
    const QJsonValue finishReason = choice.value(QLatin1String("finish_reason"));
    if (isPresent(finishReason)) {
        // This runs after the content and fragments of the same event, since the last chunk may
        // still carry some. The stop reason and calls go in before finish(), after which the
        // receiver may read them.
        reply->setStopReason(finishReason.toString());
        flushToolCalls(reply, tools);
        reply->finish();
    }
}

void handleWholeAnswer(LlmReply *reply, const QJsonDocument &doc, const QJsonParseError &parseError)
{
    const QJsonObject answer = doc.object();
    const QJsonValue error = answer.value(QLatin1String("error"));
    // An error member is looked for first, so that the service's own message wins over the general
    // one below. Unparsable text gives an empty object, passes this test and fails at the next.
    if (isPresent(error)) {
        reply->fail(gatewayErrorText(error));
        return;
    }
    const QJsonArray choices = answer.value(QLatin1String("choices")).toArray();
    if (parseError.error != QJsonParseError::NoError || choices.isEmpty()) {
        reply->fail(OpenAiClient::tr("The server's answer could not be read."));
        return;
    }
    const QJsonObject choice = choices.first().toObject();
    reply->setStopReason(choice.value(QLatin1String("finish_reason")).toString());
    const QJsonObject message = choice.value(QLatin1String("message")).toObject();
    // Tool calls first: the whole text goes out as one chunk, whose receiver may delete the reply.
    for (const QJsonValue &item : message.value(QLatin1String("tool_calls")).toArray()) {
        const QJsonObject function = item.toObject().value(QLatin1String("function")).toObject();
        // The members are filled by position: id, name, arguments. Using the streaming type with
        // complete arguments makes both paths convert them through the same toToolCall().
        const StreamedToolCall call { item.toObject().value(QLatin1String("id")).toString(),
            function.value(QLatin1String("name")).toString(), function.value(QLatin1String("arguments")).toString() };
        reply->addToolCall(call.toToolCall());
    }
    reply->finishWithText(message.value(QLatin1String("content")).toString());
}

} // namespace

OpenAiClient::OpenAiClient(QObject *parent)
    : LlmClient(defaultBaseUrl(), parent)
{ }

QUrl OpenAiClient::defaultBaseUrl()
{
    return QUrl(QStringLiteral("https://api.openai.com"));
}

void OpenAiClient::post(LlmReply *reply, const LlmRequest &request)
{
    // Once a temperature has been refused, later requests leave it out from the start and save the
    // failed round trip.
    post(reply, request, !m_temperatureRefused);
}

void OpenAiClient::post(LlmReply *reply, const LlmRequest &request, bool withTemperature)
{
    QNetworkRequest http = jsonRequest(QStringLiteral("/v1/chat/completions"), request.stream);
    http.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + apiKey().toUtf8());

    // Each data line is a JSON chunk or "[DONE]" of its own, hence EveryDataLine. The table is
    // held by a shared pointer, so copies of the handler work on one table, and each post() makes
    // a new one: a resend starts with no fragments.
    AnswerReader reader = answerReader(
        reply, request.stream, SseFraming::PayloadRule::EveryDataLine,
        [reply, tools = std::make_shared<ToolTable>()](QByteArrayView payload) { handleEvent(reply, *tools, payload); },
        [reply](const QJsonDocument &doc, const QJsonParseError &error) { handleWholeAnswer(reply, doc, error); });
    // The handler is set only when a temperature was sent. The resend passes false and so has
    // none, which limits a request to one repeat here. The request is captured by value because
    // the caller's reference may be gone when the error arrives.
    if (withTemperature) {
        reader.onHttpError = [this, reply, request](int status, const QByteArray &body) {
            if (!refusesTemperature(status, body))
                return false;
            m_temperatureRefused = true;
            post(reply, request, false);
            return true;
        };
    }
    const BodyOptions options { m_officialEndpoint, withTemperature };
    // The body is built from copies of the request, model name and options taken now, so later
    // changes to the client's settings do not alter it.
    startExchange(
        reply, http, [request, model = model(), options] { return requestBody(request, model, options); },
        request.stream, std::move(reader));
}
