#include "tasks/taskstore.h"

#include "app/atomicjsonfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

namespace TaskStore {

QString filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/tasks/pending.json");
}

qint64 fileSize()
{
    return QFileInfo(filePath()).size();
}

QList<PendingTask> load()
{
    QList<PendingTask> tasks;
    QFile file(filePath());
    // Thousands of waiting tasks fit in a fraction of this; a larger list would
    // hold the window at start-up.
    if (AtomicJsonFile::setAsideIfTooLarge(file.fileName(), MaxFileBytes, "TaskStore")
        || !file.open(QIODevice::ReadOnly))
        return tasks;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return tasks;
    const QJsonArray entries = document.object().value(u"tasks").toArray();
    for (const QJsonValue &entry : entries) {
        PendingTask task = PendingTask::fromJson(entry.toObject());
        if (!task.id.isEmpty() && !task.spec.resume.isEmpty())
            tasks.append(std::move(task));
    }
    return tasks;
}

bool save(const QList<PendingTask> &tasks)
{
    QJsonArray entries;
    for (const PendingTask &task : tasks) {
        if (!task.spec.resume.isEmpty())
            entries.append(task.toJson());
    }
    const QJsonObject root {
        { QStringLiteral("version"), 1 },
        { QStringLiteral("savedAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate) },
        { QStringLiteral("tasks"), entries },
    };
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Compact);

    const QString path = filePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning("TaskStore: cannot write %s: %s", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        qWarning("TaskStore: short write to %s", qPrintable(path));
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        qWarning("TaskStore: cannot move %s into place", qPrintable(path));
        return false;
    }
    return true;
}

void remove()
{
    QFile::remove(filePath());
}

} // namespace TaskStore
