#include "paper/pagefurniture.h"

#include "paper/publisherboilerplate.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

namespace ParagraphSplitter {

namespace {

// A block of numbers and symbols only (a table's cell or row, a plot's tick
// label), or a short label without words ("na", "P,T", "m8"), lined up with
// another short piece without words on its page: on one row, or under one
// column edge or centre. Figures and tables are read cell by cell into such
// blocks; a value in the text has no such neighbour. A short piece that ends
// a sentence (a reference's last line at the top of a column) is text. A
// table or a plot holds no paragraph: two pieces with one between them (a
// formula whose operators the text layer lost, and another display further
// down the column) stand in two regions and are no neighbours.
QList<bool> gridCells(const BlockList &blocks, const QList<BlockTail> &tails)
{
    constexpr int CellLength = 24;
    constexpr double SameEdge = 1.0;
    auto cellLike = [](const Block &b) {
        return !b.bbox.isEmpty() && b.text.size() < CellLength && proseShare(b.text) < ProseShare;
    };
    // Maths set apart from its sentence ("FZ (7)", "x = 0") is text too.
    auto holdsMaths = [](const QString &text) {
        return std::any_of(text.cbegin(), text.cend(),
            [](QChar c) { return c.category() == QChar::Symbol_Math || c == u'(' || c == u')'; });
    };
    // A paragraph of running text: words over two lines or more.
    auto running = [](const Block &b, const BlockTail &tail) {
        return !b.bbox.isEmpty() && (tail.flushFirstLine || tail.indentedFirstLine) && proseShare(b.text) >= ProseShare;
    };
    auto same = [](double a, double b) { return std::abs(a - b) < SameEdge; };
    auto aligned = [&](const QRectF &a, const QRectF &b) {
        return same(a.left(), b.left()) || same(a.right(), b.right()) || same(a.center().x(), b.center().x())
            || same(a.top(), b.top()) || same(a.bottom(), b.bottom());
    };
    QList<bool> cells(blocks.size(), false);
    qsizetype first = 0;
    while (first < blocks.size()) {
        qsizetype end = first;
        while (end < blocks.size() && blocks.at(end).page == blocks.at(first).page)
            ++end;
        QList<QRectF> prose;
        for (qsizetype k = first; k < end; ++k) {
            if (running(blocks.at(k), tails.at(k)))
                prose.append(blocks.at(k).bbox);
        }
        auto parted = [&](const QRectF &a, const QRectF &b) {
            const QRectF span = a.united(b);
            return std::any_of(prose.cbegin(), prose.cend(),
                [&](const QRectF &t) { return span.intersects(t) && !t.intersects(a) && !t.intersects(b); });
        };
        for (qsizetype i = first; i < end; ++i) {
            const Block &b = blocks.at(i);
            const bool label = b.kind == Block::Paragraph && cellLike(b) && !PdfTextLines::endsParagraph(b.text)
                && !holdsMaths(b.text);
            if (b.bbox.isEmpty() || (hasLetter(b.text) && !label))
                continue;
            for (qsizetype j = first; j < end && !cells.at(i); ++j)
                cells[i] = j != i && cellLike(blocks.at(j)) && aligned(b.bbox, blocks.at(j).bbox)
                    && !parted(b.bbox, blocks.at(j).bbox);
        }
        first = end;
    }
    return cells;
}

// The text of a running head without the page number printed before or
// after it on its line, also a page label of an appendix or supplement
// ("W-45", "S12").
QString headWords(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^\\d{1,4}\\s+|\\s+(?:\\p{Lu}{1,2}-?)?\\d{1,4}$"));
    return QString(text).remove(number).trimmed();
}

// The number of words of three letters or more in lower case.
int lowerCaseWords(const QString &text)
{
    static const QRegularExpression word(QStringLiteral("(?<!\\p{L})\\p{Ll}{3,}(?!\\p{L})"));
    int count = 0;
    for (auto it = word.globalMatch(text); it.hasNext(); it.next())
        ++count;
    return count;
}

// A running head that the grouping glued onto the first line under it ("Jane
// Doe function f on X we define ...", "Cyclic Subgroups 35 Finiteness of Z
// ..."), with its page number before or after it, comes off the front of the
// text. `heads` holds the words of the heads that stand alone elsewhere.
QString withoutHead(const QString &text, const QSet<QString> &heads)
{
    static const QRegularExpression leadingNumber(QStringLiteral("^\\d{1,4}\\s+"));
    const QString rest = QString(text).remove(leadingNumber);
    // The longest head that opens the text, so that the outcome does not
    // hang on the order of the set.
    qsizetype longest = 0;
    for (const QString &head : heads) {
        if (head.size() > longest && rest.size() > head.size() && rest.startsWith(head) && rest.at(head.size()) == u' ')
            longest = head.size();
    }
    return longest > 0 ? rest.mid(longest + 1).remove(leadingNumber) : text;
}

// Whether a block reads as a section title: set as one, a number and
// words, or a known section name.
bool readsAsTitle(const Block &b)
{
    return b.kind == Block::Heading || isStandaloneTitle(b.text)
        || mendPatterns().numberedTitle.match(b.text).hasMatch();
}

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
    constexpr int EdgeBlocks = 2;
    constexpr int FurnitureLength = 160;
    // A citation line may run over two lines (a proceedings' name, pages,
    // place and dates); a notice of rights or licence over a short paragraph.
    constexpr int CitationLength = 2 * FurnitureLength;
    constexpr int NoticeLength = 1000;
    const MendPatterns &p = mendPatterns();
    const auto shape = furnitureShape;

