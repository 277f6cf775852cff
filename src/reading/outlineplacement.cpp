#include "reading/outlineplacement.h"

#include "core/readerfold.h"

#include <QHash>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <cstdlib>
#include <limits>

namespace OutlinePlacement {

namespace {

// Enough of a paragraph to tell it from the others of its page.
constexpr qsizetype OpeningLength = 160;
// A shorter paragraph that opens another one is taken for it only when it
// says at least this much, or holds the section's heading: a lone page
// number opens many.
constexpr qsizetype ShortestAgreement = 16;
// How much of a section's opening words a paragraph that took its heading in
// further on must hold.
constexpr qsizetype HeldOpening = 32;

// A heading's leading number, folded: "3", "3.2", "IV.", "A.1", "A.".
const QString NumberPattern = QStringLiteral(R"((?:\d+(?:\.\d+)*\.?|[ivxlc]+\.|[a-z](?:\.\d+)+\.?|[a-z]\.))");

// A heading's text without its leading number.
QString withoutNumber(const QString &text)
{
    static const QRegularExpression number(u'^' + NumberPattern + QStringLiteral(R"(\s+)"));
    return QString(text).remove(number);
}

// Whether a word ends or starts at position in text: "method" is no word of
// "methods", while each ideograph is a word of its own.
bool wordBoundaryAt(const QString &text, qsizetype position)
{
    if (position <= 0 || position >= text.size())
        return true;
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(position);
    return words.isAtBoundary();
}

// text opens with prefix, and the word it ends in ends there too.
bool opensWithWord(const QString &text, const QString &prefix)
{
    return !prefix.isEmpty() && text.startsWith(prefix) && wordBoundaryAt(text, prefix.size());
}

// Folded text opens with the folded title, with or without its number.
bool opensWithTitle(const QString &text, const QString &title)
{
    return opensWithWord(text, title) || opensWithWord(withoutNumber(text), title);
}

// One of the two opens the other: the section's paragraph, cut or joined
// otherwise by the new split. The paragraph's text comes folded, as every
// text below.
bool agrees(const QString &text, const QString &opening, const QString &title)
{
    if (opening.isEmpty())
        return false;
    const QString a = text.left(OpeningLength);
    const QString &shorter = a.size() < opening.size() ? a : opening;
    const QString &longer = a.size() < opening.size() ? opening : a;
    // A whole paragraph opens the other only up to the end of a word.
    const bool whole = shorter.size() < OpeningLength && shorter.size() < longer.size();
    if (!longer.startsWith(shorter) || (whole && !wordBoundaryAt(longer, shorter.size())))
        return false;
    return shorter.size() >= std::min(ShortestAgreement, opening.size()) || opensWithTitle(shorter, title);
}

// The paragraph took the section's heading in after other text: it holds the
// opening words, and those open with the title. Where they stand in the
// folded text, or -1.
qsizetype heldAt(const QString &text, const QString &opening, const QString &title)
{
    if (opening.isEmpty() || title.isEmpty() || !opensWithTitle(opening, title))
        return -1;
    const QString probe = opening.left(HeldOpening);
    for (qsizetype at = text.indexOf(probe); at >= 0; at = text.indexOf(probe, at + 1)) {
        if (wordBoundaryAt(text, at) && (probe.size() < opening.size() || wordBoundaryAt(text, at + probe.size())))
            return at;
    }
    return -1;
}

// The section's heading as its opening words give it, with its number
// ("3 results"); the title where they do not open with it.
QString headingOf(const QString &opening, const QString &title)
{
    const QString bare = withoutNumber(opening);
    if (title.isEmpty() || opensWithWord(opening, title) || !opensWithWord(bare, title))
        return title;
    return opening.left(opening.size() - bare.size() + title.size());
}

// The paragraph opens with the section's heading as a word: its number and
// title, or its title where it has no number.
bool opensWithHeading(const QString &text, const QString &heading, const QString &title)
{
    const QString opening = text.left(OpeningLength);
    return heading == title ? opensWithTitle(opening, title) : opensWithWord(opening, heading);
}

// The folded text of each paragraph, folded once for all the sections
// looked for on its page.
class FoldedTexts
{
public:
    QString of(const Block *block)
    {
        auto text = m_texts.find(block);
        if (text == m_texts.end())
            text = m_texts.insert(block, readerFold(block->text));
        return *text;
    }

private:
    QHash<const Block *, QString> m_texts;
};

// The characters of the page's text before the paragraph at row, counted
// as a section's startOffset counts them.
int offsetOnPage(const BlockList &blocks, qsizetype row)
{
    qsizetype at = 0;
    const int page = blocks.at(row).page;
    for (qsizetype before = row - 1; before >= 0 && blocks.at(before).page == page; --before)
        at += readerFold(blocks.at(before).text).size() + 1;
    return int(at);
}

// The paragraph of the page that fits nearest to where the section began;
// of two as near, the one that fits better: opening with its opening words
// (or opened by them), holding them further on, opening with its heading.
// A paragraph before a heading may open with, or hold, the same words, and
// a page may carry two headings of one title.
int nearest(const QList<const Block *> &page, const Section &section, const QString &title, FoldedTexts &texts)
{
    const QString &opening = section.startText;
    const QString heading = headingOf(opening, title);
    int found = -1;
    qsizetype bestDistance = std::numeric_limits<qsizetype>::max();
    int bestFit = 0;
    qsizetype at = 0;
    for (const Block *block : page) {
        const QString text = texts.of(block);
        qsizetype where = at;
        int fit = 0;
        if (agrees(text, opening, title)) {
            fit = 3;
        } else if (const qsizetype held = heldAt(text, opening, title); held >= 0) {
            fit = 2;
            where += held;
        } else if (!title.isEmpty() && opensWithHeading(text, heading, title)) {
            fit = 1;
        }
        at += text.size() + 1;
        if (fit == 0)
            continue;
        const qsizetype distance = std::abs(where - section.startOffset);
        if (distance < bestDistance || (distance == bestDistance && fit > bestFit)) {
            found = block->id;
            bestDistance = distance;
            bestFit = fit;
        }
        if (bestDistance == 0 && bestFit == 3)
            break; // nothing can fit better or nearer
    }
    return found;
}

} // namespace

HeadingParts headingParts(const QString &heading)
{
    // A number alone needs no closing dot to be one: "III", "A".
    static const QRegularExpression numbered(
        QStringLiteral("^(") + NumberPattern + QStringLiteral(R"()(?:\s+|$)|^([ivxlc]+|[a-z])$)"));
    QString text = readerFold(heading);
    // A run-in heading ends in a dot ("Setup."), which its title may keep or not.
    if (text.endsWith(u'.'))
        text.chop(1);
    const QRegularExpressionMatch match = numbered.match(text);
    if (!match.hasMatch())
        return { {}, text };
    if (match.hasCaptured(2))
        return { match.captured(2), {} };
    QString number = match.captured(1);
    if (number.endsWith(u'.'))
        number.chop(1);
    return { number, text.mid(match.capturedLength(0)) };
}

QString printedNumber(const QString &title, const QString &text)
{
    const HeadingParts own = headingParts(title);
    if (!own.number.isEmpty())
        return own.number;
    const HeadingParts opening = headingParts(text.left(OpeningLength));
    return opensWithWord(opening.title, own.title) ? opening.number : QString();
}

QString openingOf(const QString &text)
{
    return readerFold(text).left(OpeningLength);
}

void anchor(QList<Section> &sections, const BlockList &madeOn)
{
    QHash<int, qsizetype> rowOf;
    for (qsizetype row = 0; row < madeOn.size(); ++row)
        rowOf.insert(madeOn.at(row).id, row);
    for (Section &section : sections) {
        const auto row = rowOf.constFind(section.startBlockId);
        if (row == rowOf.cend())
            continue;
        const QString text = madeOn.at(*row).text;
        if (section.startText.isEmpty())
            section.startText = openingOf(text);
        // Opening words kept from another split tell only of a paragraph
        // that is still the section's.
        if (section.startOffset < 0 && agrees(readerFold(text), section.startText, readerFold(section.title)))
            section.startOffset = offsetOnPage(madeOn, *row);
    }
}

QList<Section> place(const QList<Section> &sections, const BlockList &shown)
{
    QHash<int, const Block *> byId;
    QHash<int, QList<const Block *>> byPage;
    for (const Block &block : shown) {
        byId.insert(block.id, &block);
        byPage[block.page].append(&block);
    }
    FoldedTexts texts;
    QList<Section> placed = sections;
    for (Section &section : placed) {
        if (section.startBlockId < 0 && section.startText.isEmpty())
            continue;
        const QString title = readerFold(section.title);
        const QString &opening = section.startText;
        // Still where it was made, or mended in place: joined with the next
        // paragraph, or cut short. Without its opening words, its page tells.
        if (const Block *block = byId.value(section.startBlockId);
            block && (opening.isEmpty() ? block->page == section.startPage : agrees(texts.of(block), opening, title)))
            continue;
        const QList<const Block *> page = byPage.value(section.startPage);
        if (section.startOffset >= 0) {
            section.startBlockId = nearest(page, section, title, texts);
            continue;
        }
        // The only paragraph of the page that fits, else none: where two
        // fit, which one is the section's is a guess.
        const auto only = [&page](auto &&fits) -> int {
            int found = -1;
            for (const Block *block : page) {
                if (!fits(*block))
                    continue;
                if (found >= 0)
                    return -1;
                found = block->id;
            }
            return found;
        };
        const auto first = [&page](auto &&fits) -> int {
            for (const Block *block : page) {
                if (fits(*block))
                    return block->id;
            }
            return -1;
        };
        // Its own opening words, its heading, say more than its title does:
        // the paragraph before a heading may well open with the same word.
        int found = first([&](const Block &b) { return agrees(texts.of(&b), opening, title); });
        if (found < 0)
            found = first([&](const Block &b) { return heldAt(texts.of(&b), opening, title) >= 0; });
        if (found < 0 && !title.isEmpty()) {
            const QString heading = headingOf(opening, title);
            found = only([&](const Block &b) { return opensWithHeading(texts.of(&b), heading, title); });
        }
        section.startBlockId = found;
    }
    return placed;
}

} // namespace OutlinePlacement
