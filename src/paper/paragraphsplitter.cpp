#include "paper/paragraphsplitter.h"

#include <QCoreApplication>
#include <QHash>
#include <QPromise>
#include <QRegularExpression>
#include <QTextStream>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ParagraphSplitter {

namespace {

// A block this long is body text whatever it starts with.
constexpr int ParagraphLength = 200;
// A taller-than-usual block shorter than this is a heading.
constexpr int HeadingLength = 120;
constexpr double HeadingHeightRatio = 1.18;
// A line height change beyond this share of the page median starts a block.
constexpr double HeightChangeRatio = 0.35;
// A blank band taller than this share of the page median between two lines
// starts a block.
constexpr double ParagraphGapRatio = 1.5;
// Lines this much smaller than the page's body text are small print:
// footnotes, affiliations, notes under a table.
constexpr double SmallPrintRatio = 0.9;
// A numbered line that ends a sentence and has at least this many words is a
// footnote or a list item, not a section title.
constexpr int SentenceWords = 5;
// A line that ends a sentence also ends its paragraph when it stops short of
// the column's right edge by this share of the page median, when the next
// line is indented by this share, or when the next baseline comes later than
// the block's line pitch by this share.
constexpr double ShortLineRatio = 0.6;
constexpr double IndentRatio = 0.6;
constexpr double PitchRatio = 0.4;
// A display formula sits this far (in page medians) inside the column.
constexpr double DisplayIndentRatio = 1.5;
// Lines whose letters in words make up less than this share of their
// characters are formulas, numbers or symbols rather than prose.
constexpr double ProseShare = 0.5;

struct Patterns
{
    QRegularExpression caption { QStringLiteral("^(Figure|Fig\\.|Table|Tab\\.)\\s*\\d") };
    QRegularExpression numbered { QStringLiteral("^\\d+(\\.\\d+){0,3}\\s+[A-Z]") };
    QRegularExpression roman { QStringLiteral("^(I|II|III|IV|V|VI|VII|VIII|IX|X|XI|XII)\\.\\s+[A-Z]") };

    Patterns()
    {
        // Compile now, so that worker threads only ever read the patterns.
        caption.optimize();
        numbered.optimize();
        roman.optimize();
    }
};

const Patterns &patterns()
{
    static const Patterns shared;
    return shared;
}

// Page furniture and the two line shapes that the geometric rules alone get
// wrong on typeset journal articles.
struct MendPatterns
{
    // "12", "Page 3 of 9", "3/9": a page number standing alone.
    QRegularExpression pageNumber { QStringLiteral("^(?:page\\s+)?\\d{1,4}(?:\\s*(?:of|/)\\s*\\d{1,4})?$"),
        QRegularExpression::CaseInsensitiveOption };
    // A short numbered section title on a line of its own ("3 Results").
    QRegularExpression numberedTitle { QStringLiteral("^\\d{1,2}(?:\\.\\d{1,2}){0,3}\\.?\\s+[A-Z][^.!?,;]*$") };
    // A label set with wide tracking: single capitals (or short runs of them)
    // separated by spaces ("R E S EAR CH").
    QRegularExpression spacedCapitals { QStringLiteral("^[A-Z]{1,3}(?: [A-Z]{1,3}){3,}$") };
    QRegularExpression digits { QStringLiteral("\\d+") };
    // A value standing alone ("3.5"), kept although it has no letter.
    QRegularExpression value { QStringLiteral("^[-\u2212]?\\d+[.,]\\d+$") };
    // A section number standing before its title on the same baseline.
    QRegularExpression sectionNumber { QStringLiteral("^(?:\\d{1,2}(?:\\.\\d{1,2}){0,3}\\.?|[IVX]{1,4}\\.|[A-Z]\\.)$") };
    // An equation number at the right of a display formula.
    QRegularExpression equationNumber { QStringLiteral("^\\(\\d{1,3}[a-z]?\\)$") };
    QRegularExpression spaces { QStringLiteral("\\s+") };

