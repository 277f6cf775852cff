#include "paper/paragraphmending.h"

#include "paper/pdftextlines.h"
#include "paper/publisherboilerplate.h"

#include <QHash>
#include <QRectF>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace ParagraphSplitter {

namespace {

// Whether `next` reads on from a paragraph that stopped at `tail` without
// ending its sentence: it starts in lower case (the sentence goes on), the
// stop was a hyphenated word, or it was a comma or a semicolon.
bool sentenceContinues(const QString &text, const BlockTail &tail, const QString &next)
{
    if (tail.hyphenated)
        return true;
    if (text.endsWith(u',') || text.endsWith(u';'))
        return true;
    return !next.isEmpty() && next.at(0).isLower();
}

// A paragraph that stops on a word, no mark after it, where its column ends:
// its last line runs full to its edge, or, of two lines or more, the block
// beside it starts and ends level with it (one text balanced over two
// columns). The column cut it, and
// the prose of two lines or more at the next column's head goes on with it
// whatever its first word ("when coinjected with" | "Rab5:Q79L, confirming").
bool cutOnAWord(const QString &text, const BlockTail &tail, int lastPage, const QRectF &last, const Block &next,
    const BlockTail &nextTail)
{
    auto lines = [](const BlockTail &t) { return t.flushFirstLine || t.indentedFirstLine; };
    const double line = tail.height;
    const bool balanced = lines(tail) && next.page == lastPage && !last.isEmpty() && !next.bbox.isEmpty() && line > 0
        && std::abs(next.bbox.top() - last.top()) < line && std::abs(next.bbox.bottom() - last.bottom()) < line;
    // A caption under the column's foot ("FIG. 3. This figure ...") is
    // not the prose that goes on.
    static const QRegularExpression label(
        QStringLiteral("^(?:fig(?:ure)?|tab(?:le)?)\\.?\\s*\\d"), QRegularExpression::CaseInsensitiveOption);
    return (tail.fullLastLine || balanced) && lines(nextTail) && !text.isEmpty() && text.back().isLetter()
        && proseShare(next.text) >= ProseShare && !label.match(next.text).hasMatch();
}

// Whether two blocks are set at one size: both small print beside their
// page's body text or neither, or of one height. A page of nothing but
// references has them for its body text, so a reference going on there
// from a page of body text is no longer small print by its page.
bool sameSize(const BlockTail &a, const BlockTail &b)
{
    return a.smallPrint == b.smallPrint
        || std::abs(a.height - b.height) <= StyleChangeRatio * std::max(a.height, b.height);
}

// Whether a block at `to` starts where a paragraph that last stood at
// `fromPage` / `from` was cut off: on the next page, or at the top of another
// column of the same page (beside it and higher up).
bool startsAfterBreak(int fromPage, const QRectF &from, const Block &to)
{
    if (to.page == fromPage + 1)
        return true;
    if (to.page != fromPage || from.isEmpty() || to.bbox.isEmpty())
        return false;
    const bool beside = to.bbox.left() >= from.right() - 1 || to.bbox.right() <= from.left() + 1;
    return beside && to.bbox.top() < from.top() + 1;
}

// Whether the paper marks the start of its paragraphs by an indent. Where it
// sets them flush, with space between them instead, a flush line at the top
// of a column says nothing: the space is lost at the break. Papers that
// indent still set some paragraphs flush (after a title, a formula or a
// break); with too few paragraphs to tell, the paper is taken to indent.
bool indentsParagraphs(const BlockList &blocks, const QList<BlockTail> &tails)
{
    constexpr int FlushPerIndented = 4;
    constexpr int MinFlush = 3;
    int indented = 0;
    int flush = 0;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (blocks.at(i).kind != Block::Paragraph || tails.at(i).smallPrint)
            continue;
        indented += tails.at(i).indentedFirstLine;
        flush += tails.at(i).flushFirstLine;
    }
    return flush < MinFlush || flush < FlushPerIndented * indented;
}

