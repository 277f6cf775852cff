#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class AnalysisListModel;
class AnalysisStore;
class PaperSource;
class ProjectProfileController;
class Settings;
class TaskManager;

// Batch interpretation of a project's papers. Not built yet: no batch runs.
class BatchAnalysisService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY progressChanged)
    Q_PROPERTY(int total READ total NOTIFY progressChanged)
    Q_PROPERTY(int done READ done NOTIFY progressChanged)
    Q_PROPERTY(int failed READ failed NOTIFY progressChanged)
    Q_PROPERTY(int skipped READ skipped NOTIFY progressChanged)
    Q_PROPERTY(bool deepMode READ deepMode NOTIFY progressChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool canRun READ canRun NOTIFY progressChanged)

public:
    BatchAnalysisService(Settings *settings, AnalysisStore *store, ProjectProfileController *profile,
                         PaperSource *source, AnalysisListModel *list, QObject *parent = nullptr)
        : QObject(parent)
    {
        Q_UNUSED(settings);
        Q_UNUSED(store);
        Q_UNUSED(profile);
        Q_UNUSED(source);
        Q_UNUSED(list);
    }

    bool isBusy() const { return false; }
    int total() const { return 0; }
    int done() const { return 0; }
    int failed() const { return 0; }
    int skipped() const { return 0; }
    bool deepMode() const { return false; }
    QString status() const { return {}; }
    bool canRun() const { return false; }

    Q_INVOKABLE void startPending() { }
    Q_INVOKABLE void startItems(const QStringList &itemIds, bool force = false)
    {
        Q_UNUSED(itemIds);
        Q_UNUSED(force);
    }
    Q_INVOKABLE void startDeepItems(const QStringList &itemIds, bool force = false)
    {
        Q_UNUSED(itemIds);
        Q_UNUSED(force);
    }
    Q_INVOKABLE void retryFailed() { }
    Q_INVOKABLE void cancel() { }

    // Registers no resumer yet: pending tasks of these kinds stay pending.
    void setTasks(TaskManager *tasks) { Q_UNUSED(tasks); }

Q_SIGNALS:
    void progressChanged();
    void statusChanged();

};
