// The pending side of TaskManager: the work a crash or a quit left behind,
// read back at start, offered to the reader again, written to the pending
// file as work changes, and resumed, retried or discarded.

#include "core/settings.h"
#include "tasks/tasklistmodel.h"
#include "tasks/taskmanager.h"
#include "tasks/taskmanager_p.h"
#include "tasks/taskstore.h"

#include <QUuid>

using Tasks::State;

void TaskManager::offerPendingAgain()
{
    if (d->pending.isEmpty() && !d->readingPending)
        return;
    // What the work lacked may be there now: its papers may be opened once more.
    d->papersHanded.clear();
    retryPending();
}

QString TaskManager::waitReason(const PendingTask &entry) const
{
    if (d->heldForAnswer.contains(entry.id))
        return tr("Left from the last run: it goes on when you choose Resume.");
    // Splitting a paper into paragraphs is the one resumable work that needs no model.
    if (entry.spec.kind != Tasks::Kind::Segment && !(d->settings && d->settings->isConfigured()))
        return tr("No model is configured. Add an API key in Settings; this work then resumes by itself.");
    if (!entry.spec.paperId.isEmpty())
        return tr("Resumes when its paper is open.");
    if (!d->projectIdProvider || d->projectIdProvider().isEmpty())
        return tr("Resumes when you are signed in and its project is open.");
    return tr("Resumes when its project is open.");
}

int TaskManager::pendingCount() const
{
    return static_cast<int>(d->pending.size());
}

bool TaskManager::isPendingLoaded() const
{
    return !d->readingPending;
}

bool TaskManager::isPendingHeld() const
{
    return !d->heldForAnswer.isEmpty();
}

void TaskManager::onPendingRead()
{
    if (!d->readingPending)
        return;
    finishPendingRead();
    Q_EMIT pendingChanged();
    if (std::exchange(d->retryWhenRead, false))
        retryPending();
}

void TaskManager::finishPendingRead()
{
    if (!d->readingPending)
        return;
    d->pendingRead.waitForFinished();
    d->readingPending = false;
    const QFuture<QList<PendingTask>> future = d->pendingRead.future();
    // Nothing is added to the list while the file is read.
    if (future.resultCount() > 0)
        d->pending = future.result();
    if (std::exchange(d->holdWhenRead, false))
        holdPendingForAnswer();
}

void TaskManager::holdPendingForAnswer()
{
    if (d->readingPending) {
        d->holdWhenRead = true;
        return;
    }
    d->heldForAnswer.clear();
    for (const PendingTask &entry : std::as_const(d->pending))
        d->heldForAnswer.insert(entry.id);
}

void TaskManager::releaseHold()
{
    d->heldForAnswer.clear();
    d->holdWhenRead = false;
}

int TaskManager::interruptAll()
{
    d->saveTimer->stop();
    // The entries still being read are kept for the next run like the others.
    finishPendingRead();
    QList<PendingTask> interrupted;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < d->model->size(); ++i) {
        TaskRecord &r = d->model->record(i);
        if (!Tasks::isActive(r.state) || r.spec.resume.isEmpty())
            continue;
        r.state = State::Interrupted;
        r.finishedAt = now;
        r.start = {};
        r.cancel = {};
        interrupted.append(PendingTask { r.id, r.spec, r.done });
        d->claims.remove(r.id);
        d->model->notify(i);
    }
    d->tick->stop();

    // The process is about to end: the list is on disk before this returns.
    d->writer.post(d->pending, interrupted);
    d->writer.flush();

    Q_EMIT countsChanged();
    return static_cast<int>(interrupted.size());
}

void TaskManager::interrupt(const QString &id, const QJsonObject &resume)
{
    const int position = d->model->find(id);
    if (position < 0 || !Tasks::isActive(d->model->record(position).state))
        return;
    // Entries are not added while the file is still read.
    finishPendingRead();
    const TaskRecord &r = d->model->record(position);
    PendingTask entry { r.id, r.spec, r.done };
    entry.spec.resume = resume;
    d->pending.append(entry);
    endTask(position, State::Interrupted, QString(), false);
    Q_EMIT pendingChanged();
}

void TaskManager::scheduleSave()
{
    if (!d->saveTimer->isActive())
        d->saveTimer->start();
}

// The file always holds what the next run should offer if this one ended
// now: the pending entries and the resumable work that is waiting or running.
void TaskManager::savePending()
{
    d->saveTimer->stop();
    // Entries still being read would be lost from the file.
    if (d->readingPending)
        return scheduleSave();
    QList<PendingTask> active;
    for (int i = 0; i < d->model->size(); ++i) {
        const TaskRecord &r = d->model->record(i);
        if (Tasks::isActive(r.state) && !r.spec.resume.isEmpty())
            active.append(PendingTask { r.id, r.spec, r.done });
    }
    // Entries that no resumer took up in this run stay for the next one,
    // unless the same work was started again and is among the active ones.
    d->writer.post(d->pending, active);
}

