/*
 * Moves the bytes of one network reply into an ExchangeChannel and closes with an outcome.
 * Arriving bytes are counted against the cap, then either gathered in one body or framed in slices
 * run from the event loop, so payloads reach the channel before the outcome does. An exchange ends
 * through stop() when a bound is crossed, otherwise through onFinished(); m_stopped keeps the
 * latter from adding a second outcome, and it adds none for a cancelled exchange.
 */
#include "llm/transportexchange.h"

#include "llm/exchangechannel.h"

#include <QEvent>
#include <QNetworkReply>
#include <QTimer>

namespace {

int httpStatus(const QNetworkReply *reply)
{
    // Before a status has arrived the attribute is an invalid QVariant, which converts to 0 and so
    // does not count as an HTTP error.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

TransportExchange::TransportExchange(
    QNetworkReply *reply, std::shared_ptr<ExchangeChannel> channel, const ExchangeSetup &setup)
    : QObject(reply)
    , m_reply(reply)
    , m_channel(std::move(channel))
    , m_framing(setup.payloadRule)
    , m_deadline(new QTimer(this))
    , m_idle(new QTimer(this))
    , m_stream(setup.stream)
    , m_cap(setup.maxAnswerBytes)
    , m_sizeStopText(setup.sizeStopText)
{
    m_channel->setTransportReceiver(this);
    // The network thread often reads on regardless (the counting below is what
    // bounds the answer); where it does honour this, the socket waits.
    reply->setReadBufferSize(ReadBufferBytes);
    m_deadline->setSingleShot(true);
    // The text is captured by value: setup is only a reference and may be gone when the timer
    // fires.
    connect(m_deadline, &QTimer::timeout, this, [this, text = setup.deadlineStopText] { stop(text); });
    m_deadline->start(setup.deadlineMs);
    // Timed here rather than by the network layer: its coarse timer may fire
    // a little before the time-out has passed.
    if (setup.transferTimeoutMs > 0) {
        m_idle->setSingleShot(true);
        m_idle->setTimerType(Qt::PreciseTimer);
        m_idle->setInterval(setup.transferTimeoutMs);
        connect(m_idle, &QTimer::timeout, this, [this] {
            // Set before abort(), which emits finished() and so reaches onFinished(), where this
            // flag picks the outcome.
            m_timedOut = true;
            m_reply->abort();
        });
        const auto moved = [this] {
            if (!m_timedOut)
                m_idle->start();
        };
        connect(reply, &QNetworkReply::uploadProgress, m_idle, moved);
        connect(reply, &QNetworkReply::downloadProgress, m_idle, moved);
        connect(reply, &QNetworkReply::metaDataChanged, m_idle, moved);
        m_idle->start();
    }
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] { m_channel->setStatus(httpStatus(m_reply)); });
    connect(reply, &QNetworkReply::readyRead, this, &TransportExchange::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &TransportExchange::onFinished);
    // The network reply goes once the exchange ended, and takes this along.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    // Cancelled before it got here.
    if (m_channel->isCancelled())
        reply->abort();
}

TransportExchange::~TransportExchange()
{
    // Withdrawn first, so that the channel no longer points at an object being destroyed.
    m_channel->setTransportReceiver(nullptr);
    m_channel->transportGone();
}

bool TransportExchange::event(QEvent *event)
{
    if (event->type() != ExchangeChannel::wakeEventType())
        return QObject::event(event);
    // The only reason to be woken: the GUI side no longer wants the answer.
    if (m_channel->isCancelled() && !m_reply->isFinished())
        m_reply->abort();
    return true;
}

