/*
 * Queues submitted work, runs it within a budget per group and records how it ends. submit adds a
 * record to the model, admit marks it Running and posts its start function to the event loop, and
 * progress, notes and resume data then arrive by task id. finish, finishWithNote, cancel and
 * markCanceled all lead to endTask, which calls admit again to fill the freed place. An exclusive
 * key held or claimed by an active task keeps a second task with that key out. Ids are kept across
 * calls to outside code, because positions shift when records are removed.
 */
#include "tasks/taskmanager.h"
#include "tasks/taskmanager_p.h"

#include "core/settings.h"
#include "tasks/pendingfilewriter.h"
#include "tasks/tasklistmodel.h"
#include "tasks/taskstore.h"

#include <QFutureWatcher>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using Tasks::State;

namespace {

constexpr int kTickIntervalMs = 500;
constexpr int kBudgetWithoutSettings = 2;

using Role = TaskListModel::Role;

// Each list names the roles to announce after one kind of change. A derived role has to be listed
// wherever a field it is computed from changes: the rate changes with progress, so EtaMsRole is
// among the progress roles.
const QList<int> kAdmittedRoles { Role::StateRole, Role::StateLabelRole, Role::ProgressRole, Role::ElapsedMsRole,
    Role::EtaMsRole, Role::CanCancelRole };
const QList<int> kProgressRoles { Role::DoneRole, Role::TotalRole, Role::ProgressRole, Role::EtaMsRole,
    Role::ElapsedMsRole };
const QList<int> kTickRoles { Role::ElapsedMsRole, Role::EtaMsRole, Role::ProgressRole };

// Compares a spec's effective exclusive key with a key without building the
// default key, since submit checks every active task.
bool holdsKey(const TaskSpec &spec, const QString &key)
{
    if (!spec.exclusiveKey.isEmpty())
        return spec.exclusiveKey == key;
    // The paper id part first: it rules out nearly every task without allocating.
    const qsizetype bar = key.size() - spec.paperId.size() - 1;
    // The default key is the kind key, a bar and the paper id. For "summary|p42" and paper id
    // "p42", bar is 11 - 3 - 1 = 7, where the bar stands, and the 7 characters before it are
    // compared with the kind.
    if (bar < 0 || key.at(bar) != u'|' || !key.endsWith(spec.paperId))
        return false;
    return QStringView(key).left(bar) == Tasks::kindKey(spec.kind);
}

} // namespace

TaskManager::TaskManager(Settings *settings, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->settings = settings;
    d->model = new TaskListModel(this);
    d->tick = new QTimer(this);
    d->tick->setInterval(kTickIntervalMs);
    connect(d->tick, &QTimer::timeout, this, &TaskManager::onTick);
    d->saveTimer = new QTimer(this);
    d->saveTimer->setSingleShot(true);
    d->saveTimer->setInterval(SaveDelayMs);
    connect(d->saveTimer, &QTimer::timeout, this, &TaskManager::savePending);
    // A long list would hold the window at start-up: it is read on the thread
    // pool, and the resume offer waits for it (pendingLoaded).
    if (TaskStore::fileSize() > TaskStore::ReadAtOnceBytes) {
        d->readingPending = true;
        // Connected before setFuture, so that a read which ends at once is still noticed.
        connect(&d->pendingRead, &QFutureWatcherBase::finished, this, &TaskManager::onPendingRead);
        d->pendingRead.setFuture(QtConcurrent::run(&TaskStore::load));
    } else {
        d->pending = TaskStore::load();
    }
    // A raised limit should start waiting work now, not at the next submit.
    if (settings) {
        connect(settings, &Settings::analysisConfigChanged, this, &TaskManager::admit);
        d->modelUsable = settings->isConfigured();
        connect(settings, &Settings::configurationChanged, this, &TaskManager::onConfigurationChanged);
    }
}

void TaskManager::onConfigurationChanged()
{
    const bool usable = d->settings && d->settings->isConfigured();
    // exchange stores the new state and tests the old one, so only the step from unusable to
    // usable goes on. A configuration change that leaves the model usable offers nothing again.
    if (std::exchange(d->modelUsable, usable) || !usable)
        return;
    offerPendingAgain();
}

TaskManager::~TaskManager()
{
    // Disconnected first, so that the end of the read does not call into a manager being
    // destroyed; then the read on the pool is allowed to end.
    d->pendingRead.disconnect(this);
    d->pendingRead.waitForFinished();
}

