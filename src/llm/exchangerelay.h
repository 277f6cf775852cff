#pragma once

#include "llm/exchangechannel.h"

#include <QByteArrayView>
#include <QNetworkReply>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

// The GUI thread's side of one exchange read on the model transport thread.
// It hands the payloads on in short slices and yields to the event loop
// between them, so that a backlog never holds the window; the outcome comes
// last, except a stop at a bound, which ends the exchange at once. As a
// network reply it tells its URL and status and finishes with the exchange;
// abort() ends it at once and stops the transfer. It deletes itself once the
// exchange ended on both sides.
class ExchangeRelay : public QNetworkReply
{
    Q_OBJECT

public:
    // Handles one payload; returns false when the receiver is gone.
    using PayloadHandler = std::function<bool(QByteArrayView payload)>;
    using OutcomeHandler = std::function<void(const ExchangeOutcome &outcome)>;

    // Longest run of payload handling before the event loop gets its turn.
    static constexpr int SliceMs = 4;

    ExchangeRelay(std::shared_ptr<ExchangeChannel> channel, const QUrl &url, PayloadHandler onPayload,
        OutcomeHandler onOutcome, QObject *parent);
    ~ExchangeRelay() override;

    // Ends the exchange as cancelled: the outcome handler hears of it now.
    void abort() override;
    // The receiver no longer wants the answer: nothing more is handed on and
    // the transfer is stopped.
    void discard();

protected:
    bool event(QEvent *event) override;
    // The answer is handed on as payloads, never read from here.
    qint64 readData(char *, qint64) override { return -1; }

private:
    void drain();
    void deliver(const ExchangeOutcome &outcome);
    void wakeSelf();
    // Once the exchange ended here: drops what still comes and goes away
    // when the transport side has gone too.
    void settle();

    std::shared_ptr<ExchangeChannel> m_channel;
    PayloadHandler m_onPayload;
    OutcomeHandler m_onOutcome;
    std::deque<QByteArray> m_backlog;
    std::optional<ExchangeOutcome> m_outcome;
    bool m_ended = false;
};
