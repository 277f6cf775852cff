#include "splittertestlines.h"

#include "paper/paragraphsplitter.h"

#include <QtTest>

#include <algorithm>

using PdfTextLines::TextLine;
using namespace SplitterTestLines;

// Where the splitter ends a paragraph and where it joins two blocks into one:
// formulas inside a sentence, list items, notes, run-in labels, and the
// first line under a title measured by its column.
class TestParagraphEnds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sentenceGoesOnPastDisplayFormula_data();
    void sentenceGoesOnPastDisplayFormula();
    void newParagraphAfterFormulaAtColumnEnd();
    void formulaOfNamedTermsIsAPiece_data();
    void formulaOfNamedTermsIsAPiece();
    void oneLineBlockMeasuredByItsColumn_data();
    void oneLineBlockMeasuredByItsColumn();
    void bulletOpensListItem_data();
    void bulletOpensListItem();
    void numberedItemSetApartOpensListItem_data();
    void numberedItemSetApartOpensListItem();
    void noteMarkAfterShortLineOpensNote_data();
    void noteMarkAfterShortLineOpensNote();
    void runInLabelOpensParagraph_data();
    void runInLabelOpensParagraph();
    void numberAtLineStartGoesOnSentence_data();
    void numberAtLineStartGoesOnSentence();
};

void TestParagraphEnds::sentenceGoesOnPastDisplayFormula_data()
{
    QTest::addColumn<QString>("lead");
    QTest::addColumn<QStringList>("after");
    // The first line under the formula is set in as a new paragraph's.
    QTest::addColumn<bool>("setIn");
    QTest::addColumn<QStringList>("expected");

    const QString formula = QStringLiteral("E = m c2 (1)");
    QTest::newRow("goes on in lower case")
        << QStringLiteral("of the particle is given by")
        << QStringList { QStringLiteral("where m is its mass and c the speed of"), QStringLiteral("light.") } << false
        << QStringList { QStringLiteral("Before the formula the energy of the free one of the particle is given by ")
               + formula + QStringLiteral(" where m is its mass and c the speed of light.") };
    QTest::newRow("goes on flush with a new sentence")
        << QStringLiteral("of the particle we have")
        << QStringList { QStringLiteral("Therefore the bound holds for all the"), QStringLiteral("particles.") }
        << false
        << QStringList { QStringLiteral("Before the formula the energy of the free one of the particle we have ")
               + formula + QStringLiteral(" Therefore the bound holds for all the particles.") };
    QTest::newRow("the formula ends the sentence, a new paragraph is set in")
        << QStringLiteral("of the particle is given by")
        << QStringList { QStringLiteral("The next part of the paper turns to the"), QStringLiteral("values.") } << true
        << QStringList { QStringLiteral("Before the formula the energy of the free one of the particle is given by ")
                   + formula,
               QStringLiteral("The next part of the paper turns to the values.") };
    QTest::newRow("a new paragraph of one line is set in")
        << QStringLiteral("of the particle is given by") << QStringList { QStringLiteral("The values come next.") }
        << true
        << QStringList { QStringLiteral("Before the formula the energy of the free one of the particle is given by ")
                   + formula,
               QStringLiteral("The values come next.") };
    QTest::newRow("the sentence ended before the formula")
        << QStringLiteral("of the particle is this one.")
        << QStringList { QStringLiteral("Thus the bound holds for all the"), QStringLiteral("particles.") } << false
        << QStringList { QStringLiteral("Before the formula the energy of the free one of the particle is this one."),
               formula, QStringLiteral("Thus the bound holds for all the particles.") };
}

