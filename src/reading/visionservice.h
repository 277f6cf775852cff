#pragma once

#include <QObject>
#include <QPointer>

class PaperController;
class Settings;
class TaskManager;

// Reading a rendered page with a vision model. Not built yet: a request ends
// in Failed with a message saying so.
class VisionService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY statusChanged)
    Q_PROPERTY(QString defaultSystemPrompt READ defaultSystemPrompt CONSTANT)

public:
    enum Status { Idle = 0, Rendering = 1, Generating = 2, Done = 3, Failed = 4 };
    Q_ENUM(Status)

    VisionService(Settings *settings, PaperController *paper, QObject *parent = nullptr)
        : QObject(parent)
    {
        Q_UNUSED(settings);
        Q_UNUSED(paper);
    }

    Status status() const { return m_status; }
    QString lastError() const { return m_lastError; }
    QString defaultSystemPrompt() const
    {
        return QStringLiteral("Read the page image and explain its figures, tables and equations.");
    }

    // Registers no resumer yet: pending tasks of these kinds stay pending.
    void setTasks(TaskManager *tasks) { Q_UNUSED(tasks); }

    Q_INVOKABLE void readPage(int page)
    {
        Q_UNUSED(page);
        m_status = Failed;
        m_lastError = tr("Page reading is not available in this version yet.");
        Q_EMIT statusChanged();
    }

Q_SIGNALS:
    void statusChanged();

private:
    Status m_status = Idle;
    QString m_lastError;
};
