#include "research/batchanalysisrun.h"

#include "analysis/analysisids.h"
#include "analysis/analysisjobrules.h"
#include "analysis/analysislistmodel.h"
#include "analysis/analysisstore.h"
#include "analysis/analysisvocabulary.h"
#include "analysis/closereadingsave.h"
#include "analysis/deepmodulejob.h"
#include "analysis/interpretationjob.h"
#include "analysis/projectprofilecontroller.h"
#include "analysis/quickanalysisjob.h"
#include "core/settings.h"
#include "llm/llmclientholder.h"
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

int modulesTotal()
{
    return int(Vocabulary::deepModuleIds().size());
}

} // namespace

BatchAnalysisRun::BatchAnalysisRun(
    const BatchAnalysisTools &tools, const JobContext &context, bool deep, QObject *parent)
    : QObject(parent)
    , m_tools(tools)
    , m_context(context)
    , m_deep(deep)
{
    // A paper served from its cache answers inside fetch; the next one is
    // prepared on the next turn of the event loop, so a long run of cached
    // papers neither nests calls nor holds the GUI thread.
    m_pumpTimer.setSingleShot(true);
    m_pumpTimer.setInterval(0);
    connect(&m_pumpTimer, &QTimer::timeout, this, &BatchAnalysisRun::pump);

    if (PaperSource *source = m_tools.source) {
        connect(source, &PaperSource::ready, this, &BatchAnalysisRun::onReady);
        connect(source, &PaperSource::failed, this, &BatchAnalysisRun::onPrepareFailed);
        connect(source, &PaperSource::progress, this, &BatchAnalysisRun::onPrepareProgress);
    }
    if (TaskManager *tasks = m_tools.tasks) {
        connect(tasks, &TaskManager::taskFinished, this, &BatchAnalysisRun::takeUpWhatWasFreed);
        connect(tasks, &TaskManager::claimReleased, this, &BatchAnalysisRun::takeUpWhatWasFreed);
    }
}

BatchAnalysisRun::~BatchAnalysisRun() = default;

bool BatchAnalysisRun::isIdle() const
{
    return m_running == 0 && m_queue.isEmpty() && !m_preparing && m_waiting.isEmpty();
}

bool BatchAnalysisRun::isInCurrentProject() const
{
    return m_tools.store && m_context.isCurrentIn(m_tools.store->context());
}

bool BatchAnalysisRun::holds() const
{
    if (m_state == State::Away)
        return m_tools.store && m_context.sameUser(m_tools.store->context());
    return m_state != State::Dropped && isInCurrentProject();
}

int BatchAnalysisRun::deepPartsDone() const
{
    return m_reading.active ? knownModules(m_reading.modules) : 0;
}

int BatchAnalysisRun::limit() const
{
    return std::max(1, m_tools.settings ? m_tools.settings->analysisConcurrency() : kLimitWithoutSettings);
}

// --- the task ---------------------------------------------------------------

void BatchAnalysisRun::wait(const QString &taskId, const QStringList &itemIds, bool force, bool deep)
{
    m_state = State::Waiting;
    m_taskId = taskId;
    m_pendingIds = itemIds;
    m_pendingForce = force;
    m_deep = deep;
}

void BatchAnalysisRun::addPending(const QStringList &itemIds, bool force)
{
    for (const QString &id : itemIds) {
        if (!m_pendingIds.contains(id))
            m_pendingIds.append(id);
    }
    m_pendingForce = m_pendingForce || force;
}

void BatchAnalysisRun::startTask()
{
    if (m_state != State::Waiting)
        return;
    const QStringList ids = std::exchange(m_pendingIds, {});
    const bool force = std::exchange(m_pendingForce, false);
    if (ids.isEmpty()) {
        const QString id = m_taskId;
        forgetTask();
        m_state = State::Cancelled;
        if (m_tools.tasks)
            m_tools.tasks->finish(id, true, QString());
        return;
    }
    enqueue(ids, force);
}

void BatchAnalysisRun::forgetTask()
{
    const QSet<QString> claimed = std::exchange(m_claimed, {});
    if (m_tools.tasks && !m_taskId.isEmpty()) {
        for (const QString &paperId : claimed) {
            m_tools.tasks->release(m_taskId, quickKey(paperId));
            m_tools.tasks->release(m_taskId, deepKey(paperId));
        }
    }
    m_taskId.clear();
    m_pendingIds.clear();
    m_pendingForce = false;
}

