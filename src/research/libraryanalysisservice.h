#pragma once

#include "library/jobcontext.h"
#include "llm/llmclientholder.h"
#include "research/answeredpapers.h"
#include "research/categoryeditor.h"
#include "research/lastrunwords.h"
#include "research/libraryanalysisreader.h"
#include "tasks/tasktypes.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class AnalysisStore;
class LlmClient;
class ProjectController;
class ProjectProfileController;
class Settings;
class StructuredCall;
class TaskManager;

// The project-wide analyses of the current project, built from the stored
// quick interpretations alone: each kind is one task and one schema-shaped
// model call over the paper digests, its answer stored as the project's
// shared analysis of that kind with earlier versions as history. The taxonomy
// is the reader's category system, which keeps the reader's edits over a
// regeneration and takes in newly interpreted papers by placement.
//
// At most one model call of this service runs at a time; runs whose task is
// admitted while the call slot is taken wait in arrival order. Every run
// keeps the project it was asked for: it is cancelled when it would start in
// another project, and its answer is dropped when another project is current
// by the time it arrives.
class LibraryAnalysisService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString runningKind READ runningKind NOTIFY stateChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY stateChanged)
    Q_PROPERTY(int digestCount READ digestCount NOTIFY stateChanged)
    Q_PROPERTY(bool canRun READ canRun NOTIFY stateChanged)
    Q_PROPERTY(QString blockedReason READ blockedReason NOTIFY stateChanged)
    Q_PROPERTY(QString editBlockedReason READ editBlockedReason NOTIFY stateChanged)
    Q_PROPERTY(int queuedKinds READ queuedKinds NOTIFY stateChanged)
    Q_PROPERTY(QStringList failedKinds READ failedKinds NOTIFY stateChanged)

public:
    LibraryAnalysisService(Settings *settings, AnalysisStore *store, ProjectController *projects,
        ProjectProfileController *profile, QObject *parent = nullptr);
    ~LibraryAnalysisService() override;

    // Registers the resumer of interrupted project analyses. Called once.
    void setTasks(TaskManager *tasks);

    QString runningKind() const { return m_runningKind; }
    // Why the last request was refused before any run began (no model, too
    // few papers, nothing to place), for the project and user current now.
    // What a run itself met stays with its kind: errorOf().
    QString lastError() const;
    // The kinds, in table order, whose last run in the current project
    // failed and whose failure she has not dismissed.
    QStringList failedKinds() const;
    int digestCount() const;
    bool canRun() const;
    // Why no analysis can start now, for the controls that would start one;
    // empty when one can.
    QString blockedReason() const;
    // Why the category system cannot be edited here; empty when it can.
    QString editBlockedReason() const;
    int queuedKinds() const;

    Q_INVOKABLE void generate(const QString &kind);
    Q_INVOKABLE void generateAll();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE QVariantMap result(const QString &kind) const;
    Q_INVOKABLE bool has(const QString &kind) const;
    // Who made the current version, and when, over how many papers (-1: not
    // known); a version put back from the history keeps its own.
    Q_INVOKABLE QString authorOf(const QString &kind) const;
    Q_INVOKABLE QString updatedAtOf(const QString &kind) const;
    Q_INVOKABLE int paperCountOf(const QString &kind) const;
    // Who put the current version back from the history, and when; empty
    // when it was stored as made.
    Q_INVOKABLE QString restoredByOf(const QString &kind) const;
    Q_INVOKABLE QString restoredAtOf(const QString &kind) const;
    // Who edited the current version last, and when; empty when it was
    // stored as made.
    Q_INVOKABLE QString editedByOf(const QString &kind) const;
    Q_INVOKABLE QString editedAtOf(const QString &kind) const;
    Q_INVOKABLE bool isStale(const QString &kind) const;
    // "papers", "profile" or "model": what changed since a stale result was
    // written; empty when it is not stale.
    Q_INVOKABLE QString staleCause(const QString &kind) const;
    Q_INVOKABLE QVariantList history(const QString &kind) const;
    // Tells the reader that a version of hers was replaced by one another
    // member wrote at the same time, and where hers is; empty when none.
    Q_INVOKABLE QString replacedNotice(const QString &kind) const;
    Q_INVOKABLE bool restoreVersion(const QString &kind, int index);
    Q_INVOKABLE QString titleOf(const QString &kind) const;
    // What the last run of the kind in the current project met: why it
    // failed, or what of its answer was left out. Kept, across restarts,
    // until a later run of the kind succeeds without a word, or she
    // dismisses it.
    Q_INVOKABLE QString errorOf(const QString &kind) const;
    Q_INVOKABLE void dismissError(const QString &kind);
    // The title of the paper's quick interpretation, "(untitled)" when that
    // has none, "Unknown paper" when the project has no such interpretation.
    Q_INVOKABLE QString paperTitle(const QString &paperId) const;

    // The category system. An edit that does not apply, or that would store
    // the system unchanged, stores nothing and emits nothing.
    Q_INVOKABLE void renameCategory(const QString &categoryId, const QString &name);
    Q_INVOKABLE void setCategoryLocked(const QString &categoryId, bool locked);
    Q_INVOKABLE void setCategoryConfirmed(const QString &categoryId, bool confirmed);
    Q_INVOKABLE void mergeCategories(const QString &intoId, const QString &fromId);
    // Adding and splitting answer why a typed name was refused, empty once stored.
    Q_INVOKABLE QString splitCategory(const QString &categoryId, const QString &newName, const QStringList &paperIds);
    Q_INVOKABLE QVariantList categoryPapers(const QString &categoryId) const;
    Q_INVOKABLE QString addCategory(const QString &dimension, const QString &name);
    Q_INVOKABLE void removeCategory(const QString &categoryId);
    Q_INVOKABLE void assignPaper(const QString &paperId, const QString &categoryId, bool on);
    Q_INVOKABLE void classifyNewPapers();
    Q_INVOKABLE QStringList unclassifiedPapers() const;

    // The seven kinds in the order "Generate all" runs them.
    static QStringList analysisKinds();

    // What every analysis is built from: the project's quick interpretations
    // (who wrote which when), the prompt version, the research profile and
    // the model.
    QString currentInputHash() const;

