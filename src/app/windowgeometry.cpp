#include "app/windowgeometry.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

bool isStoredVisibility(int visibility)
{
    return visibility == QWindow::Windowed || visibility == QWindow::Maximized || visibility == QWindow::FullScreen;
}

// The screens' usable area together; a desktop size when no screen is known.
QRect availableArea()
{
    QRect area;
    for (const QScreen *screen : QGuiApplication::screens())
        area = area.united(screen->availableGeometry());
    return area.isValid() ? area : QRect(0, 0, 1920, 1080);
}

// A stored number limited to [low, high]; nothing when absent or not a finite number.
std::optional<int> storedInt(const QVariant &value, int low, int high)
{
    if (!value.isValid())
        return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return int(std::clamp(number, double(low), double(std::max(low, high))));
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
    { }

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
        // The stored values may come from another monitor setup, or be
        // damaged: the window is kept within the screens there are now.
        const QRect area = availableArea();
        const auto width
            = storedInt(settings.value(QStringLiteral("width")), std::min(200, area.width()), area.width());
        const auto height
            = storedInt(settings.value(QStringLiteral("height")), std::min(200, area.height()), area.height());
        if (width && height) {
            window->setWidth(*width);
            window->setHeight(*height);
        }
        const int shownWidth = std::min(window->width(), area.width());
        const int shownHeight = std::min(window->height(), area.height());
        if (const auto x = storedInt(settings.value(QStringLiteral("x")), area.left(), area.right() + 1 - shownWidth))
            window->setX(*x);
        if (const auto y = storedInt(settings.value(QStringLiteral("y")), area.top(), area.bottom() + 1 - shownHeight))
            window->setY(*y);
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
