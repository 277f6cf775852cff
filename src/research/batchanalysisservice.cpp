#include "research/batchanalysisservice.h"

#include "analysis/analysisids.h"
#include "analysis/analysisjobrules.h"
#include "analysis/analysislistmodel.h"
#include "analysis/analysisstore.h"
#include "analysis/analysisvocabulary.h"
#include "analysis/deepmodulejob.h"
#include "analysis/projectprofilecontroller.h"
#include "analysis/quickanalysisjob.h"
#include "core/settings.h"
#include "research/papersource.h"
#include "tasks/taskmanager.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;
namespace Vocabulary = AnalysisVocabulary;

namespace {

constexpr int kLimitWithoutSettings = 2;

const QString LiveQueued = u"queued"_s;
const QString LiveRunning = u"running"_s;
const QString LiveFailed = u"failed"_s;

QString quickKey(const QString &paperId)
{
    return u"quick_interpret|"_s + paperId;
}

QString deepKey(const QString &paperId)
{
    return u"deep_interpret|"_s + paperId;
}

// Only the nine known modules count: a stored object may carry other keys.
int knownModules(const QJsonObject &modules)
{
    int count = 0;
    for (const QString &id : Vocabulary::deepModuleIds())
        count += modules.contains(id) ? 1 : 0;
    return count;
}

} // namespace

