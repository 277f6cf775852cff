#include "app/firstframe.h"

#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

#include <memory>

void afterFirstFrame(QQuickWindow *window, QObject *context, std::function<void()> work)
{
    if (!window) {
        QTimer::singleShot(0, context, std::move(work));
        return;
    }
    // Shared by the frame and the fallback timer, so that whichever comes
    // first runs the work and the other finds it gone.
    auto pending = std::make_shared<std::function<void()>>(std::move(work));
    const auto runOnce = [pending] {
        if (!*pending)
            return;
        const std::function<void()> job = std::move(*pending);
        *pending = nullptr;
        job();
    };
    auto *fallback = new QTimer(context);
    fallback->setSingleShot(true);
    fallback->setInterval(firstFrameWaitMs);
    QObject::connect(fallback, &QTimer::timeout, context, runOnce);
    QObject::connect(fallback, &QTimer::timeout, fallback, &QObject::deleteLater);
    fallback->start();
    // The threaded render loop swaps on its own thread: the queued call
    // brings the work back to the GUI thread. A zero timer from there lets
    // the frame's own events settle before the work holds the thread.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, context,
        [connection, runOnce, context, fallback = QPointer<QTimer>(fallback)] {
            QObject::disconnect(*connection);
            if (fallback)
                fallback->deleteLater();
            QTimer::singleShot(0, context, runOnce);
        },
        Qt::QueuedConnection);
}
