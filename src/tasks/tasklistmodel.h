#pragma once

#include "tasks/tasktypes.h"

#include <QAbstractListModel>
#include <QList>

#include <memory>

// All tasks submitted since the program started (less the cleared ones),
// newest first. TaskManager owns it and changes its records; derived values
// (labels, progress, clocks, what a row allows) are computed when read.
class TaskListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        KindRole,
        KindLabelRole,
        TitleRole,
        PaperIdRole,
        PaperTitleRole,
        NoteRole,
        StateRole,
        StateLabelRole,
        ProgressRole,
        DoneRole,
        TotalRole,
        ElapsedMsRole,
        EtaMsRole,
        ErrorRole,
        CanCancelRole,
        CanRetryRole,
        QueuedAtRole,
        FinishedAtRole,
    };
    Q_ENUM(Role)

    explicit TaskListModel(QObject *parent = nullptr);
    ~TaskListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // For TaskManager. Positions count in submission order (0 is the oldest);
    // the model turns them into rows itself.
    int find(const QString &id) const;
    int size() const;
    TaskRecord &record(int position);
    const TaskRecord &record(int position) const;
    void add(TaskRecord record);
    void remove(int position);
    // An empty role list means every role.
    void notify(int position, const QList<int> &roles = {});
    void markResumable(const QString &kindKey);
    bool isResumable(const QString &kindKey) const;

    // Derived values, shared by data() and the queue.
    static double progressOf(const TaskRecord &record);
    static qint64 elapsedMsOf(const TaskRecord &record, const QDateTime &nowUtc);
    static qint64 etaMsOf(const TaskRecord &record);

Q_SIGNALS:
    void countChanged();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
