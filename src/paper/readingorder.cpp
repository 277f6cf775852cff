#include "paper/readingorder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace ReadingOrder {

namespace {

// The narrowest blank strip between two columns; beside a column of notes,
// which no line crosses, a little more than a word space.
constexpr double MinGutter = 8.0;
constexpr double MinSideGutter = 3.0;
// Lines at least this share of the text's width are not column lines.
constexpr double WideLineShare = 0.65;
// A box this much taller than wide, and taller than this, holds sideways text.
constexpr double SidewaysRatio = 2.5;
constexpr double SidewaysHeight = 30.0;
// Lines enough to make a column of text.
constexpr int FullColumn = 8;

using Interval = std::pair<double, double>;

struct Band
{
    QList<int> lines;
    QList<Interval> columns;
};

bool overlaps(const Interval &a, const Interval &b)
{
    return a.first < b.second && b.first < a.second;
}

// The x-ranges left between blank vertical strips at least MinGutter wide.
QList<Interval> columnsOf(const QList<int> &lines, const QList<QRectF> &rects)
{
    QList<Interval> spans;
    for (int i : lines)
        spans.append({ rects.at(i).left(), rects.at(i).right() });
    std::sort(spans.begin(), spans.end());
    QList<Interval> columns;
    for (const Interval &s : std::as_const(spans)) {
        if (!columns.isEmpty() && s.first < columns.last().second + MinGutter)
            columns.last().second = std::max(columns.last().second, s.second);
        else
            columns.append(s);
    }
    return columns;
}

// Whether `band` continues a multi-column region with `columns`: the same
// columns, or a single column that does not reach across a gutter.
bool continuesRegion(const QList<Interval> &columns, const QList<Interval> &band)
{
    if (columns.size() < 2)
        return false;
    if (band.size() == columns.size()) {
        // The same gutters, give or take: every blank strip of the band
        // overlaps the region's strip at the same place.
        for (qsizetype i = 0; i + 1 < band.size(); ++i) {
            if (!overlaps(
                    { band.at(i).second, band.at(i + 1).first }, { columns.at(i).second, columns.at(i + 1).first }))
                return false;
        }
        return true;
    }
    if (band.size() != 1)
        return false;
    // A line that spans most of the blank between two columns is a line of
    // neither: a text line under a band of two narrow pieces (a page number
    // in the margin and a running head) starts a region of its own.
    constexpr double SpannedGap = 0.75;
    for (qsizetype i = 0; i + 1 < columns.size(); ++i) {
        const double gapLeft = columns.at(i).second;
        const double gapRight = columns.at(i + 1).first;
        const double covered = std::min(band.first().second, gapRight) - std::max(band.first().first, gapLeft);
        if (covered > SpannedGap * (gapRight - gapLeft))
            return false;
    }
    return true;
}

int columnOf(const QList<Interval> &columns, const QRectF &rect)
{
    const double centre = rect.center().x();
    int best = 0;
    double bestDistance = -1;
    for (qsizetype c = 0; c < columns.size(); ++c) {
        const Interval &col = columns.at(c);
        const double distance = centre < col.first ? col.first - centre : centre > col.second ? centre - col.second : 0;
        if (bestDistance < 0 || distance < bestDistance) {
            best = int(c);
            bestDistance = distance;
        }
    }
    return best;
}

// Whether two boxes are pieces of one visual line.
bool sameRow(const QRectF &a, const QRectF &b)
{
    return std::abs(a.center().y() - b.center().y()) <= 0.5 * std::min(a.height(), b.height());
}

// The lines of one column from the top down; pieces of one visual line (a
// section number and its title, a formula and its number) left to right.
void sortColumn(QList<int> &column, const QList<QRectF> &lines)
{
    std::stable_sort(column.begin(), column.end(),
        [&](int a, int b) { return lines.at(a).center().y() < lines.at(b).center().y(); });
    for (qsizetype k = 0; k < column.size();) {
        // The widest piece so far stands for the line: small pieces (a big
        // operator, its limits) sit around the words' centre, not each
        // other's.
        QRectF anchor = lines.at(column.at(k));
        qsizetype e = k + 1;
        while (e < column.size()) {
            const QRectF &r = lines.at(column.at(e));
            if (r.center().y() - anchor.center().y() > 0.5 * std::min(anchor.height(), r.height()))
                break;
            if (r.width() > anchor.width())
                anchor = r;
            ++e;
        }
        std::stable_sort(column.begin() + k, column.begin() + e,
            [&](int a, int b) { return lines.at(a).left() < lines.at(b).left(); });
        k = e;
    }
}

// Bands: runs of lines whose vertical extents touch, top to bottom; a band
// with blank strips is read column by column, and consecutive bands that
// share their columns are read as one region. Used where no gutter runs down
// the whole page.
QList<int> orderByBands(const QList<int> &placed, const QList<QRectF> &lines)
{
    QList<int> result;
    QList<int> byTop = placed;
    std::stable_sort(byTop.begin(), byTop.end(), [&](int a, int b) { return lines.at(a).top() < lines.at(b).top(); });
    QList<Band> bands;
    double bottom = 0;
    for (int i : std::as_const(byTop)) {
        if (bands.isEmpty() || lines.at(i).top() >= bottom) {
            bands.append(Band {});
            bottom = lines.at(i).bottom();
        }
        bands.last().lines.append(i);
        bottom = std::max(bottom, lines.at(i).bottom());
    }
    for (Band &band : bands) {
        std::sort(band.lines.begin(), band.lines.end()); // back to the engine's order
        band.columns = columnsOf(band.lines, lines);
    }

    for (qsizetype b = 0; b < bands.size();) {
        QList<Interval> columns = bands.at(b).columns;
        qsizetype end = b + 1;
        while (end < bands.size() && continuesRegion(columns, bands.at(end).columns)) {
            const QList<Interval> &next = bands.at(end).columns;
            if (next.size() == columns.size()) {
                for (qsizetype c = 0; c < columns.size(); ++c)
                    columns[c]
                        = { std::min(columns[c].first, next[c].first), std::max(columns[c].second, next[c].second) };
            }
            ++end;
        }
        if (columns.size() < 2) {
            // One column: the pieces of a visual line that the engine read
            // apart (a big operator and its limits after the words of its
            // line) back in line, left to right.
            QList<int> column = bands.at(b).lines;
            sortColumn(column, lines);
            result += column;
        } else {
            QList<QList<int>> perColumn(columns.size());
            for (qsizetype k = b; k < end; ++k) {
                for (int i : bands.at(k).lines)
                    perColumn[columnOf(columns, lines.at(i))].append(i);
            }
            for (const QList<int> &column : std::as_const(perColumn))
                result += column;
        }
        b = end;
    }
    return result;
}

// What stands on either side of a strip, and what crosses it.
struct Sides
{
    // Lines at least a quarter of the text's width.
    int leftLines = 0;
    int rightLines = 0;
    int leftAny = 0;
    int rightAny = 0;
    // Lines many times longer than high: prose, not a table's cells.
    int leftProse = 0;
    int rightProse = 0;
    int crossing = 0;
    double crossingBottom = std::numeric_limits<double>::lowest();
    double sidesTop = std::numeric_limits<double>::max();
};

Sides sidesOf(const QList<int> &placed, const QList<QRectF> &lines, const Interval &gap, double width)
{
    constexpr double ProseLength = 15.0;
    Sides s;
    for (int i : placed) {
        const QRectF &r = lines.at(i);
        const bool left = r.right() <= gap.first + 1;
        const bool right = r.left() >= gap.second - 1;
        if (r.left() < gap.first - 1 && r.right() > gap.second + 1) {
            ++s.crossing;
            s.crossingBottom = std::max(s.crossingBottom, r.bottom());
            continue;
        }
        s.sidesTop = std::min(s.sidesTop, r.top());
        s.leftAny += left ? 1 : 0;
        s.rightAny += right ? 1 : 0;
        if (r.width() >= 0.25 * width) {
            s.leftLines += left ? 1 : 0;
            s.rightLines += right ? 1 : 0;
        }
        if (r.width() >= ProseLength * r.height()) {
            s.leftProse += left ? 1 : 0;
            s.rightProse += right ? 1 : 0;
        }
    }
    return s;
}

// The blank strip between the two columns of a page: an x-range in the
// middle of the text that no column-wide line covers (a few may, such as a
// centred title line), with column lines on each side. Lines that reach
// across most of the text (a title, an abstract, a wide table) are left out
// of the search; they cross the gutter by design.
std::optional<Interval> findGutter(const QList<int> &placed, const QList<QRectF> &lines, double minGutter = MinGutter)
{
    double left = lines.at(placed.first()).left();
    double right = lines.at(placed.first()).right();
    for (int i : placed) {
        left = std::min(left, lines.at(i).left());
        right = std::max(right, lines.at(i).right());
    }
    const double width = right - left;
    if (width <= 0)
        return std::nullopt;

    // Coverage of x by the narrower lines, as +1/-1 steps. A title block
    // over both columns puts a few centred lines across the gutter, so a
    // quarter of the narrower lines may cross it.
    QList<std::pair<double, int>> steps;
    for (int i : placed) {
        const QRectF &r = lines.at(i);
        if (r.width() < WideLineShare * width) {
            steps.append({ r.left(), 1 });
            steps.append({ r.right(), -1 });
        }
    }
    std::sort(steps.begin(), steps.end());
    const int allowed = int(steps.size() / 8);
    QList<std::pair<int, Interval>> candidates; // depth, strip
    int depth = 0;
    for (qsizetype k = 0; k + 1 < steps.size(); ++k) {
        depth += steps.at(k).second;
        const Interval gap { steps.at(k).first, steps.at(k + 1).first };
        const double centre = (gap.first + gap.second) / 2;
        if (depth > allowed || gap.second - gap.first < minGutter)
            continue;
        if (centre < left + 0.2 * width || centre > right - 0.2 * width)
            continue;
        candidates.append({ depth, gap });
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first < b.first;
        return a.second.second - a.second.first > b.second.second - b.second.first;
    });
    // The least crossed strip first, then the widest: it needs column lines
    // on both sides; or a full column on one side and a turned table or a
    // figure's labels on the other. When it has too few (a side column
    // holding only a caption), the next may stand for it if it parts column
    // lines and runs clear from under the lines over both columns (a title)
    // to the page's foot.
    constexpr int SomeLines = 3;
    for (qsizetype c = 0; c < candidates.size(); ++c) {
        const Interval &gap = candidates.at(c).second;
        const Sides s = sidesOf(placed, lines, gap, width);
        const bool both = s.leftLines >= 2 && s.rightLines >= 2;
        if (c == 0
            && (both || (s.leftLines >= FullColumn && s.rightAny >= SomeLines)
                || (s.rightLines >= FullColumn && s.leftAny >= SomeLines)))
            return gap;
        if (c > 0 && both && s.crossingBottom <= s.sidesTop)
            return gap;
    }
    return std::nullopt;
}

