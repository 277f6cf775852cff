#include "paper/extractionexport.h"

#include "paper/paragraphsplitter.h"
#include "paper/pdftextdocument.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

namespace ExtractionExport {

QString write(const QString &source, const QString &password, const QString &destination)
{
    PdfTextDocument document;
    const PdfTextDocument::Error error = document.load(source, password);
    if (error != PdfTextDocument::Error::None)
        return PdfTextDocument::errorString(error);
    const QByteArray bytes = ParagraphSplitter::dumpExtraction(document).toUtf8();

    QSaveFile file(destination);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // A short write, a failed flush or a failed rename all leave the old file
    // in place and count as a failure, never as a written export.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

QFuture<QString> writeAsync(const QString &source, const QString &password, const QString &destination)
{
    return QtConcurrent::run(write, source, password, destination);
}

} // namespace ExtractionExport
