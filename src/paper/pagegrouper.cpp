#include "paper/pagegrouper.h"

#include "paper/paragraphsplitter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ParagraphSplitter {

namespace {

bool columnsOverlapHalf(const QRectF &a, const QRectF &b)
{
    const double narrower = std::min(a.width(), b.width());
    if (narrower <= 0)
        return false;
    const double overlap = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
    return overlap > 0.5 * narrower;
}

class PageGrouper
{
public:
    PageGrouper(int page, double median, bool hasGeometry, BlockList &blocks, QList<BlockTail> *tails)
        : m_page(page)
        , m_median(median)
        , m_hasGeometry(hasGeometry)
        , m_blocks(blocks)
        , m_tails(tails)
    { }

    void add(const PdfTextLines::TextLine &line)
    {
        if (line.text.isEmpty()) {
            close();
            m_hasPrevious = false;
            m_previousEnds = false;
            m_previousHyphenated = false;
            return;
        }
        if (isDisplayLine(line)) {
            if (!m_display || !nearDisplay(line))
                close();
            m_display = true;
            append(line);
            return;
        }
        // A formula with nothing set around it to measure its inset against
        // (at the top of a column, under a table) shows itself by its
        // pieces: symbol lines close together, none of them prose, with an
        // operator among them.
        if (!m_display && startsFormula(line)) {
            m_display = true;
            append(line);
            return;
        }
        if (m_display)
            close();
        if (!m_text.isEmpty() && m_hasGeometry && m_hasPrevious && !m_previousRect.isEmpty() && !line.rect.isEmpty()
            && onSameLine(line)) {
            appendPiece(line);
            return;
        }
        // A numbered footnote line reads like a short numbered title; titles
        // are set at least at body size.
        const bool title = !isSmallPrint(line) && isStandaloneTitle(line.text);
        if (title)
            close();
        if (continuesBlock(line)) {
            append(line);
        } else {
            close();
            append(line);
        }
        if (title)
            close();
    }

    void close()
    {
        if (m_text.isEmpty()) {
            m_display = false;
            return;
        }
        Block block;
        block.id = block.ord = int(m_blocks.size());
        block.page = m_page;
        block.text = m_text.trimmed();
        block.kind = m_display && isFormula(block.text) ? int(Block::Equation)
                                                        : classifyBlock(block.text, m_maxHeight, m_median);
        block.bbox = m_rect;
        m_blocks.append(block);
        if (m_tails) {
            const bool small = m_median > 0 && m_maxHeight > 0 && m_maxHeight < SmallPrintRatio * m_median;
            const bool lines = m_lines >= 2 && m_median > 0;
            const bool full = lines && m_previousRect.right() >= m_rect.right() - ShortLineRatio * m_median;
            const bool flush = lines && m_firstLeft <= m_restLeft + IndentRatio * m_median;
            m_tails->append({ m_previousHyphenated, small, full, flush });
        }
        m_text.clear();
        m_rect = QRectF();
        m_maxHeight = 0;
        m_pitch = 0;
        m_lines = 0;
        m_firstLeft = 0;
        m_restLeft = std::numeric_limits<double>::max();
        m_display = false;
    }

private:
    void append(const PdfTextLines::TextLine &line)
    {
        if (!m_text.isEmpty()) {
            if (!m_previousHyphenated || m_display)
                m_text.append(u' ');
            if (m_hasPrevious && !m_previousRect.isEmpty() && !line.rect.isEmpty())
                m_pitch = line.bottom() - m_previousBottom;
        }
        m_text.append(line.text);
        if (!line.rect.isEmpty()) {
            m_rect = m_rect.isNull() ? line.rect : m_rect.united(line.rect);
            m_maxHeight = std::max(m_maxHeight, line.height());
        }
        if (!line.rect.isEmpty()) {
            if (m_lines == 0)
                m_firstLeft = line.rect.left();
            else
                m_restLeft = std::min(m_restLeft, line.rect.left());
        }
        ++m_lines;
        m_previousHyphenated = line.hyphenated;
        m_previousEnds = !line.hyphenated && PdfTextLines::endsParagraph(line.text);
        m_previousRect = line.rect;
        m_previousHeight = line.height();
        m_previousBodyHeight = line.bodyHeight;
        m_previousBottom = line.bottom();
        m_hasPrevious = true;
    }

