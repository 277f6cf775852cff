// The close reading of the open paper: nine module jobs fed through one queue
// that keeps at most the configured number of model calls open.

#include "analysis/analysisids.h"
#include "analysis/analysisjobrules.h"
#include "analysis/analysisservice.h"
#include "analysis/analysisstore.h"
#include "analysis/analysisvocabulary.h"
#include "analysis/closereadingsave.h"
#include "analysis/deepmodulejob.h"
#include "analysis/projectprofilecontroller.h"
#include "core/settings.h"
#include "llm/llmclient.h"
#include "paper/papercontroller.h"
#include "tasks/savedanswer.h"
#include "tasks/taskmanager.h"

#include <QJsonArray>
#include <QTimer>

namespace {

const QString ModulesKey = QStringLiteral("modules");
const QString PaperIdKey = QStringLiteral("paperId");

QJsonArray toJsonArray(const QStringList &list)
{
    QJsonArray array;
    for (const QString &s : list)
        array.append(s);
    return array;
}

} // namespace

bool AnalysisService::hasDeep() const
{
    return !m_deep.value(ModulesKey).toObject().isEmpty();
}

int AnalysisService::deepDone() const
{
    return int(m_deep.value(ModulesKey).toObject().size());
}

int AnalysisService::deepTotal() const
{
    return int(AnalysisVocabulary::deepModuleIds().size());
}

QVariantMap AnalysisService::module(const QString &id) const
{
    return m_deep.value(ModulesKey).toObject().value(id).toObject().toVariantMap();
}

QString AnalysisService::moduleTitle(const QString &id) const
{
    return AnalysisVocabulary::deepModuleTitle(id);
}

// Errors are kept by module id alone, so they are given out only while the run they come from
// belongs to what is shown.
QString AnalysisService::moduleError(const QString &id) const
{
    return isShown(m_deepRunContext) ? m_moduleErrors.value(id) : QString();
}

// A module with a task of its own is busy from the moment the task is submitted, before its job
// starts. One that merely waits in the queue of a whole reading is not.
bool AnalysisService::moduleBusy(const QString &id) const
{
    return (m_busyModules.contains(id) || m_moduleTaskIds.contains(id)) && isShown(m_deepRunContext);
}

// m_inFlight leaves out the jobs of a cancelled run, since cancelDeep sets it to zero, so a
// cancelled reading stops counting as running at once even while its requests are still open.
bool AnalysisService::deepRunning() const
{
    return (!m_moduleQueue.isEmpty() || m_inFlight > 0) && isShown(m_deepRunContext);
}

void AnalysisService::generateDeep(bool force)
{
    if (!m_paper || !m_settings)
        return;
    if (!canRun()) {
        setStatus(Failed, cannotRunText());
        return;
    }
    if (deepBusyElsewhere()) {
        setStatus(Failed, busyElsewhereText());
        return;
    }
    if (heldByBatch(Tasks::Kind::DeepInterpret)) {
        setStatus(Failed, heldByBatchText());
        return;
    }
    beginDeepRun(modulesToRun(force, {}), force);
}

// Walks the vocabulary's ids in their order; an empty list in only sets no limit. Force lifts the
// check against stored modules, never the one against modules already queued, busy or under a
// task. Of nine ids with three stored as the reader's own and one other busy, five are returned
// without force and eight with it.
QStringList AnalysisService::modulesToRun(bool force, const QStringList &only) const
{
    // Only the reader's own modules are held: under another member's
    // reading she writes one of her own, every module of it.
    const QJsonObject stored = m_deepIsMine ? m_deep.value(ModulesKey).toObject() : QJsonObject();
    QStringList modules;
    for (const QString &id : AnalysisVocabulary::deepModuleIds()) {
        if (!only.isEmpty() && !only.contains(id))
            continue;
        if (!force && stored.contains(id))
            continue;
        if (m_moduleQueue.contains(id) || m_busyModules.contains(id) || m_moduleTaskIds.contains(id))
            continue;
        modules << id;
    }
    return modules;
}

