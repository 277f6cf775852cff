/*
 * Builds canned model replies as server-sent events in either wire format, and inspects the
 * "messages" array a client posted back. A Dialect value picks the branch in answer(),
 * toolResults() and unansweredCall(), while refusal() has one shape for both. The two inspecting
 * functions parse the request body anew on each call, so nothing is shared between them. A
 * non-empty reason from unansweredCall() is the kind of text refusal() wraps into an error answer.
 */
#pragma once

#include "translationstandin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

// The chat's side of the two model dialects as the loopback stand-in speaks
// them: streamed answers with text and tool calls, and the check both
// providers make that every tool call of a history has its result.
namespace ChatStandIn {

using TranslationStandIn::Dialect;
using Response = LoopbackHttpServer::Response;
using Request = LoopbackHttpServer::Request;

// The id is the link between the two directions: it goes out in answer(), and a later request must
// repeat it in a tool result for unansweredCall() to count the call as answered.
struct Call
{
    QString id;
    QString name;
    QByteArray arguments; // JSON text of the input
};

// A streamed answer: the text (when any) in pieces, then the tool calls, each
// input split across two fragments.
inline Response answer(Dialect dialect, const QStringList &pieces, const QList<Call> &calls = {}, int pauseMs = 0)
{
    using TranslationStandIn::jsonString;
    QList<QByteArray> events;
    if (dialect == Dialect::Anthropic) {
        events << Response::sseEvent(
            R"({"type":"message_start","message":{"id":"msg_1","role":"assistant","content":[]}})", "message_start");
        // Text and tool calls share one numbering of blocks. With text and two calls, the text is
        // block 0 and the calls are 1 and 2; without text, the calls are 0 and 1.
        int index = 0;
        // An empty list opens no text block at all, whereas a list holding one empty string still
        // opens, fills and closes one.
        if (!pieces.isEmpty()) {
            events << Response::sseEvent(
                R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})",
                "content_block_start");
            for (const QString &piece : pieces)
                events << Response::sseEvent(
                    R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":)"
                        + jsonString(piece) + "}}",
                    "content_block_delta");
            events << Response::sseEvent(R"({"type":"content_block_stop","index":0})", "content_block_stop");
            ++index;
        }
        for (const Call &call : calls) {
            const QByteArray i = QByteArray::number(index++);
            events << Response::sseEvent(R"({"type":"content_block_start","index":)" + i
                    + R"(,"content_block":{"type":"tool_use","id":)" + jsonString(call.id) + R"(,"name":)"
                    + jsonString(call.name) + R"(,"input":{}}})",
                "content_block_start");
            // The halving rounds down: 7 bytes split into 3 and 4, and empty arguments still send
            // two empty fragments.
            const qsizetype half = call.arguments.size() / 2;
            // A fragment is a piece of JSON text carried inside a JSON string, so a client has to
            // join both before parsing. {"page":2} goes out as {"pag and e":2}, neither of which
            // parses alone.
            for (const QByteArray &part : { call.arguments.left(half), call.arguments.mid(half) })
                events << Response::sseEvent(R"({"type":"content_block_delta","index":)" + i
                        + R"(,"delta":{"type":"input_json_delta","partial_json":)" + jsonString(QString::fromUtf8(part))
                        + "}}",
                    "content_block_delta");
            events << Response::sseEvent(R"({"type":"content_block_stop","index":)" + i + "}", "content_block_stop");
        }
        // The stop reason depends on the calls alone: text followed by a call still ends with
        // "tool_use".
        events << Response::sseEvent(R"({"type":"message_delta","delta":{"stop_reason":")"
                + QByteArray(calls.isEmpty() ? "end_turn" : "tool_use") + R"("},"usage":{"output_tokens":5}})",
            "message_delta");
        events << Response::sseEvent(R"({"type":"message_stop"})", "message_stop");
    } else {
        // These events carry no event name, only a data line, and the blank line after it is what
        // ends each event.
        for (const QString &piece : pieces)
            events << "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":" + jsonString(piece)
                    + "},\"finish_reason\":null}]}\n\n";
        // Tool calls are numbered from 0 here whether or not text came before, unlike the shared
        // block numbering of the other dialect.
        for (int i = 0; i < calls.size(); ++i) {
            const Call &call = calls.at(i);
            const qsizetype half = call.arguments.size() / 2;
            const QByteArray index = QByteArray::number(i);
            // Only this first fragment names the call. The second one repeats just the index, so a
            // client must use that to add the rest of the arguments to the right call.
            events << "data: {\"choices\":[{\"index\":0,\"delta\":{\"tool_calls\":[{\"index\":" + index + ",\"id\":"
                    + jsonString(call.id) + ",\"type\":\"function\",\"function\":{\"name\":" + jsonString(call.name)
                    + ",\"arguments\":" + jsonString(QString::fromUtf8(call.arguments.left(half)))
                    + "}}]},\"finish_reason\":null}]}\n\n";
            events << "data: {\"choices\":[{\"index\":0,\"delta\":{\"tool_calls\":[{\"index\":" + index
                    + ",\"function\":{\"arguments\":" + jsonString(QString::fromUtf8(call.arguments.mid(half)))
                    + "}}]},\"finish_reason\":null}]}\n\n";
        }
        // The finish reason comes in a chunk of its own with an empty delta, after all text and
        // arguments have been sent.
        events << "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\""
                + QByteArray(calls.isEmpty() ? "stop" : "tool_calls") + "\"}]}\n\n";
        // This closing marker is not JSON, so a client must recognise it before it tries to parse
        // the data.
        events << QByteArrayLiteral("data: [DONE]\n\n");
    }
    return Response::events(events, pauseMs);
}

