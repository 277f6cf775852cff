#include "paper/furniturerules.h"

#include "paper/pdftextlines.h"
#include "paper/publisherboilerplate.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace ParagraphSplitter {

namespace {

// Furniture is short: a head, a foot, a note.
constexpr int FurnitureLength = 160;
// A citation line may run over two lines (a proceedings' name, pages, place
// and dates); a notice of rights or licence over a short paragraph.
constexpr int CitationLength = 2 * FurnitureLength;
constexpr int NoticeLength = 1000;

// A block of numbers and symbols only (a table's cell or row, a plot's tick
// label), or a short label without words ("na", "P,T", "m8"), lined up with
// another short piece without words on its page: on one row, or under one
// column edge or centre. Figures and tables are read cell by cell into such
// blocks; a value in the text has no such neighbour. A short piece that ends
// a sentence (a reference's last line at the top of a column) is text. A
// table or a plot holds no paragraph: two pieces with one between them (a
// formula whose operators the text layer lost, and another display further
// down the column) stand in two regions and are no neighbours.
QList<bool> gridCells(const BlockList &blocks, const QList<BlockTail> &tails)
{
    constexpr int CellLength = 24;
    constexpr double SameEdge = 1.0;
    auto cellLike = [](const Block &b) {
        return !b.bbox.isEmpty() && b.text.size() < CellLength && proseShare(b.text) < ProseShare;
    };
    // Maths set apart from its sentence ("FZ (7)", "x = 0") is text too.
    auto holdsMaths = [](const QString &text) {
        return std::any_of(text.cbegin(), text.cend(),
            [](QChar c) { return c.category() == QChar::Symbol_Math || c == u'(' || c == u')'; });
    };
    // A paragraph of running text: words over two lines or more.
    auto running = [](const Block &b, const BlockTail &tail) {
        return !b.bbox.isEmpty() && (tail.flushFirstLine || tail.indentedFirstLine) && proseShare(b.text) >= ProseShare;
    };
    auto same = [](double a, double b) { return std::abs(a - b) < SameEdge; };
    auto aligned = [&](const QRectF &a, const QRectF &b) {
        return same(a.left(), b.left()) || same(a.right(), b.right()) || same(a.center().x(), b.center().x())
            || same(a.top(), b.top()) || same(a.bottom(), b.bottom());
    };
    QList<bool> cells(blocks.size(), false);
    qsizetype first = 0;
    while (first < blocks.size()) {
        qsizetype end = first;
        while (end < blocks.size() && blocks.at(end).page == blocks.at(first).page)
            ++end;
        QList<QRectF> prose;
        for (qsizetype k = first; k < end; ++k) {
            if (running(blocks.at(k), tails.at(k)))
                prose.append(blocks.at(k).bbox);
        }
        auto parted = [&](const QRectF &a, const QRectF &b) {
            const QRectF span = a.united(b);
            return std::any_of(prose.cbegin(), prose.cend(),
                [&](const QRectF &t) { return span.intersects(t) && !t.intersects(a) && !t.intersects(b); });
        };
        for (qsizetype i = first; i < end; ++i) {
            const Block &b = blocks.at(i);
            const bool label = b.kind == Block::Paragraph && cellLike(b) && !PdfTextLines::endsParagraph(b.text)
                && !holdsMaths(b.text);
            if (b.bbox.isEmpty() || (hasLetter(b.text) && !label))
                continue;
            for (qsizetype j = first; j < end && !cells.at(i); ++j)
                cells[i] = j != i && cellLike(blocks.at(j)) && aligned(b.bbox, blocks.at(j).bbox)
                    && !parted(b.bbox, blocks.at(j).bbox);
        }
        first = end;
    }
    return cells;
}

// The text of a running head without the page number printed before or
// after it on its line, also a page label of an appendix or supplement
// ("W-45", "S12").
QString headWords(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^\\d{1,4}\\s+|\\s+(?:\\p{Lu}{1,2}-?)?\\d{1,4}$"));
    return QString(text).remove(number).trimmed();
}

// The number of words of three letters or more in lower case.
int lowerCaseWords(const QString &text)
{
    static const QRegularExpression word(QStringLiteral("(?<!\\p{L})\\p{Ll}{3,}(?!\\p{L})"));
    int count = 0;
    for (auto it = word.globalMatch(text); it.hasNext(); it.next())
        ++count;
    return count;
}

// A running head that the grouping glued onto the first line under it ("Jane
// Doe function f on X we define ...", "Cyclic Subgroups 35 Finiteness of Z
// ..."), with its page number before or after it, comes off the front of the
// text. `heads` holds the words of the heads that stand alone elsewhere.
QString withoutHead(const QString &text, const QSet<QString> &heads)
{
    static const QRegularExpression leadingNumber(QStringLiteral("^\\d{1,4}\\s+"));
    const QString rest = QString(text).remove(leadingNumber);
    // The longest head that opens the text, so that the outcome does not
    // hang on the order of the set.
    qsizetype longest = 0;
    for (const QString &head : heads) {
        if (head.size() > longest && rest.size() > head.size() && rest.startsWith(head) && rest.at(head.size()) == u' ')
            longest = head.size();
    }
    return longest > 0 ? rest.mid(longest + 1).remove(leadingNumber) : text;
}

// Whether a block reads as a section title: set as one, a number and
// words, or a known section name.
bool readsAsTitle(const Block &b)
{
    return b.kind == Block::Heading || isStandaloneTitle(b.text)
        || mendPatterns().numberedTitle.match(b.text).hasMatch();
}

// Whether `b` stands right under `a` within its narrow column, as the
// pieces of a notice broken by a sidebar do.
bool within(const Block &a, const Block &b)
{
    constexpr double Edge = 1.0;
    return underInColumn(a, b) && b.bbox.left() > a.bbox.left() - Edge && b.bbox.right() < a.bbox.right() + Edge;
}

} // namespace

