#pragma once

#include <QtGlobal>

// The rule that ends an exchange whose bytes trickle: once bytes move, a
// window in which they moved from its start to its end at fewer than the
// minimum a second is too slow. It is fed marks of the bytes moved so far
// and of when they were taken, in milliseconds on the caller's clock; a
// window is measured over its real length, however late its mark came.
class TransferRate
{
public:
    TransferRate(qint64 minimumBytesPerSecond, qint64 windowMs);

    // Takes a mark of the bytes moved so far and whether they are moving
    // (being sent or received, not the server's thinking in between). The
    // first mark opens the first window; a mark that closes a window says
    // whether the window was too slow and opens the next.
    bool tooSlow(qint64 atMs, qint64 moved, bool moving);

private:
    qint64 m_minimum = 0;
    qint64 m_windowMs = 0;
    bool m_open = false;
    qint64 m_windowAtMs = 0;
    qint64 m_movedAtWindow = 0;
    bool m_movingAtWindow = false;
};