// The tool results of the request, in the order they stand: (id, text).
inline QList<std::pair<QString, QString>> toolResults(Dialect dialect, const Request &request)
{
    QList<std::pair<QString, QString>> results;
    // A missing "messages", or one that is not an array, reads as an empty array, so the caller
    // gets an empty list and no error.
    const QJsonArray messages = TranslationStandIn::body(request).value(QLatin1String("messages")).toArray();
    for (const QJsonValue &value : messages) {
        const QJsonObject message = value.toObject();
        // In this dialect a result is a whole message with the role "tool"; in the other it is a
        // block within a message's content.
        if (dialect == Dialect::OpenAi) {
            if (message.value(QLatin1String("role")).toString() == QLatin1String("tool"))
                results.append({ message.value(QLatin1String("tool_call_id")).toString(),
                    message.value(QLatin1String("content")).toString() });
            continue;
        }
        // Content that is a plain string converts to an empty array, so ordinary text messages add
        // nothing.
        for (const QJsonValue &block : message.value(QLatin1String("content")).toArray()) {
            const QJsonObject b = block.toObject();
            if (b.value(QLatin1String("type")).toString() == QLatin1String("tool_result"))
                results.append(
                    { b.value(QLatin1String("tool_use_id")).toString(), b.value(QLatin1String("content")).toString() });
        }
    }
    return results;
}

// Why a provider would refuse the request's history with HTTP 400: a tool
// call not answered right after it. Empty when the history is sound.
inline QString unansweredCall(Dialect dialect, const Request &request)
{
    const QJsonArray messages = TranslationStandIn::body(request).value(QLatin1String("messages")).toArray();
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const QJsonObject message = messages.at(i).toObject();
        if (message.value(QLatin1String("role")).toString() != QLatin1String("assistant"))
            continue;
        QStringList ids;
        if (dialect == Dialect::OpenAi) {
            for (const QJsonValue &call : message.value(QLatin1String("tool_calls")).toArray())
                ids << call.toObject().value(QLatin1String("id")).toString();
            // Only the unbroken run of "tool" messages after the call counts, in any order. With
            // calls c1 and c2 followed by tool c1, a user message and tool c2, the run ends at the
            // user message and c2 is reported.
            QSet<QString> answered;
            for (qsizetype j = i + 1; j < messages.size(); ++j) {
                const QJsonObject next = messages.at(j).toObject();
                if (next.value(QLatin1String("role")).toString() != QLatin1String("tool"))
                    break;
                answered.insert(next.value(QLatin1String("tool_call_id")).toString());
            }
            for (const QString &id : std::as_const(ids)) {
                if (!answered.contains(id))
                    return QStringLiteral("tool call %1 has no result").arg(id);
            }
        } else {
            for (const QJsonValue &block : message.value(QLatin1String("content")).toArray()) {
                if (block.toObject().value(QLatin1String("type")).toString() == QLatin1String("tool_use"))
                    ids << block.toObject().value(QLatin1String("id")).toString();
            }
            if (ids.isEmpty())
                continue;
            QSet<QString> answered;
            // All results must stand in the one message that follows. For a call in the last
            // message, at() past the end gives an undefined value and so an empty object, which
            // leaves every id unanswered.
            const QJsonObject next = messages.at(i + 1).toObject();
            if (i + 1 < messages.size() && next.value(QLatin1String("role")).toString() == QLatin1String("user")) {
                for (const QJsonValue &block : next.value(QLatin1String("content")).toArray()) {
                    const QJsonObject b = block.toObject();
                    if (b.value(QLatin1String("type")).toString() == QLatin1String("tool_result"))
                        answered.insert(b.value(QLatin1String("tool_use_id")).toString());
                }
            }
            for (const QString &id : std::as_const(ids)) {
                if (!answered.contains(id))
                    return QStringLiteral("tool_use %1 has no tool_result").arg(id);
            }
        }
    }
    return {};
}

// Wraps the reason in a nested "error" object with a fixed type and sends it with status 400, so a
// test can find its own text under error.message.
inline Response refusal(const QString &why)
{
    return Response::json(400,
        QJsonDocument(QJsonObject { { QStringLiteral("error"),
                          QJsonObject { { QStringLiteral("type"), QStringLiteral("invalid_request_error") },
                              { QStringLiteral("message"), why } } } })
            .toJson(QJsonDocument::Compact));
}

} // namespace ChatStandIn