// A displayed formula inside a sentence belongs to its paragraph, with the
// text that goes on under it; where the formula ends the sentence and the
// text under it is set in, a new paragraph starts there.
void TestParagraphEnds::sentenceGoesOnPastDisplayFormula()
{
    QFETCH(QString, lead);
    QFETCH(QStringList, after);
    QFETCH(bool, setIn);
    QFETCH(QStringList, expected);
    QList<TextLine> page { line(QStringLiteral("Before the formula the energy of the free one"), row(0)),
        line(lead, row(1, 10, 50, 150)), line(QStringLiteral("E = m c2 (1)"), row(2, 10, 110, 60)) };
    for (qsizetype i = 0; i < after.size(); ++i) {
        const bool last = i + 1 == after.size() && after.size() > 1;
        const double left = i == 0 && setIn ? 62 : 50;
        page.append(line(after.at(i), row(3 + int(i), 10, left, last ? 60 : 250 - left)));
    }
    const BlockList blocks = ParagraphSplitter::splitPages({ page });
    QCOMPARE(texts(blocks), expected);
}

// A formula at the foot of a column ends a sentence; whether the text at the
// top of the next column is set in cannot be told beside other lines, so only
// a sentence that plainly goes on joins it.
void TestParagraphEnds::newParagraphAfterFormulaAtColumnEnd()
{
    const QString formula = QStringLiteral("E = m c2 (1)");
    QList<TextLine> page { line(QStringLiteral("Before the formula the energy of the free one"), row(0)),
        line(QStringLiteral("of the particle is given by"), row(1, 10, 50, 150)), line(formula, row(2, 10, 110, 60)),
        line(QStringLiteral("The next part of the paper turns to the"), QRectF(320, 100, 200, 10)),
        line(QStringLiteral("values."), QRectF(320, 112, 40, 10)) };
    const QStringList all = texts(ParagraphSplitter::splitPages({ page }));
    QCOMPARE(all,
        QStringList(
            { QStringLiteral("Before the formula the energy of the free one of the particle is given by ") + formula,
                QStringLiteral("The next part of the paper turns to the values.") }));
}

void TestParagraphEnds::formulaOfNamedTermsIsAPiece_data()
{
    QTest::addColumn<QString>("formula");
    QTest::addColumn<int>("blockCount");

    QTest::newRow("names and operators") << QStringLiteral("median = max(Dom(A)) \u2212 min(Dom(A))") << 1;
    QTest::newRow("words in a row are prose") << QStringLiteral("the median is the largest value") << 3;
}

// A formula whose terms are named in words ("median = max(Dom(A))") stands
// apart from its sentence as any formula does, and goes into its paragraph.
void TestParagraphEnds::formulaOfNamedTermsIsAPiece()
{
    QFETCH(QString, formula);
    QFETCH(int, blockCount);
    const QList<TextLine> page { line(QStringLiteral("The global sensitivity of the median of all"), row(0)),
        line(QStringLiteral("the values of the data set is"), row(1, 10, 50, 150)),
        line(formula, row(2, 10, 50, 120).translated(0, 16)),
        line(QStringLiteral("where the domain is bounded."), row(3, 10, 50, 150).translated(0, 32)) };
    QCOMPARE(ParagraphSplitter::splitPages({ page }).size(), blockCount);
}

void TestParagraphEnds::oneLineBlockMeasuredByItsColumn_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("gap");
    // Of the line under it.
    QTest::addColumn<double>("nextWidth");
    QTest::addColumn<QStringList>("after");

    const QString first = QStringLiteral("The first finding ends its sentence.");
    const QString next = QStringLiteral("A new one starts here and runs on to the end of its line and ends there.");
    QTest::newRow("short of the column's edge") << 150.0 << 0.0 << 140.0 << QStringList { first, next };
    QTest::newRow("a wider gap than the column's lines") << 200.0 << 6.0 << 200.0 << QStringList { first, next };
    QTest::newRow("a full line at the column's pitch") << 200.0 << 0.0 << 200.0 << QStringList { first + u' ' + next };
}