FurnitureRules::FurnitureRules(
    const BlockList &blocks, const QList<BlockTail> &tails, int pageCount, const QSet<QString> &sideways)
    : m_blocks(blocks)
    , m_tails(tails)
    , m_sideways(sideways)
    , m_repeats(std::max(2, (pageCount - 1) / 2))
    , m_cells(gridCells(blocks, tails))
{
    findEdges();
    findShapes();
    findHeads();
    findNotices();
}

bool FurnitureRules::isGridValue(int i) const
{
    return m_cells.at(i);
}

bool FurnitureRules::isPageNumber(int i) const
{
    const Block &b = m_blocks.at(i);
    const MendPatterns &p = mendPatterns();
    return p.pageNumber.match(b.text).hasMatch()
        || (b.kind != Block::Equation && !hasLetter(b.text) && !p.value.match(b.text).hasMatch());
}

bool FurnitureRules::isRunningHead(int i) const
{
    return (furnitureHead(i) && (repeated(i) || !m_glued.at(i))) || pieceOfHead(i);
}

bool FurnitureRules::isTurnedHead(int i) const
{
    const QString &text = m_blocks.at(i).text;
    return text.size() < FurnitureLength && m_sideways.contains(furnitureShape(text));
}

bool FurnitureRules::isPublisherNote(int i) const
{
    const Block &b = m_blocks.at(i);
    return firstPage(i) && (m_tails.at(i).smallPrint || b.text.size() < FurnitureLength)
        && mendPatterns().publisherNote.match(b.text).hasMatch();
}

bool FurnitureRules::isNotice(int i) const
{
    return m_notice.at(i);
}

bool FurnitureRules::isCitation(int i) const
{
    const Block &b = m_blocks.at(i);
    return firstPage(i) && (m_tails.at(i).smallPrint || m_edge.at(i)) && b.text.size() < CitationLength
        && b.kind != Block::Caption && isCitationLine(b.text);
}

QString FurnitureRules::withoutGluedHead(int i) const
{
    return m_glued.at(i) ? withoutHead(m_blocks.at(i).text, m_heads) : m_blocks.at(i).text;
}

qsizetype FurnitureRules::codeLineAt(int i, const QString &text) const
{
    const qsizetype code = firstPage(i) && m_edge.at(i) ? ParagraphSplitter::codeLineStart(text) : -1;
    return code > 0 && text.size() - code < FurnitureLength ? code : -1;
}

bool FurnitureRules::firstPage(int i) const
{
    return m_blocks.at(i).page == m_blocks.first().page;
}

// Furniture is short and stands at the edge of its page, whatever kind it
// was given: a head beside its page number reads as a numbered title.
// A caption belongs to its figure or table, wherever it stands: figures set
// at one place on several pages bring their captions back there, numbered
// anew, as heads come back.
bool FurnitureRules::candidate(int i) const
{
    const Block &b = m_blocks.at(i);
    return b.text.size() < FurnitureLength && m_edge.at(i) && b.kind != Block::Caption;
}

