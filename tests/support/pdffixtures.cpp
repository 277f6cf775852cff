/*
 * Builds PDF files for tests in two steps: page builders turn fixed word lists and positions into
 * lists of text runs, and two writers put such lists on disk. writeTextPdf paints the runs through
 * QPdfWriter, while writeHandPdf assembles the PDF objects as bytes so that it can add link
 * annotations. Generated words come from a small generator with set start values, so the same
 * arguments and font metrics give the same text. Positions run down from the top left corner until
 * writeHandPdf flips them for PDF.
 */
#include "pdffixtures.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>

namespace PdfFixtures {

namespace {

const QStringList words
    = QStringLiteral("model data paper result method training signal layer network error sample value measure "
                     "study across given which their under between analysis feature table figure approach "
                     "shows these output input system theory random linear number small large report")
          .split(u' ');

} // namespace

bool writeTextPdf(const QString &path, const QList<Page> &pages, bool landscape)
{
    QPdfWriter writer(path);
    // At 72 dots per inch one painter unit is one point, so item positions go to drawText
    // unscaled.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    for (qsizetype p = 0; p < pages.size(); ++p) {
        // begin() has already opened the first page, so breaks go between pages. An empty list
        // still yields one blank page.
        if (p > 0)
            writer.newPage();
        for (const TextItem &item : pages.at(p)) {
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPointSizeF(item.pointSize);
            painter.setFont(font);
            painter.drawText(QPointF(item.x, item.baseline), item.text);
        }
    }
    return painter.end();
}

// The gap after a paragraph uses up one of the lineCount slots. With 50 slots, eight paragraphs of
// five lines and a gap take 48, and a last one of two lines fills the rest, so 42 runs come back.
Page bodyColumn(double x, double top, double width, int lineCount, int seed)
{
    Page page;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10);
    const QFontMetricsF metrics(font);
    unsigned state = unsigned(seed) * 2654435761u + 1;
    // The low bits of such a generator repeat quickly, so the index comes from the high half of
    // the state. Seed 0 gives state 1, then 1103527590; its high half 16838 modulo 37 words is 3,
    // "result".
    auto nextWord = [&state] {
        state = state * 1103515245u + 12345u;
        return words.at((state >> 16) % words.size());
    };
    double baseline = top;
    int inParagraph = 0;
    for (int line = 0; line < lineCount; ++line) {
        QString text;
        while (true) {
            const QString candidate = text.isEmpty() ? nextWord() : text + u' ' + nextWord();
            // The word that overflows is dropped, not kept for the next line. A width too narrow
            // for the first word drawn leaves the line empty but still ends the loop.
            if (metrics.horizontalAdvance(candidate) > width)
                break;
            text = candidate;
        }
        ++inParagraph;
        // A paragraph cut short by the last slot gets its full stop too. The stop is added after
        // measuring, so it may reach past the width.
        const bool lastOfParagraph = inParagraph == 5 || line == lineCount - 1;
        if (lastOfParagraph)
            text += u'.';
        page.append({ x, baseline, 10, text });
        baseline += 12;
        if (lastOfParagraph) {
            inParagraph = 0;
            baseline += 12;
            // Counts the gap as a slot, in step with the extra 12 points just added.
            ++line;
        }
    }
    return page;
}

// The columns span 54 to 294 and 318 to 558, and the left one is listed whole before the right.
// Page p has headings 2p + 1 and 2p + 2 and seeds 2p and 2p + 1, so page 1 shows sections 3 and 4
// and no two columns share a seed.
QList<Page> twoColumnDocument(int pageCount)
{
    QList<Page> pages;
    for (int p = 0; p < pageCount; ++p) {
        Page page;
        page.append({ 54, 66, 24, QStringLiteral("%1 Left Section").arg(2 * p + 1) });
        page += bodyColumn(54, 96, 240, 50, 2 * p);
        page.append({ 318, 66, 24, QStringLiteral("%1 Right Section").arg(2 * p + 2) });
        page += bodyColumn(318, 96, 240, 50, 2 * p + 1);
        pages.append(page);
    }
    return pages;
}

namespace {

// Words of the article body; a few carry the ligatures that typeset papers
// keep as single characters (U+FB01 fi, U+FB00 ff, U+FB02 fl).
const QStringList articleWords
    = QStringLiteral("we trained the network on every sample and measured how the output error changes "
                     "with depth signi\uFB01cant di\uFB00erences appear in the \uFB01rst layer when the data "
                     "are small while larger studies show a steady e\uFB00ect across conditions of the "
                     "experimental work our analysis follows the standard procedure with \uFB02exible "
                     "parameters and reports every measurement together with its uncertainty")
          .split(u' ');

// Lays out one article, keeping the generator state, the carried word and the lines left in a
// paragraph as members, so that text runs on over column and page ends. Use an object for one
// write(): a second call would append its pages to the first ones.
class ArticleWriter
{
public:
    explicit ArticleWriter(int pageCount)
        : m_pageCount(pageCount)
    {
        m_font.setPointSizeF(BodySize);
    }

