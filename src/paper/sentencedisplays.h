#pragma once

#include "paper/block.h"
#include "paper/splitterrules.h"

#include <QList>

// Displayed formulas that stand inside a sentence: "... we obtain" over a
// formula over "where x is ...". The grouping sets every display apart; this
// pass puts the ones a sentence runs through back into its paragraph.
namespace ParagraphSplitter {

// Over the blocks of one page, from `first` to the end of `blocks`
// (`display` says, for each of them, whether the grouping read it as a
// displayed formula): a display joins the paragraph above it when that
// paragraph's sentence is unfinished and goes on in lower case under the
// display or ends with the display; text in lower case under a display
// joins the display. Blocks joined in keep the first one's page and start;
// their boxes are united; `tails`, when given, follows the blocks.
void keepDisplaysInSentences(
    BlockList &blocks, QList<BlockTail> *tails, qsizetype first, const QList<bool> &display, double median);

} // namespace ParagraphSplitter
