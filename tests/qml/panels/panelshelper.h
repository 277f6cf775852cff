#pragma once

#include <QObject>
#include <QString>

class TaskManager;

// What the panel tests cannot do from QML: put scripted tasks into the real
// queue and drive them, and look at the pending-task file.
class PanelsHelper : public QObject
{
    Q_OBJECT

public:
    explicit PanelsHelper(TaskManager *tasks, QObject *parent = nullptr);

    // Writes the pending-task file the next queue reads at construction:
    // three interrupted tasks, the oldest first.
    static void writePendingFile();

    // Submits a task of the kind (a kind key) that runs until finished or
    // cancelled; a resumable one can be retried. Returns its id.
    Q_INVOKABLE QString submit(
        const QString &kind, const QString &title, const QString &paperTitle, int steps, bool resumable);
    Q_INVOKABLE void progress(const QString &id, int done, int total);
    Q_INVOKABLE void note(const QString &id, const QString &text);
    Q_INVOKABLE void finish(const QString &id, bool ok, const QString &error);
    // The queue's quit step: active resumable tasks become interrupted.
    Q_INVOKABLE int interruptAll();
    Q_INVOKABLE bool pendingFileExists() const;
    // Where the look-at-it tests save their pictures; empty: do not save.
    Q_INVOKABLE QString screenshotDir() const;
    // How many resume objects the scripted resumer took.
    Q_INVOKABLE int resumedCount() const { return m_resumed; }

private:
    TaskManager *m_tasks;
    int m_resumed = 0;
};