// Heads and feet that alternate between even and odd pages come back on
// every second page only, the title page aside. Where pages of tables,
// notes or an appendix go without them, they still stand above or below
// everything else at the very same height on a few pages. Text on the
// baseline grid of the columns may come back at one height, but not as the
// outermost block of its page, unless it goes on a sentence cut at the end
// of the page before.
bool FurnitureRules::repeated(int i) const
{
    constexpr int SamePlacePages = 3;
    constexpr double SameTop = 1.0;
    if (!candidate(i))
        return false;
    const QString &k = m_keys.at(i);
    if (m_twiceOnAPage.contains(k))
        return false;
    const qsizetype pages = m_pagesOfShape.value(k).size();
    const auto [highest, lowest] = m_topsOfShape.value(k);
    const bool samePlace = m_outermost.at(i) && !startsLower(m_blocks.at(i).text) && pages >= SamePlacePages
        && lowest - highest < SameTop;
    return pages >= m_repeats || samePlace;
}

// Where the heads stand: at the height of one that comes back.
bool FurnitureRules::atHeadHeight(int i) const
{
    constexpr double SameLine = 1.0;
    const QRectF &box = m_blocks.at(i).bbox;
    return !box.isEmpty() && std::any_of(m_furnitureTops.cbegin(), m_furnitureTops.cend(), [&](double top) {
        return std::abs(top - box.top()) < SameLine;
    });
}

// A heading is never furniture by where it stands alone: height, repetition
// and the page's edge only make it a candidate. A block that reads as a
// title is a head when its very words (without a page number beside them)
// come back on another page.
bool FurnitureRules::furnitureHead(int i) const
{
    if (!repeated(i) && !(candidate(i) && atHeadHeight(i)))
        return false;
    return !readsAsTitle(m_blocks.at(i)) || m_pagesOfWords.value(headWords(m_blocks.at(i).text)).size() > 1;
}

// A head that the text layer broke into pieces on one page ("Surveillance
// Systems for Bioterrorism" | "Review"): a block at its page's edge whose
// words, three or more, stand whole inside a head that comes back.
bool FurnitureRules::pieceOfHead(int i) const
{
    constexpr qsizetype PieceWords = 3;
    const QString words = headWords(m_blocks.at(i).text);
    if (!candidate(i) || words.count(u' ') + 1 < PieceWords || isStandaloneTitle(words))
        return false;
    const QString inner = u' ' + words + u' ';
    return std::any_of(m_heads.cbegin(), m_heads.cend(),
        [&](const QString &h) { return h.size() > words.size() && (u' ' + h + u' ').contains(inner); });
}

// At the edge of its page: among the first or last blocks read, or among
// the highest or lowest on the page (a head above the right column is read
// after the whole left column). The outermost: the highest or the lowest.
void FurnitureRules::findEdges()
{
    constexpr int EdgeBlocks = 2;
    m_edge.fill(false, m_blocks.size());
    m_outermost.fill(false, m_blocks.size());
    qsizetype first = 0;
    while (first < m_blocks.size()) {
        qsizetype last = first;
        while (last + 1 < m_blocks.size() && m_blocks.at(last + 1).page == m_blocks.at(first).page)
            ++last;
        QList<qsizetype> onPage;
        for (qsizetype i = first; i <= last; ++i) {
            onPage.append(i);
            m_edge[i] = i - first < EdgeBlocks || last - i < EdgeBlocks;
        }
        std::sort(onPage.begin(), onPage.end(),
            [&](qsizetype a, qsizetype b) { return m_blocks.at(a).bbox.top() < m_blocks.at(b).bbox.top(); });
        for (qsizetype k = 0; k < std::min<qsizetype>(EdgeBlocks, onPage.size()); ++k)
            m_edge[onPage.at(k)] = true;
        m_outermost[onPage.first()] = true;
        std::sort(onPage.begin(), onPage.end(),
            [&](qsizetype a, qsizetype b) { return m_blocks.at(a).bbox.bottom() > m_blocks.at(b).bbox.bottom(); });
        for (qsizetype k = 0; k < std::min<qsizetype>(EdgeBlocks, onPage.size()); ++k)
            m_edge[onPage.at(k)] = true;
        m_outermost[onPage.first()] = true;
        first = last + 1;
    }
}

