#pragma once

#include "tasks/tasklistmodel.h"
#include "tasks/tasktypes.h"

#include <QObject>
#include <QVariantList>

#include <memory>

class Settings;

// The one queue of long model jobs. Services submit work with a start and a
// cancel function and report progress by task id; the queue admits waiting
// tasks in submission order while each concurrency group stays under the
// user's budget, and keeps unfinished resumable work across a restart.
//
// Start-up wiring: aboutToQuit -> interruptAll(); PaperController's
// paperCacheReady and blocksChanged -> retryPending(). The second connection
// matters: paperCacheReady comes before the paper's paragraphs reach the
// paragraph list, so resumers that need them only accept on blocksChanged.
// ProjectController's currentChanged and lockChanged (a sign-in, a sign-out,
// another project) -> offerPendingAgain().
class TaskManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TaskListModel *model READ model CONSTANT)
    Q_PROPERTY(int runningCount READ runningCount NOTIFY countsChanged)
    Q_PROPERTY(int queuedCount READ queuedCount NOTIFY countsChanged)
    Q_PROPERTY(int activeCount READ activeCount NOTIFY countsChanged)
    Q_PROPERTY(int finishedCount READ finishedCount NOTIFY countsChanged)
    Q_PROPERTY(double overallProgress READ overallProgress NOTIFY countsChanged)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingChanged)
    // False while a long pending-task file is still being read on the thread
    // pool; pendingChanged follows when its entries are in.
    Q_PROPERTY(bool pendingLoaded READ isPendingLoaded NOTIFY pendingChanged)
    // Work the last run left waits for the reader's answer (holdPendingForAnswer).
    Q_PROPERTY(bool pendingHeld READ isPendingHeld NOTIFY pendingChanged)

public:
    // How long after a change of the work the pending file is written.
    static constexpr int SaveDelayMs = 1000;

    explicit TaskManager(Settings *settings, QObject *parent = nullptr);
    ~TaskManager() override;

    TaskListModel *model() const;
    int runningCount() const;
    int queuedCount() const;
    int activeCount() const;
    int finishedCount() const;
    double overallProgress() const;
    int pendingCount() const;
    bool isPendingLoaded() const;
    bool isPendingHeld() const;

    Q_INVOKABLE bool isActive(const QString &kindKey, const QString &paperId) const;
    Q_INVOKABLE QString activeId(const QString &kindKey, const QString &paperId) const;
    // True when an active task's exclusive key or a claim holds the key.
    bool isKeyTaken(const QString &key) const { return keyTaken(key); }
    // True when a claim holds the key: a larger task works on it.
    bool isKeyClaimed(const QString &key) const;
    // True when the key is taken only by tasks still waiting for a slot.
    bool isKeyOnlyQueued(const QString &key) const;
    Q_INVOKABLE void cancel(const QString &id);
    Q_INVOKABLE void cancelAll();
    Q_INVOKABLE void clearFinished();
    Q_INVOKABLE bool retry(const QString &id);
    // One map per entry; "reason" says what the entry waits for.
    // The first MaxListedPending entries, for the lists that show them: a
    // view with one row each for thousands would hold the window for seconds.
    // pendingCount tells how many there are in all.
    static constexpr int MaxListedPending = 100;
    Q_INVOKABLE QVariantList pending() const;
    Q_INVOKABLE void resumePending();
    Q_INVOKABLE void retryPending();
    // Offers the pending work again, its papers included, once something it
    // may have waited for changed: a usable model, a sign-in, another project.
    void offerPendingAgain();
    Q_INVOKABLE void discardPending();
    // The work the last run left waits for the reader's answer to the
    // start-up question: nothing of it is resumed, however often it is
    // offered again, until resumePending or discardPending. Work put aside
    // later in this run is not held.
    void holdPendingForAnswer();

    // Empty id when the same work (exclusive key or claim) is already active.
    QString submit(const TaskSpec &spec, Tasks::StartFunction start = {}, Tasks::CancelFunction cancel = {});
    void setProgress(const QString &id, int done, int total);
    void setNote(const QString &id, const QString &text);
    // What resuming the active task would take up now, as far as it got:
    // written to the pending file in its place.
    void setResume(const QString &id, const QJsonObject &resume);
    void finish(const QString &id, bool ok, const QString &error = QString());
    // Ends the task as succeeded, with a line that says how: for work that
    // reached its end by another way than the planned one.
    void finishWithNote(const QString &id, const QString &note);
    void markCanceled(const QString &id);
    // Puts one active task aside as a quit would: it ends interrupted and
    // waits among the pending work, with this resume object, until its
    // resumer takes it up again.
    void interrupt(const QString &id, const QJsonObject &resume);
    void claim(const QString &ownerId, const QString &key);
    void release(const QString &ownerId, const QString &key);
    void registerResumer(Tasks::Kind kind, Tasks::Resumer resumer);
    void registerResumer(Tasks::Kind kind, Tasks::SubmittingResumer resumer);
    void setHooks(Tasks::ProjectIdProvider projectId, Tasks::PaperTitleLookup paperTitle);
    void setPreparePaperHook(Tasks::PreparePaperHook prepare);
    // Quit step: interrupts the active resumable tasks and writes them, with
    // the pending entries no resumer took up in this run, to the pending file.
    int interruptAll();
    // Returns once the pending file holds the work as it stands now; it is
    // otherwise written on a thread of its own a moment after each change.
    void flushPending();
    // Writes the pending file now, as the work stands, and waits for it, so
    // that closing the window tells whether the unfinished work can be
    // offered back. Answers why it could not be written ("the disk is full",
    // or the system's words), empty once it is on disk.
    Q_INVOKABLE QString writePendingNow();

Q_SIGNALS:
    void countsChanged();
    void pendingChanged();
    void taskFinished(const QString &id, bool ok, const QString &error);
    // A key claimed beside a task is free again; the keys of a task that
    // ends are freed with it (taskFinished).
    void claimReleased(const QString &key);

private:
    void admit();
    void startTask(const QString &id);
    void endTask(int position, Tasks::State state, const QString &error, bool callCancel,
        const QString &outcomeNote = QString());
    void updateTick();
    void onTick();
    int countState(Tasks::State state) const;
    bool keyTaken(const QString &key) const;
    bool tryResumePending();
    // Lists a pending entry whose answer was found saved as a task that
    // succeeded, so that the reader sees where it went.
    void recordAlreadyDone(const TaskSpec &spec);
    void scheduleSave();
    void savePending();
    void preparePendingPaper();
    void onPendingRead();
    // Waits for a read still under way and takes its entries in.
    void finishPendingRead();
    void handPaperToHook(const QString &paperId);
    void onConfigurationChanged();
    void releaseHold();
    // Why an entry still waits, as a sentence for the reader.
    QString waitReason(const PendingTask &entry) const;

    struct Private;
    std::unique_ptr<Private> d;
};
