#include "pdffixtures.h"

#include "paper/paragraphsplitter.h"
#include "paper/pdfselectionmodel.h"
#include "paper/pdftextdocument.h"
#include "paper/pdftextlayer.h"
#include "paper/readingorder.h"

#include <QPdfDocument>
#include <QTemporaryDir>
#include <QtTest>

using PdfSelection::Span;
using Word = PdfTextLayer::Word;

namespace {

Word word(const QString &text, double x, double y, bool spaceAfter, bool endsLine)
{
    Word w;
    w.text = text;
    w.box = QRectF(x, y, 6.0 * double(text.size()), 10);
    for (qsizetype i = 0; i < text.size(); ++i)
        w.chars.append(QRectF(x + 6.0 * double(i), y, 6, 10));
    w.spaceAfter = spaceAfter;
    w.endsLine = endsLine;
    return w;
}

bool near(const QRectF &a, const QRectF &b, double tolerance)
{
    return std::abs(a.left() - b.left()) <= tolerance && std::abs(a.top() - b.top()) <= tolerance
        && std::abs(a.right() - b.right()) <= tolerance && std::abs(a.bottom() - b.bottom()) <= tolerance;
}

QString describe(const QRectF &r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The splitter as it ran before the text layer: Qt PDF's text, one
// selection query per line.
BlockList blocksFromQtPdf(const QString &path)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None)
        return {};
    BlockList blocks;
    for (int page = 0; page < document.pageCount(); ++page)
        ParagraphSplitter::appendPageBlocks(PdfTextLines::pageTextLines(&document, page), page, blocks);
    return blocks;
}

QRectF boundsOf(const QList<QPolygonF> &polygons)
{
    QRectF box;
    for (const QPolygonF &p : polygons)
        box = box.united(p.boundingRect());
    return box;
}

} // namespace

class TestPdfTextLayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void laysOutWordsAndLines();
    void linesAcrossTheGutterStayApart();
    void sideColumnLineStaysApart();
    void dropCapOpensItsParagraph_data();
    void dropCapOpensItsParagraph();
    void smallCapsWordIsOneWord_data();
    void smallCapsWordIsOneWord();
    void emptyPageHasOneEmptySpan();
    void charBoxesCoverEveryCharacter();
    void polygonsFollowTheRange_data();
    void polygonsFollowTheRange();

    void readingOrder_data();
    void readingOrder();

    void blocksMatchTheQtPdfReader_data();
    void blocksMatchTheQtPdfReader();
    void selectionsMatchTheQtPdfReader_data();
    void selectionsMatchTheQtPdfReader();
    void linksMatchTheQtPdfReader();
    void pageOutOfRangeGivesAnEmptyLayer();
    void unreadableFilesSayWhy_data();
    void unreadableFilesSayWhy();

private:
    QTemporaryDir m_dir;
    QString m_columns;
    QString m_single;
    QString m_links;
};

void TestPdfTextLayer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_columns = m_dir.filePath(QStringLiteral("columns.pdf"));
    QVERIFY(PdfFixtures::writeTextPdf(m_columns, PdfFixtures::twoColumnDocument(2)));
    m_single = m_dir.filePath(QStringLiteral("single.pdf"));
    QVERIFY(PdfFixtures::writeHandPdf(m_single,
        { { { 72, 80, 18, QStringLiteral("A Study of Things") },
            { 72, 110, 11, QStringLiteral("The first line of a para-") },
            { 72, 124, 11, QStringLiteral("graph continues here.") },
            { 72, 152, 11, QStringLiteral("Another paragraph starts here and") },
            { 72, 166, 11, QStringLiteral("ends on this line.") } } }));
    m_links = m_dir.filePath(QStringLiteral("links.pdf"));
    QVERIFY(PdfFixtures::writeLinkPdf(m_links));
}