// The first line under a title (or a formula) makes a block of one line, with
// no right edge or line pitch of its own to tell where a paragraph ends:
// those of the paragraph above in its column tell.
void TestParagraphEnds::oneLineBlockMeasuredByItsColumn()
{
    QFETCH(double, width);
    QFETCH(double, gap);
    QFETCH(double, nextWidth);
    QFETCH(QStringList, after);
    QList<TextLine> page;
    for (int i = 0; i < 3; ++i)
        page.append(line(QStringLiteral("Body text of the section before that runs on"), row(i)));
    page.append(line(QStringLiteral("and ends here."), row(3, 10, 50, 80)));
    page.append(line(QStringLiteral("2 Results"), row(4, 10, 50, 50)));
    page.append(line(QStringLiteral("The first finding ends its sentence."), row(5, 10, 50, width)));
    page.append(line(QStringLiteral("A new one starts here and runs on to the end of"),
        row(6, 10, 50, nextWidth).translated(0, gap)));
    page.append(line(QStringLiteral("its line and ends there."), row(7, 10, 50, 100).translated(0, gap)));
    const QStringList all = texts(ParagraphSplitter::splitPages({ page }));
    QCOMPARE(all.mid(2), after);
}

void TestParagraphEnds::bulletOpensListItem_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("next");
    QTest::addColumn<int>("blockCount");

    const QString processors = QStringLiteral("processors");
    QTest::newRow("bullet") << processors << QStringLiteral("\u2022 wi is its weight") << 2;
    QTest::newRow("white bullet") << processors << QStringLiteral("\u25E6 wi is its weight") << 2;
    QTest::newRow("a product's dot goes on") << processors << QStringLiteral("\u00B7 wi is its weight") << 1;
    QTest::newRow("words go on") << processors << QStringLiteral("and wi is its weight") << 1;
    QTest::newRow("numbered item after a comma")
        << QStringLiteral("processors,") << QStringLiteral("(ii) wi is its weight,") << 2;
    QTest::newRow("numbered item after a colon")
        << QStringLiteral("processors:") << QStringLiteral("(2) wi is its weight,") << 2;
    QTest::newRow("a formula's number in a sentence") << processors << QStringLiteral("(2) gives its weight") << 1;
}

// Each item of a bulleted list is a paragraph of its own, also where the
// item before does not end a sentence and fills its line; so is each
// numbered item of a list that runs in a sentence.
void TestParagraphEnds::bulletOpensListItem()
{
    QFETCH(QString, ending);
    QFETCH(QString, next);
    QFETCH(int, blockCount);
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks(
        { line(QStringLiteral("\u2022 pi (k) the processing time of task i on k"), row(0)),
            line(ending, row(1, 10, 60, 190)), line(next, row(2, 10, 50, 80)) },
        0, blocks);
    QCOMPARE(blocks.size(), blockCount);
}

void TestParagraphEnds::numberedItemSetApartOpensListItem_data()
{
    QTest::addColumn<double>("gap");
    QTest::addColumn<int>("blockCount");

    QTest::newRow("set apart as the items before") << 6.0 << 2;
    QTest::newRow("close under") << 0.0 << 1;
}

// The last item of a list in a sentence follows "..., and": where the
// items stand apart from each other, it opens an item of its own all the
// same.
void TestParagraphEnds::numberedItemSetApartOpensListItem()
{
    QFETCH(double, gap);
    QFETCH(int, blockCount);
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks(
        { line(QStringLiteral("(ii) the processing time of task i on the"), row(0)),
            line(QStringLiteral("processor k, and"), row(1, 10, 60, 190)),
            line(QStringLiteral("(iii) wi is its weight."), row(2, 10, 50, 80).translated(0, gap)) },
        0, blocks);
    QCOMPARE(blocks.size(), blockCount);
}

void TestParagraphEnds::noteMarkAfterShortLineOpensNote_data()
{
    QTest::addColumn<QString>("next");
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("blockCount");

    QTest::newRow("numbered note") << QStringLiteral("4 The parameters were chosen without tuning.") << 40.0 << 2;
    QTest::newRow("starred note") << QStringLiteral("\u2217Authors are members of the project") << 40.0 << 2;
    QTest::newRow("no mark") << QStringLiteral("The parameters were chosen without tuning.") << 40.0 << 1;
    QTest::newRow("after a full line") << QStringLiteral("4 The parameters were chosen without tuning.") << 200.0 << 1;
}

