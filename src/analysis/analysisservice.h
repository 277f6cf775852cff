#pragma once

#include <QObject>
#include <QPointer>

class AnalysisStore;
class PaperController;
class ProjectProfileController;
class Settings;
class TaskManager;

// Interpretations of the open paper. Not built yet: it only keeps the title
// of the open paper, which the interpretation pane shows.
class AnalysisService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString paperTitle READ paperTitle WRITE setPaperTitle NOTIFY paperChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)

public:
    enum Status { Idle = 0, Running = 1, Done = 2, Failed = 3 };
    Q_ENUM(Status)

    AnalysisService(Settings *settings, PaperController *paper, AnalysisStore *store,
                    ProjectProfileController *profile, QObject *parent = nullptr)
        : QObject(parent)
    {
        Q_UNUSED(settings);
        Q_UNUSED(paper);
        Q_UNUSED(store);
        Q_UNUSED(profile);
    }

    QString paperTitle() const { return m_paperTitle; }
    void setPaperTitle(const QString &title)
    {
        if (title == m_paperTitle)
            return;
        m_paperTitle = title;
        Q_EMIT paperChanged();
    }
    Status status() const { return Idle; }

    // Registers no resumer yet: pending tasks of these kinds stay pending.
    void setTasks(TaskManager *tasks) { Q_UNUSED(tasks); }

Q_SIGNALS:
    void paperChanged();
    void statusChanged();

private:
    QString m_paperTitle;
};
