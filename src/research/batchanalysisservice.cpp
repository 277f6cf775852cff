#include "research/batchanalysisservice.h"

#include "analysis/analysislistmodel.h"
#include "analysis/analysisstore.h"
#include "analysis/analysisvocabulary.h"
#include "analysis/projectprofilecontroller.h"
#include "core/settings.h"
#include "research/papersource.h"
#include "tasks/taskmanager.h"

#include <QJsonArray>
#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

BatchAnalysisService::BatchAnalysisService(Settings *settings, AnalysisStore *store, ProjectProfileController *profile,
    PaperSource *source, AnalysisListModel *list, QObject *parent)
    : QObject(parent)
    , m_holder(settings, this, false)
{
    m_tools.settings = settings;
    m_tools.store = store;
    m_tools.profile = profile;
    m_tools.source = source;
    m_tools.list = list;
    m_tools.holder = &m_holder;
    if (store)
        connect(store, &AnalysisStore::changed, this, &BatchAnalysisService::onProjectMaybeChanged);
    if (settings)
        connect(settings, &Settings::configurationChanged, this, &BatchAnalysisService::onProjectMaybeChanged);
    m_lastCanRun = canRun();
}

BatchAnalysisService::~BatchAnalysisService()
{
    // The runs refer to the tools, which go before the children do.
    delete std::exchange(m_next, nullptr);
    delete std::exchange(m_current, nullptr);
    qDeleteAll(std::exchange(m_away, {}));
}

bool BatchAnalysisService::isBusy() const
{
    return m_current && !m_current->isIdle();
}

int BatchAnalysisService::total() const
{
    return m_current ? m_current->total() : 0;
}

int BatchAnalysisService::done() const
{
    return m_current ? m_current->done() : 0;
}

int BatchAnalysisService::failed() const
{
    return m_current ? m_current->failed() : 0;
}

int BatchAnalysisService::skipped() const
{
    return m_current ? m_current->skipped() : 0;
}

int BatchAnalysisService::running() const
{
    return m_current ? m_current->running() : 0;
}

bool BatchAnalysisService::canRun() const
{
    return m_tools.settings && m_tools.settings->isConfigured() && m_tools.store && m_tools.store->canWrite();
}

bool BatchAnalysisService::deepMode() const
{
    const BatchAnalysisRun *run = latestRun();
    return run && run->isDeep();
}

int BatchAnalysisService::deepPartsDone() const
{
    return m_current ? m_current->deepPartsDone() : 0;
}

int BatchAnalysisService::deepPartsTotal() const
{
    return int(AnalysisVocabulary::deepModuleIds().size());
}

QString BatchAnalysisService::errorFor(const QString &itemId) const
{
    return m_current ? m_current->errorFor(itemId) : QString();
}

QStringList BatchAnalysisService::failedItems() const
{
    return m_current ? m_current->failedItems() : QStringList();
}

// --- the runs ---------------------------------------------------------------

BatchAnalysisRun *BatchAnalysisService::taskRun() const
{
    if (m_next)
        return m_next;
    return m_current && m_current->hasTask() ? m_current : nullptr;
}

BatchAnalysisRun *BatchAnalysisService::latestRun() const
{
    return m_next ? m_next : m_current;
}

BatchAnalysisRun *BatchAnalysisService::makeRun(bool deep)
{
    // A run works for the current project and user from here on.
    auto *run = new BatchAnalysisRun(m_tools, m_tools.store->context(QString(), ++m_runCounter), deep, this);
    connectRun(run);
    return run;
}

void BatchAnalysisService::connectRun(BatchAnalysisRun *run)
{
    connect(run, &BatchAnalysisRun::progressChanged, this, &BatchAnalysisService::emitProgress);
    connect(run, &BatchAnalysisRun::statusReported, this, &BatchAnalysisService::showStatus);
    connect(run, &BatchAnalysisRun::finished, this, &BatchAnalysisService::finished);
}

void BatchAnalysisService::show(BatchAnalysisRun *run)
{
    if (run != m_current)
        letGo(std::exchange(m_current, run));
}

void BatchAnalysisService::letGo(BatchAnalysisRun *run)
{
    if (!run)
        return;
    run->disconnect(this);
    run->deleteLater();
}

// --- starting a run ---------------------------------------------------------

void BatchAnalysisService::startPending()
{
    if (m_tools.list)
        beginBatch(m_tools.list->pendingItemIds(), false, false);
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
        showRefusal();
        return;
    }
    if (m_tools.tasks) {
        // Starts made while the task waits join it; once it works, its run.
        BatchAnalysisRun *run = taskRun();
        if (!run)
            submitTask(itemIds, force, deep);
        else if (run->state() == BatchAnalysisRun::State::Waiting)
            run->addPending(itemIds, force);
        else
            run->enqueue(itemIds, force);
        return;
    }
    if (!m_current || m_current->isIdle())
        show(makeRun(deep));
    m_current->enqueue(itemIds, force);
}

