#include "analysis/analysisservice.h"

#include "analysis/analysisids.h"
#include "analysis/analysisjobrules.h"
#include "analysis/analysisstore.h"
#include "analysis/analysisvocabulary.h"
#include "analysis/checkedresult.h"
#include "analysis/interpretationjob.h"
#include "analysis/markedtext.h"
#include "analysis/projectprofilecontroller.h"
#include "analysis/quickanalysisjob.h"
#include "core/settings.h"
#include "llm/llmclient.h"
#include "paper/blocklistmodel.h"
#include "paper/papercontroller.h"
#include "tasks/savedanswer.h"
#include "tasks/taskmanager.h"

#include <QTimer>

namespace {

const QString InputHashKey = QStringLiteral("inputHash");

} // namespace

AnalysisService::AnalysisService(Settings *settings, PaperController *paper, AnalysisStore *store,
    ProjectProfileController *profile, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_paper(paper)
    , m_store(store)
    , m_profile(profile)
    , m_clients(settings, this, false)
    , m_quickSplitWait(paper, SplitWait::NoBound)
    , m_splitWait(paper, SplitWait::NoBound)
{
    if (paper)
        connect(paper, &PaperController::blocksChanged, this, &AnalysisService::onBlocksChanged);
    if (store) {
        connect(store, &AnalysisStore::changed, this, [this] {
            followContext();
            reloadStored();
            Q_EMIT stateChanged();
        });
    }
    if (profile)
        connect(profile, &ProjectProfileController::changed, this, &AnalysisService::announceQuick);
    if (settings) {
        connect(settings, &Settings::analysisConfigChanged, this, &AnalysisService::stateChanged);
        connect(settings, &Settings::configurationChanged, this, &AnalysisService::stateChanged);
        // The reasons are translated when read. Queued, so that they are read
        // again once the new language's catalogue is installed.
        connect(settings, &Settings::uiLanguageChanged, this, &AnalysisService::stateChanged, Qt::QueuedConnection);
    }
}

AnalysisService::~AnalysisService()
{
    // Jobs still running abandon their requests before the clients they use
    // go, so that quitting mid-run ends them quietly rather than as failures.
    qDeleteAll(findChildren<InterpretationJob *>(Qt::FindDirectChildrenOnly));
}

void AnalysisService::setTasks(TaskManager *tasks)
{
    m_tasks = tasks;
    if (!tasks)
        return;
    connect(tasks, &TaskManager::taskFinished, this, &AnalysisService::onTaskFinished);
    connect(tasks, &TaskManager::taskFinished, this, &AnalysisService::dropHeldByBatchLine);
    connect(tasks, &TaskManager::claimReleased, this, &AnalysisService::dropHeldByBatchLine);
    // The queue may outlive the service at shutdown.
    const QPointer<AnalysisService> self(this);
    tasks->registerResumer(Tasks::Kind::QuickInterpret,
        [self](const QJsonObject &resume) { return self ? self->resumeQuick(resume) : Tasks::Resumption::NotNow; });
    tasks->registerResumer(Tasks::Kind::DeepInterpret,
        [self](const QJsonObject &resume) { return self ? self->resumeDeep(resume) : Tasks::Resumption::NotNow; });
}

bool AnalysisService::canRun() const
{
    return m_settings && m_paper && m_paper->blockCount() != 0 && m_settings->isConfigured();
}

QString AnalysisService::cannotRunReason() const
{
    if (!m_settings || !m_settings->isConfigured())
        return tr("No model is configured. Open Settings to add a model and API key.");
    if (!m_paper || m_paper->blockCount() == 0)
        return tr("Split the paper into paragraphs first.");
    return {};
}

QString AnalysisService::modelInUse() const
{
    return m_settings ? m_settings->model() : QString();
}

QString AnalysisService::paperId() const
{
    return m_paper ? m_paper->paperId() : QString();
}

void AnalysisService::setPaperTitle(const QString &title)
{
    if (title == m_paperTitle)
        return;
    m_paperTitle = title;
    Q_EMIT paperChanged();
}

QStringList AnalysisService::moduleIds() const
{
    return AnalysisVocabulary::deepModuleIds();
}

void AnalysisService::setStatus(Status status, const QString &error)
{
    if (status == m_status && error == m_lastError)
        return;
    m_status = status;
    m_lastError = error;
    Q_EMIT stateChanged();
}

QString AnalysisService::cannotRunText() const
{
    if (m_paper && m_paper->blockCount() != 0)
        return tr("No model is configured for interpretations. Open Settings to pick one.");
    return tr("Open a paper and segment it first.");
}

QString AnalysisService::titleForTask() const
{
    if (!m_paperTitle.isEmpty() || !m_paper)
        return m_paperTitle;
    return m_paper->fileName();
}

QString AnalysisService::currentProjectId() const
{
    return m_store ? m_store->currentProjectId() : QString();
}

QString AnalysisService::currentProfileHash() const
{
    return m_profile ? m_profile->profileHash() : QStringLiteral("none");
}

QString AnalysisService::currentInputHash() const
{
    if (m_lastTextHash.isEmpty())
        return {};
    return AnalysisIds::inputHash(
        m_lastTextHash, AnalysisVocabulary::promptVersion(), currentProfileHash(), modelInUse());
}

JobContext AnalysisService::currentContext(quint64 run) const
{
    return m_store ? m_store->context(paperId(), run) : JobContext(QString(), QString(), paperId(), run);
}

void AnalysisService::announceQuick()
{
    if (m_deferNotify)
        m_quickChangedPending = true;
    else
        Q_EMIT quickChanged();
}

void AnalysisService::announceDeep()
{
    if (m_deferNotify)
        m_deepChangedPending = true;
    else
        Q_EMIT deepChanged();
}

void AnalysisService::setDeferNotify(bool defer)
{
    m_deferNotify = defer;
    if (defer)
        return;
    if (std::exchange(m_quickChangedPending, false))
        Q_EMIT quickChanged();
    if (std::exchange(m_deepChangedPending, false))
        Q_EMIT deepChanged();
}

void AnalysisService::generateQuick(bool force)
{
    if (!m_paper || !m_settings || m_status == Running)
        return;
    if (!canRun()) {
        setStatus(Failed, cannotRunText());
        return;
    }
    if (quickBusyElsewhere()) {
        setStatus(Failed, busyElsewhereText());
        return;
    }
    if (!force && !m_quick.isEmpty() && !quickStale())
        return;
    if (heldByBatch(Tasks::Kind::QuickInterpret)) {
        setStatus(Failed, heldByBatchText());
        return;
    }
    const JobContext context = currentContext(++m_quickRun);
    if (!m_tasks) {
        runQuick(context);
        return;
    }
    const QString paperId = m_paper->paperId();
    TaskSpec spec;
    spec.kind = Tasks::Kind::QuickInterpret;
    spec.title = tr("Interpret");
    spec.paperId = paperId;
    spec.paperTitle = titleForTask();
    spec.projectId = context.projectId();
    spec.steps = 1;
    // What the answer will be stored under, and the one it replaces there:
    // a resume tells by them whether the answer landed.
    const AnalysisRecord stands
        = m_store ? m_store->ownInterpretation(context, AnalysisVocabulary::KindQuick) : AnalysisRecord();
    spec.resume = QJsonObject {
        { QStringLiteral("paperId"), paperId },
        { QStringLiteral("title"), spec.paperTitle },
        { InputHashKey, quickRunInputHash() },
        { Tasks::ReplacesKey, stands.valid ? stands.updatedAt : QString() },
    };
    const QPointer<AnalysisService> self(this);
    const QString id = m_tasks->submit(
        spec,
        [self, context] {
            if (self)
                self->startQuickTask(context);
        },
        [self] {
            if (self)
                self->cancel();
        });
    if (id.isEmpty())
        return;
    m_quickTaskId = id;
    m_quickContext = context;
    setStatus(Running);
}

void AnalysisService::startQuickTask(const JobContext &context)
{
    // The paper is looked at when the work really begins, not when the queue admitted it.
    QTimer::singleShot(0, this, [this, context] {
        if (m_quickTaskId.isEmpty())
            return;
        if (context.run() != m_quickRun || !context.isCurrentIn(currentContext()))
            abandonQuickTask();
        else if (m_quickSplitWait.isSplitting())
            m_quickSplitWait.hold([this, context](bool) { startQuickTask(context); });
        else
            runQuick(context);
    });
}

void AnalysisService::runQuick(const JobContext &context)
{
    if (!m_paper || !m_settings) {
        finishQuickTask(false, tr("There is no paper to interpret."));
        return;
    }
    QuickAnalysisSpec spec;
    spec.paperId = m_paper->paperId();
    spec.title = titleForTask();
    spec.blocks = m_paper->blocks()->blocks();
    spec.language = m_settings->targetLang();
    spec.profileBlock = m_profile ? m_profile->profilePromptBlock() : QString();
    spec.budget = AnalysisJobRules::textBudget(m_settings.data());
    spec.maxTokens = m_settings->analysisMaxTokens();

    m_client = m_clients.get();
    m_quickContext = context;
    setStatus(Running);
    QuickAnalysisJob *job = QuickAnalysisJob::start(m_client, spec, this);
    m_quickJob = job;
    // What the prompt was built from, so that the stored input hash names it
    // even when the project (and its profile) changed while the job ran.
    const QString profileHash = currentProfileHash();
    const QString model = modelInUse();
    connect(
        job, &QuickAnalysisJob::succeeded, this, [this, job, context, profileHash, model](const QJsonObject &digest) {
            const QString hash
                = AnalysisIds::inputHash(job->textHash(), AnalysisVocabulary::promptVersion(), profileHash, model);
            onQuickSucceeded(context, hash, model, job->textHash(), citingShownParagraphs(context, job, digest));
        });
    connect(
        job, &QuickAnalysisJob::failed, this, [this, context](const QString &error) { onQuickFailed(context, error); });
}

void AnalysisService::onQuickSucceeded(const JobContext &context, const QString &inputHash, const QString &model,
    const QString &textHash, const QJsonObject &digest)
{
    if (context.run() != m_quickRun)
        return; // cancelled or superseded: its task has already ended
    m_quickJob.clear();
    const JobContext now = currentContext();
    if (!context.sameUser(now)) {
        // Signed out, or another account signed in: the answer is nobody's now.
        abandonQuickTask();
        if (m_status == Running)
            setStatus(Idle);
        return;
    }
    const QString status = digest.value(QStringLiteral("insufficient")).toBool()
        ? AnalysisVocabulary::StatusInsufficient
        : AnalysisVocabulary::StatusOk;
    const bool saved = m_store
        && m_store->saveInterpretation(
            context, AnalysisVocabulary::KindQuick, digest, model, inputHash, status, QString(), titleForTask());
    if (!context.isCurrentIn(now)) {
        // Stored in the project it was asked for; what is shown is the open one's.
        finishQuickTask(saved, saved ? QString() : tr("The interpretation could not be saved to its project."));
        if (m_status == Running)
            setStatus(Idle);
        reloadStored();
        return;
    }
    m_lastTextHash = textHash;
    m_quick = digest;
    m_quickInputHash = inputHash;
    m_quickModel = model;
    m_quickAuthorEmail = m_store ? m_store->currentUserEmail() : QString();
    m_quickIsMine = true;
    m_quickSaved = saved;
    m_quickUnsavedReason = saved ? NotUnsaved : unsavedReason(context);
    m_quickUpdatedAt
        = m_quickSaved ? m_store->ownInterpretation(context, AnalysisVocabulary::KindQuick).updatedAt : QString();
    // A result that is only on screen ends its task as done where the reader
    // was told before the run that it would not be kept; a save that was
    // expected and did not happen fails the task.
    const QString note = saved ? QString() : shownNotSavedNote(context);
    const QString error = saved || !note.isEmpty()
        ? QString()
        : tr("The interpretation is shown but could not be saved to the project.");
    // Cleared first: the queue's taskFinished comes back here at once.
    endTask(std::exchange(m_quickTaskId, QString()), error, note);
    setStatus(Done);
    announceQuick();
}

QJsonObject AnalysisService::citingShownParagraphs(
    const JobContext &context, const InterpretationJob *job, const QJsonObject &checked) const
{
    if (!m_paper || m_paper->paperId() != context.paperId())
        return checked;
    return job->onParagraphsShown(checked, m_paper->blocks()->blocks());
}

void AnalysisService::onQuickFailed(const JobContext &context, const QString &error)
{
    if (context.run() != m_quickRun)
        return;
    m_quickJob.clear();
    finishQuickTask(false, error);
    // The failure is reported where the work was asked for, not over another project.
    if (context.isCurrentIn(currentContext()))
        setStatus(Failed, error);
    else if (m_status == Running)
        setStatus(Idle);
}

void AnalysisService::finishQuickTask(bool ok, const QString &error)
{
    if (!m_tasks || m_quickTaskId.isEmpty())
        return;
    // Cleared first: the queue's taskFinished comes back here at once.
    const QString id = std::exchange(m_quickTaskId, QString());
    m_tasks->finish(id, ok, error);
}

AnalysisService::UnsavedReason AnalysisService::unsavedReason(const JobContext &context) const
{
    if (m_store && m_store->mayWrite(context))
        return Refused;
    if (context.userId().isEmpty())
        return SignedOut;
    if (context.projectId().isEmpty())
        return NoProject;
    return ReadOnly;
}

QString AnalysisService::shownNotSavedNote(const JobContext &context) const
{
    switch (unsavedReason(context)) {
    case SignedOut:
        return tr("Shown, not saved: you are signed out.");
    case NoProject:
        return tr("Shown, not saved: no project is chosen.");
    case ReadOnly:
        return tr("Shown, not saved: you can only read this project.");
    case NotUnsaved:
    case Refused:
        break;
    }
    return {};
}

void AnalysisService::endTask(const QString &taskId, const QString &error, const QString &note)
{
    if (!m_tasks || taskId.isEmpty())
        return;
    if (!error.isEmpty())
        m_tasks->finish(taskId, false, error);
    else if (!note.isEmpty())
        m_tasks->finishWithNote(taskId, note);
    else
        m_tasks->finish(taskId, true);
}

void AnalysisService::abandonQuickTask()
{
    if (!m_tasks || m_quickTaskId.isEmpty())
        return;
    const QString id = std::exchange(m_quickTaskId, QString());
    m_tasks->markCanceled(id);
}

void AnalysisService::cancel()
{
    ++m_quickRun;
    if (m_quickJob) {
        m_quickJob->cancel();
        m_quickJob.clear();
    }
    abandonQuickTask();
    if (m_status == Running)
        setStatus(Idle);
}

void AnalysisService::onTaskFinished(const QString &id, bool ok, const QString &error)
{
    Q_UNUSED(ok);
    Q_UNUSED(error);
    if (id.isEmpty())
        return;
    if (id == m_quickTaskId) {
        m_quickTaskId.clear();
        if (m_status == Running && !m_quickJob)
            setStatus(Idle);
        return;
    }
    if (id == m_deepTaskId) {
        m_deepTaskId.clear();
        m_deepTaskTotal = 0;
        m_deepDispatched = false;
        m_deepTaskModules.clear();
        return;
    }
    for (auto it = m_moduleTaskIds.begin(); it != m_moduleTaskIds.end(); ++it) {
        if (it.value() == id) {
            m_moduleTaskIds.erase(it);
            announceDeep();
            return;
        }
    }
}

void AnalysisService::onBlocksChanged()
{
    const QString id = paperId();
    if (id != m_loadedPaperId) {
        m_loadedPaperId = id;
        m_shownContext = currentContext();
        setDeferNotify(true);
        cancel();
        cancelDeep();
        // Modules of the paper closed are not stored when they land.
        m_deepDroppedRun = m_deepRunCounter;
        clearQuick();
        clearDeep();
        m_lastTextHash.clear();
        Q_EMIT paperChanged();
        reloadStored();
        setDeferNotify(false);
    }
    // The block count decides canRun, also for the same paper's paragraphs arriving later.
    Q_EMIT stateChanged();
}

Tasks::Resumption AnalysisService::resumeQuick(const QJsonObject &resume)
{
    const QString id = resume.value(QStringLiteral("paperId")).toString();
    if (id.isEmpty() || id != paperId() || !m_paper || m_paper->blockCount() == 0 || !m_quickTaskId.isEmpty()
        || m_status == Running)
        return Tasks::Resumption::NotNow;
    // The interpretation may have been stored in the moment before the
    // program ended, after the last word about its task. An entry that does
    // not say what it was asked on was asked on what a run now would be.
    const AnalysisRecord saved
        = m_store ? m_store->ownInterpretation(currentContext(), AnalysisVocabulary::KindQuick) : AnalysisRecord();
    if (saved.valid && !saved.result.isEmpty()
        && saved.inputHash == resume.value(InputHashKey).toString(quickRunInputHash())
        && Tasks::isSavedSinceAsked(saved.updatedAt, resume.value(Tasks::ReplacesKey).toString()))
        return Tasks::Resumption::AlreadyDone;
    if (!canRun())
        return Tasks::Resumption::NotNow;
    const QString title = resume.value(QStringLiteral("title")).toString();
    if (!title.isEmpty() && m_paperTitle.isEmpty())
        setPaperTitle(title);
    generateQuick(true);
    return m_quickTaskId.isEmpty() ? Tasks::Resumption::NotNow : Tasks::Resumption::Resumed;
}

QString AnalysisService::quickRunInputHash() const
{
    if (!m_paper || m_paper->blockCount() == 0)
        return {};
    const QString textHash
        = InterpretationJob::textHashOf(m_paper->blocks()->blocks(), AnalysisJobRules::textBudget(m_settings.data()));
    return AnalysisIds::inputHash(textHash, AnalysisVocabulary::promptVersion(), currentProfileHash(), modelInUse());
}

bool AnalysisService::isShown(const JobContext &context) const
{
    const JobContext now = currentContext();
    return context.projectId() == now.projectId() && context.userId() == now.userId();
}

bool AnalysisService::quickBusyElsewhere() const
{
    return (m_quickJob || !m_quickTaskId.isEmpty()) && !isShown(m_quickContext);
}

bool AnalysisService::deepBusyElsewhere() const
{
    const bool busy
        = !m_moduleQueue.isEmpty() || m_inFlight > 0 || !m_moduleTaskIds.isEmpty() || !m_deepTaskId.isEmpty();
    return busy && !isShown(m_deepRunContext);
}

QString AnalysisService::busyElsewhereText() const
{
    return tr("This paper is still being interpreted for another project. Try again once that is done.");
}

bool AnalysisService::heldByBatch(Tasks::Kind kind) const
{
    TaskSpec spec;
    spec.kind = kind;
    spec.paperId = paperId();
    return m_tasks && !spec.paperId.isEmpty() && m_tasks->isKeyClaimed(spec.defaultExclusiveKey());
}

QString AnalysisService::heldByBatchText() const
{
    return tr("This paper is being interpreted in a batch run right now. Try again when the batch has finished "
              "with it.");
}

void AnalysisService::dropHeldByBatchLine()
{
    if (m_status != Failed || m_lastError != heldByBatchText())
        return;
    if (heldByBatch(Tasks::Kind::QuickInterpret) || heldByBatch(Tasks::Kind::DeepInterpret))
        return;
    setStatus(hasQuick() ? Done : Idle);
}

void AnalysisService::followContext()
{
    if (isShown(m_shownContext))
        return;
    const JobContext left = std::exchange(m_shownContext, currentContext());
    // Signing in to the project shown keeps what the reader sees, a result
    // of theirs that is only on screen included; the reload says whose it is.
    const bool signedInHere = left.userId().isEmpty() && left.projectId() == m_shownContext.projectId();
    // A paper whose paragraphs are still on their way shows nothing yet:
    // taking them in sets what is shown, and a sync landing meanwhile is no
    // change of project (it must not clear the last failure).
    if (paperId().isEmpty() || paperId() != m_loadedPaperId || signedInHere)
        return;
    setDeferNotify(true);
    clearQuick();
    forgetShownDeep();
    announceDeep();
    // The state and error of the other project's run are not this one's.
    setStatus(Idle);
    reloadStored();
    if ((m_quickJob || !m_quickTaskId.isEmpty()) && isShown(m_quickContext))
        setStatus(Running);
    setDeferNotify(false);
}
