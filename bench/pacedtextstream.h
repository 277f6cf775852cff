#pragma once

#include "streamserver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// A model's streamed text answer in the Anthropic dialect at a steady pace:
// `bytesPerTick` of text deltas every 10 ms until `total` bytes of text, each
// delta the next piece of `piece(index)`.
inline StreamServer *pacedTextStream(std::function<QString(qint64)> piece, qint64 total, qint64 bytesPerTick)
{
    const auto event = [piece = std::move(piece)](qint64 index, qint64 *counted) {
        const QString text = piece(index);
        *counted = text.toUtf8().size();
        return "event: content_block_delta\ndata: "
            + QJsonDocument(QJsonObject { { "type", "content_block_delta" }, { "index", 0 },
                                { "delta", QJsonObject { { "type", "text_delta" }, { "text", text } } } })
                  .toJson(QJsonDocument::Compact)
            + "\n\n";
    };
    return new StreamServer("event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"id\":\"m\","
                            "\"role\":\"assistant\",\"content\":[]}}\n\n"
                            "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0,"
                            "\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n",
        event, "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n", total, bytesPerTick);
}
