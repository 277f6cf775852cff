/*
 * Turns a request into one exchange on the transport thread and its result into calls on an
 * LlmReply. send() creates the reply and lets the subclass's post() build the request, which
 * reaches startExchange() with an AnswerReader. From there payloads go to the reader through an
 * ExchangeRelay, and the outcome either ends the reply as failed or lets the reader conclude it.
 * Every handler works on the same reply, so the reply's end of life has to cut the relay off.
 */
#include "llm/llmclient.h"

#include "core/httperrortext.h"
#include "llm/exchangerelay.h"
#include "llm/llmreply.h"
#include "llm/modeltransport.h"
#include "llm/transportexchange.h"

#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace {

// The payloads waiting for the GUI thread may hold twice the answer's cap:
// a slow receiver is given room, a flood of tiny events is not.
qint64 backlogLimit(qint64 maxAnswerBytes)
{
    // The floor of 1 MB keeps room for a backlog under a tiny cap: a cap of 10 KB still gives 2
    // MB, the default 48 MB gives 96 MB.
    return 2 * std::max<qint64>(maxAnswerBytes, 1024 * 1024);
}

} // namespace

LlmClient::LlmClient(const QUrl &defaultBaseUrl, QObject *parent)
    : QObject(parent)
    , m_exchanges(new QObject(this))
    , m_baseUrl(defaultBaseUrl)
{ }

// A missing key or model fails the reply before the caller can connect to its signals, so the
// caller has to look at isDone() on the returned reply.
LlmReply *LlmClient::send(const LlmRequest &request)
{
    auto *reply = new LlmReply(this);
    if (!failUnconfigured(reply))
        post(reply, request);
    return reply;
}

int LlmClient::transferTimeout() const
{
    return m_transferTimeoutMs;
}

void LlmClient::setTransferTimeout(int milliseconds)
{
    m_transferTimeoutMs = milliseconds;
}

bool LlmClient::failUnconfigured(LlmReply *reply) const
{
    if (m_apiKey.isEmpty())
        reply->fail(tr("No API key configured."));
    else if (m_model.isEmpty())
        reply->fail(tr("No model configured."));
    return reply->isDone();
}

QUrl LlmClient::endpointUrl(const QString &path) const
{
    QUrl url = m_baseUrl;
    QString basePath = url.path(QUrl::FullyDecoded);
    if (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    // Path and mode belong together: the path was read decoded, so it is set as decoded text and a
    // literal percent sign is encoded again. A base path "/v1/" with "/chat" gives "/v1/chat".
    url.setPath(basePath + path, QUrl::DecodedMode);
    return url;
}

QNetworkRequest LlmClient::jsonRequest(const QString &path, bool stream) const
{
    QNetworkRequest request(endpointUrl(path));
    // The key and the prompt travel with every request: a redirect elsewhere must not take them along.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (stream)
        request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("text/event-stream"));
    return request;
}

void LlmClient::startExchange(
    LlmReply *reply, const QNetworkRequest &request, std::function<QByteArray()> body, bool stream, AnswerReader reader)
{
    ExchangeSetup setup;
    setup.request = request;
    setup.transferTimeoutMs = m_transferTimeoutMs;
    setup.body = std::move(body);
    setup.stream = stream;
    setup.payloadRule = reader.payloadRule;
    setup.maxAnswerBytes = m_maxAnswerBytes;
    setup.deadlineMs = m_deadlineMs;
    // Rounded up to whole megabytes, so a cap of 1.5 MB is reported as 2 and a small one never as
    // 0.
    setup.sizeStopText = tr("The model's answer grew past %1 MB and was stopped.")
                             .arg((m_maxAnswerBytes + 1024 * 1024 - 1) / (1024 * 1024));
    // Whole minutes, rounded down but at least 1: 90000 ms reads as 1.
    setup.deadlineStopText
        = tr("The model's answer took longer than %1 minutes and was stopped.").arg(std::max(1, m_deadlineMs / 60000));

    // Both handlers share one reader, which lives as long as either of them; std::function may
    // copy them freely.
    const auto answer = std::make_shared<AnswerReader>(std::move(reader));
    const int timeoutMs = m_transferTimeoutMs;
    // The handlers run only while reply exists: its end discards the relay.
    const auto onPayload = [answer, reply](QByteArrayView payload) {
        // The event handler can make the reply's receiver delete it, so its survival is reported
        // back to the relay, which must not hand on more.
        const QPointer<LlmReply> alive(reply);
        answer->onEvent(payload);
        return !alive.isNull();
    };
    const auto onOutcome = [answer, reply, stream, timeoutMs](const ExchangeOutcome &outcome) {
        switch (outcome.kind) {
        case ExchangeOutcome::Kind::Stopped:
            reply->fail(outcome.text);
            break;
        case ExchangeOutcome::Kind::TimedOut:
            reply->fail(tr("The model sent nothing for %1 seconds; the request was abandoned.")
                            .arg(std::max(1, timeoutMs / 1000)));
            break;
        case ExchangeOutcome::Kind::Failed:
            // A reader that takes the error over may have started a new exchange for the same
            // reply; failing it here would end that one too.
            if (outcome.status >= 400 && answer->onHttpError && answer->onHttpError(outcome.status, outcome.body))
                return;
            reply->fail(httpErrorText(outcome.body, outcome.status, outcome.text, outcome.host));
            break;
        case ExchangeOutcome::Kind::Finished:
            if (stream)
                answer->onStreamEnd();
            else
                answer->onWholeAnswer(outcome.document, outcome.parseError);
            break;
        }
    };
    const auto channel = std::make_shared<ExchangeChannel>(backlogLimit(m_maxAnswerBytes));
    auto *relay = new ExchangeRelay(channel, request.url(), onPayload, onOutcome, m_exchanges);
    reply->setNetworkReply(relay);
    // Connected before the exchange starts, so that no payload can reach the handlers after their
    // raw reply pointer has become invalid.
    connect(reply, &QObject::destroyed, relay, &ExchangeRelay::discard);
    ModelTransport::start(channel, setup);
}

LlmClient::AnswerReader LlmClient::answerReader(LlmReply *reply, bool stream, SseFraming::PayloadRule rule,
    std::function<void(QByteArrayView payload)> onEvent, WholeAnswerHandler onWholeAnswer)
{
    AnswerReader reader;
    reader.payloadRule = rule;
    if (stream) {
        reader.onEvent = std::move(onEvent);
        reader.onStreamEnd = [reply] { endStream(reply); };
    } else {
        reader.onWholeAnswer = std::move(onWholeAnswer);
    }
    return reader;
}

void LlmClient::endStream(LlmReply *reply)
{
    // The provider's end event, or a failure, has already ended the reply; the closing of the
    // stream then adds nothing.
    if (reply->isDone())
        return;
    if (reply->text().isEmpty() && reply->toolCalls().isEmpty())
        reply->fail(tr("The server accepted the request but closed the stream without returning any content."));
    else
        reply->fail(tr("The connection closed before the answer was complete."));
}