void TransportExchange::onReadyRead()
{
    if (m_stopped)
        return;
    const QByteArray bytes = m_reply->readAll();
    m_received += bytes.size();
    // Exactly m_cap bytes still pass: with a cap of 1000 and 900 received, 100 more are kept,
    // while 101 stop the exchange and are dropped.
    if (m_received > m_cap) {
        stop(m_sizeStopText);
        return;
    }
    // With an error status even a streamed answer is collected whole, as onFinished() hands it
    // over as the outcome's body.
    if (httpStatus(m_reply) >= 400 || !m_stream) {
        m_body += bytes;
    } else {
        m_unframed += bytes;
        scheduleFraming();
    }
}

void TransportExchange::scheduleFraming()
{
    if (m_framingScheduled)
        return;
    // One queued call at a time: 600 KiB waiting takes three runs, of 256, 256 and 88 KiB, with
    // the event loop free between them.
    m_framingScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_framingScheduled = false;
            if (!m_stopped && frameSome() && m_unframedFrom < m_unframed.size())
                scheduleFraming();
        },
        Qt::QueuedConnection);
}

bool TransportExchange::frameSome()
{
    const qsizetype length = std::min(FrameRunBytes, m_unframed.size() - m_unframedFrom);
    std::deque<QByteArray> payloads;
    qint64 cost = 0;
    m_framing.feed(QByteArrayView(m_unframed).sliced(m_unframedFrom, length), [&](QByteArrayView payload) {
        payloads.push_back(payload.toByteArray());
        cost += ExchangeChannel::costOf(payloads.back());
        return true;
    });
    // Advancing an offset spares moving the remaining bytes forward after each slice; the buffer
    // is emptied once all of it is framed.
    m_unframedFrom += length;
    if (m_unframedFrom == m_unframed.size()) {
        m_unframed.clear();
        m_unframedFrom = 0;
    }
    // The GUI thread fell that far behind: the answer is too big to take in.
    if (!m_channel->push(payloads, cost)) {
        stop(m_sizeStopText);
        return false;
    }
    return true;
}

bool TransportExchange::frameAll()
{
    while (m_unframedFrom < m_unframed.size()) {
        if (!frameSome())
            return false;
    }
    return true;
}

void TransportExchange::stop(const QString &text)
{
    if (m_stopped)
        return;
    // Must be set before abort(): the finished() it emits enters onFinished(), which would
    // otherwise put in a second outcome.
    m_stopped = true;
    qWarning().noquote() << "LlmClient:" << text;
    ExchangeOutcome outcome;
    outcome.kind = ExchangeOutcome::Kind::Stopped;
    outcome.text = text;
    m_channel->end(std::move(outcome));
    m_reply->abort();
}

void TransportExchange::onFinished()
{
    m_deadline->stop();
    m_idle->stop();
    if (m_stopped || m_channel->isCancelled())
        return;
    // What was counted goes out before the outcome, whatever it is.
    if (!frameAll())
        return;
    ExchangeOutcome outcome;
    outcome.status = httpStatus(m_reply);
    outcome.host = m_reply->url().host(QUrl::FullyDecoded);
    const QNetworkReply::NetworkError error = m_reply->error();
    // Checked before the error, since abort() leaves OperationCanceledError and a time-out would
    // read as Failed.
    if (m_timedOut) {
        outcome.kind = ExchangeOutcome::Kind::TimedOut;
    } else if (error != QNetworkReply::NoError) {
        outcome.kind = ExchangeOutcome::Kind::Failed;
        outcome.text = m_reply->errorString();
        if (outcome.status >= 400)
            outcome.body = std::move(m_body);
        // abort() closes the reply, and a closed device cannot be read.
        if (m_reply->isOpen())
            outcome.body += m_reply->readAll();
    } else if (m_stream) {
        m_unframed += m_reply->readAll();
        if (!frameAll())
            return;
    } else {
        m_body += m_reply->readAll();
        // Invalid JSON does not become a Failed outcome here: the document stays null and
        // parseError tells why.
        outcome.document = QJsonDocument::fromJson(m_body, &outcome.parseError);
        m_body.clear();
    }
    m_channel->end(std::move(outcome));
}
