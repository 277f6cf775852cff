#include "paper/pagefurniture.h"

#include "paper/furniturerules.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <iterator>
#include <utility>

namespace ParagraphSplitter {

namespace {

// Text set sideways: a box far taller than wide around several characters.
bool isSideways(const PdfTextLines::TextLine &line)
{
    constexpr double SidewaysRatio = 1.5;
    constexpr int SidewaysCharacters = 3;
    return !line.rect.isEmpty() && line.text.size() >= SidewaysCharacters
        && line.rect.height() > SidewaysRatio * line.rect.width();
}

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

// The text of a table turned sideways, as a table set upright reads: one
// row a line, its pieces apart by tabs. A table turned a quarter to the
// left reads from the page's left edge, each of its lines from the bottom
// up; the text layer gives its pieces in no such order.
QString turnedTableText(QList<PdfTextLines::TextLine> lines)
{
    std::stable_sort(lines.begin(), lines.end(), [](const PdfTextLines::TextLine &a, const PdfTextLines::TextLine &b) {
        return a.rect.left() != b.rect.left() ? a.rect.left() < b.rect.left() : a.rect.bottom() > b.rect.bottom();
    });
    QStringList rows;
    QStringList row;
    double rowLeft = 0;
    for (const PdfTextLines::TextLine &line : std::as_const(lines)) {
        // One row: its pieces start at one left edge, within half a line.
        if (!row.isEmpty() && line.rect.left() - rowLeft >= line.rect.width() / 2) {
            rows.append(row.join(u'\t'));
            row.clear();
        }
        if (row.isEmpty())
            rowLeft = line.rect.left();
        row.append(line.text);
    }
    rows.append(row.join(u'\t'));
    return rows.join(u'\n');
}

} // namespace

QList<PdfTextLines::TextLine> mainOrientation(
    const QList<PdfTextLines::TextLine> &lines, QSet<QString> *shapes, QList<PdfTextLines::TextLine> *across)
{
    qsizetype sideways = 0;
    qsizetype upright = 0;
    for (const PdfTextLines::TextLine &line : lines) {
        if (line.rect.isEmpty())
            continue;
        (isSideways(line) ? sideways : upright) += line.text.size();
    }
    if (sideways == 0)
        return lines;
    const bool keepSideways = sideways > upright;
    QList<PdfTextLines::TextLine> kept;
    kept.reserve(lines.size());
    for (const PdfTextLines::TextLine &line : lines) {
        const bool aside = !line.rect.isEmpty() && line.text.size() >= 3
            && (keepSideways ? line.rect.height() < line.rect.width() : isSideways(line));
        if (!aside)
            kept.append(line);
        if (aside && shapes)
            shapes->insert(furnitureShape(line.text));
        if (aside && across)
            across->append(line);
    }
    return kept;
}

void dropPageFurniture(
    BlockList &blocks, QList<BlockTail> &tails, int pageCount, const QSet<QString> &sideways, DroppedTextList *dropped)
{
    const FurnitureRules rules(blocks, tails, pageCount, sideways);
    // The rules in the order they are asked; the first that holds names the
    // drop.
    using Test = bool (FurnitureRules::*)(int) const;
    static constexpr std::pair<DropRule, Test> Rules[] = {
        { DropRule::GridValue, &FurnitureRules::isGridValue },
        { DropRule::PageNumber, &FurnitureRules::isPageNumber },
        { DropRule::RunningHead, &FurnitureRules::isRunningHead },
        { DropRule::Sideways, &FurnitureRules::isTurnedHead },
        { DropRule::PublisherNote, &FurnitureRules::isPublisherNote },
        { DropRule::Notice, &FurnitureRules::isNotice },
        { DropRule::Citation, &FurnitureRules::isCitation },
    };
    auto record = [&](int page, const QString &text, DropRule rule) {
        if (dropped)
            dropped->append({ page, text, rule });
    };
    BlockList kept;
    QList<BlockTail> keptTails;
    kept.reserve(blocks.size());
    keptTails.reserve(blocks.size());
    for (int i = 0; i < blocks.size(); ++i) {
        const Block &b = blocks.at(i);
        const auto rule = std::find_if(std::begin(Rules), std::end(Rules),
            [&](const std::pair<DropRule, Test> &r) { return (rules.*r.second)(i); });
        if (rule != std::end(Rules)) {
            record(b.page, b.text, rule->first);
            continue;
        }
        kept.append(b);
        QString &text = kept.last().text;
        const QString rest = rules.withoutGluedHead(i);
        if (rest != text) {
            record(b.page, text.left(text.size() - rest.size()).trimmed(), DropRule::RunningHead);
            text = rest;
        }
        // The publisher's code line at the foot of the first page, read onto
        // the end of the block above it (a figure's label), comes off that
        // block.
        const qsizetype code = rules.codeLineAt(i, text);
        if (code > 0) {
            record(b.page, text.mid(code), DropRule::Citation);
            text = text.left(code).trimmed();
        }
        keptTails.append(tails.at(i));
    }
    blocks = kept;
    tails = keptTails;
}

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
        block.text = turnedTableText(kept);
        for (const PdfTextLines::TextLine &line : std::as_const(kept))
            block.bbox = block.bbox.isNull() ? line.rect : block.bbox.united(line.rect);
        BlockTail tail;
        tail.table = true;
        blocks.insert(before, block);
        tails.insert(before, tail);
        // The caption over it, one piece a row, stands apart as an upright
        // table's does.
        // A table turned the other way is read from its foot up: its caption
        // comes last, its rows in reverse.
        QStringList rows = block.text.split(u'\n');
        const bool fromTheFoot = rows.size() > 1 && patterns().caption.match(rows.last()).hasMatch();
        if (fromTheFoot)
            std::reverse(rows.begin(), rows.end());
        qsizetype captionRows = 0;
        if (patterns().caption.match(rows.first()).hasMatch()) {
            while (captionRows < rows.size() - 1 && !rows.at(captionRows).contains(u'\t'))
                ++captionRows;
        }
        if (captionRows > 0) {
            Block caption = block;
            caption.kind = Block::Caption;
            caption.text = QStringList(rows.mid(0, captionRows)).join(u' ');
            QStringList table = rows.mid(captionRows);
            if (fromTheFoot)
                std::reverse(table.begin(), table.end());
            blocks[before].text = table.join(u'\n');
            blocks.insert(before, caption);
            tails.insert(before, BlockTail());
        }
    }
}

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
