#include "splittertestlines.h"

#include "paper/paragraphsplitter.h"
#include "paper/tableregions.h"

#include <QtTest>

using PdfTextLines::TextLine;
using namespace SplitterTestLines;

// Tables and plots among a page's lines: a table is one block of its own,
// rows in reading order, that the paragraphs around it pass over; a plot's
// number labels are no text; columns, formulas and lists stay as they are.
class TestTableRegions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tableIsOneBlockRowByRow();
    void paragraphGoesOnPastTableAtTopOfNextPage();
    void rowWiderThanItsNeighboursStaysInTable();
    void tableOfNumbersIsNoFormula();
    void wideCellsOfOneWordAreCells();
    void wrappedHeadStandingOutStaysInTable();
    void pageOfSmallPrintTableIsOneTable();
    void tableUnderTwoColumnsIsOneTable_data();
    void tableUnderTwoColumnsIsOneTable();
    void tablesInTwoColumnsStayTwo();
    void headOverTable_data();
    void headOverTable();
    void headOverMiddleOfColumnsMakesTable();
    void cellsRunTogetherInLastRow();
    void paragraphGoesOnPastTableAndItsNote();
    void paragraphGoesOnBesideTableInNextColumn();
    void plotLabelsAreDropped();
    void textIsNoTable_data();
    void textIsNoTable();
};

namespace {

// A table of three columns at x 50, 120 and 190 read column by column, as
// text layers often read one: "Name Size Kind" over two rows of cells.
QList<TextLine> tableByColumns(double top)
{
    const QStringList cells { QStringLiteral("Name"), QStringLiteral("alpha"), QStringLiteral("beta"),
        QStringLiteral("Size"), QStringLiteral("12"), QStringLiteral("7"), QStringLiteral("Kind"),
        QStringLiteral("solid"), QStringLiteral("liquid") };
    QList<TextLine> lines;
    for (int column = 0; column < 3; ++column) {
        for (int r = 0; r < 3; ++r)
            lines.append(line(cells.at(3 * column + r), QRectF(50 + 70 * column, top + 12 * r, 30, 10)));
    }
    return lines;
}

const QString tableText = QStringLiteral("Name\tSize\tKind\nalpha\t12\tsolid\nbeta\t7\tliquid");

} // namespace

void TestTableRegions::tableIsOneBlockRowByRow()
{
    QList<TextLine> lines { line(QStringLiteral("Table 1. What the samples were."), row(0)) };
    lines += tableByColumns(124);
    lines.append(line(QStringLiteral("The samples were taken in spring."), QRectF(50, 172, 200, 10)));
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks(lines, 0, blocks);
    QCOMPARE(texts(blocks),
        QStringList({ QStringLiteral("Table 1. What the samples were."), tableText,
            QStringLiteral("The samples were taken in spring.") }));
    QCOMPARE(blocks.at(1).kind, int(Block::Paragraph));
}

void TestTableRegions::paragraphGoesOnPastTableAtTopOfNextPage()
{
    const QList<TextLine> first { line(QStringLiteral("The samples were taken in the spring of the"), row(0)),
        line(QStringLiteral("year before the trees were planted on most"), row(1)),
        line(QStringLiteral("of the catchment, and again in the"), row(2, 10, 50, 160)) };
    QList<TextLine> second = tableByColumns(100);
    second.append(line(QStringLiteral("autumn after the planting was done."), QRectF(50, 160, 180, 10)));
    const BlockList blocks = ParagraphSplitter::splitPages({ first, second });
    QCOMPARE(texts(blocks),
        QStringList({ QStringLiteral("The samples were taken in the spring of the year before the trees were planted "
                                     "on most of the catchment, and again in the autumn after the planting was "
                                     "done."),
            tableText }));
}

