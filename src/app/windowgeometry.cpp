#include "app/windowgeometry.h"

#include <QQuickWindow>
#include <QSettings>
#include <QTimer>

namespace {

bool isStoredVisibility(int visibility)
{
    return visibility == QWindow::Windowed || visibility == QWindow::Maximized || visibility == QWindow::FullScreen;
}

// A change made just before the window closes is written while the window
// still has its windowed geometry, instead of being lost with the timer.
class SaveOnClose : public QObject
{
public:
    SaveOnClose(QQuickWindow *window, QTimer *timer)
        : QObject(window)
        , m_window(window)
        , m_timer(timer)
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Close && m_timer->isActive()) {
            m_timer->stop();
            saveWindowGeometry(m_window);
        }
        return false;
    }

private:
    QQuickWindow *m_window;
    QTimer *m_timer;
};

} // namespace

void restoreWindowGeometry(QQuickWindow *window)
{
    if (!window)
        return;
    {
        QSettings settings;
        settings.beginGroup(QStringLiteral("window"));
        const QVariant width = settings.value(QStringLiteral("width"));
        const QVariant height = settings.value(QStringLiteral("height"));
        if (width.isValid() && height.isValid()) {
            window->setWidth(width.toInt());
            window->setHeight(height.toInt());
        }
        if (const QVariant x = settings.value(QStringLiteral("x")); x.isValid())
            window->setX(x.toInt());
        if (const QVariant y = settings.value(QStringLiteral("y")); y.isValid())
            window->setY(y.toInt());
        const QVariant stored = settings.value(QStringLiteral("visibility"));
        const int visibility
            = stored.isValid() && isStoredVisibility(stored.toInt()) ? stored.toInt() : int(QWindow::Windowed);
        window->setVisibility(static_cast<QWindow::Visibility>(visibility));
    }

    auto *saveTimer = new QTimer(window);
    saveTimer->setSingleShot(true);
    saveTimer->setInterval(windowGeometrySaveDelayMs);
    QObject::connect(saveTimer, &QTimer::timeout, window, [window] { saveWindowGeometry(window); });
    const auto restart = [saveTimer] { saveTimer->start(); };
    QObject::connect(window, &QWindow::widthChanged, saveTimer, restart);
    QObject::connect(window, &QWindow::heightChanged, saveTimer, restart);
    QObject::connect(window, &QWindow::xChanged, saveTimer, restart);
    QObject::connect(window, &QWindow::yChanged, saveTimer, restart);
    QObject::connect(window, &QWindow::visibilityChanged, saveTimer, restart);
    window->installEventFilter(new SaveOnClose(window, saveTimer));
}

void saveWindowGeometry(QQuickWindow *window)
{
    if (!window)
        return;
    QSettings settings;
    settings.beginGroup(QStringLiteral("window"));
    const int visibility = window->visibility();
    if (!isStoredVisibility(visibility))
        return;
    settings.setValue(QStringLiteral("visibility"), visibility);
    if (visibility != QWindow::Windowed)
        return;
    settings.setValue(QStringLiteral("width"), window->width());
    settings.setValue(QStringLiteral("height"), window->height());
    settings.setValue(QStringLiteral("x"), window->x());
    settings.setValue(QStringLiteral("y"), window->y());
}