bool AnalysisService::beginDeepRun(const QStringList &modules, bool force)
{
    Q_UNUSED(force);
    const JobContext context = currentContext();
    if (modules.isEmpty()) {
        // With nothing to run, an empty enqueue still clears old errors. It must not happen while
        // a task is held: it would empty that task's module set, and the pump would then find
        // nothing remaining and end the task.
        if (m_deepTaskId.isEmpty())
            enqueueModules({}, context);
        return false;
    }
    if (!m_tasks) {
        enqueueModules(modules, context);
        return true;
    }
    const QString paperId = this->paperId();
    TaskSpec spec;
    spec.kind = Tasks::Kind::DeepInterpret;
    spec.title = tr("Close read");
    spec.paperId = paperId;
    spec.paperTitle = titleForTask();
    spec.projectId = context.projectId();
    spec.steps = int(modules.size());
    // What resumeDeep needs to ask again later: the paper, the modules, and the marks of the
    // reader's modules as they stand now, against which it sees which ones have landed since.
    spec.resume = QJsonObject { { PaperIdKey, paperId }, { ModulesKey, toJsonArray(modules) },
        { Tasks::ReplacesKey, ownModuleMarks() } };
    const QPointer<AnalysisService> self(this);
    const QString id = m_tasks->submit(
        spec,
        [self, modules, context] {
            if (self)
                self->startDeepTask(modules, context);
        },
        [self] {
            if (self)
                self->cancelDeep();
        });
    if (id.isEmpty())
        return false;
    m_deepTaskId = id;
    m_deepRunContext = context;
    m_deepTaskTotal = int(modules.size());
    // Stays false until enqueueModules has filled the queue. Otherwise a pump caused by a single
    // module would find none of this task's modules remaining and end it before it began.
    m_deepDispatched = false;
    return true;
}

void AnalysisService::startDeepTask(const QStringList &modules, const JobContext &context)
{
    // Put off to a later turn of the event loop, so that the body finds the id beginDeepRun stores
    // after submit returns, even if submit calls the start callback itself. An empty id then means
    // the task was cancelled in between.
    QTimer::singleShot(0, this, [this, modules, context] {
        if (m_deepTaskId.isEmpty())
            return;
        if (context.isCurrentIn(currentContext()))
            enqueueModules(modules, context);
        else
            abandonDeepTask();
    });
}

// Run numbers only grow, and zero is left to mean a context without a run. discardDeep remembers
// the highest number given out: if that is 4, a late module of run 4 is dropped while one of run 5
// is kept.
JobContext AnalysisService::newDeepRun(const JobContext &context)
{
    return context.forRun(++m_deepRunCounter);
}

// All modules queued in one call share a run number, by which saveDeepModule later knows that an
// earlier module was written by the same run.
void AnalysisService::enqueueModules(const QStringList &modules, const JobContext &context)
{
    const JobContext run = newDeepRun(context);
    m_deepRunContext = context;
    m_deepDispatched = true;
    // The task is counted by this set, which also holds modules that were already waiting or busy
    // and are not queued a second time; the task ends when those have landed too.
    m_deepTaskModules = QSet<QString>(modules.cbegin(), modules.cend());
    for (const QString &id : modules) {
        if (!m_moduleQueue.contains(id) && !m_busyModules.contains(id)) {
            m_moduleQueue.append(id);
            m_queuedContexts.insert(id, run);
        }
    }
    // Old errors go before the pump, because startModule can record a new one while the pump runs.
    m_moduleErrors.clear();
    m_deepSaveError.clear();
    m_deepSaveNote.clear();
    announceDeep();
    pumpModules();
}

void AnalysisService::enqueueModule(const QString &id, const JobContext &context)
{
    m_deepRunContext = context;
    if (!m_moduleQueue.contains(id) && !m_busyModules.contains(id)) {
        m_moduleQueue.append(id);
        m_queuedContexts.insert(id, newDeepRun(context));
    }
    announceDeep();
    pumpModules();
}