// A row whose label is too wide for a row of two cells and whose value
// stands out right of the values above it is still the table's: it lies in
// the table's box. A label broken over two lines keeps its hyphen, as its
// rest is on a row of its own.
void TestTableRegions::rowWiderThanItsNeighboursStaysInTable()
{
    const QList<std::tuple<QString, double, QString, double>> rows { { QStringLiteral("Property"), 50,
                                                                         QStringLiteral("Value"), 25 },
        { QStringLiteral("Mass"), 30, QStringLiteral("4.003"), 22 },
        { QStringLiteral("Density at room tempera"), 120, QStringLiteral("0.1785"), 28 },
        { QStringLiteral("ture"), 20, QString(), 0 }, { QStringLiteral("Speed"), 30, QStringLiteral("1012"), 20 },
        { QStringLiteral("Mach number"), 55, QStringLiteral("0.20"), 17 } };
    QList<TextLine> lines;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const auto &[label, labelWidth, value, valueWidth] = rows.at(r);
        lines.append(line(label, QRectF(50, 100 + 13 * r, labelWidth, 10), label.endsWith(QStringLiteral("tempera"))));
        if (!value.isEmpty())
            lines.append(line(value, QRectF(200, 100 + 13 * r, valueWidth, 10)));
    }
    const ParagraphSplitter::PageTables out = ParagraphSplitter::setTablesApart(lines, 10);
    QCOMPARE(out.lines.size(), 1);
    QCOMPARE(out.lines.first().text,
        QStringLiteral("Property\tValue\nMass\t4.003\nDensity at room tempera-\t0.1785\nture\nSpeed\t1012\nMach "
                       "number\t0.20"));
}

// A table of numbers under a sentence that does not end there reads like a
// displayed formula; it is not taken into the sentence.
void TestTableRegions::tableOfNumbersIsNoFormula()
{
    QList<TextLine> lines { line(QStringLiteral("The counts we took at each of the sites were"), row(0)) };
    lines.append(line(QStringLiteral("Site"), QRectF(60, 124, 20, 10)));
    lines.append(line(QStringLiteral("North"), QRectF(120, 124, 25, 10)));
    lines.append(line(QStringLiteral("South"), QRectF(180, 124, 25, 10)));
    for (int r = 1; r < 5; ++r) {
        for (int c = 0; c < 3; ++c)
            lines.append(line(QString::number(100 * r + c + 1), QRectF(60 + 60 * c, 124 + 12 * r, 15, 10)));
    }
    lines.append(line(QStringLiteral("in the first year."), QRectF(50, 196, 90, 10)));
    const BlockList blocks = ParagraphSplitter::splitPages({ lines });
    QCOMPARE(texts(blocks),
        QStringList({ QStringLiteral("The counts we took at each of the sites were in the first year."),
            QStringLiteral("Site\tNorth\tSouth\n101\t102\t103\n201\t202\t203\n301\t302\t303\n401\t402\t403") }));
}

