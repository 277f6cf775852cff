/*
 * Judges a transfer's speed by comparing each closing mark with the mark that opened the window.
 */
#include "library/transferrate.h"

TransferRate::TransferRate(qint64 minimumBytesPerSecond, qint64 windowMs)
    : m_minimum(qMax<qint64>(0, minimumBytesPerSecond))
    , m_windowMs(qMax<qint64>(1, windowMs))
{ }

// With a minimum of 100 and a window closed after 2500 ms, 249 bytes are too slow (249000 <
// 250000) and 250 are not.
bool TransferRate::tooSlow(qint64 atMs, qint64 moved, bool moving)
{
    const qint64 length = atMs - m_windowAtMs;
    if (m_open && length < m_windowMs)
        return false;
    // Only a window in which bytes moved from start to end counts.
    const bool slow = m_open && m_movingAtWindow && moving && (moved - m_movedAtWindow) * 1000 < m_minimum * length;
    m_open = true;
    m_windowAtMs = atMs;
    m_movedAtWindow = moved;
    m_movingAtWindow = moving;
    return slow;
}
