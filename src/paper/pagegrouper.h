#pragma once

#include "paper/block.h"
#include "paper/droppedtext.h"
#include "paper/pdftextlines.h"
#include "paper/splitterrules.h"

#include <QList>
#include <QSet>
#include <QString>

// The line and layout analysis of one page: which lines run the main way of
// the page, which pieces make one visual line, where a block ends (a gap, a
// change of height or of column, a sentence that ends with the layout, small
// print beside body text) and where a displayed formula stands.
namespace ParagraphSplitter {

// Groups one page's lines into blocks appended to `blocks`, numbered from
// its size. With `tails`, appends what is known of each block's end; with
// `sideways`, adds the furniture shape of every line set across the page's
// main orientation, and with `across` appends those lines themselves (left
// out of the blocks, for the document's passes to place). With `dropped`,
// appends every line left out of the blocks, with its rule.
void groupPage(QList<PdfTextLines::TextLine> lines, int page, BlockList &blocks, QList<BlockTail> *tails,
    QSet<QString> *sideways, QList<PdfTextLines::TextLine> *across = nullptr, DroppedTextList *dropped = nullptr);

} // namespace ParagraphSplitter