// The shape of each candidate, the pages it stands on and at which heights.
// A title that comes back on other pages with another number (the first
// title of each page of a short document) is no furniture; a head beside
// its page number changes its number with the page. A head stands once on
// its page; sentences of one shape that come back on one page (the entries
// of a reference list) are a list's.
void FurnitureRules::findShapes()
{
    const MendPatterns &p = mendPatterns();
    m_keys.resize(m_blocks.size());
    QHash<QString, int> lastPageOfShape;
    for (int i = 0; i < m_blocks.size(); ++i) {
        if (!candidate(i))
            continue;
        const Block &b = m_blocks.at(i);
        QString k = furnitureShape(b.text);
        if (b.kind == Block::Heading) {
            const QRegularExpressionMatch number = p.digits.match(b.text);
            const qint64 offset = number.hasMatch() ? number.captured().toLongLong() - b.page : 0;
            k += u'@' + QString::number(offset);
        }
        const double top = b.bbox.top();
        if (lastPageOfShape.value(k, -1) == b.page && endsSentence(b.text))
            m_twiceOnAPage.insert(k);
        lastPageOfShape[k] = b.page;
        m_pagesOfShape[k].insert(b.page);
        auto tops = m_topsOfShape.find(k);
        if (tops == m_topsOfShape.end())
            m_topsOfShape.insert(k, { top, top });
        else
            *tops = { std::min(tops->first, top), std::max(tops->second, top) };
        m_keys[i] = k;
        m_pagesOfWords[headWords(b.text)].insert(b.page);
    }
    // Heads and feet alternate between even and odd pages; one that is only
    // printed once (a short paper) still stands where the repeated ones do.
    for (int i = 0; i < m_blocks.size(); ++i) {
        if (repeated(i) && !m_blocks.at(i).bbox.isEmpty())
            m_furnitureTops.append(m_blocks.at(i).bbox.top());
    }
}

// The words of the heads; a short line glued onto one of them (the end of a
// sentence cut at the page before) is text under a head. Two heads side by
// side, or a head beside a page label ("W-45"), have no run of words in
// lower case, as text has.
void FurnitureRules::findHeads()
{
    constexpr int MinTextWords = 2;
    for (int i = 0; i < m_blocks.size(); ++i) {
        const QString words = headWords(m_blocks.at(i).text);
        if (furnitureHead(i) && hasLetter(words))
            m_heads.insert(words);
    }
    m_glued.fill(false, m_blocks.size());
    for (int i = 0; i < m_blocks.size(); ++i) {
        const QString rest = withoutHead(m_blocks.at(i).text, m_heads);
        m_glued[i] = atHeadHeight(i) && rest != m_blocks.at(i).text && lowerCaseWords(rest) >= MinTextWords;
    }
    for (int i = 0; i < m_blocks.size(); ++i) {
        if (m_glued.at(i))
            m_heads.remove(headWords(m_blocks.at(i).text));
    }
}

// A notice of rights or licence opens a block of its own wherever it
// stands; one of the title page's notes does so on the first page or in
// small print. A notice ends at its own block: the block under it within its
// own narrow column (a sidebar breaks it into pieces) is part of it only
// where the notice's sentence plainly goes on there (in lower case, or after
// a hyphen), or where both are small print, never a title.
void FurnitureRules::findNotices()
{
    m_notice.fill(false, m_blocks.size());
    bool goesOn = false;
    for (int i = 0; i < m_blocks.size(); ++i) {
        const Block &b = m_blocks.at(i);
        const bool small = m_tails.at(i).smallPrint;
        const Notice kind
            = b.text.size() < NoticeLength && b.kind != Block::Caption ? publisherNotice(b.text) : Notice::None;
        const bool partOfNotice = goesOn && within(m_blocks.at(i - 1), b) && !readsAsTitle(b)
            && (startsLower(b.text) || m_tails.at(i - 1).hyphenated || (small && m_tails.at(i - 1).smallPrint));
        m_notice[i]
            = kind == Notice::Rights || (kind == Notice::FrontMatter && (firstPage(i) || small)) || partOfNotice;
        goesOn = m_notice.at(i) && !PdfTextLines::endsParagraph(b.text);
    }
}

} // namespace ParagraphSplitter