void TestPdfTextLayer::laysOutWordsAndLines()
{
    const PdfTextLayer layer = PdfTextLayer::fromWords(3,
        { word(QStringLiteral("Hello"), 50, 100, true, false), word(QStringLiteral("world"), 86, 100, false, true),
            word(QStringLiteral("next"), 50, 112, true, false), word(QStringLiteral("line"), 80, 112, false, false) });
    QCOMPARE(layer.page(), 3);
    QCOMPARE(layer.text(), QStringLiteral("Hello world\nnext line"));
    QCOMPARE(layer.spans().size(), 2);
    QCOMPARE(layer.spans().at(0).start, 0);
    QCOMPARE(layer.spans().at(0).end, 11);
    QCOMPARE(layer.spans().at(0).rect, QRectF(50, 100, 66, 10));
    QCOMPARE(layer.spans().at(1).start, 12);
    QCOMPARE(layer.spans().at(1).end, 21);
    QCOMPARE(layer.wordRanges(), (QList<std::pair<int, int>> { { 0, 5 }, { 6, 11 }, { 12, 16 }, { 17, 21 } }));
    const QList<PdfTextLines::TextLine> lines = layer.textLines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(1).text, QStringLiteral("next line"));
}

// The engine runs each row on across the gutter when the two columns share
// their baselines; the columns are read one after the other, and a raised
// glyph does not change a line's body height.
void TestPdfTextLayer::linesAcrossTheGutterStayApart()
{
    QList<Word> words;
    for (int row = 0; row < 3; ++row) {
        const double y = 100 + 12 * row;
        const QString n = QString::number(row);
        words += { word(QStringLiteral("left"), 50, y, true, false), word(QStringLiteral("column"), 80, y, true, false),
            word(QStringLiteral("text"), 122, y, true, false), word(n, 152, y, false, false),
            word(QStringLiteral("right"), 200, y, true, false), word(QStringLiteral("column"), 236, y, true, false),
            word(QStringLiteral("text"), 278, y, true, false), word(n, 308, y, false, true) };
    }
    Word raised = word(QStringLiteral("x2"), 320, 100, false, true);
    raised.box = QRectF(320, 97, 12, 13);
    raised.chars[1] = QRectF(326, 97, 4, 6);
    words[7].endsLine = false;
    words[7].spaceAfter = true;
    words.insert(8, raised);

    const PdfTextLayer layer = PdfTextLayer::fromWords(0, words);
    QCOMPARE(layer.text(),
        QStringLiteral("left column text 0\nleft column text 1\nleft column text 2\n"
                       "right column text 0 x2\nright column text 1\nright column text 2"));
    const QList<PdfTextLines::TextLine> lines = layer.textLines();
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.at(3).rect.height(), 13.0);
    QCOMPARE(lines.at(3).bodyHeight, 10.0);
    QCOMPARE(lines.at(3).baseline, 110.0);
}

// A side column of notes set smaller, a word space away from the text
// beside it: the engine runs one of its lines on into the text's line.
void TestPdfTextLayer::sideColumnLineStaysApart()
{
    auto small = [](const QString &text, double y, bool endsLine) {
        Word w = word(text, 194 - 6.0 * double(text.size()), y, endsLine, endsLine);
        w.box.setHeight(8);
        for (QRectF &c : w.chars)
            c.setHeight(8);
        return w;
    };
    QList<Word> words;
    for (int row = 0; row < 9; ++row) {
        const double y = 100 + 12 * row;
        if (row == 1)
            words += small(QStringLiteral("notesinthesidecolumn"), y + 1, false);
        else if (row == 0 || row == 2)
            words += small(row == 0 ? QStringLiteral("alphainthesidecolumn") : QStringLiteral("gammainthesidecolumn"),
                y + 1, true);
        words += word(QStringLiteral("thecolumntextrunsonacrossrow%1").arg(row), 198, y, false, true);
    }
    for (int row = 0; row < 9; ++row)
        words += word(QStringLiteral("rightcolumntextrunsonacross%1").arg(row), 420, 100 + 12 * row, false, true);

    const PdfTextLayer layer = PdfTextLayer::fromWords(0, words);
    QStringList lines { QStringLiteral("alphainthesidecolumn"), QStringLiteral("notesinthesidecolumn"),
        QStringLiteral("gammainthesidecolumn") };
    for (int row = 0; row < 9; ++row)
        lines.append(QStringLiteral("thecolumntextrunsonacrossrow%1").arg(row));
    for (int row = 0; row < 9; ++row)
        lines.append(QStringLiteral("rightcolumntextrunsonacross%1").arg(row));
    QCOMPARE(layer.text(), lines.join(u'\n'));
}

