#pragma once

#include "paper/block.h"
#include "paper/droppedtext.h"
#include "paper/splitterrules.h"

#include <QList>
#include <QSet>
#include <QString>

// The passes over a whole document's blocks once every page is grouped:
// affiliations demoted, page furniture dropped, paragraphs cut by a formula,
// a column or a page end joined again.
namespace ParagraphSplitter {

// Page numbers, and short blocks at the top or bottom of a page that come
// back on at least half of the pages (running heads, journal lines), are
// page furniture whatever kind they were given: they are not part of the
// paper's text. A title counts as coming back only where its number moves
// with the page (a head beside its page number). So are numbers and short
// labels that line up with other such pieces of their page: a table or a
// plot read cell by cell. So are the publisher's notes of the first page,
// notices of rights and licence wherever they stand, and the lines that cite
// the paper itself set apart on its first page. A head that the grouping read
// into the first paragraph under it comes off that paragraph's text.
// `sideways` holds the shapes of lines set across their page's orientation.
// With `dropped`, every block or head left out is appended to it with its
// rule.
void dropPageFurniture(BlockList &blocks, QList<BlockTail> &tails, int pageCount, const QSet<QString> &sideways,
    DroppedTextList *dropped = nullptr);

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