// Cells as wide as a column's line, flush under one another, are no body
// text when they hold a word or two, not a sentence's words.
void TestTableRegions::wideCellsOfOneWordAreCells()
{
    QList<TextLine> lines;
    const QStringList names { QStringLiteral("Name"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") };
    for (int r = 0; r < 4; ++r) {
        lines.append(line(names.at(r), QRectF(50, 100 + 12 * r, 20, 10)));
        lines.append(line(r == 0 ? QStringLiteral("Identifier") : QStringLiteral("Sample_identifier_%1").arg(r),
            QRectF(100, 100 + 12 * r, r == 0 ? 50 : 130, 10)));
        lines.append(line(QString::number(r == 0 ? 0 : 10 * r), QRectF(260, 100 + 12 * r, 15, 10)));
    }
    lines[2].text = QStringLiteral("Count");
    const ParagraphSplitter::PageTables out = ParagraphSplitter::setTablesApart(lines, 10);
    QCOMPARE(out.lines.size(), 1);
    QCOMPARE(out.lines.first().text,
        QStringLiteral("Name\tIdentifier\tCount\na\tSample_identifier_1\t10\nb\tSample_identifier_2\t20\nc\t"
                       "Sample_identifier_3\t30"));
}

// A head cell wrapped over lines that stand out past the table's right
// edge keeps the rows above and under it one table.
void TestTableRegions::wrappedHeadStandingOutStaysInTable()
{
    QList<TextLine> lines { line(QStringLiteral("Site"), QRectF(50, 100, 20, 10)),
        line(QStringLiteral("Loss"), QRectF(120, 100, 20, 10)),
        line(QStringLiteral("Weight"), QRectF(190, 100, 30, 10)) };
    const QStringList wrapped { QStringLiteral("in grams"), QStringLiteral("per litre"), QStringLiteral("at noon") };
    for (int i = 0; i < 3; ++i)
        lines.append(line(wrapped.at(i), QRectF(190, 113 + 13 * i, 40, 10)));
    for (int r = 0; r < 3; ++r) {
        lines.append(line(QStringLiteral("S%1").arg(r + 1), QRectF(50, 160 + 13 * r, 15, 10)));
        lines.append(line(QString::number(r + 2), QRectF(120, 160 + 13 * r, 8, 10)));
        lines.append(line(QString::number(10 * r + 11), QRectF(190, 160 + 13 * r, 12, 10)));
    }
    const ParagraphSplitter::PageTables out = ParagraphSplitter::setTablesApart(lines, 10);
    QCOMPARE(out.lines.size(), 1);
    QCOMPARE(out.lines.first().text,
        QStringLiteral("Site\tLoss\tWeight\nin grams\nper litre\nat noon\nS1\t2\t11\nS2\t3\t21\nS3\t4\t31"));
}

// A table of small print that fills its page sets the page's median: its
// cells of a sentence's words, flush under one another, are still cells.
void TestTableRegions::pageOfSmallPrintTableIsOneTable()
{
    QList<TextLine> lines;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            const QString text = r == 0 ? QStringLiteral("Head %1").arg(c + 1)
                                        : QStringLiteral("words of cell %1 in row %2").arg(c + 1).arg(r);
            lines.append(line(text, QRectF(50 + 150 * c, 100 + 8 * r, r == 0 ? 30 : 90, 5)));
        }
    }
    const ParagraphSplitter::PageTables out = ParagraphSplitter::setTablesApart(lines, 5);
    QCOMPARE(out.lines.size(), 1);
    QVERIFY(out.table.first());
}

// A table set across the page under two columns of body text reaches past
// where the right column starts; its rows are still one table, not two
// tables side by side, read row by row from the left. Also where a head
// reaching past the column's start is cut from the left half's head, a
// cell's mark raises its row's top and a cell of the right half is empty.
void TestTableRegions::tableUnderTwoColumnsIsOneTable_data()
{
    QTest::addColumn<QList<TextLine>>("table");
    QTest::addColumn<QString>("text");

    QList<TextLine> even;
    const QList<double> columns { 50, 120, 190, 290, 360 };
    for (int r = 0; r < 4; ++r) {
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const QString text = r == 0 ? QStringLiteral("H%1").arg(c) : QStringLiteral("%1.%2").arg(r).arg(c);
            even.append(line(text, QRectF(columns.at(c), 200 + 12 * r, 20, 10)));
        }
    }
    QTest::newRow("rows on one baseline") << even
                                          << QStringLiteral("H0\tH1\tH2\tH3\tH4\n1.0\t1.1\t1.2\t1.3\t1.4\n"
                                                            "2.0\t2.1\t2.2\t2.3\t2.4\n3.0\t3.1\t3.2\t3.3\t3.4");

    // The text layer hands the right half first, as a layer often does.
    QList<TextLine> uneven;
    for (int r = 1; r < 4; ++r) {
        const double top = 200 + 12 * r + 12;
        uneven.append(line(QStringLiteral("%1.3").arg(r), QRectF(310, top, 20, 10)));
        if (r != 3)
            uneven.append(r == 2 ? line(QStringLiteral("2.4d"), QRectF(370, top - 1.7, 24, 12))
                                 : line(QStringLiteral("%1.4").arg(r), QRectF(370, top, 20, 10)));
    }
    uneven += { line(QStringLiteral("Low"), QRectF(310, 200, 30, 10)),
        line(QStringLiteral("Estimated"), QRectF(370, 200, 60, 10)),
        line(QStringLiteral("reduction"), QRectF(250, 212, 40, 10)),
        line(QStringLiteral("of flow"), QRectF(310, 212, 40, 10)) };
    uneven += { line(QStringLiteral("Site"), QRectF(50, 200, 30, 10)), line(QStringLiteral("Year"), QRectF(120, 200, 20, 10)),
        line(QStringLiteral("Rain"), QRectF(190, 198.3, 30, 12)), line(QStringLiteral("Total"), QRectF(250, 200, 28, 10)) };
    for (int r = 1; r < 4; ++r) {
        const double top = 200 + 12 * r + 12;
        uneven += { line(QStringLiteral("Site %1").arg(r), QRectF(50, top, 30, 10)),
            line(QStringLiteral("%1.1").arg(r), QRectF(120, top, 20, 10)),
            line(QStringLiteral("%1.2").arg(r), QRectF(190, top, 20, 10)),
            line(QStringLiteral("%1.25").arg(r), QRectF(250, top, 20, 10)) };
    }
    QTest::newRow("head across the column start")
        << uneven
        << QStringLiteral("Site\tYear\tRain\tTotal\tLow\tEstimated\nreduction\tof flow\n"
                          "Site 1\t1.1\t1.2\t1.25\t1.3\t1.4\nSite 2\t2.1\t2.2\t2.25\t2.3\t2.4d\n"
                          "Site 3\t3.1\t3.2\t3.25\t3.3");
}

