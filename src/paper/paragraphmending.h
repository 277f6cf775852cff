#pragma once

#include "paper/block.h"
#include "paper/splitterrules.h"

#include <QList>
#include <QString>

// The passes over a whole document's blocks once every page is grouped:
// affiliations demoted, paragraphs cut by a formula, a column or a page end
// joined again.
namespace ParagraphSplitter {

// A paragraph cut by a column or page end comes out of the grouping as two
// blocks, the first stopping mid-sentence. They are joined when the second is
// the next body text after the break (captions and any run of small print,
// such as footnotes and affiliations, may stand between) and its sentence
// plainly goes on. The joined block keeps the page and box of the part where
// it starts; blocks passed over follow it.
void joinBrokenParagraphs(BlockList &blocks, const QList<BlockTail> &tails);

// A displayed formula set inside a sentence ("we have [formula] for all
// r > R") comes out of the grouping between two blocks, or after the block
// whose sentence it ends. The formula and the text that goes on under it are
// joined onto the paragraph when its sentence did not end before the
// formula and the text under it goes on (it starts in lower case, or it is
// not set in as a new paragraph's first line). `tails` stays in step.
void joinAroundDisplays(BlockList &blocks, QList<BlockTail> &tails);

// Above the first paragraph of the first page, a line centred on the text
// block that starts with a number is an affiliation under its author mark
// ("2 Institute for Data Systems"), not a numbered section title: those stand
// at the column's left edge.
void demoteAffiliations(BlockList &blocks);

} // namespace ParagraphSplitter
