#pragma once

#include "loopbackhttpserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>

// The two model dialects a translation request may speak, as the loopback
// stand-in answers them: Anthropic message events and OpenAI-style chunks.
namespace TranslationStandIn {

enum class Dialect { Anthropic, OpenAi };

inline QString provider(Dialect dialect)
{
    // A provider name without an official address takes the stand-in's address; only
    // the OpenAI family speaks chunks, every other name speaks Anthropic events.
    return dialect == Dialect::Anthropic ? QStringLiteral("anthropic-compatible") : QStringLiteral("openai-compatible");
}

inline QString path(Dialect dialect)
{
    return dialect == Dialect::Anthropic ? QStringLiteral("/v1/messages") : QStringLiteral("/v1/chat/completions");
}

inline QJsonObject body(const LoopbackHttpServer::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

inline QString contentText(const QJsonValue &content)
{
    if (content.isString())
        return content.toString();
    QString text;
    for (const QJsonValue &part : content.toArray())
        text += part.toObject().value(QLatin1String("text")).toString();
    return text;
}

// The text of the request's last "user" message that holds text: in the
// Anthropic dialect a tool's result comes back as a user message without any.
inline QString userText(const LoopbackHttpServer::Request &request)
{
    const QJsonArray messages = body(request).value(QLatin1String("messages")).toArray();
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const QJsonObject m = messages.at(i).toObject();
        if (m.value(QLatin1String("role")).toString() != QLatin1String("user"))
            continue;
        const QString text = contentText(m.value(QLatin1String("content")));
        if (!text.isEmpty())
            return text;
    }
    return {};
}

// True when some message of the request carries a content part of the type:
// "tool_result" and "image" (Anthropic), "image_url" (OpenAI).
inline bool hasContentPart(const LoopbackHttpServer::Request &request, QLatin1StringView type)
{
    for (const QJsonValue &m : body(request).value(QLatin1String("messages")).toArray()) {
        for (const QJsonValue &part : m.toObject().value(QLatin1String("content")).toArray()) {
            if (part.toObject().value(QLatin1String("type")).toString() == type)
                return true;
        }
    }
    return false;
}

// True when the conversation already holds the result of a tool call.
inline bool hasToolResult(const LoopbackHttpServer::Request &request)
{
    if (hasContentPart(request, QLatin1String("tool_result")))
        return true;
    for (const QJsonValue &m : body(request).value(QLatin1String("messages")).toArray()) {
        if (m.toObject().value(QLatin1String("role")).toString() == QLatin1String("tool"))
            return true;
    }
    return false;
}

inline QString systemText(const LoopbackHttpServer::Request &request)
{
    const QJsonObject o = body(request);
    if (o.contains(QLatin1String("system")))
        return contentText(o.value(QLatin1String("system")));
    const QJsonArray messages = o.value(QLatin1String("messages")).toArray();
    for (const QJsonValue &v : messages) {
        if (v.toObject().value(QLatin1String("role")).toString() == QLatin1String("system"))
            return contentText(v.toObject().value(QLatin1String("content")));
    }
    return {};
}

inline QByteArray jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// A streamed answer made of the given text pieces, pauseMs apart.
inline LoopbackHttpServer::Response stream(Dialect dialect, const QStringList &pieces, int pauseMs = 0)
{
    using Response = LoopbackHttpServer::Response;
    QList<QByteArray> events;
    if (dialect == Dialect::Anthropic) {
        events << Response::sseEvent(
            R"({"type":"message_start","message":{"id":"msg_1","role":"assistant","content":[]}})", "message_start");
        events << Response::sseEvent(
            R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})",
            "content_block_start");
        for (const QString &piece : pieces)
            events << Response::sseEvent(
                R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":)" + jsonString(piece)
                    + "}}",
                "content_block_delta");
        events << Response::sseEvent(R"({"type":"content_block_stop","index":0})", "content_block_stop");
        events << Response::sseEvent(
            R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":5}})",
            "message_delta");
        events << Response::sseEvent(R"({"type":"message_stop"})", "message_stop");
    } else {
        for (const QString &piece : pieces)
            events << "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":" + jsonString(piece)
                    + "},\"finish_reason\":null}]}\n\n";
        events << "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n";
        events << QByteArrayLiteral("data: [DONE]\n\n");
    }
    return Response::events(events, pauseMs);
}