// A narrower column of notes beside a column of text inside one of the
// page's columns (the captions and tables down the margin of a landscape
// page): a strip that no line crosses, with a full column of text lines on
// one side. A table inside a column has no such lines beside its cells, and
// the text around it crosses the strip.
std::optional<Interval> findSideColumn(const QList<int> &column, const QList<QRectF> &lines)
{
    if (column.size() < FullColumn)
        return std::nullopt;
    const std::optional<Interval> gap = findGutter(column, lines, MinSideGutter);
    if (!gap)
        return std::nullopt;
    const Sides s = sidesOf(column, lines, *gap, 0);
    if (s.crossing > 0 || std::max(s.leftProse, s.rightProse) < FullColumn)
        return std::nullopt;
    return gap;
}

// The height of most lines of the page.
double typicalHeight(const QList<int> &placed, const QList<QRectF> &lines)
{
    QList<double> heights;
    heights.reserve(placed.size());
    for (int i : placed)
        heights.append(lines.at(i).height());
    std::sort(heights.begin(), heights.end());
    return heights.isEmpty() ? 0 : heights.at(heights.size() / 2);
}

// Two columns around `gutter`: from the top down, the lines between two
// lines that cross the gutter form a region, read left column first; the
// crossing lines stand between the regions. So does a blank band across both
// columns, higher than the space above a title, under which both columns
// start at one height: the columns of an abstract box or of a table over the
// page end there, and the body's columns start under it. Figures side by
// side in the two columns leave such bands too, but nothing starts both
// columns under them at once.
QList<int> orderByGutter(const QList<int> &placed, const QList<QRectF> &lines, const Interval &gutter)
{
    constexpr double RegionGapLines = 2.5;
    constexpr double TextHeightShare = 0.75;
    constexpr double SameTop = 1.0;
    QList<int> byTop = placed;
    std::stable_sort(byTop.begin(), byTop.end(), [&](int a, int b) { return lines.at(a).top() < lines.at(b).top(); });
    const double middle = (gutter.first + gutter.second) / 2;
    const double typical = typicalHeight(placed, lines);
    const double regionGap = RegionGapLines * typical;
    auto startsBothColumns = [&](const QRectF &r) {
        const bool left = r.center().x() < middle;
        return r.height() >= TextHeightShare * typical && std::any_of(placed.cbegin(), placed.cend(), [&](int j) {
            const QRectF &o = lines.at(j);
            return std::abs(o.top() - r.top()) < SameTop && (o.center().x() < middle) != left
                && o.height() >= TextHeightShare * typical;
        });
    };
    QList<int> result;
    QList<int> columns[2];
    auto flush = [&] {
        for (QList<int> &column : columns) {
            if (const std::optional<Interval> side = findSideColumn(column, lines)) {
                result += orderByGutter(column, lines, *side);
            } else {
                sortColumn(column, lines);
                result += column;
            }
            column.clear();
        }
    };
    // Under the band, the first line may be a large initial that stands
    // higher than the line it opens.
    auto regionUnder = [&](qsizetype k) {
        const double top = lines.at(byTop.at(k)).top();
        for (; k < byTop.size() && lines.at(byTop.at(k)).top() < top + typical; ++k) {
            if (startsBothColumns(lines.at(byTop.at(k))))
                return true;
        }
        return false;
    };
    double bottom = lines.at(byTop.first()).bottom();
    for (qsizetype k = 0; k < byTop.size(); ++k) {
        const int i = byTop.at(k);
        const QRectF &r = lines.at(i);
        if (regionGap > 0 && r.top() > bottom + regionGap && regionUnder(k))
            flush();
        bottom = std::max(bottom, r.bottom());
        if (r.left() < gutter.first - 1 && r.right() > gutter.second + 1) {
            // The pieces of its own visual line (a run-in title before it)
            // go with it, whichever stands a little higher.
            QList<int> row { i };
            for (QList<int> &column : columns) {
                for (qsizetype c = column.size() - 1; c >= 0; --c) {
                    if (sameRow(lines.at(column.at(c)), r))
                        row.append(column.takeAt(c));
                }
            }
            while (k + 1 < byTop.size() && sameRow(lines.at(byTop.at(k + 1)), r)) {
                row.append(byTop.at(++k));
                bottom = std::max(bottom, lines.at(row.last()).bottom());
            }
            flush();
            std::stable_sort(
                row.begin(), row.end(), [&](int a, int b) { return lines.at(a).left() < lines.at(b).left(); });
            result += row;
        } else {
            columns[r.center().x() < middle ? 0 : 1].append(i);
        }
    }
    flush();
    return result;
}

// Text set sideways (a stamp down the margin, a turned table) has boxes far
// taller than wide; it takes no part in finding the columns and is read
// after the page's other lines.
bool isSideways(const QRectF &rect)
{
    return rect.height() > SidewaysRatio * rect.width() && rect.height() > SidewaysHeight;
}

} // namespace

QList<int> order(const QList<QRectF> &lines)
{
    QList<int> placed;
    QList<int> aside;
    QList<int> unplaced; // lines without geometry keep their place at the end
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRectF &r = lines.at(i);
        (r.isEmpty() ? unplaced : isSideways(r) ? aside : placed).append(int(i));
    }
    QList<int> result;
    if (!placed.isEmpty()) {
        const std::optional<Interval> gutter = findGutter(placed, lines);
        result = gutter ? orderByGutter(placed, lines, *gutter) : orderByBands(placed, lines);
    }
    result += aside;
    result += unplaced;
    return result;
}

} // namespace ReadingOrder
