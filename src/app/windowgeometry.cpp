#include "app/windowgeometry.h"

#include "core/settingsfilewrites.h"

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

// The screen a stored position lies on; the window's own screen (the
// primary one for a new window) when none is stored or the screen is gone.
QScreen *screenFor(const QWindow *window, std::optional<int> x, std::optional<int> y)
{
    if (x && y) {
        if (QScreen *screen = QGuiApplication::screenAt(QPoint(*x, *y)))
            return screen;
    }
    if (QScreen *screen = window->screen())
        return screen;
    return QGuiApplication::primaryScreen();
}

QRect usableArea(const QScreen *screen)
{
    const QRect area = screen ? screen->availableGeometry() : QRect();
    return area.isValid() ? area : QRect(0, 0, 1920, 1080);
}

// The window's client geometry made to fit the area with its frame: no
// larger than the area less the frame, and moved inside it.
QRect fitted(QRect geometry, const QRect &area, const QMargins &frame)
{
    const int roomW = std::max(1, area.width() - frame.left() - frame.right());
    const int roomH = std::max(1, area.height() - frame.top() - frame.bottom());
    geometry.setSize(geometry.size().boundedTo(QSize(roomW, roomH)));
    const int left = area.left() + frame.left();
    const int top = area.top() + frame.top();
    geometry.moveTo(std::clamp(geometry.x(), left, left + roomW - geometry.width()),
        std::clamp(geometry.y(), top, top + roomH - geometry.height()));
    return geometry;
}

void applyGeometry(QWindow *window, const QRect &geometry)
{
    if (window->size() != geometry.size()) {
        window->setWidth(geometry.width());
        window->setHeight(geometry.height());
    }
    if (window->position() != geometry.topLeft()) {
        window->setX(geometry.x());
        window->setY(geometry.y());
    }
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

// A window manager draws its frame only once the window is shown, so the
// frame's size is known at the first exposure: a window that then reaches
// past the screen's usable area is fitted once more, and the filter goes.
class FitOnFirstExposure : public QObject
{
public:
    explicit FitOnFirstExposure(QQuickWindow *window)
        : QObject(window)
        , m_window(window)
    { }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed()) {
            if (m_window->visibility() == QWindow::Windowed) {
                const QRect area = usableArea(m_window->screen());
                applyGeometry(m_window, fitted(m_window->geometry(), area, m_window->frameMargins()));
            }
            deleteLater();
        }
        return false;
    }

private:
    QQuickWindow *m_window;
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
        // damaged, and the declared size may be larger than a laptop's
        // screen: the window, frame included, is kept within the usable area
        // of one screen, the one it was on when that one is still there.
        constexpr int far = 1 << 24;
        const auto width = storedInt(settings.value(QStringLiteral("width")), 200, far);
        const auto height = storedInt(settings.value(QStringLiteral("height")), 200, far);
        const auto x = storedInt(settings.value(QStringLiteral("x")), -far, far);
        const auto y = storedInt(settings.value(QStringLiteral("y")), -far, far);
        QRect geometry = window->geometry();
        if (width && height)
            geometry.setSize(QSize(*width, *height));
        geometry.moveTo(x.value_or(geometry.x()), y.value_or(geometry.y()));
        const QRect area = usableArea(screenFor(window, x, y));
        applyGeometry(window, fitted(geometry, area, window->frameMargins()));
        const QVariant stored = settings.value(QStringLiteral("visibility"));
        const int visibility
            = stored.isValid() && isStoredVisibility(stored.toInt()) ? stored.toInt() : int(QWindow::Windowed);
        window->installEventFilter(new FitOnFirstExposure(window));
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
    if (visibility == QWindow::Windowed) {
        settings.setValue(QStringLiteral("width"), window->width());
        settings.setValue(QStringLiteral("height"), window->height());
        settings.setValue(QStringLiteral("x"), window->x());
        settings.setValue(QStringLiteral("y"), window->y());
    }
    SettingsFileWrites::sync(settings);
}