TaskListModel *TaskManager::model() const
{
    return d->model;
}

int TaskManager::countState(State state) const
{
    int count = 0;
    for (int i = 0; i < d->model->size(); ++i)
        count += d->model->record(i).state == state ? 1 : 0;
    return count;
}

int TaskManager::runningCount() const
{
    return countState(State::Running);
}

int TaskManager::queuedCount() const
{
    return countState(State::Queued);
}

int TaskManager::activeCount() const
{
    return runningCount() + queuedCount();
}

int TaskManager::finishedCount() const
{
    return countState(State::Succeeded) + countState(State::Failed) + countState(State::Canceled);
}

double TaskManager::overallProgress() const
{
    // Each active task weighs as much as its steps; one without a total weighs 1 and adds no
    // progress. A task at 5 of 10 beside one without a total gives 5 / 11, about 0.45. With no
    // active task the result is -1.
    qint64 weight = 0;
    qint64 progress = 0;
    for (int i = 0; i < d->model->size(); ++i) {
        const TaskRecord &r = d->model->record(i);
        if (!Tasks::isActive(r.state))
            continue;
        if (r.total < 1) {
            weight += 1;
        } else {
            weight += r.total;
            progress += std::clamp(r.done, 0, r.total);
        }
    }
    if (weight == 0)
        return -1.0;
    return std::clamp(double(progress) / double(weight), 0.0, 1.0);
}

bool TaskManager::isActive(const QString &kindKey, const QString &paperId) const
{
    return !activeId(kindKey, paperId).isEmpty();
}

QString TaskManager::activeId(const QString &kindKey, const QString &paperId) const
{
    for (int i = 0; i < d->model->size(); ++i) {
        const TaskRecord &r = d->model->record(i);
        if (Tasks::isActive(r.state) && r.spec.paperId == paperId && Tasks::kindKey(r.spec.kind) == kindKey)
            return r.id;
    }
    return {};
}

bool TaskManager::keyTaken(const QString &key) const
{
    for (int i = 0; i < d->model->size(); ++i) {
        const TaskRecord &r = d->model->record(i);
        if (Tasks::isActive(r.state) && holdsKey(r.spec, key))
            return true;
    }
    return isKeyClaimed(key);
}

bool TaskManager::isKeyOnlyQueued(const QString &key) const
{
    // One running holder or a claim makes the answer false, and so does a key that nobody holds.
    bool queued = false;
    for (int i = 0; i < d->model->size(); ++i) {
        const TaskRecord &r = d->model->record(i);
        if (!Tasks::isActive(r.state) || !holdsKey(r.spec, key))
            continue;
        if (r.state == State::Running)
            return false;
        queued = true;
    }
    return queued && !isKeyClaimed(key);
}

bool TaskManager::isKeyClaimed(const QString &key) const
{
    for (const QSet<QString> &keys : std::as_const(d->claims)) {
        if (keys.contains(key))
            return true;
    }
    return false;
}

QString TaskManager::submit(const TaskSpec &spec, Tasks::StartFunction start, Tasks::CancelFunction cancel)
{
    TaskRecord record;
    record.spec = spec;
    // 0 stands for a total that is not known yet; setProgress can supply one later.
    record.total = spec.steps > 0 ? spec.steps : 0;
    if (record.spec.projectId.isEmpty() && d->projectIdProvider)
        record.spec.projectId = d->projectIdProvider();
    if (!record.spec.paperId.isEmpty() && d->paperTitleLookup) {
        // A lookup that returns nothing, or just the id, has no better title to offer, so the one
        // in the spec stays.
        const QString title = d->paperTitleLookup(record.spec.paperId);
        if (!title.isEmpty() && title != record.spec.paperId)
            record.spec.paperTitle = title;
    }
    // An empty id tells the caller that the key is taken. Nothing was queued then, and neither
    // function will be called.
    if (keyTaken(record.spec.effectiveExclusiveKey()))
        return {};

    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.queuedAt = QDateTime::currentDateTimeUtc();
    record.start = std::move(start);
    record.cancel = std::move(cancel);
    const QString id = record.id;
    d->model->add(std::move(record));
    Q_EMIT countsChanged();
    // admit only posts the start function, so the caller gets the id back before the work begins
    // to report under it.
    admit();
    scheduleSave();
    return id;
}