Q_SIGNALS:
    void stateChanged();
    void resultChanged(const QString &kind);

private:
    // What a run's answer comes to: the object to store, and why what was
    // asked for was not done in full. Nothing to store with a reason fails
    // the run with it; stored, the reason is said beside it.
    struct Landing
    {
        QJsonObject stored;
        QString shortfall;
    };
    using PostStep = std::function<Landing(const QJsonObject &)>;

    // The digests of the papers a request is asked on: counted at once,
    // built on a worker thread. The seven runs of one "Generate all" share
    // one build.
    struct Digests
    {
        int count = 0;
        QFuture<QJsonArray> built;
        // The papers sent, id -> title: what the answer is checked against.
        QHash<QString, QString> titles;
    };

    struct Run
    {
        QString kind; // what is asked
        QString targetKind; // under which kind the answer is stored
        Digests digests;
        QJsonObject extra;
        PostStep post;
        int paperCount = 0;
        // What the answer is built on, taken when the run is asked for: a
        // paper interpreted or a profile saved while the model works is not
        // in it, and the stored result says so.
        QString inputHash;
        QString model;
        QJsonObject askedOn;
        QString profileBlock;
        // Interpreted papers not sent (a placement sends only the new ones).
        QSet<QString> notSent;
        QString projectId; // the project current when the run was asked for
        JobContext context; // that project and the user who asked
        QString taskId; // empty without a task manager
    };
    using RunPtr = std::shared_ptr<Run>;

    bool canRunNow() const;

    // Asks for the kind on the digests given, built now when there are none
    // yet. True when a task was submitted, which the caller announces: a
    // press of "Generate all" announces its seven once.
    bool generate(const QString &kind, std::optional<Digests> &digests);
    // Runs `then` once the interpretations a request is built on read without
    // decoding many of them on this thread: at once when they are decoded,
    // else after a read on a worker; not when the project or the reader
    // changed meanwhile.
    void whenPapersRead(std::function<void()> then);
    static Digests buildDigests(QList<AnalysisRecord> papers);
    bool run(const RunPtr &run);
    void onTaskStarted(const RunPtr &run);
    // Takes the call slot and writes the run's request on a worker thread;
    // sendCall sends it once written.
    void startCall(const RunPtr &run);
    void sendCall(const RunPtr &run, const QString &userText);
    void onCallSucceeded(const QJsonObject &answer);
    void onCallFailed(const QString &error);
    // A run that succeeded with a note ends its task with that line: what of
    // the answer was not done as asked.
    void finishTask(const Run &run, bool ok, const QString &error, const QString &note = QString());
    // Stores what the run's answer comes to, or fails the run saying why.
    void land(const Run &run, const QJsonObject &answer);
    static AnsweredPapers::Sent sentOf(const Run &run);
    void cancelTask(const Run &run);
    void pumpQueue();
    bool callInFlight() const;
    void clearCall();
    void cancelRun(const QString &taskId);
    void onTaskFinished(const QString &id);
    Tasks::Resumption resumeTask(const QJsonObject &resume);
    // When the stored analysis of the kind was generated; empty when none is.
    QString generatedAtOf(const QString &kind) const;
    void setLastError(const QString &text);
    void setLastError(const QString &text, const JobContext &context);
    // Keeps what the run met under the kind it stores (a placement's under
    // the taxonomy); an empty text clears it.
    void setRunWord(const Run &run, const QString &text, bool failed);
    static QString wordKey(const JobContext &context, const QString &kind);
    // The word on the kind's tab for the reader in the current project; none
    // once a result of the kind made after it stands.
    LastRunWords::Word shownWord(const QString &kind) const;
    bool isOutdated(const QString &kind, const LastRunWords::Word &word) const;
    // Forgets the words that results made after them outdated, so that an
    // older version put back later does not bring them back.
    void dropOutdatedWords();

    static QString taskKey(const QString &projectId, const QString &kind);
    QString currentProjectId() const;

    QJsonObject mergeRegeneratedTaxonomy(const QJsonObject &regenerated, const QHash<QString, QString> &sentFixed) const;
    Landing placeNewPapers(
        const QJsonObject &answer, const QSet<QString> &sent, const QHash<QString, QString> &offered) const;

    QPointer<Settings> m_settings;
    QPointer<AnalysisStore> m_store;
    QPointer<ProjectController> m_projects;
    QPointer<ProjectProfileController> m_profile;
    QPointer<TaskManager> m_tasks;
    LibraryAnalysisReader m_reader;
    CategoryEditor m_categories;
    LlmClientHolder m_holder;
    QPointer<LlmClient> m_client;

    QPointer<StructuredCall> m_call;
    // The request of the current run being written, before m_call exists.
    QPointer<QFutureWatcher<QString>> m_request;
    RunPtr m_current; // the run that holds the call slot
    QString m_runningKind;
    // Project id "|" kind -> the id of that run's task: the exclusive key
    // allows one per kind in each project.
    QHash<QString, QString> m_taskIds;
    QList<RunPtr> m_waiting;
    QStringList m_queuedKinds; // without a task manager only
    QString m_lastError;
    JobContext m_lastErrorContext;
    // User "|" project "|" kind -> what the last run of that kind met there.
    LastRunWords m_runWords;
};
