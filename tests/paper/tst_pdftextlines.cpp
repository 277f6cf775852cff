/*
 * Checks how the text of a PDF page is cut into line spans with rectangles, how those spans become
 * cleaned lines, and how a line's ending is judged. The cutting tests feed pageLines or
 * splitLineSpan a fake geometry whose rectangles and start index the test picks, so the expected
 * cuts can be worked out by hand. The last two tests write real PDFs into a temporary directory
 * held by the class and compare the spans with what QPdfDocument reports. A test with a _data
 * partner runs once per row.
 */
#include "pdffixtures.h"

#include "paper/pdftextlines.h"

#include <QPdfDocument>
#include <QTemporaryDir>
#include <QtTest>

using PdfSelection::Span;
using namespace PdfTextLines;

namespace {

// Fixed answers for the two geometry questions: the same polygons for every
// line that has characters, and a fixed start index for point selections.
class FakeGeometry final : public PageGeometry
{
public:
    // Handed out whatever range is asked about, so the tests that fill it use a text of a single
    // line.
    QList<QRectF> rects;
    // -1 means no usable answer; the "invalid answer" row feeds the same value on purpose.
    int pointStart = -1;
    int pointQueries = 0;

    QList<QPolygonF> selectionBounds(int, int) override
    {
        QList<QPolygonF> polygons;
        // std::as_const keeps the loop from detaching the shared list. A polygon made from a
        // rectangle has that rectangle as its bounds, so tests can compare with the input exactly.
        for (const QRectF &r : std::as_const(rects))
            polygons.append(QPolygonF(r));
        return polygons;
    }

    int selectionStartBetween(QPointF, QPointF) override
    {
        // Counted before answering, so a query whose answer is then refused still shows up.
        ++pointQueries;
        return pointStart;
    }
};

// Joins the raw slice of each span with a bar, so one comparison shows where the cut fell and on
// which side a space stayed. Span ends are exclusive.
QString spanTexts(const QString &text, const QList<Span> &spans)
{
    QStringList parts;
    for (const Span &s : spans)
        parts.append(text.mid(s.start, s.end - s.start));
    return parts.join(u'|');
}

} // namespace

class TestPdfTextLines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void cutsTextIntoLines_data();
    void cutsTextIntoLines();
    void emptyPageGivesOneEmptyLine();

    void mergesPiecesOfOneVisualLine_data();
    void mergesPiecesOfOneVisualLine();
    void narrowPiecesWeighAtLeastOne();
    void cutsSnapToBreakCharacters_data();
    void cutsSnapToBreakCharacters();
    void refinementMovesCutWithinReach_data();
    void refinementMovesCutWithinReach();

    void normaliseLine_data();
    void normaliseLine();
    void endsParagraph_data();
    void endsParagraph();
    void medianHeight();

    void readsLinesOfARealPage();
    void glyphPositionedLinesKeepTheirWidth();

private:
    QTemporaryDir m_dir;
};

void TestPdfTextLines::initTestCase()
{
    // When this check fails, Qt Test skips the other tests, so the PDF tests can rely on the
    // directory.
    QVERIFY(m_dir.isValid());
}

void TestPdfTextLines::cutsTextIntoLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("bounds"); // start, end pairs

    // The line feed is at 2 and the carriage return at 1, so the first span ends at 1 and the next
    // one starts at 3, behind the line feed.
    QTest::newRow("carriage return left out") << QStringLiteral("A\r\nB") << QList<int> { 0, 1, 3, 4 };
    // The last span starts behind the line feed at 2, which is already the text's length, hence 3
    // to 3.
    QTest::newRow("trailing line feed gives a final empty line") << QStringLiteral("ab\n") << QList<int> { 0, 2, 3, 3 };
    QTest::newRow("empty line in the middle") << QStringLiteral("a\n\nb") << QList<int> { 0, 1, 2, 2, 3, 4 };
    QTest::newRow("lone carriage return stays") << QStringLiteral("\r\nx") << QList<int> { 0, 0, 2, 3 };
}

void TestPdfTextLines::cutsTextIntoLines()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, bounds);
    FakeGeometry geometry; // no polygons: no rectangles, so nothing merges
    const QList<Span> spans = pageLines(text, geometry, 0);
    QList<int> actual;
    for (const Span &s : spans) {
        actual << s.start << s.end;
        QVERIFY(s.rect.isNull());
    }
    QCOMPARE(actual, bounds);
}