    // A line of a displayed formula: mostly symbols, set in from the left
    // edge of the text around it, or an equation number.
    bool isDisplayLine(const PdfTextLines::TextLine &line) const
    {
        if (!m_hasGeometry || line.rect.isEmpty() || m_median <= 0)
            return false;
        if (mendPatterns().equationNumber.match(line.text).hasMatch())
            return true;
        if (proseShare(line.text) >= ProseShare)
            return false;
        if (m_display && nearDisplay(line))
            return true;
        // A piece beside the words of the line before (a sum's limits) is
        // inline maths.
        if (m_hasPrevious && sameBaseline(line))
            return false;
        // Lines of a paragraph start at the column's edge (the first one a
        // little further in); a formula is centred well inside.
        return !m_rect.isEmpty() && line.rect.left() > m_rect.left() + DisplayIndentRatio * m_median;
    }

    bool startsFormula(const PdfTextLines::TextLine &line) const
    {
        return m_hasGeometry && m_median > 0 && !line.rect.isEmpty() && !m_text.isEmpty() && nearDisplay(line)
            && proseShare(line.text) < ProseShare && proseShare(m_text) < ProseShare
            && (isFormula(line.text) || isFormula(m_text));
    }

    bool nearDisplay(const PdfTextLines::TextLine &line) const
    {
        return !m_rect.isEmpty() && line.rect.top() < m_rect.bottom() + m_median
            && line.rect.bottom() > m_rect.top() - m_median;
    }

    static bool isFormula(const QString &text)
    {
        static const QString operators
            = QStringLiteral("=<>+\u2212\u00D7\u00B7/|\u2264\u2265\u2248\u2211\u222B\u220F\u221A\u2202\u2207");
        return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return operators.contains(c); });
    }

    // Whether a sentence-final previous line also ends its paragraph on the
    // page: it stops short of the column's right edge, the next line is
    // indented or comes after a wider gap than the block's lines.
    bool layoutEndsParagraph(const PdfTextLines::TextLine &line) const
    {
        if (m_median <= 0)
            return true;
        const double rightEdge = std::max(m_rect.right(), line.rect.right());
        const bool shortLine = m_previousRect.right() < rightEdge - ShortLineRatio * m_median;
        const bool indented = line.rect.left() > m_rect.left() + IndentRatio * m_median;
        const bool wider = m_pitch > 0 && line.bottom() - m_previousBottom > m_pitch + PitchRatio * m_median;
        return shortLine || indented || wider;
    }

    // Set clearly smaller than the page's body text, measured by the line's
    // body glyphs: footnotes, affiliations, notes under a table.
    bool isSmallPrint(const PdfTextLines::TextLine &line) const
    {
        return m_median > 0 && line.bodyHeight > 0 && line.bodyHeight < SmallPrintRatio * m_median;
    }

    // A piece on the previous line's baseline, under it or near its end: the
    // rest of the same visual line, pushed apart by inline maths (a sum and
    // its limits) further than the text engine joins pieces of a line.
    bool onSameLine(const PdfTextLines::TextLine &line) const
    {
        constexpr double SameLineGapRatio = 3.0;
        const double gap = line.rect.left() - m_previousRect.right();
        return m_median > 0 && sameBaseline(line) && gap < SameLineGapRatio * m_median
            && line.rect.right() > m_previousRect.left();
    }

    // Adds a piece of the previous visual line. The line's end is its
    // rightmost piece: only a piece beyond it decides how the line ends.
    void appendPiece(const PdfTextLines::TextLine &line)
    {
        const bool beyond = line.rect.right() > m_previousRect.right();
        const QRectF previous = m_previousRect.united(line.rect);
        const bool ends = m_previousEnds;
        const bool hyphenated = m_previousHyphenated;
        const double height = m_previousHeight;
        const double bodyHeight = m_previousBodyHeight;
        const double bottom = m_previousBottom;
        const double pitch = m_pitch;
        m_previousHyphenated = false;
        append(line);
        m_previousRect = previous;
        m_previousHeight = height;
        m_previousBodyHeight = bodyHeight;
        m_previousBottom = bottom;
        m_pitch = pitch;
        if (!beyond) {
            m_previousEnds = ends;
            m_previousHyphenated = hyphenated;
        }
    }

    bool sameBaseline(const PdfTextLines::TextLine &line) const
    {
        const double height = std::min(m_previousRect.height(), line.rect.height());
        const double overlap
            = std::min(m_previousRect.bottom(), line.rect.bottom()) - std::max(m_previousRect.top(), line.rect.top());
        return height > 0 && overlap > 0.5 * height;
    }

    bool continuesBlock(const PdfTextLines::TextLine &line) const
    {
        if (m_text.isEmpty())
            return false;
        const bool geometry = m_hasGeometry && m_hasPrevious && !m_previousRect.isEmpty() && !line.rect.isEmpty();
        if (m_previousEnds && (!geometry || layoutEndsParagraph(line)))
            return false;
        if (!geometry)
            return true;
        // Body text and small print (a footnote under the column, an
        // affiliation under the authors) never share a block, however close
        // they stand; the body's sentence goes on past the note.
        if (!(m_previousHyphenated && startsLower(line.text)) && m_previousBodyHeight > 0 && line.bodyHeight > 0
            && isSmallPrint(line) != (m_previousBodyHeight < SmallPrintRatio * m_median))
            return false;
        const bool heightJump
            = m_median > 0 && std::abs(line.height() - m_previousHeight) > HeightChangeRatio * m_median;
        // A hyphenated word or an unfinished sentence that goes on in lower
        // case is never cut by a change of height alone: that comes from
        // maths or a symbol on one of the two lines.
        const bool runsOn = (m_previousHyphenated || !m_previousEnds) && startsLower(line.text);
        // Lines of one paragraph follow each other closely; a running head
        // above the text, or a line below a figure, stands apart by more.
        const bool apart = m_median > 0 && line.rect.top() - m_previousRect.bottom() > ParagraphGapRatio * m_median;
        // A hyphenated word goes on at the start of the next line even where
        // that line stands out to the left (a note under its hanging mark).
        const bool below = m_previousHyphenated && startsLower(line.text)
            && line.rect.left() >= m_previousRect.left() - 2 * m_median && line.rect.left() < m_previousRect.right()
            && line.rect.top() >= m_previousRect.top();
        return (columnsOverlapHalf(m_previousRect, line.rect) || below) && (!heightJump || runsOn) && !apart;
    }

    const int m_page;
    const double m_median;
    const bool m_hasGeometry;
    BlockList &m_blocks;
    QList<BlockTail> *m_tails;

    QString m_text;
    QRectF m_rect;
    double m_maxHeight = 0;
    double m_pitch = 0;
    int m_lines = 0;
    double m_firstLeft = 0;
    double m_restLeft = std::numeric_limits<double>::max();
    bool m_display = false;
    bool m_hasPrevious = false;
    QRectF m_previousRect;
    double m_previousHeight = 0;
    double m_previousBodyHeight = 0;
    double m_previousBottom = 0;
    bool m_previousEnds = false;
    bool m_previousHyphenated = false;
};

