#pragma once

#include "llm/llmclientholder.h"
#include "research/batchanalysisrun.h"

#include <QJsonObject>
#include <QObject>
#include <QStringList>

// Interprets or close-reads many papers of the current project in one run,
// without opening them (the work of one run is BatchAnalysisRun's). What a
// paper already has is skipped unless the run is forced. The whole run is one
// task of the queue: it shows in the task list, can be stopped there, takes
// one slot of the model budget and is offered again after a restart. The
// service keeps the run shown and the one waiting for the queue, and shows
// the counts of the first.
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
    int total() const;
    int done() const;
    int failed() const;
    int skipped() const;
    int running() const;
    QString status() const { return m_status; }
    bool canRun() const;
    bool deepMode() const;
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
    Q_INVOKABLE QStringList failedItems() const;

    // Start-up: the queue the runs go through, and the resumer of interrupted runs.
    void setTasks(TaskManager *tasks);

Q_SIGNALS:
    void progressChanged();
    void statusChanged();
    void finished(int done, int failed, int skipped);

private:
    // The run that submitted the queue's task, if any: the waiting one, or
    // the one at work.
    BatchAnalysisRun *taskRun() const;
    // The newest run: the one waiting for the queue, else the one shown.
    BatchAnalysisRun *latestRun() const;
    BatchAnalysisRun *makeRun(bool deep);
    void connectRun(BatchAnalysisRun *run);
    // The run becomes the one shown; the one it replaces is let go.
    void show(BatchAnalysisRun *run);
    void letGo(BatchAnalysisRun *run);

    void beginBatch(const QStringList &itemIds, bool force, bool deep);
    void submitTask(const QStringList &itemIds, bool force, bool deep);
    void startTask(BatchAnalysisRun *run, const QString &projectId);
    void onTaskFinished(const QString &id);
    bool resume(const QJsonObject &object);
    void onProjectMaybeChanged();
    // Keeps a run whose project was left until its answers still out have
    // landed in that project.
    void keepAway(BatchAnalysisRun *run);
    void onAwaySettled(BatchAnalysisRun *run);
    bool hasAwayRunIn(const QString &projectId) const;
    // A run put aside in the project open now goes on, when nothing else
    // runs here and it may.
    void takeBackRunHere();

    // Why no run can start now, as the one line the footer shows; empty
    // when one can.
    QString refusalText() const;
    // Says why a start was refused; the line is read again whenever the
    // role, the sign-in or the model changes, and goes once a run may start.
    void showRefusal();

    // A status of the service's own, also noted on the queue's task.
    void setStatus(const QString &text);
    void showStatus(const QString &text);
    void emitProgress();

    BatchAnalysisTools m_tools;
    LlmClientHolder m_holder;

    // The run whose counts are shown: at work, stopped with answers still
    // to come, or the last one finished. Null before the first run and
    // after a project or user change.
    BatchAnalysisRun *m_current = nullptr;
    // A run submitted to the task queue while the shown one is idle; it is
    // shown once the queue starts it. A start while the shown run still has
    // answers to come reopens that run instead, so that they count in it.
    BatchAnalysisRun *m_next = nullptr;
    // Runs of projects left while they worked, until their answers land.
    QList<BatchAnalysisRun *> m_away;
    quint64 m_runCounter = 0;

    QString m_status;
    // The status says why a start was refused.
    bool m_refusalShown = false;
    bool m_lastCanRun = false;
};
