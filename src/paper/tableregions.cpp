#include "paper/tableregions.h"

#include "paper/splitterrules.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numeric>

namespace ParagraphSplitter {

namespace {

// The cells of a row stand apart by more than this share of the page
// median; the words of a line, by about a third of it.
constexpr double CellGapRatio = 1.0;
// The rows of one table follow each other closer than this.
constexpr double RowGapRatio = 2.5;
// Two cells make a table's row only when both are narrower than this; two
// wider pieces on one baseline are more likely the lines of two columns.
constexpr double NarrowCellRatio = 10.0;
// A prose line at least this wide that shares an edge with a line next to
// it is a line of a column of body text.
constexpr double BodyWidthRatio = 12.0;
// A line of body text spans at least this share of the page's text, as a
// column of two does; on a page of small print the median alone would take
// a table's cells for lines of a column.
constexpr double ColumnShare = 0.3;
// Edges this close (in points) line up.
constexpr double SameEdge = 1.5;
// Fewer rows that line up make no table: a short last line in each of two
// columns, a formula beside its number.
constexpr int MinTableRows = 3;
// The labels of one plot stand closer to each other than this share of the
// page median.
constexpr double PlotGapRatio = 4.0;

using Line = PdfTextLines::TextLine;

struct Cell
{
    QRectF rect;
    QList<qsizetype> pieces;
};

struct Row
{
    QList<qsizetype> pieces;
    QRectF rect;
    QList<Cell> cells;
    bool seed = false;
    // Each of its pieces holds a few words, not a sentence.
    bool words = true;
};

bool sameEdge(double a, double b)
{
    return std::abs(a - b) < SameEdge;
}

bool aligned(const QRectF &a, const QRectF &b)
{
    return sameEdge(a.left(), b.left()) || sameEdge(a.right(), b.right()) || sameEdge(a.center().x(), b.center().x());
}

bool overlapsVertically(const QRectF &a, const QRectF &b)
{
    const double overlap = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
    return overlap > 0.5 * std::min(a.height(), b.height());
}

// Whether each line is prose of a sentence's words as wide as a column.
// Worked out once per page: the body-line test below compares every wide
// line with every other, and reading the text of each pair again made the
// page's cost grow with the square of its lines' text.
QList<bool> wideProseLines(const QList<Line> &lines, double median, double measure)
{
    QList<bool> wide(lines.size(), false);
    const double width = std::max(BodyWidthRatio * median, ColumnShare * measure);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line &l = lines.at(i);
        wide[i]
            = l.rect.width() >= width && l.text.count(u' ') + 1 >= SentenceWords && proseShare(l.text) >= ProseShare;
    }
    return wide;
}

// A line of a column of body text: prose of a sentence's words as wide as a
// column, set flush with a line as wide right above or below it.
bool isBodyLine(const QList<Line> &lines, const QList<bool> &wide, qsizetype i, double median)
{
    if (!wide.at(i))
        return false;
    const Line &line = lines.at(i);
    for (qsizetype j = 0; j < lines.size(); ++j) {
        if (j == i || !wide.at(j))
            continue;
        const Line &other = lines.at(j);
        const double apart = std::max(other.rect.top() - line.rect.bottom(), line.rect.top() - other.rect.bottom());
        if (apart < ParagraphGapRatio * median && !overlapsVertically(other.rect, line.rect)
            && (sameEdge(other.rect.left(), line.rect.left()) || sameEdge(other.rect.right(), line.rect.right())))
            return true;
    }
    return false;
}

// A piece of a formula rather than a cell: an equation number, or a
// relation or operator standing alone (the columns of an aligned display;
// a minus typed as a hyphen among them).
bool operatorsAlone(const QString &text)
{
    if (mendPatterns().equationNumber.match(text).hasMatch())
        return true;
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.isSpace() || c == u'-' || isMathOperator(c);
    });
}

// A few words, not a sentence: what a table's cell holds.
bool cellWords(const QString &text)
{
    return !endsSentence(text) && (text.count(u' ') + 1 < SentenceWords || proseShare(text) < ProseShare);
}

// A label of a plot's axis: numbers and signs without a word.
bool plotLabel(const QString &text)
{
    static const QRegularExpression label(QStringLiteral("^[-+\u2212\\d.,%\\s]+$"));
    return !text.trimmed().isEmpty() && label.match(text).hasMatch();
}