void TestPdfTextLines::emptyPageGivesOneEmptyLine()
{
    FakeGeometry geometry;
    const QList<Span> spans = pageLines(QString(), geometry, 1);
    // An empty text still counts as one line, so first() is valid on the result even for a blank
    // page.
    QCOMPARE(spans.size(), 1);
    QCOMPARE(spans.first(), (Span { 0, 0, QRectF() }));
    const QList<TextLine> lines = pageTextLines(QString(), spans);
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().text.isEmpty());
    // The lone hyphen in normaliseLine_data also leaves an empty text but sets the flag, so an
    // empty text alone does not tell a blank line from a hyphen.
    QVERIFY(!lines.first().hyphenated);
}

void TestPdfTextLines::mergesPiecesOfOneVisualLine_data()
{
    // Distance from the right edge of the left piece, at x = 70, to the second piece. With -69 and
    // a width of 8 the second piece covers 1 to 9, one point short of the left piece's edge at 10.
    QTest::addColumn<double>("gap");
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("spanCount");

    QTest::newRow("30 points apart stay two spans") << 30.0 << 60.0 << 2;
    QTest::newRow("5 points apart become one") << 5.0 << 60.0 << 1;
    QTest::newRow("overlapping pieces become one") << -3.0 << 60.0 << 1;
    // A narrow piece wholly left of the line (a table cell beside a stamp
    // on a turned page) is no part of it.
    QTest::newRow("narrow piece left of the line stays apart") << -69.0 << 8.0 << 2;
}

void TestPdfTextLines::mergesPiecesOfOneVisualLine()
{
    QFETCH(double, gap);
    QFETCH(double, width);
    QFETCH(int, spanCount);
    const QString text = QStringLiteral("left part right part");
    FakeGeometry geometry;
    const QRectF left(10, 100, 60, 12);
    const QRectF right(70 + gap, 100, width, 12);
    geometry.rects = { left, right };
    const QList<Span> spans = pageLines(text, geometry, 0);
    QCOMPARE(spans.size(), spanCount);
    // Merged or not, the spans together reach from the first character to the last.
    QCOMPARE(spans.first().start, 0);
    QCOMPARE(spans.last().end, int(text.size()));
    if (spanCount == 1) {
        QCOMPARE(spans.first().rect, left.united(right));
    } else {
        // 20 characters with weights 60 and 60 give a cut at 20 * 60 / 120 = 10, just behind the
        // space at 9, which therefore stays with the first span.
        if (gap > 0) // cut where the weights and the break put it
            QCOMPARE(spanTexts(text, spans), QStringLiteral("left part |right part"));
        // The spans keep the order in which the geometry gave the pieces, even in the row where
        // the second piece lies left of the first.
        QCOMPARE(spans.first().rect, left);
        QCOMPARE(spans.last().rect, right);
    }
}

void TestPdfTextLines::narrowPiecesWeighAtLeastOne()
{
    // 22 letters, no break anywhere: the cut lands where the weights put it.
    // Weights 1.0 and 10 give 22 / 11 = 2; a weight of 0.2 would give 1.
    const QString text = QStringLiteral("abcdefghijklmnopqrstuv");
    FakeGeometry geometry;
    geometry.rects = { QRectF(10, 100, 0.2, 12), QRectF(100, 100, 10, 12) };
    QList<Span> spans;
    splitLineSpan(geometry, text, 0, int(text.size()), 0, spans);
    QCOMPARE(spans.size(), 2);
    // Both spans meet at the cut, so no character is lost or doubled.
    QCOMPARE(spans.first().end, 2);
    QCOMPARE(spans.last().start, 2);
}

void TestPdfTextLines::cutsSnapToBreakCharacters_data()
{
    QTest::addColumn<QChar>("breakChar");
    // Where the first span ends. The break character stays with it, so a break at 13 moves the cut
    // from 11 to 14.
    QTest::addColumn<int>("cut");

    // Equal weights guess 11; the character at 13 decides whether 14 qualifies.
    QTest::newRow("space") << QChar(u' ') << 14;
    QTest::newRow("soft hyphen") << QChar(0x00AD) << 14;
    QTest::newRow("non-breaking hyphen") << QChar(0x2011) << 14;
    QTest::newRow("hyphen-minus") << QChar(u'-') << 14;
    QTest::newRow("hyphen marker of the text layer") << QChar(0xFFFE) << 14;
    QTest::newRow("letter does not qualify") << QChar(u'x') << 11;
}

void TestPdfTextLines::cutsSnapToBreakCharacters()
{
    QFETCH(QChar, breakChar);
    QFETCH(int, cut);
    QString text = QStringLiteral("abcdefghijklmnopqrstuv");
    text[13] = breakChar;
    FakeGeometry geometry;
    geometry.rects = { QRectF(10, 100, 10, 12), QRectF(100, 100, 10, 12) };
    QList<Span> spans;
    splitLineSpan(geometry, text, 0, int(text.size()), 0, spans);
    QCOMPARE(spans.size(), 2);
    QCOMPARE(spans.first().end, cut);
    // With 0 as the argument before the list, the geometry is not asked for a start index at all;
    // refinementMovesCutWithinReach passes 1 and sees one query.
    QCOMPARE(geometry.pointQueries, 0);
}