    MendPatterns()
    {
        pageNumber.optimize();
        numberedTitle.optimize();
        spacedCapitals.optimize();
        digits.optimize();
        value.optimize();
        spaces.optimize();
        sectionNumber.optimize();
        equationNumber.optimize();
    }
};

const MendPatterns &mendPatterns()
{
    static const MendPatterns shared;
    return shared;
}

// Collapses a letter-spaced label into its word, when most of its pieces are
// single letters (so "A B C D" stays apart only when it is not a label).
QString joinLetterSpacing(const QString &text)
{
    if (!mendPatterns().spacedCapitals.match(text).hasMatch())
        return text;
    const QStringList pieces = text.split(u' ');
    const auto singles = std::count_if(pieces.cbegin(), pieces.cend(), [](const QString &p) { return p.size() == 1; });
    if (singles * 2 < pieces.size())
        return text;
    return pieces.join(QString());
}

// A section title that sits on its own line at body size: a known section
// name, or a short numbered title. Without this it glues onto the body text
// that follows it ("Results We explored ...").
bool isStandaloneTitle(const QString &text)
{
    constexpr int TitleLength = 60;
    QString bare = text;
    if (bare.endsWith(u'.') || bare.endsWith(u':'))
        bare.chop(1);
    if (knownSectionNames().contains(bare))
        return true;
    return text.size() <= TitleLength && mendPatterns().numberedTitle.match(text).hasMatch();
}

// Page numbers, and short blocks at the top or bottom of a page that come
// back on at least half of the pages (running heads, journal lines), are
// page furniture: they are not part of the paper's text.
// What the grouping knew about the end of a block, for the passes that run
// over the whole document afterwards.
struct BlockTail
{
    // The block's last line ended in a hyphen that was removed.
    bool hyphenated = false;
    // Every line of the block is set smaller than the page's body text.
    bool smallPrint = false;
    // Of a block of two lines or more: its last line runs to the block's
    // right edge, so the layout does not end the paragraph there.
    bool fullLastLine = false;
    // Of a block of two lines or more: its first line starts at the left
    // edge of the others, as a paragraph that goes on from a break does.
    bool flushFirstLine = false;
};

// The share of a text's visible characters that are letters of words of three
// letters or more: high for prose, low for formulas, numbers and symbols.
double proseShare(const QString &text)
{
    int visible = 0;
    int prose = 0;
    int run = 0;
    auto endRun = [&] {
        if (run >= 3)
            prose += run;
        run = 0;
    };
    for (const QChar c : text) {
        if (c.isSpace())
            continue;
        ++visible;
        if (c.isLetter())
            ++run;
        else
            endRun();
    }
    endRun();
    return visible > 0 ? double(prose) / visible : 0;
}

bool hasLetter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); });
}

// The shape under which page furniture repeats: digits and runs of spaces
// folded, so "12 Journal" and "13 Journal" are the same line.
QString furnitureShape(const QString &text)
{
    const MendPatterns &p = mendPatterns();
    QString s = text;
    s.replace(p.digits, QStringLiteral("#"));
    s.replace(p.spaces, QStringLiteral(" "));
    return s.trimmed();
}

