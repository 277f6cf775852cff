#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

// PDF files made by the tests themselves: text pages drawn with QPdfWriter,
// and a small hand-written file with link annotations (QPdfWriter cannot
// write links).
namespace PdfFixtures {

// One run of text; x and the baseline y are page points from the top-left.
struct TextItem
{
    double x = 0;
    double baseline = 0;
    double pointSize = 10;
    QString text;
};

using Page = QList<TextItem>;

// US Letter pages (612 x 792 points, or 792 x 612 on their side) with the
// given text runs.
bool writeTextPdf(const QString &path, const QList<Page> &pages, bool landscape = false);

// Paragraph lines of body text, `lineCount` lines from `top`, wrapped to
// `width` points; the last line of each paragraph ends with a full stop and
// a gap of one line separates paragraphs.
Page bodyColumn(double x, double top, double width, int lineCount, int seed);

// `pageCount` pages of two-column body text, each column with a heading.
QList<Page> twoColumnDocument(int pageCount);

// `pageCount` pages of a journal article as publishers lay them out: a
// letter-spaced "RESEARCH" label, a two-line title, authors, a full-width
// abstract, then two columns of 9-point body text with numbered and plain
// section headings, hyphenated line ends, ligatures, a figure caption and a
// footnote; a running head and "Page k of n" on every page, and a journal
// footer on the first page. Paragraphs run on across columns and pages.
QList<Page> journalArticle(int pageCount);

// Two pages of two 10-point columns whose paragraphs are cut by column and
// page ends: one runs on at the top of the next column in lower case, one is
// cut in a hyphenated word at the foot of the page, below a 7-point numbered
// footnote, and goes on at the top of the next page; one stops before a
// capitalised name at a column end. For writeHandPdf.
QList<Page> brokenParagraphs();

// A link annotation for writeHandPdf; rect in page points from the top-left.
struct Link
{
    int page = 0;
    QRectF rect;
    QString uri; // a URI action when not empty
    int targetPage = -1; // else a destination on this page ...
    QPointF target; // ... at this point (page points from the top-left)
};

// A PDF written by hand: US Letter pages, every text run one Helvetica text
// object (so Qt PDF reports one polygon per run), plus link annotations.
bool writeHandPdf(const QString &path, const QList<Page> &pages, const QList<Link> &links = {});

// Two pages: on page 0 a line with a URI link ("https://example.org/paper")
// and a line with a link to page 1 at (72, 72).
bool writeLinkPdf(const QString &path);
const QRectF uriLinkRect(72, 77, 200, 20);
const QRectF internalLinkRect(72, 127, 200, 20);

bool writeBytes(const QString &path, const QByteArray &bytes);

} // namespace PdfFixtures
