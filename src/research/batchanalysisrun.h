#pragma once

#include "library/jobcontext.h"
#include "paper/block.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

class AnalysisListModel;
class AnalysisStore;
class InterpretationJob;
class LlmClientHolder;
class PaperSource;
class ProjectProfileController;
class Settings;
class TaskManager;

// What the runs of one batch service work with. The service owns it and
// outlives its runs; the pointers are guarded so that teardown in any order
// is safe.
struct BatchAnalysisTools
{
    QPointer<Settings> settings;
    QPointer<AnalysisStore> store;
    QPointer<ProjectProfileController> profile;
    QPointer<PaperSource> source;
    QPointer<AnalysisListModel> list;
    QPointer<TaskManager> tasks;
    LlmClientHolder *holder = nullptr;
};

// One run of the batch service over a set of library items: the project and
// user it works for (taken when it was made), its mode, its task in the queue,
// its items and its counts. Items are prepared by the paper source one at a
// time, then given a quick interpretation (several papers in parallel) or a
// close reading of its nine modules (one paper at a time).
//
// Its model calls are children of the run's parent, so that a run let go
// does not abort them; their answers reach the run only while it lives.
class BatchAnalysisRun : public QObject
{
    Q_OBJECT

public:
    enum class State {
        // Submitted to the task queue, not started yet; starts made now
        // join its pending items.
        Waiting,
        // Items queued, being prepared or interpreted.
        Working,
        // Stopped: nothing new is prepared or sent; the jobs still out land,
        // are stored and counted.
        Cancelled,
        // Its summary was given.
        Finished,
        // Its user was left: the jobs still out are dropped.
        Dropped,
        // Its project was left: nothing new is prepared or sent; the jobs
        // still out land in its project, their papers claimed by its task
        // until then. It goes on if its project is open again meanwhile;
        // else, once nothing is out, the rest waits in the queue's pending
        // work for that project.
        Away,
    };
    Q_ENUM(State)

    BatchAnalysisRun(const BatchAnalysisTools &tools, const JobContext &context, bool deep, QObject *parent);
    ~BatchAnalysisRun() override;

    State state() const { return m_state; }
    const JobContext &context() const { return m_context; }
    bool isDeep() const { return m_deep; }
    bool isForced() const { return m_force; }
    // Nothing queued, prepared or in flight.
    bool isIdle() const;
    bool hasTask() const { return !m_taskId.isEmpty(); }
    const QString &taskId() const { return m_taskId; }
    // The project and user the run was made for are still the current ones.
    bool isInCurrentProject() const;

    int total() const { return m_total; }
    int done() const { return m_done; }
    int failed() const { return m_failed; }
    int skipped() const { return m_skipped; }
    int running() const { return m_running; }
    QStringList failedItems() const { return m_failedIds; }
    QString errorFor(const QString &itemId) const { return m_errors.value(itemId); }
    // Modules held by the close reading under way, 0 without one.
    int deepPartsDone() const;

    // Waits for its task to start, with these items; the mode is the one of
    // the start that submitted the task.
    void wait(const QString &taskId, const QStringList &itemIds, bool force, bool deep);
    // A start made while waiting: its items join, a forced one forces all.
    void addPending(const QStringList &itemIds, bool force);
    // The task started: works through the pending items.
    void startTask();
    // Resumed from the work a run paused by a project switch left: goes on
    // from the counts and failures it carries.
    void goOnFrom(const QJsonObject &resume);
    // Works through these items too, with this force flag from now on. An
    // item whose paper is being worked on joins that work.
    void enqueue(const QStringList &itemIds, bool force);
    // Takes the failures out of the counts for a retry, the rows going back
    // to what is stored.
    QStringList takeFailures();

    // Stops preparing and starting work; gives the summary at once if
    // nothing is in flight.
    void cancel();
    // Its user was left: stops without a summary, and what is still out is
    // dropped when it lands. Put aside, what it left waits in the queue's
    // pending work.
    void drop();
    // Its project was left: stops without a summary; what is still out is
    // stored in its project when it lands. Its task keeps the papers still
    // out claimed until they land, then goes to the queue's pending work
    // with the items not done yet and what the run made so far (with none
    // left, the run ends there).
    void putAside();
    // Put aside with answers still out, its project is open again: it goes
    // on with the items it left.
    void comeBack();
    // The queue ended its task (e.g. cancelled from the task list before it
    // started) and has already dropped its claims.
    void loseTask();
    // The queue could not start the task for this run's project.
    void refuseTask();

Q_SIGNALS:
    void progressChanged();
    void statusReported(const QString &text);
    void finished(int done, int failed, int skipped);
    // Put aside, it has nothing in flight any more.
    void settled();

private:
    // The paper being close-read; a close-reading run works on one at a time.
    struct DeepReading
    {
        bool active = false;
        QString itemId;
        QString paperId;
        QString title;
        BlockList blocks;
        QJsonObject quick;
        // The reader's own modules stored when the paper was begun: one
        // stored in another's place since was made by her meanwhile.
        QJsonObject found;
        // Unforced: the stored modules plus those that came back; forced:
        // only those that came back in this run.
        QJsonObject modules;
        QStringList remaining;
        int inFlight = 0;
        int succeeded = 0;
        QString textHash;
        QString firstError;
        // What this run stored last, and whether its last write was
        // refused.
        QJsonObject written;
        bool saveFailed = false;
        // A reading of hers was stored at the start or by this run; and
        // she discarded it meanwhile, which ends the work on the paper.
        bool expectsStored = false;
        bool discarded = false;
        // The paper the modules are asked for, and what their prompt was
        // built from.
        JobContext context;
        QString profileHash;
        QString model;
    };