void BatchAnalysisRun::cancelTask()
{
    if (m_taskId.isEmpty())
        return;
    const QString id = m_taskId;
    forgetTask();
    if (m_tools.tasks)
        m_tools.tasks->markCanceled(id);
}

void BatchAnalysisRun::loseTask()
{
    m_claimed.clear();
    m_taskId.clear();
    m_pendingIds.clear();
    m_pendingForce = false;
    // Away, nothing of it is taken up again.
    m_awayLeft.clear();
    m_awayWorking.clear();
    if (m_state == State::Waiting)
        m_state = State::Cancelled;
}

void BatchAnalysisRun::refuseTask()
{
    cancelTask();
    if (m_state == State::Waiting)
        m_state = State::Cancelled;
}

// --- the run ----------------------------------------------------------------

void BatchAnalysisRun::enqueue(const QStringList &itemIds, bool force)
{
    m_state = State::Working;
    m_force = force;
    if (isIdle()) {
        // A run that goes on after a pause starts from what it made before.
        const QJsonObject before = std::exchange(m_before, {});
        m_storedBefore.clear();
        for (const QJsonValue &value : before.value("stored"_L1).toArray())
            m_storedBefore.insert(value.toString());
        m_done = before.value("done"_L1).toInt();
        m_failed = before.value("failed"_L1).toInt();
        m_skipped = before.value("skipped"_L1).toInt();
        m_total = m_done + m_failed + m_skipped;
        m_errors.clear();
        m_failedIds.clear();
        for (const QJsonValue &value : before.value("failures"_L1).toArray()) {
            const QString id = value["itemId"_L1].toString();
            if (id.isEmpty() || m_failedIds.contains(id))
                continue;
            m_failedIds.append(id);
            m_errors.insert(id, value["error"_L1].toString());
            setLive(id, LiveFailed, m_errors.value(id));
        }
    }
    // A paper being worked on now is not asked for again: its item joins
    // that work.
    QStringList handed;
    for (const QString &id : itemIds) {
        if (!m_workingIds.contains(id) && !m_waiting.contains(id) && !(m_preparing && id == m_preparingId))
            handed.append(id);
    }
    for (const QString &id : std::as_const(handed)) {
        if (!m_queue.contains(id))
            m_queue.append(id);
    }
    m_total += int(handed.size());
    for (const QString &id : std::as_const(handed)) {
        m_errors.remove(id);
        setLive(id, LiveQueued);
    }
    emitProgress();
    pump();
}

QStringList BatchAnalysisRun::takeFailures()
{
    const QStringList ids = std::exchange(m_failedIds, {});
    for (const QString &id : ids) {
        m_errors.remove(id);
        setLive(id, QString());
    }
    m_failed = std::max(0, m_failed - int(ids.size()));
    emitProgress();
    return ids;
}

void BatchAnalysisRun::schedulePump()
{
    m_pumpTimer.start();
}

void BatchAnalysisRun::pump()
{
    if (m_state == State::Away && m_running == 0) {
        handOver();
        Q_EMIT settled();
    }
    if (m_state != State::Working)
        return;
    const int max = m_deep ? 1 : limit();
    if (!m_preparing && !m_queue.isEmpty() && m_running < max && m_tools.source) {
        const QString itemId = m_queue.takeFirst();
        m_preparing = true;
        m_preparingId = itemId;
        setLive(itemId, LiveRunning);
        emitProgress();
        m_tools.source->fetch(itemId);
        return;
    }
    if (m_running > 0 || !m_queue.isEmpty() || m_preparing || m_total == 0)
        return;
    if (!m_waiting.isEmpty()) {
        waitOrLeave();
        return;
    }
    finish();
}

void BatchAnalysisRun::finish()
{
    // A run ends once, and only after its first item.
    if (m_state == State::Finished || m_state == State::Dropped || m_total == 0)
        return;
    m_state = State::Finished;
    report(m_deep ? tr("%1 close-read, %2 failed, %3 left as they were.").arg(m_done).arg(m_failed).arg(m_skipped)
                  : tr("%1 interpreted, %2 failed, %3 already done.").arg(m_done).arg(m_failed).arg(m_skipped));
    emitProgress();
    if (!m_taskId.isEmpty()) {
        const QString id = m_taskId;
        const bool ok = m_failed == 0;
        const QString error = ok ? QString()
            : m_deep             ? tr("%1 of %2 could not be close-read.").arg(m_failed).arg(m_total)
                                 : tr("%1 of %2 could not be interpreted.").arg(m_failed).arg(m_total);
        forgetTask();
        if (m_tools.tasks)
            m_tools.tasks->finish(id, ok, error);
    }
    Q_EMIT finished(m_done, m_failed, m_skipped);
}

