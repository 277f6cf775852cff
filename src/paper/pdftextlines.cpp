#include "paper/pdftextlines.h"

#include <QPdfDocument>
#include <QPdfSelection>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace PdfTextLines {

namespace {

class DocumentGeometry final : public PageGeometry
{
public:
    DocumentGeometry(QPdfDocument *document, int page)
        : m_document(document)
        , m_page(page)
    { }

    QList<QPolygonF> selectionBounds(int start, int length) override
    {
        return m_document->getSelectionAtIndex(m_page, start, length).bounds();
    }

    int selectionStartBetween(QPointF from, QPointF to) override
    {
        return m_document->getSelection(m_page, from, to).startIndex();
    }

private:
    QPdfDocument *m_document;
    int m_page;
};

// U+0002 and U+FFFE are what Qt PDF puts where a line ended in a hyphen; it may
// then report both lines as one text line, and the cut belongs right there.
bool isBreakCharacter(QChar c)
{
    return c.isSpace() || c == u'-' || c == QChar(0x00AD) || c == QChar(0x2010) || c == QChar(0x2011)
        || c == QChar(0x0002) || c == QChar(0xFFFE);
}

// The widest gap between two pieces that still counts as one visual line.
constexpr double MergeGap = 14.0;
// How far the break search looks either side of the proportional guess.
constexpr int BreakSearch = 8;
// How far Qt PDF's own answer may move a cut.
constexpr int RefineReach = 12;

// Whether `next` continues the visual line that ends with `previous`: both
// have geometry, they overlap vertically by more than half the lower one and
// sit less than MergeGap apart (overlapping pieces included).
bool onSameVisualLine(const QRectF &previous, const QRectF &next)
{
    if (previous.isNull() || next.isNull())
        return false;
    const double minHeight = std::min(previous.height(), next.height());
    const double overlap = std::min(previous.bottom(), next.bottom()) - std::max(previous.top(), next.top());
    const double gap = next.left() - previous.right();
    // The next piece carries the line on to the right; a piece that lies
    // left of the previous one's end belongs to another column, and so does
    // a narrow one wholly left of it (a stamp beside a turned table's cell).
    const bool onwards
        = next.right() > previous.right() || (next.width() < minHeight && next.right() > previous.left());
    return minHeight > 0 && overlap > 0.5 * minHeight && gap < MergeGap && onwards;
}

void mergeInto(QList<PdfSelection::Span> &result, const PdfSelection::Span &s)
{
    if (!result.isEmpty() && onSameVisualLine(result.last().rect, s.rect)) {
        PdfSelection::Span &p = result.last();
        p.end = s.end;
        p.rect = p.rect.united(s.rect);
        return;
    }
    result.append(s);
}

// Some writers position every glyph on its own, and Qt PDF then reports one
// polygon per glyph. Cutting the line's characters in proportion to so many
// pieces runs out of characters long before the last piece, and the pieces
// left empty would take their rectangles with them. Pieces that the merge
// pass would join anyway are therefore joined before the cuts are placed.
QList<QRectF> linePieces(const QList<QPolygonF> &polygons)
{
    QList<QRectF> pieces;
    pieces.reserve(polygons.size());
    for (const QPolygonF &polygon : polygons) {
        const QRectF rect = polygon.boundingRect();
        if (!pieces.isEmpty() && onSameVisualLine(pieces.last(), rect))
            pieces.last() = pieces.last().united(rect);
        else
            pieces.append(rect);
    }
    return pieces;
}

} // namespace

QList<PdfSelection::Span> pageLines(QPdfDocument *document, int page, QString *rawText, int refine)
{
    const QString text = document->getAllText(page).text();
    if (rawText)
        *rawText = text;
    DocumentGeometry geometry(document, page);
    return pageLines(text, geometry, refine);
}

QList<PdfSelection::Span> pageLines(const QString &pageText, PageGeometry &geometry, int refine)
{
    QList<PdfSelection::Span> raw;
    const int length = int(pageText.size());
    int lineStart = 0;
    while (true) {
        int feed = int(pageText.indexOf(u'\n', lineStart));
        const bool last = feed < 0;
        if (last)
            feed = length;
        int lineEnd = feed;
        if (lineEnd > lineStart && pageText.at(lineEnd - 1) == u'\r')
            --lineEnd;
        splitLineSpan(geometry, pageText, lineStart, lineEnd, refine, raw);
        if (last)
            break;
        lineStart = feed + 1;
    }

    return mergeVisualLines(raw);
}

QList<PdfSelection::Span> mergeVisualLines(const QList<PdfSelection::Span> &raw)
{
    QList<PdfSelection::Span> result;
    result.reserve(raw.size());
    for (const PdfSelection::Span &s : raw)
        mergeInto(result, s);
    return result;
}

void splitLineSpan(QPdfDocument *document, int page, const QString &pageText, int start, int end, int refine,
    QList<PdfSelection::Span> &spans)
{
    DocumentGeometry geometry(document, page);
    splitLineSpan(geometry, pageText, start, end, refine, spans);
}

