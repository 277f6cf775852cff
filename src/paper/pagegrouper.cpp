#include "paper/pagegrouper.h"

#include "paper/pagefurniture.h"
#include "paper/pagelines.h"
#include "paper/paragraphsplitter.h"
#include "paper/referencelist.h"
#include "paper/sentencedisplays.h"
#include "paper/tableregions.h"
#include "paper/titleruns.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ParagraphSplitter {

namespace {

// What ends a reference rather than a formula: a DOI, a web address, pages
// ("pp. 69-73"), a Vancouver-style volume ("2014;6:9"), or a volume and its
// page range closing the reference ("Hydrology 10, 282–290.", "120 (4),
// 485–504.", or the range alone on its last line), or the year
// in brackets that closes a physics reference ("12, 900 (2019).").
bool isReferenceTail(const QString &text)
{
    static const QRegularExpression tail(
        QStringLiteral(
            "\\b(?:doi\\b|https?://|www\\.|10\\.\\d{4,9}/|pp?\\.\\s*\\d)|\\d{4};\\s*\\d+(?:\\(\\d+\\))?:\\s*\\d"
            "|(?:^|\\b\\d+(?:\\s*\\(\\d+\\))?,\\s*)\\d+\\s*[-\u2013]\\s*\\d+\\.$|\\(\\d{4}\\)\\.$"),
        QRegularExpression::CaseInsensitiveOption);
    return tail.match(text).hasMatch();
}

// Which rule ended a block before a line; the grouping asks them in this
// order and the first that holds decides.
enum class Break {
    None,
    // An empty line, or the first line of the page.
    Empty,
    // The previous line ended a sentence and the layout ends the paragraph.
    SentenceEnd,
    // The previous line ended in a colon and the layout ends the paragraph.
    Colon,
    // Body text beside small print.
    PrintSize,
    // The line height changes without the sentence running on.
    Height,
    // A blank band wider than the lines' spacing.
    Gap,
    // The line stands in another column.
    Column,
    // The line opens an item of a list by its bullet.
    ListItem,
    // The line opens a note by its mark after a line that stops short.
    Note,
    // The line opens with a run-in label ("Results. We ...",
    // "Competing financial interests: The ...").
    Label,
    // The line opens a caption by its label after a line that stops short.
    Caption,
};

// The visual line the grouping read last: what the break rules compare the
// next line with.
struct PreviousLine
{
    bool present = false;
    QRectF rect;
    double height = 0;
    double bodyHeight = 0;
    double bottom = 0;
    bool ends = false;
    bool hyphenated = false;
    bool colon = false;
    QChar last;

