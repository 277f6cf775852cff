#pragma once

#include "llm/llmtypes.h"
#include "llm/sseframing.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class LlmReply;
class QJsonDocument;
struct QJsonParseError;
class QNetworkRequest;

// Speaks to one model provider: each send() is one HTTP exchange whose answer
// arrives through the returned LlmReply. Whoever creates a client fills in the
// key, the model and (when not the provider's public one) the base URL before
// the first send(). Sampling temperature and output budget travel with each
// request. Nothing is retried.
class LlmClient : public QObject
{
    Q_OBJECT

public:
    // An exchange is abandoned when no bytes have moved for this long; an answer
    // that keeps streaming is never cut off.
    static constexpr int DefaultTransferTimeoutMs = 120000;
    // Bounds of one answer however it streams: its size on the wire (far
    // above any answer a model writes, SSE framing included) and its whole
    // duration. Past either, the exchange is stopped with a message.
    static constexpr qint64 DefaultMaxAnswerBytes = 48 * 1024 * 1024;
    static constexpr int DefaultDeadlineMs = 30 * 60 * 1000;

    explicit LlmClient(const QUrl &defaultBaseUrl, QObject *parent = nullptr);

    QString apiKey() const { return m_apiKey; }
    void setApiKey(const QString &key) { m_apiKey = key; }
    QUrl baseUrl() const { return m_baseUrl; }
    void setBaseUrl(const QUrl &url) { m_baseUrl = url; }
    QString model() const { return m_model; }
    void setModel(const QString &model) { m_model = model; }

    // The network replies of this client's exchanges still running, as its
    // children. The answers are read on the model transport thread; these are
    // their GUI-thread sides.
    QObject *network() const { return m_exchanges; }
    int transferTimeout() const;
    void setTransferTimeout(int milliseconds);
    void setMaxAnswerBytes(qint64 bytes) { m_maxAnswerBytes = bytes; }
    void setDeadlineMs(int milliseconds) { m_deadlineMs = milliseconds; }

    // Starts the exchange and returns its reply at once, never null. The reply
    // is a child of this client and may already have ended (missing key or model).
    LlmReply *send(const LlmRequest &request);

protected:
    // A whole (not streamed) answer, parsed off the GUI thread; error tells
    // whether it was JSON.
    using WholeAnswerHandler = std::function<void(const QJsonDocument &answer, const QJsonParseError &error)>;

    // How one client reads the answer of an exchange.
    struct AnswerReader
    {
        SseFraming::PayloadRule payloadRule = SseFraming::PayloadRule::LastDataLine;
        std::function<void(QByteArrayView payload)> onEvent; // streamed: each payload
        std::function<void()> onStreamEnd; // streamed: the transfer ended without error
        WholeAnswerHandler onWholeAnswer; // not streamed: the whole answer
        // An HTTP error answer; returns true when it took the reply over (sent the
        // request again), so that the reply is not failed.
        std::function<bool(int status, const QByteArray &body)> onHttpError;
    };

    // Posts request for reply, whose key and model are known to be set.
    virtual void post(LlmReply *reply, const LlmRequest &request) = 0;

    // The base URL with path appended to its own path, one slash between them.
    QUrl endpointUrl(const QString &path) const;
    // A JSON POST to path; a streamed exchange also asks for an event stream.
    QNetworkRequest jsonRequest(const QString &path, bool stream) const;
    // Posts the body that `body` writes and feeds the answer to reader. The
    // body is written and the answer read, bounded and framed on the model
    // transport thread; the handlers run on this thread, in short slices, and
    // only while reply exists; transfer failures (HTTP errors, time-outs,
    // aborts) end the reply with httpErrorText and never reach the reader.
    void startExchange(LlmReply *reply, const QNetworkRequest &request, std::function<QByteArray()> body, bool stream,
        AnswerReader reader);
    // The reader of reply's answer: a streamed one goes event by event to
    // onEvent, a whole one to onWholeAnswer.
    static AnswerReader answerReader(LlmReply *reply, bool stream, SseFraming::PayloadRule rule,
        std::function<void(QByteArrayView payload)> onEvent, WholeAnswerHandler onWholeAnswer);

private:
    // Ends reply with a message when the key or the model is missing.
    bool failUnconfigured(LlmReply *reply) const;
    // Shared end of a stream that closed without the provider's end event:
    // nothing delivered is one failure, a cut answer another; the text received
    // so far stays readable on the failed reply.
    static void endStream(LlmReply *reply);

    QObject *m_exchanges;
    int m_transferTimeoutMs = DefaultTransferTimeoutMs;
    qint64 m_maxAnswerBytes = DefaultMaxAnswerBytes;
    int m_deadlineMs = DefaultDeadlineMs;
    QString m_apiKey;
    QUrl m_baseUrl;
    QString m_model;
};
