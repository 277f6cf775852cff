#pragma once

#include "llm/sseframing.h"

#include <QNetworkRequest>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class ExchangeChannel;
class QNetworkReply;
class QTimer;

// What the transport thread needs to carry one exchange.
struct ExchangeSetup
{
    QNetworkRequest request;
    // Writes the body where the request is sent: a request can carry
    // megabytes of text, which are not written on the GUI thread. It reads
    // only what it holds.
    std::function<QByteArray()> body;
    bool stream = false;
    SseFraming::PayloadRule payloadRule = SseFraming::PayloadRule::LastDataLine;
    qint64 maxAnswerBytes = 0;
    int deadlineMs = 0;
    int transferTimeoutMs = 0; // how long the transfer may stand still; 0 for ever
    // The messages of the two bounds, translated where the request was made.
    QString sizeStopText;
    QString deadlineStopText;
};

// Reads one model answer on the transport thread, as its bytes arrive: counts
// them against the size cap, cuts a stream into events and queues their
// payloads in the channel, collects and parses a whole answer or collects an
// error body, and puts the outcome last. A bound that is crossed stops the transfer right here.
// Lives as a child of its network reply.
class TransportExchange : public QObject
{
    Q_OBJECT

public:
    TransportExchange(QNetworkReply *reply, std::shared_ptr<ExchangeChannel> channel, const ExchangeSetup &setup);
    ~TransportExchange() override;

protected:
    bool event(QEvent *event) override;

private:
    void onReadyRead();
    void onFinished();
    // Frames at most FrameRunBytes of what came in, then lets the arrivals
    // queued meanwhile be counted; returns false when it stopped the exchange.
    bool frameSome();
    bool frameAll();
    void scheduleFraming();
    void stop(const QString &text);

    // Counting what arrives costs next to nothing and framing costs more: a
    // flood is counted (and stopped at the cap) well before it is framed.
    static constexpr qsizetype FrameRunBytes = 256 * 1024;
    static constexpr qint64 ReadBufferBytes = 1024 * 1024;

    QNetworkReply *m_reply;
    std::shared_ptr<ExchangeChannel> m_channel;
    SseFraming m_framing;
    QTimer *m_deadline;
    QTimer *m_idle; // the transfer time-out, restarted whenever bytes move
    const bool m_stream;
    const qint64 m_cap;
    const QString m_sizeStopText;
    qint64 m_received = 0;
    QByteArray m_body; // a whole answer, or an error answer (never cut into events)
    QByteArray m_unframed; // streamed bytes counted but not yet framed, from m_unframedFrom on
    qsizetype m_unframedFrom = 0;
    bool m_framingScheduled = false;
    bool m_stopped = false;
    bool m_timedOut = false;
};
