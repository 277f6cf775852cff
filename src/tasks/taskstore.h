#pragma once

#include "tasks/tasktypes.h"

#include <QList>
#include <QString>

struct WriteError;

// Reader and writer of the pending-task file, <AppData>/tasks/pending.json:
// the unfinished tasks that the next run offers to resume.
namespace TaskStore {

// A file past this size is set aside unread (AtomicJsonFile::setAsideIfTooLarge).
inline constexpr qint64 MaxFileBytes = 8 * 1024 * 1024;
// A few hundred entries parse in a few milliseconds; TaskManager reads a
// larger file on the thread pool.
inline constexpr qint64 ReadAtOnceBytes = 256 * 1024;

QString filePath();
// 0 when there is no file.
qint64 fileSize();
// A missing, unreadable or malformed file reads as an empty list, silently.
// Entries without an id or without a resume object are skipped. Safe on any
// thread.
QList<PendingTask> load();
// Replaces the file atomically: a crash or a failed write leaves either the old
// or the new content, never a truncated file. Entries without a resume object
// are left out. True when the new content is in place; else why says why, when given.
bool save(const QList<PendingTask> &tasks, WriteError *why = nullptr);
// A missing file is no error.
void remove();

} // namespace TaskStore