void BatchAnalysisRun::stop()
{
    m_pumpTimer.stop();
    for (const QString &id : std::as_const(m_queue))
        setLive(id, QString());
    m_queue.clear();
    m_pendingIds.clear();
    for (auto it = m_waiting.cbegin(); it != m_waiting.cend(); ++it)
        setLive(it.key(), QString());
    m_waiting.clear();
    m_waited.clear();
    if (m_preparing) {
        // The source answers nothing after its cancel: the row goes back to
        // what is stored rather than staying "running".
        setLive(m_preparingId, QString());
        m_preparing = false;
        m_preparingId.clear();
    }
}

void BatchAnalysisRun::cancel()
{
    stop();
    if (m_state == State::Waiting || m_state == State::Working)
        m_state = State::Cancelled;
    reportCancelled();
    emitProgress();
    cancelTask();
    if (m_running == 0)
        finish();
}

void BatchAnalysisRun::drop()
{
    // Put aside, its work still waits for its user in the queue's pending
    // work, as it would had its answers landed first.
    if (m_state == State::Away)
        handOver();
    stop();
    m_state = State::Dropped;
    reportCancelled();
    cancelTask();
}

void BatchAnalysisRun::putAside()
{
    m_awayWorking = m_workingIds;
    m_awayLeft = itemsLeft();
    for (const QString &id : std::as_const(m_awayWorking))
        m_awayLeft.removeOne(id);
    stop();
    m_state = State::Away;
    // Its row says so while answers are out and once it waits among the
    // pending work, rather than what it was doing when it stopped.
    if (m_tools.tasks && hasTask() && !(m_awayLeft.isEmpty() && m_awayWorking.isEmpty()))
        m_tools.tasks->setNote(m_taskId, tr("Paused: the run goes on when its project is open again."));
    // The task and its claims stay while answers are out: a start of one of
    // their papers would otherwise ask for it a second time.
    if (m_running == 0)
        handOver();
    schedulePump();
}

void BatchAnalysisRun::handOver()
{
    // Of the items out when the run was put aside, those that ended while
    // away are counted already; only the others go on.
    QStringList left;
    for (const QString &id : std::exchange(m_awayWorking, {})) {
        if (m_workingIds.contains(id) || m_awayLeft.contains(id))
            left.append(id);
    }
    left += std::exchange(m_awayLeft, {});
    left.removeDuplicates();
    if (m_taskId.isEmpty())
        return;
    if (left.isEmpty() && m_total > 0) {
        // Everything it took up ended while away: the run is done.
        finish();
        return;
    }
    const QString taskId = m_taskId;
    forgetTask();
    if (!m_tools.tasks)
        return;
    if (left.isEmpty()) {
        m_tools.tasks->markCanceled(taskId);
        return;
    }
    // What it made so far goes with the rest, so that the run counts it
    // when it goes on.
    m_tools.tasks->interrupt(taskId, resumeObject(left));
}

QJsonObject BatchAnalysisRun::resumeObject(const QStringList &left) const
{
    QJsonArray failures;
    for (const QString &id : std::as_const(m_failedIds))
        failures.append(QJsonObject { { u"itemId"_s, id }, { u"error"_s, m_errors.value(id) } });
    QJsonArray stored;
    if (m_reading.active && m_reading.expectsStored)
        stored.append(m_reading.paperId);
    return QJsonObject { { u"projectId"_s, m_context.projectId() }, { u"itemIds"_s, QJsonArray::fromStringList(left) },
        { u"deep"_s, m_deep }, { u"done"_s, m_done }, { u"failed"_s, m_failed }, { u"skipped"_s, m_skipped },
        { u"failures"_s, failures }, { u"stored"_s, stored } };
}

void BatchAnalysisRun::goOnFrom(const QJsonObject &resume)
{
    m_before = resume;
}