    static PreviousLine of(const PdfTextLines::TextLine &line)
    {
        return { true, line.rect, line.height(), line.bodyHeight, line.bottom(),
            !line.hyphenated && endsSentence(line.text), line.hyphenated, endsInColon(line.text),
            line.text.isEmpty() ? QChar() : line.text.back() };
    }
};

// The block being filled: its text and what is known of its shape.
struct OpenBlock
{
    QString text;
    QRectF rect;
    double maxHeight = 0;
    // The distance between the baselines of its last two lines.
    double pitch = 0;
    int lines = 0;
    double firstLeft = 0;
    double restLeft = std::numeric_limits<double>::max();
    bool display = false;
    // A section title the layout sets on a line of its own.
    bool title = false;
    // The run of styled title lines it holds (see styledTitleRuns), 0 for
    // none.
    int titleRun = 0;
    // A whole table, set apart by setTablesApart.
    bool table = false;
};

// A line that opens with a bullet starts an item of a list, whose items read
// as paragraphs of their own however the one before ends ("• n tasks
// available at time 0", "• wi is its weight"). So does a line that opens
// with an item's number in brackets ("(ii) beliefs about ...") after a line
// that ends in a comma, a semicolon or a colon, as items of a list in a
// sentence do, or that stands set apart from the line before (the last item
// after "..., and"); elsewhere such a number is a formula's or a
// reference's.
bool opensListItem(const QString &text, QChar previous, bool setApart)
{
    static const QString bullets = QStringLiteral("\u2022\u25E6\u25AA\u2023");
    static const QRegularExpression enumerator(QStringLiteral("^\\((?:[ivx]{1,4}|\\d{1,2}|[a-h])\\)\\s+\\w"));
    if (text.size() > 1 && bullets.contains(text.at(0)) && !text.at(1).isPunct())
        return true;
    return (setApart || QStringLiteral(",;:").contains(previous)) && enumerator.match(text).hasMatch();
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

    void add(const PdfTextLines::TextLine &line, int titleRun, bool table)
    {
        if (line.text.isEmpty()) {
            // A single glyph that lost its text (a lone dash, a symbol
            // without a code) still has its box, no wider than a letter is
            // tall: it stands among the lines, no blank between paragraphs.
            if (m_hasGeometry && !line.rect.isEmpty() && line.rect.width() < m_median)
                return;
            close();
            m_previous = {};
            return;
        }
        if (table) {
            close();
            addToBlock(line, false);
            m_block.table = true;
            close();
            m_previous = {};
            return;
        }
        if (titleRun > 0) {
            if (m_block.titleRun != titleRun)
                close();
            append(line);
            m_block.title = true;
            m_block.titleRun = titleRun;
            return;
        }
        if (isDisplayLine(line)) {
            if (!(m_block.display || symbolPieces()) || !nearDisplay(line))
                close();
            m_block.display = true;
            append(line);
            return;
        }
        // A formula with nothing set around it to measure its inset against
        // (at the top of a column, under a table) shows itself by its
        // pieces: symbol lines close together, none of them prose, with an
        // operator among them.
        if (!m_block.display && startsFormula(line)) {
            m_block.display = true;
            append(line);
            return;
        }
        if (m_block.display)
            close();
        if (!m_block.text.isEmpty() && hasGeometry(line) && onSameLine(line)) {
            appendPiece(line);
            return;
        }
        // A title stands on a line of its own; one cut inside a word at its
        // line's end goes on in the next line.
        const bool titleGoesOn = m_block.title && m_previous.hyphenated;
        const bool title = titleGoesOn || (isTitle(line) && !goesOnAsProse(line));
        if (!title && titleAbove(line))
            m_block.title = true;
        if (!titleGoesOn && (title || m_block.title || breakBefore(line) != Break::None))
            close();
        append(line);
        if (title) {
            m_block.title = true;
            if (!line.hyphenated)
                close();
        }
    }

    void close()
    {
        if (m_block.text.isEmpty()) {
            m_block.display = false;
            return;
        }
        Block block;
        block.id = block.ord = int(m_blocks.size());
        block.page = m_page;
        block.text = m_block.text.trimmed();
        if (m_block.table)
            block.kind = Block::Paragraph;
        else if (m_block.display && isFormula(block.text))
            block.kind = Block::Equation;
        else if (m_block.title)
            block.kind = Block::Heading;
        else
            block.kind = classifyBlock(block.text, m_block.maxHeight, m_median);
        block.bbox = m_block.rect;
        m_blocks.append(block);
        m_displays.append(m_block.display);
        if (m_tails) {
            const bool small = m_median > 0 && m_block.maxHeight > 0 && m_block.maxHeight < SmallPrintRatio * m_median;
            const bool lines = m_block.lines >= 2 && m_median > 0;
            const bool full = lines && m_previous.rect.right() >= m_block.rect.right() - ShortLineRatio * m_median;
            const bool flush = lines && m_block.firstLeft <= m_block.restLeft + IndentRatio * m_median;
            const bool large = m_median > 0 && m_block.maxHeight > HeadingHeightRatio * m_median;
            m_tails->append({ m_previous.hyphenated, small, full, flush, lines && !flush, m_block.table,
                m_block.maxHeight, large });
        }
        if (m_block.lines >= 2 && !m_block.display && !m_block.title && m_block.pitch > 0) {
            m_column = m_block.rect;
            m_columnPitch = m_block.pitch;
            m_columnHang = m_block.restLeft > m_block.firstLeft + IndentRatio * m_median ? m_block.restLeft : 0.0;
        }
        m_block = {};
    }

    // Whether each block closed so far was read as a displayed formula.
    const QList<bool> &displays() const { return m_displays; }

private:
    // Adds the line to the open block without touching what is known of the
    // previous line.
    void addToBlock(const PdfTextLines::TextLine &line, bool space)
    {
        if (!m_block.text.isEmpty() && space)
            m_block.text.append(u' ');
        m_block.text.append(line.text);
        if (!line.rect.isEmpty()) {
            m_block.rect = m_block.rect.isNull() ? line.rect : m_block.rect.united(line.rect);
            m_block.maxHeight = std::max(m_block.maxHeight, line.height());
            if (m_block.lines == 0)
                m_block.firstLeft = line.rect.left();
            else
                m_block.restLeft = std::min(m_block.restLeft, line.rect.left());
        }
        ++m_block.lines;
    }

    void append(const PdfTextLines::TextLine &line)
    {
        if (!m_block.text.isEmpty() && m_previous.present && !m_previous.rect.isEmpty() && !line.rect.isEmpty())
            m_block.pitch = line.bottom() - m_previous.bottom;
        addToBlock(line, !m_previous.hyphenated || m_block.display);
        m_previous = PreviousLine::of(line);
    }

    // Adds a piece of the previous visual line. The line's end is its
    // rightmost piece: only a piece beyond it decides how the line ends;
    // its height and baseline stay those of the line's first piece.
    void appendPiece(const PdfTextLines::TextLine &line)
    {
        addToBlock(line, true);
        if (line.rect.right() > m_previous.rect.right()) {
            const PreviousLine piece = PreviousLine::of(line);
            m_previous.ends = piece.ends;
            m_previous.hyphenated = piece.hyphenated;
            m_previous.colon = piece.colon;
            m_previous.last = piece.last;
        }
        m_previous.rect = m_previous.rect.united(line.rect);
    }

    bool hasGeometry(const PdfTextLines::TextLine &line) const
    {
        return m_hasGeometry && m_previous.present && !m_previous.rect.isEmpty() && !line.rect.isEmpty();
    }

    // A line of a displayed formula: mostly symbols, set in from the left
    // edge of the text around it, or an equation number. The last line of a
    // reference set in under its first is no formula either.
    bool isDisplayLine(const PdfTextLines::TextLine &line) const
    {
        if (!m_hasGeometry || line.rect.isEmpty() || m_median <= 0)
            return false;
        if (mendPatterns().equationNumber.match(line.text).hasMatch())
            return true;
        // The pieces of one formula stand beside each other within its
        // height ("Lμ,b (x) =", "exp −", "2b"), some of them names.
        if (m_block.display && inDisplayBand(line) && formulaPiece(line.text))
            return true;
        if (proseShare(line.text) >= ProseShare || isReferenceTail(line.text)
            || endsWithCitingPages(line.text, m_block.text) || nextReference(line.text))
            return false;
        if (m_block.display && nearDisplay(line))
            return true;
        // A piece beside the words of the line before (a sum's limits) is
        // inline maths.
        if (m_previous.present && sameBaseline(line))
            return false;
        // Lines of a paragraph start at the column's edge (the first one a
        // little further in); a formula is centred well inside.
        // Under a hanging first line (a reference, a list item) the edge is
        // that of the lines after it.
        return !m_block.rect.isEmpty() && line.rect.left() > indentEdge(line) + DisplayIndentRatio * m_median;
    }

    bool startsFormula(const PdfTextLines::TextLine &line) const
    {
        return m_hasGeometry && m_median > 0 && !line.rect.isEmpty() && !m_block.text.isEmpty() && nearDisplay(line)
            && proseShare(line.text) < ProseShare && proseShare(m_block.text) < ProseShare
            && (isFormula(line.text) || isFormula(m_block.text));
    }

    bool nearDisplay(const PdfTextLines::TextLine &line) const
    {
        return !m_block.rect.isEmpty() && line.rect.top() < m_block.rect.bottom() + m_median
            && line.rect.bottom() > m_block.rect.top() - m_median;
    }

    // Whether the line stands within the height of the open display, by
    // more than half its own.
    bool inDisplayBand(const PdfTextLines::TextLine &line) const
    {
        const double overlap
            = std::min(line.rect.bottom(), m_block.rect.bottom()) - std::max(line.rect.top(), m_block.rect.top());
        return !m_block.rect.isEmpty() && overlap > 0.5 * line.rect.height();
    }

    // A formula's operator with its names, or a lone name or index ("tmin",
    // "2b") that ends no sentence.
    static bool formulaPiece(const QString &text)
    {
        return formulaLike(text) || (!text.contains(u' ') && !endsSentence(text));
    }

    // The open block holds only a formula's first pieces (a root or a sum
    // over the line that holds its relation), not yet taken for a display:
    // symbols and letters, no word.
    bool symbolPieces() const
    {
        constexpr int MaxPieces = 3;
        static const QRegularExpression word(QStringLiteral("\\p{L}{3,}"));
        return !m_block.rect.isEmpty() && !m_block.title && !m_block.table && m_block.lines <= MaxPieces
            && !word.match(m_block.text).hasMatch();
    }

    static bool isFormula(const QString &text) { return std::any_of(text.cbegin(), text.cend(), isMathOperator); }

    // A numbered footnote line reads like a short numbered title; titles
    // are set at least at body size. Notes are never numbered in roman
    // numerals, and a title numbered so may be set in small caps, whose
    // glyphs are smaller than the body's.
    bool isTitle(const PdfTextLines::TextLine &line) const
    {
        return isStandaloneTitle(line.text) && (!isSmallPrint(line) || patterns().roman.match(line.text).hasMatch());
    }

    // A line that reads like a numbered title ("1. This low sensitivity is
    // preserved in ...") but goes on the sentence of the line right above
    // it, both filling the column, with the words of a sentence: a number
    // that a line break put at the start of a line. In a list item it
    // stands in line with the line above, not with the item's first line,
    // which hangs out by its bullet.
    bool goesOnAsProse(const PdfTextLines::TextLine &line) const
    {
        if (m_block.text.isEmpty() || m_previous.ends || m_previous.colon || !hasGeometry(line) || m_median <= 0
            || line.text.split(u' ', Qt::SkipEmptyParts).size() < SentenceWords)
            return false;
        const double column = measuredByColumn(line) ? m_column.right() : 0.0;
        const double rightEdge
            = std::max({ m_block.rect.right(), line.rect.right(), column }) - ShortLineRatio * m_median;
        const bool fills = line.rect.right() >= rightEdge && m_previous.rect.right() >= rightEdge
            && line.rect.left() <= std::max(m_block.rect.left(), m_previous.rect.left()) + IndentRatio * m_median;
        return fills && columnsOverlapHalf(m_previous.rect, line.rect)
            && line.rect.top() >= m_previous.bottom - m_median
            && line.rect.top() - m_previous.bottom < ParagraphGapRatio * m_median;
    }

    // An unnumbered title on a line of its own (a subsection title in bold
    // or italics at body size): the open block is one short line of words
    // that starts a sentence and does not end one, and the body text under
    // it, which starts a sentence too, runs much wider. A figure's label
    // over its caption is no title.
    bool titleAbove(const PdfTextLines::TextLine &line) const
    {
        constexpr double TitleWidthShare = 0.6;
        if (m_block.lines != 1 || m_block.display || !hasGeometry(line) || m_median <= 0)
            return false;
        const QString &text = m_block.text;
        if (m_previous.ends || m_previous.colon || m_previous.hyphenated || text.size() >= HeadingLength
            || !(text.at(0).isUpper() || numberedAtBodySize(text)) || !line.text.at(0).isUpper() || text.endsWith(u',')
            || text.endsWith(u';') || proseShare(text) < ProseShare || patterns().caption.match(text).hasMatch()
            || patterns().caption.match(line.text).hasMatch())
            return false;
        return m_previous.rect.width() < TitleWidthShare * line.rect.width() && line.rect.top() >= m_previous.bottom
            && columnsOverlapHalf(m_previous.rect, line.rect) && !isSmallPrint(line);
    }

    // A numbered title over the previous line: a number set small is a
    // note's mark or a formula's.
    bool numberedAtBodySize(const QString &text) const
    {
        return mendPatterns().titleNumber.match(text).hasMatch()
            && !(m_previous.bodyHeight > 0 && m_previous.bodyHeight < SmallPrintRatio * m_median);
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
        const double gap = line.rect.left() - m_previous.rect.right();
        return m_median > 0 && sameBaseline(line) && gap < SameLineGapRatio * m_median
            && line.rect.right() > m_previous.rect.left();
    }

    bool sameBaseline(const PdfTextLines::TextLine &line) const
    {
        const double height = std::min(m_previous.rect.height(), line.rect.height());
        const double overlap
            = std::min(m_previous.rect.bottom(), line.rect.bottom()) - std::max(m_previous.rect.top(), line.rect.top());
        return height > 0 && overlap > 0.5 * height;
    }

    // The first rule that ends the open block before `line`.
    Break breakBefore(const PdfTextLines::TextLine &line) const
    {
        if (m_block.text.isEmpty())
            return Break::Empty;
        const bool geometry = hasGeometry(line);
        if (m_previous.ends && (!geometry || layoutEndsParagraph(line)))
            return Break::SentenceEnd;
        if ((opensListItem(line.text, m_previous.last, geometry && widerPitch(line)) && !m_previous.hyphenated)
            || nextReference(line.text))
            return Break::ListItem;
        if (!geometry)
            return Break::None;
        // What a colon announces (a list, a quotation, a statement) is a
        // paragraph of its own where the layout sets it apart; in lower
        // case it is a subtitle, an address or maths that runs on.
        if (m_previous.colon && !startsLower(line.text) && layoutEndsParagraph(line))
            return Break::Colon;
        if (opensNote(line))
            return Break::Note;
        if (opensLabel(line))
            return Break::Label;
        if (opensCaption(line))
            return Break::Caption;
        if (changesPrintSize(line))
            return Break::PrintSize;
        if (changesHeight(line))
            return Break::Height;
        if (standsApart(line))
            return Break::Gap;
        if (changesColumn(line))
            return Break::Column;
        return Break::None;
    }

    // An entry of a numbered list of references opens with its number
    // ("[11] C. Perkins, ..."), whether or not the entry above ended its
    // sentence.
    bool nextReference(const QString &text) const { return opensNextReference(text, m_block.text, m_blocks); }

    // Whether a sentence-final previous line also ends its paragraph on the
    // page: it stops short of the column's right edge, the next line is
    // indented, starts left of a line that is not the block's first (the
    // text after a list item or a quotation set in), or comes after a wider
    // gap than the block's lines.
    bool layoutEndsParagraph(const PdfTextLines::TextLine &line) const
    {
        if (m_median <= 0)
            return true;
        // An entry of a reference list runs on to the next entry; what a
        // colon announces may be set in under a hanging line.
        if (entryRunsOn(m_block.text, m_blocks, entryLayout(), line.rect)
            || (!m_previous.colon && runsOnUnderHang(entryLayout(), line.rect)))
            return widerPitch(line);
        const bool indented = line.rect.left() > indentEdge(line) + IndentRatio * m_median;
        const bool outdented = m_block.lines >= 2 && line.rect.left() < m_previous.rect.left() - IndentRatio * m_median;
        return stopsShort(line) || indented || outdented || widerPitch(line);
    }

    // The edge an indent is measured from: the block's left edge, but under
    // a hanging first line (a reference, a list item) its other lines' edge.
    // A block of one line set like the first line of the column's last
    // hanging paragraph goes on at that paragraph's edge: the next
    // reference of a list whose first line ended a sentence ("… 1989.").
    double indentEdge(const PdfTextLines::TextLine &line) const
    {
        if (m_block.lines >= 2)
            return m_block.restLeft;
        const double hang = oneLineHang(entryLayout(), line.rect);
        return hang > 0 ? hang : m_block.rect.left();
    }

    EntryLayout entryLayout() const
    {
        return { m_block.lines, m_block.firstLeft, m_block.restLeft, m_column, m_columnHang, m_median };
    }

    // Whether `line` stands further under the previous one than the block's
    // lines stand apart (or, for a block of one line, the column's).
    bool widerPitch(const PdfTextLines::TextLine &line) const
    {
        const double pitch = m_block.pitch > 0 ? m_block.pitch : measuredByColumn(line) ? m_columnPitch : 0.0;
        return m_median > 0 && pitch > 0 && line.bottom() - m_previous.bottom > pitch + PitchRatio * m_median;
    }

    // A block of one line has no right edge or line pitch of its own yet
    // (the first line under a title or a formula): those of the last
    // paragraph of its column stand in, for body text.
    bool measuredByColumn(const PdfTextLines::TextLine &line) const
    {
        const bool smallPrint = m_previous.bodyHeight > 0 && m_previous.bodyHeight < SmallPrintRatio * m_median;
        return m_block.lines < 2 && !smallPrint && !m_column.isEmpty() && columnsOverlapHalf(m_column, m_previous.rect)
            && columnsOverlapHalf(m_column, line.rect);
    }

    // Whether the previous line stops short of the right edge of its block
    // or column.
    bool stopsShort(const PdfTextLines::TextLine &line) const
    {
        const double column = measuredByColumn(line) ? m_column.right() : 0.0;
        const double rightEdge = std::max({ m_block.rect.right(), line.rect.right(), column });
        return m_previous.rect.right() < rightEdge - ShortLineRatio * m_median;
    }

    // A note under the column opens with its mark ("4 The parameters ...",
    // "∗Authors are ..."); after a line that stops short, one note
    // ends and the next begins, although a note need not end a sentence.
    bool opensNote(const PdfTextLines::TextLine &line) const
    {
        static const QRegularExpression mark(
            QStringLiteral("^(?:[*\\x{2217}\\x{2020}\\x{2021}\\x{00A7}]|\\d{1,2}\\s?)\\s?\\p{Lu}"));
        return m_median > 0 && !m_previous.hyphenated && mark.match(line.text).hasMatch() && stopsShort(line);
    }

    // A caption set close under its figure opens with its label ("Figure 6.
    // Beacon ..."): the figure's last label over it ("Z1"), a line that stops
    // short, is no first word of the caption's sentence.
    bool opensCaption(const PdfTextLines::TextLine &line) const
    {
        return m_median > 0 && !m_previous.hyphenated && patterns().caption.match(line.text).hasMatch()
            && stopsShort(line);
    }

    // A run-in label opens a part of a structured abstract or of the notes
    // at a paper's end: a section's name after a sentence's end ("Results.
    // We have ..."), or a few words and a colon after a line that stops
    // short ("Competing financial interests: The authors ...").
    bool opensLabel(const PdfTextLines::TextLine &line) const
    {
        static const QRegularExpression label(QStringLiteral("^(\\p{Lu}[\\w-]*(?: [\\w-]+){0,3})([.:]) \\p{Lu}"));
        const QRegularExpressionMatch match = label.match(line.text);
        if (!match.hasMatch() || m_previous.hyphenated || patterns().caption.match(line.text).hasMatch())
            return false;
        if (m_previous.ends && knownSectionNames().contains(match.captured(1)))
            return true;
        return match.captured(2) == u':' && m_median > 0 && stopsShort(line);
    }

    // Body text and small print (a footnote under the column, an
    // affiliation under the authors) never share a block, however close
    // they stand; the body's sentence goes on past the note. A hyphenated
    // word, or a sentence that runs on from a full line with a word in lower
    // case, goes on in a line set small by its font alone (a name in a code
    // font): a note opens with its mark or a capital, an address under a
    // name after a short line. So does a web address cut after its scheme.
    bool changesPrintSize(const PdfTextLines::TextLine &line) const
    {
        static const QRegularExpression word(QStringLiteral("^\\p{Ll}+[\\s,;]"));
        if (m_previous.bodyHeight <= 0 || line.bodyHeight <= 0
            || isSmallPrint(line) == (m_previous.bodyHeight < SmallPrintRatio * m_median)
            || continuesWebAddress(m_block.text, line.text))
            return false;
        const bool runsOn = m_previous.hyphenated
            || (!m_previous.ends && !m_previous.colon && !stopsShort(line) && word.match(line.text).hasMatch());
        return !(runsOn && startsLower(line.text));
    }

    // A hyphenated word or an unfinished sentence that goes on in lower
    // case is never cut by a change of height alone: that comes from maths
    // or a symbol on one of the two lines.
    bool changesHeight(const PdfTextLines::TextLine &line) const
    {
        const bool jump = m_median > 0 && std::abs(line.height() - m_previous.height) > HeightChangeRatio * m_median;
        const bool runsOn = (m_previous.hyphenated || !m_previous.ends) && startsLower(line.text);
        return jump && !runsOn;
    }

    // Lines of one paragraph follow each other closely; a running head
    // above the text, or a line below a figure, stands apart by more. The
    // rest of a hyphenated word goes on in lower case, at the same print
    // size, across the gap that tall inline maths on either line opens (up
    // to about a line more).
    bool standsApart(const PdfTextLines::TextLine &line) const
    {
        constexpr double MathGapRatio = 2.5;
        const double gap = line.rect.top() - m_previous.rect.bottom();
        const bool previousSmall = m_previous.bodyHeight > 0 && m_previous.bodyHeight < SmallPrintRatio * m_median;
        const bool wordGoesOn = m_previous.hyphenated && startsLower(line.text) && gap < MathGapRatio * m_median
            && isSmallPrint(line) == previousSmall;
        return m_median > 0 && !wordGoesOn && gap > ParagraphGapRatio * m_median;
    }

    // Lines of one column overlap by half the narrower one. A hyphenated
    // word goes on at the start of the next line even where that line
    // stands out to the left (a note under its hanging mark).
    bool changesColumn(const PdfTextLines::TextLine &line) const
    {
        const QRectF &previous = m_previous.rect;
        const bool below = m_previous.hyphenated && startsLower(line.text)
            && line.rect.left() >= previous.left() - 2 * m_median && line.rect.left() < previous.right()
            && line.rect.top() >= previous.top();
        return !columnsOverlapHalf(previous, line.rect) && !below && !wrapsUnderFloat(line);
    }

    // Text set beside a float (a portrait by a biography) goes on under it
    // at the column's left edge: the next line comes right under the
    // previous one, further left, and goes on its open sentence in lower
    // case.
    bool wrapsUnderFloat(const PdfTextLines::TextLine &line) const
    {
        const QRectF &previous = m_previous.rect;
        return !m_previous.ends && startsLower(line.text) && line.rect.left() < previous.left()
            && line.rect.top() > previous.center().y() && line.rect.top() - previous.bottom() < PitchRatio * m_median;
    }

    const int m_page;
    const double m_median;
    const bool m_hasGeometry;
    BlockList &m_blocks;
    QList<BlockTail> *m_tails;

    OpenBlock m_block;
    PreviousLine m_previous;
    // The box and line pitch of the last paragraph of two lines or more.
    QRectF m_column;
    double m_columnPitch = 0;
    // Where that paragraph's lines after its first stand, when its first
    // line stands out to their left; 0 otherwise.
    double m_columnHang = 0;
    QList<bool> m_displays;
};

} // namespace

