#pragma once

#include <QCursor>
#include <QHash>
#include <QObject>

class QQuickItem;

// The pointer shapes a QML mouse area cannot give by itself: an
// application-wide override cursor for the length of a drag, and the hand
// cursors of the page view's hand tool, drawn from the module's own icons.
class CursorUtil : public QObject
{
    Q_OBJECT

public:
    explicit CursorUtil(QObject *parent = nullptr);

    // The open hand, or the grabbing hand while `grabbing`, as the item's own cursor.
    Q_INVOKABLE void setPanCursor(QQuickItem *item, bool grabbing);
    Q_INVOKABLE void clearCursor(QQuickItem *item);
    // At most one cursor of this object is ever on the override stack.
    Q_INVOKABLE void pushOverrideCursor(int shape);
    Q_INVOKABLE void popOverrideCursor();

    // The cursor drawn from the icon at `path`, made once per path; the
    // standard `fallback` shape when the icon cannot be read.
    QCursor cursorFromIcon(const QString &path, Qt::CursorShape fallback);

private:
    QHash<QString, QCursor> m_cursors;
    bool m_overridden = false;
};
