/*
 * Feeds the real task queue with work that does nothing by itself: submit() hands over an empty
 * function, and the test then moves the task by its id through progress(), note() and finish(). A
 * resumable task carries its titles in its resume object, which the resumer registered in the
 * constructor turns into another submit(). The pending-task file has to be written before the
 * queue is built, which is why that method is static.
 */
#include "panelshelper.h"

#include "tasks/taskmanager.h"
#include "tasks/taskstore.h"

#include <QFile>

namespace {

PendingTask pendingTask(
    const QString &id, Tasks::Kind kind, const QString &title, const QString &paperTitle, int steps, int done)
{
    PendingTask task;
    task.id = id;
    task.spec.kind = kind;
    task.spec.title = title;
    task.spec.paperTitle = paperTitle;
    task.spec.steps = steps;
    task.done = done;
    // The resume object carries the title, from which the resumer names the new task; a non-empty
    // object is also what marks work here as resumable.
    task.spec.resume = QJsonObject { { QStringLiteral("title"), title } };
    return task;
}

} // namespace

PanelsHelper::PanelsHelper(TaskManager *tasks, QObject *parent)
    : QObject(parent)
    , m_tasks(tasks)
{
    // Retrying or resuming scripted work submits it again as a new task.
    const auto resumer = [this](Tasks::Kind kind) {
        // The resumed task is a new one with 0 steps, whatever the old one had done, and is
        // resumable again. An empty id from submit() means the queue did not take it, which is
        // reported as false; the count rises either way.
        return [this, kind](const QJsonObject &resume) {
            ++m_resumed;
            const QString title = resume.value(u"title").toString();
            return !submit(Tasks::kindKey(kind), title, resume.value(u"paperTitle").toString(), 0, true).isEmpty();
        };
    };
    m_tasks->registerResumer(Tasks::Kind::Other, resumer(Tasks::Kind::Other));
    m_tasks->registerResumer(Tasks::Kind::Translate, resumer(Tasks::Kind::Translate));
}

void PanelsHelper::writePendingFile()
{
    // p1 is partly done, at 3 of 10 steps, p2 has no step count and no paper, and p3 has not
    // begun, which gives the lists three different rows to show.
    TaskStore::save({
        pendingTask(QStringLiteral("p1"), Tasks::Kind::Translate, QStringLiteral("Translate paragraphs"),
            QStringLiteral("Attention Is All You Need"), 10, 3),
        pendingTask(
            QStringLiteral("p2"), Tasks::Kind::LibraryAnalysis, QStringLiteral("Library analysis"), QString(), 0, 0),
        pendingTask(QStringLiteral("p3"), Tasks::Kind::Translate, QStringLiteral("Translate figures"),
            QStringLiteral("BERT"), 4, 0),
    });
}

QString PanelsHelper::submit(
    const QString &kind, const QString &title, const QString &paperTitle, int steps, bool resumable)
{
    TaskSpec spec;
    spec.kind = Tasks::kindFromKey(kind);
    spec.title = title;
    spec.paperTitle = paperTitle;
    spec.steps = steps;
    // Every scripted task is its own work, never a duplicate of another.
    static int serial = 0;
    spec.exclusiveKey = QStringLiteral("scripted-%1").arg(++serial);
    if (resumable)
        spec.resume = QJsonObject { { QStringLiteral("title"), title }, { QStringLiteral("paperTitle"), paperTitle } };
    return m_tasks->submit(spec, [] {});
}

void PanelsHelper::progress(const QString &id, int done, int total)
{
    m_tasks->setProgress(id, done, total);
}

void PanelsHelper::note(const QString &id, const QString &text)
{
    m_tasks->setNote(id, text);
}

void PanelsHelper::finish(const QString &id, bool ok, const QString &error)
{
    m_tasks->finish(id, ok, error);
}

int PanelsHelper::interruptAll()
{
    return m_tasks->interruptAll();
}

bool PanelsHelper::pendingFileExists() const
{
    return QFile::exists(TaskStore::filePath());
}

QString PanelsHelper::screenshotDir() const
{
    return qEnvironmentVariable("PANELS_SCREENSHOT_DIR");
}