void splitLineSpan(
    PageGeometry &geometry, const QString &pageText, int start, int end, int refine, QList<PdfSelection::Span> &spans)
{
    if (start >= end) {
        spans.append({ start, end, QRectF() });
        return;
    }
    const QList<QPolygonF> polygons = geometry.selectionBounds(start, end - start);
    if (polygons.isEmpty()) {
        spans.append({ start, end, QRectF() });
        return;
    }
    const QList<QRectF> pieces = linePieces(polygons);
    if (pieces.size() == 1) {
        spans.append({ start, end, pieces.first() });
        return;
    }

    const qsizetype n = pieces.size();
    QList<double> weights;
    weights.reserve(n);
    double total = 0;
    for (const QRectF &piece : pieces) {
        weights.append(std::max(piece.width(), 1.0));
        total += weights.last();
    }

    QList<int> cuts { start };
    double running = 0;
    for (qsizetype l = 0; l + 1 < n; ++l) {
        running += weights.at(l);
        const int lastCut = cuts.last();
        const int m = lastCut + 1;
        if (m > end - 1) {
            cuts.append(lastCut);
            continue;
        }
        int t = int(std::lround(start + (end - start) * running / total));
        t = std::min(t, end - 1);
        const int u = std::max(t, m);

        auto qualifies = [&](int c) { return c > lastCut && c < end && isBreakCharacter(pageText.at(c - 1)); };
        int cut = u;
        for (int i = 0; i <= BreakSearch; ++i) {
            if (qualifies(u - i)) {
                cut = u - i;
                break;
            }
            if (qualifies(u + i)) {
                cut = u + i;
                break;
            }
        }

        if (refine == 1) {
            const QRectF &q = pieces.at(l + 1);
            const double y = q.center().y();
            const int s = geometry.selectionStartBetween(
                QPointF(q.left() + 0.5, y), QPointF(std::min(q.left() + 6, q.right() - 0.5), y));
            if (s > lastCut && s < end && std::abs(s - cut) <= RefineReach)
                cut = s;
        }
        cuts.append(cut);
    }
    cuts.append(end);

    for (qsizetype i = 0; i < n; ++i) {
        if (cuts.at(i) < cuts.at(i + 1))
            spans.append({ cuts.at(i), cuts.at(i + 1), pieces.at(i) });
    }
}

QList<TextLine> pageTextLines(QPdfDocument *document, int page)
{
    QString text;
    const QList<PdfSelection::Span> spans = pageLines(document, page, &text, 0);
    return pageTextLines(text, spans);
}

QString pageEdgeText(QPdfDocument *document, int page)
{
    const double height = document->pagePointSize(page).height();
    if (height <= 0)
        return {};
    QStringList edges;
    for (const TextLine &line : pageTextLines(document, page)) {
        if (line.rect.bottom() <= height * EdgeShare || line.rect.top() >= height * (1 - EdgeShare))
            edges.append(line.text);
    }
    return edges.join(QLatin1Char('\n'));
}

QList<TextLine> pageTextLines(const QString &pageText, const QList<PdfSelection::Span> &spans)
{
    QList<TextLine> lines;
    lines.reserve(spans.size());
    for (const PdfSelection::Span &s : spans)
        lines.append(normaliseLine(pageText.mid(s.start, s.end - s.start), s.rect));
    return lines;
}

QString cleanLine(const QString &trimmed, bool *hyphenated)
{
    QString text = trimmed;
    bool hyphen = false;
    if (!text.isEmpty()) {
        const QChar last = text.back();
        if (last == u'-' || last == QChar(0x2010) || last == QChar(0x2011) || (!last.isPrint() && !last.isSpace())) {
            text.chop(1);
            hyphen = true;
        }
    }
    QString rebuilt;
    rebuilt.reserve(text.size());
    for (const QChar c : std::as_const(text)) {
        if (c.isSpace())
            rebuilt.append(u' ');
        else if (c.isPrint())
            rebuilt.append(c);
    }
    if (hyphenated)
        *hyphenated = hyphen;
    return rebuilt.trimmed();
}

TextLine normaliseLine(const QString &text, const QRectF &rect)
{
    TextLine line;
    line.rect = rect;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return line;
    line.text = cleanLine(trimmed, &line.hyphenated);
    return line;
}

bool endsParagraph(const QString &text)
{
    static constexpr char16_t closing[] = { u'"', u'\'', u')', u']', u'}', u'\u2019', u'\u201D', u'\uFF09', u'\uFF3D' };
    static constexpr char16_t enders[] = { u'.', u'!', u'?', u'\u3002', u'\uFF01', u'\uFF1F' };
    qsizetype i = text.size() - 1;
    while (i >= 0 && std::find(std::begin(closing), std::end(closing), text.at(i).unicode()) != std::end(closing))
        --i;
    if (i < 0)
        return false;
    return std::find(std::begin(enders), std::end(enders), text.at(i).unicode()) != std::end(enders);
}

double medianHeight(QList<double> heights)
{
    if (heights.isEmpty())
        return 0;
    std::sort(heights.begin(), heights.end());
    return heights.at(heights.size() / 2);
}

} // namespace PdfTextLines