void dropPageFurniture(BlockList &blocks, QList<BlockTail> &tails, int pageCount, const QSet<QString> &sideways)
{
    constexpr int EdgeBlocks = 2;
    constexpr int FurnitureLength = 160;
    const MendPatterns &p = mendPatterns();
    const auto shape = furnitureShape;

    QHash<int, QPair<int, int>> pageRange; // page -> first and last index in blocks
    for (int i = 0; i < blocks.size(); ++i) {
        auto it = pageRange.find(blocks.at(i).page);
        if (it == pageRange.end())
            pageRange.insert(blocks.at(i).page, { i, i });
        else
            it->second = i;
    }
    // At the edge of its page: among the first or last blocks read, or among
    // the highest or lowest on the page (a head above the right column is
    // read after the whole left column).
    QList<bool> edge(blocks.size(), false);
    for (auto it = pageRange.cbegin(); it != pageRange.cend(); ++it) {
        const auto [first, last] = it.value();
        QList<int> onPage;
        for (int i = first; i <= last; ++i) {
            onPage.append(i);
            edge[i] = i - first < EdgeBlocks || last - i < EdgeBlocks;
        }
        std::sort(onPage.begin(), onPage.end(),
            [&](int a, int b) { return blocks.at(a).bbox.top() < blocks.at(b).bbox.top(); });
        for (qsizetype k = 0; k < std::min<qsizetype>(EdgeBlocks, onPage.size()); ++k)
            edge[onPage.at(k)] = true;
        std::sort(onPage.begin(), onPage.end(),
            [&](int a, int b) { return blocks.at(a).bbox.bottom() > blocks.at(b).bbox.bottom(); });
        for (qsizetype k = 0; k < std::min<qsizetype>(EdgeBlocks, onPage.size()); ++k)
            edge[onPage.at(k)] = true;
    }
    auto atEdge = [&](int i) { return edge.at(i); };

    QHash<QString, QSet<int>> pagesOfShape;
    for (int i = 0; i < blocks.size(); ++i) {
        const Block &b = blocks.at(i);
        if (b.kind != Block::Heading && b.text.size() < FurnitureLength && atEdge(i))
            pagesOfShape[shape(b.text)].insert(b.page);
    }
    // Heads and feet that alternate between even and odd pages come back on
    // every second page only, the title page aside.
    const int repeats = std::max(2, (pageCount - 1) / 2);

    // Heads and feet alternate between even and odd pages; one that is only
    // printed once (a short paper) still stands where the repeated ones do.
    auto furnitureCandidate = [&](int i) {
        const Block &b = blocks.at(i);
        return b.kind != Block::Heading && b.text.size() < FurnitureLength && atEdge(i) && !b.bbox.isEmpty();
    };
    QList<double> furnitureTops;
    for (int i = 0; i < blocks.size(); ++i) {
        if (furnitureCandidate(i) && pagesOfShape.value(shape(blocks.at(i).text)).size() >= repeats)
            furnitureTops.append(blocks.at(i).bbox.top());
    }
    auto atFurnitureTop = [&](int i) {
        constexpr double SameLine = 1.0;
        return furnitureCandidate(i) && std::any_of(furnitureTops.cbegin(), furnitureTops.cend(), [&](double top) {
            return std::abs(top - blocks.at(i).bbox.top()) < SameLine;
        });
    };

    BlockList kept;
    QList<BlockTail> keptTails;
    kept.reserve(blocks.size());
    keptTails.reserve(blocks.size());
    for (int i = 0; i < blocks.size(); ++i) {
        const Block &b = blocks.at(i);
        // Page numbers, and numbers and symbols without a word (a turned
        // table read cell by cell, stray labels): nothing to read or
        // translate. A lone value stays.
        const bool number = p.pageNumber.match(b.text).hasMatch()
            || (b.kind != Block::Equation && !hasLetter(b.text) && !p.value.match(b.text).hasMatch());
        // A stamp or a head set sideways on other pages comes back upright
        // on a page that is turned itself.
        const bool turned = b.text.size() < FurnitureLength && sideways.contains(shape(b.text));
        const bool repeated = (b.kind != Block::Heading && b.text.size() < FurnitureLength && atEdge(i)
                                  && pagesOfShape.value(shape(b.text)).size() >= repeats)
            || atFurnitureTop(i);
        if (!number && !repeated && !turned) {
            kept.append(b);
            keptTails.append(tails.at(i));
        }
    }
    if (kept.size() == blocks.size())
        return;
    blocks = kept;
    tails = keptTails;
}

bool startsLower(const QString &text)
{
    return !text.isEmpty() && text.at(0).isLower();
}

// Whether `next` reads on from a paragraph that stopped at `tail` without
// ending its sentence: it starts in lower case (the sentence goes on), the
// stop was a hyphenated word, or it was a comma or a semicolon.
bool sentenceContinues(const QString &text, const BlockTail &tail, const QString &next)
{
    if (tail.hyphenated)
        return true;
    if (text.endsWith(u',') || text.endsWith(u';'))
        return true;
    return !next.isEmpty() && next.at(0).isLower();
}

// Whether a block at `to` starts where a paragraph that last stood at
// `fromPage` / `from` was cut off: on the next page, or at the top of another
// column of the same page (beside it and higher up).
bool startsAfterBreak(int fromPage, const QRectF &from, const Block &to)
{
    if (to.page == fromPage + 1)
        return true;
    if (to.page != fromPage || from.isEmpty() || to.bbox.isEmpty())
        return false;
    const bool beside = to.bbox.left() >= from.right() - 1 || to.bbox.right() <= from.left() + 1;
    return beside && to.bbox.top() < from.top();
}

