#pragma once

#include <QObject>
#include <QPointer>

class QQuickItem;

// Cursor helper for the QML screens. This first version only holds its two
// fields; the screens that set cursors fill it in.
class CursorUtil : public QObject
{
    Q_OBJECT

public:
    explicit CursorUtil(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

private:
    QPointer<QQuickItem> m_item;
    bool m_overridden = false;
};