void TestPdfTextLayer::dropCapOpensItsParagraph_data()
{
    QTest::addColumn<QString>("letter");
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<double>("restHeight");
    QTest::addColumn<QString>("text");

    const QString joined = QStringLiteral("The anthrax attacks\nsevere acute\nenza strikes");
    const QString apart = QStringLiteral("he anthrax attacks\nT\nsevere acute\nenza strikes");
    QTest::newRow("a capital two lines tall") << QStringLiteral("T") << QRectF(50, 99, 16, 24) << 10.0 << joined;
    QTest::newRow("a capital three lines tall") << QStringLiteral("T") << QRectF(50, 100, 16, 34) << 10.0 << joined;
    // The rest of the word in small capitals that the font codes as lower
    // case: "G" "tp" prints GTP.
    QTest::newRow("small capitals after the cap") << QStringLiteral("T") << QRectF(50, 99, 16, 24) << 5.5
                                                  << QStringLiteral("THE anthrax attacks\nsevere acute\nenza strikes");
    // Not drop caps: a capital of the body's height, a letter set lower
    // than the line beside it (a large operator), a symbol.
    QTest::newRow("a capital of body height") << QStringLiteral("T") << QRectF(50, 112, 6, 10) << 10.0 << apart;
    QTest::newRow("small letters after a capital of body height")
        << QStringLiteral("T") << QRectF(50, 112, 6, 10) << 5.5 << apart;
    QTest::newRow("a tall letter set lower") << QStringLiteral("T") << QRectF(50, 106, 16, 24) << 10.0 << apart;
    QTest::newRow("a tall symbol") << QStringLiteral("\u03A3") << QRectF(50, 99, 16, 24) << 10.0
                                   << QStringLiteral("he anthrax attacks\n\u03A3\nsevere acute\nenza strikes");
}

// A paragraph's first letter set large across its first lines belongs at the
// start of its first line, which keeps the body's height; the engine reads
// it as a line of its own after the first line.
void TestPdfTextLayer::dropCapOpensItsParagraph()
{
    QFETCH(QString, letter);
    QFETCH(QRectF, box);
    QFETCH(double, restHeight);
    QFETCH(QString, text);
    Word cap = word(letter, box.left(), box.top(), false, true);
    cap.box = box;
    cap.chars = { box };
    Word rest = word(QStringLiteral("he"), 70, 100, true, false);
    rest.box.setTop(110 - restHeight);
    const PdfTextLayer layer = PdfTextLayer::fromWords(0,
        { rest, word(QStringLiteral("anthrax"), 88, 100, true, false),
            word(QStringLiteral("attacks"), 136, 100, false, true), cap,
            word(QStringLiteral("severe"), 70, 112, true, false), word(QStringLiteral("acute"), 112, 112, false, true),
            word(QStringLiteral("enza"), 50, 124, true, false),
            word(QStringLiteral("strikes"), 80, 124, false, true) });
    QCOMPARE(layer.text(), text);
    const QList<PdfTextLines::TextLine> lines = layer.textLines();
    QCOMPARE(lines.first().rect.height(), 10.0);
    QCOMPARE(lines.first().bodyHeight, 10.0);
    QCOMPARE(layer.charBox(0), text.startsWith(letter) ? box : QRectF(70, 100, 6, 10));
}