    QHash<int, QPair<int, int>> pageRange; // page -> first and last index in blocks
    for (int i = 0; i < blocks.size(); ++i) {
        auto it = pageRange.find(blocks.at(i).page);
        if (it == pageRange.end())
            pageRange.insert(blocks.at(i).page, { i, i });
        else
            it->second = i;
    }
    // At the edge of its page: among the first or last blocks read, or among
    // the highest or lowest on the page (a head above the right column is
    // read after the whole left column).
    QList<bool> edge(blocks.size(), false);
    // The highest or the lowest block of its page.
    QList<bool> outermost(blocks.size(), false);
    for (auto it = pageRange.cbegin(); it != pageRange.cend(); ++it) {
        const auto [first, last] = it.value();
        QList<int> onPage;
        for (int i = first; i <= last; ++i) {
            onPage.append(i);
            edge[i] = i - first < EdgeBlocks || last - i < EdgeBlocks;
        }
        std::sort(onPage.begin(), onPage.end(),
            [&](int a, int b) { return blocks.at(a).bbox.top() < blocks.at(b).bbox.top(); });
        for (qsizetype k = 0; k < std::min<qsizetype>(EdgeBlocks, onPage.size()); ++k)
            edge[onPage.at(k)] = true;
        outermost[onPage.first()] = true;
        std::sort(onPage.begin(), onPage.end(),
            [&](int a, int b) { return blocks.at(a).bbox.bottom() > blocks.at(b).bbox.bottom(); });
        for (qsizetype k = 0; k < std::min<qsizetype>(EdgeBlocks, onPage.size()); ++k)
            edge[onPage.at(k)] = true;
        outermost[onPage.first()] = true;
    }
    // Furniture is short and stands at the edge of its page, whatever kind
    // it was given: a head beside its page number reads as a numbered title.
    auto candidate = [&](int i) { return blocks.at(i).text.size() < FurnitureLength && edge.at(i); };

