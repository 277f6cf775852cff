#pragma once

#include <QObject>
#include <QTcpServer>

class Settings;
class TaskManager;

// What the QML tests cannot do from QML: switch the system palette, put a
// task that never ends into the real queue, keep the pending-task file from
// being written, and serve an update manifest on the loopback interface.
class TestHelper : public QObject
{
    Q_OBJECT

public:
    TestHelper(Settings *settings, TaskManager *tasks, QObject *parent = nullptr);

    // Light or dark application palette, as the system would switch it.
    Q_INVOKABLE void setDarkPalette(bool dark);
    // Submits a task whose work never reports an end; returns its id. A
    // resumable one goes into the pending-task file.
    Q_INVOKABLE QString submitEndlessTask(const QString &title, bool resumable = false);
    // A folder in the place of the pending-task file refuses its writes.
    Q_INVOKABLE void blockPendingFile(bool blocked);
    // Serves `manifest` (JSON text) to every request and points the update
    // checker's manifest setting at it.
    Q_INVOKABLE void serveManifest(const QString &manifest);

private:
    Settings *m_settings;
    TaskManager *m_tasks;
    QTcpServer m_server;
    QByteArray m_manifest;
};
