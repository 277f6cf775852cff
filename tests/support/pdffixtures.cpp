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

bool writeTextPdf(const QString &path, const QList<Page> &pages)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    for (qsizetype p = 0; p < pages.size(); ++p) {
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

Page bodyColumn(double x, double top, double width, int lineCount, int seed)
{
    Page page;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10);
    const QFontMetricsF metrics(font);
    unsigned state = unsigned(seed) * 2654435761u + 1;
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
            if (metrics.horizontalAdvance(candidate) > width)
                break;
            text = candidate;
        }
        ++inParagraph;
        const bool lastOfParagraph = inParagraph == 5 || line == lineCount - 1;
        if (lastOfParagraph)
            text += u'.';
        page.append({ x, baseline, 10, text });
        baseline += 12;
        if (lastOfParagraph) {
            inParagraph = 0;
            baseline += 12;
            ++line;
        }
    }
    return page;
}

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

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

namespace {

constexpr double PageHeight = 792;

QByteArray number(double value)
{
    return QByteArray::number(value, 'f', 2);
}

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
            content += "BT /F1 " + number(item.pointSize) + " Tf " + number(item.x) + ' '
                + number(PageHeight - item.baseline) + " Td " + pdfString(item.text) + " Tj ET\n";
        }
        objects[pageObject(p) - 1] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                                     "/Resources << /Font << /F1 3 0 R >> >> /Contents "
            + QByteArray::number(pageObject(p) + 1) + " 0 R"
            + (annots.isEmpty() ? QByteArray() : " /Annots [" + annots + "]") + " >>";
        objects[pageObject(p)]
            = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream";
    }
    for (qsizetype l = 0; l < links.size(); ++l) {
        const Link &link = links.at(l);
        const QByteArray rect = "[" + number(link.rect.left()) + ' ' + number(PageHeight - link.rect.bottom()) + ' '
            + number(link.rect.right()) + ' ' + number(PageHeight - link.rect.top()) + "]";
        const QByteArray target = link.uri.isEmpty() ? "/Dest [" + QByteArray::number(pageObject(link.targetPage))
                + " 0 R /XYZ " + number(link.target.x()) + ' ' + number(PageHeight - link.target.y()) + " 0]"
                                                     : "/A << /S /URI /URI " + pdfString(link.uri) + " >>";
        objects[firstAnnot - 1 + l]
            = "<< /Type /Annot /Subtype /Link /Rect " + rect + " /Border [0 0 0] " + target + " >>";
    }

    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return writeBytes(path, pdf);
}

bool writeLinkPdf(const QString &path)
{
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