void TestPdfTextLines::refinementMovesCutWithinReach_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("cut");

    // All rows start from a guess of 11. 20 is 9 characters away and is taken, 24 is 13 away and
    // is refused. 0 would be near enough, but it would leave the first span empty.
    QTest::newRow("within 12 characters") << 20 << 20;
    QTest::newRow("not after the last cut") << 0 << 11;
    QTest::newRow("invalid answer") << -1 << 11;
    QTest::newRow("too far away") << 24 << 11;
}

void TestPdfTextLines::refinementMovesCutWithinReach()
{
    QFETCH(int, answer);
    QFETCH(int, cut);
    const QString text = QStringLiteral("abcdefghijklmnopqrstuvwxyzabcd"); // 30 letters
    FakeGeometry geometry;
    geometry.rects = { QRectF(10, 100, 10, 12), QRectF(100, 100, 17.3, 12) };
    geometry.pointStart = answer;
    // weights 10 and 17.3: 30 * 10 / 27.3 = 10.99 -> 11
    QList<Span> spans;
    splitLineSpan(geometry, text, 0, int(text.size()), 1, spans);
    // Two pieces have one cut between them, so one query is made, also in the rows that refuse its
    // answer.
    QCOMPARE(geometry.pointQueries, 1);
    QCOMPARE(spans.size(), 2);
    QCOMPARE(spans.first().end, cut);
}

void TestPdfTextLines::normaliseLine_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hyphenated");

    // The spaces have to go before the end is tested, or the hyphen would not be the last
    // character.
    QTest::newRow("hyphen then spaces") << QStringLiteral("exam-  ") << QStringLiteral("exam") << true;
    QTest::newRow("tab becomes a space") << QStringLiteral("a\tb") << QStringLiteral("a b") << false;
    QTest::newRow("runs are not collapsed") << QStringLiteral("a  b") << QStringLiteral("a  b") << false;
    // At the end of a line a control character counts as a hyphen, whereas the one inside "ab."
    // below is dropped without setting the flag.
    QTest::newRow("control character at the end") << QStringLiteral("end\u0002") << QStringLiteral("end") << true;
    QTest::newRow("soft hyphen at the end") << QStringLiteral("hy\u00AD") << QStringLiteral("hy") << true;
    QTest::newRow("unicode hyphen") << QStringLiteral("hy\u2010") << QStringLiteral("hy") << true;
    QTest::newRow("control inside is dropped") << QStringLiteral("a\u0001b.") << QStringLiteral("ab.") << false;
    QTest::newRow("lone hyphen") << QStringLiteral("-") << QString() << true;
    QTest::newRow("blank") << QStringLiteral(" \t ") << QString() << false;
    QTest::newRow("en dash stays") << QStringLiteral("a \u2013") << QStringLiteral("a \u2013") << false;
}

void TestPdfTextLines::normaliseLine()
{
    QFETCH(QString, input);
    QFETCH(QString, text);
    QFETCH(bool, hyphenated);
    const QRectF rect(1, 2, 3, 4);
    // The qualified name is needed: inside this member function the plain name would find the test
    // method itself. The same holds for endsParagraph and medianHeight.
    const TextLine line = PdfTextLines::normaliseLine(input, rect);
    QCOMPARE(line.text, text);
    QCOMPARE(line.hyphenated, hyphenated);
    QCOMPARE(line.rect, rect);
}

void TestPdfTextLines::endsParagraph_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ends");

    QTest::newRow("full stop") << QStringLiteral("done.") << true;
    // Closing brackets and quotes are skipped from the end backwards, and the character before
    // them decides.
    QTest::newRow("full stop in parentheses") << QStringLiteral("(see above.)") << true;
    QTest::newRow("full stop in quotes") << QStringLiteral("he said \u201Cyes.\u201D") << true;
    QTest::newRow("ideographic full stop") << QStringLiteral("\u6587\u3002") << true;
    QTest::newRow("question and quote") << QStringLiteral("why?'") << true;
    QTest::newRow("letter") << QStringLiteral("and so") << false;
    QTest::newRow("colon") << QStringLiteral("as follows:") << false;
    QTest::newRow("ellipsis") << QStringLiteral("and so\u2026") << false;
    // Once the closing characters are skipped nothing is left, and the search must stop at the
    // start of the text.
    QTest::newRow("only closing characters") << QStringLiteral(")]\u201D") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("trailing space is not skipped") << QStringLiteral("done. ") << false;
}

