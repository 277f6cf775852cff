/*
 * Turns points into text positions, and index ranges into rectangles and strings, from nothing but
 * the values passed in. A hit test takes two steps: nearestSpan picks the line, then charIndexAt
 * finds the caret position on it. rangePolygons goes the other way, from a half-open index range
 * back to one band per line. No state is kept between calls.
 */
#include "paper/pdfselectionhelpers.h"

#include "paper/pdftextlines.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace PdfSelection {

namespace {

// Keeps every inside score below every outside one.
constexpr double InsideBias = 1000000.0;

double distanceOutside(double value, double low, double high)
{
    if (value < low)
        return low - value;
    if (value > high)
        return value - high;
    return 0;
}

} // namespace

SpanHit nearestSpan(const QList<Span> &spans, QPointF point)
{
    SpanHit best;
    double bestScore = std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i < spans.size(); ++i) {
        const QRectF &rect = spans.at(i).rect;
        // Skipping spans without area is what leaves the index at -1 when no span has geometry.
        if (rect.isEmpty())
            continue;
        const QRectF grown = rect.adjusted(-2, -1, 2, 1);
        const double dx = distanceOutside(point.x(), grown.left(), grown.right());
        const double dy = distanceOutside(point.y(), grown.top(), grown.bottom());
        const bool inside = dx == 0 && dy == 0;
        // Example: a point 3 below and 5 right of one grown box scores 4 * 3 + 5 = 17, and loses
        // to a box it misses by 1 and 10, which scores 14. On equal scores the earlier span stays.
        const double score = inside ? std::abs(point.y() - rect.center().y()) - InsideBias : 4 * dy + dx;
        if (score < bestScore) {
            bestScore = score;
            best = { int(i), inside };
        }
    }
    return best;
}

int spanIndexAt(const QList<Span> &spans, int index)
{
    for (qsizetype i = 0; i < spans.size(); ++i) {
        if (spans.at(i).start <= index && index < spans.at(i).end)
            return int(i);
    }
    // Reached for an index in no half-open range, such as the line break at 9 between spans [0, 9)
    // and [10, 20), which goes to the first. With touching spans the pass above already gave the
    // index to the later one.
    for (qsizetype i = 0; i < spans.size(); ++i) {
        if (spans.at(i).start <= index && index <= spans.at(i).end)
            return int(i);
    }
    return -1;
}

bool columnsOverlap(const QRectF &a, const QRectF &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    const double narrower = std::min(a.width(), b.width());
    if (narrower <= 0)
        return false;
    // Widths of 100 and 40 need a shared stretch of more than 20.
    return std::min(a.right(), b.right()) - std::max(a.left(), b.left()) > 0.5 * narrower;
}

QString joinSelectedText(const QString &raw)
{
    QString result;
    bool breakPending = false;
    bool previousHyphenated = false;
    const QStringList parts = raw.split(u'\n');
    for (QString part : parts) {
        if (part.endsWith(u'\r'))
            part.chop(1);
        part = part.trimmed();
        if (part.isEmpty()) {
            // Blank lines before the first text are dropped, and a pending break is written only
            // ahead of a further line, so none trails the result.
            if (!result.isEmpty())
                breakPending = true;
            continue;
        }
        bool hyphenated = false;
        const QString line = PdfTextLines::cleanLine(part, &hyphenated);
        if (line.isEmpty())
            continue;
        if (!result.isEmpty()) {
            // A paragraph break wins over a hyphen: the next line then starts a new paragraph even
            // if the previous one was hyphenated.
            if (breakPending)
                result.append(QStringLiteral("\n\n"));
            else if (!previousHyphenated)
                result.append(u' ');
        }
        result.append(line);
        previousHyphenated = hyphenated;
        breakPending = false;
    }
    return result;
}

QList<int> prefetchOrder(int center, int radius)
{
    QList<int> pages { center };
    // Centre 5 with radius 2 gives 5, 6, 4, 7, 3. The numbers may fall outside the document, so
    // the caller has to drop those.
    for (int step = 1; step <= radius; ++step)
        pages << center + step << center - step;
    return pages;
}

int charIndexAt(const Span &span, double x, const std::function<QRectF(int)> &charBox)
{
    // How many characters one step may probe for one with geometry.
    constexpr int ProbeWindow = 6;
    int lo = span.start;
    int hi = span.end;
    const double slack = std::max(span.rect.height(), 1.0);
    // The search relies on boxes running left to right as the index grows. Each round shrinks [lo,
    // hi), so it ends with a caret position from span.start to span.end.
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        QRectF box;
        int probe = -1;
        for (int i = mid; i < std::min(hi, mid + ProbeWindow); ++i) {
            const QRectF b = charBox(i);
            const double cy = b.center().y();
            // Boxes more than one line height above or below the span are passed over, since they
            // would mislead the horizontal comparison.
            if (!b.isNull() && b.width() > 0 && cy >= span.rect.top() - slack && cy <= span.rect.bottom() + slack) {
                box = b;
                probe = i;
                break;
            }
        }
        if (probe < 0)
            hi = mid;
        else if (x < box.left())
            hi = probe;
        else if (x > box.right())
            lo = probe + 1;
        else
            return x - box.left() <= box.right() - x ? probe : probe + 1;
    }
    return lo;
}

QList<QPolygonF> rangePolygons(const QList<Span> &spans, const QList<QRectF> &charBoxes, int from, int to)
{
    QList<QPolygonF> polygons;
    from = std::max(from, 0);
    to = std::min(to, int(charBoxes.size()));
    for (const Span &span : spans) {
        const int a = std::max(from, span.start);
        const int b = std::min(to, span.end);
        if (a >= b)
            continue;
        QRectF box;
        for (int i = a; i < b; ++i) {
            const QRectF &c = charBoxes.at(i);
            if (!c.isNull())
                box = box.isNull() ? c : box.united(c);
        }
        if (box.isNull())
            continue;
        // As tall as the line, as Qt PDF's highlights are, so that a line of
        // mixed glyph heights reads as one band.
        polygons.append(QPolygonF(QRectF(box.left(), span.rect.top(), box.width(), span.rect.height())));
    }
    return polygons;
}

} // namespace PdfSelection
