#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QList>
#include <QMutex>
#include <QNetworkReply>
#include <QString>

#include <deque>
#include <optional>

class QObject;

// How an exchange read on the model transport thread ended.
struct ExchangeOutcome
{
    enum class Kind {
        Finished, // the whole answer arrived
        Stopped, // stopped at a bound (size, deadline, backlog); text says which
        TimedOut, // nothing moved for the transfer time-out
        Failed, // a transport error or an HTTP error status
    };

    Kind kind = Kind::Finished;
    int status = 0; // the HTTP status, 0 when none came
    QByteArray body; // Failed: the error body
    // Finished and not streamed: the whole answer, parsed where it was read.
    QJsonDocument document;
    QJsonParseError parseError {};
    QString text; // Stopped: the message; Failed: the transport's error text
    QString host;
};

// What the two sides of one model exchange share: the transport thread's
// reader puts framed payloads and the outcome in, the GUI thread's relay takes
// them out. Each side is woken by one posted event at a time, never by one
// event per read, and a side that has gone is never posted to.
class ExchangeChannel
{
public:
    static int wakeEventType();

    // The payloads waiting for the GUI side may cost at most this much memory
    // (bytes plus a fixed charge per payload).
    explicit ExchangeChannel(qint64 backlogLimit);

    // Transport side. Queues payloads (emptying the list); false when the
    // backlog would pass its limit, and they are dropped.
    bool push(std::deque<QByteArray> &payloads, qint64 cost);
    void end(ExchangeOutcome outcome);
    // The status the answer's headers gave.
    void setStatus(int status);
    // The transport side went away: the GUI side's relay may go too.
    void transportGone();
    bool isCancelled() const;

    // GUI side. Moves every queued payload into into; returns the outcome
    // once the transport side ended.
    std::optional<ExchangeOutcome> take(std::deque<QByteArray> &into);
    // payloads that were taken have been handled, costing cost together.
    void handled(qint64 cost);
    // Nothing is left to handle: the next push wakes the GUI side again.
    // False when something came in the meantime; the caller keeps going.
    bool sleepIfIdle();
    int status() const;
    bool isTransportGone() const;
    // Asks the transport side to stop; nothing more is queued.
    void cancel();

    // Registers (or with nullptr unregisters) the object that receives each
    // side's wake event. Unregistering waits for a post in progress.
    void setGuiReceiver(QObject *receiver);
    void setTransportReceiver(QObject *receiver);

    static qint64 costOf(const QByteArray &payload) { return payload.size() + PayloadOverhead; }

private:
    static constexpr qint64 PayloadOverhead = 64;

    void wakeGuiLocked();

    mutable QMutex m_mutex;
    const qint64 m_backlogLimit;
    std::deque<QByteArray> m_payloads;
    qint64 m_backlogCost = 0; // queued plus taken but not yet handled
    std::optional<ExchangeOutcome> m_outcome;
    bool m_outcomeTaken = false;
    bool m_guiWakePending = false;
    bool m_cancelled = false;
    bool m_transportGone = false;
    int m_status = 0;
    QObject *m_gui = nullptr;
    QObject *m_transport = nullptr;
};