// Called after modules are queued, land, fail or are cancelled one by one: it fills the free
// places, reports progress and ends the whole reading's task once its last module is through.
// cancelDeep does without it, as it empties the queue and ends the task itself.
void AnalysisService::pumpModules()
{
    if (!m_moduleQueue.isEmpty() && m_splitWait.isSplitting()) {
        // One held callback is enough to pump again; without this check each pump during the wait
        // would hold another.
        if (!m_splitWait.isHolding())
            m_splitWait.hold([this](bool) { pumpModules(); });
        announceDeep();
        reportDeepProgress();
        return;
    }
    // Two jobs at most when there are no settings. With a limit of 3 and two jobs of a cancelled
    // run still open, one new module starts, and the next waits until a job lands.
    const int limit = m_settings ? m_settings->analysisConcurrency() : 2;
    // Jobs of a cancelled run still hold their request open, so they count too.
    while (m_openModuleJobs < limit && !m_moduleQueue.isEmpty())
        startModule(m_moduleQueue.takeFirst());
    announceDeep();
    reportDeepProgress();
    if (!m_deepDispatched || deepRemaining() > 0)
        return;
    // A module's error goes before a save error. It is looked up before takeDeepTaskId, which
    // clears the module set that firstModuleError filters by.
    QString error = firstModuleError();
    if (error.isEmpty())
        error = m_deepSaveError;
    endTask(takeDeepTaskId(), error, m_deepSaveNote);
}

int AnalysisService::deepRemaining() const
{
    int remaining = 0;
    for (const QString &id : m_deepTaskModules) {
        if (m_moduleQueue.contains(id) || m_busyModules.contains(id))
            ++remaining;
    }
    return remaining;
}

QString AnalysisService::firstModuleError() const
{
    for (const QString &id : AnalysisVocabulary::deepModuleIds()) {
        const auto it = m_moduleErrors.constFind(id);
        if (it != m_moduleErrors.cend() && (m_deepTaskModules.isEmpty() || m_deepTaskModules.contains(id)))
            return it.value();
    }
    return {};
}

void AnalysisService::reportDeepProgress()
{
    if (!m_tasks || m_deepTaskId.isEmpty())
        return;
    const int remaining = deepRemaining();
    // Raising the total keeps the done count from going below zero. With a total of 5 and 2
    // remaining, 3 of 5 is reported.
    if (m_deepTaskTotal < remaining)
        m_deepTaskTotal = remaining;
    m_tasks->setProgress(m_deepTaskId, m_deepTaskTotal - remaining, m_deepTaskTotal);
    for (const QString &id : AnalysisVocabulary::deepModuleIds()) {
        if (m_deepTaskModules.contains(id) && m_busyModules.contains(id)) {
            m_tasks->setNote(m_deepTaskId, AnalysisVocabulary::deepModuleTitle(id));
            return;
        }
    }
}

void AnalysisService::startModule(const QString &id)
{
    if (!m_paper || !m_settings) {
        const QString error = tr("The paper is no longer open.");
        m_moduleErrors.insert(id, error);
        finishModuleTask(id, false, error);
        return;
    }
    JobContext context = m_queuedContexts.take(id);
    if (context.run() == 0)
        context = newDeepRun(currentContext());
    m_client = m_clients.get();
    DeepModuleSpec spec;
    spec.paperId = m_paper->paperId();
    spec.title = titleForTask();
    spec.moduleId = id;
    spec.blocks = m_paper->blocks()->blocks();
    spec.language = m_settings->targetLang();
    spec.profileBlock = m_profile ? m_profile->profilePromptBlock() : QString();
    spec.quick = m_quick;
    spec.budget = AnalysisJobRules::textBudget(m_settings.data());
    spec.maxTokens = m_settings->analysisMaxTokens();

    m_busyModules.insert(id);
    // m_inFlight counts jobs of the present generation and is reset by cancelDeep.
    // m_openModuleJobs counts open requests of any generation and goes down when one lands or
    // fails, so cancelling does not make room for more requests than the limit.
    ++m_inFlight;
    ++m_openModuleJobs;
    if (m_tasks) {
        const QString taskId = m_moduleTaskIds.value(id);
        if (!taskId.isEmpty()) {
            m_tasks->setProgress(taskId, 0, 1);
            m_tasks->setNote(taskId, AnalysisVocabulary::deepModuleTitle(id));
        }
    }
    DeepModuleJob *job = DeepModuleJob::start(m_client, spec, this);
    const QString paperId = spec.paperId;
    const quint64 generation = m_deepGeneration;
    // Captured at the start, so the stored hash names the profile and model the job began with,
    // even if the reader changes them before it lands.
    const QString profileHash = currentProfileHash();
    const QString model = modelInUse();
    connect(job, &DeepModuleJob::succeeded, this,
        [this, job, context, generation, profileHash, model](const QString &moduleId, const QJsonObject &result) {
            const QString hash
                = AnalysisIds::inputHash(job->textHash(), AnalysisVocabulary::promptVersion(), profileHash, model);
            onModuleSucceeded(context, generation, hash, model, job->textHash(), moduleId,
                citingShownParagraphs(context, job, result));
        });
    connect(
        job, &DeepModuleJob::failed, this, [this, paperId, generation](const QString &moduleId, const QString &error) {
            onModuleFailed(paperId, generation, moduleId, error);
        });
    announceDeep();
}

