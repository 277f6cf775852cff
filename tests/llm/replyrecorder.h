#pragma once

#include "llm/llmreply.h"
#include "testwaits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QObject>
#include <QStringList>
#include <QTest>

// Records what one LlmReply emits, for the client tests.
struct ReplyRecorder
{
    explicit ReplyRecorder(LlmReply *r)
        : reply(r)
    {
        QObject::connect(reply, &LlmReply::chunkReceived, reply, [this](const QString &chunk) { chunks << chunk; });
        QObject::connect(reply, &LlmReply::finished, reply, [this] { ++finishedCount; });
        QObject::connect(reply, &LlmReply::errorOccurred, reply, [this](const QString &error) { errors << error; });
    }

    int endCount() const { return finishedCount + int(errors.size()); }

    // Waits until the reply ended and its exchange is gone, so that a second
    // end signal, had there been one, would have been seen.
    bool waitForEnd(int timeoutMs = TestWaits::SlowMs) const
    {
        return QTest::qWaitFor([this] { return endCount() > 0 && !reply->networkReply(); }, timeoutMs);
    }

    LlmReply *reply;
    QStringList chunks;
    int finishedCount = 0;
    QStringList errors;
};

// Tool calls as JSON, so that a test compares them in one go.
inline QJsonArray toolCallsJson(const QList<LlmToolCall> &calls)
{
    QJsonArray array;
    for (const LlmToolCall &call : calls)
        array.append(QJsonObject { { QStringLiteral("id"), call.id }, { QStringLiteral("name"), call.name },
            { QStringLiteral("input"), call.input } });
    return array;
}

inline QJsonValue parseJson(const QByteArray &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// A request of one user message.
inline LlmRequest userRequest(const QString &text, bool stream = true)
{
    LlmRequest request;
    request.messages.append(LlmMessage { QStringLiteral("user"), text, {}, {} });
    request.stream = stream;
    return request;
}
