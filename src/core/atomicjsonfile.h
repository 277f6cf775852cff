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
// The same for a JSON text made by the caller.
bool writeText(const QString &path, const QByteArray &json, const char *owner);

// The top-level object of the file; nothing when the file is missing,
// unreadable, not JSON, not an object or set aside as too large.
std::optional<QJsonObject> read(const QString &path);

// Files of this program past this size are damaged or not its own: reading
// one whole would hold the window for many seconds and take gigabytes.
inline constexpr qint64 MaxReadBytes = 32 * 1024 * 1024;

// When the file at path is larger than limit, renames it to
// "<path>.too-large-<UTC time stamp>" so that it is neither read nor lost,
// logs "<owner>: set aside <path> (<n> bytes)" and answers true.
bool setAsideIfTooLarge(const QString &path, qint64 limit, const char *owner);

// The folder of one kind of per-paper cache, <AppData>/cache/<kind>,
// created with its parents when missing.
QString cacheDirectory(QLatin1StringView kind);

} // namespace AtomicJsonFile
