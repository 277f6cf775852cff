/*
 * Passes payloads and one final outcome between two threads under a single mutex. push() and end()
 * fill the channel and wake the GUI side; take() empties it, handled() gives back the room and
 * sleepIfIdle() allows the next wake. cancel() runs the other way, dropping what is queued and
 * waking the transport side.
 */
#include "llm/exchangechannel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMutexLocker>

int ExchangeChannel::wakeEventType()
{
    static const int type = QEvent::registerEventType();
    return type;
}

ExchangeChannel::ExchangeChannel(qint64 backlogLimit)
    : m_backlogLimit(backlogLimit)
{ }

bool ExchangeChannel::push(std::deque<QByteArray> &payloads, qint64 cost)
{
    QMutexLocker lock(&m_mutex);
    // A cancelled exchange reports success, since false would tell the caller that the backlog
    // overflowed.
    if (m_cancelled || payloads.empty()) {
        payloads.clear();
        return true;
    }
    // The limit itself is allowed: with 900 held of 1000, a cost of 100 fits and 101 is dropped.
    if (m_backlogCost + cost > m_backlogLimit) {
        payloads.clear();
        return false;
    }
    m_backlogCost += cost;
    if (m_payloads.empty())
        m_payloads.swap(payloads);
    else
        std::move(payloads.begin(), payloads.end(), std::back_inserter(m_payloads));
    payloads.clear();
    wakeGuiLocked();
    return true;
}

void ExchangeChannel::end(ExchangeOutcome outcome)
{
    QMutexLocker lock(&m_mutex);
    // The first outcome stands; later ones are ignored.
    if (m_outcome)
        return;
    m_outcome = std::move(outcome);
    wakeGuiLocked();
}

void ExchangeChannel::setStatus(int status)
{
    QMutexLocker lock(&m_mutex);
    m_status = status;
}

void ExchangeChannel::transportGone()
{
    QMutexLocker lock(&m_mutex);
    m_transportGone = true;
    wakeGuiLocked();
}

bool ExchangeChannel::isCancelled() const
{
    QMutexLocker lock(&m_mutex);
    return m_cancelled;
}

std::optional<ExchangeOutcome> ExchangeChannel::take(std::deque<QByteArray> &into)
{
    QMutexLocker lock(&m_mutex);
    if (into.empty())
        into.swap(m_payloads);
    else
        std::move(m_payloads.begin(), m_payloads.end(), std::back_inserter(into));
    m_payloads.clear();
    if (!m_outcome || m_outcomeTaken)
        return std::nullopt;
    // Moving the value out leaves the optional engaged, so this flag is what keeps the outcome
    // from being returned twice.
    m_outcomeTaken = true;
    return std::move(*m_outcome);
}

void ExchangeChannel::handled(qint64 cost)
{
    QMutexLocker lock(&m_mutex);
    // Room is given back here and not in take(), so payloads taken but unhandled still hold the
    // transport side to the limit.
    m_backlogCost -= cost;
}

bool ExchangeChannel::sleepIfIdle()
{
    QMutexLocker lock(&m_mutex);
    // The check and the reset share one lock with push(): a payload is either seen here or posts a
    // new wake.
    if (!m_payloads.empty() || (m_outcome && !m_outcomeTaken))
        return false;
    m_guiWakePending = false;
    return true;
}

int ExchangeChannel::status() const
{
    QMutexLocker lock(&m_mutex);
    return m_status;
}

bool ExchangeChannel::isTransportGone() const
{
    QMutexLocker lock(&m_mutex);
    return m_transportGone;
}

void ExchangeChannel::cancel()
{
    QMutexLocker lock(&m_mutex);
    if (m_cancelled)
        return;
    m_cancelled = true;
    m_payloads.clear();
    m_backlogCost = 0;
    if (m_transport)
        QCoreApplication::postEvent(m_transport, new QEvent(QEvent::Type(wakeEventType())));
}

void ExchangeChannel::setGuiReceiver(QObject *receiver)
{
    QMutexLocker lock(&m_mutex);
    m_gui = receiver;
}

void ExchangeChannel::setTransportReceiver(QObject *receiver)
{
    QMutexLocker lock(&m_mutex);
    m_transport = receiver;
}

void ExchangeChannel::wakeGuiLocked()
{
    // Posting under the lock: a receiver unregisters under the same lock
    // before it is destroyed, and its destruction drops events already posted.
    if (m_guiWakePending || !m_gui)
        return;
    m_guiWakePending = true;
    QCoreApplication::postEvent(m_gui, new QEvent(QEvent::Type(wakeEventType())));
}