void TestTableRegions::tableUnderTwoColumnsIsOneTable()
{
    QFETCH(QList<TextLine>, table);
    QFETCH(QString, text);
    QList<TextLine> lines;
    for (int i = 0; i < 4; ++i) {
        lines.append(line(QStringLiteral("words of the left column of the page go on"), row(i)));
        // The right column's paragraphs start indented.
        lines.append(line(QStringLiteral("and words of the right column go on too"),
            i == 0 ? QRectF(282, 100, 188, 10) : row(i, 10, 270)));
    }
    const ParagraphSplitter::PageTables out = ParagraphSplitter::setTablesApart(lines + table, 10);
    QCOMPARE(out.lines.size(), 9);
    QVERIFY(out.table.last());
    QCOMPARE(out.lines.last().text, text);
}

// Two tables, one in each column, whose rows are not on one line with each
// other's (each a little lower than the last), stay two tables although
// they stand side by side.
void TestTableRegions::tablesInTwoColumnsStayTwo()
{
    QList<TextLine> lines;
    for (int i = 0; i < 4; ++i) {
        lines.append(line(QStringLiteral("words of the left column of the page go on"), row(i)));
        lines.append(line(QStringLiteral("and words of the right column go on too"), row(i, 10, 270)));
    }
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            lines.append(line(QStringLiteral("L%1.%2").arg(r).arg(c), QRectF(50 + 70 * c, 200 + 12 * r, 20, 10)));
            lines.append(line(QStringLiteral("R%1.%2").arg(r).arg(c), QRectF(280 + 70 * c, 201 + 13 * r, 20, 10)));
        }
    }
    const ParagraphSplitter::PageTables out = ParagraphSplitter::setTablesApart(lines, 10);
    QCOMPARE(out.lines.size(), 10);
    QVERIFY(out.table.at(8) && out.table.at(9));
    QVERIFY(out.lines.at(8).text.startsWith(QStringLiteral("L0.0\tL0.1\tL0.2\n")));
    QVERIFY(out.lines.at(9).text.startsWith(QStringLiteral("R0.0\tR0.1\tR0.2\n")));
}

