#pragma once

#include <QByteArray>
#include <QString>

// Work a per-paper cache made while its file could not be read. It may not
// replace that file, which holds what the reader has not seen, and it may not
// live only in memory until the quit either: it is written beside the file,
// as "<file>.held" in the file's own format, each write holding all of it so
// far. Once the file reads again, at the next start or within the run, the
// cache merges the held work into it in its own way, writes the file and
// drops the side file.
namespace HeldWork {

// "<file>.held"; empty for an empty file path.
QString pathOf(const QString &file);
// Writes json as the work held beside file; a failure is logged as by
// AtomicJsonFile::writeText and answers false.
bool write(const QString &file, const QByteArray &json, const char *owner);
// Drops the work held beside file, once the file holds it; nothing when there
// is none.
void drop(const QString &file, const char *owner);

} // namespace HeldWork