void TaskManager::admit()
{
    // Slots connected to the signals below may submit or end a task and so come back here. The
    // nested call only leaves a flag, and the outer loop makes another pass over the list.
    if (d->admitting) {
        d->admitAgain = true;
        return;
    }
    d->admitting = true;
    QStringList toStart;
    for (;;) {
        d->admitAgain = false;
        // At least 1, since a budget of 0 or less would leave the queued tasks waiting forever.
        const int budget = std::max(1, d->settings ? d->settings->analysisConcurrency() : kBudgetWithoutSettings);
        QHash<QString, int> running;
        for (int i = 0; i < d->model->size(); ++i) {
            const TaskRecord &r = d->model->record(i);
            if (r.state == State::Running)
                ++running[r.spec.group];
        }
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QList<int> admitted;
        for (int i = 0; i < d->model->size(); ++i) {
            TaskRecord &r = d->model->record(i);
            if (r.state != State::Queued)
                continue;
            // Places are counted per group, oldest task first. With a budget of 2, one task
            // running and three waiting in a group, the oldest waiting one is admitted and two
            // stay queued; another group still has its own 2 places.
            int &groupRunning = running[r.spec.group];
            if (groupRunning >= budget)
                continue;
            ++groupRunning;
            r.state = State::Running;
            r.startedAt = now;
            r.rate = 0.0;
            // The first rate is measured from the moment of admission, with no steps done.
            r.rateSampleAtMs = now.toMSecsSinceEpoch();
            r.rateSampleDone = 0;
            admitted.append(i);
            // A task without a start function becomes Running and takes a place all the same, but
            // nothing is called for it.
            if (r.start)
                toStart.append(r.id);
        }
        if (admitted.isEmpty())
            break;
        // Views are told only after the walk, so that no slot can change the list while r refers
        // into it.
        for (int position : std::as_const(admitted))
            d->model->notify(position, kAdmittedRoles);
        updateTick();
        Q_EMIT countsChanged();
        if (!d->admitAgain)
            break;
    }
    d->admitting = false;
    d->admitAgain = false;
    // Start functions never run inside submit or a signal handler of ours:
    // they get their own turn of the event loop.
    for (const QString &id : std::as_const(toStart))
        QMetaObject::invokeMethod(
            this, [this, id] { startTask(id); }, Qt::QueuedConnection);
}

void TaskManager::startTask(const QString &id)
{
    // The task may have been canceled, ended or cleared between its admission and this turn of the
    // event loop, so it is looked up again and has to be Running still.
    const int position = d->model->find(id);
    if (position < 0)
        return;
    const TaskRecord &r = d->model->record(position);
    if (r.state != State::Running || !r.start)
        return;
    const Tasks::StartFunction start = r.start; // the list may change while it runs
    start();
}

void TaskManager::setProgress(const QString &id, int done, int total)
{
    const int position = d->model->find(id);
    if (position < 0)
        return;
    TaskRecord &r = d->model->record(position);
    if (!Tasks::isActive(r.state))
        return;
    // A total of 0 or less keeps the one already known. done is then held between 0 and that
    // total, or only above 0 while there is none.
    if (total > 0)
        r.total = total;
    done = std::max(0, done);
    if (r.total > 0)
        done = std::min(done, r.total);
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    // A count that goes back makes the measured speed meaningless, so the rate is dropped and
    // measuring starts over from here.
    if (done < r.rateSampleDone) {
        r.rate = 0.0;
        r.rateSampleDone = done;
        r.rateSampleAtMs = nowMs;
    } else if (done > r.rateSampleDone && r.rateSampleAtMs > 0 && nowMs > r.rateSampleAtMs) {
        // A report with no new steps, or within the same millisecond, leaves the sample alone, so
        // the next speed covers the whole time since the last one. Speeds are smoothed: 0.01 so
        // far and 0.02 now gives 0.7 * 0.01 + 0.3 * 0.02 = 0.013. The first speed is taken as it
        // is.
        const double speed = double(done - r.rateSampleDone) / double(nowMs - r.rateSampleAtMs);
        r.rate = r.rate > 0.0 ? 0.7 * r.rate + 0.3 * speed : speed;
        r.rateSampleDone = done;
        r.rateSampleAtMs = nowMs;
    }
    // Has to come before done is stored, since it compares with the old count. Progress of a task
    // without a resume object asks for no save.
    if (r.done != done && !r.spec.resume.isEmpty())
        scheduleSave();
    r.done = done;
    d->model->notify(position, kProgressRoles);
    Q_EMIT countsChanged();
}

