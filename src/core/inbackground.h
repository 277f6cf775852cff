#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>

// Runs the work on the thread pool and hands its result to `then` on the
// context's thread; nothing is handed over once the context is gone.
template<typename T>
void runInBackground(QObject *context, std::function<T()> work, std::function<void(const T &)> then)
{
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcher<T>::finished, context, [watcher, then = std::move(then)] {
        watcher->deleteLater();
        then(watcher->future().resultCount() > 0 ? watcher->future().result() : T());
    });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}
