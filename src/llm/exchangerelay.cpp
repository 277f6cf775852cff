/*
 * Presents an exchange run on another thread as a QNetworkReply on the GUI side. A wake event
 * leads to drain(), which hands payloads to the handler in order and then delivers the outcome.
 * Once the exchange has ended, by outcome, abort() or discard(), wakes lead to settle() instead,
 * which empties the channel and deletes the relay when the transport side has gone.
 */
#include "llm/exchangerelay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>

ExchangeRelay::ExchangeRelay(std::shared_ptr<ExchangeChannel> channel, const QUrl &url, PayloadHandler onPayload,
    OutcomeHandler onOutcome, QObject *parent)
    : QNetworkReply(parent)
    , m_channel(std::move(channel))
    , m_onPayload(std::move(onPayload))
    , m_onOutcome(std::move(onOutcome))
{
    setUrl(url);
    setOperation(QNetworkAccessManager::PostOperation);
    m_channel->setGuiReceiver(this);
}

ExchangeRelay::~ExchangeRelay()
{
    m_channel->setGuiReceiver(nullptr);
    m_channel->cancel();
}

void ExchangeRelay::abort()
{
    if (m_ended)
        return;
    m_channel->cancel();
    m_backlog.clear();
    ExchangeOutcome outcome;
    outcome.kind = ExchangeOutcome::Kind::Failed;
    outcome.status = m_channel->status();
    outcome.text = QCoreApplication::translate("QNetworkReply", "Operation canceled");
    outcome.host = url().host(QUrl::FullyDecoded);
    setError(OperationCanceledError, outcome.text);
    deliver(outcome);
}

// Ends quietly: neither the outcome handler nor finished() is called.
void ExchangeRelay::discard()
{
    if (m_ended)
        return;
    m_ended = true;
    m_channel->cancel();
    m_backlog.clear();
    setFinished(true);
    settle();
}

bool ExchangeRelay::event(QEvent *event)
{
    if (event->type() != ExchangeChannel::wakeEventType())
        return QNetworkReply::event(event);
    if (m_ended)
        settle();
    else
        drain();
    return true;
}

void ExchangeRelay::wakeSelf()
{
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(ExchangeChannel::wakeEventType())));
}

void ExchangeRelay::drain()
{
    QElapsedTimer slice;
    slice.start();
    if (std::optional<ExchangeOutcome> outcome = m_channel->take(m_backlog)) {
        if (outcome->kind == ExchangeOutcome::Kind::Stopped) {
            // Stopped at a bound: what is still queued is not worth the wait.
            m_backlog.clear();
            deliver(*outcome);
            return;
        }
        // The channel gives the outcome only once, so it is kept here until the payloads ahead of
        // it are handled, perhaps several slices later.
        m_outcome = std::move(outcome);
    }
    // The payload handler may delete the relay; after it returns, no member may be touched before
    // this is checked.
    const QPointer<ExchangeRelay> alive(this);
    qint64 cost = 0;
    while (!m_backlog.empty()) {
        const QByteArray payload = std::move(m_backlog.front());
        m_backlog.pop_front();
        cost += ExchangeChannel::costOf(payload);
        const bool wanted = m_onPayload(payload);
        if (!alive)
            return;
        if (!wanted) {
            discard();
            return;
        }
        if (m_ended) // discarded or aborted by the receiver
            return;
        // Tested after a payload, so each slice handles at least one, however slow.
        if (slice.elapsed() >= SliceMs)
            break;
    }
    m_channel->handled(cost);
    if (!m_backlog.empty()) {
        // The channel still counts a wake as pending and would post none, so the relay posts its
        // own.
        wakeSelf();
    } else if (m_outcome) {
        const ExchangeOutcome outcome = std::move(*m_outcome);
        m_outcome.reset();
        deliver(outcome);
    } else if (!m_channel->sleepIfIdle()) {
        wakeSelf();
    }
}

void ExchangeRelay::deliver(const ExchangeOutcome &outcome)
{
    // Set before the handlers run, so an abort() or discard() from inside them returns at once.
    m_ended = true;
    if (outcome.status > 0)
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, outcome.status);
    setFinished(true);
    const QPointer<ExchangeRelay> alive(this);
    m_onOutcome(outcome);
    if (!alive)
        return;
    Q_EMIT finished();
    if (alive)
        settle();
}

void ExchangeRelay::settle()
{
    // Whatever came after the end is taken and dropped; left queued, it would keep sleepIfIdle()
    // from succeeding.
    std::deque<QByteArray> late;
    m_channel->take(late);
    if (m_channel->sleepIfIdle()) {
        // Read only after sleepIfIdle(): a transport side that left earlier is seen here, and one
        // that leaves later posts a new wake.
        if (m_channel->isTransportGone())
            deleteLater();
    } else {
        wakeSelf();
    }
}
