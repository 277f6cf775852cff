#pragma once

#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

class QQuickItem;
class QQuickWindow;

// Records where named items stand in each frame, read as the scene graph
// takes the frame in: the window's thread is held still then, so what is read
// is what that frame draws. A check run on frameSwapped cannot promise that
// with a render thread, where the signal reaches the window's thread late,
// after the items have moved on and before their layouts have caught up.
class FrameGeometryProbe : public QObject
{
    Q_OBJECT

public:
    explicit FrameGeometryProbe(QObject *parent = nullptr);
    ~FrameGeometryProbe() override;

    // Starts recording at each synchronisation of `window` the visible
    // descendants of the followed item whose object names are in `names`;
    // a null window stops.
    Q_INVOKABLE void watch(QQuickWindow *window, const QStringList &names);
    // The item whose descendants are read, and in whose coordinates.
    Q_INVOKABLE void follow(QQuickItem *root);
    // The frames recorded since the last call, oldest first. Each is a list
    // of { name, piece, top, bottom }, in the order the items were found,
    // with { linesTop, linesBottom, length } for a text's laid-out lines;
    // piece is -1 for an item without one.
    Q_INVOKABLE QVariantList takeFrames();

private:
    void record();

    QMetaObject::Connection m_sync;
    QMutex m_mutex;
    QStringList m_names;
    QPointer<QQuickItem> m_root;
    QVariantList m_frames;
};