// The page's pieces other than body text grouped into visual rows, from
// the top down, each row's pieces into cells by the gaps between them. A
// visual row is cut where a column of body text starts (at one of
// `columnStarts`): a table in one column and whatever stands beside it in
// the other share baselines, not rows.
QList<Row> rowsOf(
    const QList<Line> &lines, const QList<qsizetype> &pieces, const QList<double> &columnStarts, double median)
{
    QList<qsizetype> byTop = pieces;
    std::sort(byTop.begin(), byTop.end(),
        [&](qsizetype a, qsizetype b) { return lines.at(a).rect.top() < lines.at(b).rect.top(); });
    QList<QList<qsizetype>> visual;
    for (qsizetype i : std::as_const(byTop)) {
        if (visual.isEmpty() || !overlapsVertically(lines.at(visual.last().first()).rect, lines.at(i).rect))
            visual.append(QList<qsizetype>());
        visual.last().append(i);
    }
    QList<Row> rows;
    for (QList<qsizetype> &group : visual) {
        std::sort(group.begin(), group.end(),
            [&](qsizetype a, qsizetype b) { return lines.at(a).rect.left() < lines.at(b).rect.left(); });
        for (qsizetype k = 0; k < group.size(); ++k) {
            const QRectF &rect = lines.at(group.at(k)).rect;
            const bool columnStart = k > 0 && std::any_of(columnStarts.cbegin(), columnStarts.cend(), [&](double x) {
                return x > lines.at(group.at(k - 1)).rect.right() && x < rect.left() + SameEdge;
            });
            if (k == 0 || columnStart)
                rows.append(Row());
            rows.last().pieces.append(group.at(k));
            rows.last().rect = rows.last().rect.isNull() ? rect : rows.last().rect.united(rect);
        }
    }
    for (Row &row : rows) {
        bool formula = false;
        for (qsizetype i : std::as_const(row.pieces)) {
            const QRectF &rect = lines.at(i).rect;
            formula = formula || operatorsAlone(lines.at(i).text);
            row.words = row.words && cellWords(lines.at(i).text);
            if (row.cells.isEmpty() || rect.left() - row.cells.last().rect.right() >= CellGapRatio * median)
                row.cells.append(Cell { rect, { i } });
            else {
                row.cells.last().rect = row.cells.last().rect.united(rect);
                row.cells.last().pieces.append(i);
            }
        }
        const bool narrow = std::all_of(row.cells.cbegin(), row.cells.cend(),
            [&](const Cell &cell) { return cell.rect.width() < NarrowCellRatio * median; });
        row.seed = !formula && (row.cells.size() >= 3 || (row.cells.size() == 2 && narrow));
    }
    return rows;
}

// Whether a row's cells line up with those of other rows of the run: at
// least two of them under an edge or the centre of another row's cell.
bool linesUp(const QList<Row> &rows, const QList<qsizetype> &seeds, qsizetype row)
{
    int cells = 0;
    for (const Cell &cell : rows.at(row).cells) {
        const bool under = std::any_of(seeds.cbegin(), seeds.cend(), [&](qsizetype other) {
            return other != row
                && std::any_of(rows.at(other).cells.cbegin(), rows.at(other).cells.cend(),
                    [&](const Cell &c) { return aligned(c.rect, cell.rect); });
        });
        cells += under;
    }
    return cells >= 2;
}

// Whether seed rows close under one another make a table: at least three
// of them line up with the others. Rows of three cells or more are a
// table's already where two of three line up: a head row set over the
// middle of its columns lines up with none.
bool makesTable(const QList<Row> &rows, const QList<qsizetype> &seeds)
{
    constexpr qsizetype ManyCells = 3;
    const qsizetype lined
        = std::count_if(seeds.cbegin(), seeds.cend(), [&](qsizetype row) { return linesUp(rows, seeds, row); });
    if (lined >= MinTableRows)
        return true;
    return lined >= MinTableRows - 1 && seeds.size() >= MinTableRows
        && std::all_of(
            seeds.cbegin(), seeds.cend(), [&](qsizetype row) { return rows.at(row).cells.size() >= ManyCells; });
}

QRectF extentOf(const QList<Row> &rows, const QList<qsizetype> &seeds)
{
    QRectF box;
    for (qsizetype r : seeds)
        box = box.isNull() ? rows.at(r).rect : box.united(rows.at(r).rect);
    return box;
}