// Both landing handlers call this first, once for a job. The open place is given back in any case,
// but a job of an older generation must not touch m_busyModules, where the same module may stand
// again for a newer run. The result says whether the job belongs to the present generation.
bool AnalysisService::releaseModuleJob(quint64 generation, const QString &moduleId)
{
    --m_openModuleJobs;
    if (generation != m_deepGeneration)
        return false;
    if (m_busyModules.remove(moduleId))
        --m_inFlight;
    return true;
}

// A result goes one of three ways: dropped, when its run was discarded or the user changed; stored
// for the project it was made for but not shown; or stored and shown. The generation decides about
// the module's task, not about whether the result is kept.
void AnalysisService::onModuleSucceeded(const JobContext &context, quint64 generation, const QString &inputHash,
    const QString &model, const QString &textHash, const QString &moduleId, const QJsonObject &result)
{
    const bool current = releaseModuleJob(generation, moduleId);
    const JobContext now = currentContext();
    // Discarded, of a paper closed since, or of a user no longer signed in:
    // the module has no place to go.
    if (context.run() <= m_deepDroppedRun || !context.sameUser(now)) {
        if (current)
            abandonModuleTask(moduleId);
        announceDeep();
        pumpModules();
        return;
    }
    // Another project opened meanwhile: the module is kept for its own.
    const bool shown = context.isCurrentIn(now);
    if (shown)
        m_lastTextHash = textHash;
    const bool saved = saveDeepModule(context, inputHash, model, moduleId, result, shown);
    // A late module of a cancelled run is kept, but its task was ended with the run.
    if (current)
        endTask(takeModuleTaskId(moduleId), saved ? QString() : m_deepSaveError, saved ? QString() : m_deepSaveNote);
    announceDeep();
    pumpModules();
    // What the open project holds takes the place of the run's project's
    // close reading once nothing of that run is out.
    if (!shown && !deepRunning())
        reloadStored();
}

void AnalysisService::onModuleFailed(
    const QString &paperId, quint64 generation, const QString &moduleId, const QString &error)
{
    const bool current = releaseModuleJob(generation, moduleId);
    if (current) {
        // Kept by module id alone, the error would read as one of the paper now open, so after a
        // switch of paper the task is marked as cancelled instead of failed.
        if (this->paperId() != paperId) {
            abandonModuleTask(moduleId);
        } else {
            m_moduleErrors.insert(moduleId, error);
            finishModuleTask(moduleId, false, error);
        }
    }
    announceDeep();
    pumpModules();
}

