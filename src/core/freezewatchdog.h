#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QQuickItem;
class QQuickWindow;

// Notices after the fact that the GUI thread did not run for freezeMs or
// more and logs what ran: the longest event delivery of the gap (the event,
// its receiver and the activity mark that took most of it), else the stage
// that was current. The first freeze of
// longFreezeMs or more turns Qt's per-frame render-loop timing on for
// perFrameTimingSeconds, once per run, unless QT_LOGGING_RULES is set.
class FreezeWatchdog : public QObject
{
    Q_OBJECT

public:
    static constexpr int tickMs = 100;
    static constexpr qint64 freezeMs = 300;
    static constexpr qint64 longFreezeMs = 1000;
    static constexpr int perFrameTimingSeconds = 15;

    // The parent is the application object; the window may be null.
    FreezeWatchdog(QQuickWindow *window, QObject *parent);

    // Starts measuring from the boot clock's now and checks every tickMs.
    void start();

    // One check with the clock and the delivery count given, so that a test
    // needs no real freeze.
    void check(qint64 nowMs, quint64 eventCount);

    bool perFrameTimingUsed() const { return m_perFrameTimingUsed; }

    // Turns the per-frame timing off again; the single-shot timer that the
    // first long freeze starts calls it.
    static void stopPerFrameTiming();

private:
    void checkNow();
    void startPerFrameTiming(qint64 nowMs);

    QTimer m_timer;
    qint64 m_lastTickMs = 0;
    quint64 m_lastEventCount = 0;
    bool m_perFrameTimingUsed = false;
    QPointer<QQuickWindow> m_window;
};

// Starts the watchdog of the run with the main window (null when there is
// none); it lives as long as the application object.
FreezeWatchdog *startFreezeWatchdog(QQuickWindow *window);

// The number of items in the item's tree, itself included; 0 for none.
int countItems(const QQuickItem *item);