void BatchAnalysisRun::comeBack()
{
    if (m_state != State::Away)
        return;
    m_state = State::Working;
    m_awayWorking.clear();
    for (const QString &id : std::as_const(m_workingIds))
        setLive(id, LiveRunning);
    for (const QString &id : std::exchange(m_awayLeft, {})) {
        if (!m_queue.contains(id) && !m_workingIds.contains(id)) {
            m_queue.append(id);
            setLive(id, LiveQueued);
        }
    }
    emitProgress();
    pumpModules();
    pump();
}

QStringList BatchAnalysisRun::itemsLeft() const
{
    QStringList left = m_workingIds;
    left += m_waiting.keys();
    if (m_preparing)
        left.append(m_preparingId);
    left += m_queue;
    left += m_pendingIds;
    left.removeDuplicates();
    return left;
}

// --- preparation answers ----------------------------------------------------

void BatchAnalysisRun::onPrepareProgress(const QString &itemId, const QString &what)
{
    if (m_state != State::Working || !m_preparing || itemId != m_preparingId)
        return;
    setLive(itemId, LiveRunning);
    report(what);
}

void BatchAnalysisRun::onPrepareFailed(const QString &itemId, const QString &reason)
{
    if (!m_preparing || itemId != m_preparingId)
        return;
    m_preparing = false;
    m_preparingId.clear();
    if (m_state != State::Working)
        return;
    markFailed(itemId, reason);
    schedulePump();
}

void BatchAnalysisRun::onReady(
    const QString &itemId, const QString &paperId, const QString &title, const BlockList &blocks)
{
    if (!m_preparing || itemId != m_preparingId)
        return;
    m_preparing = false;
    m_preparingId.clear();
    if (m_state != State::Working || !m_tools.store)
        return;

    // Only her own records count: another member's reading is his, and she
    // gets one of her own.
    const JobContext paper = m_context.forPaper(paperId);
    // What her own run on the paper made while the item waited is what
    // this run would have made: the paper is done.
    if (m_waited.remove(itemId) && !heldBySingleRun(paperId) && hersAtRunInputs(paper, blocks)) {
        markDone(itemId);
        schedulePump();
        return;
    }
    const AnalysisRecord quick = m_tools.store->ownInterpretation(paper, Vocabulary::KindQuick);
    const bool hasQuick = quick.valid && !quick.result.isEmpty();
    if (!m_force) {
        bool already = hasQuick;
        if (m_deep) {
            const AnalysisRecord deep = m_tools.store->ownInterpretation(paper, Vocabulary::KindDeep);
            already = deep.valid && knownModules(deep.result.value("modules"_L1).toObject()) >= modulesTotal();
        }
        if (already) {
            markSkipped(itemId);
            schedulePump();
            return;
        }
    }
    if (m_deep && hasQuick && quick.status == Vocabulary::StatusInsufficient) {
        markSkipped(itemId);
        schedulePump();
        return;
    }
    if (heldBySingleRun(paperId)) {
        waitForSingleRun(itemId, paperId, title);
        schedulePump();
        return;
    }

    ++m_running;
    m_workingIds.append(itemId);
    claimPaper(paperId);
    emitProgress();
    if (!m_deep) {
        startQuick(itemId, paperId, title, blocks, false);
        schedulePump();
    } else if (hasQuick) {
        beginDeep(itemId, paperId, title, blocks, quick.result);
    } else {
        startQuick(itemId, paperId, title, blocks, true);
    }
}

// --- quick interpretations --------------------------------------------------

void BatchAnalysisRun::startQuick(
    const QString &itemId, const QString &paperId, const QString &title, const BlockList &blocks, bool firstStep)
{
    Settings *settings = m_tools.settings;
    ProjectProfileController *profile = m_tools.profile;
    QuickAnalysisSpec spec;
    spec.paperId = paperId;
    spec.title = title;
    spec.blocks = blocks;
    spec.language = settings ? settings->targetLang() : QString();
    spec.profileBlock = profile ? profile->profilePromptBlock() : QString();
    spec.budget = AnalysisJobRules::textBudget(settings);
    if (settings)
        spec.maxTokens = settings->analysisMaxTokens();

    const QString shown = title.isEmpty() ? paperId : title;
    report(firstStep ? tr("Interpreting %1 first…").arg(shown) : tr("Interpreting %1…").arg(shown));

    const JobContext job = m_context.forPaper(paperId);
    const QString profileHash = profile ? profile->profileHash() : u"none"_s;
    const QString model = settings ? settings->model() : QString();
    QuickAnalysisJob *call = QuickAnalysisJob::start(m_tools.holder->get(), spec, parent());
    connect(call, &QuickAnalysisJob::succeeded, this,
        [this, call, job, itemId, title, blocks, firstStep, profileHash, model](const QJsonObject &digest) {
            onQuickSucceeded(job, itemId, title, blocks, firstStep, onShownParagraphs(job, call, digest),
                inputHash(call->textHash(), profileHash, model), model);
        });
    connect(call, &QuickAnalysisJob::failed, this,
        [this, job, itemId](const QString &error) { onQuickFailed(job, itemId, error); });
}

