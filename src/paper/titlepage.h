#pragma once

#include "paper/block.h"
#include "paper/droppedtext.h"
#include "paper/splitterrules.h"

#include <QList>

namespace ParagraphSplitter {

// A paper's own text opens with its title. What the first page prints before
// it, above it or beside it (a masthead, the journal's rubric, a sidebar of
// subject areas and dates, a report's cover notes) belongs to the
// publication, not to the paper, and is dropped. The title is the heading of
// the first page set in the tallest type, larger than the body text and than
// any heading of other words anywhere in the paper, and no section's name or
// number; where there is none, nothing is dropped. Text under the title in
// its column stays whatever the reading order.
// What is dropped goes to `dropped`, when given.
void dropMatterBeforeTitle(BlockList &blocks, QList<BlockTail> &tails, DroppedTextList *dropped = nullptr);

} // namespace ParagraphSplitter
