#pragma once

#include "library/jobcontext.h"
#include "llm/llmclientholder.h"
#include "paper/splitwait.h"
#include "tasks/tasktypes.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class AnalysisStore;
class DeepModuleJob;
class InterpretationJob;
class LlmClient;
class PaperController;
class ProjectProfileController;
class QuickAnalysisJob;
class Settings;
class TaskManager;

// The interpretations of the open paper: the quick interpretation and the
// nine-module close reading, run as tasks of the task queue, stored in the
// current project with their history, judged for staleness, and the reader's
// notes on the paper. Everything runs on the GUI thread.
//
// The implementation is split by concern: runs, task bookkeeping and the
// paper it follows (analysisservice.cpp), the close reading's module queue
// (analysisservicedeep.cpp), and stored results, history and notes
// (analysisservicestored.cpp).
class AnalysisService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY stateChanged)
    Q_PROPERTY(bool canRun READ canRun NOTIFY stateChanged)
    Q_PROPERTY(QString cannotRunReason READ cannotRunReason NOTIFY stateChanged)
    Q_PROPERTY(QString modelInUse READ modelInUse NOTIFY stateChanged)
    Q_PROPERTY(QString readOnlyReason READ readOnlyReason NOTIFY stateChanged)
    Q_PROPERTY(QString paperId READ paperId NOTIFY paperChanged)
    Q_PROPERTY(QString paperTitle READ paperTitle WRITE setPaperTitle NOTIFY paperChanged)
    Q_PROPERTY(QVariantMap quick READ quick NOTIFY quickChanged)
    Q_PROPERTY(bool hasQuick READ hasQuick NOTIFY quickChanged)
    Q_PROPERTY(bool quickStale READ quickStale NOTIFY quickChanged)
    Q_PROPERTY(bool quickSaved READ quickSaved NOTIFY quickChanged)
    Q_PROPERTY(UnsavedReason quickUnsavedReason READ quickUnsavedReason NOTIFY quickChanged)
    Q_PROPERTY(bool quickIsMine READ quickIsMine NOTIFY quickChanged)
    Q_PROPERTY(QString quickAuthorEmail READ quickAuthorEmail NOTIFY quickChanged)
    Q_PROPERTY(QString quickModel READ quickModel NOTIFY quickChanged)
    Q_PROPERTY(QString quickUpdatedAt READ quickUpdatedAt NOTIFY quickChanged)
    Q_PROPERTY(QVariantMap deep READ deep NOTIFY deepChanged)
    Q_PROPERTY(bool hasDeep READ hasDeep NOTIFY deepChanged)
    Q_PROPERTY(bool deepStale READ deepStale NOTIFY deepChanged)
    Q_PROPERTY(bool deepSaved READ deepSaved NOTIFY deepChanged)
    Q_PROPERTY(UnsavedReason deepUnsavedReason READ deepUnsavedReason NOTIFY deepChanged)
    Q_PROPERTY(bool hasOwnSavedDeep READ hasOwnSavedDeep NOTIFY stateChanged)
    Q_PROPERTY(bool deepIsMine READ deepIsMine NOTIFY deepChanged)
    Q_PROPERTY(QString deepAuthorEmail READ deepAuthorEmail NOTIFY deepChanged)
    Q_PROPERTY(QStringList moduleIds READ moduleIds CONSTANT)
    Q_PROPERTY(int deepDone READ deepDone NOTIFY deepChanged)
    Q_PROPERTY(int deepTotal READ deepTotal NOTIFY deepChanged)
    Q_PROPERTY(bool deepRunning READ deepRunning NOTIFY deepChanged)
    Q_PROPERTY(QVariantList notes READ notes NOTIFY notesChanged)