bool underSeedCell(const QList<Row> &rows, const QList<qsizetype> &seeds, const Cell &cell, bool edgesOnly)
{
    return std::any_of(seeds.cbegin(), seeds.cend(), [&](qsizetype seed) {
        return std::any_of(rows.at(seed).cells.cbegin(), rows.at(seed).cells.cend(), [&](const Cell &c) {
            return edgesOnly ? sameEdge(c.rect.left(), cell.rect.left()) : aligned(c.rect, cell.rect);
        });
    });
}

// Whether a head of a few words set over a table heads a span of its
// columns: centred over the table, or set in from its left edge over two
// cells of a row or more.
bool headsSpan(
    const QList<Row> &rows, const QList<qsizetype> &seeds, const QRectF &head, const QRectF &extent, double median)
{
    if (std::abs(head.center().x() - extent.center().x()) < 0.5 * median)
        return true;
    if (head.left() < extent.left() + SameEdge)
        return false;
    return std::any_of(seeds.cbegin(), seeds.cend(), [&](qsizetype seed) {
        const auto over = std::count_if(rows.at(seed).cells.cbegin(), rows.at(seed).cells.cend(),
            [&](const Cell &cell) { return cell.rect.right() > head.left() && cell.rect.left() < head.right(); });
        return over >= 2;
    });
}

// Rows right over a table's first row that head its columns: cells that
// each line up with the table's cells (names over the columns they head),
// or a few words centred over the table (the title of a block of columns).
// A caption's last line, flush with the table's edge, is no head.
QList<qsizetype> headRows(const QList<Row> &rows, const QList<qsizetype> &seeds, const QList<bool> &used, double median)
{
    const QRectF extent = extentOf(rows, seeds);
    QList<qsizetype> heads;
    double top = rows.at(seeds.first()).rect.top();
    for (qsizetype r = seeds.first() - 1; r >= 0; --r) {
        const Row &row = rows.at(r);
        if (top - row.rect.bottom() > RowGapRatio * median)
            break;
        if (row.rect.right() <= extent.left() || row.rect.left() >= extent.right())
            continue;
        if (used.at(r))
            break;
        const bool inside
            = row.rect.left() >= extent.left() - SameEdge && row.rect.right() <= extent.right() + SameEdge;
        const bool columnHeads = row.cells.size() >= 2
            && std::all_of(row.cells.cbegin(), row.cells.cend(),
                [&](const Cell &cell) { return underSeedCell(rows, seeds, cell, false); });
        const bool spanHead = row.cells.size() == 1 && row.words && headsSpan(rows, seeds, row.rect, extent, median);
        if (!inside || !(columnHeads || spanHead))
            break;
        heads.prepend(r);
        top = std::min(top, row.rect.top());
    }
    return heads;
}

// Rows after a table's last row of cells that still stand under its cells
// and within its width, with a few words each: the wrapped ends of its last
// row's cells, or cells the text layer ran together.
QList<qsizetype> tailRows(const QList<Row> &rows, const QList<qsizetype> &seeds, qsizetype last, double median)
{
    const QRectF extent = extentOf(rows, seeds);
    QList<qsizetype> tails;
    for (qsizetype t = last + 1; t < rows.size(); ++t) {
        const Row &row = rows.at(t);
        if (row.rect.top() - rows.at(last).rect.bottom() > ParagraphGapRatio * median)
            break;
        if (row.rect.right() <= extent.left() || row.rect.left() >= extent.right())
            continue;
        const bool under = std::all_of(row.cells.cbegin(), row.cells.cend(), [&](const Cell &cell) {
            return underSeedCell(rows, seeds, cell, true) && cell.rect.right() <= extent.right() + SameEdge;
        });
        if (!under || !row.words)
            break;
        tails.append(t);
        last = t;
    }
    return tails;
}