void TestPdfTextLines::endsParagraph()
{
    QFETCH(QString, text);
    QFETCH(bool, ends);
    QCOMPARE(PdfTextLines::endsParagraph(text), ends);
}

void TestPdfTextLines::medianHeight()
{
    // Sorted, the values are 10, 11, 12, 30. With an even count the upper of the two middle values
    // is taken, 12 and not the mean 11.5.
    QCOMPARE(PdfTextLines::medianHeight({ 10, 12, 30, 11 }), 12.0);
    QCOMPARE(PdfTextLines::medianHeight({ 7 }), 7.0);
    QCOMPARE(PdfTextLines::medianHeight({}), 0.0);
}

void TestPdfTextLines::readsLinesOfARealPage()
{
    const QString path = m_dir.filePath(QStringLiteral("lines.pdf"));
    // "Second line" and "far right" share the height 114 but start at 72 and 300, so they must not
    // merge. The second page is left empty.
    QVERIFY(PdfFixtures::writeHandPdf(path,
        { { { 72, 100, 12, QStringLiteral("First line of text") }, { 72, 114, 12, QStringLiteral("Second line") },
              { 300, 114, 12, QStringLiteral("far right") } },
            {} }));
    QPdfDocument document;
    QCOMPARE(document.load(path), QPdfDocument::Error::None);

    QString raw;
    const QList<Span> spans = pageLines(&document, 0, &raw, 1);
    // Span positions are indexes into this text, so it has to match the document's own text
    // character for character.
    QCOMPARE(raw, document.getAllText(0).text());
    QStringList texts;
    for (const Span &s : spans)
        texts.append(raw.mid(s.start, s.end - s.start).trimmed());
    QVERIFY2(texts.startsWith(QStringLiteral("First line of text")), qPrintable(texts.join(u'|')));
    QVERIFY(texts.contains(QStringLiteral("far right")));
    // Spans run in text order without overlapping; the line break characters may lie between them,
    // hence <= and not equality.
    for (qsizetype i = 1; i < spans.size(); ++i)
        QVERIFY(spans.at(i - 1).end <= spans.at(i).start);
    const QRectF first = spans.first().rect;
    QVERIFY(qAbs(first.left() - 72) < 2);
    // The text was placed at height 100 in size 12, so its box has to lie between 12 points above
    // and 3 points below that.
    QVERIFY(first.top() > 88 && first.bottom() < 103);

    const QList<TextLine> lines = pageTextLines(&document, 0);
    QCOMPARE(lines.size(), spans.size());
    QCOMPARE(lines.first().text, QStringLiteral("First line of text"));

    // A page without text.
    const QList<Span> blank = pageLines(&document, 1, nullptr, 0);
    QCOMPARE(blank.size(), 1);
    QCOMPARE(blank.first(), (Span { 0, 0, QRectF() }));
}

void TestPdfTextLines::glyphPositionedLinesKeepTheirWidth()
{
    // QPdfWriter places each glyph on its own, so Qt PDF reports one polygon
    // per glyph. Each line must still come out as one span as wide as the line.
    const QString path = m_dir.filePath(QStringLiteral("glyphs.pdf"));
    const PdfFixtures::Page column = PdfFixtures::bodyColumn(54, 84, 240, 20, 7);
    QVERIFY(PdfFixtures::writeTextPdf(path, { column }));
    QPdfDocument document;
    QCOMPARE(document.load(path), QPdfDocument::Error::None);
    QString raw;
    const QList<Span> spans = pageLines(&document, 0, &raw, 0);
    // Makes sure the page really is the case meant here: ten characters that come back as more
    // than two polygons.
    QVERIFY(document.getSelectionAtIndex(0, spans.first().start, 10).bounds().size() > 2);

    // One span per line written, which also lets i index both lists below.
    QCOMPARE(spans.size(), column.size());
    for (qsizetype i = 0; i < spans.size(); ++i) {
        const Span &span = spans.at(i);
        QCOMPARE(raw.mid(span.start, span.end - span.start), column.at(i).text);
        // The span covers every glyph of its line.
        QRectF glyphs;
        // Uniting with the null rectangle it starts from gives the other one, so the first glyph
        // needs no special case.
        for (const QPolygonF &polygon : document.getSelectionAtIndex(0, span.start, span.end - span.start).bounds())
            glyphs = glyphs.united(polygon.boundingRect());
        QVERIFY2(span.rect.contains(glyphs), qPrintable(QStringLiteral("line %1").arg(i)));
        QVERIFY(qAbs(span.rect.left() - 54) < 2);
    }
}

// The moc output is included below because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestPdfTextLines)
#include "tst_pdftextlines.moc"
