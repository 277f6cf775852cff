/*
 * Loads a document, has the splitter dump its extraction as UTF-8 and replaces the destination
 * file with it, on the calling thread or on a pool thread.
 */
#include "paper/extractionexport.h"

#include "core/filereplacement.h"
#include "paper/paragraphsplitter.h"
#include "paper/pdftextdocument.h"

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

namespace ExtractionExport {

QString write(const QString &source, const QString &password, const QString &destination)
{
    PdfTextDocument document;
    const PdfTextDocument::Error error = document.load(source, password);
    if (error != PdfTextDocument::Error::None)
        return PdfTextDocument::errorString(error);
    const QByteArray bytes = ParagraphSplitter::dumpExtraction(document).toUtf8();

    // The chain stops at the first failure, so commit runs only after a successful open and write.
    FileReplacement file(destination);
    if (!file.open() || !file.write(bytes) || !file.commit())
        return file.errorString();
    return {};
}

QFuture<QString> writeAsync(const QString &source, const QString &password, const QString &destination)
{
    // The strings are copied into the task, so the caller's may go away before it runs.
    return QtConcurrent::run(write, source, password, destination);
}

} // namespace ExtractionExport
