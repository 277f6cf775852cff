#include "paragraphscore.h"

#include "paper/paragraphsplitter.h"
#include "paper/pdftextdocument.h"
#include "paper/pdftextlines.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <limits>

namespace ParagraphScore {

namespace {

// A run of prose shorter than this could turn up anywhere by chance.
constexpr int MinPieceLetters = 6;
// What inline maths or a note mark may put between two runs of prose.
constexpr int MaxPieceGap = 60;

QString letters(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c.isLetter() && c.unicode() < 0x80)
            out.append(c.toLower());
    }
    return out;
}

// The blocks' letters end to end, with the block each letter came from.
struct Flat
{
    QString text;
    QList<int> blockOf;
    // Of each block: whether it is a caption.
    QList<bool> caption;
};

Flat flatten(const BlockList &blocks)
{
    Flat flat;
    for (qsizetype b = 0; b < blocks.size(); ++b) {
        const QString l = letters(blocks.at(b).text);
        flat.text += l;
        flat.blockOf.append(QList<int>(l.size(), int(b)));
        flat.caption.append(blocks.at(b).kind == Block::Caption);
    }
    return flat;
}

struct Found
{
    qsizetype start = -1;
    // One past the last letter of the paragraph, when all of it was found.
    qsizetype end = -1;
    bool whole = false;
};

// Finds the paragraph's runs of prose in order from `from`. It is whole when
// every run is there, each close after the one before, all within two
// consecutive blocks. Its opening words may also stand inside the paragraph
// before, which ends at `previousEnd` ("as Zhang et al. (1999) showed"):
// there they open no block, and the paragraph is looked for after it. A
// caption that stands between the two parts of the paragraph before opens a
// block of its own.
Found find(const Flat &flat, const QStringList &pieces, qsizetype from, qsizetype previousEnd, bool boundsOnly)
{
    const qsizetype maxGap = boundsOnly ? std::numeric_limits<qsizetype>::max() : MaxPieceGap;
    Found found;
    QStringList keys;
    for (const QString &piece : pieces) {
        const QString key = letters(piece);
        if (key.size() >= MinPieceLetters)
            keys.append(key);
    }
    if (keys.isEmpty())
        return found;
    auto opensBlock = [&](qsizetype i) { return i == 0 || flat.blockOf.at(i - 1) != flat.blockOf.at(i); };
    qsizetype at = flat.text.indexOf(keys.first(), from);
    if (at >= 0 && at < previousEnd) {
        qsizetype opening = at;
        while (opening >= 0 && opening < previousEnd && !opensBlock(opening))
            opening = flat.text.indexOf(keys.first(), opening + 1);
        const qsizetype after = flat.text.indexOf(keys.first(), previousEnd);
        if (opening >= 0 && opening < previousEnd)
            at = opening;
        else if (after >= 0)
            at = after;
    }
    if (at < 0)
        at = flat.text.indexOf(keys.first());
    if (at < 0) {
        // Broken inside its first run: place it by the run's opening letters.
        at = flat.text.indexOf(keys.first().left(24), from);
        found.start = at;
        return found;
    }
    found.start = at;
    qsizetype end = at + keys.first().size();
    for (qsizetype k = 1; k < keys.size(); ++k) {
        // The first and last words of a short paragraph may share words
        // ("Index Terms: data privacy" ... "terms: data privacy").
        const qsizetype overlap = boundsOnly ? std::max(at, end - keys.at(k).size()) : end;
        qsizetype next = flat.text.indexOf(keys.at(k), overlap);
        // A caption between the parts of a paragraph may say what it says
        // ("... calibration to the smooth sensitivity (for ..."); the
        // paragraph's own words come further on.
        const auto inCaption = [&](qsizetype i) { return flat.caption.at(flat.blockOf.at(i)); };
        if (boundsOnly && next >= 0 && inCaption(next) && !inCaption(at)) {
            qsizetype further = next;
            while (further >= 0 && inCaption(further))
                further = flat.text.indexOf(keys.at(k), further + 1);
            if (further >= 0)
                next = further;
        }
        if (next < 0 || next - end > maxGap)
            return found;
        end = next + keys.at(k).size();
    }
    found.end = end;
    found.whole = flat.blockOf.at(end - 1) - flat.blockOf.at(at) <= 1;
    return found;
}

} // namespace

Score &Score::operator+=(const Score &other)
{
    paragraphs += other.paragraphs;
    whole += other.whole;
    pairs += other.pairs;
    pairsInOrder += other.pairsInOrder;
    merged += other.merged;
    headings += other.headings;
    headingsFound += other.headingsFound;
    furniture += other.furniture;
    midSentence += other.midSentence;
    blocks += other.blocks;
    unlisted += other.unlisted;
    return *this;
}

