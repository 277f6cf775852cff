#pragma once

#include <QObject>
#include <QTemporaryDir>
#include <QUrl>

// What the research pane tests cannot do from QML: name a file in a
// temporary folder and read back what was written there.
class ResearchTestHelper : public QObject
{
    Q_OBJECT

public:
    explicit ResearchTestHelper(QObject *parent = nullptr);

    Q_INVOKABLE QUrl fileUrl(const QString &name) const;
    // Empty when the file does not exist.
    Q_INVOKABLE QString readFile(const QUrl &url) const;

private:
    QTemporaryDir m_dir;
};
