#include "paper/pdfselectionbuilder.h"

#include "paper/pdflinkshim.h"
#include "paper/pdftextlines.h"

#include <QPdfDocument>

PdfSelectionBuilder::PdfSelectionBuilder(QObject *parent)
    : QObject(parent)
{ }

PdfSelectionBuilder::~PdfSelectionBuilder()
{
    closeDocument();
}

void PdfSelectionBuilder::closeDocument()
{
    delete m_document;
    m_document = nullptr;
}

void PdfSelectionBuilder::open(const QString &path, const QString &password, int generation)
{
    closeDocument();
    m_path = path;
    m_password = password;
    m_generation = generation;
}

void PdfSelectionBuilder::build(int page, int generation)
{
    PdfSelection::PageBundle bundle;
    bundle.page = page;
    if (generation != m_generation || m_path.isEmpty()) {
        Q_EMIT built(bundle, generation);
        return;
    }
    if (!m_document) {
        auto *document = new QPdfDocument;
        document->setPassword(m_password);
        if (document->load(m_path) != QPdfDocument::Error::None) {
            delete document;
            Q_EMIT built(bundle, generation);
            return;
        }
        m_document = document;
    }
    if (page < 0 || page >= m_document->pageCount()) {
        Q_EMIT built(bundle, generation);
        return;
    }
    bundle.spans = PdfTextLines::pageLines(m_document, page, &bundle.text, 1);
    bundle.links = PdfLinkShim::linkAreas(m_document, page);
    Q_EMIT built(bundle, generation);
}