// The rows of each table, as runs of row indexes.
QList<QList<qsizetype>> tableRuns(const QList<Row> &rows, double median)
{
    QList<QList<qsizetype>> runs;
    QList<bool> used(rows.size(), false);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (!rows.at(r).seed || used.at(r))
            continue;
        QList<qsizetype> seeds { r };
        QList<qsizetype> members { r };
        QRectF extent = rows.at(r).rect;
        double bottom = extent.bottom();
        qsizetype s = r + 1;
        for (; s < rows.size() && rows.at(s).rect.top() - bottom <= RowGapRatio * median; ++s) {
            const Row &row = rows.at(s);
            const double overlap
                = std::min(row.rect.right(), extent.right()) - std::max(row.rect.left(), extent.left());
            // A row mostly under the table's width: a cell's wrapped lines
            // may stand out past its right edge.
            const bool inside = overlap > 0.5 * row.rect.width();
            if (row.seed && overlap > 0.5 * std::min(row.rect.width(), extent.width())) {
                seeds.append(s);
                extent = extent.united(row.rect);
            } else if (!inside) {
                continue;
            }
            members.append(s);
            bottom = std::max(bottom, row.rect.bottom());
        }
        if (!makesTable(rows, seeds))
            continue;
        while (!members.isEmpty() && !rows.at(members.last()).seed)
            members.removeLast();
        members = headRows(rows, seeds, used, median) + members;
        members += tailRows(rows, seeds, members.last(), median);
        runs.append(members);
        for (qsizetype m : std::as_const(members))
            used[m] = true;
    }
    return runs;
}

// A table's text: its rows from the top down, the cells of each from left
// to right. A cell's word broken at its line's end keeps its hyphen, since
// its rest is on the next row.
Line tableLine(const QList<Line> &lines, const QList<qsizetype> &pieces, double median)
{
    Line table;
    QStringList rowTexts;
    for (const Row &row : rowsOf(lines, pieces, {}, median)) {
        QStringList cells;
        for (const Cell &cell : row.cells) {
            QStringList words;
            for (qsizetype i : cell.pieces) {
                const Line &piece = lines.at(i);
                words.append(piece.hyphenated ? piece.text + u'-' : piece.text);
                table.rect = table.rect.isNull() ? piece.rect : table.rect.united(piece.rect);
            }
            cells.append(words.join(u' '));
        }
        rowTexts.append(cells.join(u'\t'));
    }
    table.text = rowTexts.join(u'\n');
    return table;
}

// Labels of a plot: numbers and signs lined up with two others like them,
// under one another along an axis or on one row, also where those others
// went into a table (the plot's words made one).
QList<qsizetype> linedUpLabels(const QList<Line> &lines, const QList<qsizetype> &labels, const QList<bool> &taken)
{
    QList<qsizetype> plot;
    for (qsizetype i : labels) {
        if (taken.at(i))
            continue;
        const QRectF &rect = lines.at(i).rect;
        const auto column = std::count_if(labels.cbegin(), labels.cend(), [&](qsizetype j) {
            return j != i && aligned(rect, lines.at(j).rect) && !overlapsVertically(rect, lines.at(j).rect);
        });
        const auto row = std::count_if(labels.cbegin(), labels.cend(),
            [&](qsizetype j) { return j != i && overlapsVertically(rect, lines.at(j).rect); });
        if (column >= 2 || row >= 2)
            plot.append(i);
    }
    return plot;
}

// The boxes of the plots whose labels `plot` holds. Labels within a few
// lines of each other belong to one plot, and so do two that stand under
// one another with nothing set between them: an axis's labels stand further
// apart than the values over its bars, but span the plot's height.
QList<QRectF> plotBoxes(const QList<Line> &lines, const QList<qsizetype> &plot, double median)
{
    auto near = [&](const QRectF &a, const QRectF &b) {
        const double dx = std::max(a.left() - b.right(), b.left() - a.right());
        const double dy = std::max(a.top() - b.bottom(), b.top() - a.bottom());
        return std::max(dx, dy) < PlotGapRatio * median;
    };
    auto clearBetween = [&](const QRectF &upper, const QRectF &lower) {
        const QRectF band(QPointF(std::min(upper.left(), lower.left()), upper.bottom()),
            QPointF(std::max(upper.right(), lower.right()), lower.top()));
        return std::none_of(
            lines.cbegin(), lines.cend(), [&](const Line &l) { return !l.rect.isEmpty() && band.intersects(l.rect); });
    };
    // Of each label: the first label of its plot.
    QList<qsizetype> root(plot.size());
    std::iota(root.begin(), root.end(), 0);
    auto find = [&](qsizetype k) {
        while (root.at(k) != k)
            k = root[k] = root.at(root.at(k));
        return k;
    };
    for (qsizetype a = 0; a < plot.size(); ++a) {
        const QRectF &upper = lines.at(plot.at(a)).rect;
        qsizetype under = -1;
        for (qsizetype b = 0; b < plot.size(); ++b) {
            const QRectF &rect = lines.at(plot.at(b)).rect;
            if (b > a && near(upper, rect))
                root[find(b)] = find(a);
            if (b != a && rect.top() >= upper.bottom() && aligned(upper, rect)
                && (under < 0 || rect.top() < lines.at(plot.at(under)).rect.top()))
                under = b;
        }
        if (under >= 0 && clearBetween(upper, lines.at(plot.at(under)).rect))
            root[find(under)] = find(a);
    }
    QHash<qsizetype, QPair<QRectF, qsizetype>> plots;
    for (qsizetype k = 0; k < plot.size(); ++k) {
        auto &[box, size] = plots[find(k)];
        box = box.isNull() ? lines.at(plot.at(k)).rect : box.united(lines.at(plot.at(k)).rect);
        ++size;
    }
    QList<QRectF> boxes;
    for (const auto &[box, size] : std::as_const(plots)) {
        if (size >= MinTableRows)
            boxes.append(box);
    }
    return boxes;
}