void TestPdfTextLayer::smallCapsWordIsOneWord_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<double>("restHeight");
    QTest::addColumn<double>("gap");
    QTest::addColumn<QString>("text");

    QTest::newRow("smaller capitals close after the initial")
        << QStringLiteral("A") << 8.0 << 0.6 << QStringLiteral("ABSTRACT");
    // "A NEW METHOD": a word of one letter before capitals of its size.
    QTest::newRow("capitals of the initial's size")
        << QStringLiteral("A") << 10.0 << 0.6 << QStringLiteral("A BSTRACT");
    QTest::newRow("a word space apart") << QStringLiteral("A") << 8.0 << 3.0 << QStringLiteral("A BSTRACT");
    QTest::newRow("a symbol before capitals")
        << QStringLiteral("\u03A3") << 8.0 << 0.6 << QStringLiteral("\u03A3 BSTRACT");
}

// A title in small caps reads as its words, not as an initial and the rest.
void TestPdfTextLayer::smallCapsWordIsOneWord()
{
    QFETCH(QString, initial);
    QFETCH(double, restHeight);
    QFETCH(double, gap);
    QFETCH(QString, text);
    Word first = word(initial, 50, 100, true, false);
    Word rest = word(QStringLiteral("BSTRACT"), 56 + gap, 100 + 10 - restHeight, false, true);
    rest.box.setHeight(restHeight);
    const PdfTextLayer layer = PdfTextLayer::fromWords(0, { first, rest });
    QCOMPARE(layer.text(), text);
}

void TestPdfTextLayer::emptyPageHasOneEmptySpan()
{
    const PdfTextLayer layer = PdfTextLayer::fromWords(0, {});
    QVERIFY(layer.text().isEmpty());
    QCOMPARE(layer.spans(), (QList<Span> { { 0, 0, QRectF() } }));
    QCOMPARE(layer.textLines().size(), 1);
    QVERIFY(layer.textLines().first().text.isEmpty());
}

void TestPdfTextLayer::charBoxesCoverEveryCharacter()
{
    // A word whose engine boxes do not match its text length (three boxes
    // for four characters) gets its box shared out evenly instead of leaving
    // characters without geometry.
    Word uneven = word(QStringLiteral("fnd"), 10, 10, false, true);
    uneven.text = QStringLiteral("find");
    const PdfTextLayer layer = PdfTextLayer::fromWords(0, { word(QStringLiteral("a"), 0, 10, true, false), uneven });
    QCOMPARE(layer.text(), QStringLiteral("a find"));
    QCOMPARE(layer.charBoxes().size(), layer.text().size());
    QVERIFY(layer.charBox(1).isNull()); // the space between the words
    QCOMPARE(layer.charBox(2), QRectF(10, 10, 4.5, 10));
    QCOMPARE(layer.charBox(5), QRectF(23.5, 10, 4.5, 10));
    QVERIFY(layer.charBox(-1).isNull());
    QVERIFY(layer.charBox(6).isNull());

    // A ligature character is spelled out, its box shared by its letters.
    const PdfTextLayer spelled
        = PdfTextLayer::fromWords(0, { word(QStringLiteral("e\uFB03cient"), 0, 0, false, true) });
    QCOMPARE(spelled.text(), QStringLiteral("efficient"));
    QCOMPARE(spelled.charBoxes().size(), 9);
    QCOMPARE(spelled.charBox(1), QRectF(6, 0, 2, 10));
    QCOMPARE(spelled.charBox(3), QRectF(10, 0, 2, 10));
    QCOMPARE(spelled.charBox(4), QRectF(12, 0, 6, 10));
}