// A head over a table's columns is the table's first row: names, each
// wider than a cell, ending where the columns they head end; a title
// centred over the table; a title over some of its columns, set in from
// its edge. A caption's last line, flush with the table's left edge,
// stays the caption's.
void TestTableRegions::headOverTable_data()
{
    QTest::addColumn<QList<TextLine>>("head");
    QTest::addColumn<bool>("taken");

    QTest::newRow("names over columns") << QList<TextLine>(
        { line(QStringLiteral("Mean depth of the"), QRectF(110, 100, 120, 10)),
            line(QStringLiteral("Mean width at"), QRectF(260, 100, 100, 10)) })
                                        << true;
    QTest::newRow("title centred over table")
        << QList<TextLine>({ line(QStringLiteral("North \u2192 South"), QRectF(165, 100, 80, 10)) }) << true;
    QTest::newRow("title over columns") << QList<TextLine>(
        { line(QStringLiteral("Measured values"), QRectF(215, 100, 130, 10)) })
                                        << true;
    QTest::newRow("caption's last line") << QList<TextLine>(
        { line(QStringLiteral("of samples we took"), QRectF(50, 100, 165, 10)) })
                                         << false;
}

void TestTableRegions::headOverTable()
{
    QFETCH(QList<TextLine>, head);
    QFETCH(bool, taken);
    QList<TextLine> lines = head;
    for (int r = 0; r < 4; ++r) {
        lines.append(line(QStringLiteral("Site %1").arg(r + 1), QRectF(50, 114 + 12 * r, 30, 10)));
        lines.append(line(QString::number(r + 2), QRectF(200, 114 + 12 * r, 30, 10)));
        lines.append(line(QString::number(10 * r + 11), QRectF(330, 114 + 12 * r, 30, 10)));
    }
    const ParagraphSplitter::PageTables out = ParagraphSplitter::setTablesApart(lines, 10);
    QStringList headTexts;
    for (const TextLine &l : std::as_const(head))
        headTexts.append(l.text);
    QCOMPARE(out.lines.size(), taken ? 1 : 2);
    QVERIFY(out.table.last());
    QCOMPARE(out.lines.last().text.startsWith(headTexts.join(u'\t') + u'\n'), taken);
}

// Three rows of many cells make a table although the head row, set over
// the middle of the columns, lines up with none of the cells under it.
void TestTableRegions::headOverMiddleOfColumnsMakesTable()
{
    QList<TextLine> lines { line(QStringLiteral("Input"), QRectF(40, 100, 25, 10)),
        line(QStringLiteral("Output"), QRectF(140, 100, 30, 10)),
        line(QStringLiteral("Left"), QRectF(225, 100, 20, 10)),
        line(QStringLiteral("Right"), QRectF(300, 100, 25, 10)) };
    for (int r = 1; r < 3; ++r) {
        const QList<double> columns { 50, 120, 200, 280 };
        for (qsizetype c = 0; c < columns.size(); ++c)
            lines.append(line(QStringLiteral("%1.%2").arg(r).arg(c), QRectF(columns.at(c), 100 + 12 * r, 30, 10)));
    }
    const ParagraphSplitter::PageTables out = ParagraphSplitter::setTablesApart(lines, 10);
    QCOMPARE(out.lines.size(), 1);
    QCOMPARE(
        out.lines.first().text, QStringLiteral("Input\tOutput\tLeft\tRight\n1.0\t1.1\t1.2\t1.3\n2.0\t2.1\t2.2\t2.3"));
}

// The cells of a last row that the text layer ran into one piece are the
// table's; a note under the table, a sentence, is not.
void TestTableRegions::cellsRunTogetherInLastRow()
{
    QList<TextLine> lines;
    const QStringList words { QStringLiteral("tie"), QStringLiteral("black"), QStringLiteral("jacket"),
        QStringLiteral("yellow"), QStringLiteral("bond"), QStringLiteral("sacred") };
    for (int r = 0; r < 3; ++r) {
        lines.append(line(words.at(2 * r), QRectF(50, 100 + 12 * r, 40, 10)));
        lines.append(line(words.at(2 * r + 1), QRectF(140, 100 + 12 * r, 50, 10)));
    }
    lines.append(line(QStringLiteral("friendship inseparable"), QRectF(50, 136, 130, 10)));
    lines.append(line(QStringLiteral("ns Indicates that no word was found."), QRectF(50, 148, 135, 10)));
    const ParagraphSplitter::PageTables out = ParagraphSplitter::setTablesApart(lines, 10);
    QCOMPARE(out.lines.size(), 2);
    QCOMPARE(
        out.lines.first().text, QStringLiteral("tie\tblack\njacket\tyellow\nbond\tsacred\nfriendship inseparable"));
    QCOMPARE(out.lines.last().text, QStringLiteral("ns Indicates that no word was found."));
}

