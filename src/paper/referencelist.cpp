#include "paper/referencelist.h"

#include <QRegularExpression>

namespace ParagraphSplitter {

namespace {

enum class Numbering { None, Bracketed, Dotted };

struct EntryNumber
{
    Numbering style = Numbering::None;
    int number = 0;
};

// An entry opens with its number in brackets ("[11] ") or with a number and
// a full stop before a capital ("7. Bravata"); a number and a full stop
// before anything else is a value or a formula's.
EntryNumber entryNumber(const QString &text)
{
    static const QRegularExpression bracketed(QStringLiteral("^\\[(\\d{1,3})\\]\\s"));
    static const QRegularExpression dotted(QStringLiteral("^(\\d{1,3})\\.\\s+\\p{Lu}"));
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

bool endsWithCitingPages(const QString &line)
{
    static const QRegularExpression pages(
        QStringLiteral("\\b(?:1[89]|20)\\d\\d[a-z]?\\.\\s+\\d{1,4}(?:,\\s*\\d{1,4})*$"));
    return pages.match(line).hasMatch();
}

} // namespace ParagraphSplitter