bool AnalysisService::saveDeepModule(const JobContext &context, const QString &inputHash, const QString &model,
    const QString &moduleId, const QJsonObject &result, bool shown)
{
    // The module joins the reader's own close reading of the job's project
    // as it is stored now, never what happens to be shown: that may be
    // another project's, or a collaborator's, whose modules stay theirs.
    // Without a stored one of their own, the reader starts one with this
    // module.
    CloseReadingSave::Run run;
    if (shown && m_deepIsMine)
        run.unsaved = m_deep; // the reader's own, shown but not stored
    if (context.run() == m_deepSavedRun)
        run.written = m_deepSavedReading;
    const CloseReadingSave::Result save
        = CloseReadingSave::addModule(m_store, context, { moduleId, result, model, inputHash, titleForTask() }, run);
    const QJsonObject &deep = save.reading;
    const bool saved = save.outcome == CloseReadingSave::Outcome::Saved;
    m_deepSaveError.clear();
    m_deepSaveNote.clear();
    if (saved) {
        m_deepSavedRun = context.run();
        m_deepSavedReading = deep;
    } else {
        // Only shown where the reader was told so; a save that was expected
        // and did not happen is a failure, also for a module kept for
        // another project.
        m_deepSaveNote = shown ? shownNotSavedNote(context) : QString();
        if (m_deepSaveNote.isEmpty())
            m_deepSaveError = tr("The close reading is shown but could not be saved to the project.");
    }
    if (!shown)
        return saved;
    // From here on the reading shown is the reader's own, even if another member's was shown
    // before or the save failed. After a failed save, m_deepSaved being false keeps reloadStored
    // from replacing it with another member's record.
    m_deep = deep;
    m_deepInputHash = inputHash;
    m_deepIsMine = true;
    m_deepAuthorEmail = m_store ? m_store->currentUserEmail() : QString();
    m_deepSaved = saved;
    m_deepUnsavedReason = saved ? NotUnsaved : unsavedReason(context);
    // Read back from the store, not taken from the clock, so that reloadStored finds the same time
    // in the record and does not take it for a change.
    m_deepUpdatedAt = saved ? m_store->ownInterpretation(context, AnalysisVocabulary::KindDeep).updatedAt : QString();
    return saved;
}

void AnalysisService::regenerateModule(const QString &id)
{
    if (!canRun() || id.isEmpty() || m_busyModules.contains(id) || m_moduleQueue.contains(id)
        || m_moduleTaskIds.contains(id))
        return;
    if (deepBusyElsewhere()) {
        setStatus(Failed, busyElsewhereText());
        return;
    }
    m_moduleErrors.remove(id);
    const JobContext context = currentContext();
    if (!m_tasks) {
        enqueueModule(id, context);
        return;
    }
    const QString paperId = this->paperId();
    TaskSpec spec;
    spec.kind = Tasks::Kind::DeepInterpret;
    spec.title = AnalysisVocabulary::deepModuleTitle(id);
    spec.paperId = paperId;
    spec.paperTitle = titleForTask();
    spec.projectId = context.projectId();
    spec.exclusiveKey = spec.defaultExclusiveKey() + QLatin1Char('|') + id;
    spec.steps = 1;
    // The same form as for a whole reading, with one id in the array, so resumeDeep can bring it
    // back as a reading of this one module.
    spec.resume = QJsonObject { { PaperIdKey, paperId }, { ModulesKey, QJsonArray { id } },
        { Tasks::ReplacesKey, ownModuleMarks() } };
    const QPointer<AnalysisService> self(this);
    const QString taskId = m_tasks->submit(
        spec,
        [self, id, context] {
            if (self)
                self->startModuleTask(id, context);
        },
        [self, id] {
            if (self)
                self->cancelModuleTask(id);
        });
    if (taskId.isEmpty())
        return;
    m_moduleTaskIds.insert(id, taskId);
    m_deepRunContext = context;
    announceDeep();
}

void AnalysisService::startModuleTask(const QString &id, const JobContext &context)
{
    QTimer::singleShot(0, this, [this, id, context] {
        if (!m_moduleTaskIds.contains(id))
            return;
        if (context.isCurrentIn(currentContext()))
            enqueueModule(id, context);
        else
            abandonModuleTask(id);
    });
}

// Takes the module out of the queue, but an open job goes on: it stays in m_busyModules, and its
// result is still stored when it lands.
void AnalysisService::cancelModuleTask(const QString &id)
{
    m_moduleQueue.removeAll(id);
    m_queuedContexts.remove(id);
    const QString taskId = takeModuleTaskId(id);
    if (!taskId.isEmpty())
        m_tasks->markCanceled(taskId);
    announceDeep();
    // The module may have been the last one a whole reading waited for, so the pump must get the
    // chance to end that task.
    pumpModules();
}