// Text set sideways: a box far taller than wide around several characters.
bool isSideways(const PdfTextLines::TextLine &line)
{
    constexpr double SidewaysRatio = 1.5;
    constexpr int SidewaysCharacters = 3;
    return !line.rect.isEmpty() && line.text.size() >= SidewaysCharacters
        && line.rect.height() > SidewaysRatio * line.rect.width();
}

// The lines of a page that run the way most of its text runs. A page that is
// upright keeps its upright lines and drops a stamp down the margin; a page
// whose table is turned sideways keeps the table and drops the upright head
// and foot. What was dropped goes to `dropped` by its furniture shape.
QList<PdfTextLines::TextLine> mainOrientation(const QList<PdfTextLines::TextLine> &lines, QSet<QString> *dropped)
{
    qsizetype sideways = 0;
    qsizetype upright = 0;
    for (const PdfTextLines::TextLine &line : lines) {
        if (line.rect.isEmpty())
            continue;
        (isSideways(line) ? sideways : upright) += line.text.size();
    }
    if (sideways == 0)
        return lines;
    const bool keepSideways = sideways > upright;
    QList<PdfTextLines::TextLine> kept;
    kept.reserve(lines.size());
    for (const PdfTextLines::TextLine &line : lines) {
        const bool drop = !line.rect.isEmpty() && line.text.size() >= 3
            && (keepSideways ? line.rect.height() < line.rect.width() : isSideways(line));
        if (!drop)
            kept.append(line);
        else if (dropped)
            dropped->insert(furnitureShape(line.text));
    }
    return kept;
}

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

} // namespace

void groupPage(
    QList<PdfTextLines::TextLine> lines, int page, BlockList &blocks, QList<BlockTail> *tails, QSet<QString> *sideways)
{
    bool hasGeometry = false;
    for (const PdfTextLines::TextLine &line : lines) {
        if (!line.rect.isEmpty()) {
            hasGeometry = true;
            break;
        }
    }
    double median = 0;
    if (hasGeometry) {
        lines = joinSectionNumbers(mainOrientation(lines, sideways));
        QList<double> heights;
        for (const PdfTextLines::TextLine &line : lines) {
            if (!line.rect.isEmpty() && !line.text.isEmpty())
                heights.append(line.height());
        }
        median = PdfTextLines::medianHeight(heights);
    }

    PageGrouper grouper(page, median, hasGeometry, blocks, tails);
    for (PdfTextLines::TextLine line : lines) {
        line.text = joinLetterSpacing(line.text);
        grouper.add(line);
    }
    grouper.close();
}

} // namespace ParagraphSplitter