    QList<Page> write()
    {
        for (int p = 0; p < m_pageCount; ++p) {
            Page page;
            furniture(page, p);
            double top = 80;
            if (p == 0)
                top = frontMatter(page);
            for (int column = 0; column < 2; ++column)
                fillColumn(page, column == 0 ? 54 : 318, top, p, column);
            m_pages.append(page);
        }
        return m_pages;
    }

private:
    // Sizes m_font, which measures the lines, as well as the runs on the page; the two have to
    // agree.
    static constexpr double BodySize = 9;
    static constexpr double Leading = 11;
    static constexpr double ColumnWidth = 240;
    static constexpr double ColumnBottom = 730;

    void furniture(Page &page, int p)
    {
        if (p > 0)
            page.append({ 54, 40, 7, QStringLiteral("Lin et al. Journal of Applied Things (2024) 12:345") });
        page.append({ 500, 40, 7, QStringLiteral("Page %1 of %2").arg(p + 1).arg(m_pageCount) });
        if (p == 0) {
            page.append({ 54, 770, 7,
                QStringLiteral("\u00A9 The Author(s) 2024. Journal of Applied Things 12:345, "
                               "https://doi.org/10.1000/jat.2024.345") });
        }
    }

    // Returns where the two columns start: five abstract lines from 184 in steps of 11 lead to
    // 239, and 30 more points give 269.
    double frontMatter(Page &page)
    {
        // The label is set letter by letter with wide tracking.
        const QString label = QStringLiteral("RESEARCH");
        for (qsizetype i = 0; i < label.size(); ++i)
            page.append({ 54 + 9.0 * double(i), 62, 8, QString(label.at(i)) });
        page.append({ 54, 96, 18, QStringLiteral("Signal layers in random linear networks") });
        page.append({ 54, 118, 18, QStringLiteral("across small and large sample sizes") });
        page.append({ 54, 142, 10, QStringLiteral("Mei Lin, Arjun Rao and Sofia Berg") });
        page.append({ 54, 170, 11, QStringLiteral("Abstract") });
        double y = 184;
        for (int line = 0; line < 5; ++line) {
            // With no carry the overflowing word is dropped and no line is hyphenated, so nothing
            // passes from the abstract into the body.
            QString text = fillLine(504, nullptr);
            if (line == 4)
                text += u'.';
            page.append({ 54, y, BodySize, text });
            y += Leading;
        }
        // Zero makes fillColumn open a paragraph at once, which is where it places the pending
        // heading.
        m_paragraphLeft = 0;
        m_nextHeading = QStringLiteral("Introduction");
        return y + 30;
    }

    // Advances m_state, which also decides paragraph lengths, so one added or removed call changes
    // the text that follows.
    QString nextWord()
    {
        m_state = m_state * 1103515245u + 12345u;
        return articleWords.at((m_state >> 16) % articleWords.size());
    }

    // One line of words at most `width` wide; a long word that does not fit
    // is broken with a hyphen when its first part does.
    QString fillLine(double width, QString *carry)
    {
        const QFontMetricsF metrics(m_font);
        QString text = carry && !carry->isEmpty() ? *carry : QString();
        if (carry)
            carry->clear();
        while (true) {
            const QString word = nextWord();
            const QString candidate = text.isEmpty() ? word : text + u' ' + word;
            if (metrics.horizontalAdvance(candidate) <= width) {
                text = candidate;
                continue;
            }
            // Seven characters leave at least three on either side: "network" splits into "net-"
            // and "work", "experimental" into "experi-" and "mental". The hyphen is measured along
            // with the first part.
            if (carry && word.size() >= 7) {
                const QString head = text + u' ' + word.left(word.size() / 2) + u'-';
                if (metrics.horizontalAdvance(head) <= width) {
                    *carry = word.mid(word.size() / 2);
                    return head;
                }
            }
            // The word starts the next line.
            if (carry)
                *carry = word;
            return text;
        }
    }

