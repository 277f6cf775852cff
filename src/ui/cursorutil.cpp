/*
 * Gives items a hand cursor drawn from an icon and manages one application-wide override cursor.
 * Hand cursors are rendered on first request and then served from a cache keyed by icon path. The
 * override is guarded by a flag, so pushes and pops need not be balanced by the caller.
 */
#include "ui/cursorutil.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QQuickItem>
#include <QScreen>

#include <cmath>

namespace {

constexpr int iconUnits = 24;
const QString openHandIcon = QStringLiteral(":/icons/cursor-hand-open.svg");
const QString grabHandIcon = QStringLiteral(":/icons/cursor-hand-grab.svg");

// Starts at 1.0, so the result is not below 1 even when no screen is listed.
qreal largestDevicePixelRatio()
{
    qreal ratio = 1.0;
    const auto screens = QGuiApplication::screens();
    for (const QScreen *screen : screens)
        ratio = std::max(ratio, screen->devicePixelRatio());
    return ratio;
}

} // namespace

CursorUtil::CursorUtil(QObject *parent)
    : QObject(parent)
{ }

void CursorUtil::setPanCursor(QQuickItem *item, bool grabbing)
{
    if (!item)
        return;
    item->setCursor(grabbing ? cursorFromIcon(grabHandIcon, Qt::ClosedHandCursor)
                             : cursorFromIcon(openHandIcon, Qt::OpenHandCursor));
}

void CursorUtil::clearCursor(QQuickItem *item)
{
    if (item)
        item->unsetCursor();
}

// While one override is up a further push is ignored, even with another shape; the first shape
// stays until the pop.
void CursorUtil::pushOverrideCursor(int shape)
{
    if (m_overridden)
        return;
    QGuiApplication::setOverrideCursor(QCursor(static_cast<Qt::CursorShape>(shape)));
    m_overridden = true;
}

void CursorUtil::popOverrideCursor()
{
    // The override stack belongs to the whole application: a restore without a push of our own
    // would take off somebody else's cursor.
    if (!m_overridden)
        return;
    QGuiApplication::restoreOverrideCursor();
    m_overridden = false;
}

QCursor CursorUtil::cursorFromIcon(const QString &path, Qt::CursorShape fallback)
{
    const auto cached = m_cursors.constFind(path);
    if (cached != m_cursors.constEnd())
        return cached.value();

    // The ratio of the sharpest screen at first use holds for the run.
    const qreal ratio = largestDevicePixelRatio();
    // At a ratio of 1.5 the icon is drawn 36 pixels wide; the ratio set on the pixmap below brings
    // it back to 24 units, with the hot spot at its middle, 12, 12.
    const int side = static_cast<int>(std::lround(iconUnits * ratio));
    QImageReader reader(path);
    reader.setScaledSize(QSize(side, side));
    const QImage image = reader.read();

    QCursor cursor(fallback);
    if (!image.isNull()) {
        QPixmap pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(ratio);
        cursor = QCursor(pixmap, iconUnits / 2, iconUnits / 2);
    }
    // The fallback is cached too, so an unreadable icon is not tried again, and a later call with
    // another fallback still gets the first one.
    m_cursors.insert(path, cursor);
    return cursor;
}