void TaskManager::setNote(const QString &id, const QString &text)
{
    const int position = d->model->find(id);
    if (position < 0)
        return;
    TaskRecord &r = d->model->record(position);
    if (!Tasks::isActive(r.state) || r.note == text)
        return;
    r.note = text;
    d->model->notify(position, { Role::NoteRole });
}

void TaskManager::setResume(const QString &id, const QJsonObject &resume)
{
    const int position = d->model->find(id);
    if (position < 0 || resume.isEmpty())
        return;
    TaskRecord &r = d->model->record(position);
    // Replaces only a resume object the task already had: work submitted without one does not
    // become resumable here, and the empty object refused above cannot take resumability away.
    if (!Tasks::isActive(r.state) || r.spec.resume.isEmpty() || r.spec.resume == resume)
        return;
    r.spec.resume = resume;
    scheduleSave();
}

void TaskManager::endTask(int position, State state, const QString &error, bool callCancel, const QString &outcomeNote)
{
    TaskRecord &r = d->model->record(position);
    const QString id = r.id;
    const bool wasRunning = r.state == State::Running;
    // Moved out of the record so that it can be called after the state has changed and r.cancel
    // has been cleared.
    const Tasks::CancelFunction cancelFunction = std::move(r.cancel);
    r.state = state;
    r.finishedAt = QDateTime::currentDateTimeUtc();
    r.error = error;
    // A note tells of work under way; a finished task keeps only one that says how it ended.
    if (state == State::Succeeded)
        r.note = outcomeNote;
    // Success fills the count even where the last report fell short; a failed or canceled task
    // keeps the count it had reached.
    if (state == State::Succeeded && r.total > 0)
        r.done = r.total;
    // Lets go of what the functions captured, since the record may stay in the list long after the
    // work.
    r.start = {};
    r.cancel = {};
    // Dropped before taskFinished is sent, so listeners already find the keys free. No
    // claimReleased is sent on this path.
    d->claims.remove(id);
    // The task is no longer active here, so a finish or markCanceled that the
    // service makes from inside its cancel function is ignored.
    if (callCancel && wasRunning && cancelFunction)
        cancelFunction();

    // Looked up again because the cancel function may have changed the list, after which r and
    // position cannot be relied on. If the record is gone, find gives -1 and notify ignores it.
    d->model->notify(d->model->find(id));
    updateTick();
    scheduleSave();
    Q_EMIT countsChanged();
    Q_EMIT taskFinished(id, state == State::Succeeded, error);
    admit();
}

void TaskManager::finish(const QString &id, bool ok, const QString &error)
{
    // The first ending wins: a later one for the same id finds the task inactive and does nothing,
    // so its result and its taskFinished signal are not repeated.
    const int position = d->model->find(id);
    if (position < 0 || !Tasks::isActive(d->model->record(position).state))
        return;
    endTask(position, ok ? State::Succeeded : State::Failed, ok ? QString() : error, false);
}

void TaskManager::finishWithNote(const QString &id, const QString &note)
{
    const int position = d->model->find(id);
    if (position < 0 || !Tasks::isActive(d->model->record(position).state))
        return;
    endTask(position, State::Succeeded, QString(), false, note);
}

void TaskManager::cancel(const QString &id)
{
    const int position = d->model->find(id);
    if (position < 0 || !Tasks::isActive(d->model->record(position).state))
        return;
    // The last argument asks for the service's cancel function, which endTask calls only if the
    // task was running; a queued one has nothing to stop.
    endTask(position, State::Canceled, QString(), true);
}

void TaskManager::markCanceled(const QString &id)
{
    const int position = d->model->find(id);
    if (position < 0 || !Tasks::isActive(d->model->record(position).state))
        return;
    // Unlike cancel, this leaves the cancel function uncalled, which suits a service that has
    // stopped the work itself.
    endTask(position, State::Canceled, QString(), false);
}

void TaskManager::cancelAll()
{
    // Waiting tasks go first, so none of them is admitted while the running
    // ones still hold the budget.
    QStringList queued;
    // Ids are collected before anything is canceled, because each cancel runs listeners that may
    // change the list. A task that ended in the meantime is skipped by cancel.
    QStringList running;
    for (int i = 0; i < d->model->size(); ++i) {
        const TaskRecord &r = d->model->record(i);
        if (r.state == State::Queued)
            queued.append(r.id);
        else if (r.state == State::Running)
            running.append(r.id);
    }
    for (const QString &id : std::as_const(queued))
        cancel(id);
    for (const QString &id : std::as_const(running))
        cancel(id);
}