// A paragraph cut by the page's end goes on past a table of many small
// cells at the top of the next page and past the note under the table:
// the cells do not set the page's body size, so the note is small print.
void TestTableRegions::paragraphGoesOnPastTableAndItsNote()
{
    const QList<TextLine> first { line(QStringLiteral("The samples were taken in the spring of the"), row(0)),
        line(QStringLiteral("year before the trees were planted on most"), row(1)),
        line(QStringLiteral("of the catchment, and again in the"), row(2, 10, 50, 160)) };
    QList<TextLine> second;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 6; ++c)
            second.append(line(c == 0 ? QStringLiteral("S%1").arg(r) : QStringLiteral("0.%1%2").arg(r).arg(c),
                QRectF(50 + 40 * c, 100 + 9 * r, 18, 7)));
    }
    second.append(line(QStringLiteral("ns Indicates no fit."), QRectF(50, 180, 80, 7)));
    second.append(line(QStringLiteral("autumn after the planting was done, when the"), QRectF(50, 200, 200, 10)));
    second.append(line(QStringLiteral("trees had grown to a height of one metre."), QRectF(50, 212, 190, 10)));
    const BlockList blocks = ParagraphSplitter::splitPages({ first, second });
    QCOMPARE(blocks.size(), 3);
    QCOMPARE(blocks.first().text,
        QStringLiteral("The samples were taken in the spring of the year before the trees were planted on most of the "
                       "catchment, and again in the autumn after the planting was done, when the trees had grown to a "
                       "height of one metre."));
    QCOMPARE(blocks.last().text, QStringLiteral("ns Indicates no fit."));
}

// A paragraph cut by a table under it goes on at the top of the next
// column, which starts level with the paragraph's first line.
void TestTableRegions::paragraphGoesOnBesideTableInNextColumn()
{
    QList<TextLine> lines { line(QStringLiteral("The samples were taken in the spring of the"), row(0)),
        line(QStringLiteral("year before the trees were planted on most"), row(1)),
        line(QStringLiteral("of the catchment, and again in the"), row(2)) };
    lines += tableByColumns(150);
    lines.append(line(QStringLiteral("autumn after the planting was done, when"), row(0, 10, 270)));
    lines.append(line(QStringLiteral("the trees had grown to a height of a metre."), row(1, 10, 270)));
    const BlockList blocks = ParagraphSplitter::splitPages({ lines });
    QCOMPARE(texts(blocks),
        QStringList({ QStringLiteral("The samples were taken in the spring of the year before the trees were planted "
                                     "on most of the catchment, and again in the autumn after the planting was done, "
                                     "when the trees had grown to a height of a metre."),
            tableText }));
}

