#pragma once

#include "benchprobes.h"

#include <QElapsedTimer>
#include <QList>
#include <QQuickWindow>

// The GUI thread's work on each frame of a window: from the end of
// animations (polish follows) until the frame has been rendered and flushed.
// Needs the basic render loop, where both happen on the GUI thread.
class FrameProbe : public QObject
{
public:
    explicit FrameProbe(QQuickWindow *window)
        : m_window(window)
    {
        m_clock.start();
        QObject::connect(
            window, &QQuickWindow::afterAnimating, this, [this] { m_frameStart = m_clock.nsecsElapsed(); },
            Qt::DirectConnection);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, this,
            [this] {
                if (m_frameStart >= 0)
                    m_frames.append((m_clock.nsecsElapsed() - m_frameStart) / 1e6);
                m_frameStart = -1;
            },
            Qt::DirectConnection);
    }

    // Milliseconds of work per frame, oldest first.
    const QList<double> &frames() const { return m_frames; }

    // Asks the window for a frame and waits for it: the frame's work, or -1
    // when none came within the time given.
    double next(int timeoutMs)
    {
        const qsizetype before = m_frames.size();
        m_window->requestUpdate();
        if (!waitFor([&] { return m_frames.size() > before; }, timeoutMs))
            return -1.0;
        return m_frames.last();
    }

private:
    QQuickWindow *m_window;
    QElapsedTimer m_clock;
    qint64 m_frameStart = -1;
    QList<double> m_frames;
};