void TestPdfTextLayer::polygonsFollowTheRange_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QList<QRectF>>("expected");

    QTest::newRow("inside one line") << 1 << 4 << QList<QRectF> { QRectF(56, 100, 18, 10) };
    QTest::newRow("across the line break")
        << 6 << 16 << QList<QRectF> { QRectF(86, 100, 30, 10), QRectF(50, 112, 24, 10) };
    QTest::newRow("only the space") << 5 << 6 << QList<QRectF> {};
    QTest::newRow("empty range") << 3 << 3 << QList<QRectF> {};
    QTest::newRow("clamped to the text") << -5 << 100
                                         << QList<QRectF> { QRectF(50, 100, 66, 10), QRectF(50, 112, 24, 10) };
}

void TestPdfTextLayer::polygonsFollowTheRange()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QList<QRectF>, expected);
    const PdfTextLayer layer = PdfTextLayer::fromWords(0,
        { word(QStringLiteral("Hello"), 50, 100, true, false), word(QStringLiteral("world"), 86, 100, false, true),
            word(QStringLiteral("next"), 50, 112, false, true) });
    QList<QRectF> rects;
    for (const QPolygonF &polygon : layer.selectionPolygons(from, to))
        rects.append(polygon.boundingRect());
    QCOMPARE(rects, expected);
}