// The labels of the page's plots: those lined up along an axis or a row,
// and values set beside a plot's bars or points, which line up with nothing
// but stand inside the box of the plot's other labels. `tableOf` tells of
// each line the table it went into, -2 for a grid of a plot's numbers.
QList<qsizetype> plotLabels(const QList<Line> &lines, const QList<qsizetype> &tableOf, double median)
{
    QList<qsizetype> labels;
    QList<bool> taken(lines.size(), false);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        taken[i] = tableOf.at(i) != -1;
        if (!lines.at(i).rect.isEmpty() && plotLabel(lines.at(i).text))
            labels.append(i);
    }
    QList<qsizetype> plot = linedUpLabels(lines, labels, taken);
    QList<bool> inPlot(lines.size(), false);
    QList<qsizetype> known = plot;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (tableOf.at(i) == -2)
            known.append(i);
    }
    for (qsizetype i : std::as_const(known))
        inPlot[i] = true;
    const QList<QRectF> boxes = plotBoxes(lines, known, median);
    for (qsizetype i : std::as_const(labels)) {
        const QPointF centre = lines.at(i).rect.center();
        if (!taken.at(i) && !inPlot.at(i)
            && std::any_of(boxes.cbegin(), boxes.cend(), [&](const QRectF &box) { return box.contains(centre); }))
            plot.append(i);
    }
    return plot;
}

// A table set across the page over or under two columns is cut where the
// right column starts, as a table beside that column would be. Halves side
// by side are one table when every row of the one with fewer rows of cells
// stands on a line with a row of the other, and no row of the right half
// reaches over a row of the left one beside it. Rows on a line share their
// top or their bottom: a cell's raised mark lifts its row's top, a lowered
// one its bottom. A head of the right half may reach back over the left
// half's columns above its rows.
QList<QList<qsizetype>> joinSideBySide(const QList<Row> &rows, QList<QList<qsizetype>> runs)
{
    auto seedRows = [&](const QList<qsizetype> &run) {
        QList<qsizetype> seeds;
        std::copy_if(run.cbegin(), run.cend(), std::back_inserter(seeds), [&](qsizetype r) { return rows.at(r).seed; });
        return seeds;
    };
    auto onLineWith = [&](qsizetype r, const QList<qsizetype> &run) {
        const QRectF &rect = rows.at(r).rect;
        return std::any_of(run.cbegin(), run.cend(), [&](qsizetype other) {
            const QRectF &o = rows.at(other).rect;
            return sameEdge(rect.top(), o.top()) || sameEdge(rect.bottom(), o.bottom());
        });
    };
    auto sideBySide = [&](const QList<qsizetype> &left, const QList<qsizetype> &right) {
        for (qsizetype l : left) {
            for (qsizetype r : right) {
                if (overlapsVertically(rows.at(l).rect, rows.at(r).rect)
                    && rows.at(r).rect.left() < rows.at(l).rect.right() + SameEdge)
                    return false;
            }
        }
        return true;
    };
    auto extent = [&](const QList<qsizetype> &run) {
        QRectF box;
        for (qsizetype r : run)
            box = box.isNull() ? rows.at(r).rect : box.united(rows.at(r).rect);
        return box;
    };
    for (qsizetype a = 0; a < runs.size(); ++a) {
        for (qsizetype b = 0; b < runs.size(); ++b) {
            if (a == b)
                continue;
            const QRectF left = extent(runs.at(a));
            const QRectF right = extent(runs.at(b));
            if (right.center().x() <= left.center().x() || !overlapsVertically(left, right))
                continue;
            const QList<qsizetype> seedsA = seedRows(runs.at(a));
            const QList<qsizetype> seedsB = seedRows(runs.at(b));
            const bool aFewer = seedsA.size() < seedsB.size();
            const QList<qsizetype> &fewer = aFewer ? seedsA : seedsB;
            const QList<qsizetype> &other = aFewer ? runs.at(b) : runs.at(a);
            const bool paired
                = std::all_of(fewer.cbegin(), fewer.cend(), [&](qsizetype r) { return onLineWith(r, other); });
            if (fewer.size() < MinTableRows || !paired || !sideBySide(runs.at(a), runs.at(b)))
                continue;
            runs[a] += runs.at(b);
            std::sort(runs[a].begin(), runs[a].end());
            runs.removeAt(b);
            a = -1;
            break;
        }
    }
    return runs;
}

} // namespace

