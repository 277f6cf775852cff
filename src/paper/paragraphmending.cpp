#include "paper/paragraphmending.h"

#include "paper/pdftextlines.h"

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

} // namespace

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
