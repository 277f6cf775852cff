#include "paper/pdftextlayer.h"

#include "paper/pdfselectionhelpers.h"
#include "paper/readingorder.h"

#include <QHash>

#include <poppler/qt6/poppler-link.h>
#include <poppler/qt6/poppler-qt6.h>

#include <algorithm>
#include <cmath>

namespace {

// Engines report a word's text and its character boxes separately; when the
// counts disagree (a surrogate pair, a ligature spelled out) the word's box is
// shared out evenly so that every character still has a box.
QList<QRectF> boxesPerUnit(const PdfTextLayer::Word &word)
{
    const qsizetype n = word.text.size();
    if (word.chars.size() == n)
        return word.chars;
    QList<QRectF> boxes;
    boxes.reserve(n);
    const double step = n > 0 ? word.box.width() / double(n) : 0;
    for (qsizetype i = 0; i < n; ++i)
        boxes.append(QRectF(word.box.left() + step * double(i), word.box.top(), step, word.box.height()));
    return boxes;
}

// Typeset papers keep "fi", "fl", "ff", "ffi" ... as one ligature glyph, and
// the engine reports the ligature character. Spelled out, the words read
// (and translate, and match a search) as the words they are; each letter
// takes an equal share of the ligature's box.
void spellOutLigatures(PdfTextLayer::Word &word)
{
    auto isLigature = [](QChar c) { return c.unicode() >= 0xFB00 && c.unicode() <= 0xFB06; };
    if (std::none_of(word.text.cbegin(), word.text.cend(), isLigature))
        return;
    const QList<QRectF> boxes = boxesPerUnit(word);
    QString text;
    QList<QRectF> chars;
    for (qsizetype i = 0; i < word.text.size(); ++i) {
        const QChar c = word.text.at(i);
        const QString letters = isLigature(c) ? c.decomposition() : QString(c);
        if (letters.isEmpty()) {
            text.append(c);
            chars.append(boxes.at(i));
            continue;
        }
        const QRectF &box = boxes.at(i);
        const double step = box.width() / double(letters.size());
        for (qsizetype k = 0; k < letters.size(); ++k)
            chars.append(QRectF(box.left() + step * double(k), box.top(), step, box.height()));
        text.append(letters);
    }
    word.text = text;
    word.chars = chars;
}

// Engines may run a line on across the gutter when the two columns share a
// baseline. Word spaces, stretched as they may be in a justified column,
// stay below the body's line height; a wider blank is a gutter or a tab
// stop, and the words on either side are separate lines.
bool acrossGutter(const QRectF &previous, const QRectF &next)
{
    constexpr double GutterHeights = 1.1;
    const double height = std::min(previous.height(), next.height());
    return height > 0 && next.left() - previous.right() > GutterHeights * height;
}

// The left edges where many of the engine's lines start: the columns'.
QList<double> columnLeftEdges(const QList<PdfTextLayer::Word> &words)
{
    constexpr int ColumnLines = 8;
    QHash<int, int> starts; // left edge in half points, lines
    for (qsizetype w = 0; w < words.size(); ++w) {
        if ((w == 0 || words.at(w - 1).endsLine) && !words.at(w).box.isEmpty())
            ++starts[int(std::lround(2 * words.at(w).box.left()))];
    }
    QList<double> edges;
    for (auto it = starts.cbegin(); it != starts.cend(); ++it) {
        if (it.value() >= ColumnLines)
            edges.append(it.key() / 2.0);
    }
    return edges;
}

// Where a side column stands close to the text beside it, engines may run
// a line of the side column on into the text's line, across a blank no
// wider than a word space. The word after such a blank starts where the
// text's lines start, and it is set in another size.
bool intoColumn(const QRectF &previous, const QRectF &next, const QList<double> &columnStarts)
{
    constexpr double SizeChange = 0.1;
    if (next.left() <= previous.right() || previous.height() <= 0 || next.height() <= 0)
        return false;
    if (std::abs(previous.height() - next.height()) <= SizeChange * std::max(previous.height(), next.height()))
        return false;
    return std::any_of(
        columnStarts.cbegin(), columnStarts.cend(), [&](double edge) { return std::abs(next.left() - edge) <= 0.5; });
}

// The most common glyph height of a line and the bottom of those glyphs.
void measureBody(PdfTextLines::TextLine &line, const QList<QRectF> &boxes, int start, int end)
{
    QList<std::pair<double, double>> glyphs; // rounded height, bottom
    for (int i = start; i < end && i < boxes.size(); ++i) {
        const QRectF &box = boxes.at(i);
        if (!box.isEmpty())
            glyphs.append({ std::round(box.height() * 4) / 4, box.bottom() });
    }
    if (glyphs.isEmpty())
        return;
    std::sort(glyphs.begin(), glyphs.end());
    qsizetype bestStart = 0;
    qsizetype bestCount = 0;
    for (qsizetype k = 0; k < glyphs.size();) {
        qsizetype e = k;
        while (e < glyphs.size() && glyphs.at(e).first == glyphs.at(k).first)
            ++e;
        if (e - k > bestCount) {
            bestCount = e - k;
            bestStart = k;
        }
        k = e;
    }
    double bottom = 0;
    for (qsizetype k = bestStart; k < bestStart + bestCount; ++k)
        bottom = std::max(bottom, glyphs.at(k).second);
    line.bodyHeight = glyphs.at(bestStart).first;
    line.baseline = bottom;
}

// A word set in small caps comes as its full-size initial and the smaller
// capitals of the rest, which the engine takes for two words ("A BSTRACT",
// "M ETHODS"); the rest follows the initial closer than a word space.
bool smallCapsInitial(const PdfTextLayer::Word &initial, const PdfTextLayer::Word &rest)
{
    constexpr double SmallCapsShare = 0.9;
    constexpr double TouchShare = 0.12;
    const QString &letter = initial.text;
    if (letter.size() != 1 || letter.at(0).unicode() >= 0x80 || !letter.at(0).isUpper() || rest.text.isEmpty()
        || !std::all_of(rest.text.cbegin(), rest.text.cend(), [](QChar c) { return c.isUpper(); }))
        return false;
    const double height = initial.box.height();
    return height > 0 && rest.box.height() < SmallCapsShare * height
        && rest.box.left() - initial.box.right() < TouchShare * height && rest.box.left() >= initial.box.left();
}

// The word a drop cap opens is set in small capitals, which some fonts code
// as lower-case letters: lower case set clearly smaller than the next word
// of its line shows the capitals it prints ("G" "tp binding" is "GTP").
bool smallCapitalsAfterCap(const PdfTextLayer::Word &word, const PdfTextLayer::Word &next)
{
    constexpr double SmallCapsShare = 0.8;
    return !word.text.isEmpty() && next.box.height() > 0 && word.box.height() < SmallCapsShare * next.box.height()
        && std::all_of(word.text.cbegin(), word.text.cend(), [](QChar c) { return c.isLower(); });
}

// For each engine line, the line of a drop cap that opens it, or -1. A drop
// cap is one capital letter set as tall as two lines or more at the left of
// a paragraph, its top level with the paragraph's first line; the engine
// reads it as a line of its own, which would put the paragraph's first
// letter after its first line ("he anthrax ... T severe acute").
QList<qsizetype> dropCaps(const QList<PdfTextLayer::Word> &words,
    const QList<std::pair<qsizetype, qsizetype>> &lineWords, const QList<QRectF> &lineRects)
{
    constexpr double CapLines = 2.0;
    constexpr double TopShare = 0.5;
    constexpr double GapLines = 1.5;
    QList<qsizetype> capFor(lineWords.size(), -1);
    for (qsizetype c = 0; c < lineWords.size(); ++c) {
        const auto [first, last] = lineWords.at(c);
        const QString &letter = words.at(first).text;
        if (last - first != 1 || letter.size() != 1 || letter.at(0).unicode() >= 0x80 || !letter.at(0).isUpper())
            continue;
        const QRectF &cap = lineRects.at(c);
        qsizetype best = -1;
        for (qsizetype t = 0; t < lineRects.size(); ++t) {
            const QRectF &line = lineRects.at(t);
            const double height = line.height();
            if (t == c || height <= 0 || cap.height() < CapLines * height
                || std::abs(line.top() - cap.top()) > TopShare * height || line.left() < cap.center().x()
                || line.left() - cap.right() > GapLines * height)
                continue;
            if (best < 0 || std::abs(line.top() - cap.top()) < std::abs(lineRects.at(best).top() - cap.top()))
                best = t;
        }
        if (best >= 0 && capFor.at(best) < 0)
            capFor[best] = c;
    }
    return capFor;
}

} // namespace