void TestPdfTextLayer::readingOrder_data()
{
    QTest::addColumn<QList<QRectF>>("lines");
    QTest::addColumn<QList<int>>("expected");

    auto left = [](double y) { return QRectF(54, y, 230, 10); };
    auto right = [](double y) { return QRectF(318, y, 230, 10); };
    const QRectF head(54, 34, 172, 8);
    const QRectF number(500, 34, 39, 8);
    const QRectF wide(54, 60, 500, 10);

    // Paragraphs of the two columns side by side, as an engine may hand them
    // over: row by row across the gutter.
    QTest::newRow("aligned columns") << QList<QRectF> { left(100), left(111), right(100), right(111), left(140),
        right(140) } << QList<int> { 0, 1, 4, 2, 3, 5 };
    QTest::newRow("full width above the columns")
        << QList<QRectF> { left(100), right(100), wide, left(111), right(111) } << QList<int> { 2, 0, 3, 1, 4 };
    QTest::newRow("running head, one column first, then both") << QList<QRectF> { head, number,
        QRectF(318, 72, 161, 10), right(83), QRectF(54, 98, 232, 9), right(97), left(120), right(120) }
                                                               << QList<int> { 0, 4, 6, 1, 2, 3, 5, 7 };
    QTest::newRow("a full-width line between column regions") << QList<QRectF> { left(100), right(100),
        QRectF(54, 120, 400, 10), left(140), right(140) } << QList<int> { 0, 1, 2, 3, 4 };
    // A title block over both columns: centred lines cross the gutter, an
    // abstract line that the engine broke in two leaves a piece right of it,
    // and the engine hands the right column over first.
    QTest::newRow("title block over two columns") << QList<QRectF> { QRectF(51, 17, 5, 8), QRectF(415, 17, 129, 8),
        QRectF(138, 61, 319, 15), QRectF(240, 87, 115, 11), QRectF(100, 143, 395, 8), QRectF(100, 165, 246, 8),
        QRectF(331, 165, 163, 11), QRectF(100, 176, 395, 8), right(270), right(282), left(270), left(282), left(294),
        right(294) } << QList<int> { 0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 8, 9, 13 };
    // A page number in the margin beside a running head, over one column
    // of text whose paragraphs end in short lines.
    QTest::newRow("page number in the margin over one column") << QList<QRectF> { QRectF(25, 42, 15, 10),
        QRectF(282, 42, 90, 10), QRectF(43, 72, 311, 10), QRectF(43, 85, 187, 10), QRectF(43, 98, 311, 10),
        QRectF(43, 111, 144, 10) } << QList<int> { 0, 1, 2, 3, 4, 5 };
    // An abstract set in two columns over the body's two columns, with a
    // blank band between them: each region is read column by column.
    QTest::newRow("columns of a box over the body's columns") << QList<QRectF> { left(100), left(111), left(122),
        left(180), left(191), right(100), right(111), right(122), right(180), right(191) }
                                                              << QList<int> { 0, 1, 2, 5, 6, 7, 3, 4, 8, 9 };
    // Figures side by side leave a band as blank, but the columns go on
    // under them at different heights.
    QTest::newRow("figures side by side keep the columns whole") << QList<QRectF> { left(100), left(111), left(180),
        right(100), right(111), right(200) } << QList<int> { 0, 1, 2, 3, 4, 5 };
    // A landscape first page in three columns: a caption alone in the side
    // column, authors in a grid in the middle one, the abstract on the
    // right, a title over the two wide ones. The strip beside the caption
    // is the clearest, but only the one left of the abstract parts columns.
    {
        QList<QRectF> lines { QRectF(301, 118, 400, 26), QRectF(301, 142, 400, 26) };
        for (double x : { 193.0, 325.0 }) {
            for (int k = 0; k < 5; ++k)
                lines << QRectF(x, 210 + 12 * k, 95, 10);
        }
        lines << QRectF(193, 270, 260, 10) << QRectF(193, 509, 237, 8.5) << QRectF(193, 521, 237, 8.5)
              << QRectF(32, 460, 135, 9) << QRectF(32, 471, 135, 9);
        QList<int> expected { 0, 1, 2, 7, 3, 8, 4, 9, 5, 10, 6, 11, 12, 15, 16, 13, 14 };
        for (int k = 0; k < 28; ++k) {
            lines << QRectF(474, 209 + 12 * k, 236, 10);
            expected << 17 + k;
        }
        QTest::newRow("three columns under a title") << lines << expected;
    }
    // Beside the left column's text, a side column of a caption and a
    // table's rows, level with its lines.
    {
        QList<QRectF> lines;
        QList<int> expected { 9, 10, 11 };
        for (int k = 0; k < 9; ++k) {
            lines << QRectF(198, 100 + 12 * k, 238, 10);
            expected << k;
        }
        lines << QRectF(33, 100, 150, 9) << QRectF(33, 112, 150, 9) << QRectF(33, 124, 120, 9);
        for (int k = 0; k < 9; ++k) {
            lines << QRectF(474, 100 + 12 * k, 236, 10);
            expected << 12 + k;
        }
        QTest::newRow("a side column beside the left column") << lines << expected;
    }
    // A run-in title at the head of a line that crosses the gutter (a page
    // whose table made a gutter), set a little lower than the line.
    QTest::newRow("a run-in title beside a line across the gutter") << QList<QRectF> { left(100), right(100), left(111),
        right(111), QRectF(54, 140, 45, 9.8), QRectF(110, 139.8, 438, 10), QRectF(54, 152, 494, 10) }
                                                                    << QList<int> { 0, 2, 1, 3, 4, 5, 6 };
    QTest::newRow("a run-in title set a little higher") << QList<QRectF> { left(100), right(100), left(111), right(111),
        QRectF(54, 139.6, 45, 10.2), QRectF(110, 139.8, 438, 10), QRectF(54, 152, 494, 10) }
                                                        << QList<int> { 0, 2, 1, 3, 4, 5, 6 };
    // A stamp down the left margin reaches over the rows of both columns.
    QTest::newRow("margin stamp") << QList<QRectF> { QRectF(20, 90, 12, 200), left(100), right(100), left(111),
        right(111) } << QList<int> { 1, 3, 2, 4, 0 };
    // An inline sum at the end of a line of one column: the engine hands the
    // operator over before the words and its limits after them.
    QTest::newRow("a sum and its limits stay in their line") << QList<QRectF> { QRectF(73.7, 190, 447.9, 9.7),
        QRectF(476.3, 202.5, 11.5, 7), QRectF(73.7, 203.6, 400.1, 9.7), QRectF(487.9, 200.6, 7.1, 7.1),
        QRectF(505.6, 203.6, 7.8, 9.7), QRectF(487.9, 208.8, 15.4, 7.1), QRectF(513.4, 203.6, 8.1, 10.9),
        QRectF(73.7, 217.1, 447.9, 9.7) } << QList<int> { 0, 2, 1, 3, 4, 6, 5, 7 };
    QTest::newRow("single column reads from the top down")
        << QList<QRectF> { left(100), left(111), left(90) } << QList<int> { 2, 0, 1 };
    QTest::newRow("lines without geometry go last") << QList<QRectF> { QRectF(), left(100) } << QList<int> { 1, 0 };
    QTest::newRow("nothing") << QList<QRectF> {} << QList<int> {};
}

