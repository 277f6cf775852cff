#pragma once

#include "paper/pdftextlayer.h"

#include <QString>

#include <memory>

namespace Poppler {
class Document;
}

// A PDF opened by the text engine for reading its text layer. Each thread
// that reads text keeps a document of its own; one object is never shared
// between threads.
class PdfTextDocument
{
public:
    PdfTextDocument();
    ~PdfTextDocument();
    PdfTextDocument(const PdfTextDocument &) = delete;
    PdfTextDocument &operator=(const PdfTextDocument &) = delete;

    enum class Error { None, FileNotFound, InvalidFileFormat, IncorrectPassword };

    // Opens a file (a local path, or a resource path starting with ':').
    Error load(const QString &path, const QString &password = QString());
    void close();
    bool isLoaded() const;
    int pageCount() const;
    QString path() const { return m_path; }

    // The text layer of one page; an empty layer for a page out of range.
    PdfTextLayer layer(int page, bool withLinks = false) const;

    // Only the link areas of one page.
    QList<PdfSelection::LinkArea> links(int page) const;

    // The user-visible sentence for a failed load.
    static QString errorString(Error error);

private:
    std::unique_ptr<Poppler::Document> m_document;
    QString m_path;
};