// Notes under a column need not end a sentence: after a line that stops
// short, a line that opens with a note's mark starts the next note.
void TestParagraphEnds::noteMarkAfterShortLineOpensNote()
{
    QFETCH(QString, next);
    QFETCH(double, width);
    QFETCH(int, blockCount);
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks(
        { line(QStringLiteral("3 Available at https://code.example.org/p/"), row(0, 10, 60, 190)),
            line(QStringLiteral("word2vec/"), row(1, 10, 50, width)), line(next, row(2, 10, 60, 190)) },
        0, blocks);
    QCOMPARE(blocks.size(), blockCount);
}

void TestParagraphEnds::runInLabelOpensParagraph_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<double>("width");
    QTest::addColumn<QString>("next");
    QTest::addColumn<int>("blockCount");

    const QString results = QStringLiteral("Results. We have benchmarked the tool on two sets");
    const QString interests = QStringLiteral("Competing interests: The authors declare none at all");
    QTest::newRow("section name after a sentence") << QStringLiteral("in line with the data.") << 200.0 << results << 2;
    QTest::newRow("other word after a sentence") << QStringLiteral("in line with the data.") << 200.0
                                                 << QStringLiteral("Thus. We have benchmarked the tool on") << 1;
    QTest::newRow("label after a short line") << QStringLiteral("scientificreports") << 60.0 << interests << 2;
    QTest::newRow("label after a full line") << QStringLiteral("the tool and its") << 200.0 << interests << 1;
}

// Structured abstracts and the notes at a paper's end open each part with a
// run-in label, where the layout may show no other end of the part before.
void TestParagraphEnds::runInLabelOpensParagraph()
{
    QFETCH(QString, ending);
    QFETCH(double, width);
    QFETCH(QString, next);
    QFETCH(int, blockCount);
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks({ line(QStringLiteral("Methods. We present a tool that runs the"), row(0)),
                                            line(ending, row(1, 10, 50, width)), line(next, row(2)) },
        0, blocks);
    QCOMPARE(blocks.size(), blockCount);
}

void TestParagraphEnds::numberAtLineStartGoesOnSentence_data()
{
    QTest::addColumn<double>("previousWidth");
    QTest::addColumn<double>("width");
    QTest::addColumn<bool>("heading");
    QTest::addColumn<double>("firstLeft");

    QTest::newRow("both lines fill the column") << 200.0 << 200.0 << false << 50.0;
    QTest::newRow("a short title under a full line") << 200.0 << 60.0 << true << 50.0;
    QTest::newRow("under a short line") << 40.0 << 200.0 << true << 50.0;
    // The first line of a list item hangs out by its bullet; the lines
    // under it stand in line with each other.
    QTest::newRow("in a list item") << 200.0 << 200.0 << false << 38.0;
}

// A line break may put a number at the start of a line ("their sensitivity
// is / 1. This low sensitivity is preserved in ..."): where the sentence
// runs on through full lines, that is no numbered title.
void TestParagraphEnds::numberAtLineStartGoesOnSentence()
{
    QFETCH(double, previousWidth);
    QFETCH(double, width);
    QFETCH(bool, heading);
    QFETCH(double, firstLeft);
    const QList<TextLine> lines { line(QStringLiteral("Range queries behave well under DP and"),
                                      row(0, 10, firstLeft, 250 - firstLeft)),
        line(QStringLiteral("their sensitivity is"), row(1, 10, 50, previousWidth)),
        line(QStringLiteral("1. This low sensitivity is preserved in histograms"), row(2, 10, 50, width)),
        line(QStringLiteral("over disjoint ranges."), row(3, 10, 50, 100)) };
    const BlockList blocks = ParagraphSplitter::splitPages({ lines });
    const bool headed
        = std::any_of(blocks.cbegin(), blocks.cend(), [](const Block &b) { return b.kind == Block::Heading; });
    QCOMPARE(headed, heading);
    if (!heading)
        QCOMPARE(blocks.size(), 1);
}

QTEST_MAIN(TestParagraphEnds)
#include "tst_paragraphends.moc"