void TestPdfTextLayer::readingOrder()
{
    QFETCH(QList<QRectF>, lines);
    QFETCH(QList<int>, expected);
    QCOMPARE(ReadingOrder::order(lines), expected);
}

void TestPdfTextLayer::blocksMatchTheQtPdfReader_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("two columns") << QStringLiteral("columns.pdf");
    QTest::newRow("title and paragraphs") << QStringLiteral("single.pdf");
}

void TestPdfTextLayer::blocksMatchTheQtPdfReader()
{
    QFETCH(QString, file);
    const QString path = m_dir.filePath(file);
    const BlockList before = blocksFromQtPdf(path);
    PdfTextDocument document;
    QCOMPARE(document.load(path), PdfTextDocument::Error::None);
    const BlockList after = ParagraphSplitter::extract(document, 0, {});
    QVERIFY(!before.isEmpty());
    QCOMPARE(after.size(), before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const Block &a = after.at(i);
        const Block &b = before.at(i);
        QCOMPARE(a.text, b.text);
        QCOMPARE(a.page, b.page);
        QCOMPARE(a.kind, b.kind);
        // The engines measure glyphs differently (the font's ascent and
        // descent against the inked height, which grows with the type size);
        // blocks must still sit where they did.
        QVERIFY2(near(a.bbox, b.bbox, std::max(3.0, 0.3 * std::max(a.bbox.height(), b.bbox.height()))),
            qPrintable(describe(a.bbox) + QStringLiteral(" vs ") + describe(b.bbox)));
    }
}

void TestPdfTextLayer::selectionsMatchTheQtPdfReader_data()
{
    QTest::addColumn<QPointF>("press");
    QTest::addColumn<QPointF>("drag");
    QTest::addColumn<int>("clicks");

    // Points on the hand-written page: lines at baselines 110, 124, 152, 166.
    QTest::newRow("drag within a line") << QPointF(80, 107) << QPointF(150, 107) << 1;
    QTest::newRow("drag over two paragraphs") << QPointF(100, 121) << QPointF(120, 163) << 1;
    QTest::newRow("drag backwards") << QPointF(150, 163) << QPointF(90, 121) << 1;
    QTest::newRow("double click") << QPointF(110, 121) << QPointF(110, 121) << 2;
    QTest::newRow("words by drag") << QPointF(110, 121) << QPointF(150, 149) << 2;
    QTest::newRow("triple click") << QPointF(100, 149) << QPointF(100, 149) << 3;
    QTest::newRow("far below the text") << QPointF(80, 107) << QPointF(80, 600) << 1;
}