// A paragraph cut by a column or page end comes out of the grouping as two
// blocks, the first stopping mid-sentence. They are joined when the second is
// the next body text after the break (captions and any run of small print,
// such as footnotes and affiliations, may stand between) and its sentence
// plainly goes on. The joined
// block keeps the page and box of the part where it starts; blocks passed
// over follow it.
void joinBrokenParagraphs(BlockList &blocks, const QList<BlockTail> &tails)
{
    auto passable = [&](qsizetype k) { return blocks.at(k).kind == Block::Caption || tails.at(k).smallPrint; };

    QList<bool> taken(blocks.size(), false);
    BlockList joined;
    joined.reserve(blocks.size());
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (taken.at(i))
            continue;
        Block block = blocks.at(i);
        if (block.kind == Block::Paragraph && !tails.at(i).smallPrint) {
            BlockTail tail = tails.at(i);
            int lastPage = block.page;
            QRectF lastRect = block.bbox;
            qsizetype from = i;
            while (!PdfTextLines::endsParagraph(block.text) || tail.fullLastLine) {
                qsizetype next = from + 1;
                while (next < blocks.size() && (taken.at(next) || passable(next)))
                    ++next;
                if (next >= blocks.size())
                    break;
                const Block &candidate = blocks.at(next);
                // A finished sentence goes on past the break only by the
                // layout, and with a sentence of its own: a lower-case start
                // there is the rest of some other cut paragraph.
                const bool goesOn = PdfTextLines::endsParagraph(block.text)
                    ? tail.fullLastLine && tails.at(next).flushFirstLine && !startsLower(candidate.text)
                    : sentenceContinues(block.text, tail, candidate.text);
                if (candidate.kind != Block::Paragraph || tails.at(next).smallPrint
                    || !startsAfterBreak(lastPage, lastRect, candidate) || !goesOn)
                    break;
                if (!tail.hyphenated)
                    block.text.append(u' ');
                block.text.append(candidate.text);
                tail = tails.at(next);
                lastPage = candidate.page;
                lastRect = candidate.bbox;
                taken[next] = true;
                from = next;
            }
        }
        joined.append(block);
    }
    blocks = joined;
}

// Above the first paragraph of the first page, a line centred on the text
// block that starts with a number is an affiliation under its author mark
// ("2 Institute for Data Systems"), not a numbered section title: those stand
// at the column's left edge.
void demoteAffiliations(BlockList &blocks)
{
    constexpr double CentreTolerance = 0.05;
    constexpr double CentredInset = 0.1;
    double left = std::numeric_limits<double>::max();
    double right = std::numeric_limits<double>::lowest();
    for (const Block &b : std::as_const(blocks)) {
        if (b.page != 0)
            break;
        if (!b.bbox.isEmpty()) {
            left = std::min(left, b.bbox.left());
            right = std::max(right, b.bbox.right());
        }
    }
    const double width = right - left;
    if (width <= 0)
        return;
    for (Block &b : blocks) {
        if (b.page != 0 || (b.kind == Block::Paragraph && b.text.size() >= ParagraphLength))
            break;
        if (b.kind != Block::Heading || b.bbox.isEmpty() || !patterns().numbered.match(b.text).hasMatch())
            continue;
        const double leftInset = b.bbox.left() - left;
        const double rightInset = right - b.bbox.right();
        if (leftInset > CentredInset * width && std::abs(leftInset - rightInset) < CentreTolerance * width)
            b.kind = Block::Paragraph;
    }
}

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
        static const QString operators = QStringLiteral("=<>+\u2212\u00D7\u00B7/|\u2264\u2265\u2248\u2211\u222B\u220F\u221A\u2202\u2207");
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

QString kindName(int kind)
{
    switch (kind) {
    case Block::Heading:
        return QStringLiteral("heading");
    case Block::Caption:
        return QStringLiteral("caption");
    case Block::List:
        return QStringLiteral("list");
    case Block::Equation:
        return QStringLiteral("equation");
    default:
        return QStringLiteral("paragraph");
    }
}

QString fixed(double value, int width)
{
    return QStringLiteral("%1").arg(value, width, 'f', 1, u' ');
}

const QString ruler = QString(64, u'=');

} // namespace