void groupPage(QList<PdfTextLines::TextLine> lines, int page, BlockList &blocks, QList<BlockTail> *tails,
    QSet<QString> *sideways, QList<PdfTextLines::TextLine> *across, DroppedTextList *dropped)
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
        lines = joinReferenceNumbers(joinSectionNumbers(mainOrientation(lines, sideways, across)));
        median = bodyHeight(lines);
        lines = setAsideInterleaved(lines, median);
    }
    const PageTables tables = setTablesApart(lines, median);
    lines = tables.lines;
    if (dropped) {
        for (const PdfTextLines::TextLine &line : tables.dropped)
            dropped->append({ page, line.text, DropRule::PlotLabel });
    }
    if (hasGeometry)
        median = bodyHeightBesideTables(tables, median);

    const QList<int> titleRuns = styledTitleRuns(lines, median);
    const qsizetype first = blocks.size();
    PageGrouper grouper(page, median, hasGeometry, blocks, tails);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        PdfTextLines::TextLine line = lines.at(i);
        line.text = joinLetterSpacing(line.text);
        grouper.add(line, titleRuns.at(i), tables.table.at(i));
    }
    grouper.close();
    keepDisplaysInSentences(blocks, tails, first, grouper.displays(), median);
}

} // namespace ParagraphSplitter