void TestPdfTextLayer::selectionsMatchTheQtPdfReader()
{
    QFETCH(QPointF, press);
    QFETCH(QPointF, drag);
    QFETCH(int, clicks);

    // Without a local file to read, the model reads pages through Qt PDF as
    // it did before the text layer.
    QPdfDocument document;
    QCOMPARE(document.load(m_single), QPdfDocument::Error::None);
    PdfSelectionModel before(&document);
    PdfSelectionModel after(&document);
    after.setDocumentSource(m_single, QString());
    after.debugLineRects(0); // prepared here, so the gestures act at once
    for (PdfSelectionModel *model : { &before, &after }) {
        model->beginAt(0, press, clicks);
        model->extendTo(0, drag);
    }
    QCOMPARE(after.hasSelection(), before.hasSelection());
    QCOMPARE(after.text(), before.text());
    const QRectF a = boundsOf(after.polygonsOnPage(0));
    const QRectF b = boundsOf(before.polygonsOnPage(0));
    QVERIFY2(near(a, b, 4.0), qPrintable(describe(a) + QStringLiteral(" vs ") + describe(b)));
    QCOMPARE(after.debugLineRects(0).size(), before.debugLineRects(0).size());
}

void TestPdfTextLayer::linksMatchTheQtPdfReader()
{
    QPdfDocument document;
    QCOMPARE(document.load(m_links), QPdfDocument::Error::None);
    PdfSelectionModel before(&document);
    PdfSelectionModel after(&document);
    after.setDocumentSource(m_links, QString());

    const QList<QPointF> points { PdfFixtures::uriLinkRect.center(), PdfFixtures::internalLinkRect.center(),
        PdfFixtures::uriLinkRect.topLeft() + QPointF(-0.5, -0.5), QPointF(400, 400) };
    for (const QPointF &point : points) {
        const QVariantMap a = after.linkAt(0, point, true);
        const QVariantMap b = before.linkAt(0, point, true);
        QCOMPARE(a.value(QStringLiteral("found")), b.value(QStringLiteral("found")));
        QCOMPARE(a.value(QStringLiteral("page")), b.value(QStringLiteral("page")));
        QCOMPARE(a.value(QStringLiteral("url")), b.value(QStringLiteral("url")));
        const QPointF la = a.value(QStringLiteral("location")).toPointF();
        const QPointF lb = b.value(QStringLiteral("location")).toPointF();
        QVERIFY2((la - lb).manhattanLength() < 1.0,
            qPrintable(QStringLiteral("%1,%2 vs %3,%4").arg(la.x()).arg(la.y()).arg(lb.x()).arg(lb.y())));
    }
}

void TestPdfTextLayer::pageOutOfRangeGivesAnEmptyLayer()
{
    PdfTextDocument document;
    QCOMPARE(document.load(m_single), PdfTextDocument::Error::None);
    QCOMPARE(document.pageCount(), 1);
    for (int page : { -1, 1 }) {
        const PdfTextLayer layer = document.layer(page, true);
        QVERIFY(layer.text().isEmpty());
        QVERIFY(layer.links().isEmpty());
    }
    QVERIFY(document.links(5).isEmpty());
}

void TestPdfTextLayer::unreadableFilesSayWhy_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("create");
    QTest::addColumn<int>("error");

    QTest::newRow("missing") << QByteArray() << false << int(PdfTextDocument::Error::FileNotFound);
    QTest::newRow("not a pdf") << QByteArray("plain words\n") << true << int(PdfTextDocument::Error::InvalidFileFormat);
    QTest::newRow("empty") << QByteArray() << true << int(PdfTextDocument::Error::InvalidFileFormat);
}

void TestPdfTextLayer::unreadableFilesSayWhy()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, create);
    QFETCH(int, error);
    const QString path = m_dir.filePath(QStringLiteral("bad-%1.pdf").arg(QTest::currentDataTag()));
    if (create)
        QVERIFY(PdfFixtures::writeBytes(path, bytes));
    PdfTextDocument document;
    QCOMPARE(int(document.load(path)), error);
    QVERIFY(!document.isLoaded());
    QCOMPARE(document.pageCount(), 0);
    QVERIFY(!PdfTextDocument::errorString(document.load(path)).isEmpty());
}

QTEST_MAIN(TestPdfTextLayer)
#include "tst_pdftextlayer.moc"