QList<PdfSelection::LinkArea> PdfTextLayer::readLinks(const Poppler::Page &page)
{
    QList<PdfSelection::LinkArea> areas;
    const QSizeF size = page.pageSizeF();
    const std::vector<std::unique_ptr<Poppler::Link>> links = page.links();
    for (const std::unique_ptr<Poppler::Link> &link : links) {
        const QRectF n = link->linkArea().normalized();
        PdfSelection::LinkArea area;
        area.rect = QRectF(
            n.left() * size.width(), n.top() * size.height(), n.width() * size.width(), n.height() * size.height());
        if (link->linkType() == Poppler::Link::Goto) {
            const auto *go = static_cast<const Poppler::LinkGoto *>(link.get());
            if (go->isExternal())
                continue;
            const Poppler::LinkDestination destination = go->destination();
            area.page = destination.pageNumber() - 1;
            area.location = QPointF(destination.isChangeLeft() ? destination.left() * size.width() : 0,
                destination.isChangeTop() ? destination.top() * size.height() : 0);
            area.zoom = destination.isChangeZoom() ? destination.zoom() : 0;
        } else if (link->linkType() == Poppler::Link::Browse) {
            area.url = QUrl(static_cast<const Poppler::LinkBrowse *>(link.get())->url());
        } else {
            continue;
        }
        areas.append(area);
    }
    return areas;
}