PageTables setTablesApart(const QList<Line> &lines, double median)
{
    PageTables out;
    if (median <= 0) {
        out.lines = lines;
        out.table = QList<bool>(lines.size(), false);
        return out;
    }
    double left = std::numeric_limits<double>::max();
    double right = std::numeric_limits<double>::lowest();
    for (const Line &line : lines) {
        if (!line.rect.isEmpty()) {
            left = std::min(left, line.rect.left());
            right = std::max(right, line.rect.right());
        }
    }
    QList<qsizetype> pieces;
    QList<qsizetype> bodyLines;
    const QList<bool> wide = wideProseLines(lines, median, right - left);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A caption heads or ends its table and stays a block of its own.
        if (lines.at(i).rect.isEmpty() || lines.at(i).text.isEmpty()
            || patterns().caption.match(lines.at(i).text).hasMatch())
            continue;
        (isBodyLine(lines, wide, i, median) ? bodyLines : pieces).append(i);
    }
    QList<double> columnStarts;
    for (qsizetype i : std::as_const(bodyLines))
        columnStarts.append(lines.at(i).rect.left());
    const QList<Row> rows = rowsOf(lines, pieces, columnStarts, median);

    // Of each line: the table it belongs to, -1 for none, -2 for a plot's.
    QList<qsizetype> tableOf(lines.size(), -1);
    QList<QList<qsizetype>> tablePieces;
    QList<QRectF> boxes;
    for (const QList<qsizetype> &run : joinSideBySide(rows, tableRuns(rows, median))) {
        QList<qsizetype> held;
        QRectF box;
        for (qsizetype r : run) {
            for (const Cell &cell : rows.at(r).cells) {

                held += cell.pieces;
                box = box.isNull() ? cell.rect : box.united(cell.rect);
            }
        }
        for (qsizetype i : std::as_const(held))
            tableOf[i] = tablePieces.size();
        tablePieces.append(held);
        boxes.append(box);
    }
    // A piece inside a table's box is the table's, also where its row
    // was cut apart at a column's start.
    for (qsizetype i : std::as_const(pieces)) {
        for (qsizetype t = 0; t < boxes.size() && tableOf.at(i) == -1; ++t) {
            if (boxes.at(t).contains(lines.at(i).rect.center())) {
                tableOf[i] = t;
                tablePieces[t].append(i);
            }
        }
    }
    QList<Line> tables;
    for (const QList<qsizetype> &held : std::as_const(tablePieces)) {
        tables.append(tableLine(lines, held, median));
        // A grid of numbers without a word is a plot's, not a table to read.
        if (!hasLetter(tables.last().text)) {
            for (qsizetype i : held)
                tableOf[i] = -2;
        }
    }
    for (qsizetype i : plotLabels(lines, tableOf, median))
        tableOf[i] = -2;

    QList<bool> placed(tables.size(), false);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype t = tableOf.at(i);
        if (t == -1) {
            out.lines.append(lines.at(i));
            out.table.append(false);
        } else if (t >= 0 && !placed.at(t)) {
            placed[t] = true;
            out.lines.append(tables.at(t));
            out.table.append(true);
        } else if (t == -2) {
            out.dropped.append(lines.at(i));
        }
    }
    return out;
}

} // namespace ParagraphSplitter