QString Score::summary() const
{
    return QStringLiteral(
        "whole %1% (%2/%3), order %4%, merged %5, headings %6% (%7/%8), furniture %9, mid-sentence %10, "
        "unlisted drops %11")
        .arg(100 * wholeShare(), 0, 'f', 1)
        .arg(whole)
        .arg(paragraphs)
        .arg(100 * orderShare(), 0, 'f', 1)
        .arg(merged)
        .arg(100 * headingShare(), 0, 'f', 1)
        .arg(headingsFound)
        .arg(headings)
        .arg(furniture)
        .arg(midSentence)
        .arg(unlisted);
}

Expected readExpected(const QString &path)
{
    Expected expected;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return expected;
    while (!file.atEnd()) {
        const QJsonObject item = QJsonDocument::fromJson(file.readLine()).object();
        const QString kind = item.value(QLatin1String("kind")).toString();
        if (kind == QLatin1String("paragraph") && item.contains(QLatin1String("first"))) {
            expected.paragraphs.append(
                { item.value(QLatin1String("first")).toString(), item.value(QLatin1String("last")).toString() });
            expected.boundsOnly = true;
        } else if (kind == QLatin1String("paragraph")) {
            QStringList pieces;
            for (const QJsonValue &piece : item.value(QLatin1String("pieces")).toArray())
                pieces.append(piece.toString());
            expected.paragraphs.append(pieces);
        } else if (kind == QLatin1String("furniture") && item.contains(QLatin1String("first"))) {
            expected.furnitureBounds.append(
                { item.value(QLatin1String("first")).toString(), item.value(QLatin1String("last")).toString() });
        } else if (kind == QLatin1String("furniture")) {
            expected.furniture.append(item.value(QLatin1String("text")).toString());
        } else if (kind == QLatin1String("heading")) {
            expected.headings.append(item.value(QLatin1String("text")).toString());
        } else if (kind == QLatin1String("own")) {
            expected.ownLines.append(item.value(QLatin1String("text")).toString());
        } else if (kind == QLatin1String("layer")) {
            expected.soundLayer = item.value(QLatin1String("sound")).toBool(true);
        }
    }
    return expected;
}

bool listedAsFurniture(const Expected &expected, const QString &text)
{
    QString rest = letters(text);
    if (rest.isEmpty())
        return true;
    for (const auto &[first, last] : expected.furnitureBounds) {
        if (rest.startsWith(letters(first)) && rest.endsWith(letters(last)))
            return true;
    }
    QStringList keys;
    for (const QString &line : expected.furniture) {
        const QString key = letters(line);
        if (key.contains(rest))
            return true;
        if (!key.isEmpty())
            keys.append(key);
    }
    // Longest first, so that a short line does not cut a longer one apart.
    std::sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &key : std::as_const(keys))
        rest.remove(key);
    return rest.isEmpty();
}

