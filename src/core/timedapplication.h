#pragma once

#include "core/activitymarks.h"

#include <QByteArray>
#include <QGuiApplication>

class QEvent;
class QObject;

// The application object. It counts every outermost event delivery on the GUI
// thread and times it; a delivery that takes slowDeliveryMs or more is logged
// with a breakdown of the time by activity mark. Deliveries nested inside a
// timed one, and deliveries on other threads, pass through uncounted.
class TimedApplication : public QGuiApplication
{
    Q_OBJECT

public:
    static constexpr qint64 slowDeliveryMs = 150;
    // Deliveries this long are kept for the freeze watchdog to name.
    static constexpr qint64 notedDeliveryMs = 50;

    TimedApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

private:
    int m_depth = 0;
};

// What the slow-event line says about one delivery.
struct SlowDelivery
{
    qint64 nowMs = 0; // boot clock when it ended
    qint64 elapsedMs = 0;
    int eventType = 0;
    const char *receiverClass = "(none)";
    const char *parentClass = "nothing";
};

// The class names of a receiver and of its parent, "(none)" and "nothing"
// when absent.
SlowDelivery describeDelivery(const QObject *receiver, const QEvent *event);

// True when a delivery of that many milliseconds is logged.
constexpr bool isSlowDelivery(qint64 elapsedMs)
{
    return elapsedMs >= TimedApplication::slowDeliveryMs;
}

// The key of QEvent::Type for the number, or "event" when it has none.
const char *eventTypeName(int type);

// The lines under a slow-event line: the four largest marks of 5 ms or more,
// then what no mark covered (never below 0).
QByteArray slowDeliveryBreakdown(const MarkTotals &totals, qint64 elapsedMs);

// The whole slow-event message for a delivery and the marks taken during it.
QByteArray slowDeliveryMessage(const SlowDelivery &delivery, const MarkTotals &totals);

// Keeps the delivery when it is the longest of notedDeliveryMs or more since
// the last takeLongestDelivery(); topMark is the mark that took most of it
// (may be null). GUI thread only.
void noteDelivery(const SlowDelivery &delivery, const char *topMark);
// The longest delivery noted since the last call, as a few words: the event,
// its receiver and the mark that took most of it; empty when none was noted.
QByteArray takeLongestDelivery();
