/*
 * Walks an item tree each time the watched window synchronises its scene graph and stores one list
 * of rectangles per frame until takeFrames collects them. The walk may run on the render thread,
 * so the mutex guards the names, the root and the frames.
 */
#include "framegeometryprobe.h"

#include <QMutexLocker>
#include <QQuickItem>
#include <QQuickWindow>

FrameGeometryProbe::FrameGeometryProbe(QObject *parent)
    : QObject(parent)
{ }

FrameGeometryProbe::~FrameGeometryProbe()
{
    // Done before the members go, since the connected call uses the mutex and the lists.
    disconnect(m_sync);
}

void FrameGeometryProbe::watch(QQuickWindow *window, const QStringList &names)
{
    disconnect(m_sync);
    QMutexLocker lock(&m_mutex);
    m_names = names;
    // Forgets the followed item too, so follow() has to come after watch(); without a root,
    // record() stores nothing.
    m_root.clear();
    m_frames.clear();
    if (window) {
        // Direct: on a render thread this runs while the window's thread
        // waits for the synchronisation to end.
        m_sync = connect(
            window, &QQuickWindow::afterSynchronizing, this, [this] { record(); }, Qt::DirectConnection);
    }
}

void FrameGeometryProbe::follow(QQuickItem *root)
{
    QMutexLocker lock(&m_mutex);
    m_root = root;
}

QVariantList FrameGeometryProbe::takeFrames()
{
    QMutexLocker lock(&m_mutex);
    return std::exchange(m_frames, {});
}

void FrameGeometryProbe::record()
{
    QMutexLocker lock(&m_mutex);
    if (!m_root)
        return;
    QVariantList rects;
    QList<QQuickItem *> pending { m_root };
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        const QList<QQuickItem *> children = item->childItems();
        // Children are queued before the item is tested, so a named item is found beneath parents
        // that are not listed.
        pending.append(children);
        if (item == m_root || !item->isVisible() || !m_names.contains(item->objectName()))
            continue;
        const QVariant piece = item->property("piece");
        const qreal top = item->mapToItem(m_root, QPointF(0, 0)).y();
        QVariantMap rect {
            { QStringLiteral("name"), item->objectName() },
            { QStringLiteral("piece"), piece.isValid() ? piece.toInt() : -1 },
            { QStringLiteral("top"), top },
            { QStringLiteral("bottom"), top + item->height() },
        };
        // A text's laid-out lines: from below its top padding down by the
        // height of its content.
        const QVariant contentHeight = item->property("contentHeight");
        if (contentHeight.isValid()) {
            const qreal linesTop = top + item->property("topPadding").toReal();
            rect.insert(QStringLiteral("linesTop"), linesTop);
            rect.insert(QStringLiteral("linesBottom"), linesTop + contentHeight.toReal());
            rect.insert(QStringLiteral("length"), item->property("length"));
        }
        rects.append(rect);
    }
    // The QVariant wrapper keeps the frame as one entry; a bare list would be joined on item by
    // item. A frame without matches adds an empty list.
    m_frames.append(QVariant(rects));
}
