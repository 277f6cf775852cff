#pragma once

#include "paper/pdfselectiontypes.h"
#include "paper/pdftextlines.h"

#include <QList>
#include <QPolygonF>
#include <QRectF>
#include <QString>

namespace Poppler {
class Page;
}

// The text of one PDF page read in one pass: its characters in reading order
// with a box each, its words and its visual lines (spans). Boxes are page
// points, origin top-left, y downwards, like Qt PDF's selection geometry, so
// blocks, selections and highlights land where the rest of the program
// expects them. The spaces and line feeds put between words have no box.
class PdfTextLayer
{
public:
    // One word as the text engine reports it; `chars` holds a box per UTF-16
    // unit of `text` when the engine gave one per character.
    struct Word
    {
        QString text;
        QRectF box;
        QList<QRectF> chars;
        bool spaceAfter = false;
        bool endsLine = false;
    };

    PdfTextLayer() = default;

    // Reads the words (and, when asked, the links) of one page.
    static PdfTextLayer fromPage(const Poppler::Page &page, int pageIndex, bool withLinks);
    // Lays out words given in reading order; a word with `endsLine` closes its line.
    static PdfTextLayer fromWords(int pageIndex, const QList<Word> &words);

    int page() const { return m_page; }
    const QString &text() const { return m_text; }
    const QList<PdfSelection::Span> &spans() const { return m_spans; }
    // [start, end) of each word in the page text.
    const QList<std::pair<int, int>> &wordRanges() const { return m_words; }
    const QList<PdfSelection::LinkArea> &links() const { return m_links; }

    // The box of the character at `index`; null for a space or line feed
    // that stands between words, or an index outside the text.
    QRectF charBox(int index) const;

    // The splitter's view of the page: one normalised line per span.
    QList<PdfTextLines::TextLine> textLines() const;

    const QList<QRectF> &charBoxes() const { return m_charBoxes; }

    // One rectangle per span that the range [from, to) touches, around the
    // characters of the range on that span.
    QList<QPolygonF> selectionPolygons(int from, int to) const;

    // What the selection thread sends for this page.
    PdfSelection::PageBundle bundle() const;

    // The link areas of a page, in page points.
    static QList<PdfSelection::LinkArea> readLinks(const Poppler::Page &page);

private:
    int m_page = -1;
    QString m_text;
    QList<QRectF> m_charBoxes;
    QList<PdfSelection::Span> m_spans;
    QList<std::pair<int, int>> m_words;
    QList<PdfSelection::LinkArea> m_links;
};
