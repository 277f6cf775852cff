#include "paper/titlepage.h"

namespace ParagraphSplitter {

namespace {

// The paper's title, as dropMatterBeforeTitle tells it; -1 when there is
// none. A section title comes back at its size further on, a paper's title
// does not (a preprint may print it again over its first page of text).
qsizetype titleOf(const BlockList &blocks, const QList<BlockTail> &tails)
{
    const int firstPage = blocks.first().page;
    qsizetype title = -1;
    for (qsizetype i = 0; i < blocks.size() && blocks.at(i).page == firstPage; ++i) {
        if (blocks.at(i).kind == Block::Heading && !blocks.at(i).bbox.isEmpty()
            && (title < 0 || tails.at(i).height > tails.at(title).height))
            title = i;
    }
    if (title < 0 || !tails.at(title).large || isStandaloneTitle(blocks.at(title).text))
        return -1;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (i != title && blocks.at(i).kind == Block::Heading && blocks.at(i).text != blocks.at(title).text
            && tails.at(i).height >= tails.at(title).height)
            return -1;
    }
    return title;
}

// Whether `b` stands under `title` in its column: the paper's text, read
// before its title only by a fault of the reading order.
bool underTitle(const Block &title, const Block &b)
{
    return !b.bbox.isEmpty() && b.bbox.top() >= title.bbox.bottom() && columnsOverlapHalf(title.bbox, b.bbox);
}

} // namespace

void dropMatterBeforeTitle(BlockList &blocks, QList<BlockTail> &tails, DroppedTextList *dropped)
{
    if (blocks.isEmpty())
        return;
    const qsizetype title = titleOf(blocks, tails);
    if (title <= 0)
        return;
    BlockList kept;
    QList<BlockTail> keptTails;
    kept.reserve(blocks.size());
    keptTails.reserve(blocks.size());
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (i < title && !underTitle(blocks.at(title), blocks.at(i))) {
            if (dropped)
                dropped->append({ blocks.at(i).page, blocks.at(i).text, DropRule::BeforeTitle });
            continue;
        }
        kept.append(blocks.at(i));
        keptTails.append(tails.at(i));
    }
    blocks = kept;
    tails = keptTails;
}

} // namespace ParagraphSplitter