void BatchAnalysisRun::onQuickSucceeded(const JobContext &job, const QString &itemId, const QString &title,
    const BlockList &blocks, bool firstStep, const QJsonObject &digest, const QString &inputHash, const QString &model)
{
    const bool insufficient = digest.value("insufficient"_L1).toBool();
    const QString status = insufficient ? Vocabulary::StatusInsufficient : Vocabulary::StatusOk;
    // The run was dropped with a project or user change: the answer is
    // stored nowhere and counts in no run.
    if (!holds())
        return;
    const QString &paperId = job.paperId();
    if (!storeResult(job, Vocabulary::KindQuick, digest, inputHash, model, status, title)) {
        endPaper(itemId, paperId);
        markFailed(itemId, tr("The result could not be stored in this project."));
        schedulePump();
        return;
    }
    if (firstStep && !insufficient && m_state == State::Working) {
        beginDeep(itemId, paperId, title, blocks, digest);
        return;
    }
    if (firstStep && !insufficient && m_state == State::Away) {
        // Its close reading is still to come, when the run goes on.
        endPaper(itemId, paperId);
        m_awayLeft.append(itemId);
        schedulePump();
        return;
    }
    endPaper(itemId, paperId);
    markDone(itemId);
    schedulePump();
}

void BatchAnalysisRun::onQuickFailed(const JobContext &job, const QString &itemId, const QString &error)
{
    if (!holds())
        return;
    endPaper(itemId, job.paperId());
    markFailed(itemId, error);
    schedulePump();
}

// --- close reading ----------------------------------------------------------

void BatchAnalysisRun::beginDeep(const QString &itemId, const QString &paperId, const QString &title,
    const BlockList &blocks, const QJsonObject &quick)
{
    m_reading = DeepReading();
    m_reading.active = true;
    m_reading.itemId = itemId;
    m_reading.paperId = paperId;
    m_reading.title = title;
    m_reading.blocks = blocks;
    m_reading.quick = quick;
    m_reading.context = m_context.forPaper(paperId);
    m_reading.profileHash = m_tools.profile ? m_tools.profile->profileHash() : u"none"_s;
    m_reading.model = m_tools.settings ? m_tools.settings->model() : QString();
    const AnalysisRecord stored = m_tools.store->ownInterpretation(m_reading.context, Vocabulary::KindDeep);
    m_reading.found = stored.valid ? stored.result.value("modules"_L1).toObject() : QJsonObject();
    m_reading.expectsStored = stored.valid;
    // The run cut short had stored her reading: with none there now, she
    // discarded it meanwhile, and the run that goes on asks nothing for it.
    m_reading.discarded = m_storedBefore.remove(paperId) && !stored.valid;
    // A forced run asks for every module again; the stored ones stay until a
    // fresh one replaces them, so a failure never loses a module.
    if (!m_force)
        m_reading.modules = m_reading.found;
    for (const QString &id : Vocabulary::deepModuleIds()) {
        if (!m_reading.modules.contains(id))
            m_reading.remaining.append(id);
    }
    emitProgress();
    pumpModules();
}

void BatchAnalysisRun::pumpModules()
{
    if (!m_reading.active)
        return;
    if (m_state == State::Away) {
        // Nothing new is asked while away; the modules still to come are
        // asked for if the run goes on.
        if (m_reading.inFlight == 0)
            endDeep();
        return;
    }
    if (m_state != State::Working || m_reading.discarded) {
        m_reading.remaining.clear();
        if (m_reading.inFlight == 0)
            endDeep();
        return;
    }
    while (m_reading.inFlight < limit() && !m_reading.remaining.isEmpty())
        startModule(m_reading.remaining.takeFirst());
    if (m_reading.inFlight == 0 && m_reading.remaining.isEmpty())
        endDeep();
}

