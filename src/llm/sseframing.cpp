#include "llm/sseframing.h"

#include <cstring>

namespace {

constexpr QByteArrayView DataField("data:");

} // namespace

SseFraming::SseFraming(PayloadRule rule)
    : m_rule(rule)
{ }

void SseFraming::appendNormalised(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    qsizetype from = 0;
    if (m_pendingCarriageReturn) {
        m_pendingCarriageReturn = false;
        if (bytes.front() == '\n')
            from = 1; // the second half of a CR LF split between reads
    }
    while (from < bytes.size()) {
        const void *found = std::memchr(bytes.data() + from, '\r', size_t(bytes.size() - from));
        if (!found) {
            m_buffer.append(bytes.sliced(from));
            return;
        }
        const qsizetype cr = static_cast<const char *>(found) - bytes.data();
        m_buffer.append(bytes.sliced(from, cr - from));
        m_buffer.append('\n');
        from = cr + 1;
        if (from == bytes.size())
            m_pendingCarriageReturn = true;
        else if (bytes.at(from) == '\n')
            ++from;
    }
}

void SseFraming::feed(QByteArrayView bytes, const Sink &sink)
{
    appendNormalised(bytes);
    bool keepGoing = true;
    while (keepGoing) {
        const qsizetype separator = m_buffer.indexOf("\n\n", m_scanFrom);
        if (separator < 0) {
            // The last byte may be the first half of the next separator.
            m_scanFrom = qMax(m_start, m_buffer.size() - 1);
            break;
        }
        const QByteArrayView event = QByteArrayView(m_buffer).sliced(m_start, separator - m_start);
        m_start = separator + 2;
        m_scanFrom = m_start;
        keepGoing = handleEvent(event, sink);
    }
    // Drop handled events only once they fill half the buffer, so that each
    // byte is moved a bounded number of times.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_start);
        m_scanFrom -= m_start;
        m_start = 0;
    }
}

QByteArray SseFraming::remainder() const
{
    return m_buffer.sliced(m_start);
}

bool SseFraming::handleEvent(QByteArrayView event, const Sink &sink) const
{
    QByteArrayView lastData;
    bool hasData = false;
    qsizetype lineStart = 0;
    while (lineStart <= event.size()) {
        qsizetype lineEnd = event.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = event.size();
        const QByteArrayView line = event.sliced(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (!line.startsWith(DataField))
            continue;
        // The event-stream format makes the one space after the colon optional.
        QByteArrayView payload = line.sliced(DataField.size());
        if (payload.startsWith(' '))
            payload = payload.sliced(1);
        if (m_rule == PayloadRule::EveryDataLine) {
            if (!sink(payload.trimmed()))
                return false;
        } else {
            lastData = payload;
            hasData = true;
        }
    }
    if (m_rule == PayloadRule::LastDataLine && hasData && !lastData.isEmpty())
        return sink(lastData);
    return true;
}
