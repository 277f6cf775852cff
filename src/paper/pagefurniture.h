#pragma once

#include "paper/block.h"
#include "paper/droppedtext.h"
#include "paper/pdftextlines.h"
#include "paper/splitterrules.h"

#include <QList>

namespace ParagraphSplitter {

// The lines of one page set across its main orientation: a stamp down the
// margin, a head and foot of a page turned for its table, or a table or a
// figure's label turned sideways on an upright page.
struct TurnedLines
{
    int page = 0;
    QList<PdfTextLines::TextLine> lines;
};

// A table turned sideways is the paper's text, a stamp or a head is not.
// A turned line is furniture when its shape comes back (on another page as
// a turned line, or as a head that the furniture pass dropped), or when it
// stands alone on its page outside the box of the page's text, as a margin
// stamp does. What stays of a page goes after that page's blocks as one
// block, read as a table; a page whose turned lines hold no word (a plot's
// ticks, the glyphs of a formula turned with it) keeps none. Runs after the other furniture rules, whose drops in
// `dropped` it reads; it appends its own there.
void keepTurnedText(
    BlockList &blocks, QList<BlockTail> &tails, const QList<TurnedLines> &turned, DroppedTextList &dropped);

} // namespace ParagraphSplitter