public:
    enum Status { Idle = 0, Running = 1, Done = 2, Failed = 3 };
    Q_ENUM(Status)
    // Why a result on screen is not stored, as it was when the result was
    // made: the reader's role or sign-in may have changed since, and then
    // the reason no longer holds but still explains the result.
    enum UnsavedReason { NotUnsaved = 0, SignedOut = 1, NoProject = 2, ReadOnly = 3, Refused = 4 };
    Q_ENUM(UnsavedReason)

    AnalysisService(Settings *settings, PaperController *paper, AnalysisStore *store, ProjectProfileController *profile,
        QObject *parent = nullptr);
    ~AnalysisService() override;

    // Runs become tasks of this queue; without one they start directly.
    void setTasks(TaskManager *tasks);

    Status status() const { return m_status; }
    QString lastError() const { return m_lastError; }
    bool canRun() const;
    // What is missing for a run, as the dimmed run buttons say it; empty
    // when canRun.
    QString cannotRunReason() const;
    QString modelInUse() const;
    // For a member who can only read the current project: that a run is
    // shown to them and not kept, said before they ask for one. Empty when
    // what they run is saved, and when they are signed out or have no
    // project, where the not-saved notice speaks.
    QString readOnlyReason() const;
    QString paperId() const;
    QString paperTitle() const { return m_paperTitle; }
    void setPaperTitle(const QString &title);

    QVariantMap quick() const { return m_quick.toVariantMap(); }
    bool hasQuick() const { return !m_quick.isEmpty(); }
    bool quickStale() const;
    bool quickSaved() const { return m_quickSaved; }
    UnsavedReason quickUnsavedReason() const { return m_quickSaved ? NotUnsaved : m_quickUnsavedReason; }
    bool quickIsMine() const { return m_quickIsMine; }
    QString quickAuthorEmail() const { return m_quickAuthorEmail; }
    QString quickModel() const { return m_quickModel; }
    QString quickUpdatedAt() const { return m_quickUpdatedAt; }

    QVariantMap deep() const { return m_deep.toVariantMap(); }
    bool hasDeep() const;
    bool deepStale() const;
    bool deepSaved() const { return m_deepSaved; }
    UnsavedReason deepUnsavedReason() const { return m_deepSaved ? NotUnsaved : m_deepUnsavedReason; }
    // The reader has a close reading of their own of the open paper stored
    // in the current project. A part written now joins that one, not what
    // is shown: the parts shown and not stored are then not kept.
    bool hasOwnSavedDeep() const;
    bool deepIsMine() const { return m_deepIsMine; }
    QString deepAuthorEmail() const { return m_deepAuthorEmail; }
    QStringList moduleIds() const;
    int deepDone() const;
    int deepTotal() const;
    // A module of the run shown is queued or in flight. A run keeps going
    // for its own project when another is opened, but is not shown there.
    bool deepRunning() const;

    QVariantList notes() const { return m_notes.toVariantList(); }

    Q_INVOKABLE QVariantList quickHistory() const;
    Q_INVOKABLE QVariantList deepHistory() const;
    Q_INVOKABLE bool restoreQuick(int index);
    Q_INVOKABLE bool restoreDeep(int index);
    Q_INVOKABLE QVariantMap module(const QString &id) const;
    Q_INVOKABLE QString moduleTitle(const QString &id) const;
    Q_INVOKABLE QString moduleError(const QString &id) const;
    Q_INVOKABLE bool moduleBusy(const QString &id) const;

public Q_SLOTS:
    void generateQuick(bool force);
    void generateQuick() { generateQuick(false); }
    void cancel();
    void discardQuick();
    void generateDeep(bool force);
    void generateDeep() { generateDeep(false); }
    void regenerateModule(const QString &id);
    void cancelDeep();
    void discardDeep();
    void saveNote(const QString &text, const QString &moduleId);
    void saveNote(const QString &text) { saveNote(text, QString()); }
    void removeNote(int index);

Q_SIGNALS:
    void stateChanged();
    void paperChanged();
    void quickChanged();
    void deepChanged();
    void notesChanged();
    // A note the store did not take; it is not kept in notes.
    void noteFailed(const QString &message);