void TaskManager::flushPending()
{
    if (d->saveTimer->isActive())
        savePending();
    d->writer.flush();
}

QString TaskManager::writePendingNow()
{
    savePending();
    d->writer.flush();
    return d->writer.lastError().clause();
}

QVariantList TaskManager::pending() const
{
    QVariantList list;
    const qsizetype listed = qMin<qsizetype>(d->pending.size(), MaxListedPending);
    list.reserve(listed);
    for (const PendingTask &entry : d->pending.first(listed)) {
        list.append(QVariantMap {
            { QStringLiteral("id"), entry.id },
            { QStringLiteral("kind"), Tasks::kindKey(entry.spec.kind) },
            { QStringLiteral("kindLabel"), Tasks::kindLabel(entry.spec.kind) },
            { QStringLiteral("title"), entry.spec.title },
            { QStringLiteral("paperTitle"), entry.spec.paperTitle },
            { QStringLiteral("done"), entry.done },
            { QStringLiteral("steps"), entry.spec.steps },
            { QStringLiteral("reason"), waitReason(entry) },
        });
    }
    return list;
}

bool TaskManager::tryResumePending()
{
    QList<PendingTask> entries = std::exchange(d->pending, {});
    const qsizetype before = entries.size();
    d->resumePassRunning = true;
    d->discardedDuringPass = false;
    for (const PendingTask &entry : std::as_const(entries)) {
        // The user threw the list away from inside a resumer: the rest is not offered either.
        if (d->discardedDuringPass)
            break;
        if (d->heldForAnswer.contains(entry.id)) {
            d->pending.append(entry);
            continue;
        }
        const auto it = d->resumers.constFind(Tasks::kindKey(entry.spec.kind));
        if (it != d->resumers.cend()) {
            const Tasks::Resumer resumer = it.value(); // a resumer may register another
            const Tasks::Resumption answer = resumer(entry.spec.resume);
            if (answer == Tasks::Resumption::AlreadyDone)
                recordAlreadyDone(entry.spec);
            if (answer != Tasks::Resumption::NotNow)
                continue;
        }
        if (!d->discardedDuringPass)
            d->pending.append(entry);
    }
    d->resumePassRunning = false;
    return d->pending.size() != before;
}

void TaskManager::recordAlreadyDone(const TaskSpec &spec)
{
    TaskRecord record;
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.spec = spec;
    record.state = State::Succeeded;
    record.total = std::max(spec.steps, 0);
    record.done = record.total;
    record.note = tr("Its answer was already saved: nothing was asked of the model again.");
    record.queuedAt = record.startedAt = record.finishedAt = QDateTime::currentDateTimeUtc();
    d->model->add(std::move(record));
    Q_EMIT countsChanged();
}

void TaskManager::resumePending()
{
    if (d->resumePassRunning)
        return;
    finishPendingRead();
    releaseHold();
    // The user asked: every pending paper may be opened once more.
    d->papersHanded.clear();
    tryResumePending();
    savePending();
    Q_EMIT pendingChanged();
    preparePendingPaper();
}

void TaskManager::retryPending()
{
    if (d->readingPending) {
        d->retryWhenRead = true;
        return;
    }
    if (d->resumePassRunning || d->pending.isEmpty())
        return;
    if (tryResumePending()) {
        savePending();
        Q_EMIT pendingChanged();
    }
    preparePendingPaper();
}

void TaskManager::discardPending()
{
    // A read still under way brings nothing back.
    d->readingPending = false;
    d->retryWhenRead = false;
    releaseHold();
    d->pending.clear();
    d->discardedDuringPass = d->resumePassRunning;
    savePending();
    Q_EMIT pendingChanged();
}

void TaskManager::preparePendingPaper()
{
    if (!d->preparePaper)
        return;
    for (const PendingTask &entry : std::as_const(d->pending)) {
        const QString &paperId = entry.spec.paperId;
        // The id comes from a file on disk and the hook may build a path from it.
        if (!Tasks::isValidPaperId(paperId) || d->papersHanded.contains(paperId) || d->heldForAnswer.contains(entry.id))
            continue;
        d->papersHanded.insert(paperId);
        // Queued, so that a paper announced ready from inside the hook cannot
        // nest another retry inside this one.
        QMetaObject::invokeMethod(
            this, [this, paperId] { handPaperToHook(paperId); }, Qt::QueuedConnection);
        return;
    }
}

void TaskManager::handPaperToHook(const QString &paperId)
{
    // The entries may have been resumed or discarded since the call was posted.
    const bool stillPending = std::any_of(d->pending.cbegin(), d->pending.cend(),
        [&paperId](const PendingTask &entry) { return entry.spec.paperId == paperId; });
    if (!stillPending || !d->preparePaper)
        return;
    const Tasks::PreparePaperHook prepare = d->preparePaper;
    prepare(paperId);
}
