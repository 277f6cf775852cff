#pragma once

#include "paper/pdfselectiontypes.h"

#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>

class QPdfDocument;

// Turns the text layer of one PDF page into ordered spans with rectangles, and
// holds the small text rules that decide where a line and a paragraph end.
// Everything here is stateless; a call may run on any thread as long as the
// document it is given is used by that thread alone.
namespace PdfTextLines {

// One normalised line as the paragraph splitter sees it.
struct TextLine
{
    QString text;
    QRectF rect;
    bool hyphenated = false;
    // The height and the bottom of the line's body glyphs (the most common
    // glyph height), when known: raised or lowered maths, a large symbol or
    // a footnote mark leave them alone. 0 for unknown.
    double bodyHeight = 0;
    double baseline = 0;

    double height() const { return bodyHeight > 0 ? bodyHeight : rect.height(); }
    double bottom() const { return bodyHeight > 0 ? baseline : rect.bottom(); }
};

// The two geometry questions the line reader asks of a page. The document
// form below answers them with Qt PDF; tests answer them with fixed shapes.
class PageGeometry
{
public:
    virtual ~PageGeometry() = default;
    // The polygons of the selection of `length` characters from `start`.
    virtual QList<QPolygonF> selectionBounds(int start, int length) = 0;
    // The first character index of the selection between two points.
    virtual int selectionStartBetween(QPointF from, QPointF to) = 0;
};

// Spans of a page, in page-text order. `rawText` (optional) receives the page
// text; `refine` 1 asks Qt PDF where each piece of a broken line starts.
QList<PdfSelection::Span> pageLines(QPdfDocument *document, int page, QString *rawText, int refine);
QList<PdfSelection::Span> pageLines(const QString &pageText, PageGeometry &geometry, int refine);

// The merge pass of pageLines: joins consecutive spans that sit on one visual
// line less than 14 points apart; spans without geometry are never merged.
QList<PdfSelection::Span> mergeVisualLines(const QList<PdfSelection::Span> &raw);

// Appends the spans of the text line [start, end) to `spans`.
void splitLineSpan(QPdfDocument *document, int page, const QString &pageText, int start, int end, int refine,
    QList<PdfSelection::Span> &spans);
void splitLineSpan(
    PageGeometry &geometry, const QString &pageText, int start, int end, int refine, QList<PdfSelection::Span> &spans);

// pageLines without refinement, each span's text normalised; one line per span.
QList<TextLine> pageTextLines(QPdfDocument *document, int page);
QList<TextLine> pageTextLines(const QString &pageText, const QList<PdfSelection::Span> &spans);

TextLine normaliseLine(const QString &text, const QRectF &rect);

// The share of a page's height, at its top and at its bottom, where its
// running head and its foot stand.
inline constexpr double EdgeShare = 0.12;
// The page's lines that lie wholly within its head or foot, in page-text
// order, one a line; empty for a page without a text layer.
QString pageEdgeText(QPdfDocument *document, int page);

// Whether a trimmed line ends a sentence and so may end a paragraph.
bool endsParagraph(const QString &text);

// The element at n / 2 of the sorted heights; 0 for none.
double medianHeight(QList<double> heights);

// The hyphen rule shared by line normalisation and selected-text joining:
// strips one trailing hyphen or non-printable character, then turns white
// space into single spaces and drops other non-printable characters.
QString cleanLine(const QString &trimmed, bool *hyphenated);

} // namespace PdfTextLines
