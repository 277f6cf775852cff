#pragma once

#include "paper/pdftextlines.h"
#include "paper/tableregions.h"

#include <QList>

// The passes over one page's lines before they are grouped: pieces of one
// title or one reference entry joined, lines of a figure read into a
// sentence set after it, and the height the page's body text is set in.
namespace ParagraphSplitter {

// "2.1" and "Model" on one baseline, apart by the space a section title puts
// after its number: one title line.
QList<PdfTextLines::TextLine> joinSectionNumbers(QList<PdfTextLines::TextLine> lines);

// A reference's number in brackets set apart from its entry joins the
// entry's first line.
QList<PdfTextLines::TextLine> joinReferenceNumbers(QList<PdfTextLines::TextLine> lines);

// Lines of a table or figure that the text layer reads between two lines of
// a column go after the column's lines they interrupted.
QList<PdfTextLines::TextLine> setAsideInterleaved(const QList<PdfTextLines::TextLine> &lines, double median);

// The height most of the page's text is set in.
double bodyHeight(const QList<PdfTextLines::TextLine> &lines);

// The page's body height measured beside its tables.
double bodyHeightBesideTables(const PageTables &tables, double allLines);

} // namespace ParagraphSplitter