void BatchAnalysisRun::startModule(const QString &moduleId)
{
    Settings *settings = m_tools.settings;
    // She may have mended the paragraphs since the paper was begun: each
    // module reads them as they are shown now.
    if (m_tools.source) {
        const BlockList shown = m_tools.source->shownBlocks(m_reading.paperId);
        if (!shown.isEmpty())
            m_reading.blocks = shown;
    }
    DeepModuleSpec spec;
    spec.paperId = m_reading.paperId;
    spec.title = m_reading.title;
    spec.moduleId = moduleId;
    spec.blocks = m_reading.blocks;
    spec.language = settings ? settings->targetLang() : QString();
    spec.profileBlock = m_tools.profile ? m_tools.profile->profilePromptBlock() : QString();
    spec.quick = m_reading.quick;
    spec.budget = AnalysisJobRules::textBudget(settings);
    if (settings)
        spec.maxTokens = settings->analysisMaxTokens();

    ++m_reading.inFlight;
    report(
        tr("%1 — %2 (%3/%4)")
            .arg(Vocabulary::deepModuleTitle(moduleId), m_reading.title.isEmpty() ? m_reading.paperId : m_reading.title)
            .arg(deepPartsDone() + 1)
            .arg(modulesTotal()));
    emitProgress();

    const JobContext job = m_reading.context;
    DeepModuleJob *call = DeepModuleJob::start(m_tools.holder->get(), spec, parent());
    connect(call, &DeepModuleJob::succeeded, this, [this, call, job](const QString &id, const QJsonObject &result) {
        onModuleSucceeded(job, id, onShownParagraphs(job, call, result), call->textHash());
    });
    connect(call, &DeepModuleJob::failed, this,
        [this, job](const QString &id, const QString &error) { onModuleFailed(job, id, error); });
}

void BatchAnalysisRun::onModuleSucceeded(
    const JobContext &job, const QString &moduleId, const QJsonObject &result, const QString &textHash)
{
    // A module of a dropped run is dropped: the close reading it belonged to
    // is not held any more.
    if (!m_reading.active || !(m_reading.context == job) || !holds())
        return;
    --m_reading.inFlight;
    if (!m_reading.discarded) {
        m_reading.modules.insert(moduleId, result);
        m_reading.textHash = textHash;
        ++m_reading.succeeded;
        saveDeep(moduleId, result);
    }
    emitProgress();
    pumpModules();
}

void BatchAnalysisRun::onModuleFailed(const JobContext &job, const QString &moduleId, const QString &error)
{
    Q_UNUSED(moduleId);
    if (!m_reading.active || !(m_reading.context == job) || !holds())
        return;
    --m_reading.inFlight;
    if (m_reading.firstError.isEmpty())
        m_reading.firstError = error;
    emitProgress();
    pumpModules();
}

void BatchAnalysisRun::saveDeep(const QString &moduleId, const QJsonObject &result)
{
    DeepReading &reading = m_reading;
    CloseReadingSave::Run run;
    run.written = reading.written;
    run.landed = reading.modules;
    run.found = reading.found.value(moduleId).toObject();
    run.expectsStored = reading.expectsStored;
    const CloseReadingSave::Result save = CloseReadingSave::addModule(m_tools.store, reading.context,
        { moduleId, result, reading.model, inputHash(reading.textHash, reading.profileHash, reading.model),
            reading.title },
        run);
    switch (save.outcome) {
    case CloseReadingSave::Outcome::Saved:
        // Each save holds every module so far: the paper ends as the store
        // holds it, whatever an earlier save met.
        reading.written = save.reading;
        reading.expectsStored = true;
        reading.saveFailed = false;
        break;
    case CloseReadingSave::Outcome::KeptHers:
        // Hers was made after the run asked; it stands, and the paper holds
        // the module.
        break;
    case CloseReadingSave::Outcome::Discarded:
        reading.discarded = true;
        reading.remaining.clear();
        break;
    case CloseReadingSave::Outcome::Refused:
        reading.saveFailed = true;
        break;
    }
}

