#pragma once

#include "paper/pdftextlines.h"

#include <QList>

namespace ParagraphSplitter {

// Runs of one to three lines set in a style of their own (bold, another
// size, small caps, italics) over the body text they head: subsection titles
// on lines of their own. Runs are numbered from 1; 0 marks the other lines.
QList<int> styledTitleRuns(const QList<PdfTextLines::TextLine> &lines, double median);

} // namespace ParagraphSplitter