// A block of numbers and symbols only (a table's cell or row, a plot's tick
// label), or a short label without words ("na", "P,T", "m8"), lined up with
// another short piece without words on its page: on one row, or under one
// column edge or centre. Figures and tables are read cell by cell into such
// blocks; a value in the text has no such neighbour. A short piece that ends
// a sentence (a reference's last line at the top of a column) is text.
QList<bool> gridCells(const BlockList &blocks)
{
    constexpr int CellLength = 24;
    constexpr double SameEdge = 1.0;
    auto cellLike = [](const Block &b) {
        return !b.bbox.isEmpty() && b.text.size() < CellLength && proseShare(b.text) < ProseShare;
    };
    // Maths set apart from its sentence ("FZ (7)", "x = 0") is text too.
    auto formulaPiece = [](const QString &text) {
        return std::any_of(text.cbegin(), text.cend(),
            [](QChar c) { return c.category() == QChar::Symbol_Math || c == u'(' || c == u')'; });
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
        for (qsizetype i = first; i < end; ++i) {
            const Block &b = blocks.at(i);
            const bool label = b.kind == Block::Paragraph && cellLike(b) && !PdfTextLines::endsParagraph(b.text)
                && !formulaPiece(b.text);
            if (b.bbox.isEmpty() || (hasLetter(b.text) && !label))
                continue;
            for (qsizetype j = first; j < end && !cells.at(i); ++j)
                cells[i] = j != i && cellLike(blocks.at(j)) && aligned(b.bbox, blocks.at(j).bbox);
        }
        first = end;
    }
    return cells;
}

// Whether `b` stands under `a` in its column.
bool underInColumn(const Block &a, const Block &b)
{
    if (a.bbox.isEmpty() || b.bbox.isEmpty() || b.page != a.page || b.bbox.center().y() <= a.bbox.bottom())
        return false;
    const double narrower = std::min(a.bbox.width(), b.bbox.width());
    const double overlap = std::min(a.bbox.right(), b.bbox.right()) - std::max(a.bbox.left(), b.bbox.left());
    return narrower > 0 && overlap > 0.5 * narrower;
}

// Whether `b` is read right after `a` on the page: under it in its column,
// or at the top of the next column or page.
bool comesUnder(const Block &a, const Block &b)
{
    return underInColumn(a, b) || startsAfterBreak(a.page, a.bbox, b);
}

// Whether `b` starts as a new paragraph's first line, set in from the
// paragraph `a` above it in its column. One line alone shows no indent of
// its own: it is measured against the lines of `a`.
bool setIn(const Block &a, const Block &b, const BlockTail &tail)
{
    constexpr double IndentPoints = 4.0;
    if (tail.indentedFirstLine)
        return true;
    if (tail.flushFirstLine || a.page != b.page || a.bbox.isEmpty() || b.bbox.isEmpty())
        return false;
    return b.bbox.left() > a.bbox.left() + IndentPoints && b.bbox.left() < a.bbox.center().x();
}

// A piece of a displayed formula: the grouping classed it so, or it is
// symbols and short words more than prose.
bool displayPiece(const Block &b)
{
    return b.kind == Block::Equation
        || (b.kind != Block::Caption && (proseShare(b.text) < ProseShare || formulaLike(b.text)));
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

} // namespace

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

    const QList<bool> cells = gridCells(blocks);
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

void joinBrokenParagraphs(BlockList &blocks, const QList<BlockTail> &tails)
{
    auto passable = [&](qsizetype k) {
        return blocks.at(k).kind == Block::Caption || tails.at(k).smallPrint || tails.at(k).table;
    };

    const bool indents = indentsParagraphs(blocks, tails);

    QList<bool> taken(blocks.size(), false);
    BlockList joined;
    joined.reserve(blocks.size());
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (taken.at(i))
            continue;
        Block block = blocks.at(i);
        // Small print (an abstract set small, a reference list) goes on
        // only into small print right after the break, and only where its
        // sentence plainly does.
        const bool small = tails.at(i).smallPrint;
        if (block.kind == Block::Paragraph && !tails.at(i).table) {
            BlockTail tail = tails.at(i);
            int lastPage = block.page;
            QRectF lastRect = block.bbox;
            qsizetype from = i;
            while (!PdfTextLines::endsParagraph(block.text) || (tail.fullLastLine && !small)) {
                qsizetype next = from + 1;
                while (next < blocks.size()
                    && (taken.at(next) || (small ? blocks.at(next).kind == Block::Caption : passable(next))))
                    ++next;
                if (next >= blocks.size())
                    break;
                const Block &candidate = blocks.at(next);
                // A finished sentence goes on past the break only by the
                // layout, and with a sentence of its own: a lower-case start
                // there is the rest of some other cut paragraph.
                const bool goesOn = PdfTextLines::endsParagraph(block.text)
                    ? indents && tail.fullLastLine && tails.at(next).flushFirstLine && !startsLower(candidate.text)
                    : sentenceContinues(block.text, tail, candidate.text)
                        || cutOnAWord(block.text, tail, lastPage, lastRect, candidate, tails.at(next));
                // A table set in the column between the two parts breaks
                // the paragraph as a column's end does.
                const bool pastTable = candidate.page == lastPage && !candidate.bbox.isEmpty()
                    && columnsOverlapHalf(lastRect, candidate.bbox)
                    && std::any_of(blocks.cbegin() + from + 1, blocks.cbegin() + next, [&](const Block &b) {
                           const qsizetype k = &b - blocks.constData();
                           return tails.at(k).table && b.page == lastPage && b.bbox.top() >= lastRect.center().y()
                               && b.bbox.bottom() <= candidate.bbox.center().y();
                       });
                if (candidate.kind != Block::Paragraph || !sameSize(tail, tails.at(next))
                    || !(startsAfterBreak(lastPage, lastRect, candidate) || pastTable) || !goesOn)
                    break;
                if (!tail.hyphenated)
                    block.text.append(u' ');
                block.text.append(candidate.text);
                tail = tails.at(next);
                lastPage = candidate.page;
                lastRect = candidate.bbox;
                taken[next] = true;
                from = next;
            }
        }
        joined.append(block);
    }
    blocks = joined;
}