void BatchAnalysisService::submitTask(const QStringList &itemIds, bool force, bool deep)
{
    const QString projectId = m_tools.store->currentProjectId();
    TaskSpec spec;
    spec.kind = deep ? Tasks::Kind::BatchCloseRead : Tasks::Kind::BatchInterpret;
    spec.title = deep ? tr("Close-read the library") : tr("Interpret the library");
    spec.projectId = projectId;
    spec.exclusiveKey = u"batch_interpret|"_s + projectId;
    spec.group = u"llm"_s;
    spec.steps = int(itemIds.size());
    spec.resume = QJsonObject { { u"projectId"_s, projectId }, { u"itemIds"_s, QJsonArray::fromStringList(itemIds) },
        { u"deep"_s, deep } };
    // Jobs of a cancelled run still out count in the run that follows, as
    // its items do.
    const bool reopen = m_current && !m_current->isIdle();
    BatchAnalysisRun *run = reopen ? m_current : makeRun(deep);
    QPointer<BatchAnalysisService> self(this);
    QPointer<BatchAnalysisRun> target(run);
    const QString id = m_tools.tasks->submit(
        spec,
        [self, target, projectId] {
            if (self)
                QTimer::singleShot(0, self, [self, target, projectId] {
                    if (self && target)
                        self->startTask(target, projectId);
                });
        },
        [self, target] {
            // A run put aside for another project is not the one shown: its
            // task ending is taken up in onTaskFinished.
            if (self && target && (target == self->m_current || target == self->m_next))
                self->cancel();
        });
    if (id.isEmpty()) {
        if (!reopen)
            delete run;
        return;
    }
    run->wait(id, itemIds, force, deep);
    if (!reopen)
        m_next = run;
    setStatus(tr("Queued…"));
    emitProgress();
}

void BatchAnalysisService::startTask(BatchAnalysisRun *run, const QString &projectId)
{
    if (!run->hasTask() || run->state() != BatchAnalysisRun::State::Waiting)
        return;
    if (!m_tools.store || run->context().projectId() != projectId || !run->isInCurrentProject()) {
        run->refuseTask();
        if (run == m_next) {
            m_next = nullptr;
            letGo(run);
        }
        return;
    }
    if (run == m_next) {
        m_next = nullptr;
        show(run);
    }
    run->startTask();
}

void BatchAnalysisService::onTaskFinished(const QString &id)
{
    for (BatchAnalysisRun *away : std::as_const(m_away)) {
        // Stopped from the task list while its project is not open: its
        // answers still out land, and nothing of it goes on.
        if (!id.isEmpty() && away->taskId() == id) {
            away->loseTask();
            return;
        }
    }
    BatchAnalysisRun *run = taskRun();
    if (id.isEmpty() || !run || run->taskId() != id)
        return;
    // Ended by the queue itself, e.g. cancelled from the task list before it
    // started: the queue has already dropped its claims.
    run->loseTask();
    if (run == m_next) {
        m_next = nullptr;
        letGo(run);
    }
    showStatus(tr("Cancelled."));
}

void BatchAnalysisService::setTasks(TaskManager *tasks)
{
    if (m_tools.tasks)
        m_tools.tasks->disconnect(this);
    m_tools.tasks = tasks;
    if (!tasks)
        return;
    connect(tasks, &TaskManager::taskFinished, this,
        [this](const QString &id, bool, const QString &) { onTaskFinished(id); });
    QPointer<BatchAnalysisService> self(this);
    for (const Tasks::Kind kind : { Tasks::Kind::BatchInterpret, Tasks::Kind::BatchCloseRead })
        tasks->registerResumer(kind, [self](const QJsonObject &object) { return self && self->resume(object); });
}

bool BatchAnalysisService::resume(const QJsonObject &object)
{
    AnalysisStore *store = m_tools.store;
    if (!store || object.value("projectId"_L1).toString() != store->currentProjectId()
        || store->currentProjectId().isEmpty())
        return false;
    QStringList ids;
    for (const QJsonValue &value : object.value("itemIds"_L1).toArray()) {
        const QString id = value.toString();
        if (!id.isEmpty() && !ids.contains(id))
            ids.append(id);
    }
    // Answers still out for the project would be asked for twice; the run
    // that waits for them offers this work again once they are in.
    if (ids.isEmpty() || !canRun() || taskRun() || isBusy() || hasAwayRunIn(store->currentProjectId()))
        return false;
    // A restart never redoes stored work on its own.
    beginBatch(ids, false, object.value("deep"_L1).toBool());
    BatchAnalysisRun *run = taskRun();
    if (run)
        run->goOnFrom(object);
    return run != nullptr;
}

// --- stopping ---------------------------------------------------------------

void BatchAnalysisService::cancel()
{
    if (m_tools.source)
        m_tools.source->cancel();
    if (BatchAnalysisRun *next = std::exchange(m_next, nullptr)) {
        next->cancel();
        letGo(next);
    }
    if (m_current) {
        m_current->cancel();
        return;
    }
    showStatus(tr("Cancelled."));
    emitProgress();
}