BatchAnalysisService::BatchAnalysisService(Settings *settings, AnalysisStore *store, ProjectProfileController *profile,
    PaperSource *source, AnalysisListModel *list, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_store(store)
    , m_profile(profile)
    , m_source(source)
    , m_list(list)
    , m_holder(settings, this, false)
{
    // A paper served from its cache answers inside fetch; the next one is
    // prepared on the next turn of the event loop, so a long run of cached
    // papers neither nests calls nor holds the GUI thread.
    m_pumpTimer.setSingleShot(true);
    m_pumpTimer.setInterval(0);
    connect(&m_pumpTimer, &QTimer::timeout, this, &BatchAnalysisService::pump);

    if (m_source) {
        connect(m_source.data(), &PaperSource::ready, this, &BatchAnalysisService::onReady);
        connect(m_source.data(), &PaperSource::failed, this, &BatchAnalysisService::onPrepareFailed);
        connect(m_source.data(), &PaperSource::progress, this, &BatchAnalysisService::onPrepareProgress);
    }
    if (m_store)
        connect(m_store.data(), &AnalysisStore::changed, this, &BatchAnalysisService::onProjectMaybeChanged);
    if (m_settings)
        connect(m_settings, &Settings::configurationChanged, this, &BatchAnalysisService::onProjectMaybeChanged);
    m_lastCanRun = canRun();
}

BatchAnalysisService::~BatchAnalysisService() = default;

bool BatchAnalysisService::isBusy() const
{
    return !isIdle();
}

bool BatchAnalysisService::isIdle() const
{
    return m_running == 0 && m_queue.isEmpty() && !m_preparing;
}

bool BatchAnalysisService::canRun() const
{
    return m_settings && m_settings->isConfigured() && m_store && m_store->canWrite();
}

int BatchAnalysisService::deepPartsDone() const
{
    return m_deep.active ? deepModulesHeld() : 0;
}

int BatchAnalysisService::deepPartsTotal() const
{
    return int(Vocabulary::deepModuleIds().size());
}

QString BatchAnalysisService::errorFor(const QString &itemId) const
{
    return m_errors.value(itemId);
}

int BatchAnalysisService::limit() const
{
    return std::max(1, m_settings ? m_settings->analysisConcurrency() : kLimitWithoutSettings);
}

// --- starting a run ---------------------------------------------------------

void BatchAnalysisService::startPending()
{
    if (m_list)
        beginBatch(m_list->pendingItemIds(), false, false);
}

void BatchAnalysisService::startItems(const QStringList &itemIds, bool force)
{
    beginBatch(itemIds, force, false);
}

void BatchAnalysisService::startDeepItems(const QStringList &itemIds, bool force)
{
    beginBatch(itemIds, force, true);
}

void BatchAnalysisService::beginBatch(const QStringList &itemIds, bool force, bool deep)
{
    if (itemIds.isEmpty())
        return;
    if (!canRun()) {
        setStatus(m_store && m_store->canWrite() ? tr("No model is configured for interpretations.")
                                                 : tr("Sign in and pick a project you can write to."));
        return;
    }
    if (m_tasks && m_taskId.isEmpty()) {
        submitTask(itemIds, force, deep);
        return;
    }
    if (m_tasks && !m_started) {
        for (const QString &id : itemIds) {
            if (!m_pendingIds.contains(id))
                m_pendingIds.append(id);
        }
        m_pendingForce = m_pendingForce || force;
        return;
    }
    if (m_tasks) {
        enqueue(itemIds, force);
        return;
    }
    if (isIdle()) {
        m_deepMode = deep;
        openRunContext();
    }
    enqueue(itemIds, force);
}

void BatchAnalysisService::submitTask(const QStringList &itemIds, bool force, bool deep)
{
    const QString projectId = m_store->currentProjectId();
    TaskSpec spec;
    spec.kind = Tasks::Kind::BatchInterpret;
    spec.title = deep ? tr("Close-read the library") : tr("Interpret the library");
    spec.projectId = projectId;
    spec.exclusiveKey = u"batch_interpret|"_s + projectId;
    spec.group = u"llm"_s;
    spec.steps = int(itemIds.size());
    spec.resume = QJsonObject { { u"projectId"_s, projectId }, { u"itemIds"_s, QJsonArray::fromStringList(itemIds) },
        { u"deep"_s, deep } };
    // The mode is the run's own from here; set before the queue may start it.
    const bool previousMode = m_deepMode;
    m_deepMode = deep;
    QPointer<BatchAnalysisService> self(this);
    const QString id = m_tasks->submit(
        spec,
        [self, projectId] {
            if (self)
                QTimer::singleShot(0, self, [self, projectId] { self->startTask(projectId); });
        },
        [self] {
            if (self)
                self->cancel();
        });
    if (id.isEmpty()) {
        m_deepMode = previousMode;
        return;
    }
    m_taskId = id;
    m_started = false;
    m_pendingIds = itemIds;
    m_pendingForce = force;
    // Jobs of a cancelled run still out count in the run that follows, as
    // its items do; a run after a project change starts anew.
    if (isIdle() || m_run.run() == 0)
        openRunContext();
    setStatus(tr("Queued…"));
    emitProgress();
}

void BatchAnalysisService::startTask(const QString &projectId)
{
    if (m_taskId.isEmpty())
        return;
    if (!m_store || m_run.projectId() != projectId || projectChanged()) {
        const QString id = m_taskId;
        forgetTask();
        if (m_tasks)
            m_tasks->markCanceled(id);
        return;
    }
    const QStringList ids = std::exchange(m_pendingIds, {});
    const bool force = std::exchange(m_pendingForce, false);
    m_started = true;
    if (ids.isEmpty()) {
        const QString id = m_taskId;
        forgetTask();
        if (m_tasks)
            m_tasks->finish(id, true, QString());
        return;
    }
    enqueue(ids, force);
}

void BatchAnalysisService::forgetTask()
{
    const QSet<QString> claimed = std::exchange(m_claimed, {});
    if (m_tasks && !m_taskId.isEmpty()) {
        for (const QString &paperId : claimed) {
            m_tasks->release(m_taskId, quickKey(paperId));
            m_tasks->release(m_taskId, deepKey(paperId));
        }
    }
    m_taskId.clear();
    m_started = false;
    m_pendingIds.clear();
    m_pendingForce = false;
}

void BatchAnalysisService::onTaskFinished(const QString &id)
{
    if (id.isEmpty() || id != m_taskId)
        return;
    // Ended by the queue itself, e.g. cancelled from the task list before it
    // started: the queue has already dropped its claims.
    m_claimed.clear();
    m_taskId.clear();
    m_started = false;
    m_pendingIds.clear();
    m_pendingForce = false;
    setStatus(tr("Cancelled."));
}

void BatchAnalysisService::setTasks(TaskManager *tasks)
{
    if (m_tasks)
        m_tasks->disconnect(this);
    m_tasks = tasks;
    if (!tasks)
        return;
    connect(tasks, &TaskManager::taskFinished, this,
        [this](const QString &id, bool, const QString &) { onTaskFinished(id); });
    QPointer<BatchAnalysisService> self(this);
    tasks->registerResumer(
        Tasks::Kind::BatchInterpret, [self](const QJsonObject &object) { return self && self->resume(object); });
}

bool BatchAnalysisService::resume(const QJsonObject &object)
{
    if (!m_store || object.value("projectId"_L1).toString() != m_store->currentProjectId()
        || m_store->currentProjectId().isEmpty())
        return false;
    QStringList ids;
    for (const QJsonValue &value : object.value("itemIds"_L1).toArray()) {
        const QString id = value.toString();
        if (!id.isEmpty() && !ids.contains(id))
            ids.append(id);
    }
    if (ids.isEmpty() || !canRun() || !m_taskId.isEmpty() || !isIdle())
        return false;
    // A restart never redoes stored work on its own.
    beginBatch(ids, false, object.value("deep"_L1).toBool());
    return !m_taskId.isEmpty();
}

// --- the run ----------------------------------------------------------------

void BatchAnalysisService::enqueue(const QStringList &itemIds, bool force)
{
    m_cancelled = false;
    m_force = force;
    if (isIdle()) {
        m_total = 0;
        m_done = 0;
        m_failed = 0;
        m_skipped = 0;
        m_errors.clear();
        m_failedIds.clear();
    }
    m_runOpen = true;
    for (const QString &id : itemIds) {
        if (!m_queue.contains(id))
            m_queue.append(id);
    }
    m_total += int(itemIds.size());
    for (const QString &id : itemIds) {
        m_errors.remove(id);
        setLive(id, LiveQueued);
    }
    emitProgress();
    pump();
}

void BatchAnalysisService::schedulePump()
{
    m_pumpTimer.start();
}

void BatchAnalysisService::pump()
{
    if (m_cancelled)
        return;
    const int max = m_deepMode ? 1 : limit();
    if (!m_preparing && !m_queue.isEmpty() && m_running < max && m_source) {
        const QString itemId = m_queue.takeFirst();
        m_preparing = true;
        m_preparingId = itemId;
        setLive(itemId, LiveRunning);
        emitProgress();
        m_source->fetch(itemId);
        return;
    }
    if (m_running > 0 || !m_queue.isEmpty() || m_preparing || m_total == 0)
        return;
    finishRun();
}

void BatchAnalysisService::finishRun()
{
    if (!m_runOpen)
        return;
    m_runOpen = false;
    setStatus(m_deepMode ? tr("%1 close-read, %2 failed, %3 already done.").arg(m_done).arg(m_failed).arg(m_skipped)
                         : tr("%1 interpreted, %2 failed, %3 already done.").arg(m_done).arg(m_failed).arg(m_skipped));
    emitProgress();
    if (!m_taskId.isEmpty()) {
        const QString id = m_taskId;
        const bool ok = m_failed == 0;
        const QString error = ok ? QString()
            : m_deepMode         ? tr("%1 of %2 could not be close-read.").arg(m_failed).arg(m_total)
                                 : tr("%1 of %2 could not be interpreted.").arg(m_failed).arg(m_total);
        forgetTask();
        if (m_tasks)
            m_tasks->finish(id, ok, error);
    }
    Q_EMIT finished(m_done, m_failed, m_skipped);
}

void BatchAnalysisService::cancel()
{
    m_cancelled = true;
    m_pumpTimer.stop();
    for (const QString &id : std::as_const(m_queue))
        setLive(id, QString());
    m_queue.clear();
    m_pendingIds.clear();
    if (m_source)
        m_source->cancel();
    if (m_preparing) {
        // The source answers nothing after its cancel: the row goes back to
        // what is stored rather than staying "running".
        setLive(m_preparingId, QString());
        m_preparing = false;
        m_preparingId.clear();
    }
    setStatus(tr("Cancelled."));
    emitProgress();
    if (!m_taskId.isEmpty()) {
        const QString id = m_taskId;
        forgetTask();
        if (m_tasks)
            m_tasks->markCanceled(id);
    }
    if (m_running == 0 && m_total > 0)
        finishRun();
}

void BatchAnalysisService::retryFailed()
{
    if (m_failedIds.isEmpty())
        return;
    if (!canRun()) {
        // Says why nothing starts, and keeps the failures for a later retry.
        beginBatch(m_failedIds, m_force, m_deepMode);
        return;
    }
    const QStringList ids = std::exchange(m_failedIds, {});
    for (const QString &id : ids) {
        m_errors.remove(id);
        setLive(id, QString());
    }
    m_failed = std::max(0, m_failed - int(ids.size()));
    emitProgress();
    // A close-reading run's failures are retried as close readings: a quick
    // run would count their stored quick interpretations as done.
    beginBatch(ids, m_force, m_deepMode);
}

void BatchAnalysisService::openRunContext()
{
    m_run = m_store->context(QString(), ++m_runCounter);
}

bool BatchAnalysisService::projectChanged() const
{
    return !m_store || !m_run.isCurrentIn(m_store->context());
}

bool BatchAnalysisService::isCurrentRun(const JobContext &job) const
{
    return job.run() == m_run.run() && !projectChanged();
}

void BatchAnalysisService::onProjectMaybeChanged()
{
    const bool runs = !isIdle() || !m_taskId.isEmpty();
    if (runs && !m_run.projectId().isEmpty() && projectChanged()) {
        // The run's items belong to the project (or the user) left behind:
        // stop, and keep nothing of them that a retry here could act on. Its
        // jobs still out are dropped when they land; the run is over, so a
        // new one starts from nothing.
        m_runOpen = false;
        cancel();
        m_running = 0;
        m_deep = DeepRun();
        m_run = JobContext();
        m_errors.clear();
        m_failedIds.clear();
        m_total = m_done = m_failed = m_skipped = 0;
        emitProgress();
        return;
    }
    if (canRun() != m_lastCanRun)
        emitProgress();
}

// --- preparation answers ----------------------------------------------------

void BatchAnalysisService::onPrepareProgress(const QString &itemId, const QString &what)
{
    if (m_cancelled || itemId != m_preparingId)
        return;
    setLive(itemId, LiveRunning);
    setStatus(what);
}

void BatchAnalysisService::onPrepareFailed(const QString &itemId, const QString &reason)
{
    if (!m_preparing || itemId != m_preparingId)
        return;
    m_preparing = false;
    m_preparingId.clear();
    if (m_cancelled)
        return;
    markFailed(itemId, reason);
    schedulePump();
}

void BatchAnalysisService::onReady(
    const QString &itemId, const QString &paperId, const QString &title, const BlockList &blocks)
{
    if (!m_preparing || itemId != m_preparingId)
        return;
    m_preparing = false;
    m_preparingId.clear();
    if (m_cancelled || !m_store)
        return;

    const AnalysisRecord quick = m_store->interpretation(paperId, Vocabulary::KindQuick);
    const bool hasQuick = quick.valid && !quick.result.isEmpty();
    if (!m_force) {
        bool already = hasQuick;
        if (m_deepMode) {
            const AnalysisRecord deep = m_store->interpretation(paperId, Vocabulary::KindDeep);
            already = deep.valid && knownModules(deep.result.value("modules"_L1).toObject()) >= deepPartsTotal();
        }
        if (already) {
            markSkipped(itemId);
            schedulePump();
            return;
        }
    }
    if (m_deepMode && hasQuick && quick.status == Vocabulary::StatusInsufficient) {
        markSkipped(itemId);
        schedulePump();
        return;
    }
    if (heldBySingleRun(paperId)) {
        // The single run may still fail: the paper is not done until it has a
        // result, so it is left for a retry rather than counted as done.
        markFailed(itemId,
            tr("This paper is being interpreted on its own right now. Try again when that "
               "run has finished."));
        schedulePump();
        return;
    }

    ++m_running;
    claimPaper(paperId);
    emitProgress();
    if (!m_deepMode) {
        startQuick(itemId, paperId, title, blocks, false);
        schedulePump();
    } else if (hasQuick) {
        beginDeep(itemId, paperId, title, blocks, quick.result);
    } else {
        startQuick(itemId, paperId, title, blocks, true);
    }
}

// --- quick interpretations --------------------------------------------------

void BatchAnalysisService::startQuick(
    const QString &itemId, const QString &paperId, const QString &title, const BlockList &blocks, bool firstStep)
{
    QuickAnalysisSpec spec;
    spec.paperId = paperId;
    spec.title = title;
    spec.blocks = blocks;
    spec.language = m_settings ? m_settings->targetLang() : QString();
    spec.profileBlock = m_profile ? m_profile->profilePromptBlock() : QString();
    spec.budget = AnalysisJobRules::textBudget(m_settings.data());
    if (m_settings)
        spec.maxTokens = m_settings->analysisMaxTokens();

    const QString shown = title.isEmpty() ? paperId : title;
    setStatus(firstStep ? tr("Interpreting %1 first…").arg(shown) : tr("Interpreting %1…").arg(shown));

    const JobContext job = m_run.forPaper(paperId);
    const QString profileHash = m_profile ? m_profile->profileHash() : u"none"_s;
    const QString model = m_settings ? m_settings->model() : QString();
    QuickAnalysisJob *call = QuickAnalysisJob::start(m_holder.get(), spec, this);
    connect(call, &QuickAnalysisJob::succeeded, this,
        [this, call, job, itemId, title, blocks, firstStep, profileHash, model](const QJsonObject &digest) {
            onQuickSucceeded(
                job, itemId, title, blocks, firstStep, digest, inputHash(call->textHash(), profileHash, model), model);
        });
    connect(call, &QuickAnalysisJob::failed, this,
        [this, job, itemId](const QString &error) { onQuickFailed(job, itemId, error); });
}

void BatchAnalysisService::onQuickSucceeded(const JobContext &job, const QString &itemId, const QString &title,
    const BlockList &blocks, bool firstStep, const QJsonObject &digest, const QString &inputHash, const QString &model)
{
    const bool insufficient = digest.value("insufficient"_L1).toBool();
    const QString status = insufficient ? Vocabulary::StatusInsufficient : Vocabulary::StatusOk;
    // Its run ended with a project or user change: the answer is dropped
    // and counts in no run, also not in one started since.
    if (!isCurrentRun(job))
        return;
    const QString &paperId = job.paperId();
    if (!storeResult(job, Vocabulary::KindQuick, digest, inputHash, model, status, title)) {
        endPaper(paperId);
        markFailed(itemId, tr("The result could not be stored in this project."));
        schedulePump();
        return;
    }
    if (firstStep && !insufficient && !m_cancelled) {
        beginDeep(itemId, paperId, title, blocks, digest);
        return;
    }
    endPaper(paperId);
    markDone(itemId);
    schedulePump();
}

void BatchAnalysisService::onQuickFailed(const JobContext &job, const QString &itemId, const QString &error)
{
    if (!isCurrentRun(job))
        return;
    endPaper(job.paperId());
    markFailed(itemId, error);
    schedulePump();
}

// --- close reading ----------------------------------------------------------

void BatchAnalysisService::beginDeep(const QString &itemId, const QString &paperId, const QString &title,
    const BlockList &blocks, const QJsonObject &quick)
{
    m_deep = DeepRun();
    m_deep.active = true;
    m_deep.itemId = itemId;
    m_deep.paperId = paperId;
    m_deep.title = title;
    m_deep.blocks = blocks;
    m_deep.quick = quick;
    m_deep.context = m_run.forPaper(paperId);
    m_deep.profileHash = m_profile ? m_profile->profileHash() : u"none"_s;
    m_deep.model = m_settings ? m_settings->model() : QString();
    const AnalysisRecord stored = m_store->interpretation(paperId, Vocabulary::KindDeep);
    const QJsonObject storedModules = stored.valid ? stored.result.value("modules"_L1).toObject() : QJsonObject();
    // A forced run asks for every module again but keeps the stored ones
    // until a fresh one replaces them: a failure never loses a module.
    if (m_force)
        m_deep.kept = storedModules;
    else
        m_deep.modules = storedModules;
    for (const QString &id : Vocabulary::deepModuleIds()) {
        if (!m_deep.modules.contains(id))
            m_deep.remaining.append(id);
    }
    emitProgress();
    pumpModules();
}

int BatchAnalysisService::deepModulesHeld() const
{
    return knownModules(m_deep.modules);
}

void BatchAnalysisService::pumpModules()
{
    if (!m_deep.active)
        return;
    if (m_cancelled) {
        m_deep.remaining.clear();
        if (m_deep.inFlight == 0)
            endDeep();
        return;
    }
    while (m_deep.inFlight < limit() && !m_deep.remaining.isEmpty())
        startModule(m_deep.remaining.takeFirst());
    if (m_deep.inFlight == 0 && m_deep.remaining.isEmpty())
        endDeep();
}

void BatchAnalysisService::startModule(const QString &moduleId)
{
    DeepModuleSpec spec;
    spec.paperId = m_deep.paperId;
    spec.title = m_deep.title;
    spec.moduleId = moduleId;
    spec.blocks = m_deep.blocks;
    spec.language = m_settings ? m_settings->targetLang() : QString();
    spec.profileBlock = m_profile ? m_profile->profilePromptBlock() : QString();
    spec.quick = m_deep.quick;
    spec.budget = AnalysisJobRules::textBudget(m_settings.data());
    if (m_settings)
        spec.maxTokens = m_settings->analysisMaxTokens();

    ++m_deep.inFlight;
    setStatus(tr("%1 — %2 (%3/%4)")
                  .arg(Vocabulary::deepModuleTitle(moduleId), m_deep.title.isEmpty() ? m_deep.paperId : m_deep.title)
                  .arg(deepModulesHeld() + 1)
                  .arg(deepPartsTotal()));
    emitProgress();

    const JobContext job = m_deep.context;
    DeepModuleJob *call = DeepModuleJob::start(m_holder.get(), spec, this);
    connect(call, &DeepModuleJob::succeeded, this, [this, call, job](const QString &id, const QJsonObject &result) {
        onModuleSucceeded(job, id, result, call->textHash());
    });
    connect(call, &DeepModuleJob::failed, this,
        [this, job](const QString &id, const QString &error) { onModuleFailed(job, id, error); });
}

void BatchAnalysisService::onModuleSucceeded(
    const JobContext &job, const QString &moduleId, const QJsonObject &result, const QString &textHash)
{
    // A module of a run ended by a project or user change is dropped: the
    // close reading it belonged to is not held any more.
    if (!m_deep.active || !(m_deep.context == job) || !isCurrentRun(job))
        return;
    --m_deep.inFlight;
    m_deep.modules.insert(moduleId, result);
    m_deep.textHash = textHash;
    ++m_deep.succeeded;
    emitProgress();
    pumpModules();
}

void BatchAnalysisService::onModuleFailed(const JobContext &job, const QString &moduleId, const QString &error)
{
    Q_UNUSED(moduleId);
    if (!m_deep.active || !(m_deep.context == job) || !isCurrentRun(job))
        return;
    --m_deep.inFlight;
    if (m_deep.firstError.isEmpty())
        m_deep.firstError = error;
    emitProgress();
    pumpModules();
}

void BatchAnalysisService::endDeep()
{
    const DeepRun run = std::exchange(m_deep, DeepRun());
    if (!isCurrentRun(run.context)) {
        endPaper(run.paperId);
        emitProgress();
        return;
    }
    bool stored = true;
    if (run.succeeded > 0) {
        QJsonObject all = run.kept;
        for (auto it = run.modules.constBegin(); it != run.modules.constEnd(); ++it)
            all.insert(it.key(), it.value());
        const QJsonObject result { { u"modules"_s, all },
            { u"meta"_s, QJsonObject { { u"model"_s, run.model }, { u"modulesTotal"_s, deepPartsTotal() } } } };
        stored = storeResult(run.context, Vocabulary::KindDeep, result,
            inputHash(run.textHash, run.profileHash, run.model), run.model, Vocabulary::StatusOk, run.title);
    }
    endPaper(run.paperId);
    const int held = knownModules(run.modules);
    if (!stored)
        markFailed(run.itemId, tr("The result could not be stored in this project."));
    else if (held < deepPartsTotal())
        markFailed(run.itemId,
            !run.firstError.isEmpty() ? run.firstError
                                      : tr("Only %1 of the %2 parts came back.").arg(held).arg(deepPartsTotal()));
    else
        markDone(run.itemId);
    schedulePump();
}

// --- bookkeeping --------------------------------------------------------------

void BatchAnalysisService::endPaper(const QString &paperId)
{
    m_running = std::max(0, m_running - 1);
    releasePaper(paperId);
}

void BatchAnalysisService::markDone(const QString &itemId)
{
    ++m_done;
    setLive(itemId, QString());
    emitProgress();
}

void BatchAnalysisService::markSkipped(const QString &itemId)
{
    ++m_skipped;
    setLive(itemId, QString());
    emitProgress();
}

void BatchAnalysisService::markFailed(const QString &itemId, const QString &error)
{
    ++m_failed;
    m_errors.insert(itemId, error);
    if (!m_failedIds.contains(itemId))
        m_failedIds.append(itemId);
    setLive(itemId, LiveFailed, error);
    emitProgress();
}

void BatchAnalysisService::setLive(const QString &itemId, const QString &state, const QString &error)
{
    // The list already forgot the states of a project left behind.
    if (m_list && !projectChanged())
        m_list->setLiveState(itemId, state, error);
}

QStringList BatchAnalysisService::paperKeys(const QString &paperId) const
{
    if (m_deepMode)
        return { quickKey(paperId), deepKey(paperId) };
    return { quickKey(paperId) };
}

bool BatchAnalysisService::heldBySingleRun(const QString &paperId) const
{
    if (!m_tasks || paperId.isEmpty())
        return false;
    for (const QString &key : paperKeys(paperId)) {
        if (m_tasks->isKeyTaken(key))
            return true;
    }
    return false;
}

void BatchAnalysisService::claimPaper(const QString &paperId)
{
    if (!m_tasks || m_taskId.isEmpty() || paperId.isEmpty() || m_claimed.contains(paperId))
        return;
    for (const QString &key : paperKeys(paperId))
        m_tasks->claim(m_taskId, key);
    m_claimed.insert(paperId);
}

void BatchAnalysisService::releasePaper(const QString &paperId)
{
    if (!m_claimed.remove(paperId) || !m_tasks || m_taskId.isEmpty())
        return;
    m_tasks->release(m_taskId, quickKey(paperId));
    m_tasks->release(m_taskId, deepKey(paperId));
}

QString BatchAnalysisService::inputHash(const QString &textHash, const QString &profileHash, const QString &model) const
{
    return AnalysisIds::inputHash(textHash, Vocabulary::promptVersion(), profileHash, model);
}

bool BatchAnalysisService::storeResult(const JobContext &job, const QString &kind, const QJsonObject &result,
    const QString &inputHash, const QString &model, const QString &status, const QString &title)
{
    return m_store && m_store->saveInterpretation(job, kind, result, model, inputHash, status, QString(), title);
}

void BatchAnalysisService::setStatus(const QString &text)
{
    if (!m_taskId.isEmpty() && m_tasks)
        m_tasks->setNote(m_taskId, text);
    if (text == m_status)
        return;
    m_status = text;
    Q_EMIT statusChanged();
}

void BatchAnalysisService::emitProgress()
{
    m_lastCanRun = canRun();
    if (!m_taskId.isEmpty() && m_tasks && m_started)
        m_tasks->setProgress(m_taskId, m_done + m_failed + m_skipped, m_total);
    Q_EMIT progressChanged();
}
