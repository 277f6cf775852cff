/*
 * Answers requests for single pages: open only records the source and its generation, and build
 * loads the file when it first needs it. Every way out of build emits built, because the requester
 * sends no further page until it has its answer.
 */
#include "paper/pdfselectionbuilder.h"

PdfSelectionBuilder::PdfSelectionBuilder(QObject *parent)
    : QObject(parent)
{ }

PdfSelectionBuilder::~PdfSelectionBuilder() = default;

void PdfSelectionBuilder::open(const QString &path, const QString &password, int generation)
{
    m_document.close();
    m_path = path;
    m_password = password;
    m_generation = generation;
}

void PdfSelectionBuilder::build(int page, int generation)
{
    PdfSelection::PageBundle bundle;
    bundle.page = page;
    // The bundle still names the page, but carries no text.
    if (generation != m_generation || m_path.isEmpty()) {
        Q_EMIT built(bundle, generation);
        return;
    }
    // A file that cannot be read now is tried again by the next build.
    if (!m_document.isLoaded() && m_document.load(m_path, m_password) != PdfTextDocument::Error::None) {
        Q_EMIT built(bundle, generation);
        return;
    }
    if (page < 0 || page >= m_document.pageCount()) {
        Q_EMIT built(bundle, generation);
        return;
    }
    Q_EMIT built(m_document.layer(page, true).bundle(), generation);
}
