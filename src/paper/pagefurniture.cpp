#include "paper/pagefurniture.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace ParagraphSplitter {

void keepTurnedText(
    BlockList &blocks, QList<BlockTail> &tails, const QList<TurnedLines> &turned, DroppedTextList &dropped)
{
    QSet<QString> heads;
    for (const DroppedText &d : std::as_const(dropped)) {
        if (d.rule == DropRule::RunningHead || d.rule == DropRule::Sideways)
            heads.insert(furnitureShape(d.text));
    }
    QHash<QString, QSet<int>> pagesOfShape;
    for (const TurnedLines &page : turned) {
        for (const PdfTextLines::TextLine &line : page.lines)
            pagesOfShape[furnitureShape(line.text)].insert(page.page);
    }
    for (const TurnedLines &page : turned) {
        QRectF box;
        qsizetype before = 0;
        while (before < blocks.size() && blocks.at(before).page < page.page)
            ++before;
        for (qsizetype i = before; i < blocks.size() && blocks.at(i).page == page.page; ++i) {
            if (!blocks.at(i).bbox.isEmpty())
                box = box.isNull() ? blocks.at(i).bbox : box.united(blocks.at(i).bbox);
        }
        const bool alone = page.lines.size() == 1;
        QList<PdfTextLines::TextLine> kept;
        for (const PdfTextLines::TextLine &line : page.lines) {
            const QString shape = furnitureShape(line.text);
            const bool stamp = alone && !box.intersects(line.rect);
            if (heads.contains(shape) || pagesOfShape.value(shape).size() > 1 || stamp)
                dropped.append({ page.page, line.text, DropRule::Sideways });
            else
                kept.append(line);
        }
        const bool words = std::any_of(
            kept.cbegin(), kept.cend(), [](const PdfTextLines::TextLine &line) { return proseShare(line.text) > 0; });
        if (!words) {
            for (const PdfTextLines::TextLine &line : std::as_const(kept))
                dropped.append({ page.page, line.text, DropRule::Sideways });
            continue;
        }
        Block block;
        block.page = page.page;
        for (const PdfTextLines::TextLine &line : std::as_const(kept)) {
            if (!block.text.isEmpty())
                block.text.append(u' ');
            block.text.append(line.text);
            block.bbox = block.bbox.isNull() ? line.rect : block.bbox.united(line.rect);
        }
        BlockTail tail;
        tail.table = true;
        blocks.insert(before, block);
        tails.insert(before, tail);
    }
}

} // namespace ParagraphSplitter
