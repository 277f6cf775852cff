/*
 * Keeps task records in submission order and shows them to views in reverse, so the record at
 * position p is row size - 1 - p. add, remove and notify translate between the two. A caller that
 * edits a record through record must call notify afterwards, or views keep the old values.
 * Progress and times are worked out from the record on each read, so a running clock moves on
 * screen only when its row is notified.
 */
#include "tasks/tasklistmodel.h"

#include <QSet>

#include <algorithm>

struct TaskListModel::Private
{
    QList<TaskRecord> records; // submission order, oldest first
    QSet<QString> resumableKinds;
};

namespace {

constexpr qint64 kOneDayMs = 86'400'000;

} // namespace

TaskListModel::TaskListModel(QObject *parent)
    : QAbstractListModel(parent)
    , d(std::make_unique<Private>())
{ }

TaskListModel::~TaskListModel() = default;

int TaskListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(d->records.size());
}

double TaskListModel::progressOf(const TaskRecord &record)
{
    // Success counts as full even when the total was never known. For other states -1 stands for
    // progress that cannot be measured.
    if (record.state == Tasks::State::Succeeded)
        return 1.0;
    if (record.total <= 0)
        return -1.0;
    return std::clamp(double(record.done) / double(record.total), 0.0, 1.0);
}

qint64 TaskListModel::elapsedMsOf(const TaskRecord &record, const QDateTime &nowUtc)
{
    // A task that never started reports 0, and so does one whose clock was set back to before its
    // start.
    if (!record.startedAt.isValid())
        return 0;
    const QDateTime end = record.finishedAt.isValid() ? record.finishedAt : nowUtc;
    return std::max<qint64>(0, record.startedAt.msecsTo(end));
}

qint64 TaskListModel::etaMsOf(const TaskRecord &record)
{
    // -1 means no estimate. The rate is in steps per millisecond, so 30 steps left at 0.01 gives
    // 3000 ms. Estimates above one day are dropped as well.
    if (record.state != Tasks::State::Running || record.total <= 0 || record.done <= 0 || record.rate <= 0.0)
        return -1;
    const int remaining = record.total - record.done;
    if (remaining <= 0)
        return 0;
    const double eta = double(remaining) / record.rate;
    if (eta <= 0.0 || eta > double(kOneDayMs))
        return -1;
    return static_cast<qint64>(eta);
}

QVariant TaskListModel::data(const QModelIndex &index, int role) const
{
    const int rows = rowCount();
    if (!index.isValid() || index.row() < 0 || index.row() >= rows)
        return {};
    // With 5 records, row 0 reads position 4, the newest, and row 4 reads position 0.
    const TaskRecord &r = d->records.at(rows - 1 - index.row());
    switch (static_cast<Role>(role)) {
    case IdRole:
        return r.id;
    case KindRole:
        return Tasks::kindKey(r.spec.kind);
    case KindLabelRole:
        return Tasks::kindLabel(r.spec.kind);
    case TitleRole:
        return r.spec.title;
    case PaperIdRole:
        return r.spec.paperId;
    case PaperTitleRole:
        return r.spec.paperTitle;
    case NoteRole:
        return r.note;
    case StateRole:
        return static_cast<int>(r.state);
    case StateLabelRole:
        return Tasks::stateLabel(r.state);
    case ProgressRole:
        return progressOf(r);
    case DoneRole:
        return r.done;
    case TotalRole:
        return r.total;
    case ElapsedMsRole:
        return elapsedMsOf(r, QDateTime::currentDateTimeUtc());
    case EtaMsRole:
        return etaMsOf(r);
    case ErrorRole:
        return r.error;
    case CanCancelRole:
        return Tasks::isActive(r.state);
    // These are the conditions TaskManager::retry checks before it calls the resumer, which can
    // still decline.
    case CanRetryRole:
        return (r.state == Tasks::State::Failed || r.state == Tasks::State::Canceled) && !r.spec.resume.isEmpty()
            && d->resumableKinds.contains(Tasks::kindKey(r.spec.kind));
    case QueuedAtRole:
        return r.queuedAt;
    case FinishedAtRole:
        return r.finishedAt;
    }
    return {};
}

QHash<int, QByteArray> TaskListModel::roleNames() const
{
    return {
        { IdRole, "id" },
        { KindRole, "kind" },
        { KindLabelRole, "kindLabel" },
        { TitleRole, "title" },
        { PaperIdRole, "paperId" },
        { PaperTitleRole, "paperTitle" },
        { NoteRole, "note" },
        { StateRole, "state" },
        { StateLabelRole, "stateLabel" },
        { ProgressRole, "progress" },
        { DoneRole, "done" },
        { TotalRole, "total" },
        { ElapsedMsRole, "elapsedMs" },
        { EtaMsRole, "etaMs" },
        { ErrorRole, "error" },
        { CanCancelRole, "canCancel" },
        { CanRetryRole, "canRetry" },
        { QueuedAtRole, "queuedAt" },
        { FinishedAtRole, "finishedAt" },
    };
}

int TaskListModel::find(const QString &id) const
{
    for (qsizetype i = 0; i < d->records.size(); ++i) {
        if (d->records.at(i).id == id)
            return static_cast<int>(i);
    }
    return -1;
}

int TaskListModel::size() const
{
    return static_cast<int>(d->records.size());
}

TaskRecord &TaskListModel::record(int position)
{
    // The position is not checked here. The reference points into the list, so it must not be used
    // after add or remove has changed it.
    return d->records[position];
}

const TaskRecord &TaskListModel::record(int position) const
{
    return d->records.at(position);
}

void TaskListModel::add(TaskRecord record)
{
    // The record goes to the end of the list, which is row 0 for views: shown rows move down by
    // one while positions stay as they are.
    beginInsertRows(QModelIndex(), 0, 0);
    d->records.append(std::move(record));
    endInsertRows();
    Q_EMIT countChanged();
}

void TaskListModel::remove(int position)
{
    if (position < 0 || position >= size())
        return;
    // Computed while size still counts the record. Removal lowers each later position by one, so
    // positions kept from before may no longer fit.
    const int row = size() - 1 - position;
    beginRemoveRows(QModelIndex(), row, row);
    d->records.removeAt(position);
    endRemoveRows();
    Q_EMIT countChanged();
}

void TaskListModel::notify(int position, const QList<int> &roles)
{
    if (position < 0 || position >= size())
        return;
    const QModelIndex changed = index(size() - 1 - position);
    Q_EMIT dataChanged(changed, changed, roles);
}

void TaskListModel::markResumable(const QString &kindKey)
{
    d->resumableKinds.insert(kindKey);
}

bool TaskListModel::isResumable(const QString &kindKey) const
{
    return d->resumableKinds.contains(kindKey);
}
