#pragma once

#include "paper/block.h"

#include <QString>

// The paper as the model sees it: one line per non-blank block, each led by
// a "[b<id> p<page>] " marker that the model cites back.
struct MarkedText
{
    QString text;
    bool truncated = false; // a block was left out because the budget was reached
    int blocksIncluded = 0;
    int blocksTotal = 0; // blank blocks included
};

// One block's line, ending in a newline; the page in the marker is 1-based.
// Headings start a "## " line after an empty line; captions and equations
// say what they are after the marker. The text goes in untrimmed.
QString markedBlockLine(const Block &block);

// The lines of the non-blank blocks in list order, stopping at the first line
// that would take the text past the budget (UTF-16 code units; 0 or less: no
// limit). No later block is tried once one does not fit.
MarkedText paperTextWithMarkers(const BlockList &blocks, int budget);
