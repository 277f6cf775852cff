/*
 * Keeps the unfinished tasks of one run for the next as a single JSON file. Reading goes through a
 * size check, a parse and a filter on each entry, and leaves an entry's compact text attached to
 * it; writing joins those texts, so an entry that was read earlier is copied rather than
 * serialised again. Nothing is remembered between calls: the path is worked out anew each time,
 * and the file is the only shared state.
 */
#include "tasks/taskstore.h"

#include "core/atomicjsonfile.h"
#include "core/filereplacement.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <utility>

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
        // An array element that is not an object arrives here as an empty object, gets an empty id
        // and is dropped by the test below.
        PendingTask task = PendingTask::fromJson(entry.toObject());
        if (!task.id.isEmpty() && !task.spec.resume.isEmpty()) {
            // Made from the parsed task, so fields that fromJson() does not know are gone from it.
            // save() prefers this text to the fields: code that changes a loaded task must clear
            // or remake it, or the old values are written.
            task.compactJson = QJsonDocument(task.toJson()).toJson(QJsonDocument::Compact);
            tasks.append(std::move(task));
        }
    }
    return tasks;
}

bool save(const QList<PendingTask> &tasks)
{
    // Composed as text: a long list is mostly entries read from the file,
    // whose compact form is at hand.
    const QJsonObject head {
        { QStringLiteral("version"), 1 },
        { QStringLiteral("savedAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate) },
    };
    QByteArray bytes = QJsonDocument(head).toJson(QJsonDocument::Compact);
    // The head is text such as {"savedAt":"...","version":1}; without its brace the next piece
    // continues the same object, and "]}" closes it at the end.
    bytes.chop(1); // the closing brace
    bytes += ",\"tasks\":[";
    bool first = true;
    for (const PendingTask &task : tasks) {
        if (task.spec.resume.isEmpty())
            continue;
        // True only before the first entry written, not the first in the list, so skipped entries
        // leave no stray comma.
        if (!std::exchange(first, false))
            bytes += ',';
        bytes += task.compactJson.isEmpty() ? QJsonDocument(task.toJson()).toJson(QJsonDocument::Compact)
                                            : task.compactJson;
    }
    bytes += "]}";

    const QString path = filePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    FileReplacement file(path);
    if (!file.open()) {
        qWarning("TaskStore: cannot write %s: %s", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    if (!file.write(bytes)) {
        qWarning("TaskStore: short write to %s: %s", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    if (!file.commit()) {
        qWarning("TaskStore: cannot move %s into place: %s", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    return true;
}

void remove()
{
    QFile::remove(filePath());
}

} // namespace TaskStore
