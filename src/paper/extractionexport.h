#pragma once

#include <QFuture>
#include <QString>

// "Export extracted text": the splitter's diagnostic of a whole document,
// written to a file off the GUI thread.
namespace ExtractionExport {

// Opens `source` in a text document of the calling thread's own, runs the
// pipeline once and writes its diagnostic to `destination` through a save
// file. Returns an empty text on success, else what went wrong.
QString write(const QString &source, const QString &password, const QString &destination);

// `write` on the global thread pool; the future carries its answer.
QFuture<QString> writeAsync(const QString &source, const QString &password, const QString &destination);

} // namespace ExtractionExport
