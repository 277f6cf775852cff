#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

// Cuts a server-sent-event stream into events and hands their data payloads
// on. Bytes arrive in reads of any size; an event is handled once its blank
// line has arrived. Carriage returns and carriage-return/line-feed pairs end
// lines just as line feeds do. The work is linear in the length of the
// stream: no byte is scanned twice, however the stream is split into reads.
class SseFraming
{
public:
    enum class PayloadRule {
        // The text after "data:" (and its one optional space) on the event's last data line, unchanged;
        // an event without one, or with an empty one, gives nothing.
        LastDataLine,
        // Every data line is a payload of its own, trimmed, empty ones included.
        EveryDataLine,
    };

    // Receives one payload; returns false to stop handling the rest of the read.
    using Sink = std::function<bool(QByteArrayView payload)>;

    explicit SseFraming(PayloadRule rule);

    // Appends bytes and passes the payloads of every event they complete, in order.
    void feed(QByteArrayView bytes, const Sink &sink);
    // Bytes not yet cut into events (line ends normalised).
    QByteArray remainder() const;

private:
    void appendNormalised(QByteArrayView bytes);
    bool handleEvent(QByteArrayView event, const Sink &sink) const;

    PayloadRule m_rule;
    QByteArray m_buffer;
    qsizetype m_start = 0; // first byte not yet cut into an event
    qsizetype m_scanFrom = 0; // where the search for the next blank line resumes
    bool m_pendingCarriageReturn = false; // the last byte read was a CR, its LF may follow
};