namespace {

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
        const double overlap = std::min(number.rect.bottom(), title.rect.bottom())
            - std::max(number.rect.top(), title.rect.top());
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

void groupPage(QList<PdfTextLines::TextLine> lines, int page, BlockList &blocks, QList<BlockTail> *tails,
    QSet<QString> *sideways)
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

} // namespace

void appendPageBlocks(const QList<PdfTextLines::TextLine> &lines, int page, BlockList &blocks)
{
    groupPage(lines, page, blocks, nullptr, nullptr);
}

namespace {

// The blocks of a whole document, page by page, then the passes over all
// pages: furniture out, paragraphs cut by a break joined, ids in order.
class DocumentSplit
{
public:
    void addPage(const QList<PdfTextLines::TextLine> &lines, int page)
    {
        groupPage(lines, page, m_blocks, &m_tails, &m_sideways);
    }

    BlockList finish(int pageCount)
    {
        demoteAffiliations(m_blocks);
        dropPageFurniture(m_blocks, m_tails, pageCount, m_sideways);
        joinBrokenParagraphs(m_blocks, m_tails);
        for (qsizetype i = 0; i < m_blocks.size(); ++i)
            m_blocks[i].id = m_blocks[i].ord = int(i);
        return m_blocks;
    }

private:
    BlockList m_blocks;
    QList<BlockTail> m_tails;
    QSet<QString> m_sideways;
};

} // namespace

BlockList splitPages(const QList<QList<PdfTextLines::TextLine>> &pages)
{
    DocumentSplit split;
    for (qsizetype page = 0; page < pages.size(); ++page)
        split.addPage(pages.at(page), int(page));
    return split.finish(int(pages.size()));
}

BlockList extract(
    const PdfTextDocument &document, int pauseMs, const CancelTest &isCanceled, const ProgressReport &progress)
{
    DocumentSplit split;
    for (int page = 0; page < document.pageCount(); ++page) {
        if (isCanceled && isCanceled())
            return {};
        if (pauseMs > 0 && page > 0)
            QThread::msleep(pauseMs);
        split.addPage(document.layer(page).textLines(), page);
        if (progress)
            progress(page + 1, document.pageCount());
    }
    return split.finish(document.pageCount());
}

int classifyBlock(const QString &text, double maxLineHeight, double medianLineHeight)
{
    const Patterns &p = patterns();
    if (p.caption.match(text).hasMatch())
        return Block::Caption;
    if (text.size() >= ParagraphLength)
        return Block::Paragraph;
    if (p.numbered.match(text).hasMatch() || p.roman.match(text).hasMatch()) {
        // A numbered footnote ("1 The data are available ...") looks like a
        // numbered title; it is set smaller than the body, or reads as a
        // whole sentence.
        const bool smallPrint
            = medianLineHeight > 0 && maxLineHeight > 0 && maxLineHeight < SmallPrintRatio * medianLineHeight;
        const bool sentence
            = PdfTextLines::endsParagraph(text) && text.split(u' ', Qt::SkipEmptyParts).size() >= SentenceWords;
        return smallPrint || sentence ? Block::Paragraph : Block::Heading;
    }
    if (knownSectionNames().contains(text.trimmed()))
        return Block::Heading;
    if (medianLineHeight > 0 && maxLineHeight > HeadingHeightRatio * medianLineHeight && text.size() < HeadingLength)
        return Block::Heading;
    return Block::Paragraph;
}

const QSet<QString> &knownSectionNames()
{
    static const QSet<QString> names { QStringLiteral("Abstract"), QStringLiteral("Introduction"),
        QStringLiteral("Background"), QStringLiteral("Related Work"), QStringLiteral("Methods"),
        QStringLiteral("Method"), QStringLiteral("Methodology"), QStringLiteral("Approach"),
        QStringLiteral("Experiments"), QStringLiteral("Evaluation"), QStringLiteral("Results"),
        QStringLiteral("Discussion"), QStringLiteral("Conclusion"), QStringLiteral("Conclusions"),
        QStringLiteral("Limitations"), QStringLiteral("Future Work"), QStringLiteral("References"),
        QStringLiteral("Acknowledgments"), QStringLiteral("Acknowledgements"), QStringLiteral("Appendix") };
    return names;
}