private:
    // Runs and tasks
    void setStatus(Status status, const QString &error = QString());
    QString cannotRunText() const;
    QString titleForTask() const;
    QString currentProjectId() const;
    QString currentInputHash() const;
    QString currentProfileHash() const;
    // The context of work started now for the open paper.
    JobContext currentContext(quint64 run = 0) const;
    void startQuickTask(const JobContext &context);
    void runQuick(const JobContext &context);
    void onQuickSucceeded(const JobContext &context, const QString &inputHash, const QString &model,
        const QString &textHash, const QJsonObject &digest);
    // The job's answer on the open paper's paragraphs as shown now; only
    // while the paper shown is the one asked on: another paper's paragraphs
    // say nothing of its citations.
    QJsonObject citingShownParagraphs(
        const JobContext &context, const InterpretationJob *job, const QJsonObject &checked) const;
    void onQuickFailed(const JobContext &context, const QString &error);
    void finishQuickTask(bool ok, const QString &error);
    // Why a result of that context was not stored, read when it lands:
    // Refused when the reader may write there, so that a save was expected.
    UnsavedReason unsavedReason(const JobContext &context) const;
    // The same as a task's closing line for a result that is only shown: the
    // reader cannot write there and was told so before the run. Empty when a
    // save was expected.
    QString shownNotSavedNote(const JobContext &context) const;
    // Ends a task: failed with the error; else done, with the note as its
    // closing line when there is one.
    void endTask(const QString &taskId, const QString &error, const QString &note);
    void abandonQuickTask();
    void onBlocksChanged();
    void onTaskFinished(const QString &id, bool ok, const QString &error);
    Tasks::Resumption resumeQuick(const QJsonObject &resume);
    // The input hash a quick run of the open paper asked now is stored
    // under; empty without paragraphs.
    QString quickRunInputHash() const;
    void announceQuick();
    void announceDeep();
    void setDeferNotify(bool defer);
    // Another project or reader took the place of the shown one, with the
    // same paper open: what is shown becomes theirs; runs go on for their own.
    void followContext();
    // Project and user of the context are those of the moment.
    bool isShown(const JobContext &context) const;
    // A run of this paper is still at work for another project or reader; it
    // holds the paper's task keys, so a run here would not start.
    bool quickBusyElsewhere() const;
    bool deepBusyElsewhere() const;
    QString busyElsewhereText() const;
    // A batch run works on the open paper: the queue holds this kind of run
    // of it back until the batch is done with it.
    bool heldByBatch(Tasks::Kind kind) const;
    QString heldByBatchText() const;
    // The batch is done with the paper: the line that said it held a press
    // back would say what is no longer so.
    void dropHeldByBatchLine();

    // Close reading
    QStringList modulesToRun(bool force, const QStringList &only) const;
    bool beginDeepRun(const QStringList &modules, bool force);
    void startDeepTask(const QStringList &modules, const JobContext &context);
    void enqueueModules(const QStringList &modules, const JobContext &context);
    void enqueueModule(const QString &id, const JobContext &context);
    // Gives the modules queued with that context a run of their own.
    JobContext newDeepRun(const JobContext &context);
    void pumpModules();
    void startModule(const QString &id);
    void onModuleSucceeded(const JobContext &context, quint64 generation, const QString &inputHash,
        const QString &model, const QString &textHash, const QString &moduleId, const QJsonObject &result);
    void onModuleFailed(const QString &paperId, quint64 generation, const QString &moduleId, const QString &error);
    // Frees the job's slot; true when the job belongs to the run shown now.
    bool releaseModuleJob(quint64 generation, const QString &moduleId);
    // Adds a landed module to the reader's own close reading in the job's
    // project and stores it; shown, it also becomes what the view shows.
    bool saveDeepModule(const JobContext &context, const QString &inputHash, const QString &model,
        const QString &moduleId, const QJsonObject &result, bool shown);
    void reportDeepProgress();
    int deepRemaining() const;
    QString firstModuleError() const;
    QString takeDeepTaskId();
    void abandonDeepTask();
    QString takeModuleTaskId(const QString &id);
    void finishModuleTask(const QString &id, bool ok, const QString &error);
    void abandonModuleTask(const QString &id);
    void startModuleTask(const QString &id, const JobContext &context);
    void cancelModuleTask(const QString &id);
    Tasks::Resumption resumeDeep(const QJsonObject &resume);
    // The landing mark of each module of the reader's own close reading shown, by id.
    QJsonObject ownModuleMarks() const;

    // Stored results and notes
    void reloadStored();
    void reloadNotes();
    // The reader's notes on the paper as the store holds them now.
    QJsonArray storedNotes(const QString &paperId) const;
    void storeNotes(const QJsonArray &notes);
    void clearQuick();
    void clearDeep();
    // The shown close reading only: a run under way keeps its modules.
    void forgetShownDeep();
    QVariantList historyOf(const QString &kind) const;
    bool restore(const QString &kind, int index);

    QPointer<Settings> m_settings;
    QPointer<PaperController> m_paper;
    AnalysisStore *m_store = nullptr;
    ProjectProfileController *m_profile = nullptr;
    QPointer<TaskManager> m_tasks;
    LlmClientHolder m_clients;
    QPointer<LlmClient> m_client;

    Status m_status = Idle;
    QString m_lastError;
    QString m_loadedPaperId;
    QString m_paperTitle;
    QString m_lastTextHash;

    // Project and user whose results are shown.
    JobContext m_shownContext;

    QPointer<QuickAnalysisJob> m_quickJob;
    JobContext m_quickContext; // of the quick run at work
    // Raised by every quick run and cancellation: only the answer of the
    // latest run is taken.
    quint64 m_quickRun = 0;
    QString m_quickTaskId;
    // A quick run that begins while the paper is split again waits for the
    // paragraphs the split gives, as the modules do.
    SplitWait m_quickSplitWait;
    QJsonObject m_quick;
    QString m_quickInputHash;
    QString m_quickAuthorEmail;
    QString m_quickModel;
    QString m_quickUpdatedAt;
    bool m_quickIsMine = true;
    bool m_quickSaved = false;
    UnsavedReason m_quickUnsavedReason = NotUnsaved;

    QJsonObject m_deep;
    QString m_deepInputHash;
    QString m_deepAuthorEmail;
    QString m_deepUpdatedAt;
    bool m_deepIsMine = true;
    bool m_deepSaved = false;
    UnsavedReason m_deepUnsavedReason = NotUnsaved;
    QJsonArray m_notes;

    QStringList m_moduleQueue;
    // Queued modules wait while the paper is being split: its paragraphs are
    // none then, not the paper's.
    SplitWait m_splitWait;
    QSet<QString> m_busyModules;
    // Module jobs of the run shown now that are in flight.
    int m_inFlight = 0;
    // Every module job whose request is still open, also those of a cancelled
    // run or of a paper closed since: they hold a slot of the concurrency limit.
    int m_openModuleJobs = 0;
    // Raised by every cancellation, so that a job of an earlier run that lands
    // late cannot touch the counts or tasks of the run shown now.
    quint64 m_deepGeneration = 0;
    // Every batch of queued modules is a run with its own number. Runs up to
    // m_deepDroppedRun were discarded or belong to a paper closed since: what
    // they bring is dropped. The modules of one run amend one version.
    quint64 m_deepRunCounter = 0;
    quint64 m_deepDroppedRun = 0;
    quint64 m_deepSavedRun = 0;
    // What that run stored last: a later module of it amends only that.
    QJsonObject m_deepSavedReading;
    QHash<QString, JobContext> m_queuedContexts;
    // Of the latest close-reading run or rewrite asked for; the run state is
    // shown only while it is the context of the moment.
    JobContext m_deepRunContext;
    QHash<QString, QString> m_moduleErrors;
    // Why the last landed module was not stored: an error when the save was
    // expected, else the note that says why it is only shown. Both are
    // cleared by the next save.
    QString m_deepSaveError;
    QString m_deepSaveNote;
    QString m_deepTaskId;
    QSet<QString> m_deepTaskModules;
    int m_deepTaskTotal = 0;
    bool m_deepDispatched = false;
    QHash<QString, QString> m_moduleTaskIds;

    bool m_deferNotify = false;
    bool m_quickChangedPending = false;
    bool m_deepChangedPending = false;
};
