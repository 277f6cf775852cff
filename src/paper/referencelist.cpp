#include "paper/referencelist.h"

#include "paper/splitterrules.h"

#include <QRegularExpression>

#include <cmath>

namespace ParagraphSplitter {

namespace {

enum class Numbering { None, Bracketed, Dotted };

struct EntryNumber
{
    Numbering style = Numbering::None;
    int number = 0;
};

// An entry opens with its number in brackets ("[11] ") or with a number and
// a full stop before a word ("7. Bravata", "57. van Casteren", "98. 121
// Cities"); such a number opens an entry only where it follows the last.
EntryNumber entryNumber(const QString &text)
{
    static const QRegularExpression bracketed(QStringLiteral("^\\[(\\d{1,3})\\]\\s"));
    static const QRegularExpression dotted(QStringLiteral("^(\\d{1,3})\\.\\s+[\\p{L}\\d]"));
    QRegularExpressionMatch match = bracketed.match(text);
    if (match.hasMatch())
        return { Numbering::Bracketed, match.captured(1).toInt() };
    match = dotted.match(text);
    if (match.hasMatch())
        return { Numbering::Dotted, match.captured(1).toInt() };
    return {};
}

// The entry the blocks closed last belong to: a page's first block may be
// the tail of an entry begun on the page before, and running heads or a
// page number may stand between. Titles are numbered too ("2. Methods")
// but open no list.
EntryNumber lastEntry(const BlockList &closed)
{
    constexpr int Reach = 4;
    for (qsizetype i = closed.size() - 1; i >= 0 && i >= closed.size() - Reach; --i) {
        if (closed.at(i).kind == Block::Heading)
            continue;
        const EntryNumber entry = entryNumber(closed.at(i).text);
        if (entry.style != Numbering::None)
            return entry;
    }
    return {};
}

} // namespace

bool opensNextReference(const QString &line, const QString &openBlock, const BlockList &closed)
{
    const EntryNumber next = entryNumber(line);
    if (next.style == Numbering::None)
        return false;
    EntryNumber previous = entryNumber(openBlock);
    // A bracketed list is one whatever its entries' order or gaps.
    if (next.style == Numbering::Bracketed && previous.style == Numbering::Bracketed)
        return true;
    if (previous.style == Numbering::None)
        previous = lastEntry(closed);
    return previous.style == next.style && previous.number + 1 == next.number;
}

bool isListEntry(const QString &openBlock, const BlockList &closed)
{
    const EntryNumber entry = entryNumber(openBlock);
    if (entry.style == Numbering::None)
        return false;
    if (entry.number == 1)
        return true;
    const EntryNumber previous = lastEntry(closed);
    if (previous.style != entry.style)
        return false;
    return entry.style == Numbering::Bracketed || previous.number + 1 == entry.number;
}

double oneLineHang(const EntryLayout &block, const QRectF &line)
{
    const double near = 0.5 * block.median;
    if (block.column.isEmpty() || !columnsOverlapHalf(block.column, line))
        return 0;
    if (block.columnHang > 0 && std::abs(block.firstLeft - block.column.left()) < near
        && std::abs(line.left() - block.columnHang) < near)
        return block.columnHang;
    if (block.firstLeft < block.column.left() - IndentRatio * block.median
        && std::abs(line.left() - block.column.left()) < near)
        return block.column.left();
    return 0;
}

bool runsOnUnderHang(const EntryLayout &block, const QRectF &line)
{
    if (block.lines >= 2)
        return block.restLeft > block.firstLeft + IndentRatio * block.median
            && std::abs(line.left() - block.restLeft) < 0.5 * block.median;
    return block.lines == 1 && oneLineHang(block, line) > 0;
}

bool entryRunsOn(const QString &openBlock, const BlockList &closed, const EntryLayout &block, const QRectF &line)
{
    return line.left() > block.firstLeft - 0.5 * block.median && isListEntry(openBlock, closed);
}

bool continuesWebAddress(const QString &before, const QString &line)
{
    static const QRegularExpression scheme(QStringLiteral("\\bhttps?:(//)?$"));
    const QRegularExpressionMatch match = scheme.match(before);
    return match.hasMatch() && (!match.capturedView(1).isEmpty() || line.startsWith(QStringLiteral("//")));
}

bool endsWithCitingPages(const QString &line, const QString &entry)
{
    static const QRegularExpression pages(
        QStringLiteral("\\b(?:1[89]|20)\\d\\d[a-z]?\\.\\s+\\d{1,4}(?:,\\s*\\d{1,4})*$"));
    static const QRegularExpression pagesAlone(QStringLiteral("^\\d{1,4}(?:,\\s*\\d{1,4})*$"));
    static const QRegularExpression year(QStringLiteral("\\b(?:1[89]|20)\\d\\d[a-z]?\\.$"));
    if (pages.match(line).hasMatch())
        return true;
    return pagesAlone.match(line).hasMatch() && year.match(entry).hasMatch();
}

} // namespace ParagraphSplitter