void TestTableRegions::plotLabelsAreDropped()
{
    QList<TextLine> lines { line(QStringLiteral("The curve rises with the load, as expected."), row(0)) };
    // A vertical axis and a horizontal one under the plot.
    for (int i = 0; i < 3; ++i)
        lines.append(line(QString::number(3 - i) + QStringLiteral(".0"), QRectF(50, 130 + 30 * i, 12, 8)));
    for (int i = 0; i < 4; ++i)
        lines.append(line(QString::number(i), QRectF(70 + 40 * i, 200, 5, 8)));
    lines.append(line(QStringLiteral("Figure 2. The load curve."), QRectF(50, 220, 200, 10)));
    // Curves named beside their values at three loads, read as a table, and
    // the value of a fourth load further down the same axis.
    for (int r = 0; r < 3; ++r) {
        lines.append(line(QStringLiteral("Curve %1").arg(r + 1), QRectF(300, 300 + 12 * r, 40, 10)));
        lines.append(line(QStringLiteral("%1.5").arg(r + 1), QRectF(360, 300 + 12 * r, 15, 10)));
        lines.append(line(QStringLiteral("%1.0").arg(r + 4), QRectF(400, 300 + 12 * r, 15, 10)));
    }
    lines.append(line(QStringLiteral("9.0"), QRectF(400, 380, 15, 10)));
    // A grid of ratios without a word beside the plot: no table to read.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            lines.append(
                line(QStringLiteral("%1/%2").arg(r + 1).arg(c + 2), QRectF(300 + 40 * c, 130 + 12 * r, 20, 10)));
    }
    lines.append(line(QStringLiteral("2.5"), QRectF(120, 240, 12, 10)));
    const QList<TextLine> kept = ParagraphSplitter::setTablesApart(lines, 10).lines;
    QStringList keptTexts;
    for (const TextLine &l : kept)
        keptTexts.append(l.text);
    // A value standing alone is kept.
    QCOMPARE(keptTexts,
        QStringList({ QStringLiteral("The curve rises with the load, as expected."),
            QStringLiteral("Figure 2. The load curve."),
            QStringLiteral("Curve 1\t1.5\t4.0\nCurve 2\t2.5\t5.0\nCurve 3\t3.5\t6.0"), QStringLiteral("2.5") }));
}

void TestTableRegions::textIsNoTable_data()
{
    QTest::addColumn<QList<TextLine>>("lines");

    // Two columns of body text whose lines share baselines.
    QList<TextLine> columns;
    for (int i = 0; i < 4; ++i) {
        columns.append(line(QStringLiteral("words of the left column of the page go on"), row(i)));
        columns.append(line(QStringLiteral("and words of the right column go on too"), row(i, 10, 270)));
    }
    QTest::newRow("two columns") << columns;

    // Short last lines of the two columns side by side.
    QList<TextLine> ends = columns;
    for (int i = 4; i < 7; ++i) {
        ends.append(line(QStringLiteral("short end."), row(i, 10, 50, 60)));
        ends.append(line(QStringLiteral("end too."), row(i, 10, 270, 50)));
    }
    QTest::newRow("short ends side by side") << ends;

    // An aligned formula over three lines, each beside its number.
    QList<TextLine> formula;
    for (int i = 0; i < 3; ++i) {
        formula.append(line(QStringLiteral("x%1").arg(i), QRectF(100, 100 + 14 * i, 20, 10)));
        formula.append(line(QStringLiteral("="), QRectF(130, 100 + 14 * i, 8, 10)));
        formula.append(line(QStringLiteral("y + %1").arg(i), QRectF(150, 100 + 14 * i, 30, 10)));
        formula.append(line(QStringLiteral("(%1)").arg(i + 1), QRectF(240, 100 + 14 * i, 12, 10)));
    }
    QTest::newRow("aligned formula") << formula;

    // Authors over their places on a title page: two rows, however well
    // they line up.
    QList<TextLine> authors;
    for (int i = 0; i < 3; ++i) {
        authors.append(line(QStringLiteral("Author %1").arg(QChar(u'A' + i)), QRectF(60 + 150 * i, 100, 60, 10)));
        authors.append(line(QStringLiteral("University %1").arg(i + 1), QRectF(55 + 150 * i, 112, 70, 10)));
    }
    QTest::newRow("authors") << authors;

    // A list of references with their numbers set apart.
    QList<TextLine> references;
    for (int i = 0; i < 4; ++i) {
        references.append(line(QStringLiteral("[%1]").arg(i + 1), row(i, 10, 50, 12)));
        references.append(line(QStringLiteral("A. Author, A title of a paper, 2004."), row(i, 10, 70, 180)));
    }
    QTest::newRow("references") << references;
}

void TestTableRegions::textIsNoTable()
{
    QFETCH(QList<TextLine>, lines);
    const ParagraphSplitter::PageTables out = ParagraphSplitter::setTablesApart(lines, 10);
    QCOMPARE(out.lines.size(), lines.size());
    QVERIFY(!out.table.contains(true));
}

QTEST_GUILESS_MAIN(TestTableRegions)
#include "tst_tableregions.moc"