QString dumpExtraction(const PdfTextDocument &document)
{
    QString dump;
    QTextStream out(&dump);
    const int pages = document.pageCount();
    for (int page = 0; page < pages; ++page) {
        out << ruler << '\n' << "Page " << page << '\n' << ruler << '\n';
        const PdfTextLayer layer = document.layer(page);
        const QString &raw = layer.text();
        out << "--- Raw text from QPdfSelection.text() ---\n" << raw;
        if (!raw.endsWith(u'\n'))
            out << '\n';
        out << "--- end raw text ---\n\n";
        out << "--- Lines after preprocess + poly alignment ---\n"
            << QStringLiteral("  \u00B6 marks lines that end a paragraph; \u00AC marks hyphenated.\n");
        const QList<PdfTextLines::TextLine> lines = layer.textLines();
        for (qsizetype j = 0; j < lines.size(); ++j) {
            const PdfTextLines::TextLine &line = lines.at(j);
            out << QStringLiteral("  [%1] ").arg(j, 3, 10, QChar(u' '));
            if (line.rect.isEmpty()) {
                out << QStringLiteral("    (no-bbox)        ");
            } else {
                out << QStringLiteral("(%1,%2,%3,%4)")
                           .arg(fixed(line.rect.x(), 7), fixed(line.rect.y(), 7), fixed(line.rect.width(), 6),
                               fixed(line.rect.height(), 5));
            }
            out << (line.hyphenated ? QStringLiteral(" \u00AC") : QStringLiteral("  "));
            const bool ends = !line.hyphenated && PdfTextLines::endsParagraph(line.text);
            out << (ends ? QStringLiteral(" \u00B6") : QStringLiteral("  "));
            out << " | " << line.text << '\n';
        }
        out << '\n';
    }
    out << ruler << '\n' << "Final blocks produced by extract()" << '\n' << ruler << '\n';
    const BlockList blocks = extract(document, 0, {});
    for (const Block &block : blocks) {
        out << "[#" << block.id << "] page=" << block.page << " kind=" << kindName(block.kind) << " bbox=("
            << block.bbox.x() << ',' << block.bbox.y() << ',' << block.bbox.width() << ',' << block.bbox.height() << ')'
            << " chars=" << block.text.size() << '\n'
            << block.text << '\n'
            << '\n';
    }
    out.flush();
    return dump;
}

QString loadErrorString(QPdfDocument::Error error)
{
    switch (error) {
    case QPdfDocument::Error::None:
        return {};
    case QPdfDocument::Error::FileNotFound:
        return QCoreApplication::translate("PaperController", "File not found.");
    case QPdfDocument::Error::InvalidFileFormat:
        return QCoreApplication::translate("PaperController", "Invalid PDF format.");
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return QCoreApplication::translate("PaperController", "Unsupported PDF security scheme.");
    case QPdfDocument::Error::DataNotYetAvailable:
        return QCoreApplication::translate("PaperController", "PDF data not yet available.");
    case QPdfDocument::Error::IncorrectPassword:
        return QCoreApplication::translate("PaperController", "The PDF needs a password.");
    default:
        return QCoreApplication::translate("PaperController", "Failed to load PDF.");
    }
}

FileResult extractFile(const QString &path, const QString &password, int pauseMs, const CancelTest &isCanceled,
    const ProgressReport &progress)
{
    FileResult result;
    PdfTextDocument document;
    const PdfTextDocument::Error error = document.load(path, password);
    if (error != PdfTextDocument::Error::None) {
        result.errorString = PdfTextDocument::errorString(error);
        return result;
    }
    result.blocks = extract(document, pauseMs, isCanceled, progress);
    result.canceled = result.blocks.isEmpty() && isCanceled && isCanceled();
    return result;
}

QFuture<FileResult> extractFileAsync(const QString &path, const QString &password, int pauseMs, QThreadPool *pool)
{
    auto task = [](QPromise<FileResult> &promise, const QString &path, const QString &password, int pauseMs) {
        int range = -1;
        auto progress = [&promise, &range](int done, int total) {
            if (total != range) {
                range = total;
                promise.setProgressRange(0, total);
            }
            promise.setProgressValue(done);
        };
        FileResult result = extractFile(
            path, password, pauseMs, [&promise] { return promise.isCanceled(); }, progress);
        if (!result.canceled)
            promise.addResult(std::move(result));
    };
    return QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(), task, path, password, pauseMs);
}

} // namespace ParagraphSplitter