void BatchAnalysisService::retryFailed()
{
    if (!m_current || m_current->failedItems().isEmpty())
        return;
    const bool force = m_current->isForced();
    // A close-reading run's failures are retried as close readings: a quick
    // run would count their stored quick interpretations as done.
    const bool deep = m_current->isDeep();
    if (!canRun()) {
        // Says why nothing starts, and keeps the failures for a later retry.
        beginBatch(m_current->failedItems(), force, deep);
        return;
    }
    beginBatch(m_current->takeFailures(), force, deep);
}

void BatchAnalysisService::onProjectMaybeChanged()
{
    const JobContext now = m_tools.store ? m_tools.store->context() : JobContext();
    // Another account's answers have no place to go.
    const QList<BatchAnalysisRun *> away = m_away;
    for (BatchAnalysisRun *run : away) {
        if (!run->context().sameUser(now)) {
            m_away.removeOne(run);
            run->drop();
            letGo(run);
        }
    }
    const BatchAnalysisRun *latest = latestRun();
    const bool runs = m_next || (m_current && (!m_current->isIdle() || m_current->hasTask()));
    if (!runs && latest && !latest->isInCurrentProject()) {
        // A finished run's counts tell of the project (or the user) left
        // behind, not of this one.
        if (BatchAnalysisRun *run = std::exchange(m_current, nullptr))
            letGo(run);
        showStatus(QString());
        emitProgress();
    } else if (runs && !latest->context().projectId().isEmpty() && !latest->isInCurrentProject()) {
        if (m_tools.source)
            m_tools.source->cancel();
        // Left for another project, the run stops: its answers still out
        // land in its project, and the rest goes on when that project is
        // open again. Left by its user, it keeps nothing that another
        // account could act on. Either way the next run here starts from
        // nothing, and the footer tells of this project only.
        const bool sameUser = latest->context().sameUser(now);
        for (BatchAnalysisRun *run : { std::exchange(m_next, nullptr), std::exchange(m_current, nullptr) }) {
            if (!run)
                continue;
            if (!sameUser) {
                run->drop();
                letGo(run);
                continue;
            }
            run->putAside();
            keepAway(run);
        }
        showStatus(QString());
        emitProgress();
    }
    takeBackRunHere();
    if (m_refusalShown)
        showRefusal();
    if (canRun() != m_lastCanRun)
        emitProgress();
}

void BatchAnalysisService::takeBackRunHere()
{
    if (m_next || (m_current && (!m_current->isIdle() || m_current->hasTask())) || !canRun())
        return;
    const auto here = std::find_if(m_away.cbegin(), m_away.cend(),
        [](const BatchAnalysisRun *run) { return run->hasTask() && run->isInCurrentProject(); });
    if (here == m_away.cend())
        return;
    BatchAnalysisRun *run = *here;
    m_away.removeOne(run);
    run->disconnect(this);
    connectRun(run);
    show(run);
    if (m_tools.tasks)
        m_tools.tasks->setNote(run->taskId(), QString());
    showStatus(QString());
    run->comeBack();
    emitProgress();
}

void BatchAnalysisService::keepAway(BatchAnalysisRun *run)
{
    run->disconnect(this);
    if (run->isIdle()) {
        run->deleteLater();
        return;
    }
    m_away.append(run);
    connect(run, &BatchAnalysisRun::settled, this, [this, run] { onAwaySettled(run); });
}

void BatchAnalysisService::onAwaySettled(BatchAnalysisRun *run)
{
    if (!m_away.removeOne(run))
        return;
    const bool here = run->isInCurrentProject();
    letGo(run);
    // Its project was opened again while the answers were out: the work left
    // pending there may go on now.
    if (here && m_tools.tasks)
        m_tools.tasks->retryPending();
}

bool BatchAnalysisService::hasAwayRunIn(const QString &projectId) const
{
    return std::any_of(m_away.cbegin(), m_away.cend(),
        [&projectId](const BatchAnalysisRun *run) { return run->context().projectId() == projectId; });
}

// --- what the screen shows --------------------------------------------------

QString BatchAnalysisService::refusalText() const
{
    AnalysisStore *store = m_tools.store;
    if (store && store->canWrite())
        return canRun() ? QString() : tr("No model is configured for interpretations.");
    const JobContext now = store ? store->context() : JobContext();
    if (now.userId().isEmpty())
        return tr("Sign in and pick a project you can write to.");
    if (now.projectId().isEmpty())
        return tr("Pick a project you can write to.");
    return tr("You can only read this project. An owner can make you an editor.");
}

void BatchAnalysisService::showRefusal()
{
    const QString text = refusalText();
    setStatus(text);
    m_refusalShown = !text.isEmpty();
}

void BatchAnalysisService::setStatus(const QString &text)
{
    const BatchAnalysisRun *run = taskRun();
    if (run && m_tools.tasks)
        m_tools.tasks->setNote(run->taskId(), text);
    showStatus(text);
}

void BatchAnalysisService::showStatus(const QString &text)
{
    m_refusalShown = false;
    if (text == m_status)
        return;
    m_status = text;
    Q_EMIT statusChanged();
}

void BatchAnalysisService::emitProgress()
{
    m_lastCanRun = canRun();
    Q_EMIT progressChanged();
}