void joinAroundDisplays(BlockList &blocks, QList<BlockTail> &tails)
{
    // A formula spread over more pieces than this is more likely a table
    // or a plot between two paragraphs.
    constexpr qsizetype MaxPieces = 10;
    const bool indents = indentsParagraphs(blocks, tails);
    auto body = [&](qsizetype k) {
        return blocks.at(k).kind == Block::Paragraph && !tails.at(k).smallPrint && !tails.at(k).table
            && !displayPiece(blocks.at(k));
    };

    BlockList joined;
    QList<BlockTail> joinedTails;
    joined.reserve(blocks.size());
    joinedTails.reserve(blocks.size());
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        Block block = blocks.at(i);
        BlockTail tail = tails.at(i);
        qsizetype last = i;
        while (body(i) && !PdfTextLines::endsParagraph(block.text)) {
            qsizetype next = last + 1;
            // A piece that ends its sentence ends the formula too.
            while (next < blocks.size() && next - last <= MaxPieces && displayPiece(blocks.at(next))
                && !tails.at(next).table && comesUnder(blocks.at(next - 1), blocks.at(next))
                && (next == last + 1 || !PdfTextLines::endsParagraph(blocks.at(next - 1).text)))
                ++next;
            if (next == last + 1)
                break;
            // The text under the formula goes on with its sentence, or with
            // the paragraph where it is not set in as a new one (which only
            // tells beside the lines above it, in their column); otherwise
            // the formula ends the sentence and with it the paragraph.
            const bool goesOn = next < blocks.size() && body(next) && comesUnder(blocks.at(next - 1), blocks.at(next))
                && (startsLower(blocks.at(next).text)
                    || (indents && underInColumn(blocks.at(last), blocks.at(next))
                        && !setIn(blocks.at(last), blocks.at(next), tails.at(next))));
            const qsizetype end = goesOn ? next : next - 1;
            for (qsizetype k = last + 1; k <= end; ++k) {
                block.text += u' ' + blocks.at(k).text;
                if (blocks.at(k).page == block.page && !blocks.at(k).bbox.isEmpty())
                    block.bbox = block.bbox.united(blocks.at(k).bbox);
            }
            tail.hyphenated = tails.at(end).hyphenated;
            tail.fullLastLine = tails.at(end).fullLastLine;
            last = end;
            if (!goesOn)
                break;
        }
        joined.append(block);
        joinedTails.append(tail);
        i = last;
    }
    blocks = joined;
    tails = joinedTails;
}

void demoteAffiliations(BlockList &blocks)
{
    constexpr double CentreTolerance = 0.05;
    constexpr double CentredInset = 0.1;
    double left = std::numeric_limits<double>::max();
    double right = std::numeric_limits<double>::lowest();
    for (const Block &b : std::as_const(blocks)) {
        if (b.page != 0)
            break;
        if (!b.bbox.isEmpty()) {
            left = std::min(left, b.bbox.left());
            right = std::max(right, b.bbox.right());
        }
    }
    const double width = right - left;
    if (width <= 0)
        return;
    for (Block &b : blocks) {
        if (b.page != 0 || (b.kind == Block::Paragraph && b.text.size() >= ParagraphLength))
            break;
        if (b.kind != Block::Heading || b.bbox.isEmpty() || !patterns().numbered.match(b.text).hasMatch())
            continue;
        const double leftInset = b.bbox.left() - left;
        const double rightInset = right - b.bbox.right();
        if (leftInset > CentredInset * width && std::abs(leftInset - rightInset) < CentreTolerance * width)
            b.kind = Block::Paragraph;
    }
}

} // namespace ParagraphSplitter
