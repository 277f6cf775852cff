#pragma once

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

private:
    QElapsedTimer m_clock;
    qint64 m_frameStart = -1;
    QList<double> m_frames;
};
