#pragma once

#include <QSemaphore>
#include <QThreadPool>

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
