#include "llm/llmclient.h"

#include "core/httperrortext.h"
#include "llm/llmreply.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

struct ExchangeState
{
    explicit ExchangeState(SseFraming::PayloadRule rule)
        : framing(rule)
    { }

    SseFraming framing;
    QByteArray errorBody; // an error answer is collected whole, never cut into events
    qint64 received = 0;
    QString stopText; // set when the exchange was stopped at a bound
};

int httpStatus(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

LlmClient::LlmClient(const QUrl &defaultBaseUrl, QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_baseUrl(defaultBaseUrl)
{
    m_network->setTransferTimeout(DefaultTransferTimeoutMs);
}

LlmReply *LlmClient::send(const LlmRequest &request)
{
    auto *reply = new LlmReply(this);
    if (!failUnconfigured(reply))
        post(reply, request);
    return reply;
}

int LlmClient::transferTimeout() const
{
    return m_network->transferTimeout();
}

void LlmClient::setTransferTimeout(int milliseconds)
{
    m_network->setTransferTimeout(milliseconds);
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
    LlmReply *reply, const QNetworkRequest &request, const QByteArray &body, bool stream, AnswerReader reader)
{
    QNetworkReply *net = m_network->post(request, body);
    reply->setNetworkReply(net);
    const auto state = std::make_shared<ExchangeState>(reader.payloadRule);
    const auto answer = std::make_shared<AnswerReader>(std::move(reader));

    // Feeds bytes of a successful answer to the framing; stops as soon as a
    // handler destroyed the reply.
    const auto frame = [state, answer, reply](const QByteArray &bytes) {
        QPointer<LlmReply> alive(reply);
        state->framing.feed(bytes, [&](QByteArrayView payload) {
            answer->onEvent(payload);
            return !alive.isNull();
        });
        return !alive.isNull();
    };

    // Qt holds at most its read buffer; every answer, streamed or whole, is
    // read out as it comes and stopped at the size cap and the deadline.
    net->setReadBufferSize(qMin(m_maxAnswerBytes, ReadBufferBytes));
    const qint64 cap = m_maxAnswerBytes;
    const auto stop = [net, state](const QString &text) {
        if (!state->stopText.isEmpty())
            return;
        state->stopText = text;
        qWarning().noquote() << "LlmClient:" << text;
        net->abort();
    };
    auto *deadline = new QTimer(net);
    deadline->setSingleShot(true);
    const int deadlineMs = m_deadlineMs;
    connect(deadline, &QTimer::timeout, net, [stop, deadlineMs] {
        stop(tr("The model's answer took longer than %1 minutes and was stopped.").arg(std::max(1, deadlineMs / 60000)));
    });
    deadline->start(m_deadlineMs);
    const auto wholeBody = std::make_shared<QByteArray>();
    connect(net, &QNetworkReply::readyRead, reply, [net, state, frame, stream, wholeBody, cap, stop] {
        if (!state->stopText.isEmpty())
            return;
        const QByteArray bytes = net->readAll();
        state->received += bytes.size();
        if (state->received > cap) {
            stop(tr("The model's answer grew past %1 MB and was stopped.").arg((cap + 1024 * 1024 - 1) / (1024 * 1024)));
            return;
        }
        if (httpStatus(net) >= 400)
            state->errorBody += bytes;
        else if (stream)
            frame(bytes);
        else
            *wholeBody += bytes;
    });

    connect(net, &QNetworkReply::finished, reply, [net, state, answer, reply, stream, frame, wholeBody] {
        if (!state->stopText.isEmpty()) {
            reply->fail(state->stopText);
        } else if (net->error() == QNetworkReply::OperationCanceledError && httpStatus(net) < 400
            && !reply->isAbortRequested()) {
            // Nobody aborted it: the transfer time-out fired.
            reply->fail(tr("The model sent nothing for %1 seconds; the request was abandoned.")
                            .arg(std::max(1, net->manager()->transferTimeout() / 1000)));
        } else if (net->error() != QNetworkReply::NoError) {
            const int status = httpStatus(net);
            QByteArray errorBody = status >= 400 ? state->errorBody : QByteArray();
            if (net->isOpen())
                errorBody += net->readAll();
            if (status >= 400 && answer->onHttpError && answer->onHttpError(status, errorBody))
                return;
            reply->fail(httpErrorText(errorBody, status, net->errorString(), net->url().host(QUrl::FullyDecoded)));
        } else if (stream) {
            if (frame(net->readAll()))
                answer->onStreamEnd();
        } else {
            answer->onWholeAnswer(*wholeBody + net->readAll());
        }
    });
    // The network reply goes once the exchange ended, even when the LlmReply went first.
    connect(net, &QNetworkReply::finished, net, &QObject::deleteLater);
}

LlmClient::AnswerReader LlmClient::answerReader(LlmReply *reply, bool stream, SseFraming::PayloadRule rule,
    std::function<void(QByteArrayView payload)> onEvent, std::function<void(const QByteArray &body)> onWholeAnswer)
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
    if (reply->isDone())
        return;
    if (reply->text().isEmpty() && reply->toolCalls().isEmpty())
        reply->fail(tr("The server accepted the request but closed the stream without returning any content."));
    else
        reply->fail(tr("The connection closed before the answer was complete."));
}