    // A title that comes back on other pages with another number (the first
    // title of each page of a short document) is no furniture; a head
    // beside its page number changes its number with the page.
    auto key = [&](int i) {
        const Block &b = blocks.at(i);
        if (b.kind != Block::Heading)
            return shape(b.text);
        const QRegularExpressionMatch number = p.digits.match(b.text);
        const qint64 offset = number.hasMatch() ? number.captured().toLongLong() - b.page : 0;
        return shape(b.text) + u'@' + QString::number(offset);
    };
    QHash<QString, QSet<int>> pagesOfShape;
    // A head stands once on its page; sentences of one shape that come
    // back on one page (the entries of a reference list) are a list's.
    QHash<QString, int> lastPageOfShape;
    QSet<QString> twiceOnAPage;
    // The highest and lowest top of each shape.
    QHash<QString, QPair<double, double>> topsOfShape;
    for (int i = 0; i < blocks.size(); ++i) {
        if (!candidate(i))
            continue;
        const QString k = key(i);
        const double top = blocks.at(i).bbox.top();
        if (lastPageOfShape.value(k, -1) == blocks.at(i).page && endsSentence(blocks.at(i).text))
            twiceOnAPage.insert(k);
        lastPageOfShape[k] = blocks.at(i).page;
        pagesOfShape[k].insert(blocks.at(i).page);
        auto tops = topsOfShape.find(k);
        if (tops == topsOfShape.end())
            topsOfShape.insert(k, { top, top });
        else
            *tops = { std::min(tops->first, top), std::max(tops->second, top) };
    }
    // Heads and feet that alternate between even and odd pages come back on
    // every second page only, the title page aside. Where pages of tables,
    // notes or an appendix go without them, they still stand above or below
    // everything else at the very same height on a few pages. Text on the
    // baseline grid of the columns may come back at one height, but not as
    // the outermost block of its page, unless it goes on a sentence cut at
    // the end of the page before.
    constexpr int SamePlacePages = 3;
    constexpr double SameTop = 1.0;
    const int repeats = std::max(2, (pageCount - 1) / 2);
    auto repeated = [&](int i) {
        if (!candidate(i))
            return false;
        const QString k = key(i);
        if (twiceOnAPage.contains(k))
            return false;
        const qsizetype pages = pagesOfShape.value(k).size();
        const auto [highest, lowest] = topsOfShape.value(k);
        const bool samePlace = outermost.at(i) && !startsLower(blocks.at(i).text) && pages >= SamePlacePages
            && lowest - highest < SameTop;
        return pages >= repeats || samePlace;
    };

    // Heads and feet alternate between even and odd pages; one that is only
    // printed once (a short paper) still stands where the repeated ones do.
    QList<double> furnitureTops;
    for (int i = 0; i < blocks.size(); ++i) {
        if (repeated(i) && !blocks.at(i).bbox.isEmpty())
            furnitureTops.append(blocks.at(i).bbox.top());
    }
    // Where the heads stand: at the height of one that comes back.
    auto atHeadHeight = [&](int i) {
        constexpr double SameLine = 1.0;
        return !blocks.at(i).bbox.isEmpty()
            && std::any_of(furnitureTops.cbegin(), furnitureTops.cend(),
                [&](double top) { return std::abs(top - blocks.at(i).bbox.top()) < SameLine; });
    };
    auto atFurnitureTop = [&](int i) { return candidate(i) && atHeadHeight(i); };

    // A heading is never furniture by where it stands alone: height,
    // repetition and the page's edge only make it a candidate. A block that
    // reads as a title is a head when its very words (without a page number
    // beside them) come back on another page.
    QHash<QString, QSet<int>> pagesOfWords;
    for (int i = 0; i < blocks.size(); ++i) {
        if (candidate(i))
            pagesOfWords[headWords(blocks.at(i).text)].insert(blocks.at(i).page);
    }
    auto furnitureHead = [&](int i) {
        if (!repeated(i) && !atFurnitureTop(i))
            return false;
        return !readsAsTitle(blocks.at(i)) || pagesOfWords.value(headWords(blocks.at(i).text)).size() > 1;
    };

    // The words of the heads; a short line glued onto one of them (the end
    // of a sentence cut at the page before) is text under a head. Two heads
    // side by side, or a head beside a page label ("W-45"), have no run of
    // words in lower case, as text has.
    QSet<QString> heads;
    for (int i = 0; i < blocks.size(); ++i) {
        const QString words = headWords(blocks.at(i).text);
        if (furnitureHead(i) && hasLetter(words))
            heads.insert(words);
    }
    constexpr int MinTextWords = 2;
    QList<bool> glued(blocks.size(), false);
    for (int i = 0; i < blocks.size(); ++i) {
        const QString rest = withoutHead(blocks.at(i).text, heads);
        glued[i] = atHeadHeight(i) && rest != blocks.at(i).text && lowerCaseWords(rest) >= MinTextWords;
    }
    for (int i = 0; i < blocks.size(); ++i) {
        if (glued.at(i))
            heads.remove(headWords(blocks.at(i).text));
    }
    // A head that the text layer broke into pieces on one page
    // ("Surveillance Systems for Bioterrorism" | "Review"): a block at its
    // page's edge whose words, three or more, stand whole inside a head that
    // comes back.
    constexpr qsizetype PieceWords = 3;
    auto pieceOfHead = [&](int i) {
        const QString words = headWords(blocks.at(i).text);
        if (!candidate(i) || words.count(u' ') + 1 < PieceWords || isStandaloneTitle(words))
            return false;
        const QString inner = u' ' + words + u' ';
        return std::any_of(heads.cbegin(), heads.cend(),
            [&](const QString &h) { return h.size() > words.size() && (u' ' + h + u' ').contains(inner); });
    };
    auto within = [](const Block &a, const Block &b) {
        constexpr double Edge = 1.0;
        return underInColumn(a, b) && b.bbox.left() > a.bbox.left() - Edge && b.bbox.right() < a.bbox.right() + Edge;
    };