    void pump();
    void schedulePump();
    void finish();
    // Clears the queue, the pending items and the item in preparation.
    void stop();
    // Forgets the task and tells the queue it was cancelled.
    void cancelTask();
    // Away with nothing out: the task goes to the queue's pending work with
    // the items left and what the run made so far. With none left it ends:
    // done when the run took any up, else cancelled.
    void handOver();
    void forgetTask();
    // What resuming the run takes up: these items, with the counts and
    // failures so far and the paper whose reading it has stored.
    QJsonObject resumeObject(const QStringList &left) const;
    // An answer for this run may still be written and counted.
    bool holds() const;

    void onReady(const QString &itemId, const QString &paperId, const QString &title, const BlockList &blocks);
    void onPrepareFailed(const QString &itemId, const QString &reason);
    void onPrepareProgress(const QString &itemId, const QString &what);

    void startQuick(
        const QString &itemId, const QString &paperId, const QString &title, const BlockList &blocks, bool firstStep);
    void onQuickSucceeded(const JobContext &job, const QString &itemId, const QString &title, const BlockList &blocks,
        bool firstStep, const QJsonObject &digest, const QString &inputHash, const QString &model);
    void onQuickFailed(const JobContext &job, const QString &itemId, const QString &error);

    void beginDeep(const QString &itemId, const QString &paperId, const QString &title, const BlockList &blocks,
        const QJsonObject &quick);
    void pumpModules();
    void startModule(const QString &moduleId);
    void onModuleSucceeded(
        const JobContext &job, const QString &moduleId, const QJsonObject &result, const QString &textHash);
    void onModuleFailed(const JobContext &job, const QString &moduleId, const QString &error);
    // Adds the module to her close reading as stored now, so that a kill
    // loses no module and what she did meanwhile stands.
    void saveDeep(const QString &moduleId, const QJsonObject &result);
    void endDeep();

    // Ends a paper's work: one fewer running, its keys released.
    void endPaper(const QString &itemId, const QString &paperId);
    // The items not done yet, in the order they were taken up.
    QStringList itemsLeft() const;
    void markDone(const QString &itemId);
    void markSkipped(const QString &itemId);
    void markFailed(const QString &itemId, const QString &error);
    void setLive(const QString &itemId, const QString &state, const QString &error = QString());
    bool heldBySingleRun(const QString &paperId) const;
    // A run of its own on the paper (hers, from the open paper) holds it:
    // the item waits for that run to end and is then taken up again.
    void waitForSingleRun(const QString &itemId, const QString &paperId, const QString &title);
    void takeUpWhatWasFreed();
    bool heldOnlyByWaitingWork(const QString &paperId) const;
    // Nothing but waiting is left: a paper whose own run cannot start while
    // this one holds its slot is left to that run.
    void waitOrLeave();
    // Her own result of the run's kind is whole and was made of the
    // paragraphs, prompt, profile and model this run would use.
    bool hersAtRunInputs(const JobContext &paper, const BlockList &blocks) const;
    QStringList paperKeys(const QString &paperId) const;
    void claimPaper(const QString &paperId);
    void releasePaper(const QString &paperId);
    bool storeResult(const JobContext &job, const QString &kind, const QJsonObject &result, const QString &inputHash,
        const QString &model, const QString &status, const QString &title);
    QString inputHash(const QString &textHash, const QString &profileHash, const QString &model) const;
    // The answer on the paper's paragraphs as she is shown them when it
    // lands: she may have mended them while the model read them.
    QJsonObject onShownParagraphs(
        const JobContext &job, const InterpretationJob *call, const QJsonObject &checked) const;

    void report(const QString &text);
    void reportCancelled();
    void emitProgress();
    int limit() const;

    const BatchAnalysisTools &m_tools;
    const JobContext m_context;
    State m_state = State::Working;
    bool m_deep = false;
    bool m_force = false;
    QTimer m_pumpTimer;

    QString m_taskId;
    QStringList m_pendingIds;
    bool m_pendingForce = false;
    QSet<QString> m_claimed;

    QStringList m_queue;
    bool m_preparing = false;
    QString m_preparingId;
    int m_running = 0;
    // The items whose papers are being interpreted.
    QStringList m_workingIds;
    // Items whose papers a run of their own holds, item id to paper id; and
    // those taken up again after such a wait.
    struct Waiting
    {
        QString paperId;
        QString title;
    };
    QHash<QString, Waiting> m_waiting;
    QSet<QString> m_waited;
    int m_total = 0;
    int m_done = 0;
    int m_failed = 0;
    int m_skipped = 0;
    QHash<QString, QString> m_errors;
    QStringList m_failedIds;
    DeepReading m_reading;
    // Away: the items not taken up, and those whose papers were out when
    // the run was put aside.
    QStringList m_awayLeft;
    QStringList m_awayWorking;
    // What a paused run made before it was resumed as this one.
    QJsonObject m_before;
    // Papers whose reading the run cut short had stored.
    QSet<QString> m_storedBefore;
};
