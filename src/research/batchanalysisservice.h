#pragma once

#include "library/jobcontext.h"
#include "llm/llmclientholder.h"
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
class PaperSource;
class ProjectProfileController;
class Settings;
class TaskManager;

// Interprets or close-reads many papers of the current project in one run,
// without opening them. Each library item is prepared by the paper source one
// at a time, then given a quick interpretation (several papers in parallel)
// or a close reading of its nine modules (one paper at a time). What a paper
// already has is skipped unless the run is forced. The whole run is one task
// of the queue: it shows in the task list, can be stopped there, takes one
// slot of the model budget and is offered again after a restart.
class BatchAnalysisService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY progressChanged)
    Q_PROPERTY(int total READ total NOTIFY progressChanged)
    Q_PROPERTY(int done READ done NOTIFY progressChanged)
    Q_PROPERTY(int failed READ failed NOTIFY progressChanged)
    Q_PROPERTY(int skipped READ skipped NOTIFY progressChanged)
    Q_PROPERTY(int running READ running NOTIFY progressChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool canRun READ canRun NOTIFY progressChanged)
    Q_PROPERTY(bool deepMode READ deepMode NOTIFY progressChanged)
    Q_PROPERTY(int deepPartsDone READ deepPartsDone NOTIFY progressChanged)
    Q_PROPERTY(int deepPartsTotal READ deepPartsTotal NOTIFY progressChanged)

public:
    BatchAnalysisService(Settings *settings, AnalysisStore *store, ProjectProfileController *profile,
        PaperSource *source, AnalysisListModel *list, QObject *parent = nullptr);
    ~BatchAnalysisService() override;

    bool isBusy() const;
    int total() const { return m_total; }
    int done() const { return m_done; }
    int failed() const { return m_failed; }
    int skipped() const { return m_skipped; }
    int running() const { return m_running; }
    QString status() const { return m_status; }
    bool canRun() const;
    bool deepMode() const { return m_deepMode; }
    int deepPartsDone() const;
    int deepPartsTotal() const;

    Q_INVOKABLE void startPending();
    Q_INVOKABLE void startItems(const QStringList &itemIds, bool force = false);
    Q_INVOKABLE void startDeepItems(const QStringList &itemIds, bool force = false);
    // Runs the failed items again, in the last run's mode and with its force flag.
    Q_INVOKABLE void retryFailed();
    // Stops preparing and starting work; what is in flight still comes back
    // and is stored.
    Q_INVOKABLE void cancel();
    Q_INVOKABLE QString errorFor(const QString &itemId) const;
    Q_INVOKABLE QStringList failedItems() const { return m_failedIds; }

    // Start-up: the queue the runs go through, and the resumer of interrupted runs.
    void setTasks(TaskManager *tasks);

Q_SIGNALS:
    void progressChanged();
    void statusChanged();
    void finished(int done, int failed, int skipped);

private:
    // The paper being close-read; a close-reading run works on one at a time.
    struct DeepRun
    {
        bool active = false;
        QString itemId;
        QString paperId;
        QString title;
        BlockList blocks;
        QJsonObject quick;
        // Stored modules a forced run falls back on where a fresh one fails.
        QJsonObject kept;
        // Unforced: the stored modules plus those that came back; forced:
        // only those that came back in this run.
        QJsonObject modules;
        QStringList remaining;
        int inFlight = 0;
        int succeeded = 0;
        QString textHash;
        QString firstError;
        // The run and paper the modules are asked for, and what their prompt
        // was built from.
        JobContext context;
        QString profileHash;
        QString model;
    };

    bool isIdle() const;
    void beginBatch(const QStringList &itemIds, bool force, bool deep);
    void submitTask(const QStringList &itemIds, bool force, bool deep);
    void startTask(const QString &projectId);
    void forgetTask();
    void onTaskFinished(const QString &id);
    bool resume(const QJsonObject &object);

    void enqueue(const QStringList &itemIds, bool force);
    void pump();
    void schedulePump();
    void finishRun();
    void onProjectMaybeChanged();
    bool projectChanged() const;
    // A run starts: it works for the current project and user from here on.
    void openRunContext();
    // The job belongs to the run going now, not to one ended by a project or
    // user change.
    bool isCurrentRun(const JobContext &job) const;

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
    void endDeep();
    int deepModulesHeld() const;

    // Ends a paper's work: one fewer running, its keys released.
    void endPaper(const QString &paperId);
    void markDone(const QString &itemId);
    void markSkipped(const QString &itemId);
    void markFailed(const QString &itemId, const QString &error);
    void setLive(const QString &itemId, const QString &state, const QString &error = QString());
    bool heldBySingleRun(const QString &paperId) const;
    QStringList paperKeys(const QString &paperId) const;
    void claimPaper(const QString &paperId);
    void releasePaper(const QString &paperId);
    bool storeResult(const JobContext &job, const QString &kind, const QJsonObject &result, const QString &inputHash,
        const QString &model, const QString &status, const QString &title);
    QString inputHash(const QString &textHash, const QString &profileHash, const QString &model) const;

    void setStatus(const QString &text);
    void emitProgress();
    int limit() const;

    QPointer<Settings> m_settings;
    // Guarded only so that teardown in any order is safe.
    QPointer<AnalysisStore> m_store;
    QPointer<ProjectProfileController> m_profile;
    QPointer<PaperSource> m_source;
    QPointer<AnalysisListModel> m_list;
    QPointer<TaskManager> m_tasks;
    LlmClientHolder m_holder;
    QTimer m_pumpTimer;

    QStringList m_queue;
    bool m_preparing = false;
    QString m_preparingId;
    int m_running = 0;
    int m_total = 0;
    int m_done = 0;
    int m_failed = 0;
    int m_skipped = 0;
    QHash<QString, QString> m_errors;
    QStringList m_failedIds;
    bool m_deepMode = false;
    bool m_force = false;
    bool m_cancelled = false;
    // Between a run's first item and its summary, so that a run ends once.
    bool m_runOpen = false;
    // The project and user the run works for, taken when it was submitted,
    // and its number; every job of the run carries it.
    JobContext m_run;
    quint64 m_runCounter = 0;

    QString m_taskId;
    bool m_started = false;
    QStringList m_pendingIds;
    bool m_pendingForce = false;
    QSet<QString> m_claimed;

    QString m_status;
    DeepRun m_deep;
    bool m_lastCanRun = false;
};
