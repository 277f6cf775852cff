/*
 * Times the events delivered on the GUI thread and says where the time of a long one went.
 * notify() describes the delivery, clears the mark totals, runs the event and compares the elapsed
 * time with two thresholds: one to note it for the watchdog, one to log it. The longest noted
 * delivery waits in g_longest until takeLongestDelivery() collects and clears it.
 */
#include "core/timedapplication.h"

#include "core/bootclock.h"

#include <QEvent>
#include <QMetaEnum>
#include <QThread>

#include <algorithm>
#include <utility>

namespace {

constexpr int listedMarks = 4;
constexpr qint64 listedMarkMinMs = 5;

// The longest delivery since the watchdog last looked; GUI thread only.
struct NotedDelivery
{
    SlowDelivery delivery;
    // Not copied, so the text it points at has to outlive the record.
    const char *topMark = nullptr;
    bool noted = false;
};
NotedDelivery g_longest;

} // namespace

TimedApplication::TimedApplication(int &argc, char **argv)
    : QGuiApplication(argc, argv)
{ }

// Deliveries nested in another, as when a handler sends an event, are passed straight on; their
// time counts towards the outermost one.
bool TimedApplication::notify(QObject *receiver, QEvent *event)
{
    // The thread test comes first: m_depth belongs to the GUI thread alone.
    if (QThread::currentThread() != thread() || m_depth > 0)
        return QGuiApplication::notify(receiver, event);

    // Described before the delivery, since a handler may delete the receiver.
    SlowDelivery delivery = describeDelivery(receiver, event);
    ++m_depth;
    countDeliveredEvent();
    resetMarkTotals();

    // On the marks' clock, so that a delivery and the marks inside it are
    // measured alike.
    const qint64 startMs = activityClockMs();
    const bool result = QGuiApplication::notify(receiver, event);
    delivery.elapsedMs = activityClockMs() - startMs;
    --m_depth;

    if (delivery.elapsedMs >= notedDeliveryMs) {
        delivery.nowMs = BootClock::elapsedMs();
        const MarkTotals totals = takeMarkTotals();
        // The names are literals, so the raw data outlives the totals.
        noteDelivery(delivery, totals.isEmpty() ? nullptr : totals.first().first.constData());
        if (isSlowDelivery(delivery.elapsedMs))
            qWarning("%s", slowDeliveryMessage(delivery, totals).constData());
    }
    return result;
}

// Accepts null for either argument: the type is then 0 and the class names keep their defaults.
SlowDelivery describeDelivery(const QObject *receiver, const QEvent *event)
{
    SlowDelivery delivery;
    delivery.eventType = event ? static_cast<int>(event->type()) : 0;
    if (receiver) {
        delivery.receiverClass = receiver->metaObject()->className();
        if (const QObject *parent = receiver->parent())
            delivery.parentClass = parent->metaObject()->className();
    }
    return delivery;
}

// valueToKey answers null for a type without an enumerator, such as one registered at run time.
const char *eventTypeName(int type)
{
    const char *key = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
    return key ? key : "event";
}

// Marks left out of the list still count in the sum. With 100 ms elapsed and marks of 60, 30 and 3
// ms, it lists 60 and 30 and gives 7 ms as unmarked.
QByteArray slowDeliveryBreakdown(const MarkTotals &totals, qint64 elapsedMs)
{
    QByteArray breakdown;
    qint64 sum = 0;
    for (qsizetype i = 0; i < totals.size(); ++i) {
        const auto &[name, ms] = totals.at(i);
        sum += ms;
        if (i < listedMarks && ms >= listedMarkMinMs)
            breakdown += "\n      " + QByteArray::number(ms) + " ms  " + name;
    }
    // Marks adding up to more than the elapsed time give 0 here, not a negative number.
    breakdown += "\n      " + QByteArray::number(std::max<qint64>(elapsedMs - sum, 0))
        + " ms  (nothing marked -- QML, the scene graph, or Qt itself)";
    return breakdown;
}

QByteArray slowDeliveryMessage(const SlowDelivery &delivery, const MarkTotals &totals)
{
    return QByteArray("[t+") + QByteArray::number(delivery.nowMs) + " ms] " + QByteArray::number(delivery.elapsedMs)
        + " ms went into one " + eventTypeName(delivery.eventType) + " delivered to " + delivery.receiverClass
        + " (a child of " + delivery.parentClass + "):" + slowDeliveryBreakdown(totals, delivery.elapsedMs);
}

void noteDelivery(const SlowDelivery &delivery, const char *topMark)
{
    // On a tie the earlier delivery stays.
    if (g_longest.noted && g_longest.delivery.elapsedMs >= delivery.elapsedMs)
        return;
    g_longest = NotedDelivery { delivery, topMark, true };
}

QByteArray takeLongestDelivery()
{
    if (!g_longest.noted)
        return {};
    // Taking the record also resets it, so the next call covers just what was noted in between.
    const NotedDelivery longest = std::exchange(g_longest, NotedDelivery());
    QByteArray text = QByteArray("one ") + eventTypeName(longest.delivery.eventType) + " delivered to "
        + longest.delivery.receiverClass + " (a child of " + longest.delivery.parentClass + "), "
        + QByteArray::number(longest.delivery.elapsedMs) + " ms";
    if (longest.topMark)
        text += QByteArray(", mostly ") + longest.topMark;
    return text;
}