Score score(const Expected &expected, const BlockList &blocks, const ParagraphSplitter::DroppedTextList &dropped)
{
    Score s;
    for (const ParagraphSplitter::DroppedText &d : dropped)
        s.unlisted += !listedAsFurniture(expected, d.text);
    s.blocks = int(blocks.size());
    const Flat flat = flatten(blocks);

    qsizetype from = 0;
    qsizetype previousEnd = -1;
    qsizetype previous = -1;
    int previousEndBlock = -1;
    for (const QStringList &pieces : expected.paragraphs) {
        ++s.paragraphs;
        const Found found = find(flat, pieces, from, previousEnd, expected.boundsOnly);
        if (found.whole)
            ++s.whole;
        if (found.start < 0) {
            previousEndBlock = -1;
            continue;
        }
        // The paragraph before ended in the block where this one starts.
        if (previousEndBlock >= 0 && flat.blockOf.at(found.start) == previousEndBlock)
            ++s.merged;
        previousEndBlock = found.end > 0 ? flat.blockOf.at(found.end - 1) : -1;
        if (previous >= 0) {
            ++s.pairs;
            if (found.start > previous)
                ++s.pairsInOrder;
        }
        previous = found.start;
        // The next one starts after this one's start, not after the furthest
        // start so far: one placed too far on (by its opening words cited
        // further down) must not hide the paragraphs after it.
        from = found.start + 1;
        previousEnd = found.end;
    }

    // A heading is found when a heading block holds its letters and at most
    // a section number's worth more (a roman numeral reads as letters).
    constexpr int NumberLetters = 4;
    qsizetype nextBlock = 0;
    for (const QString &heading : expected.headings) {
        ++s.headings;
        const QString key = letters(heading);
        for (qsizetype b = nextBlock; b < blocks.size(); ++b) {
            const QString text = letters(blocks.at(b).text);
            if (blocks.at(b).kind == Block::Heading && text.endsWith(key)
                && text.size() <= key.size() + NumberLetters) {
                ++s.headingsFound;
                nextBlock = b + 1;
                break;
            }
        }
    }

    // Furniture counts where it stands as a block of its own, alone or with
    // other furniture, or heads the block it was glued onto. The same words
    // inside a body block (a journal's name in a reference, its web address
    // in a sentence) are the paper's text.
    QList<std::pair<int, qsizetype>> hits; // block, first letter
    QList<qsizetype> furnitureLetters(blocks.size(), 0);
    for (const QString &text : expected.furniture) {
        const QString key = letters(text);
        if (key.size() < MinPieceLetters)
            continue;
        for (qsizetype at = flat.text.indexOf(key); at >= 0; at = flat.text.indexOf(key, at + key.size())) {
            const int block = flat.blockOf.at(at);
            hits.append({ block, at });
            furnitureLetters[block] += key.size();
        }
    }
    QSet<int> own;
    for (const QString &text : expected.ownLines) {
        const QString key = letters(text);
        for (qsizetype b = 0; b < blocks.size(); ++b) {
            if (!own.contains(int(b)) && letters(blocks.at(b).text) == key) {
                own.insert(int(b));
                break;
            }
        }
    }
    for (const auto &[block, at] : std::as_const(hits)) {
        if (own.contains(block))
            continue;
        const bool heads = at == 0 || flat.blockOf.at(at - 1) != block;
        if (heads || 2 * furnitureLetters.at(block) >= letters(blocks.at(block).text).size())
            ++s.furniture;
    }
    for (qsizetype b = 0; b < blocks.size(); ++b) {
        const QString &text = blocks.at(b).text;
        if (letters(text).isEmpty())
            ++s.furniture;
        if (b > 0 && !text.isEmpty() && text.at(0).isLower()
            && !PdfTextLines::endsParagraph(blocks.at(b - 1).text.trimmed()))
            ++s.midSentence;
    }
    return s;
}

QStringList linesLost(const QString &pdf, const BlockList &blocks, const ParagraphSplitter::DroppedTextList &dropped)
{
    QString all;
    for (const Block &b : blocks)
        all += letters(b.text) + u'|';
    for (const ParagraphSplitter::DroppedText &d : dropped)
        all += letters(d.text) + u'|';
    QStringList lost;
    PdfTextDocument document;
    if (document.load(pdf) != PdfTextDocument::Error::None)
        return { QStringLiteral("cannot load ") + pdf };
    for (int page = 0; page < document.pageCount(); ++page) {
        for (const PdfTextLines::TextLine &line : document.layer(page).textLines()) {
            const QString key = letters(line.text);
            if (key.size() >= MinPieceLetters && !all.contains(key))
                lost.append(QStringLiteral("p.%1: %2").arg(page + 1).arg(line.text));
        }
    }
    return lost;
}

void writeDump(const QString &dir, const QString &name, const BlockList &blocks, const QString &pdf,
    const ParagraphSplitter::DroppedTextList &dropped)
{
    QFile left(dir + u'/' + name + QStringLiteral(".dropped"));
    if (!dropped.isEmpty() && left.open(QIODevice::WriteOnly | QIODevice::Text)) {
        for (const ParagraphSplitter::DroppedText &d : dropped)
            left.write(QStringLiteral("page %1 [%2] %3\n")
                           .arg(d.page)
                           .arg(ParagraphSplitter::dropRuleName(d.rule), d.text)
                           .toUtf8());
    }
    QFile dump(dir + u'/' + name + QStringLiteral(".blocks"));
    if (dump.open(QIODevice::WriteOnly | QIODevice::Text)) {
        for (const Block &b : blocks)
            dump.write(
                QStringLiteral("[#%1] page %2 kind %3\n%4\n\n").arg(b.id).arg(b.page).arg(b.kind).arg(b.text).toUtf8());
    }
    PdfTextDocument document;
    QFile lines(dir + u'/' + name + QStringLiteral(".lines"));
    if (document.load(pdf) == PdfTextDocument::Error::None && lines.open(QIODevice::WriteOnly | QIODevice::Text))
        lines.write(ParagraphSplitter::dumpExtraction(document).toUtf8());
}

} // namespace ParagraphScore
