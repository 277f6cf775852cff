#pragma once

#include <QThreadPool>

#include <memory>
#include <utility>

// Freeing a large tree of implicitly shared data (a parsed answer of tens of
// megabytes, with a container for every object in it) holds the thread that
// drops the last reference for tens of milliseconds. These hand that last
// reference to the worker pool, so that the GUI thread never pays for it.
namespace WorkerRelease {

template<typename T> void deleteOnWorker(T *held)
{
    // Late in shutdown there is no pool left to hand it to.
    QThreadPool *pool = QThreadPool::globalInstance();
    if (!pool) {
        delete held;
        return;
    }
    pool->start([held] { delete held; });
}

// Drops `value` on a worker. The caller must hold no other reference, or
// the free happens wherever the last one goes.
template<typename T> void release(T &&value)
{
    deleteOnWorker(new std::decay_t<T>(std::forward<T>(value)));
}

// A shared value whose last owner, wherever it lets go, has it freed on a
// worker.
template<typename T> std::shared_ptr<T> shared(T value)
{
    return std::shared_ptr<T>(new T(std::move(value)), &deleteOnWorker<T>);
}

} // namespace WorkerRelease
