#include "paper/readingorder.h"

#include <algorithm>
#include <utility>

namespace ReadingOrder {

namespace {

// The narrowest blank strip between two columns.
constexpr double MinGutter = 8.0;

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
    for (qsizetype i = 0; i + 1 < columns.size(); ++i) {
        if (band.first().first < columns.at(i).second && band.first().second > columns.at(i + 1).first)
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

} // namespace

QList<int> order(const QList<QRectF> &lines)
{
    QList<int> result;
    QList<int> placed;
    QList<int> unplaced; // lines without geometry keep their place at the end
    for (qsizetype i = 0; i < lines.size(); ++i)
        (lines.at(i).isEmpty() ? unplaced : placed).append(int(i));

    // Bands: runs of lines whose vertical extents touch, top to bottom.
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
            result += bands.at(b).lines;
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
    result += unplaced;
    return result;
}

} // namespace ReadingOrder
