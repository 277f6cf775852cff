#include "paper/pagelines.h"

#include "paper/splitterrules.h"

#include <QRegularExpression>

#include <algorithm>

namespace ParagraphSplitter {

// "2.1" and "Model" on one baseline, apart by the space a section title puts
// after its number: one title line.
QList<PdfTextLines::TextLine> joinSectionNumbers(QList<PdfTextLines::TextLine> lines)
{
    constexpr double NumberGapHeights = 3.0;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        PdfTextLines::TextLine &number = lines[i];
        const PdfTextLines::TextLine &title = lines.at(i + 1);
        if (number.rect.isEmpty() || title.rect.isEmpty() || title.text.isEmpty()
            || !mendPatterns().sectionNumber.match(number.text).hasMatch())
            continue;
        const double overlap
            = std::min(number.rect.bottom(), title.rect.bottom()) - std::max(number.rect.top(), title.rect.top());
        const double gap = title.rect.left() - number.rect.right();
        const double height = std::min(number.rect.height(), title.rect.height());
        if (overlap <= 0.5 * height || gap < 0 || gap > NumberGapHeights * height)
            continue;
        number.text += u' ' + title.text;
        number.rect = number.rect.united(title.rect);
        number.hyphenated = title.hyphenated;
        number.bodyHeight = std::max(number.bodyHeight, title.bodyHeight);
        number.baseline = std::max(number.baseline, title.baseline);
        lines.removeAt(i + 1);
    }
    return lines;
}

// A reference's number in brackets set apart from its entry ("[2]" left of
// "K. Akkaya, ..."), which the text layer may read before all the entries
// beside it: it opens the line that starts right of it on its baseline, the
// entry's first line. Standing alone it would read as one cell of a grid.
QList<PdfTextLines::TextLine> joinReferenceNumbers(QList<PdfTextLines::TextLine> lines)
{
    constexpr double NumberGapHeights = 3.0;
    static const QRegularExpression number(QStringLiteral("^\\[\\d{1,3}\\]$"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const PdfTextLines::TextLine &label = lines.at(i);
        if (label.rect.isEmpty() || !number.match(label.text).hasMatch())
            continue;
        qsizetype entry = -1;
        double nearest = 0;
        for (qsizetype j = 0; j < lines.size(); ++j) {
            const QRectF &r = lines.at(j).rect;
            if (j == i || r.isEmpty() || lines.at(j).text.isEmpty())
                continue;
            const double height = std::min(label.rect.height(), r.height());
            const double overlap = std::min(label.rect.bottom(), r.bottom()) - std::max(label.rect.top(), r.top());
            const double gap = r.left() - label.rect.right();
            if (overlap > 0.5 * height && gap >= 0 && gap <= NumberGapHeights * height
                && (entry < 0 || gap < nearest)) {
                entry = j;
                nearest = gap;
            }
        }
        if (entry < 0)
            continue;
        PdfTextLines::TextLine &first = lines[entry];
        first.text = label.text + u' ' + first.text;
        first.rect = first.rect.united(label.rect);
        lines.removeAt(i--);
    }
    return lines;
}

// Lines of a table or figure beside a column that the text layer reads in
// between two lines of that column ("1282 1436" between "establishment)"
// and "flow record"), by the height they share with them. Each run of such
// lines goes after the column's lines it interrupted, so a sentence is not
// cut by them. Only prose is taken to run on past them: the pieces of a
// formula stand beside each other within one column.
QList<PdfTextLines::TextLine> setAsideInterleaved(const QList<PdfTextLines::TextLine> &lines, double median)
{
    constexpr int MaxInterleaved = 3;
    auto besideColumn = [](const QRectF &line, const QRectF &column) {
        return line.right() < column.left() || line.left() > column.right();
    };
    QList<PdfTextLines::TextLine> out;
    QList<PdfTextLines::TextLine> aside;
    out.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const PdfTextLines::TextLine &line = lines.at(i);
        const PdfTextLines::TextLine *anchor = out.isEmpty() ? nullptr : &out.last();
        qsizetype resume = -1;
        if (anchor && median > 0 && !anchor->rect.isEmpty() && !line.rect.isEmpty() && !line.text.isEmpty()
            && besideColumn(line.rect, anchor->rect) && proseShare(anchor->text) >= ProseShare) {
            for (qsizetype j = i + 1; j < lines.size() && j <= i + MaxInterleaved; ++j) {
                const QRectF &next = lines.at(j).rect;
                if (next.isEmpty() || lines.at(j).text.isEmpty())
                    break;
                if (!besideColumn(next, anchor->rect)) {
                    const bool continues = proseShare(lines.at(j).text) >= ProseShare
                        && columnsOverlapHalf(anchor->rect, next)
                        && next.top() > anchor->rect.top() + 0.5 * anchor->rect.height()
                        && next.top() - anchor->rect.bottom() < ParagraphGapRatio * median;
                    if (continues
                        && std::all_of(lines.cbegin() + i, lines.cbegin() + j,
                            [&](const PdfTextLines::TextLine &l) { return besideColumn(l.rect, next); }))
                        resume = j;
                    break;
                }
            }
        }
        if (resume > 0) {
            aside.append(lines.mid(i, resume - i));
            i = resume - 1;
            continue;
        }
        const bool continuesRun = anchor && !anchor->rect.isEmpty() && !line.rect.isEmpty()
            && columnsOverlapHalf(anchor->rect, line.rect) && line.rect.top() > anchor->rect.top();
        if (!continuesRun && !aside.isEmpty()) {
            out.append(aside);
            aside.clear();
        }
        out.append(line);
    }
    out.append(aside);
    return out;
}

// The height most of the page's text is set in: the median of the line
// heights, each line counted once per character. A table of small print
// over the page has more lines than the columns under it, but fewer
// characters, and must not make the body text look large.
double bodyHeight(const QList<PdfTextLines::TextLine> &lines)
{
    QList<std::pair<double, qsizetype>> heights;
    qsizetype characters = 0;
    for (const PdfTextLines::TextLine &line : lines) {
        if (!line.rect.isEmpty() && !line.text.isEmpty()) {
            heights.append({ line.height(), line.text.size() });
            characters += line.text.size();
        }
    }
    std::sort(heights.begin(), heights.end());
    qsizetype seen = 0;
    for (const auto &[height, size] : std::as_const(heights)) {
        seen += size;
        if (2 * seen > characters)
            return height;
    }
    return 0;
}

// The page's body height once its tables are set apart: a table of many
// cells in small print must not make the notes under it, or the body text
// beside it, read as set at body size. A page that holds nothing but
// tables keeps the height measured over all its lines.
double bodyHeightBesideTables(const PageTables &tables, double allLines)
{
    QList<PdfTextLines::TextLine> text;
    text.reserve(tables.lines.size());
    for (qsizetype i = 0; i < tables.lines.size(); ++i) {
        if (!tables.table.at(i))
            text.append(tables.lines.at(i));
    }
    const double height = bodyHeight(text);
    return height > 0 ? height : allLines;
}

} // namespace ParagraphSplitter
