/*
 * Opens a PDF through Poppler and reads the text layer or the links of one page at a time. A load
 * drops the document held before and stores the new one only once it is open and unlocked. The
 * readers work from that stored document and give empty results while there is none.
 */
#include "paper/pdftextdocument.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <poppler/qt6/poppler-qt6.h>

namespace {

// The engine reports every oddity of a damaged file (a missing trailer, a bad
// xref table) line by line; a load error already says what the reader needs,
// so these lines stay out of the launch log.
void dropEngineMessage(const QString &, const QVariant &) { }

void quietEngine()
{
    // A function-local static is initialised once even when several threads construct documents
    // together.
    static const bool once = [] {
        Poppler::setDebugErrorFunction(dropEngineMessage, QVariant());
        return true;
    }();
    Q_UNUSED(once);
}

} // namespace

PdfTextDocument::PdfTextDocument()
{
    quietEngine();
}

// Defined here because the header only forward-declares Poppler::Document, which unique_ptr must
// see complete to delete.
PdfTextDocument::~PdfTextDocument() = default;

PdfTextDocument::Error PdfTextDocument::load(const QString &path, const QString &password)
{
    // Closing first means a failed load leaves the object empty, not still holding the previous
    // paper.
    close();
    const QByteArray secret = password.toUtf8();
    std::unique_ptr<Poppler::Document> document;
    if (path.startsWith(u':') || path.startsWith(QStringLiteral("qrc:"))) {
        // QFile knows resources by the ':' form, so "qrc:/a.pdf" loses three characters and
        // becomes ":/a.pdf".
        QFile file(path.startsWith(u':') ? path : path.mid(3));
        if (!file.open(QIODevice::ReadOnly))
            return Error::FileNotFound;
        document = Poppler::Document::loadFromData(file.readAll(), secret, secret);
    } else {
        if (!QFileInfo(path).isFile())
            return Error::FileNotFound;
        document = Poppler::Document::load(path, secret, secret);
    }
    if (!document)
        return Error::InvalidFileFormat;
    // Poppler returns a document even when the password is wrong; the local pointer frees it on
    // return.
    if (document->isLocked())
        return Error::IncorrectPassword;
    m_document = std::move(document);
    m_path = path;
    return Error::None;
}

void PdfTextDocument::close()
{
    m_document.reset();
    m_path.clear();
}

bool PdfTextDocument::isLoaded() const
{
    return m_document != nullptr;
}

int PdfTextDocument::pageCount() const
{
    return m_document ? m_document->numPages() : 0;
}

PdfTextLayer PdfTextDocument::layer(int page, bool withLinks) const
{
    // An empty word list still yields one empty span, so the layer's span list is not empty.
    if (!m_document || page < 0 || page >= m_document->numPages())
        return PdfTextLayer::fromWords(page, {});
    const std::unique_ptr<Poppler::Page> p = m_document->page(page);
    if (!p)
        return PdfTextLayer::fromWords(page, {});
    return PdfTextLayer::fromPage(*p, page, withLinks);
}

QList<PdfSelection::LinkArea> PdfTextDocument::links(int page) const
{
    if (!m_document || page < 0 || page >= m_document->numPages())
        return {};
    const std::unique_ptr<Poppler::Page> p = m_document->page(page);
    return p ? PdfTextLayer::readLinks(*p) : QList<PdfSelection::LinkArea>();
}

QString PdfTextDocument::errorString(Error error)
{
    switch (error) {
    case Error::None:
        return {};
    case Error::FileNotFound:
        return QCoreApplication::translate("ParagraphSplitter", "File not found.");
    case Error::InvalidFileFormat:
        return QCoreApplication::translate("ParagraphSplitter", "Invalid PDF format.");
    case Error::IncorrectPassword:
        return QCoreApplication::translate("ParagraphSplitter", "The PDF needs a password.");
    }
    return QCoreApplication::translate("ParagraphSplitter", "Failed to load PDF.");
}