    void fillColumn(Page &page, double x, double top, int p, int column)
    {
        double y = top;
        // The right column of odd p ends 30 points early to leave room for the footnote at
        // ColumnBottom. The margin is needed because a paragraph gap added after the loop's test
        // can push the last baseline 5.5 points past the limit.
        const double bottom = (p % 2 == 1 && column == 1) ? ColumnBottom - 30 : ColumnBottom;
        // Holds for p = 1, 4, 7 and so on. The caption then stands at 80 + 150 = 230 and the body
        // goes on from 252; the figure itself is just empty space.
        if (p % 3 == 1 && column == 0) {
            // A figure sits at the top of the column with its caption under it.
            y += 150;
            page.append(
                { x, y, 8, QStringLiteral("Figure %1. Output error of the network across sample sizes.").arg(p) });
            y += 2 * Leading;
        }
        while (y < bottom) {
            if (m_paragraphLeft == 0) {
                ++m_paragraphs;
                // Gives 4 to 8 lines, read from the current state without advancing it.
                m_paragraphLeft = 4 + int(m_state >> 20) % 5;
                y += Leading / 2;
                // Paragraph 4 gets "Results", paragraph 8 "2 Methods of measurement". The room
                // test keeps a heading with its text: the larger kind takes 11 + 15 = 26 points,
                // less than the 33 asked for. Without room the heading is left out, not postponed.
                if (m_paragraphs % 4 == 0 && y + 3 * Leading < bottom)
                    m_nextHeading = m_paragraphs % 8 == 0
                        ? QStringLiteral("%1 Methods of measurement").arg(m_paragraphs / 4)
                        : QStringLiteral("Results");
                if (!m_nextHeading.isEmpty()) {
                    // Numbered headings are set larger; plain ones at body size.
                    const bool numbered = m_nextHeading.at(0).isDigit();
                    y += numbered ? Leading : 0;
                    page.append({ x, y, numbered ? 11 : BodySize, m_nextHeading });
                    y += Leading + (numbered ? 4 : 0);
                    m_nextHeading.clear();
                }
            }
            QString text = fillLine(ColumnWidth, &m_carry);
            // The last line takes in what was carried, so the next paragraph starts afresh:
            // "experi-" loses its hyphen and gets "mental" back, while a whole word follows a
            // space. This happens after measuring, so the line may be wider than the column.
            if (--m_paragraphLeft == 0) {
                if (text.endsWith(u'-'))
                    text.chop(1);
                else if (!m_carry.isEmpty())
                    text += u' ';
                text += m_carry;
                m_carry.clear();
                text += u'.';
            }
            page.append({ x, y, BodySize, text });
            y += Leading;
        }
        if (p % 2 == 1 && column == 1)
            page.append(
                { x, ColumnBottom, 7, QStringLiteral("1 The data are available from the authors on request.") });
    }

    const int m_pageCount;
    QFont m_font { QStringLiteral("DejaVu Sans") };
    unsigned m_state = 12345;
    QList<Page> m_pages;
    // Lines still to set in the current paragraph; 0 means that the next line opens a new one.
    int m_paragraphLeft = 0;
    int m_paragraphs = 0;
    // Start of the next line: the second part of a hyphenated word, or a whole word that did not
    // fit.
    QString m_carry;
    QString m_nextHeading;
};

} // namespace

QList<Page> journalArticle(int pageCount)
{
    return ArticleWriter(pageCount).write();
}

QList<Page> brokenParagraphs()
{
    // An empty string takes up a line but adds no run, so a paragraph gap is just a jump in
    // baselines, as from 100 to 124 in the first column.
    auto column = [](double x, const QStringList &lines) {
        Page page;
        double baseline = 100;
        for (const QString &line : lines) {
            if (!line.isEmpty())
                page.append({ x, baseline, 10, line });
            baseline += 12;
        }
        return page;
    };
    Page first = column(54,
        { QStringLiteral("The first paragraph ends here."), QString(),
            QStringLiteral("A paragraph that runs down the column and"),
            QStringLiteral("reaches its foot before the sentence is") });
    first += column(318,
        { QStringLiteral("over, so it goes on at the top of the next"), QStringLiteral("column and ends there."),
            QString(), QStringLiteral("The last paragraph of the page is cut in a"),
            QStringLiteral("hyphenated word at the foot of the measu-") });
    // Listed after the column's text, so in run order the footnote comes between the two parts of
    // "measurement".
    first.append({ 318, 740, 7, QStringLiteral("1 The data are available from the authors on request.") });
    Page second = column(54,
        { QStringLiteral("rement column and closes on the next page."), QString(),
            QStringLiteral("A sentence that stops before a name such as") });
    second += column(318, { QStringLiteral("Smith and Jones wrote about it.") });
    return { first, second };
}

// Replaces an existing file. A short write counts as failure, as does the -1 that write() returns
// on an error.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