// The same streamed answer with its events sent eventsPerBurst at a time,
// pauseMs apart, as a fast model behind a real network sends them.
inline LoopbackHttpServer::Response burstStream(
    Dialect dialect, const QStringList &pieces, int eventsPerBurst, int pauseMs)
{
    const LoopbackHttpServer::Response whole = stream(dialect, pieces);
    QList<QByteArray> bursts;
    for (qsizetype i = 0; i < whole.pieces.size(); i += eventsPerBurst) {
        QByteArray burst;
        for (qsizetype j = i; j < std::min(whole.pieces.size(), i + eventsPerBurst); ++j)
            burst += whole.pieces.at(j);
        bursts << burst;
    }
    return LoopbackHttpServer::Response::events(bursts, pauseMs);
}

// A streamed answer whose one tool call carries input as its arguments.
inline LoopbackHttpServer::Response toolStream(
    Dialect dialect, const QString &toolName, const QJsonObject &input, int pauseMs = 0)
{
    using Response = LoopbackHttpServer::Response;
    const QByteArray arguments = QJsonDocument(input).toJson(QJsonDocument::Compact);
    const QByteArray argumentsText = jsonString(QString::fromUtf8(arguments));
    const QByteArray name = jsonString(toolName);
    QList<QByteArray> events;
    if (dialect == Dialect::Anthropic) {
        events << Response::sseEvent(
            R"({"type":"message_start","message":{"id":"msg_1","role":"assistant","content":[]}})", "message_start");
        events << Response::sseEvent(
            R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"toolu_1","name":)"
                + name + R"(,"input":{}}})",
            "content_block_start");
        // Two pieces, as a real stream splits the arguments anywhere.
        const QString text = QString::fromUtf8(arguments);
        for (const QString &piece : { text.left(text.size() / 2), text.mid(text.size() / 2) })
            events << Response::sseEvent(
                R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":)"
                    + jsonString(piece) + "}}",
                "content_block_delta");
        events << Response::sseEvent(R"({"type":"content_block_stop","index":0})", "content_block_stop");
        events << Response::sseEvent(
            R"({"type":"message_delta","delta":{"stop_reason":"tool_use"},"usage":{"output_tokens":5}})",
            "message_delta");
        events << Response::sseEvent(R"({"type":"message_stop"})", "message_stop");
    } else {
        events
            << R"(data: {"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":)"
                + name + R"(,"arguments":)" + argumentsText + R"(}}]},"finish_reason":null}]})" + "\n\n";
        events << QByteArrayLiteral(
            "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"tool_calls\"}]}\n\n");
        events << QByteArrayLiteral("data: [DONE]\n\n");
    }
    return Response::events(events, pauseMs);
}

// The name of the first tool the request offers; empty when it offers none.
inline QString offeredTool(const LoopbackHttpServer::Request &request)
{
    const QJsonObject tool = body(request).value(QLatin1String("tools")).toArray().first().toObject();
    if (tool.contains(QLatin1String("function")))
        return tool.value(QLatin1String("function")).toObject().value(QLatin1String("name")).toString();
    return tool.value(QLatin1String("name")).toString();
}

// The JSON schema of the first tool the request offers.
inline QJsonObject offeredSchema(const LoopbackHttpServer::Request &request)
{
    const QJsonObject tool = body(request).value(QLatin1String("tools")).toArray().first().toObject();
    if (tool.contains(QLatin1String("function")))
        return tool.value(QLatin1String("function")).toObject().value(QLatin1String("parameters")).toObject();
    return tool.value(QLatin1String("input_schema")).toObject();
}

// The stand-in's translation of a text.
inline QString translated(const QString &text)
{
    return QStringLiteral("DE[") + text + QStringLiteral("]");
}

// translated(text) in three pieces.
inline QStringList piecesOf(const QString &text)
{
    const QString t = translated(text);
    const qsizetype third = t.size() / 3;
    return { t.left(third), t.mid(third, third), t.mid(2 * third) };
}

} // namespace TranslationStandIn
