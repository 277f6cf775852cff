#pragma once

// The inside of TaskManager, shared by the files that implement it; not part
// of its interface.

#include "tasks/pendingfilewriter.h"
#include "tasks/taskmanager.h"

#include <QFutureWatcher>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>

class Settings;
class TaskListModel;

struct TaskManager::Private
{
    QPointer<Settings> settings;
    TaskListModel *model = nullptr;
    QTimer *tick = nullptr;
    QHash<QString, Tasks::Resumer> resumers;
    Tasks::ProjectIdProvider projectIdProvider;
    Tasks::PaperTitleLookup paperTitleLookup;
    Tasks::PreparePaperHook preparePaper;
    QList<PendingTask> pending;
    QFutureWatcher<QList<PendingTask>> pendingRead;
    bool readingPending = false;
    // A paper became ready while the file was read: the retry it asked for
    // runs once the entries are in.
    bool retryWhenRead = false;
    QHash<QString, QSet<QString>> claims; // owner task id -> extra keys
    // Papers handed to the prepare hook since start or the last resumePending:
    // each at most once, so papers whose work keeps being declined are not
    // opened in turn without end.
    QSet<QString> papersHanded;
    bool admitting = false;
    bool admitAgain = false;
    // The entries the last run left, while the reader has not answered
    // whether they resume; work put aside in this run is never among them.
    QSet<QString> heldForAnswer;
    // The hold was asked for while the file was still being read.
    bool holdWhenRead = false;
    bool resumePassRunning = false;
    bool discardedDuringPass = false;
    // Whether a model was usable at the last configuration change: work held
    // back for want of one is offered again when one becomes usable.
    bool modelUsable = false;
    // Writes the pending file a moment after work was submitted or changed,
    // so that a crash loses at most that moment.
    QTimer *saveTimer = nullptr;
    PendingFileWriter writer;
};