PdfTextLayer PdfTextLayer::fromPage(const Poppler::Page &page, int pageIndex, bool withLinks)
{
    const std::vector<std::unique_ptr<Poppler::TextBox>> boxes = page.textList();
    QList<Word> words;
    words.reserve(qsizetype(boxes.size()));
    for (const std::unique_ptr<Poppler::TextBox> &box : boxes) {
        Word word;
        word.text = box->text();
        word.box = box->boundingBox();
        word.spaceAfter = box->hasSpaceAfter();
        word.endsLine = box->nextWord() == nullptr;
        word.chars.reserve(word.text.size());
        for (qsizetype i = 0; i < word.text.size(); ++i)
            word.chars.append(box->charBoundingBox(int(i)));
        words.append(std::move(word));
    }
    PdfTextLayer layer = fromWords(pageIndex, words);
    if (withLinks)
        layer.m_links = readLinks(page);
    return layer;
}

PdfTextLayer PdfTextLayer::fromWords(int pageIndex, const QList<Word> &words)
{
    // The engine's lines: runs of words up to one that ends its line.
    const QList<double> columnStarts = columnLeftEdges(words);
    QList<std::pair<qsizetype, qsizetype>> lineWords;
    QList<QRectF> lineRects;
    for (qsizetype w = 0; w < words.size(); ++w) {
        if (lineWords.isEmpty() || words.at(w - 1).endsLine || acrossGutter(words.at(w - 1).box, words.at(w).box)
            || intoColumn(words.at(w - 1).box, words.at(w).box, columnStarts)) {
            lineWords.append({ w, w + 1 });
            lineRects.append(words.at(w).box);
        } else {
            lineWords.last().second = w + 1;
            lineRects.last() = lineRects.last().united(words.at(w).box);
        }
    }

    const QList<qsizetype> capFor = dropCaps(words, lineWords, lineRects);
    QList<bool> isCap(lineWords.size(), false);
    for (qsizetype c : capFor) {
        if (c >= 0)
            isCap[c] = true;
    }

    PdfTextLayer layer;
    layer.m_page = pageIndex;
    QList<PdfSelection::Span> lines;
    for (int l : ReadingOrder::order(lineRects)) {
        if (isCap.at(l))
            continue;
        if (!lines.isEmpty()) {
            layer.m_text.append(u'\n');
            layer.m_charBoxes.append(QRectF());
        }
        const int lineStart = int(layer.m_text.size());
        const auto [first, last] = lineWords.at(l);
        for (qsizetype w = first; w < last; ++w) {
            Word word = words.at(w);
            if (w == first && capFor.at(l) >= 0) {
                // The cap is the first letter of the line's first word; the
                // line keeps its own box, so its height stays the body's.
                const Word &cap = words.at(lineWords.at(capFor.at(l)).first);
                if (w + 1 < last && smallCapitalsAfterCap(word, words.at(w + 1)))
                    word.text = word.text.toUpper();
                word.chars = boxesPerUnit(cap) + boxesPerUnit(word);
                word.text.prepend(cap.text);
                word.box = word.box.united(cap.box);
            }
            spellOutLigatures(word);
            const int start = int(layer.m_text.size());
            layer.m_text.append(word.text);
            layer.m_charBoxes.append(boxesPerUnit(word));
            layer.m_words.append({ start, int(layer.m_text.size()) });
            if (w + 1 < last && word.spaceAfter && !smallCapsInitial(words.at(w), words.at(w + 1))) {
                layer.m_text.append(u' ');
                layer.m_charBoxes.append(QRectF());
            }
        }
        lines.append({ lineStart, int(layer.m_text.size()), lineRects.at(l) });
    }
    if (lines.isEmpty())
        lines.append({ 0, 0, QRectF() });
    layer.m_spans = PdfTextLines::mergeVisualLines(lines);
    return layer;
}

QRectF PdfTextLayer::charBox(int index) const
{
    return index >= 0 && index < m_charBoxes.size() ? m_charBoxes.at(index) : QRectF();
}

QList<PdfTextLines::TextLine> PdfTextLayer::textLines() const
{
    QList<PdfTextLines::TextLine> lines = PdfTextLines::pageTextLines(m_text, m_spans);
    for (qsizetype i = 0; i < lines.size(); ++i)
        measureBody(lines[i], m_charBoxes, m_spans.at(i).start, m_spans.at(i).end);
    return lines;
}

QList<QPolygonF> PdfTextLayer::selectionPolygons(int from, int to) const
{
    return PdfSelection::rangePolygons(m_spans, m_charBoxes, from, to);
}

PdfSelection::PageBundle PdfTextLayer::bundle() const
{
    return { m_page, m_text, m_spans, m_links, m_charBoxes };
}