void TaskManager::clearFinished()
{
    // Goes backwards, because a removal shifts only the positions after it, and those have been
    // visited.
    for (int i = d->model->size() - 1; i >= 0; --i) {
        if (Tasks::isFinished(d->model->record(i).state))
            d->model->remove(i);
    }
    Q_EMIT countsChanged();
}

bool TaskManager::retry(const QString &id)
{
    const int position = d->model->find(id);
    if (position < 0)
        return false;
    const TaskRecord &r = d->model->record(position);
    if ((r.state != State::Failed && r.state != State::Canceled) || r.spec.resume.isEmpty())
        return false;
    const auto it = d->resumers.constFind(Tasks::kindKey(r.spec.kind));
    if (it == d->resumers.cend())
        return false;
    // The resumer and the spec are copied because the resumer may submit a task, and adding to the
    // list can leave r dangling.
    const Tasks::Resumer resumer = it.value();
    const TaskSpec spec = r.spec;
    // The old record is not set running again here. Work found to be done already is recorded from
    // the copied spec and counts as success, while NotNow leads to false.
    switch (resumer(spec.resume)) {
    case Tasks::Resumption::Resumed:
        return true;
    case Tasks::Resumption::AlreadyDone:
        recordAlreadyDone(spec);
        return true;
    case Tasks::Resumption::NotNow:
        break;
    }
    return false;
}

void TaskManager::claim(const QString &ownerId, const QString &key)
{
    if (ownerId.isEmpty() || key.isEmpty())
        return;
    // Claims are dropped when their owner ends; an owner that is not active
    // would hold its key for the rest of the run.
    const int position = d->model->find(ownerId);
    if (position < 0 || !Tasks::isActive(d->model->record(position).state))
        return;
    for (auto it = d->claims.cbegin(); it != d->claims.cend(); ++it) {
        if (it.value().contains(key))
            return; // the first claim wins, including our own
    }
    d->claims[ownerId].insert(key);
}

void TaskManager::release(const QString &ownerId, const QString &key)
{
    const auto it = d->claims.find(ownerId);
    // Only a key this owner really holds is released and announced; a claim of another owner stays
    // untouched.
    if (it == d->claims.end() || !it.value().remove(key))
        return;
    if (it.value().isEmpty())
        d->claims.erase(it);
    Q_EMIT claimReleased(key);
}

void TaskManager::registerResumer(Tasks::Kind kind, Tasks::Resumer resumer)
{
    if (!resumer)
        return;
    const QString key = Tasks::kindKey(kind);
    // A second resumer for the same kind replaces the first. Marking the kind lets the model show
    // its failed and canceled tasks as open to retry.
    d->resumers.insert(key, std::move(resumer));
    d->model->markResumable(key);
}

void TaskManager::registerResumer(Tasks::Kind kind, Tasks::SubmittingResumer resumer)
{
    // Tested before wrapping: a lambda around an empty function would count as set and pass the
    // check in the other overload.
    if (!resumer)
        return;
    registerResumer(kind, [resumer = std::move(resumer)](const QJsonObject &resume) {
        // A plain yes or no cannot express AlreadyDone, so a resumer that needs it has to use the
        // other overload.
        return resumer(resume) ? Tasks::Resumption::Resumed : Tasks::Resumption::NotNow;
    });
}

void TaskManager::setHooks(Tasks::ProjectIdProvider projectId, Tasks::PaperTitleLookup paperTitle)
{
    // submit consults both hooks once for each task, so setting them does not alter tasks already
    // in the list.
    d->projectIdProvider = std::move(projectId);
    d->paperTitleLookup = std::move(paperTitle);
}

void TaskManager::setPreparePaperHook(Tasks::PreparePaperHook prepare)
{
    d->preparePaper = std::move(prepare);
}

void TaskManager::updateTick()
{
    if (countState(State::Running) > 0) {
        // Starting an active timer would restart its interval, and frequent calls could then keep
        // putting the next tick off.
        if (!d->tick->isActive())
            d->tick->start();
    } else {
        d->tick->stop();
    }
}

void TaskManager::onTick()
{
    bool anyRunning = false;
    for (int i = 0; i < d->model->size(); ++i) {
        if (d->model->record(i).state == State::Running) {
            anyRunning = true;
            // No field of the record changes here; the views are made to read the clock values
            // again.
            d->model->notify(i, kTickRoles);
        }
    }
    if (!anyRunning)
        d->tick->stop();
}