    const QList<bool> cells = gridCells(blocks, tails);
    bool noticeGoesOn = false;
    BlockList kept;
    QList<BlockTail> keptTails;
    kept.reserve(blocks.size());
    keptTails.reserve(blocks.size());
    for (int i = 0; i < blocks.size(); ++i) {
        const Block &b = blocks.at(i);
        // Page numbers, and numbers and symbols without a word (a turned
        // table read cell by cell, stray labels): nothing to read or
        // translate. A lone value stays, unless it is one cell of a grid.
        const bool number = p.pageNumber.match(b.text).hasMatch()
            || (b.kind != Block::Equation && !hasLetter(b.text) && !p.value.match(b.text).hasMatch()) || cells.at(i);
        // A stamp or a head set sideways on other pages comes back upright
        // on a page that is turned itself.
        const bool turned = b.text.size() < FurnitureLength && sideways.contains(shape(b.text));
        // The publisher's notes on the first page (when the paper was
        // received, who holds its rights), short or in small print, are
        // printed once and stand between the paragraphs there: no text of
        // the paper.
        const bool firstPage = b.page == blocks.first().page;
        const bool small = tails.at(i).smallPrint;
        const bool publisher
            = firstPage && (small || b.text.size() < FurnitureLength) && p.publisherNote.match(b.text).hasMatch();
        // A notice of rights or licence opens a block of its own wherever it
        // stands; one of the title page's notes does so on the first page or
        // in small print. Where its sentence does not end, it goes on in the
        // blocks right under it within its own narrow column (a sidebar
        // breaks it into pieces).
        const Notice kind
            = b.text.size() < NoticeLength && b.kind != Block::Caption ? publisherNotice(b.text) : Notice::None;
        // A notice ends at its own block: the block under it is part of it
        // only where the notice's sentence plainly goes on there (in lower
        // case, or after a hyphen), or where both are small print, never a
        // title.
        const bool partOfNotice = noticeGoesOn && within(blocks.at(i - 1), b) && !readsAsTitle(b)
            && (startsLower(b.text) || tails.at(i - 1).hyphenated || (small && tails.at(i - 1).smallPrint));
        const bool notice
            = kind == Notice::Rights || (kind == Notice::FrontMatter && (firstPage || small)) || partOfNotice;
        noticeGoesOn = notice && !PdfTextLines::endsParagraph(b.text);
        // The lines that cite the paper itself (journal, volume, pages, the
        // publisher's codes) are set apart from the first page's text: at
        // its top or foot, or in small print.
        const bool citation = firstPage && (small || edge.at(i)) && b.text.size() < CitationLength
            && b.kind != Block::Caption && isCitationLine(b.text);
        const bool head = (furnitureHead(i) && (repeated(i) || !glued.at(i))) || pieceOfHead(i);
        const std::optional<DropRule> rule = number
            ? std::optional(cells.at(i) ? DropRule::GridValue : DropRule::PageNumber)
            : head      ? std::optional(DropRule::RunningHead)
            : turned    ? std::optional(DropRule::Sideways)
            : publisher ? std::optional(DropRule::PublisherNote)
            : notice    ? std::optional(DropRule::Notice)
            : citation  ? std::optional(DropRule::Citation)
                        : std::nullopt;
        if (rule) {
            if (dropped)
                dropped->append({ b.page, b.text, *rule });
            continue;
        }
        kept.append(b);
        QString &text = kept.last().text;
        if (glued.at(i)) {
            const QString rest = withoutHead(text, heads);
            if (dropped)
                dropped->append({ b.page, text.left(text.size() - rest.size()).trimmed(), DropRule::RunningHead });
            text = rest;
        }
        // The publisher's code line at the foot of the first page, read
        // onto the end of the block above it (a figure's label), comes
        // off that block.
        const qsizetype code = firstPage && edge.at(i) ? codeLineStart(text) : -1;
        if (code > 0 && text.size() - code < FurnitureLength) {
            if (dropped)
                dropped->append({ b.page, text.mid(code), DropRule::Citation });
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
