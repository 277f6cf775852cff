#include "paper/sentencedisplays.h"

#include <algorithm>

namespace ParagraphSplitter {

namespace {

// The blank band over a display is about one line; more is another part of
// the page (a figure, the foot of a table).
constexpr double DisplayGapRatio = 2.5;

// The pieces of a page as the pass reads them: a block, whether its last
// piece is a display, and what the grouping knew of its end.
struct Piece
{
    Block block;
    BlockTail tail;
    // The box of the display it ends in; null when it ends in text.
    QRectF display;
};

bool canHoldSentence(const Block &block, const BlockTail &tail)
{
    return (block.kind == Block::Paragraph || block.kind == Block::Equation) && !tail.smallPrint && !tail.table;
}

// `lower` stands under `upper` in the same column, close enough to belong to
// the same stretch of text.
bool follows(const QRectF &upper, const QRectF &lower, double median)
{
    if (upper.isEmpty() || lower.isEmpty() || median <= 0)
        return false;
    return lower.top() > upper.top() && lower.top() - upper.bottom() < DisplayGapRatio * median
        && columnsOverlapHalf(upper, lower);
}

// Whether a display closes the sentence it stands in: a relation ("=",
// "<", "∈" ...) whose text ends the sentence, also before the equation
// number at its right ("... = 0. (3)"). The last line of a reference set in
// under its label ("100 (2011).") ends a sentence too, but states nothing.
bool displayEndsSentence(const QString &text)
{
    static const QString relations
        = QStringLiteral("=<>\u2264\u2265\u2248\u2260\u2261\u223C\u2208\u2209\u2282\u2286\u2192");
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return relations.contains(c); }))
        return false;
    QString bare = text.trimmed();
    const qsizetype space = bare.lastIndexOf(u' ');
    if (space > 0 && mendPatterns().equationNumber.match(bare.mid(space + 1)).hasMatch())
        bare.truncate(space);
    return endsSentence(bare);
}

void join(Piece &into, const Block &block, const BlockTail &tail, bool display)
{
    into.display = display ? block.bbox : QRectF();
    into.block.text += u' ' + block.text;
    into.block.bbox = into.block.bbox.united(block.bbox);
    into.block.kind = Block::Paragraph;
    into.tail.hyphenated = tail.hyphenated;
    into.tail.fullLastLine = tail.fullLastLine;
}

} // namespace

void keepDisplaysInSentences(
    BlockList &blocks, QList<BlockTail> *tails, qsizetype first, const QList<bool> &display, double median)
{
    const qsizetype count = blocks.size() - first;
    if (count < 2 || display.size() != count)
        return;
    auto tailOf = [&](qsizetype k) { return tails ? tails->at(first + k) : BlockTail {}; };
    // Text under a display that goes on with the sentence in lower case,
    // back at the column's edge, which a display is never right of; a short
    // line of it may stand wholly left of the display, in the column of the
    // text the display belongs to. An indent there starts a paragraph of its
    // own, whatever its first word.
    auto continuesUnder = [&](qsizetype k, const QRectF &above, const QRectF &column) {
        if (k >= count || display.at(k))
            return false;
        const Block &b = blocks.at(first + k);
        return b.kind == Block::Paragraph && startsLower(b.text) && canHoldSentence(b, tailOf(k))
            && !tailOf(k).indentedFirstLine && follows(above.united(column), b.bbox, median)
            && b.bbox.top() > above.top() && b.bbox.top() - above.bottom() < DisplayGapRatio * median
            && b.bbox.left() < above.left() + IndentRatio * median;
    };

    QList<Piece> pieces;
    for (qsizetype k = 0; k < count; ++k) {
        const Block &b = blocks.at(first + k);
        const BlockTail tail = tailOf(k);
        if (!pieces.isEmpty() && canHoldSentence(b, tail)) {
            Piece &last = pieces.last();
            const bool open = canHoldSentence(last.block, last.tail) && follows(last.block.bbox, b.bbox, median);
            if (open && display.at(k) && last.display.isNull() && !endsSentence(last.block.text)
                && (continuesUnder(k + 1, b.bbox, last.block.bbox) || displayEndsSentence(b.text))) {
                join(last, b, tail, true);
                continue;
            }
            if (open && !last.display.isNull() && continuesUnder(k, last.display, last.block.bbox)) {
                join(last, b, tail, false);
                continue;
            }
        }
        // A display goes on with the text under it only where it stands
        // under text of its column itself: a page number over a column is
        // read as one, and the column's text goes on from the page before.
        const bool underText = !pieces.isEmpty() && follows(pieces.last().block.bbox, b.bbox, median);
        pieces.append({ b, tail, display.at(k) && underText ? b.bbox : QRectF() });
    }
    if (pieces.size() == count)
        return;
    blocks.resize(first);
    if (tails)
        tails->resize(first);
    for (Piece &piece : pieces) {
        piece.block.id = piece.block.ord = int(blocks.size());
        blocks.append(piece.block);
        if (tails)
            tails->append(piece.tail);
    }
}

} // namespace ParagraphSplitter
