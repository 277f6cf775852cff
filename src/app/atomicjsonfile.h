#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// Small JSON files that must survive a crash: written whole through a
// temporary file and an atomic replace, read back leniently.
namespace AtomicJsonFile {

// Writes object as compact JSON to path, creating the folder when needed.
// A failure is logged as "<owner>: cannot open <path>: <why>" or
// "<owner>: commit failed for <path>: <why>" and answers false; the file on
// disk is then left as it was.
bool write(const QString &path, const QJsonObject &object, const char *owner);

// The top-level object of the file; nothing when the file is missing,
// unreadable, not JSON or not an object.
std::optional<QJsonObject> read(const QString &path);

// The folder of one kind of per-paper cache, <AppData>/cache/<kind>,
// created with its parents when missing.
QString cacheDirectory(QLatin1StringView kind);

} // namespace AtomicJsonFile