void BatchAnalysisRun::endDeep()
{
    const DeepReading reading = std::exchange(m_reading, DeepReading());
    if (!holds()) {
        endPaper(reading.itemId, reading.paperId);
        emitProgress();
        return;
    }
    const bool stored = !reading.saveFailed;
    endPaper(reading.itemId, reading.paperId);
    if (reading.discarded) {
        // Her discard stands and is no failure: the paper keeps its quick
        // interpretation and is not close-read.
        markSkipped(reading.itemId);
        report(tr("The close reading of %1 was discarded during the run and was not written again.")
                   .arg(reading.title.isEmpty() ? reading.paperId : reading.title));
        schedulePump();
        return;
    }
    const int held = knownModules(reading.modules);
    if (m_state == State::Away && stored && held < modulesTotal() && reading.firstError.isEmpty()) {
        // Left unfinished by the switch, not by a failure: the rest of it
        // waits with the items left.
        m_awayLeft.append(reading.itemId);
        schedulePump();
        return;
    }
    if (!stored)
        markFailed(reading.itemId, tr("The result could not be stored in this project."));
    else if (held < modulesTotal())
        markFailed(reading.itemId,
            !reading.firstError.isEmpty() ? reading.firstError
                                          : tr("Only %1 of the %2 parts came back.").arg(held).arg(modulesTotal()));
    else
        markDone(reading.itemId);
    schedulePump();
}

// --- bookkeeping --------------------------------------------------------------

void BatchAnalysisRun::endPaper(const QString &itemId, const QString &paperId)
{
    m_running = std::max(0, m_running - 1);
    m_workingIds.removeOne(itemId);
    releasePaper(paperId);
}

void BatchAnalysisRun::markDone(const QString &itemId)
{
    ++m_done;
    setLive(itemId, QString());
    emitProgress();
}

void BatchAnalysisRun::markSkipped(const QString &itemId)
{
    ++m_skipped;
    setLive(itemId, QString());
    emitProgress();
}

void BatchAnalysisRun::markFailed(const QString &itemId, const QString &error)
{
    ++m_failed;
    m_errors.insert(itemId, error);
    if (!m_failedIds.contains(itemId))
        m_failedIds.append(itemId);
    setLive(itemId, LiveFailed, error);
    emitProgress();
}

void BatchAnalysisRun::setLive(const QString &itemId, const QString &state, const QString &error)
{
    // The list already forgot the states of a project left behind.
    if (m_tools.list && isInCurrentProject())
        m_tools.list->setLiveState(itemId, state, error);
}

QStringList BatchAnalysisRun::paperKeys(const QString &paperId) const
{
    if (m_deep)
        return { quickKey(paperId), deepKey(paperId) };
    return { quickKey(paperId) };
}

bool BatchAnalysisRun::heldBySingleRun(const QString &paperId) const
{
    if (!m_tools.tasks || paperId.isEmpty())
        return false;
    for (const QString &key : paperKeys(paperId)) {
        if (m_tools.tasks->isKeyTaken(key))
            return true;
    }
    return false;
}

void BatchAnalysisRun::waitForSingleRun(const QString &itemId, const QString &paperId, const QString &title)
{
    // The single run may still fail or stop short: what the paper has is
    // known once it has ended.
    m_waiting.insert(itemId, Waiting { paperId, title });
    setLive(itemId, LiveQueued);
    emitProgress();
}

void BatchAnalysisRun::takeUpWhatWasFreed()
{
    if (m_state != State::Working || m_waiting.isEmpty())
        return;
    QStringList freed;
    for (auto it = m_waiting.cbegin(); it != m_waiting.cend(); ++it) {
        if (!heldBySingleRun(it->paperId))
            freed.append(it.key());
    }
    for (const QString &itemId : std::as_const(freed)) {
        m_waiting.remove(itemId);
        m_waited.insert(itemId);
        m_queue.prepend(itemId);
    }
    if (!freed.isEmpty())
        schedulePump();
}

bool BatchAnalysisRun::heldOnlyByWaitingWork(const QString &paperId) const
{
    bool held = false;
    for (const QString &key : paperKeys(paperId)) {
        if (!m_tools.tasks->isKeyTaken(key))
            continue;
        if (!m_tools.tasks->isKeyOnlyQueued(key))
            return false;
        held = true;
    }
    return held;
}

