#pragma once

#include <QObject>

// The folder pane's model. Not built yet: no folder is ever open.
class Library : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentFolder READ currentFolder NOTIFY currentFolderChanged)

public:
    explicit Library(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    QString currentFolder() const { return {}; }
    Q_INVOKABLE void openFolder(const QString &url) { Q_UNUSED(url); }

Q_SIGNALS:
    void currentFolderChanged();
};
