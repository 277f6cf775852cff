#pragma once

#include "reading/section.h"

#include <QList>
#include <QObject>
#include <QPointer>

class PaperController;
class Settings;
class TaskManager;

// Replaces the built-in paragraph split of the open paper by the structure
// a GROBID service finds, as a task of the task queue.
class StructureService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)

public:
    StructureService(Settings *settings, PaperController *paper, QObject *parent = nullptr);
    ~StructureService() override;

    void setTasks(TaskManager *tasks);

    bool isBusy() const { return false; }
    QString lastError() const { return m_lastError; }

public Q_SLOTS:
    void cancel();

Q_SIGNALS:
    void busyChanged();
    void lastErrorChanged();
    void upgraded();
    void outlineExtracted(const QList<Section> &sections);

private:
    QPointer<Settings> m_settings;
    QPointer<PaperController> m_paper;
    QString m_lastError;
};
