#pragma once

#include "tasks/taskmanager.h"
#include "tasks/taskstore.h"

#include <QJsonObject>

#include <functional>
#include <memory>

class Settings;

// Work a program left in its pending file when it ended a moment after the
// task did, taken up by the next run: one entry of `kind` with `resume`, as
// the service stored it, resumed by a new queue that `attach` hands to the
// service. Null when the file could not be written.
inline std::unique_ptr<TaskManager> resumeLeftWork(Settings *settings, Tasks::Kind kind, const QString &paperId,
    const QJsonObject &resume, const std::function<void(TaskManager *)> &attach)
{
    PendingTask left;
    left.id = QStringLiteral("left");
    left.spec.kind = kind;
    left.spec.paperId = paperId;
    left.spec.steps = 1;
    left.spec.resume = resume;
    if (!TaskStore::save({ left }))
        return {};
    auto next = std::make_unique<TaskManager>(settings);
    attach(next.get());
    next->resumePending();
    return next;
}
