#pragma once

#include "reading/section.h"

#include <QObject>
#include <QPointer>

class PaperController;
class Settings;
class TaskManager;

// Outline of the open paper. Not built yet: it keeps no outline and never
// reports one as generated.
class TocService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(Source source READ source NOTIFY statusChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY statusChanged)
    Q_PROPERTY(QString defaultSystemPrompt READ defaultSystemPrompt CONSTANT)

public:
    enum Status { Idle = 0, Generating = 1, Done = 2, Failed = 3 };
    Q_ENUM(Status)
    enum Source { NoSource = 0, Structural = 1, Llm = 2 };
    Q_ENUM(Source)

    TocService(Settings *settings, PaperController *paper, QObject *parent = nullptr)
        : QObject(parent)
    {
        Q_UNUSED(settings);
        Q_UNUSED(paper);
    }

    Status status() const { return Idle; }
    Source source() const { return NoSource; }
    QString lastError() const { return {}; }
    QString defaultSystemPrompt() const
    {
        return QStringLiteral("Extract the section outline of the paper as a JSON object.");
    }

    // Registers no resumer yet: pending tasks of these kinds stay pending.
    void setTasks(TaskManager *tasks) { Q_UNUSED(tasks); }

public Q_SLOTS:
    void adoptStructuredOutline(const QList<Section> &sections) { Q_UNUSED(sections); }

Q_SIGNALS:
    void statusChanged();

};