// Ends the tasks of the close reading, whole and single, but stops no request. m_openModuleJobs is
// left as it is, since those requests still take up places.
void AnalysisService::cancelDeep()
{
    m_moduleQueue.clear();
    m_queuedContexts.clear();
    m_busyModules.clear();
    m_inFlight = 0;
    // Jobs in flight run to their end; the new generation keeps them from
    // counting as this run's when they land.
    ++m_deepGeneration;
    const QString id = takeDeepTaskId();
    if (!id.isEmpty())
        m_tasks->markCanceled(id);
    const QStringList modules = m_moduleTaskIds.keys();
    for (const QString &module : modules) {
        const QString taskId = takeModuleTaskId(module);
        if (!taskId.isEmpty())
            m_tasks->markCanceled(taskId);
    }
    announceDeep();
}

// Hands the id out once and clears the task's state before the caller reports the end, so a call
// that comes back in meanwhile finds no task held. The result is also empty without a task
// manager, which is why callers may use m_tasks after testing the id alone.
QString AnalysisService::takeDeepTaskId()
{
    if (!m_tasks || m_deepTaskId.isEmpty())
        return {};
    const QString id = std::exchange(m_deepTaskId, QString());
    m_deepTaskTotal = 0;
    m_deepDispatched = false;
    m_deepTaskModules.clear();
    return id;
}

void AnalysisService::abandonDeepTask()
{
    const QString id = takeDeepTaskId();
    if (!id.isEmpty())
        m_tasks->markCanceled(id);
}

QString AnalysisService::takeModuleTaskId(const QString &id)
{
    const QString taskId = m_moduleTaskIds.take(id);
    return m_tasks ? taskId : QString();
}

void AnalysisService::finishModuleTask(const QString &id, bool ok, const QString &error)
{
    const QString taskId = takeModuleTaskId(id);
    if (!taskId.isEmpty())
        m_tasks->finish(taskId, ok, error);
}

void AnalysisService::abandonModuleTask(const QString &id)
{
    const QString taskId = takeModuleTaskId(id);
    if (!taskId.isEmpty())
        m_tasks->markCanceled(taskId);
}

// Picks up a task from its stored resume data. NotNow covers another paper being open, a run that
// is not possible, a reading already under a task, and no module that could be started;
// AlreadyDone means that everything asked for has landed.
Tasks::Resumption AnalysisService::resumeDeep(const QJsonObject &resume)
{
    const QString id = resume.value(PaperIdKey).toString();
    if (id.isEmpty() || id != paperId() || !canRun() || !m_deepTaskId.isEmpty())
        return Tasks::Resumption::NotNow;
    QStringList only;
    for (const QJsonValue &v : resume.value(ModulesKey).toArray()) {
        if (v.isString())
            only << v.toString();
    }
    // A module asked for that is stored as the reader's own, and is not the
    // one that stood when it was asked for, landed just before the program
    // ended; the others are asked again, over what stands.
    const QJsonObject stored = ownModuleMarks();
    const QJsonObject replaced = resume.value(Tasks::ReplacesKey).toObject();
    QStringList left;
    for (const QString &m : only.isEmpty() ? AnalysisVocabulary::deepModuleIds() : only) {
        if (!Tasks::isSavedSinceAsked(stored.value(m).toString(), replaced.value(m).toString()))
            left << m;
    }
    if (left.isEmpty())
        return Tasks::Resumption::AlreadyDone;
    // Forced, because a module left over may have an older version stored, which an unforced run
    // would pass over.
    return beginDeepRun(modulesToRun(true, left), true) ? Tasks::Resumption::Resumed : Tasks::Resumption::NotNow;
}

QJsonObject AnalysisService::ownModuleMarks() const
{
    QJsonObject marks;
    if (!m_deepIsMine)
        return marks;
    const QJsonObject modules = m_deep.value(ModulesKey).toObject();
    for (auto it = modules.constBegin(); it != modules.constEnd(); ++it)
        marks.insert(it.key(), CloseReadingSave::landingOf(it->toObject()));
    return marks;
}