namespace {

constexpr double PageHeight = 792;

// Fixed notation, because PDF numbers have no exponent form; 12 becomes "12.00".
QByteArray number(double value)
{
    return QByteArray::number(value, 'f', 2);
}

// Brackets and backslashes are escaped because they have a meaning inside a PDF string. From 0x80
// on, a character becomes an octal code, so U+00A9 is written \251; padding to three digits keeps
// a digit that follows from being read as part of the code.
QByteArray pdfString(const QString &text)
{
    QByteArray out = "(";
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '(' || u == ')' || u == '\\')
            out += '\\';
        if (u < 0x80)
            out += char(u);
        else
            out += "\\" + QByteArray::number(u & 0xFF, 8).rightJustified(3, '0'); // Latin-1 subset only
    }
    return out + ")";
}

} // namespace

bool writeHandPdf(const QString &path, const QList<Page> &pages, const QList<Link> &links)
{
    // Objects: 1 catalog, 2 page tree, 3 font, then per page: page, contents;
    // then the annotations.
    const int pageCount = int(pages.size());
    // Object number n is stored at index n - 1. With two pages, the page objects are 4 and 6,
    // their contents 5 and 7, and the annotations start at 8.
    auto pageObject = [](int p) { return 4 + 2 * p; };
    const int firstAnnot = 4 + 2 * pageCount;

    QList<QByteArray> objects(firstAnnot - 1 + links.size());
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    QByteArray kids;
    for (int p = 0; p < pageCount; ++p)
        kids += QByteArray::number(pageObject(p)) + " 0 R ";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) + " >>";
    objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    for (int p = 0; p < pageCount; ++p) {
        QByteArray annots;
        for (qsizetype l = 0; l < links.size(); ++l) {
            if (links.at(l).page == p)
                annots += QByteArray::number(firstAnnot + l) + " 0 R ";
        }
        QByteArray content;
        for (const TextItem &item : pages.at(p)) {
            // BT resets the text position, so Td counts from the lower left corner of the page and
            // not from the run before. Baseline 92 becomes 792 - 92 = 700.
            content += "BT /F1 " + number(item.pointSize) + " Tf " + number(item.x) + ' '
                + number(PageHeight - item.baseline) + " Td " + pdfString(item.text) + " Tj ET\n";
        }
        objects[pageObject(p) - 1] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                                     "/Resources << /Font << /F1 3 0 R >> >> /Contents "
            + QByteArray::number(pageObject(p) + 1) + " 0 R"
            + (annots.isEmpty() ? QByteArray() : " /Annots [" + annots + "]") + " >>";
        // The contents object is number pageObject(p) + 1, hence this index. Length counts the
        // bytes of the finished content, including its last line break.
        objects[pageObject(p)]
            = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream";
    }
    for (qsizetype l = 0; l < links.size(); ++l) {
        const Link &link = links.at(l);
        // PDF wants the lower left corner first, so bottom and top trade places: a rect from y 77
        // to 97 becomes 695 to 715.
        const QByteArray rect = "[" + number(link.rect.left()) + ' ' + number(PageHeight - link.rect.bottom()) + ' '
            + number(link.rect.right()) + ' ' + number(PageHeight - link.rect.top()) + "]";
        // A non-empty uri wins. Otherwise targetPage must be a valid page index, since it is
        // turned straight into an object number. The closing 0 leaves the viewer's zoom as it is.
        const QByteArray target = link.uri.isEmpty() ? "/Dest [" + QByteArray::number(pageObject(link.targetPage))
                + " 0 R /XYZ " + number(link.target.x()) + ' ' + number(PageHeight - link.target.y()) + " 0]"
                                                     : "/A << /S /URI /URI " + pdfString(link.uri) + " >>";
        objects[firstAnnot - 1 + l]
            = "<< /Type /Annot /Subtype /Link /Rect " + rect + " /Border [0 0 0] " + target + " >>";
    }

    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Offsets count bytes from the start of the file, so nothing may be inserted ahead of an
        // object once its offset is noted.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // Entry 0 heads the list of free objects, hence one entry more than there are objects. The
    // format fixes an entry at 20 bytes, so the padding and the space before the line break both
    // matter.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return writeBytes(path, pdf);
}

bool writeLinkPdf(const QString &path)
{
    // Baselines 92 and 142 lie inside uriLinkRect (y 77 to 97) and internalLinkRect (127 to 147);
    // text and rects have to move together.
    const QList<Page> pages {
        { { 72, 92, 12, QStringLiteral("Visit the project site.") },
            { 72, 142, 12, QStringLiteral("Jump to the second page.") } },
        { { 72, 92, 12, QStringLiteral("Second page text.") } },
    };
    const QList<Link> links {
        { 0, uriLinkRect, QStringLiteral("https://example.org/paper"), -1, {} },
        { 0, internalLinkRect, {}, 1, QPointF(72, 72) },
    };
    return writeHandPdf(path, pages, links);
}

} // namespace PdfFixtures
