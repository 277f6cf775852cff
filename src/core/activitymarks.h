#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QtGlobal>

// Activity marks name what the GUI thread is busy with, so that the slow-event
// log and the freeze watchdog can say where the time went. All of this state
// belongs to the GUI thread (the application object's thread): marks opened on
// any other thread, and stage changes made there, are ignored.

using MarkTotals = QList<QPair<QByteArray, qint64>>;

// A named scope around a long operation. While it is open its name is the
// current stage; when it closes, its own time (less the marks nested in it)
// is added to the total for its name. The name must be a string literal: it
// is referred to, not copied.
class ScopedMark
{
public:
    explicit ScopedMark(const char *name);
    ~ScopedMark();

    Q_DISABLE_COPY_MOVE(ScopedMark)

private:
    const char *m_previousStage = nullptr;
    const char *m_name = nullptr;
    qint64 m_startMs = 0;
    qint64 m_childMs = 0;
    ScopedMark *m_parent = nullptr;
    bool m_active = false;
};

// True on the application object's thread; false on any other thread and
// while no application object exists.
bool isGuiThread();

// The current stage; "idle" when nothing is marked.
const char *currentStage();

// Makes the text (a string literal) the current stage; nullptr or an empty
// text gives "idle". Ignored off the GUI thread.
void setCurrentStage(const char *stage);

// The clock marks and the GUI thread's event deliveries are timed on, in
// milliseconds; nullptr gives the steady clock back. Set on the GUI thread.
void setMarkClock(qint64 (*nowMs)());
qint64 activityClockMs();

// Empties the per-name totals.
void resetMarkTotals();

// The per-name totals, largest first, and empties them.
MarkTotals takeMarkTotals();

// Outermost GUI-thread event deliveries since start.
quint64 deliveredEventCount();

// Counts one outermost delivery; the application object calls it.
void countDeliveredEvent();