void BatchAnalysisRun::waitOrLeave()
{
    takeUpWhatWasFreed();
    if (!m_queue.isEmpty())
        return;
    for (const QString &itemId : m_waiting.keys()) {
        // It waits for a slot that this run may be the one to hold: it does
        // the paper once the run has ended, and the run leaves it as it is.
        if (m_tools.tasks && heldOnlyByWaitingWork(m_waiting.value(itemId).paperId)) {
            m_waiting.remove(itemId);
            markSkipped(itemId);
        }
    }
    if (m_waiting.isEmpty()) {
        schedulePump();
        return;
    }
    const Waiting &first = m_waiting.cbegin().value();
    report(tr("Waiting for %1: another run is interpreting it right now.")
               .arg(first.title.isEmpty() ? first.paperId : first.title));
}

void BatchAnalysisRun::claimPaper(const QString &paperId)
{
    if (!m_tools.tasks || m_taskId.isEmpty() || paperId.isEmpty() || m_claimed.contains(paperId))
        return;
    for (const QString &key : paperKeys(paperId))
        m_tools.tasks->claim(m_taskId, key);
    m_claimed.insert(paperId);
}

void BatchAnalysisRun::releasePaper(const QString &paperId)
{
    if (!m_claimed.remove(paperId) || !m_tools.tasks || m_taskId.isEmpty())
        return;
    m_tools.tasks->release(m_taskId, quickKey(paperId));
    m_tools.tasks->release(m_taskId, deepKey(paperId));
}

bool BatchAnalysisRun::hersAtRunInputs(const JobContext &paper, const BlockList &blocks) const
{
    const AnalysisRecord hers
        = m_tools.store->ownInterpretation(paper, m_deep ? Vocabulary::KindDeep : Vocabulary::KindQuick);
    if (!hers.valid || hers.result.isEmpty())
        return false;
    if (m_deep && knownModules(hers.result.value("modules"_L1).toObject()) < modulesTotal())
        return false;
    const BlockList shown = m_tools.source ? m_tools.source->shownBlocks(paper.paperId()) : BlockList();
    const QString textHash = InterpretationJob::textHashOf(
        shown.isEmpty() ? blocks : shown, AnalysisJobRules::textBudget(m_tools.settings.data()));
    const QString profileHash = m_tools.profile ? m_tools.profile->profileHash() : u"none"_s;
    const QString model = m_tools.settings ? m_tools.settings->model() : QString();
    return hers.inputHash == inputHash(textHash, profileHash, model);
}

QJsonObject BatchAnalysisRun::onShownParagraphs(
    const JobContext &job, const InterpretationJob *call, const QJsonObject &checked) const
{
    return m_tools.source ? call->onParagraphsShown(checked, m_tools.source->shownBlocks(job.paperId())) : checked;
}

QString BatchAnalysisRun::inputHash(const QString &textHash, const QString &profileHash, const QString &model) const
{
    return AnalysisIds::inputHash(textHash, Vocabulary::promptVersion(), profileHash, model);
}

bool BatchAnalysisRun::storeResult(const JobContext &job, const QString &kind, const QJsonObject &result,
    const QString &inputHash, const QString &model, const QString &status, const QString &title)
{
    return m_tools.store
        && m_tools.store->saveInterpretation(job, kind, result, model, inputHash, status, QString(), title);
}

void BatchAnalysisRun::report(const QString &text)
{
    if (!m_taskId.isEmpty() && m_tools.tasks)
        m_tools.tasks->setNote(m_taskId, text);
    Q_EMIT statusReported(text);
}

void BatchAnalysisRun::reportCancelled()
{
    // The task's own state says it was cancelled; a note saying it again
    // would stand beside that state in the tasks pane, and an earlier note
    // ("Interpreting …") would claim work that stopped.
    if (!m_taskId.isEmpty() && m_tools.tasks)
        m_tools.tasks->setNote(m_taskId, QString());
    Q_EMIT statusReported(tr("Cancelled."));
}

void BatchAnalysisRun::emitProgress()
{
    if (!m_taskId.isEmpty() && m_tools.tasks && m_state != State::Waiting)
        m_tools.tasks->setProgress(m_taskId, m_done + m_failed + m_skipped, m_total);
    // A quit or a kill resumes from where the run is, not from where it
    // began: what it finished, and what she discarded meanwhile, is not
    // asked for again.
    if (!m_taskId.isEmpty() && m_tools.tasks && m_state == State::Working)
        m_tools.tasks->setResume(m_taskId, resumeObject(itemsLeft()));
    Q_EMIT progressChanged();
}
