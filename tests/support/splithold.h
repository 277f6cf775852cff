#pragma once

#include "paper/papercontroller.h"
#include "tasks/taskmanager.h"
#include "testwaits.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <utility>

// Holds the global thread pool, where the built-in split of the open paper
// runs, until released: a split asked for meanwhile stays under way.
class SplitHold
{
public:
    SplitHold()
        : m_max(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QThreadPool::globalInstance()->start([gate = m_gate] { gate->acquire(); });
    }
    ~SplitHold() { release(); }
    SplitHold(const SplitHold &) = delete;
    SplitHold &operator=(const SplitHold &) = delete;

    void release()
    {
        if (!std::exchange(m_held, false))
            return;
        m_gate->release();
        QThreadPool::globalInstance()->setMaxThreadCount(m_max);
    }

private:
    std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>();
    int m_max;
    bool m_held = true;
};

// Asks for work on the open paper, then splits the paper again, held by a
// SplitHold made before: the work's task, the only one, is admitted while
// the split runs and has had the turns of the event loop it begins in.
inline bool askedAsTheSplitBegins(PaperController &paper, const TaskManager &tasks, const std::function<void()> &ask)
{
    ask();
    paper.rebuildBlocks();
    if (!paper.isExtracting() || !QTest::qWaitFor([&tasks] { return tasks.runningCount() == 1; }, TestWaits::SlowMs))
        return false;
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    return paper.isExtracting();
}
