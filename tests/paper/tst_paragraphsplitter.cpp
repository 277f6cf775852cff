#include "paragraphscore.h"
#include "pdffixtures.h"
#include "splittertestlines.h"
#include "testsupport.h"

#include "paper/paragraphsplitter.h"

#include <QFutureWatcher>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using PdfTextLines::TextLine;
using namespace SplitterTestLines;

namespace {

// The typeset corpus as the splitter reads it now (tests/data/papers).
constexpr double MinWholeShare = 0.96;
constexpr int MaxFurniture = 0;
constexpr int MaxMidSentence = 0;
constexpr double MinHeadingShare = 0.95;
constexpr double MaxMergedShare = 0.01;

// The splitter's blocks of a paper of tests/data/papers, scored against its
// source; set VELLORA_CORPUS_DUMP to a folder to get the blocks, and the
// lines with their boxes, there for a look.
ParagraphScore::Score scorePaper(const QString &name)
{
    const QString base = TestSupport::dataDir() + QStringLiteral("/papers/") + name;
    const ParagraphScore::Expected expected = ParagraphScore::readExpected(base + QStringLiteral(".expected"));
    if (expected.paragraphs.size() < 10)
        qFatal("%s: no expected paragraphs", qPrintable(name));
    const ParagraphSplitter::FileResult result = ParagraphSplitter::extractFile(base + QStringLiteral(".pdf"), {}, 0);
    if (!result.errorString.isEmpty())
        qFatal("%s: %s", qPrintable(name), qPrintable(result.errorString));
    const QString dumpDir = qEnvironmentVariable("VELLORA_CORPUS_DUMP");
    if (!dumpDir.isEmpty())
        ParagraphScore::writeDump(dumpDir, name, result.blocks, base + QStringLiteral(".pdf"), result.dropped);
    ParagraphScore::Score score = ParagraphScore::score(expected, result.blocks, result.dropped);
    // A line that reaches no block and is not in the list of what was left
    // out was lost without a rule: it counts as left out and unlisted.
    const QStringList lost = ParagraphScore::linesLost(base + QStringLiteral(".pdf"), result.blocks, result.dropped);
    for (const QString &line : lost)
        qInfo("%s: lost without a rule: %s", qPrintable(name), qPrintable(line));
    score.unlisted += int(lost.size());
    qInfo("%s: %s", qPrintable(name), qPrintable(score.summary()));
    return score;
}

// A line whose body glyphs were measured: `bodyHeight` tall, sitting on the
// rectangle's bottom.
TextLine measured(const QString &text, const QRectF &rect, double bodyHeight, bool hyphenated = false)
{
    TextLine l { text, rect, hyphenated };
    l.bodyHeight = bodyHeight;
    l.baseline = rect.bottom();
    return l;
}

// A paragraph of body text, nine lines at x 50 from `top` down, set larger
// than the small print around it.
QList<TextLine> bodyParagraph(double top)
{
    QList<TextLine> lines;
    for (int i = 0; i < 8; ++i)
        lines.append(
            measured(QStringLiteral("Body text of the paper that runs on"), QRectF(50, top + 12 * i, 200, 10), 10));
    lines.append(measured(QStringLiteral("and ends."), QRectF(50, top + 96, 60, 10), 10));
    return lines;
}

} // namespace

class TestParagraphSplitter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void hyphenatedLinesJoinWithoutSpace();
    void sentenceEndClosesBlockWhenLayoutSaysSo_data();
    void sentenceEndClosesBlockWhenLayoutSaysSo();
    void bodyHeightDecidesNotTallestGlyph_data();
    void bodyHeightDecidesNotTallestGlyph();
    void displayFormulaIsOneEquationBlock();
    void displayInsideSentenceStaysInParagraph_data();
    void displayInsideSentenceStaysInParagraph();
    void displayThatEndsItsSentenceEndsTheFormula();
    void referenceTailIsNoFormula_data();
    void referenceTailIsNoFormula();
    void referencesUnderHangingFirstLinesStayWhole();
    void bracketedReferencesStandApart();
    void numberedReferencesFollowTheirNumbers_data();
    void numberedReferencesFollowTheirNumbers();
    void referenceEntriesRunOnToTheNext_data();
    void referenceEntriesRunOnToTheNext();
    void emptyLineBreaksParagraph();
    void glyphWithoutTextKeepsParagraph();
    void textGoesOnUnderFloat_data();
    void textGoesOnUnderFloat();
    void formulaPiecesBesideEachOtherStayInSentence();
    void rootOverRelationIsOneDisplay();
    void heightChangeStartsBlock_data();
    void heightChangeStartsBlock();
    void horizontalOverlapDecides_data();
    void horizontalOverlapDecides();
    void linesWithoutGeometry();
    void idsContinueAcrossPages();

    void classifyBlock_data();
    void classifyBlock();
    void titleOnItsOwnLine_data();
    void titleOnItsOwnLine();
    void titleCutInsideAWordGoesOn();
    void styledTitleStandsApart_data();
    void styledTitleStandsApart();
    void tableBesideColumnDoesNotCutSentence();

    void singleColumnDocument();
    void twoColumnsKeepReadingOrder();
    void cancelBeforeThirdPageGivesNothing();
    void asyncRunReportsProgressAndResult();
    void asyncRunCanBeCancelled();
    void badInputGivesClearError_data();
    void badInputGivesClearError();
    void dumpDescribesThePipeline();

    void mendsLineShapes_data();
    void mendsLineShapes();
    void wideGapStartsBlock_data();
    void wideGapStartsBlock();
    void journalArticleReadsCleanly();
    void figureCaptionsStandApart();
    void axisLabelOverACaptionIsNoTitle();
    void corpusCaptionsStandApart_data();
    void corpusCaptionsStandApart();
    void captionUnderTheFiguresLastLabel_data();
    void captionUnderTheFiguresLastLabel();
    void pageNumbersAreNotText_data();
    void pageNumbersAreNotText();
    void valuesOfAGridAreNotText_data();
    void valuesOfAGridAreNotText();
    void referenceNumbersSetApartOpenTheirEntries();
    void tableTurnedSidewaysIsText();
    void paragraphsRunOnAcrossBreaks();
    void furnitureIsDropped_data();
    void furnitureIsDropped();
    void textAtOneHeightOnSeveralPagesStays();
    void headGluedToTheFirstLineComesOff();
    void headInPiecesAndPageLabelsAreFurniture();
    void publisherNotesOfTheFirstPageAreNotText_data();
    void publisherNotesOfTheFirstPageAreNotText();
    void matterBeforeTheTitleIsNotText_data();
    void matterBeforeTheTitleIsNotText();
    void publisherBoilerplateIsNotText_data();
    void publisherBoilerplateIsNotText();
    void noticeBrokenInASidebarGoesWhole();
    void codeLineUnderAFigureLabelComesOff();
    void paragraphJoinsPastAnyRunOfSmallPrint();
    void smallPrintGoesOnInTheNextColumn();
    void referenceGoesOnOntoAPageOfReferences();
    void smallPrintStandsApartFromBody_data();
    void smallPrintStandsApartFromBody();
    void sentenceGoesOnInALineSetSmallByItsFont_data();
    void sentenceGoesOnInALineSetSmallByItsFont();
    void piecesOfOneVisualLineStayInIt();
    void fullLastLineGoesOnPastBreak_data();
    void fullLastLineGoesOnPastBreak();
    void columnCutOnAWordGoesOn_data();
    void columnCutOnAWordGoesOn();
    void formulaAtColumnTopIsOneEquation();
    void centredAffiliationIsNoTitle();
    void corpusReadsAsWritten();
    void layoutFaultsReadAsWritten_data();
    void layoutFaultsReadAsWritten();

private:
    QString writeSingleColumn();
    QTemporaryDir m_dir;
};

void TestParagraphSplitter::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestParagraphSplitter::hyphenatedLinesJoinWithoutSpace()
{
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks(
        { line(QStringLiteral("a para"), row(0), true), line(QStringLiteral("graph goes on"), row(1)),
            line(QStringLiteral("and ends."), row(2)) },
        0, blocks);
    QCOMPARE(texts(blocks), QStringList { QStringLiteral("a paragraph goes on and ends.") });
    QCOMPARE(blocks.first().bbox, row(0).united(row(2)));
}

void TestParagraphSplitter::sentenceEndClosesBlockWhenLayoutSaysSo_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QRectF>("next");
    QTest::addColumn<double>("lastWidth");
    QTest::addColumn<QString>("nextText");
    QTest::addColumn<int>("blockCount");

    // Three lines of a justified column; the second ends a sentence.
    const QString sentence = QStringLiteral("by a simple compiler (10).");
    const QString thus = QStringLiteral("Thus, our tracing VM efficiently performs");
    QTest::newRow("full width, flush next line: one paragraph") << sentence << row(2) << 200.0 << thus << 1;
    QTest::newRow("sentence line stops short") << sentence << row(2) << 120.0 << thus << 2;
    QTest::newRow("next line indented") << sentence << row(2, 10, 62, 188) << 200.0 << thus << 2;
    QTest::newRow("next line after a wider gap")
        << sentence << QRectF(50, 100 + 12 + 18, 200, 10) << 200.0 << thus << 2;
    // The first two lines set in, as a list item or a quotation is.
    QTest::newRow("next line left of a block set in") << sentence << row(2, 10, 30, 220) << 200.0 << thus << 2;
    QTest::newRow("next line a little left of the block") << sentence << row(2, 10, 46, 204) << 200.0 << thus << 1;
    // A note mark after the full stop still ends the sentence; a number
    // with a decimal point does not.
    QTest::newRow("note mark after the full stop")
        << QStringLiteral("by a simple compiler.12") << row(2) << 120.0 << thus << 2;
    QTest::newRow("dagger after the full stop")
        << QStringLiteral("by a simple compiler.\u2020") << row(2) << 120.0 << thus << 2;
    QTest::newRow("decimal at the line's end") << QStringLiteral("by a factor of 0.5") << row(2) << 120.0 << thus << 1;
    // What a colon announces stands apart where the layout sets it apart.
    QTest::newRow("colon, short line") << QStringLiteral("as follows:") << row(2) << 120.0 << thus << 2;
    QTest::newRow("colon, indented next line")
        << QStringLiteral("built as follows:") << row(2, 10, 62, 188) << 200.0 << thus << 2;
    QTest::newRow("colon, full line, flush next line") << QStringLiteral("as follows:") << row(2) << 200.0 << thus << 1;
    QTest::newRow("colon before a lower-case line")
        << QStringLiteral("as follows:") << row(2) << 120.0 << QStringLiteral("a subtitle that performs") << 1;
}

void TestParagraphSplitter::sentenceEndClosesBlockWhenLayoutSaysSo()
{
    QFETCH(QString, ending);
    QFETCH(QRectF, next);
    QFETCH(double, lastWidth);
    QFETCH(QString, nextText);
    QFETCH(int, blockCount);
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks({ line(QStringLiteral("the results come from a program built"), row(0)),
                                            line(ending, row(1, 10, 50, lastWidth)), line(nextText, next) },
        3, blocks);
    QCOMPARE(blocks.size(), blockCount);
    QCOMPARE(blocks.first().page, 3);
    QCOMPARE(blocks.last().text.endsWith(QStringLiteral("performs")), true);
}

void TestParagraphSplitter::bodyHeightDecidesNotTallestGlyph_data()
{
    QTest::addColumn<double>("bodyHeight");
    QTest::addColumn<bool>("hyphenated");
    QTest::addColumn<QString>("next");
    QTest::addColumn<int>("blockCount");

    // The middle line's box is 16 tall (a superscript, a large symbol).
    QTest::newRow("body glyphs as tall as the others") << 10.0 << false << QStringLiteral("Next one") << 1;
    QTest::newRow("hyphenated word goes on") << 0.0 << true << QStringLiteral("portant when") << 1;
    QTest::newRow("unfinished sentence goes on") << 0.0 << false << QStringLiteral("ture falls below") << 1;
    QTest::newRow("capital after a plain line") << 0.0 << false << QStringLiteral("Next one") << 2;
}

void TestParagraphSplitter::bodyHeightDecidesNotTallestGlyph()
{
    QFETCH(double, bodyHeight);
    QFETCH(bool, hyphenated);
    QFETCH(QString, next);
    QFETCH(int, blockCount);
    TextLine tall = line(QStringLiteral("the value of x squared is im"), QRectF(50, 98, 200, 16), hyphenated);
    tall.bodyHeight = bodyHeight;
    tall.baseline = bodyHeight > 0 ? 110 : 0;
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks({ line(QStringLiteral("a line of the body"), QRectF(50, 76, 200, 10)),
                                            line(QStringLiteral("another body line"), QRectF(50, 88, 200, 10)), tall,
                                            line(next, QRectF(50, 112, 200, 10)) },
        0, blocks);
    QCOMPARE(blocks.size(), blockCount);
    if (bodyHeight > 0) // measured by its body, the line is no heading either
        QCOMPARE(blocks.first().kind, int(Block::Paragraph));
}

void TestParagraphSplitter::displayFormulaIsOneEquationBlock()
{
    // A paragraph, a centred fraction with its number at the right, and the
    // paragraph after it.
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks({ line(QStringLiteral("The occupation of a mode is given by"), row(0)),
                                            line(QStringLiteral("the usual distribution of the gas,"), row(1)),
                                            line(QStringLiteral("1"), QRectF(140, 124, 5, 9)),
                                            line(QStringLiteral("f0 (q) ="), QRectF(100, 130, 30, 10)),
                                            line(QStringLiteral("(1)"), QRectF(238, 130, 12, 9)),
                                            line(QStringLiteral("eq/TB \u2212 1"), QRectF(132, 137, 36, 10)),
                                            line(QStringLiteral("Thus, the mode is empty at low temperature."), row(5)),
                                            line(QStringLiteral("It fills as the gas warms."), row(6, 10, 50, 120)) },
        0, blocks);
    QCOMPARE(blocks.size(), 3);
    QCOMPARE(blocks.at(1).kind, int(Block::Equation));
    QCOMPARE(blocks.at(1).text, QStringLiteral("1 f0 (q) = (1) eq/TB \u2212 1"));
    QCOMPARE(blocks.at(0).kind, int(Block::Paragraph));
    QCOMPARE(
        blocks.at(2).text, QStringLiteral("Thus, the mode is empty at low temperature. It fills as the gas warms."));
}

void TestParagraphSplitter::displayInsideSentenceStaysInParagraph_data()
{
    QTest::addColumn<QString>("lead");
    QTest::addColumn<QString>("formula");
    QTest::addColumn<QString>("after");
    QTest::addColumn<double>("afterLeft");
    QTest::addColumn<double>("afterWidth");
    QTest::addColumn<QStringList>("expected");

    const QString lead = QStringLiteral("the energy of the body follows from");
    const QString where = QStringLiteral("where m is the mass of the body.");
    const QString formula = QStringLiteral("E = m c2");
    auto joined = [](const QStringList &parts) { return parts.join(u' '); };
    QTest::newRow("sentence goes on in lower case under the display")
        << lead << formula << where << 50.0 << 200.0 << QStringList { joined({ lead, formula, where }) };
    QTest::newRow("display ends the sentence")
        << lead << QStringLiteral("E = m c2. (4)") << QStringLiteral("Thus the body is heavy.") << 50.0 << 200.0
        << QStringList { joined({ lead, QStringLiteral("E = m c2. (4)") }), QStringLiteral("Thus the body is heavy.") };
    // Flush under the display, as a typeset paragraph goes on after one.
    QTest::newRow("a new sentence under the display")
        << lead << formula << QStringLiteral("Thus the body is heavy.") << 50.0 << 200.0
        << QStringList { joined({ lead, formula, QStringLiteral("Thus the body is heavy.") }) };
    QTest::newRow("the sentence before the display ended")
        << QStringLiteral("the energy of the body is known.") << formula << where << 50.0 << 200.0
        << QStringList { QStringLiteral("the energy of the body is known."), joined({ formula, where }) };
    QTest::newRow("a short line of the sentence left of the display")
        << lead << formula << QStringLiteral("for all m") << 50.0 << 40.0
        << QStringList { joined({ lead, formula, QStringLiteral("for all m") }) };
    // In lower case the sentence plainly goes on, however far it is set in.
    QTest::newRow("set-in text in lower case under the display")
        << lead << formula << where << 62.0 << 188.0 << QStringList { joined({ lead, formula, where }) };
    // A display that states no relation closes no sentence, whatever its
    // last character.
    QTest::newRow("no relation in the display")
        << lead << QStringLiteral("m (c + v).") << QStringLiteral("Thus the body is heavy.") << 50.0 << 200.0
        << QStringList { joined({ lead, QStringLiteral("m (c + v)."), QStringLiteral("Thus the body is heavy.") }) };
    // A reference's last line set in under its label is no display but the
    // reference's end, read with it.
    QTest::newRow("a reference's last line")
        << QStringLiteral("[3] A. Author, Journal of Things 6,") << QStringLiteral("300 (2013).")
        << QStringLiteral("Thus the body is heavy.") << 50.0 << 200.0
        << QStringList { QStringLiteral("[3] A. Author, Journal of Things 6, 300 (2013)."),
               QStringLiteral("Thus the body is heavy.") };
}

// A displayed formula that a sentence runs through belongs to its
// paragraph; one that stands between two sentences is a block of its own.
void TestParagraphSplitter::displayInsideSentenceStaysInParagraph()
{
    QFETCH(QString, lead);
    QFETCH(QString, formula);
    QFETCH(QString, after);
    QFETCH(double, afterLeft);
    QFETCH(double, afterWidth);
    QFETCH(QStringList, expected);
    QList<TextLine> page { measured(QStringLiteral("Body text that runs on over the full column"), row(0), 10),
        measured(lead, row(1, 10, 50, 150), 10), measured(formula, QRectF(110, 127, 80, 10), 10),
        measured(after, QRectF(afterLeft, 144, afterWidth, 10), 10),
        measured(QStringLiteral("and a last line of the text."), QRectF(50, 156, 50, 10), 10) };
    // The first line opens the paragraph the lead ends.
    expected.first().prepend(QStringLiteral("Body text that runs on over the full column "));
    expected.last().append(QStringLiteral(" and a last line of the text."));
    const BlockList blocks = ParagraphSplitter::splitPages({ page });
    QCOMPARE(texts(blocks), expected);
}

// A sentence cut at a page's foot goes on in a display at the top of the
// next page. Where the display ends the sentence, what follows it, though it
// reads like maths ("If a = 0, then"), is no more of that formula.
void TestParagraphSplitter::displayThatEndsItsSentenceEndsTheFormula()
{
    QList<TextLine> first;
    for (int i = 0; i < 4; ++i)
        first.append(measured(QStringLiteral("Body text that runs on over the full column"), row(i), 10));
    first.append(measured(QStringLiteral("and for every set we have"), row(4, 10, 50, 120), 10));
    // Displays stand apart from the text around them.
    const QList<TextLine> second { measured(QStringLiteral("f(x) = g(x) < R."), QRectF(110, 100, 80, 10), 10),
        measured(QStringLiteral("If a = 0, then"), QRectF(100, 130, 60, 10), 10),
        measured(QStringLiteral("h(a) = 1 + a."), QRectF(110, 160, 80, 10), 10),
        measured(QStringLiteral("The bound holds for every set that we"), row(8), 10),
        measured(QStringLiteral("have looked at so far."), row(9, 10, 50, 100), 10) };
    const QStringList all = texts(ParagraphSplitter::splitPages({ first, second }));
    QVERIFY2(all.first().endsWith(QStringLiteral("we have f(x) = g(x) < R.")), qPrintable(all.join(u'|')));
}

void TestParagraphSplitter::referenceTailIsNoFormula_data()
{
    QTest::addColumn<QString>("tail");
    QTest::addColumn<int>("blockCount");

    QTest::newRow("DOI") << QStringLiteral("and Evolution 24(8):1586\u20131591 DOI 10.1093/molbev/msm088.") << 1;
    QTest::newRow("web address") << QStringLiteral("https://doi.org/10.1/x7 (2019).") << 1;
    QTest::newRow("pages") << QStringLiteral("99/6, pp. 69\u201373.") << 1;
    QTest::newRow("volume and pages") << QStringLiteral("Med. 2014;6:9.") << 1;
    QTest::newRow("volume, page range") << QStringLiteral("Hydrology 10, 282\u2013290.") << 1;
    QTest::newRow("volume, issue, page range") << QStringLiteral("and Management 120 (4), 485\u2013504.") << 1;
    QTest::newRow("page range alone") << QStringLiteral("29\u201337.") << 1;
    QTest::newRow("year in brackets") << QStringLiteral("12, 900 (2019).") << 1;
    QTest::newRow("a formula") << QStringLiteral("x = 10.5/2 (3)") << 2;
}

// A reference whose lines after the first are set in under it: its last
// line, mostly numbers, reads like a formula set in from the text, and would
// stand as an equation of its own.
void TestParagraphSplitter::referenceTailIsNoFormula()
{
    QFETCH(QString, tail);
    QFETCH(int, blockCount);
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks(
        { measured(QStringLiteral("Yang Z. 2007. PAML 4: phylogenetic analysis. Molecular Biology"), row(0), 10),
            measured(tail, row(1, 10, 70, 120), 10) },
        0, blocks);
    QCOMPARE(blocks.size(), blockCount);
    QCOMPARE(blocks.first().kind, int(Block::Paragraph));
}

// A list of references set with hanging first lines: each reference's
// other lines are set in under its first, so a line that goes on at that
// inset continues the reference after a sentence's end ("… validation." |
// "Water Resources Research …"), also where the first line alone has ended
// one ("… 1989."); the next reference starts back at the edge.
void TestParagraphSplitter::referencesUnderHangingFirstLinesStayWhole()
{
    const QStringList references {
        QStringLiteral("Legates, D.R., McCabe, G.J., 1999. Evaluating the use of goodness-of-fit measures "
                       "in hydrologic model validation. Water Resources Research 35, 233\u2013241."),
        QStringLiteral("Becker, C.J.M., M.R. Bloch, B.S. Glick, and W.E. Balch. 1989. Vesicular transport "
                       "requires the NEM sensitive factor. Nature. 339:397\u2013398."),
        QStringLiteral("Nash, J.E., Sutcliffe, J.V., 1970. River flow forecasting through conceptual models. "
                       "Journal of Hydrology 10, 282\u2013290."),
    };
    const QList<TextLine> lines {
        measured(QStringLiteral("Legates, D.R., McCabe, G.J., 1999. Evaluating the use of"), row(0), 10),
        measured(QStringLiteral("goodness-of-fit measures in hydrologic model validation."), row(1, 10, 62, 188), 10),
        measured(QStringLiteral("Water Resources Research 35, 233\u2013241."), row(2, 10, 62, 120), 10),
        measured(QStringLiteral("Becker, C.J.M., M.R. Bloch, B.S. Glick, and W.E. Balch. 1989."), row(3), 10),
        measured(QStringLiteral("Vesicular transport requires the NEM sensitive factor."), row(4, 10, 62, 188), 10),
        measured(QStringLiteral("Nature. 339:397\u2013398."), row(5, 10, 62, 90), 10),
        measured(QStringLiteral("Nash, J.E., Sutcliffe, J.V., 1970. River flow forecasting"), row(6), 10),
        measured(QStringLiteral("through conceptual models. Journal of"), row(7, 10, 62, 188), 10),
        measured(QStringLiteral("Hydrology 10, 282\u2013290."), row(8, 10, 62, 80), 10),
    };
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks(lines, 0, blocks);
    QCOMPARE(texts(blocks), references);
}

// Each entry of a list numbered in brackets is a block of its own, also
// after an entry that ends without a full stop; a citation at the start of a
// line of body text goes on with its sentence.
void TestParagraphSplitter::bracketedReferencesStandApart()
{
    const QList<TextLine> lines {
        line(QStringLiteral("Routing in mobile networks is supported by GAF"), row(0)),
        line(QStringLiteral("[8] offers a limited support by virtue of design."), row(1, 10, 50, 150)),
        line(QStringLiteral("[10] L. Zou, M. Lu and Z. Xiong, PAGER-M: a novel"), row(3)),
        line(QStringLiteral("protocol for sensor networks, San Jose, Oct. 2004"), row(4)),
        line(QStringLiteral("[11] C. Perkins and S. R. Das, Ad hoc On-Demand"), row(5)),
        line(QStringLiteral("Distance Vector routing, 2003."), row(6, 10, 50, 120)),
    };
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks(lines, 0, blocks);
    const QStringList found = texts(blocks);
    QCOMPARE(found.size(), 3);
    QVERIFY(found.at(0).endsWith(QStringLiteral("by virtue of design.")));
    QVERIFY(found.at(1).startsWith(QStringLiteral("[10]")));
    QVERIFY(found.at(2).startsWith(QStringLiteral("[11]")));
}

// Entries of a numbered list of references set without a hanging indent,
// ending without a full stop or on a full line, are told apart by their
// numbers alone, also where an entry's tail opens the next page; a number at
// the start of a line of prose that follows no entry goes on with its
// sentence.
void TestParagraphSplitter::numberedReferencesFollowTheirNumbers_data()
{
    QTest::addColumn<QList<QList<TextLine>>>("pages");
    QTest::addColumn<QStringList>("starts");

    QTest::newRow("numbered, no hanging indent") << QList<QList<TextLine>> { {
        line(QStringLiteral("1. Koplan J. The strategic plan for bioterrorism preparedness and"), row(0)),
        line(QStringLiteral("response. Public Health Rep. 2001;116:9-16. [PMID: 11880662]"), row(1)),
        line(QStringLiteral("2. The operational response to SARS. Geneva: World Health"), row(2)),
        line(QStringLiteral("Organization; 2003. Accessed at www.who.int on 12 May 2003."), row(3)),
        line(QStringLiteral("3. Sosin DM. Draft framework for evaluating syndromic surveillance"), row(4)),
        line(QStringLiteral("systems. J Urban Health. 2003;80:i8-13. [PMID: 12791773]"), row(5)),
    } } << QStringList { QStringLiteral("1. Koplan"), QStringLiteral("2. The"), QStringLiteral("3. Sosin") };
    QTest::newRow("bracketed, an entry's tail opens the page") << QList<QList<TextLine>> {
        {
            line(QStringLiteral("[20] A. Smith and B. Jones, Learning to segment roads from"), row(0)),
            line(QStringLiteral("overhead imagery, in Proc. CVPR, 2014."), row(1, 10, 50, 150)),
            line(QStringLiteral("[21] C. Brown, D. White and E. Green, Semantic labelling of"), row(2)),
        },
        {
            line(QStringLiteral("aerial scenes with random fields, in Proc. ICCV, pp. 1-8"), row(0)),
            line(QStringLiteral("[22] F. Black, Road detection in urban areas, 2012"), row(1)),
            line(QStringLiteral("[23] G. Grey, Building footprints from lidar data, 2015."), row(2)),
        },
    } << QStringList { QStringLiteral("[20]"), QStringLiteral("[21]"), QStringLiteral("aerial"), QStringLiteral("[22]"), QStringLiteral("[23]") };
    QTest::newRow("entry closing on the pages that cite it") << QList<QList<TextLine>> { {
        line(QStringLiteral("[16] J. Kuen, X. Kong, G. Wang, and Y. Tan. DelugeNets: Deep"), QRectF(309, 248, 236, 8)),
        line(QStringLiteral("Networks with Efficient and Flexible Cross-Layer Informa-"), QRectF(329, 259, 216, 8),
            true),
        line(QStringLiteral("tion Inflows. In International Conference on Computer Vi-"), QRectF(329, 270, 216, 8),
            true),
        line(QStringLiteral("sion (ICCV), 2017. 3"), QRectF(329, 281, 76, 8)),
        line(QStringLiteral("[17] N. Kussul, M. Lavreniuk, S. Skakun, and A. Shelestov. Deep"),
            QRectF(309, 294, 236, 8)),
        line(QStringLiteral("Learning Classification of Land Cover and Crop Types."), QRectF(329, 305, 216, 8)),
    } } << QStringList { QStringLiteral("[16]"), QStringLiteral("[17]") };
    // A dotted number opens an entry whatever word follows it, where it
    // follows the last ("56. Talan" | "57. van Casteren" | "58. 121 Cities").
    QTest::newRow("numbered, entries opening in lower case or a number") << QList<QList<TextLine>> { {
        line(QStringLiteral("56. Talan DA, Moran GJ. An emergency department sentinel network."), row(0)),
        line(QStringLiteral("Ann Emerg Med. 1998;32:703-11. [PMID: 9832668]"), row(1)),
        line(QStringLiteral("57. van Casteren V, Leurquin P. Eurosentinel: development of an"), row(2)),
        line(QStringLiteral("international sentinel network. Methods Inf Med. 1992;31:147-52."), row(3)),
        line(QStringLiteral("58. 121 Cities Mortality Reporting System: History. Centers for"), row(4)),
        line(QStringLiteral("Disease Control and Prevention. Accessed on 21 September 2001."), row(5)),
    } } << QStringList { QStringLiteral("56. Talan"), QStringLiteral("57. van"), QStringLiteral("58. 121") };
    // Under hanging first lines, an entry's last line of numbers and the
    // pages that cite it, alone on their line under the year, are no
    // formula; the next entry, all initials, is no formula either.
    QTest::newRow("bracketed, hanging, numbers on the last lines") << QList<QList<TextLine>> { {
        line(QStringLiteral("[3] A. Barak and O. La\u2019adan. The MOSIX multicomputer"), QRectF(58, 57, 234, 9)),
        line(QStringLiteral("operating system for high performance cluster"), QRectF(73, 68, 186, 9)),
        line(QStringLiteral("computing. Future Generation Computer Systems,"), QRectF(73, 78, 203, 9)),
        line(QStringLiteral("13(4\u20135):361\u2013372, Mar. 1998."), QRectF(73, 88, 114, 9)),
        line(QStringLiteral("[4] H. Casanova, G. Obertelli, F. Berman, and R. Wolski."), QRectF(58, 100, 233, 9)),
        line(QStringLiteral("The AppLeS parameter sweep template: User-level"), QRectF(73, 110, 206, 9)),
        line(QStringLiteral("middleware for the grid. In Proc. of SuperComputing,"), QRectF(73, 121, 215, 9)),
        line(QStringLiteral("Nov 2000."), QRectF(73, 131, 40, 9)),
        line(QStringLiteral("[5] J. Long, E. Shelhamer, and T. Darrell. Fully Convolutional"), QRectF(58, 142, 236, 9)),
        line(QStringLiteral("Networks for Semantic Segmentation. In IEEE Conference"), QRectF(73, 153, 216, 9)),
        line(QStringLiteral("on Computer Vision and Pattern Recognition (CVPR), 2015."), QRectF(73, 164, 216, 9)),
        line(QStringLiteral("2, 4, 5"), QRectF(73, 175, 22, 9)),
        line(
            QStringLiteral("[6] X. Ma, Z. Dai, Z. He, J. Ma, Y. Wang, and Y. Wang. Learning"), QRectF(58, 186, 236, 9)),
        line(QStringLiteral("Traffic as Images. Sensors, 2017. 1"), QRectF(73, 197, 140, 9)),
    } } << QStringList { QStringLiteral("[3]"), QStringLiteral("[4]"), QStringLiteral("[5]"), QStringLiteral("[6]") };
    QTest::newRow("number in prose") << QList<QList<TextLine>> { {
        line(QStringLiteral("The dose was raised in three steps of one milligram from"), row(0)),
        line(QStringLiteral("2. Patients who reacted were kept on the lower dose for a"), row(1)),
        line(QStringLiteral("week before the next step was taken."), row(2, 10, 50, 120)),
    } } << QStringList { QStringLiteral("The dose") };
}

void TestParagraphSplitter::numberedReferencesFollowTheirNumbers()
{
    QFETCH(QList<QList<TextLine>>, pages);
    QFETCH(QStringList, starts);
    BlockList blocks;
    for (qsizetype page = 0; page < pages.size(); ++page)
        ParagraphSplitter::appendPageBlocks(pages.at(page), int(page), blocks);
    const QStringList found = texts(blocks);
    QCOMPARE(found.size(), starts.size());
    for (qsizetype i = 0; i < starts.size(); ++i)
        QVERIFY2(found.at(i).startsWith(starts.at(i)), qPrintable(found.at(i)));
}

// An entry of a reference list runs on to the next entry, whatever its
// lines end with and however short they stop where the list is set ragged:
// a full stop after an abbreviation or a year, a colon in a title or a web
// address. What a colon announces, set in under it, stands apart.
void TestParagraphSplitter::referenceEntriesRunOnToTheNext_data()
{
    QTest::addColumn<QList<TextLine>>("lines");
    QTest::addColumn<QStringList>("starts");

    QTest::newRow("bracketed, hanging, a short first line ending a sentence") << QList<TextLine> {
        line(QStringLiteral("[7] P. Dutot, G. Mounie, and D. Trystram. Handbook"), QRectF(58, 218, 227, 9)),
        line(QStringLiteral("of Scheduling, chapter Scheduling Parallel Tasks."), QRectF(73, 228, 200, 9)),
        line(QStringLiteral("Approximation Algorithms. CRC Press, 2004. chapter"), QRectF(73, 239, 218, 9)),
        line(QStringLiteral("28 of this book."), QRectF(73, 249, 63, 9)),
        line(QStringLiteral("[8] D. G. Feitelson. Scheduling parallel jobs on clusters."), QRectF(58, 261, 210, 9)),
        line(QStringLiteral("In R. Buyya, editor, High Performance Cluster"), QRectF(73, 271, 190, 9)),
        line(QStringLiteral("Computing, volume 1. Prentice Hall, 1999. Chap. 21."), QRectF(73, 282, 201, 9)),
        line(QStringLiteral("[9] L. A. Hall and J. Wein. Scheduling to minimize average"), QRectF(58, 292, 232, 9)),
        line(QStringLiteral("completion time:"), QRectF(73, 303, 70, 9)),
        line(QStringLiteral("Off-line and on-line approximation algorithms."), QRectF(73, 313, 188, 9)),
        line(QStringLiteral("Mathematics of Operations Research, 22:513\u2013544,"), QRectF(73, 324, 199, 9)),
        line(QStringLiteral("[10] The top500 organization website. http:"), QRectF(58, 334, 200, 9)),
        line(QStringLiteral("//www.top500.org."), QRectF(73, 345, 100, 9)),
    } << QStringList { QStringLiteral("[7]"), QStringLiteral("[8]"), QStringLiteral("[9]"), QStringLiteral("[10]") };
    QTest::newRow("bracketed, ragged, no hang, an abbreviation ends a line") << QList<TextLine> {
        line(QStringLiteral("[4] Picton, T.W. The P300 wave of the human event-related"), QRectF(475, 330, 238, 10)),
        line(QStringLiteral("potential. Clinical Neurophysiology, 9, 4 (1992), 456-479."), QRectF(475, 340, 239, 10)),
        line(QStringLiteral("[5] Antons, J.-N., Schleicher, R., Arndt, S., and Curio, G."), QRectF(475, 375, 233, 10)),
        line(QStringLiteral("Analyzing Speech Quality Perception Using Electroen"), QRectF(475, 385, 239, 10), true),
        line(QStringLiteral("cephalography, IEEE J."), QRectF(475, 396, 110, 10)),
        line(QStringLiteral("Select. Topics Signal Proc., 6, 6 (2012), 721-731."), QRectF(475, 406, 213, 10)),
        line(QStringLiteral("[6] Gaspar, C.M. Electrophysiological measures of sound quality."),
            QRectF(475, 420, 238, 10)),
    } << QStringList { QStringLiteral("[4]"), QStringLiteral("[5]"), QStringLiteral("[6]") };
    // The tail of an entry begun in the column before stands at the
    // column's edge, the next entry's first line out to its left.
    QTest::newRow("author and year, a full first line standing out of the column") << QList<TextLine> {
        line(QStringLiteral("The Galaxy platform for accessible, reproducible and collaborative"),
            QRectF(206, 578, 370, 10)),
        line(QStringLiteral("analyses: 2016 update. Nucleic Acids Research 44(W1):W3\u2013W10."),
            QRectF(206, 593, 370, 10)),
        line(QStringLiteral("Altschul SF, Madden TL, Schaffer AA, Miller W, Lipman DJ. 1997."),
            QRectF(186, 608, 378, 10)),
        line(QStringLiteral("Gapped BLAST and PSI-BLAST: a new generation of protein database"),
            QRectF(206, 623, 335, 10)),
        line(QStringLiteral("search programs. Nucleic Acids Research 25(17):3389\u20133402."),
            QRectF(206, 638, 355, 10)),
        line(QStringLiteral("Alvarez-Ponce D, Aguade M, Rozas J. 2009. Network-level molecular"),
            QRectF(186, 653, 362, 10)),
    } << QStringList { QStringLiteral("The Galaxy"), QStringLiteral("Altschul"), QStringLiteral("Alvarez") };
    // A web address set smaller, in a code font, cut after its scheme.
    QTest::newRow("a web address in a code font, cut after its scheme") << QList<TextLine> {
        measured(QStringLiteral("[1] ISPRS 2D Semantic Labeling Challenge."), QRectF(55, 240, 185, 8), 8),
        measured(QStringLiteral("http:"), QRectF(260, 240, 27, 7), 6),
        measured(QStringLiteral("//www2.isprs.org/commissions/comm3/wg4/"), QRectF(70, 251, 210, 7), 6),
        measured(QStringLiteral("semantic-labeling.html. 4"), QRectF(70, 262, 129, 8), 6),
        measured(
            QStringLiteral("[2] N. Audebert, B. Saux, and S. Lefvre. Beyond RGB: Very"), QRectF(55, 274, 232, 8), 8),
        measured(QStringLiteral("High Resolution Urban Remote Sensing with Multimodal"), QRectF(70, 285, 216, 8), 8),
        measured(QStringLiteral("Deep Networks. ISPRS Journal of Photogrammetry, 2018."), QRectF(70, 296, 216, 8), 8),
    } << QStringList { QStringLiteral("[1]"), QStringLiteral("[2]") };
    QTest::newRow("what a colon announces, set in under it") << QList<TextLine> {
        line(QStringLiteral("Aaron Webb conceived and designed the experiments, wrote the"), QRectF(195, 322, 310, 10)),
        line(QStringLiteral("paper, reviewed drafts of the paper."), QRectF(195, 337, 308, 10)),
        line(QStringLiteral("The following information was supplied regarding availability:"),
            QRectF(184, 376, 294, 10)),
        line(QStringLiteral("GitHub: https://github.com/example/tool."), QRectF(196, 391, 205, 10)),
    } << QStringList { QStringLiteral("Aaron"), QStringLiteral("The following"), QStringLiteral("GitHub") };
}

void TestParagraphSplitter::referenceEntriesRunOnToTheNext()
{
    QFETCH(QList<TextLine>, lines);
    QFETCH(QStringList, starts);
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks(lines, 0, blocks);
    const QStringList found = texts(blocks);
    QVERIFY2(found.size() == starts.size(), qPrintable(found.join(QStringLiteral(" | "))));
    for (qsizetype i = 0; i < starts.size(); ++i)
        QVERIFY2(found.at(i).startsWith(starts.at(i)), qPrintable(found.at(i)));
}

void TestParagraphSplitter::emptyLineBreaksParagraph()
{
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks({ line(QStringLiteral("hyphen-"), row(0), true), line(QString(), row(1)),
                                            line(QStringLiteral("after"), row(2)) },
        0, blocks);
    // The empty line also forgets the pending hyphen.
    QCOMPARE(texts(blocks), (QStringList { QStringLiteral("hyphen-"), QStringLiteral("after") }));
}

// A dash or a symbol whose text was lost keeps its small box among the
// lines of its paragraph; unlike a blank line it does not end the paragraph.
void TestParagraphSplitter::glyphWithoutTextKeepsParagraph()
{
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks({ line(QStringLiteral("the ordering mismatch of Figure 1 only"), row(0)),
                                            line(QString(), QRectF(180, 107, 2, 6), true),
                                            line(QStringLiteral("happens when the path follows S2."), row(1)) },
        0, blocks);
    QCOMPARE(texts(blocks),
        QStringList { QStringLiteral("the ordering mismatch of Figure 1 only happens when the path follows S2.") });
}

void TestParagraphSplitter::textGoesOnUnderFloat_data()
{
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("under");
    QTest::addColumn<double>("underTop");
    QTest::addColumn<int>("blockCount");

    const QString open = QStringLiteral("science. Her interests are in data");
    QTest::newRow("sentence goes on under the portrait")
        << open << QStringLiteral("security and privacy.") << 118.0 << 1;
    QTest::newRow("sentence ended beside it") << QStringLiteral("science. Her interests are in data.")
                                              << QStringLiteral("security and privacy.") << 118.0 << 2;
    QTest::newRow("a new sentence under it") << open << QStringLiteral("Security and privacy.") << 118.0 << 2;
    QTest::newRow("a line further down") << open << QStringLiteral("security and privacy.") << 126.0 << 2;
}

// A biography set beside its author's portrait goes on under the portrait
// at the column's left edge, further left than the lines beside it.
void TestParagraphSplitter::textGoesOnUnderFloat()
{
    QFETCH(QString, last);
    QFETCH(QString, under);
    QFETCH(double, underTop);
    QFETCH(int, blockCount);
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks(
        { measured(QStringLiteral("Jane Doe is a professor of computer"), QRectF(130, 100, 120, 8), 8),
            measured(last, QRectF(130, 109, 120, 8), 8), measured(under, QRectF(50, underTop, 80, 8), 8) },
        0, blocks);
    QCOMPARE(blocks.size(), blockCount);
}

// The text layer reads a fraction's pieces one by one across the height of
// the display: the numerator, the name left of the relation, a function's
// name with its sign, the denominator. A name among them ("exp") is no text
// that goes on the sentence; the display stays whole and the sentence runs
// through it.
void TestParagraphSplitter::formulaPiecesBesideEachOtherStayInSentence()
{
    const QList<TextLine> page { measured(QStringLiteral("Body text that runs on over the full column"), row(0), 10),
        measured(QStringLiteral("of the text whose density function is"), row(1, 10, 50, 150), 10),
        measured(QStringLiteral("1"), QRectF(150, 127, 5, 9), 9),
        measured(QStringLiteral("|x \u2212 m|"), QRectF(190, 126, 28, 10), 10),
        measured(QStringLiteral("f (x) ="), QRectF(100, 133, 30, 10), 10),
        measured(QStringLiteral("exp \u2212"), QRectF(160, 133, 28, 10), 10),
        measured(QStringLiteral("2b"), QRectF(148, 141, 9, 10), 10),
        measured(QStringLiteral("b"), QRectF(200, 141, 5, 10), 10),
        measured(QStringLiteral("where m is the location of its peak and"), row(5), 10),
        measured(QStringLiteral("b its scale."), row(6, 10, 50, 60), 10) };
    const QStringList all = texts(ParagraphSplitter::splitPages({ page }));
    QCOMPARE(all.size(), 1);
    QVERIFY2(all.first().contains(QStringLiteral("f (x) = exp \u2212 2b b where m")), qPrintable(all.join(u'|')));
}

// A root or a sum over the line that holds its relation stands as far in as
// that line, alone under a gap: it opens the display, no block of its own.
// Its glyphs come out as letters ("sP n" for a root over a sum), but as no
// word.
void TestParagraphSplitter::rootOverRelationIsOneDisplay()
{
    const QList<TextLine> page { measured(QStringLiteral("Body text that runs on over the full column"), row(0), 10),
        measured(QStringLiteral("where the mean and the spread are"), row(1, 10, 50, 150), 10),
        measured(QStringLiteral("X = \u2211 xi / n,"), QRectF(110, 128, 80, 10), 10),
        measured(QStringLiteral("sP n"), QRectF(110, 150, 20, 10), 10),
        measured(QStringLiteral("S = xj2 \u2212 X2 . (4)"), QRectF(130, 156, 120, 10), 10),
        measured(QStringLiteral("The spread is never negative."), row(7), 10) };
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks(page, 0, blocks);
    QCOMPARE(texts(blocks).mid(1),
        (QStringList { QStringLiteral("X = \u2211 xi / n,"), QStringLiteral("sP n S = xj2 \u2212 X2 . (4)"),
            QStringLiteral("The spread is never negative.") }));
}

void TestParagraphSplitter::heightChangeStartsBlock_data()
{
    QTest::addColumn<double>("change");
    QTest::addColumn<int>("blockCount");

    // Median of the page is 10; a change above 3.5 starts a block.
    QTest::newRow("by 3 joins") << 3.0 << 1;
    QTest::newRow("by 4 splits") << 4.0 << 2;
    QTest::newRow("smaller by 4 splits") << -4.0 << 2;
}

void TestParagraphSplitter::heightChangeStartsBlock()
{
    QFETCH(double, change);
    QFETCH(int, blockCount);
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks(
        { line(QStringLiteral("a"), row(0)), line(QStringLiteral("b"), row(1)), line(QStringLiteral("c"), row(2)),
            line(QStringLiteral("D"), row(3, 10 + change)) },
        0, blocks);
    QCOMPARE(blocks.size(), blockCount);
}

void TestParagraphSplitter::horizontalOverlapDecides_data()
{
    QTest::addColumn<double>("overlap");
    QTest::addColumn<int>("blockCount");

    QTest::newRow("exactly half the narrower") << 50.0 << 2;
    QTest::newRow("one more point") << 51.0 << 1;
}

void TestParagraphSplitter::horizontalOverlapDecides()
{
    QFETCH(double, overlap);
    QFETCH(int, blockCount);
    // Line of 100 points at x 0, next line of 200 points starting at 100 - overlap.
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks({ line(QStringLiteral("upper"), QRectF(0, 100, 100, 10)),
                                            line(QStringLiteral("lower"), QRectF(100 - overlap, 112, 200, 10)) },
        0, blocks);
    QCOMPARE(blocks.size(), blockCount);
}

void TestParagraphSplitter::linesWithoutGeometry()
{
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks(
        { line(QStringLiteral("first line")), line(QStringLiteral("still first.")), line(QStringLiteral("second")),
            line(QString()), line(QStringLiteral("third")) },
        0, blocks);
    QCOMPARE(texts(blocks),
        (QStringList { QStringLiteral("first line still first."), QStringLiteral("second"), QStringLiteral("third") }));
    for (const Block &b : std::as_const(blocks)) {
        QVERIFY(b.bbox.isNull());
        QCOMPARE(b.kind, int(Block::Paragraph));
    }
}

void TestParagraphSplitter::idsContinueAcrossPages()
{
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks(
        { line(QStringLiteral("One."), row(0, 10, 50, 40)), line(QStringLiteral("Two."), row(1, 10, 50, 100)) }, 0,
        blocks);
    ParagraphSplitter::appendPageBlocks({ line(QStringLiteral("Three."), row(0, 10, 50, 40)) }, 1, blocks);
    QCOMPARE(blocks.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(blocks.at(i).id, i);
        QCOMPARE(blocks.at(i).ord, i);
        QVERIFY(blocks.at(i).sourceVisible && blocks.at(i).translationVisible);
        QCOMPARE(blocks.at(i).translationStatus, int(Block::Idle));
    }
    QCOMPARE(blocks.at(2).page, 1);
}

void TestParagraphSplitter::classifyBlock_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("maxHeight");
    QTest::addColumn<double>("median");
    QTest::addColumn<int>("kind");

    const QString tail250 = QString(246, u'x');
    QTest::newRow("numbered but long") << QStringLiteral("3.1 A") + tail250 << 10.0 << 10.0 << 0;
    QTest::newRow("long caption") << QStringLiteral("Figure 2") + tail250 << 10.0 << 10.0 << 2;
    QTest::newRow("caption abbreviated") << QStringLiteral("Tab. 3: results") << 10.0 << 10.0 << 2;
    QTest::newRow("caption without space") << QStringLiteral("Table2: accuracy") << 10.0 << 10.0 << 2;
    QTest::newRow("caption label before its title") << QStringLiteral("Fig. 12 Template") << 10.0 << 10.0 << 2;
    // A sentence of the text that opens with a figure's number.
    QTest::newRow("sentence about a figure") << QStringLiteral("Figure 3 presents the syntax") << 10.0 << 10.0 << 0;
    QTest::newRow("sentence about a table") << QStringLiteral("Table 12 lists the runs") << 10.0 << 10.0 << 0;
    QTest::newRow("caption needs a digit") << QStringLiteral("Figure shows") << 10.0 << 10.0 << 0;
    QTest::newRow("numbered heading") << QStringLiteral("3.2.1 Method Details") << 10.0 << 10.0 << 1;
    QTest::newRow("numbered needs capital") << QStringLiteral("3 apples fell") << 10.0 << 10.0 << 0;
    // A formula's broken glyphs after a number name no section.
    QTest::newRow("number before a symbol") << QStringLiteral("2 X") << 10.0 << 10.0 << 0;
    QTest::newRow("number before glyphs") << QStringLiteral("2000 Re") << 10.0 << 10.0 << 0;
    QTest::newRow("roman heading") << QStringLiteral("IV. Results") << 10.0 << 10.0 << 1;
    QTest::newRow("roman out of range") << QStringLiteral("XIII. Results and more") << 10.0 << 10.0 << 0;
    QTest::newRow("section name") << QStringLiteral("Related Work") << 10.0 << 10.0 << 1;
    QTest::newRow("section name in capitals") << QStringLiteral("RELATED WORK") << 10.0 << 10.0 << 0;
    QTest::newRow("section name lower case w") << QStringLiteral("Related work") << 10.0 << 10.0 << 0;
    const QString text119 = u'A' + QString(118, u'a');
    QTest::newRow("119 chars at 11.7") << text119 << 11.7 << 10.0 << 0;
    QTest::newRow("119 chars at 11.9") << text119 << 11.9 << 10.0 << 1;
    QTest::newRow("120 chars at 11.9") << text119 + u'a' << 11.9 << 10.0 << 0;
    QTest::newRow("no median") << QStringLiteral("short") << 30.0 << 0.0 << 0;
    const QString footnote = QStringLiteral("1 The data are available from the authors on request.");
    QTest::newRow("numbered footnote in small print") << footnote << 7.8 << 10.0 << 0;
    QTest::newRow("numbered footnote at body size") << footnote << 10.0 << 10.0 << 0;
    QTest::newRow("numbered note without full stop") << QStringLiteral("2 Code at example.org") << 7.8 << 10.0 << 0;
    // Small caps: most glyphs of the title are set smaller than the body's.
    QTest::newRow("roman title in small caps") << QStringLiteral("II. Related Work") << 7.8 << 10.0 << 1;
    QTest::newRow("number with a full stop") << QStringLiteral("3. RESULTS AND DISCUSSION") << 10.0 << 10.0 << 1;
    QTest::newRow("number with a full stop in small print") << QStringLiteral("3. Code and data") << 7.8 << 10.0 << 0;
    QTest::newRow("numbered title with full stop") << QStringLiteral("1 Introduction.") << 10.0 << 10.0 << 1;
    QTest::newRow("larger numbered title") << QStringLiteral("4 Results and Discussion") << 12.0 << 10.0 << 1;
    QTest::newRow("lettered subsection title") << QStringLiteral("B. Route Maintenance") << 10.0 << 10.0 << 1;
    QTest::newRow("initial of a name") << QStringLiteral("J. Smith") << 10.0 << 10.0 << 0;
    // The broken glyphs of a display formula set large are no title.
    QTest::newRow("equation number in private glyphs") << QStringLiteral("\u00F01\u00DE") << 14.0 << 10.0 << 0;
    QTest::newRow("formula set large") << QStringLiteral("S = 2 + x") << 14.0 << 10.0 << 0;
    // A sentence going on at a page's top, its lines made tall by maths.
    QTest::newRow("sentence going on, tall by its symbols")
        << QStringLiteral("with parameter \u03B1 \u2208 (0, 1), denoted by DL(\u03B1), if for all k \u2208 Z,") << 12.6
        << 9.6 << 0;
}

void TestParagraphSplitter::classifyBlock()
{
    QFETCH(QString, text);
    QFETCH(double, maxHeight);
    QFETCH(double, median);
    QFETCH(int, kind);
    QCOMPARE(ParagraphSplitter::classifyBlock(text, maxHeight, median), kind);
}

void TestParagraphSplitter::titleOnItsOwnLine_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<double>("titleWidth");
    QTest::addColumn<QString>("next");
    QTest::addColumn<bool>("heading");

    const QString body = QStringLiteral("Eight young adults took part in the study and");
    // Known by their words, however wide they are set.
    QTest::newRow("lettered title") << QStringLiteral("B. Route maintenance") << 150.0 << body << true;
    QTest::newRow("section name in capitals") << QStringLiteral("ACKNOWLEDGEMENTS") << 150.0 << body << true;
    // A subsection title in bold or italics at body size.
    QTest::newRow("short line of words over wider body") << QStringLiteral("Participants") << 60.0 << body << true;
    QTest::newRow("two-word title") << QStringLiteral("Selectivity with optimal stimulation pattern") << 110.0 << body
                                    << true;
    QTest::newRow("line as wide as the body")
        << QStringLiteral("Selectivity with optimal stimulation pattern") << 190.0 << body << false;
    QTest::newRow("body goes on in lower case")
        << QStringLiteral("Participants") << 60.0 << QStringLiteral("and eight young adults took part in the") << false;
    QTest::newRow("line ends in a comma") << QStringLiteral("Participants,") << 60.0 << body << false;
    QTest::newRow("symbols are no title") << QStringLiteral("X = 2 Y") << 40.0 << body << false;
    // Numbered titles that the section-title pattern does not take.
    QTest::newRow("numbered title with a comma")
        << QStringLiteral("3 Explicit calculations for SL(2, R)") << 110.0 << body << true;
    QTest::newRow("number with a parenthesis") << QStringLiteral("1) Static network") << 70.0 << body << true;
}

// A title set on a line of its own is a heading block, not the first words
// of the paragraph under it.
void TestParagraphSplitter::titleOnItsOwnLine()
{
    QFETCH(QString, title);
    QFETCH(double, titleWidth);
    QFETCH(QString, next);
    QFETCH(bool, heading);
    QList<TextLine> lines { line(QStringLiteral("The paragraph before runs across the column"), row(0)),
        line(QStringLiteral("and ends here."), row(1, 10, 50, 80)), line(title, row(2, 10, 50, titleWidth)),
        line(next, row(3)), line(QStringLiteral("goes on down the column to its end."), row(4, 10, 50, 150)) };
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks(lines, 0, blocks);
    QCOMPARE(blocks.size(), heading ? 3 : 2);
    QCOMPARE(blocks.at(1).kind == Block::Heading, heading);
    QCOMPARE(blocks.at(1).text == title, heading);
}

// A numbered title too long for its line is hyphenated there; its second
// line, set under the title's words, is the rest of the title.
void TestParagraphSplitter::titleCutInsideAWordGoesOn()
{
    const QList<TextLine> lines { line(QStringLiteral("The paragraph before runs across the column"), row(0)),
        line(QStringLiteral("and ends here."), row(1, 10, 50, 80)),
        line(QStringLiteral("3. A NEW BICRITERIA EFFICIENT SO"), row(2), true),
        line(QStringLiteral("LUTION"), row(3, 10, 71, 40)), line(QStringLiteral("3.1 Rationale"), row(4, 10, 50, 60)),
        line(QStringLiteral("Studying some extreme instances and their"), row(5)),
        line(QStringLiteral("schedules gave us an insight."), row(6, 10, 50, 150)) };
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks(lines, 0, blocks);
    QCOMPARE(texts(blocks),
        (QStringList { QStringLiteral("The paragraph before runs across the column and ends here."),
            QStringLiteral("3. A NEW BICRITERIA EFFICIENT SOLUTION"), QStringLiteral("3.1 Rationale"),
            QStringLiteral("Studying some extreme instances and their schedules gave us an insight.") }));
    QCOMPARE(blocks.at(1).kind, Block::Heading);
    QCOMPARE(blocks.at(2).kind, Block::Heading);
}

void TestParagraphSplitter::styledTitleStandsApart_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<double>("gapAbove");
    QTest::addColumn<QStringList>("title");
    QTest::addColumn<QList<double>>("widths");
    QTest::addColumn<double>("titleHeight");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QStringList>("headings");

    const QString ends = QStringLiteral("which are described in detail elsewhere (7).");
    const QString body = QStringLiteral("We searched three sources for relevant reports:");
    const QString one = QStringLiteral("Literature Sources and Search Strategies");
    // Bold or another size: the body glyphs of the title are of another
    // height than the body's, above or below it.
    QTest::newRow("one line in bold") << ends << 0.0 << QStringList { one } << QList<double> { 150 } << 9.5 << body
                                      << QStringList { one };
    QTest::newRow("one line set larger") << ends << 0.0 << QStringList { one } << QList<double> { 150 } << 11.5 << body
                                         << QStringList { one };
    QTest::newRow("the body's style: no title")
        << ends << 0.0 << QStringList { QStringLiteral("Literature sources and search strategies") }
        << QList<double> { 150 } << 10.0 << body << QStringList {};
    // Italics keep the body's height: a title shows by its title case over
    // the indented line under it.
    QTest::newRow("title case in the body's style")
        << ends << 0.0 << QStringList { one } << QList<double> { 150 } << 10.0 << body << QStringList { one };
    const QStringList wrapped { QStringLiteral("Surveillance Systems Designed for Bioterrorism-Related"),
        QStringLiteral("Diseases or Syndromes") };
    QTest::newRow("one title over two lines")
        << ends << 0.0 << wrapped << QList<double> { 195, 85 } << 9.5 << body << QStringList { wrapped.join(u' ') };
    QTest::newRow("one title over two lines in the body's style")
        << ends << 0.0 << wrapped << QList<double> { 195, 85 } << 10.0 << body << QStringList { wrapped.join(u' ') };
    // Its last line, one short word, stands clear of the indented body line.
    const QStringList shortEnd { QStringLiteral("Surveillance Systems Collecting Zoonotic and Animal Disease"),
        QStringLiteral("Data") };
    QTest::newRow("a title ending in one short word")
        << ends << 0.0 << shortEnd << QList<double> { 195, 10 } << 8.5 << body << QStringList { shortEnd.join(u' ') };
    const QStringList stacked { QStringLiteral("Experiment"), QStringLiteral("Task and stimuli") };
    QTest::newRow("a title over a subtitle")
        << ends << 0.0 << stacked << QList<double> { 50, 70 } << 11.5 << body << stacked;
    const QStringList numbered { QStringLiteral("1. INTRODUCTION"), QStringLiteral("1.1 Cluster computing") };
    QTest::newRow("a numbered title over another")
        << ends << 0.0 << numbered << QList<double> { 140, 150 } << 11.5 << body << numbered;
    const QStringList lower { QStringLiteral("Differential Kinetics of Rab5 and Rab7 on Endocytosis"),
        QStringLiteral("in Oocytes") };
    QTest::newRow("a title going on in lower case")
        << ends << 0.0 << lower << QList<double> { 195, 45 } << 9.5 << body << QStringList { lower.join(u' ') };
    const QStringList numberedOn { QStringLiteral("7 Generation confidence and generation"),
        QStringLiteral("quality") };
    QTest::newRow("a numbered title over two lines") << ends << 0.0 << numberedOn << QList<double> { 190, 40 } << 11.5
                                                     << body << QStringList { numberedOn.join(u' ') };
    const QStringList named { QStringLiteral("Methods"), QStringLiteral("Questionnaire") };
    QTest::newRow("a section name over a subtitle")
        << ends << 0.0 << named << QList<double> { 45, 75 } << 11.5 << body << named;
    QTest::newRow("two long lines are a paragraph")
        << ends << 0.0
        << QStringList { QStringLiteral("In order to maintain consistency in this expansion the masses and wave"),
               QStringLiteral("Functions should be calculated one order at a time as the others") }
        << QList<double> { 195, 190 } << 9.5 << body << QStringList {};
    const QString keywords = QStringLiteral("mobile phones; test method");
    QTest::newRow("a blank line under a list of keywords")
        << keywords << 12.0 << QStringList { QStringLiteral("General Terms") } << QList<double> { 70 } << 11.5 << body
        << QStringList { QStringLiteral("General Terms") };
    QTest::newRow("line before runs on") << keywords << 0.0 << QStringList { one } << QList<double> { 150 } << 9.5
                                         << body << QStringList {};
    QTest::newRow("a sentence in bold") << ends << 0.0
                                        << QStringList { QStringLiteral("Some systems were never evaluated.") }
                                        << QList<double> { 150 } << 9.5 << body << QStringList {};
    QTest::newRow("body under it goes on in lower case")
        << ends << 0.0 << QStringList { one } << QList<double> { 150 } << 9.5
        << QStringLiteral("were searched in three sources for all") << QStringList {};
    QTest::newRow("an address is no title")
        << ends << 0.0 << QStringList { QStringLiteral("Ana.Okafor@northfield.edu") } << QList<double> { 120 } << 9.5
        << body << QStringList {};
}

// A subsection title on a line of its own, told from the body only by its
// style, is a heading: not the last words of the paragraph above it, nor the
// first words of the one under it ("Participants Eight young ...").
void TestParagraphSplitter::styledTitleStandsApart()
{
    QFETCH(QString, before);
    QFETCH(double, gapAbove);
    QFETCH(QStringList, title);
    QFETCH(QList<double>, widths);
    QFETCH(double, titleHeight);
    QFETCH(QString, next);
    QFETCH(QStringList, headings);
    // A justified column: the sentence before ends on a full line, and the
    // title stands flush with it, as close as its lines.
    QList<TextLine> lines { measured(QStringLiteral("The paragraph before runs across the column"), row(0), 10),
        measured(before, row(1), 10) };
    int r = 2;
    for (qsizetype i = 0; i < title.size(); ++i, ++r)
        lines.append(measured(title.at(i), row(r, 10, 50, widths.at(i)).translated(0, gapAbove), titleHeight));
    lines.append(measured(next, row(r++, 10, 62, 188).translated(0, gapAbove), 10));
    lines.append(measured(
        QStringLiteral("goes on down the column to its end."), row(r, 10, 50, 150).translated(0, gapAbove), 10));
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks(lines, 0, blocks);
    QStringList found;
    for (const Block &b : std::as_const(blocks)) {
        if (b.kind == Block::Heading)
            found.append(b.text);
    }
    QCOMPARE(found, headings);
    if (!headings.isEmpty())
        QCOMPARE(blocks.last().text, next + QStringLiteral(" goes on down the column to its end."));
}

// The text layer reads the rows of a table in the left half of the page
// between the lines of the right column, by their height on the page: the
// column's sentence still reads whole, and the table after it.
void TestParagraphSplitter::tableBesideColumnDoesNotCutSentence()
{
    const QList<TextLine> lines { line(QStringLiteral("The ideal data sets were those with a long"), row(0, 10, 300)),
        line(QStringLiteral("record before and after the treatment"), row(1, 10, 300)),
        line(QStringLiteral("1282 1436 1504"), QRectF(120, 114, 70, 12)),
        line(QStringLiteral("and a plantation on most of the catchment. In"), row(2, 10, 300)),
        line(QStringLiteral("67 75 86"), QRectF(120, 137, 70, 8)),
        line(QStringLiteral("P. patula"), QRectF(120, 147, 40, 8)),
        line(QStringLiteral("reality, these criteria were not easy to meet."), row(3, 10, 300, 150)) };
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks(lines, 0, blocks);
    QVERIFY(!blocks.isEmpty());
    QCOMPARE(blocks.first().text,
        QStringLiteral("The ideal data sets were those with a long record before and after the treatment and a "
                       "plantation on most of the catchment. In reality, these criteria were not easy to meet."));
    QVERIFY2(blocks.last().text.contains(QStringLiteral("P. patula")), qPrintable(blocks.last().text));
}

QString TestParagraphSplitter::writeSingleColumn()
{
    const QString path = m_dir.filePath(QStringLiteral("single.pdf"));
    if (QFile::exists(path))
        return path;
    PdfFixtures::Page first { { 72, 80, 24, QStringLiteral("A Study of Things") } };
    first += PdfFixtures::bodyColumn(72, 110, 400, 12, 1);
    first.append({ 72, 300, 10, QStringLiteral("Figure 1. The first figure shows a thing.") });
    PdfFixtures::Page second { { 72, 80, 10, QStringLiteral("Table 2: Numbers of things.") } };
    second.append({ 72, 110, 24, QStringLiteral("Conclusion") });
    second += PdfFixtures::bodyColumn(72, 140, 400, 5, 2);
    PdfFixtures::writeHandPdf(path, { first, second });
    return path;
}

void TestParagraphSplitter::singleColumnDocument()
{
    PdfTextDocument document;
    QCOMPARE(document.load(writeSingleColumn()), PdfTextDocument::Error::None);
    const BlockList blocks = ParagraphSplitter::extract(document, 0, {});
    QVERIFY2(blocks.size() >= 6, qPrintable(texts(blocks).join(u'\n')));

    QCOMPARE(blocks.first().text, QStringLiteral("A Study of Things"));
    QCOMPARE(blocks.first().kind, int(Block::Heading)); // taller than the page's lines
    QCOMPARE(blocks.at(1).kind, int(Block::Paragraph));
    QVERIFY(blocks.at(1).text.endsWith(u'.'));

    auto find = [&blocks](const QString &start) {
        for (const Block &b : blocks) {
            if (b.text.startsWith(start))
                return b;
        }
        return Block {};
    };
    const Block figure = find(QStringLiteral("Figure 1."));
    QCOMPARE(figure.kind, int(Block::Caption));
    QCOMPARE(figure.page, 0);
    const Block table = find(QStringLiteral("Table 2"));
    QCOMPARE(table.kind, int(Block::Caption));
    QCOMPARE(table.page, 1);
    QCOMPARE(find(QStringLiteral("Conclusion")).text, QStringLiteral("Conclusion"));

    int page = 0;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const Block &b = blocks.at(i);
        QCOMPARE(b.id, int(i));
        QCOMPARE(b.ord, int(i));
        QVERIFY(b.page >= page);
        page = b.page;
        QVERIFY(!b.bbox.isEmpty());
        QVERIFY(!b.text.contains(u'\n'));
    }
    QCOMPARE(page, 1);
}

void TestParagraphSplitter::twoColumnsKeepReadingOrder()
{
    const QString path = m_dir.filePath(QStringLiteral("columns.pdf"));
    QVERIFY(PdfFixtures::writeTextPdf(path, PdfFixtures::twoColumnDocument(2)));
    PdfTextDocument document;
    QCOMPARE(document.load(path), PdfTextDocument::Error::None);
    const BlockList blocks = ParagraphSplitter::extract(document, 0, {});

    QStringList headings;
    for (const Block &b : blocks) {
        // No block reaches across the gutter between x 294 and 318.
        QVERIFY2(b.bbox.right() < 300 || b.bbox.left() > 310, qPrintable(b.text));
        QVERIFY(b.text.size() > 3);
        if (b.kind == Block::Heading)
            headings.append(b.text);
    }
    QCOMPARE(headings,
        (QStringList { QStringLiteral("1 Left Section"), QStringLiteral("2 Right Section"),
            QStringLiteral("3 Left Section"), QStringLiteral("4 Right Section") }));
    // The left column is read before the right one.
    const qsizetype rightHeading = texts(blocks).indexOf(QStringLiteral("2 Right Section"));
    for (qsizetype i = 0; i < rightHeading; ++i)
        QVERIFY(blocks.at(i).bbox.right() < 300);
}

void TestParagraphSplitter::cancelBeforeThirdPageGivesNothing()
{
    const QString path = m_dir.filePath(QStringLiteral("columns4.pdf"));
    QVERIFY(PdfFixtures::writeTextPdf(path, PdfFixtures::twoColumnDocument(4)));
    PdfTextDocument document;
    QCOMPARE(document.load(path), PdfTextDocument::Error::None);
    int asked = 0;
    QList<int> progress;
    const BlockList blocks = ParagraphSplitter::extract(
        document, 0, [&asked] { return ++asked == 3; }, [&progress](int done, int) { progress.append(done); });
    QVERIFY(blocks.isEmpty());
    QCOMPARE(asked, 3);
    QCOMPARE(progress, (QList<int> { 1, 2 }));
}

void TestParagraphSplitter::asyncRunReportsProgressAndResult()
{
    const QString path = writeSingleColumn();
    QFutureWatcher<ParagraphSplitter::FileResult> watcher;
    QSignalSpy progress(&watcher, &QFutureWatcherBase::progressValueChanged);
    QSignalSpy finished(&watcher, &QFutureWatcherBase::finished);
    QElapsedTimer timer;
    timer.start();
    watcher.setFuture(ParagraphSplitter::extractFileAsync(path, QString(), ParagraphSplitter::OpenPaperPauseMs));
    QVERIFY(finished.wait(10000));
    QVERIFY(timer.elapsed() >= ParagraphSplitter::OpenPaperPauseMs); // one pause before the second page
    QCOMPARE(watcher.future().resultCount(), 1);
    const ParagraphSplitter::FileResult result = watcher.result();
    QVERIFY(result.errorString.isEmpty());
    QVERIFY(!result.canceled);

    PdfTextDocument document;
    document.load(path);
    QCOMPARE(texts(result.blocks), texts(ParagraphSplitter::extract(document, 0, {})));
    QCOMPARE(watcher.progressMaximum(), 2);
    QCOMPARE(watcher.progressValue(), 2);
    QVERIFY(!progress.isEmpty());
}

void TestParagraphSplitter::asyncRunCanBeCancelled()
{
    const QString path = m_dir.filePath(QStringLiteral("columns6.pdf"));
    QVERIFY(PdfFixtures::writeTextPdf(path, PdfFixtures::twoColumnDocument(6)));
    QFutureWatcher<ParagraphSplitter::FileResult> watcher;
    QSignalSpy finished(&watcher, &QFutureWatcherBase::finished);
    // A long pause keeps the run between pages when it is cancelled.
    QFuture<ParagraphSplitter::FileResult> future = ParagraphSplitter::extractFileAsync(path, QString(), 200);
    watcher.setFuture(future);
    QTRY_VERIFY_WITH_TIMEOUT(future.progressValue() >= 1, 5000);
    const int pagesAtCancel = future.progressValue();
    future.cancel();
    QVERIFY(finished.wait(30000));
    // It stops before the next page instead of running through all six
    // (a page may still be under way when the cancel arrives).
    QVERIFY2(future.progressValue() <= pagesAtCancel + 1, qPrintable(QString::number(future.progressValue())));
    QVERIFY(future.isCanceled());
    QCOMPARE(future.resultCount(), 0);
}

void TestParagraphSplitter::badInputGivesClearError_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("create");

    QFile good(writeSingleColumn());
    QVERIFY(good.open(QIODevice::ReadOnly));
    const QByteArray pdf = good.readAll();

    QTest::newRow("zero bytes") << QByteArray() << true;
    QTest::newRow("not a pdf") << QByteArray("This is plain text, not a document.\n") << true;
    QTest::newRow("header only") << QByteArray("%PDF-1.4\n") << true;
    QTest::newRow("truncated") << pdf.left(pdf.size() / 3) << true;
    QTest::newRow("missing file") << QByteArray() << false;
}

void TestParagraphSplitter::badInputGivesClearError()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, create);
    const QString path = m_dir.filePath(QStringLiteral("bad-%1.pdf").arg(QTest::currentDataTag()));
    if (create)
        QVERIFY(PdfFixtures::writeBytes(path, bytes));

    const ParagraphSplitter::FileResult result = ParagraphSplitter::extractFile(path, QString(), 0);
    QVERIFY(result.blocks.isEmpty());
    QVERIFY(!result.canceled);
    if (QByteArray(QTest::currentDataTag()) == "truncated" && result.errorString.isEmpty())
        return; // Qt PDF may recover what precedes the cut; that is not an error.
    QVERIFY(!result.errorString.isEmpty());
    if (!create)
        QCOMPARE(result.errorString, QStringLiteral("File not found."));

    QFutureWatcher<ParagraphSplitter::FileResult> watcher;
    QSignalSpy finished(&watcher, &QFutureWatcherBase::finished);
    watcher.setFuture(ParagraphSplitter::extractFileAsync(path, QString()));
    QVERIFY(finished.wait(5000));
    QCOMPARE(watcher.result().errorString, result.errorString);
    QVERIFY(watcher.result().blocks.isEmpty());
}

void TestParagraphSplitter::dumpDescribesThePipeline()
{
    const QString path = m_dir.filePath(QStringLiteral("dump.pdf"));
    QVERIFY(PdfFixtures::writeHandPdf(path,
        { { { 72, 100, 24, QStringLiteral("Introduction") },
            { 72, 130, 12, QStringLiteral("A line that goes on and on") },
            { 72, 144, 12, QStringLiteral("and ends here.") } } }));
    PdfTextDocument document;
    QCOMPARE(document.load(path), PdfTextDocument::Error::None);
    const QString dump = ParagraphSplitter::dumpExtraction(document);
    const QString ruler(64, u'=');
    QVERIFY(dump.startsWith(ruler + QStringLiteral("\nPage 0\n") + ruler
        + QStringLiteral("\n--- Raw text from QPdfSelection.text() ---\nIntroduction")));
    QVERIFY(dump.contains(QStringLiteral("\n--- end raw text ---\n\n--- Lines after preprocess + poly alignment ---\n"
                                         "  \u00B6 marks lines that end a paragraph; \u00AC marks hyphenated.\n")));
    const QRegularExpression lineRow(
        QStringLiteral("\n  \\[  2\\] \\( {0,6}\\d+\\.\\d, {0,6}\\d+\\.\\d, {0,5}\\d+\\.\\d, {0,4}\\d+\\.\\d\\)   "
                       "\u00B6 \\| and ends here\\.\n"));
    QVERIFY2(lineRow.match(dump).hasMatch(), qPrintable(dump));
    QVERIFY(dump.contains(ruler + QStringLiteral("\nFinal blocks produced by extract()\n") + ruler + u'\n'));
    QVERIFY(dump.contains(QStringLiteral("[#0] page=0 kind=heading bbox=(")));
    QVERIFY(dump.contains(QStringLiteral(" chars=12\nIntroduction\n\n[#1] page=0 kind=paragraph")));
    QVERIFY(dump.endsWith(QStringLiteral("\nA line that goes on and on and ends here.\n\n")));
}

void TestParagraphSplitter::mendsLineShapes_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("blocks");

    QTest::newRow("letter-spaced label") << QStringList { QStringLiteral("R E S E A R C H") }
                                         << QStringList { QStringLiteral("RESEARCH") };
    QTest::newRow("uneven tracking") << QStringList { QStringLiteral("R E S EAR CH") }
                                     << QStringList { QStringLiteral("RESEARCH") };
    QTest::newRow("three initials stay apart")
        << QStringList { QStringLiteral("A B C") } << QStringList { QStringLiteral("A B C") };
    QTest::newRow("short capital words stay apart")
        << QStringList { QStringLiteral("WE DO IT ON TV") } << QStringList { QStringLiteral("WE DO IT ON TV") };
    QTest::newRow("section title between body lines")
        << QStringList { QStringLiteral("the end of a sentence that runs on"), QStringLiteral("Results"),
               QStringLiteral("We explored the data") }
        << QStringList { QStringLiteral("the end of a sentence that runs on"), QStringLiteral("Results"),
               QStringLiteral("We explored the data") };
    QTest::newRow("numbered title before body")
        << QStringList { QStringLiteral("3.1 Methods of measurement"), QStringLiteral("We trained the network") }
        << QStringList { QStringLiteral("3.1 Methods of measurement"), QStringLiteral("We trained the network") };
    QTest::newRow("numbered line inside a sentence") << QStringList {
        QStringLiteral("of the cohort we kept"), QStringLiteral("12 Participants, and then"), QStringLiteral("left it")
    } << QStringList { QStringLiteral("of the cohort we kept 12 Participants, and then left it") };
    QTest::newRow("section word inside a line") << QStringList { QStringLiteral("the Results"),
        QStringLiteral("were clear") } << QStringList { QStringLiteral("the Results were clear") };
}

void TestParagraphSplitter::mendsLineShapes()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, blocks);
    QList<TextLine> input;
    for (qsizetype i = 0; i < lines.size(); ++i)
        input.append(line(lines.at(i), row(int(i))));
    BlockList out;
    ParagraphSplitter::appendPageBlocks(input, 0, out);
    QCOMPARE(texts(out), blocks);
}

void TestParagraphSplitter::wideGapStartsBlock_data()
{
    QTest::addColumn<double>("gap");
    QTest::addColumn<bool>("hyphenated");
    QTest::addColumn<int>("blocks");

    // Lines 10 tall (the median): a gap of 15 still joins, 15.5 splits.
    QTest::newRow("line spacing") << 2.0 << false << 1;
    QTest::newRow("just within") << 15.0 << false << 1;
    QTest::newRow("apart") << 15.5 << false << 2;
    QTest::newRow("apart by a line more") << 20.0 << false << 2;
    // Tall inline maths opens the lines of one paragraph about a line
    // further; the rest of a hyphenated word goes on under it ("the prop-"
    // | "erties described in Lemmas"), not under a figure.
    QTest::newRow("a hyphenated word across maths' gap") << 20.0 << true << 1;
    QTest::newRow("a hyphenated word across a figure") << 40.0 << true << 2;
}

void TestParagraphSplitter::wideGapStartsBlock()
{
    QFETCH(double, gap);
    QFETCH(bool, hyphenated);
    QFETCH(int, blocks);
    const QList<TextLine> lines { line(QStringLiteral("Journal of Things 12:345"), QRectF(50, 40, 200, 10), hyphenated),
        line(QStringLiteral("body text that runs on"), QRectF(50, 50 + gap, 200, 10)),
        line(QStringLiteral("and on"), QRectF(50, 62 + gap, 200, 10)) };
    BlockList out;
    ParagraphSplitter::appendPageBlocks(lines, 0, out);
    QCOMPARE(out.size(), blocks);
}

void TestParagraphSplitter::journalArticleReadsCleanly()
{
    const QString path = m_dir.filePath(QStringLiteral("article.pdf"));
    QVERIFY(PdfFixtures::writeTextPdf(path, PdfFixtures::journalArticle(4)));
    PdfTextDocument document;
    QCOMPARE(document.load(path), PdfTextDocument::Error::None);
    const BlockList blocks = ParagraphSplitter::extract(document, 0, {});
    const QStringList all = texts(blocks);
    const QString joined = all.join(u'\n');

    // Front matter first, in the order it is printed; the journal's rubric
    // over the title is the journal's, not the paper's.
    QVERIFY2(all.size() > 10, qPrintable(joined));
    QVERIFY2(!all.contains(QStringLiteral("RESEARCH")), qPrintable(joined));
    QCOMPARE(all.at(0), QStringLiteral("Signal layers in random linear networks across small and large sample sizes"));
    QCOMPARE(blocks.at(0).kind, int(Block::Heading));
    QCOMPARE(all.at(1), QStringLiteral("Mei Lin, Arjun Rao and Sofia Berg"));
    QCOMPARE(all.at(2), QStringLiteral("Abstract"));
    QVERIFY(all.indexOf(QStringLiteral("Introduction")) > 2);

    // No page furniture; section titles stand alone; hyphens are undone.
    const QRegularExpression furniture(QStringLiteral("Page \\d+ of \\d+|Lin et al\\. Journal"));
    const QRegularExpression brokenWord(QStringLiteral("[a-z]- [a-z]"));
    int results = 0;
    for (const Block &b : blocks) {
        QVERIFY2(!furniture.match(b.text).hasMatch(), qPrintable(b.text));
        QVERIFY2(!brokenWord.match(b.text).hasMatch(), qPrintable(b.text));
        QVERIFY2(!b.text.startsWith(QStringLiteral("Results ")), qPrintable(b.text));
        if (b.text == QStringLiteral("Results")) {
            ++results;
            QCOMPARE(b.kind, int(Block::Heading));
        }
        if (b.page > 0) // below the front matter, no block reaches across the gutter
            QVERIFY2(b.bbox.right() < 300 || b.bbox.left() > 310, qPrintable(b.text));
    }
    QVERIFY(results > 0);
    // The rights line printed once, at the foot of the first page, is the
    // publisher's, not the paper's.
    QVERIFY2(!joined.contains(QStringLiteral("Journal of Applied Things 12:345")), qPrintable(joined));
    for (qsizetype i = 0; i < blocks.size(); ++i)
        QCOMPARE(blocks.at(i).id, int(i));
}

void TestParagraphSplitter::captionUnderTheFiguresLastLabel_data()
{
    QTest::addColumn<bool>("labels");
    QTest::addColumn<bool>("apart");

    // The figure's labels end in one that stops short over the caption.
    QTest::newRow("under the figure's labels") << true << true;
    // A full line of text runs on into the label: one sentence.
    QTest::newRow("after a full line") << false << false;
}

// A caption set close under its figure is a caption of its own, not the end
// of the figure's last label.
void TestParagraphSplitter::captionUnderTheFiguresLastLabel()
{
    QFETCH(bool, labels);
    QFETCH(bool, apart);
    QList<TextLine> page;
    for (int i = 0; i < 10; ++i)
        page.append(
            measured(QStringLiteral("zone heads gather the reports of the nodes in their zone and pass them on"),
                QRectF(312, 400 + 11 * i, 240, 8), 8));
    page.last().text += u'.';
    if (labels) {
        page.append(measured(QStringLiteral("INQUIRY"), QRectF(356.3, 635.6, 31.4, 6.7), 6.7));
        page.append(measured(QStringLiteral("N5"), QRectF(423.6, 635.6, 7.6, 7.1), 7.1));
        page.append(measured(QStringLiteral("Z1"), QRectF(479.6, 635.6, 6.9, 7.1), 7.1));
    } else {
        page.append(
            measured(QStringLiteral("and the message a node sends to ask is drawn in"), QRectF(312, 641.7, 240, 8), 8));
    }
    const QString caption = QStringLiteral("Figure 6. Beacon message for zone head inquiry");
    // After the full line, set as the text is: only the line above differs.
    page.append(labels ? measured(caption, QRectF(353.2, 652.7, 148.4, 6.7), 6.7)
                       : measured(caption, QRectF(312, 652.7, 200, 8), 8));
    const BlockList blocks = ParagraphSplitter::splitPages({ page });
    const QStringList all = texts(blocks);
    QCOMPARE(all.contains(caption), apart);
    if (apart)
        QCOMPARE(blocks.at(all.indexOf(caption)).kind, int(Block::Caption));
}

void TestParagraphSplitter::corpusCaptionsStandApart_data()
{
    QTest::addColumn<QString>("paper");
    QTest::addColumn<QString>("label");

    QTest::newRow("table under its caption") << QStringLiteral("article-onecolumn") << QStringLiteral("Table 1:");
    QTest::newRow("table of an ACL paper") << QStringLiteral("acl-like") << QStringLiteral("Table 1:");
    QTest::newRow("table of an ACM paper") << QStringLiteral("acm-like") << QStringLiteral("Table 1:");
    // A table set sideways, turned so that it is read from its foot up.
    QTest::newRow("turned table") << QStringLiteral("article-twocolumn") << QStringLiteral("Table 1:");
    QTest::newRow("table in a column") << QStringLiteral("table-column") << QStringLiteral("Table 1:");
    QTest::newRow("plot in a column") << QStringLiteral("table-column") << QStringLiteral("Figure 1:");
    QTest::newRow("table over both columns") << QStringLiteral("table-top") << QStringLiteral("Table 1:");
}

// The captions the corpus's pages show are captions of their own, opening
// with their labels.
void TestParagraphSplitter::corpusCaptionsStandApart()
{
    QFETCH(QString, paper);
    QFETCH(QString, label);
    const QString pdf = TestSupport::dataDir() + QStringLiteral("/papers/") + paper + QStringLiteral(".pdf");
    const ParagraphSplitter::FileResult result = ParagraphSplitter::extractFile(pdf, {}, 0);
    QVERIFY(result.errorString.isEmpty());
    const auto caption = std::find_if(result.blocks.cbegin(), result.blocks.cend(),
        [&label](const Block &b) { return b.kind == Block::Caption && b.text.startsWith(label); });
    QVERIFY2(caption != result.blocks.cend(), qPrintable(texts(result.blocks).join(u'\n')));
}

// A plot's axis label over its caption is no title, and the caption under
// it opens a caption of its own.
void TestParagraphSplitter::axisLabelOverACaptionIsNoTitle()
{
    const QList<TextLine> lines { line(QStringLiteral("The paragraph before runs across the column"), row(0)),
        line(QStringLiteral("and ends here."), row(1, 10, 50, 80)),
        line(QStringLiteral("Number of tasks"), row(2, 10, 50, 60)),
        line(QStringLiteral("Figure 5: Performance ratio on 200 processors"), row(3)),
        line(QStringLiteral("goes on down the column to its end."), row(4, 10, 50, 150)) };
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks(lines, 0, blocks);
    for (const Block &b : std::as_const(blocks))
        QVERIFY2(b.kind != Block::Heading, qPrintable(b.text));
    const auto caption = std::find_if(blocks.cbegin(), blocks.cend(),
        [](const Block &b) { return b.text.startsWith(QStringLiteral("Figure 5: Performance ratio")); });
    QVERIFY(caption != blocks.cend());
    QCOMPARE(caption->kind, int(Block::Caption));
}

// Each figure's caption under it is a caption of its own, where the chat's
// caption tool finds it by its label.
void TestParagraphSplitter::figureCaptionsStandApart()
{
    const QString path = m_dir.filePath(QStringLiteral("figures.pdf"));
    QVERIFY(PdfFixtures::writeTextPdf(path, PdfFixtures::journalArticle(8)));
    const ParagraphSplitter::FileResult result = ParagraphSplitter::extractFile(path, {}, 0);
    QVERIFY(result.errorString.isEmpty());
    QStringList captions;
    for (const Block &b : result.blocks) {
        if (b.kind == Block::Caption)
            captions << QStringLiteral("%1: %2").arg(b.page).arg(b.text);
    }
    QStringList dropped;
    for (const ParagraphSplitter::DroppedText &d : result.dropped)
        dropped << QStringLiteral("%1 [%2] %3").arg(d.page).arg(ParagraphSplitter::dropRuleName(d.rule), d.text);
    // What was left out, to tell a caption dropped from one never read.
    const QString seen = captions.join(u'\n') + QStringLiteral("\nleft out:\n") + dropped.join(u'\n');
    const QStringList expected { QStringLiteral("1: Figure 1. Output error of the network across sample sizes."),
        QStringLiteral("4: Figure 4. Output error of the network across sample sizes."),
        QStringLiteral("7: Figure 7. Output error of the network across sample sizes.") };
    QVERIFY2(captions == expected, qPrintable(seen));
}

void TestParagraphSplitter::pageNumbersAreNotText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("dropped");

    QTest::newRow("bare number") << QStringLiteral("7") << true;
    QTest::newRow("page k of n") << QStringLiteral("Page 2 of 9") << true;
    QTest::newRow("lower case") << QStringLiteral("page 3") << true;
    QTest::newRow("k slash n") << QStringLiteral("3/9") << true;
    QTest::newRow("a sentence with a number") << QStringLiteral("Page 2 shows the setup.") << false;
    QTest::newRow("decimal value") << QStringLiteral("3.5") << false;
}

void TestParagraphSplitter::pageNumbersAreNotText()
{
    QFETCH(QString, text);
    QFETCH(bool, dropped);
    const QString path = m_dir.filePath(QStringLiteral("numbers-%1.pdf").arg(QTest::currentDataTag()));
    QVERIFY(PdfFixtures::writeHandPdf(
        path, { { { 72, 100, 12, QStringLiteral("Body text of the page.") }, { 300, 760, 10, text } } }));
    PdfTextDocument document;
    QCOMPARE(document.load(path), PdfTextDocument::Error::None);
    const QStringList all = texts(ParagraphSplitter::extract(document, 0, {}));
    QCOMPARE(all.contains(text), !dropped);
    QVERIFY(all.contains(QStringLiteral("Body text of the page.")));
}

void TestParagraphSplitter::valuesOfAGridAreNotText_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QList<QRectF>>("boxes");
    QTest::addColumn<QStringList>("kept");

    // Cells close together on one row are read as one block of numbers,
    // which goes as furniture anyway; cells a row apart stay blocks of their
    // own.
    QTest::newRow("cells of a table's column, right-aligned")
        << QStringList { QStringLiteral("0.82"), QStringLiteral("0.9"), QStringLiteral("12.75") }
        << QList<QRectF> { QRectF(310, 300, 20, 8), QRectF(315, 320, 15, 8), QRectF(305, 340, 25, 8) }
        << QStringList {};
    QTest::newRow("tick labels down a plot's axis, far apart")
        << QStringList { QStringLiteral("3.5"), QStringLiteral("2.5"), QStringLiteral("1.5") }
        << QList<QRectF> { QRectF(332, 437, 7, 5), QRectF(332, 496, 7, 5), QRectF(332, 555, 7, 5) } << QStringList {};
    // A row of a table read as a formula lines up with the values above it.
    QTest::newRow("a value over a row of numbers in one column")
        << QStringList { QStringLiteral("0.82"), QStringLiteral("0.5 + 1.2 \u00D7 3") }
        << QList<QRectF> { QRectF(310, 300, 20, 8), QRectF(310, 400, 60, 8) } << QStringList {};
    QTest::newRow("short labels among the cells")
        << QStringList { QStringLiteral("na"), QStringLiteral("0.82"), QStringLiteral("P,T") }
        << QList<QRectF> { QRectF(320, 300, 10, 8), QRectF(310, 320, 20, 8), QRectF(315, 340, 15, 8) }
        << QStringList {};
    // What ends a sentence (a reference's last line) and maths set apart
    // are text wherever they stand.
    QTest::newRow("a reference's last line and a formula among the cells")
        << QStringList { QStringLiteral("pp. 214\u2013218."), QStringLiteral("0.82"), QStringLiteral("FZ (7)") }
        << QList<QRectF> { QRectF(270, 300, 60, 8), QRectF(310, 320, 20, 8), QRectF(300, 340, 30, 8) }
        << QStringList { QStringLiteral("pp. 214\u2013218."), QStringLiteral("FZ (7)") };
    // A plot's value set over its bar lines up with nothing, but stands
    // inside its axes, whose labels stand far apart with nothing between.
    QTest::newRow("a value over a plot's bar, inside its axes")
        << QStringList { QStringLiteral("7.0"), QStringLiteral("6.0"), QStringLiteral("5.0"), QStringLiteral("0"),
               QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("5.3") }
        << QList<QRectF> { QRectF(310, 250, 15, 8), QRectF(310, 310, 15, 8), QRectF(310, 370, 15, 8),
               QRectF(335, 385, 5, 8), QRectF(365, 385, 5, 8), QRectF(395, 385, 5, 8), QRectF(350, 330, 15, 8) }
        << QStringList {};
    // Text between two plots parts their axes, even where they line up.
    QTest::newRow("a value in the text between two plots")
        << QStringList { QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("0"),
               QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("The two plots compare the runs."),
               QStringLiteral("2.5"), QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1"),
               QStringLiteral("0"), QStringLiteral("5"), QStringLiteral("10") }
        << QList<QRectF> { QRectF(310, 150, 5, 8), QRectF(310, 200, 5, 8), QRectF(310, 250, 5, 8),
               QRectF(320, 262, 5, 8), QRectF(350, 262, 5, 8), QRectF(380, 262, 10, 8), QRectF(300, 300, 200, 10),
               QRectF(337, 345, 15, 8), QRectF(310, 400, 5, 8), QRectF(310, 450, 5, 8), QRectF(310, 500, 5, 8),
               QRectF(320, 512, 5, 8), QRectF(350, 512, 5, 8), QRectF(380, 512, 10, 8) }
        << QStringList { QStringLiteral("The two plots compare the runs."), QStringLiteral("2.5") };
    // Maths whose operators the text layer lost reads as a short label; one
    // at the column's edge lines up with another display further down, but
    // a paragraph of running text stands between them, as none stands
    // between the cells of one table or plot.
    QTest::newRow("two displays of a column with a paragraph between")
        << QStringList { QStringLiteral("E Z 1:0 K PiZ1"), QStringLiteral("Here O are observed data and P are"),
               QStringLiteral("the values that the model predicts."), QStringLiteral("Q% Z a C (5)") }
        << QList<QRectF> { QRectF(50, 200, 130, 10), QRectF(50, 230, 200, 10), QRectF(50, 242, 150, 10),
               QRectF(50, 280, 60, 10) }
        << QStringList { QStringLiteral("E Z 1:0 K PiZ1"),
               QStringLiteral("Here O are observed data and P are the values that the model predicts."),
               QStringLiteral("Q% Z a C (5)") };
    QTest::newRow("a value alone") << QStringList { QStringLiteral("3.5") } << QList<QRectF> { QRectF(300, 500, 15, 8) }
                                   << QStringList { QStringLiteral("3.5") };
    QTest::newRow("values that do not line up") << QStringList { QStringLiteral("0.82"), QStringLiteral("1.5") }
                                                << QList<QRectF> { QRectF(310, 300, 20, 8), QRectF(100, 500, 15, 8) }
                                                << QStringList { QStringLiteral("0.82"), QStringLiteral("1.5") };
    // Lined up with a title of the column, which is words, not a cell.
    QTest::newRow("a value under a title at the column's edge")
        << QStringList { QStringLiteral("Results"), QStringLiteral("0.5") }
        << QList<QRectF> { QRectF(50, 180, 40, 10), QRectF(50, 200, 15, 10) }
        << QStringList { QStringLiteral("Results"), QStringLiteral("0.5") };
}

// A figure or a table read cell by cell leaves its values as blocks of their
// own; they line up with each other in rows and columns. A value that stands
// alone, or only beside text, stays.
void TestParagraphSplitter::valuesOfAGridAreNotText()
{
    QFETCH(QStringList, values);
    QFETCH(QList<QRectF>, boxes);
    QFETCH(QStringList, kept);
    QList<TextLine> page;
    for (int i = 0; i < 4; ++i)
        page.append(line(QStringLiteral("Body text of the page that runs on"), row(i)));
    page.append(line(QStringLiteral("and ends here."), row(4, 10, 50, 80)));
    for (qsizetype i = 0; i < values.size(); ++i)
        page.append(line(values.at(i), boxes.at(i)));
    const QStringList all = texts(ParagraphSplitter::splitPages({ page }));
    QCOMPARE(all.mid(1), kept);
    QVERIFY(all.first().endsWith(QStringLiteral("and ends here.")));
}

// A reference list whose numbers the text layer reads apart from their
// entries, all numbers first: each number opens its entry, which stands as a
// block of its own even where the entry above ends without a full stop.
void TestParagraphSplitter::referenceNumbersSetApartOpenTheirEntries()
{
    const QList<TextLine> page {
        line(QStringLiteral("[1]"), row(0, 10, 50, 12)),
        line(QStringLiteral("[2]"), row(2, 10, 50, 12)),
        line(QStringLiteral("K. Akkaya and M. Younis, \u201cA survey on routing"), row(0, 10, 66, 184)),
        line(QStringLiteral("protocols,\u201d Ad Hoc Networks, vol. 3, 2005"), row(1, 10, 66, 150)),
        line(QStringLiteral("B. Karp and H. T. Kung, \u201cGreedy perimeter"), row(2, 10, 66, 184)),
        line(QStringLiteral("stateless routing,\u201d in MobiCom, 2000."), row(3, 10, 66, 140)),
    };
    ParagraphSplitter::DroppedTextList dropped;
    const BlockList blocks = ParagraphSplitter::splitPages({ page }, &dropped);
    QCOMPARE(texts(blocks),
        (QStringList { QStringLiteral("[1] K. Akkaya and M. Younis, \u201cA survey on routing protocols,\u201d Ad Hoc "
                                      "Networks, vol. 3, 2005"),
            QStringLiteral("[2] B. Karp and H. T. Kung, \u201cGreedy perimeter stateless routing,\u201d in MobiCom, "
                           "2000.") }));
    QVERIFY(dropped.isEmpty());
}

// A table turned sideways on an upright page is the paper's text: it is kept
// at the head of its page, read as an upright table is: its caption apart,
// a row a line. A stamp down the margin, alone on its page, and a line set
// sideways that comes back on other pages are furniture.
void TestParagraphSplitter::tableTurnedSidewaysIsText()
{
    auto body = [](const QString &words) {
        QList<TextLine> lines;
        for (int i = 0; i < 4; ++i)
            lines.append(line(words + QStringLiteral(" text of the page that runs on"), row(i)));
        lines.append(line(QStringLiteral("and ends here."), row(4, 10, 50, 80)));
        return lines;
    };
    const QString stamp = QStringLiteral("arXiv:2401.00001v1 [cs.CL] 1 Jan 2024");
    const QString margin = QStringLiteral("Downloaded from the archive of the society");
    QList<TextLine> first = body(QStringLiteral("First"));
    first.append(line(stamp, QRectF(10, 150, 12, 300)));
    QList<TextLine> second = body(QStringLiteral("Second"));
    // Turned a quarter to the left: its rows run up the page from its left
    // edge; the text layer gives the pieces in another order.
    second.append(line(QStringLiteral("alpha 0.60 13"), QRectF(90, 200, 10, 80)));
    second.append(line(QStringLiteral("Rate Steps"), QRectF(75, 200, 10, 70)));
    second.append(line(QStringLiteral("Table 1: Scores of every setting"), QRectF(60, 200, 10, 160)));
    second.append(line(QStringLiteral("Setting"), QRectF(75, 280, 10, 40)));
    second.append(line(margin, QRectF(10, 150, 12, 300)));
    QList<TextLine> third = body(QStringLiteral("Third"));
    third.append(line(margin, QRectF(10, 150, 12, 300)));

    ParagraphSplitter::DroppedTextList dropped;
    const BlockList blocks = ParagraphSplitter::splitPages({ first, second, third }, &dropped);
    QStringList secondPage;
    for (const Block &b : blocks) {
        if (b.page == 1)
            secondPage.append(b.text);
    }
    QCOMPARE(secondPage.size(), 3);
    QCOMPARE(secondPage.first(), QStringLiteral("Table 1: Scores of every setting"));
    QCOMPARE(secondPage.at(1), QStringLiteral("Setting\tRate Steps\nalpha 0.60 13"));
    QVERIFY(secondPage.last().startsWith(QStringLiteral("Second text")));
    QStringList furniture;
    for (const ParagraphSplitter::DroppedText &d : std::as_const(dropped)) {
        QCOMPARE(d.rule, ParagraphSplitter::DropRule::Sideways);
        furniture.append(QString::number(d.page) + u' ' + d.text);
    }
    QCOMPARE(furniture,
        (QStringList { QStringLiteral("0 ") + stamp, QStringLiteral("1 ") + margin, QStringLiteral("2 ") + margin }));
}

void TestParagraphSplitter::paragraphsRunOnAcrossBreaks()
{
    const QString path = m_dir.filePath(QStringLiteral("broken.pdf"));
    QVERIFY(PdfFixtures::writeHandPdf(path, PdfFixtures::brokenParagraphs()));
    PdfTextDocument document;
    QCOMPARE(document.load(path), PdfTextDocument::Error::None);
    const BlockList blocks = ParagraphSplitter::extract(document, 0, {});
    const QStringList expected {
        QStringLiteral("The first paragraph ends here."),
        // A column end inside a sentence that goes on in lower case.
        QStringLiteral("A paragraph that runs down the column and reaches its foot before the sentence is over, so "
                       "it goes on at the top of the next column and ends there."),
        // A page end inside a hyphenated word, past the footnote, which follows it.
        QStringLiteral("The last paragraph of the page is cut in a hyphenated word at the foot of the measurement "
                       "column and closes on the next page."),
        QStringLiteral("1 The data are available from the authors on request."),
        // A capital after the break may start a sentence of its own: kept apart.
        QStringLiteral("A sentence that stops before a name such as"),
        QStringLiteral("Smith and Jones wrote about it."),
    };
    QCOMPARE(texts(blocks).join(u'\n'), expected.join(u'\n'));

    // The footnote is text, not a section title; the joined blocks keep the
    // page and box of the part where they start.
    QCOMPARE(blocks.at(3).kind, int(Block::Paragraph));
    QCOMPARE(blocks.at(1).page, 0);
    QVERIFY2(blocks.at(1).bbox.right() < 300, qPrintable(QString::number(blocks.at(1).bbox.right())));
    QCOMPARE(blocks.at(2).page, 0);
    QVERIFY(blocks.at(2).bbox.left() > 310);
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        QCOMPARE(blocks.at(i).id, int(i));
        QCOMPARE(blocks.at(i).ord, int(i));
    }
}

// A footnote right under the last body line of a column, as close as the
// body's own lines: it is a block of its own, the body's sentence goes on in
// the next column, and the note's numbered first line is no title. Its last
// word, hyphenated, goes on under the hanging mark.
void TestParagraphSplitter::smallPrintStandsApartFromBody_data()
{
    QTest::addColumn<QString>("lastWord");
    QTest::addColumn<bool>("hyphenated");
    QTest::addColumn<QString>("rightColumn");
    QTest::addColumn<QString>("joined");

    QTest::newRow("sentence goes on") << QStringLiteral("and") << false << QStringLiteral("goes on at the top.")
                                      << QStringLiteral("runs on and goes on at the top.");
    QTest::newRow("hyphenated word goes on")
        << QStringLiteral("im") << true << QStringLiteral("plementation goes on at the top.")
        << QStringLiteral("runs on implementation goes on at the top.");
}

void TestParagraphSplitter::smallPrintStandsApartFromBody()
{
    QFETCH(QString, lastWord);
    QFETCH(bool, hyphenated);
    QFETCH(QString, rightColumn);
    QFETCH(QString, joined);
    QList<TextLine> page;
    for (int i = 0; i < 3; ++i)
        page.append(measured(QStringLiteral("the body of the left column runs on"), row(i), 10));
    page.append(measured(QStringLiteral("the body of the left column runs on ") + lastWord, row(3), 10, hyphenated));
    page.append(measured(QStringLiteral("1 The data and scripts are available from the"), QRectF(62, 148, 188, 10), 8));
    page.append(measured(QStringLiteral("authors on re"), QRectF(50, 158, 60, 8), 8, true));
    page.append(measured(QStringLiteral("quest."), QRectF(40, 167, 25, 8), 8));
    page.append(measured(rightColumn, QRectF(320, 90, 200, 10), 10));
    const BlockList blocks = ParagraphSplitter::splitPages({ page });
    QCOMPARE(blocks.size(), 2);
    QVERIFY2(blocks.first().text.endsWith(joined), qPrintable(blocks.first().text));
    QCOMPARE(blocks.last().text, QStringLiteral("1 The data and scripts are available from the authors on request."));
    QCOMPARE(blocks.last().kind, int(Block::Paragraph));
}

// A sentence that runs on from a full line with a word in lower case goes
// on where its next line is set small only by its font (a name in a code
// font); an address under a short line of names is the names' note.
void TestParagraphSplitter::sentenceGoesOnInALineSetSmallByItsFont_data()
{
    QTest::addColumn<QList<TextLine>>("lines");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("a word in a code font")
        << QList<TextLine> { measured(QStringLiteral("The service offers the same operation with the"), row(0), 10),
               measured(QStringLiteral("same input parameter but the data type"), row(1), 10),
               measured(QStringLiteral("is OrderDetail."), row(2, 10, 50, 60), 7.5) }
        << QStringList { QStringLiteral("The service offers the same operation with the same input parameter but the "
                                        "data type is OrderDetail.") };
    QTest::newRow("an address under names")
        << QList<TextLine> { measured(QStringLiteral("Shawn Newsam UC Merced"), row(0, 10, 100, 100), 10),
               measured(QStringLiteral("snewsam@ucmerced.edu"), row(1, 8, 110, 80), 7.5) }
        << QStringList { QStringLiteral("Shawn Newsam UC Merced"), QStringLiteral("snewsam@ucmerced.edu") };
}

void TestParagraphSplitter::sentenceGoesOnInALineSetSmallByItsFont()
{
    QFETCH(QList<TextLine>, lines);
    QFETCH(QStringList, expected);
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks(lines, 0, blocks);
    QCOMPARE(texts(blocks), expected);
}

// Inline maths pushes pieces of one line apart: the words after a sum sit
// further right than the engine joins, its lower limit under the line's end.
// They stay in the line, and the line's end still ends its paragraph.
void TestParagraphSplitter::piecesOfOneVisualLineStayInIt()
{
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks(
        { measured(QStringLiteral("The sum runs over the weights that stay in the"), row(0), 10),
            measured(QStringLiteral("expected for"), QRectF(50, 112, 58, 10), 10),
            measured(QStringLiteral("∑ wk . Importantly, the weights"), QRectF(123, 112, 127, 10), 10),
            measured(QStringLiteral("stay within bounds for K wk ."), row(2), 10),
            measured(QStringLiteral("k=1"), QRectF(200, 130, 15, 7), 7),
            measured(QStringLiteral("A new paragraph starts here and runs"), row(4, 10, 62, 188), 10),
            measured(QStringLiteral("on to its end."), row(5, 10, 50, 80), 10) },
        0, blocks);
    QCOMPARE(texts(blocks),
        (QStringList { QStringLiteral("The sum runs over the weights that stay in the expected for ∑ wk . "
                                      "Importantly, the weights stay within bounds for K wk . k=1"),
            QStringLiteral("A new paragraph starts here and runs on to its end.") }));
    QCOMPARE(blocks.first().kind, int(Block::Paragraph));
}

void TestParagraphSplitter::fullLastLineGoesOnPastBreak_data()
{
    QTest::addColumn<double>("lastWidth");
    QTest::addColumn<double>("nextLeft");
    QTest::addColumn<QString>("nextText");
    QTest::addColumn<bool>("indents");
    QTest::addColumn<int>("blockCount");

    // The left column ends in a sentence; a footnote stands before the right
    // column, which starts with a new sentence.
    const QString sentence = QStringLiteral("As expected, the right column");
    QTest::newRow("full last line, flush next column: one paragraph") << 240.0 << 320.0 << sentence << true << 3;
    QTest::newRow("short last line ends the paragraph") << 150.0 << 320.0 << sentence << true << 4;
    QTest::newRow("indented next column starts a paragraph") << 240.0 << 332.0 << sentence << true << 4;
    // A lower-case start is the rest of another paragraph, cut elsewhere
    // (a reference list in full-width lines stood in between).
    QTest::newRow("lower-case start after a finished sentence")
        << 240.0 << 320.0 << QStringLiteral("producibility of the right column") << true << 4;
    // Where paragraphs are set flush, a flush line at the top of a column
    // may start one as well as go on with one: nothing to join by.
    QTest::newRow("paper without indents: the break ends the paragraph") << 240.0 << 320.0 << sentence << false << 4;
}

void TestParagraphSplitter::fullLastLineGoesOnPastBreak()
{
    QFETCH(double, lastWidth);
    QFETCH(double, nextLeft);
    QFETCH(QString, nextText);
    QFETCH(bool, indents);
    QFETCH(int, blockCount);
    QList<TextLine> page;
    // A paragraph before shows how the paper starts its paragraphs.
    page.append(measured(QStringLiteral("A short paragraph opens the left"), row(0, 10, indents ? 62 : 50, 228), 10));
    page.append(measured(QStringLiteral("column and ends here."), row(1, 10, 50, 120), 10));
    for (int i = 2; i < 7; ++i)
        page.append(measured(QStringLiteral("the left column runs down the page and"), row(i, 10, 50, 240), 10));
    page.append(measured(QStringLiteral("ends a sentence at its foot."), row(7, 10, 50, lastWidth), 10));
    page.append(measured(QStringLiteral("2 We thank the reviewers."), QRectF(60, 400, 150, 8), 8));
    page.append(measured(nextText, QRectF(nextLeft, 90, 560 - nextLeft, 10), 10));
    page.append(measured(QStringLiteral("goes on with the same paragraph."), QRectF(320, 102, 180, 10), 10));
    const BlockList blocks = ParagraphSplitter::splitPages({ page });
    QCOMPARE(blocks.size(), blockCount);
    QVERIFY(blocks.at(1).text.startsWith(QStringLiteral("the left column")));
    QCOMPARE(blocks.at(1).text.endsWith(QStringLiteral("the same paragraph.")), blockCount == 3);
}

void TestParagraphSplitter::columnCutOnAWordGoesOn_data()
{
    QTest::addColumn<QString>("lastLine");
    QTest::addColumn<QString>("nextFirst");
    QTest::addColumn<int>("nextLines");
    QTest::addColumn<int>("blockCount");

    const QString cut = QStringLiteral("mutants inhibited the uptake when coinjected with");
    const QString name = QStringLiteral("Rab5:Q79L, confirming a requirement for the factor in");
    // Two columns of one text that start and end level: the column cut its
    // sentence, and the next column's first word is a name.
    QTest::newRow("balanced columns, a name goes on") << cut << name << 6 << 1;
    QTest::newRow("the left column ends its sentence")
        << QStringLiteral("mutants inhibited the uptake when coinjected.") << name << 6 << 2;
    QTest::newRow("a caption heads the next column")
        << cut << QStringLiteral("FIG. 3. Uptake of the marker over time in cells") << 6 << 2;
    QTest::newRow("a short block beside it") << cut << name << 1 << 2;
}

// A paragraph the column cut on a word, no mark after it, goes on at the head
// of the next column even where that starts with a capital. The lines' boxes
// are uneven, as in a layer whose widths are estimated: the last line need
// not run to the block's widest one.
void TestParagraphSplitter::columnCutOnAWordGoesOn()
{
    QFETCH(QString, lastLine);
    QFETCH(QString, nextFirst);
    QFETCH(int, nextLines);
    QFETCH(int, blockCount);
    const QList<double> widths { 240, 229, 233, 238, 232, 228 };
    QList<TextLine> page;
    for (int i = 0; i < 5; ++i)
        page.append(
            measured(QStringLiteral("the text of the left column runs on down it"), row(i, 10, 50, widths.at(i)), 10));
    page.append(measured(lastLine, row(5, 10, 50, widths.at(5)), 10));
    page.append(measured(nextFirst, row(0, 10, 320, 231), 10));
    for (int i = 1; i < nextLines; ++i)
        page.append(measured(QStringLiteral("the right column goes on with it down the page"),
            row(i, 10, 320, i + 1 == nextLines ? 100 : widths.at(i)), 10));
    const BlockList blocks = ParagraphSplitter::splitPages({ page });
    QCOMPARE(blocks.size(), blockCount);
    QCOMPARE(blocks.first().text.contains(nextFirst), blockCount == 1);
}

// A display formula first in its column (under a table or a page break)
// has no text above it to be set in from: its pieces still make one
// equation block, with its number and the sum's limits.
void TestParagraphSplitter::formulaAtColumnTopIsOneEquation()
{
    QList<TextLine> page { line(QStringLiteral("N"), QRectF(139, 228, 6, 6)),
        line(QStringLiteral("X"), QRectF(136, 236, 14, 6)),
        line(QStringLiteral("L(\u03B8) ="), QRectF(103, 238, 30, 9)),
        line(QStringLiteral("log p(yi | xi) \u2212 \u03BB"), QRectF(152, 237, 94, 12)),
        line(QStringLiteral("(2)"), QRectF(284, 239, 13, 9)), line(QStringLiteral("i=1"), QRectF(136, 252, 13, 6)) };
    for (int i = 0; i < 4; ++i)
        page.append(
            line(QStringLiteral("The baseline model bounds the drift of the calibration."), row(14 + i, 10, 50, 250)));
    BlockList blocks;
    ParagraphSplitter::appendPageBlocks(page, 0, blocks);
    QCOMPARE(blocks.size(), 2);
    QCOMPARE(blocks.first().kind, int(Block::Equation));
    QCOMPARE(blocks.first().text, QStringLiteral("N X L(\u03B8) = log p(yi | xi) \u2212 \u03BB (2) i=1"));
    QCOMPARE(blocks.last().kind, int(Block::Paragraph));
}

// On the title page, an affiliation under its author mark is centred; the
// numbered section title below it stands at the left edge.
void TestParagraphSplitter::centredAffiliationIsNoTitle()
{
    QList<TextLine> page { measured(
                               QStringLiteral("Sparse estimation for drifting sensors"), QRectF(150, 60, 300, 17), 17),
        measured(QStringLiteral("Ana Okafor1 , Jon Lindqvist2"), QRectF(225, 100, 150, 12), 12),
        measured(QStringLiteral("2 Institute for Data Systems"), QRectF(230, 130, 140, 12), 12),
        measured(QStringLiteral("1 Introduction"), QRectF(50, 170, 90, 12), 12) };
    for (int i = 0; i < 8; ++i)
        page.append(measured(QStringLiteral("body text of the introduction that runs across the page"),
            QRectF(50, 190 + 12 * i, 500, 10), 10));
    const BlockList blocks = ParagraphSplitter::splitPages({ page });
    QCOMPARE(blocks.size(), 5);
    QCOMPARE(blocks.at(2).text, QStringLiteral("2 Institute for Data Systems"));
    QCOMPARE(blocks.at(2).kind, int(Block::Paragraph));
    QCOMPARE(blocks.at(3).text, QStringLiteral("1 Introduction"));
    QCOMPARE(blocks.at(3).kind, int(Block::Heading));
}

// Typeset papers in the common journal and conference layouts, scored
// against the paragraphs of their sources.
void TestParagraphSplitter::corpusReadsAsWritten()
{
    ParagraphScore::Score total;
    for (const char *name :
        { "article-onecolumn", "article-twocolumn", "revtex-twocolumn", "ieeetran", "acm-like", "acl-like" })
        total += scorePaper(QString::fromLatin1(name));
    qInfo("corpus: %s", qPrintable(total.summary()));
    // What the splitter reaches today; a change that reads the corpus worse
    // fails here.
    QVERIFY2(total.wholeShare() >= MinWholeShare, qPrintable(total.summary()));
    QVERIFY2(total.orderShare() >= 0.99, qPrintable(total.summary()));
    QVERIFY2(total.headingShare() >= MinHeadingShare, qPrintable(total.summary()));
    QVERIFY2(total.mergedShare() <= MaxMergedShare, qPrintable(total.summary()));
    QVERIFY2(total.furniture <= MaxFurniture, qPrintable(total.summary()));
    QVERIFY2(total.midSentence <= MaxMidSentence, qPrintable(total.summary()));
    QVERIFY2(total.unlisted == 0, qPrintable(total.summary()));
}

void TestParagraphSplitter::layoutFaultsReadAsWritten_data()
{
    QTest::addColumn<QString>("paper");

    // Body text in two columns under a full-width table of small print.
    QTest::newRow("table over both columns") << QStringLiteral("table-top");
    // Numbered section titles in small caps, whose body glyphs are smaller
    // than the page's text.
    QTest::newRow("small-caps titles") << QStringLiteral("smallcaps-headings");
    // "94 AI MAGAZINE" and "HU ET AL. 93": a head beside its page number.
    QTest::newRow("heads beside page numbers") << QStringLiteral("paged-heads");
    // Paragraphs set flush with space between them: a sentence that ends on
    // a full line at the foot of a column ends its paragraph there.
    QTest::newRow("flush paragraphs across a column break") << QStringLiteral("flush-paragraphs");
    // A journal line over the first page only, and a licence notice boxed at
    // the foot of its left column.
    QTest::newRow("notices of the first page") << QStringLiteral("first-page-notices");
    // Heads centred close above the text, read into the first line of the
    // page where it goes on a sentence.
    QTest::newRow("heads glued to the first line") << QStringLiteral("glued-heads");
    // A table of short cells in one column under its caption, and a plot
    // whose axes carry numbers only: the table is one block apart from the
    // paragraphs, the numbers are no text.
    QTest::newRow("table and plot in a column") << QStringLiteral("table-column");
    // Every section opens a page, its title on the text's top line with its
    // number set far apart from it: the numbers come back at one height on
    // every page, the titles beside them do not.
    QTest::newRow("titles at the top of each page") << QStringLiteral("titles-at-page-top");
    // A licence notice that ends without a full stop, right over the first
    // section's title in its column.
    QTest::newRow("licence notice over a title") << QStringLiteral("licence-over-heading");
}

// Small typeset papers, each with one layout that real papers print and the
// corpus's templates do not: every paragraph whole and apart, every title
// kept, nothing of the page's furniture left.
void TestParagraphSplitter::layoutFaultsReadAsWritten()
{
    QFETCH(QString, paper);
    const ParagraphScore::Score score = scorePaper(paper);
    QVERIFY2(score.whole == score.paragraphs, qPrintable(score.summary()));
    QVERIFY2(score.pairsInOrder == score.pairs, qPrintable(score.summary()));
    QVERIFY2(score.headingsFound == score.headings, qPrintable(score.summary()));
    QCOMPARE(score.merged, 0);
    QCOMPARE(score.furniture, 0);
    QCOMPARE(score.midSentence, 0);
    QCOMPARE(score.unlisted, 0);
}

void TestParagraphSplitter::furnitureIsDropped_data()
{
    QTest::addColumn<int>("pages");
    // Heads are printed up to this page; the pages after it (tables, notes)
    // go without them.
    QTest::addColumn<int>("headedPages");
    // The page numbers stand in the foot, not beside the heads.
    QTest::addColumn<bool>("numbersBelow");

    QTest::newRow("four pages") << 4 << 4 << false;
    QTest::newRow("five pages") << 5 << 5 << false;
    QTest::newRow("nine pages") << 9 << 9 << false;
    QTest::newRow("eleven pages, heads on the first seven") << 11 << 7 << true;
}

// Heads that alternate between even and odd pages, a journal line on every
// page, an identifier down the margin, page numbers and a stray number: none
// of it is text. The body keeps every paragraph.
void TestParagraphSplitter::furnitureIsDropped()
{
    QFETCH(int, pages);
    QFETCH(int, headedPages);
    QFETCH(bool, numbersBelow);
    const QStringList words
        = QStringLiteral("ash birch cedar elm fir hazel larch maple oak pine rowan yew").split(u' ');
    QList<QList<TextLine>> document;
    for (int p = 0; p < pages; ++p) {
        QList<TextLine> page;
        QList<TextLine> foot;
        if (p > 0 && p < headedPages) {
            const bool even = p % 2 == 1;
            page.append(line(even ? QStringLiteral("A. Okafor et al.") : QStringLiteral("Thermal conduction of films"),
                QRectF(even ? 50 : 380, 20, 120, 8)));
            const TextLine number
                = line(QString::number(p + 1), QRectF(even ? 540 : 50, numbersBelow ? 740 : 20, 6, 8));
            (numbersBelow ? foot : page).append(number);
        }
        page.append(line(QStringLiteral("arXiv:2402.11873v3 [hep-ph] 2 Apr 2024"), QRectF(20, 300, 12, 230)));
        // Each page's text in other words, as no two pages of a paper agree.
        for (int i = 0; i < 4; ++i)
            page.append(
                line(QStringLiteral("Body text of page %1 on %2 that runs on").arg(p).arg(words.at(p)), row(i)));
        page.append(line(QStringLiteral("and ends here."), row(4, 10, 50, 80)));
        page.append(line(QStringLiteral("4 7 10"), QRectF(140, 400, 30, 10)));
        page.append(line(QStringLiteral("Phys. Rev. D 109, 0640%1 (2024)").arg(p), QRectF(240, 760, 130, 8)));
        document.append(page + foot);
    }
    const BlockList blocks = ParagraphSplitter::splitPages(document);
    QCOMPARE(blocks.size(), pages);
    for (const Block &b : blocks)
        QVERIFY2(b.text.startsWith(QStringLiteral("Body text of page %1").arg(b.page)), qPrintable(b.text));
}

// A head in title case that the text layer broke into two pieces on one page,
// and a foot that ends in an appendix's page label ("W-45") instead of a page
// number: both are the paper's furniture, read as titles or not.
void TestParagraphSplitter::headInPiecesAndPageLabelsAreFurniture()
{
    constexpr int Pages = 6;
    const QString head = QStringLiteral("Thermal Conduction of Thin Films");
    const QString foot = QStringLiteral("1 June 2004 Annals of Films Volume 140");
    QList<QList<TextLine>> document;
    for (int p = 0; p < Pages; ++p) {
        QList<TextLine> page;
        if (p == 3) {
            // Its last word read elsewhere on the page, or lost.
            page.append(line(head, QRectF(380, 24, 140, 8)));
        } else if (p > 0) {
            page.append(line(head + QStringLiteral(" Review"), QRectF(380, 20, 190, 14)));
        }
        for (int i = 0; i < 4; ++i)
            page.append(line(QStringLiteral("Body text of page %1 that runs on down the page").arg(p), row(i)));
        page.append(line(QStringLiteral("and ends here."), row(4, 10, 50, 80)));
        const QString number = p == Pages - 1 ? QStringLiteral("W-45") : QString::number(p + 911);
        // The foot has its number outside: before it on even pages, after
        // it on odd ones.
        if (p > 0)
            page.append(line(p % 2 == 0 ? number + u' ' + foot : foot + u' ' + number, QRectF(240, 760, 200, 8)));
        document.append(page);
    }
    ParagraphSplitter::DroppedTextList dropped;
    const BlockList blocks = ParagraphSplitter::splitPages(document, &dropped);
    for (const Block &b : blocks)
        QVERIFY2(b.text.startsWith(QStringLiteral("Body text of page %1").arg(b.page)), qPrintable(b.text));
    QCOMPARE(blocks.size(), Pages);
    for (const ParagraphSplitter::DroppedText &d : std::as_const(dropped)) {
        if (d.page == 3 && d.text == head)
            QCOMPARE(d.rule, ParagraphSplitter::DropRule::RunningHead);
    }
}

// Heads alternate between even and odd pages over the text, beside the page
// number. Where the first line under a head goes on a sentence in lower case,
// or under a head nearly as wide as the text, the grouping reads the head
// into that line's paragraph; it comes off there, with its number, as it
// does where it stands alone.
void TestParagraphSplitter::headGluedToTheFirstLineComesOff()
{
    constexpr int Pages = 9;
    const QStringList words
        = QStringLiteral("ash birch cedar elm fir hazel larch maple oak pine rowan yew").split(u' ');
    QList<QList<TextLine>> document;
    for (int p = 0; p < Pages; ++p) {
        QList<TextLine> page;
        if (p > 0) {
            const bool even = p % 2 == 1;
            page.append(line(QString::number(p + 31), QRectF(even ? 40 : 240, 86, 10, 10)));
            page.append(even ? line(QStringLiteral("Jane Doe"), QRectF(130, 86, 80, 10))
                             : line(QStringLiteral("Cyclic Subgroups of Semisimple Groups"), QRectF(60, 86, 170, 10)));
        }
        // Elsewhere the text starts a little lower, apart from the head.
        const int first = p == 1 || p == 2 ? 0 : 2;
        const QString body = QStringLiteral("text of page %1 on %2 that runs on").arg(p).arg(words.at(p));
        page.append(line((p == 1 ? QStringLiteral("and the ") : QStringLiteral("Body ")) + body, row(first)));
        for (int i = 1; i < 4; ++i)
            page.append(line(QStringLiteral("Body ") + body, row(first + i)));
        page.append(line(QStringLiteral("and ends here."), row(first + 4, 10, 50, 80)));
        document.append(page);
    }
    const BlockList blocks = ParagraphSplitter::splitPages(document);
    QCOMPARE(blocks.size(), Pages);
    for (const Block &b : blocks) {
        const QString start = b.page == 1 ? QStringLiteral("and the text of page 1") : QStringLiteral("Body text");
        QVERIFY2(b.text.startsWith(start), qPrintable(b.text));
    }
}

// Lines of the columns stand on one grid of baselines, so a sentence that goes
// on at the top of a page may start at the same height on several pages
// ("where ... "): it is text, however high it stands. So is a short line
// that comes back at one height below other text of its page.
void TestParagraphSplitter::textAtOneHeightOnSeveralPagesStays()
{
    constexpr int Pages = 12;
    const QStringList words
        = QStringLiteral("ash birch cedar elm fir hazel larch maple oak pine rowan yew").split(u' ');
    QList<QList<TextLine>> document;
    for (int p = 0; p < Pages; ++p) {
        QList<TextLine> page;
        if (p % 3 == 2)
            page.append(line(QStringLiteral("where the terms are summed over all pairs."), QRectF(50, 60, 200, 10)));
        if (p % 3 == 1) {
            page.append(line(QStringLiteral("The case of %1 is settled.").arg(words.at(p)), QRectF(50, 30, 120, 10)));
            page.append(line(QStringLiteral("Proof."), QRectF(50, 60, 30, 10)));
        }
        for (int i = 0; i < 4; ++i)
            page.append(line(QStringLiteral("Body text of page %1 that runs on").arg(p), row(i)));
        page.append(line(QStringLiteral("and ends here."), row(4, 10, 50, 80)));
        document.append(page);
    }
    const QStringList all = texts(ParagraphSplitter::splitPages(document));
    QCOMPARE(all.count(QStringLiteral("where the terms are summed over all pairs.")), Pages / 3);
    QCOMPARE(all.count(QStringLiteral("Proof.")), Pages / 3);
}

void TestParagraphSplitter::publisherNotesOfTheFirstPageAreNotText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("dropped");

    QTest::newRow("history") << QStringLiteral("Received 1 October 2003; revised 22 December 2004") << 0 << true;
    QTest::newRow("history with a colon") << QStringLiteral("Received: February 25, 2001") << 0 << true;
    QTest::newRow("date label") << QStringLiteral("Accepted") << 0 << true;
    QTest::newRow("copyright sign") << QStringLiteral("\u00A9 2005 Elsevier B.V. All rights reserved.") << 0 << true;
    QTest::newRow("copyright word") << QStringLiteral("Copyright 2004 ACM 1-58113-840-7/04/0006") << 0 << true;
    QTest::newRow("on a later page") << QStringLiteral("Received 1 October 2003; revised 22 December 2004") << 1
                                     << false;
    QTest::newRow("a sentence on received signals")
        << QStringLiteral("Received signal strength fell by 3 dB in May 2004 tests.") << 0 << false;
    QTest::newRow("a sentence on copyright")
        << QStringLiteral("Copyright law shapes how papers are shared.") << 0 << false;
}

// When the paper was received and who holds its rights is printed once, on
// the first page, between its paragraphs.
void TestParagraphSplitter::publisherNotesOfTheFirstPageAreNotText()
{
    QFETCH(QString, text);
    QFETCH(int, page);
    QFETCH(bool, dropped);
    QList<QList<TextLine>> document;
    for (const QString &word : { QStringLiteral("first"), QStringLiteral("second") }) {
        QList<TextLine> lines;
        for (int i = 0; i < 4; ++i)
            lines.append(line(QStringLiteral("Body text of the %1 page that runs on").arg(word), row(i)));
        lines.append(line(QStringLiteral("and ends here."), row(4, 10, 50, 80)));
        document.append(lines);
    }
    document[page].append(line(text, QRectF(50, 300, 200, 10)));
    const QStringList all = texts(ParagraphSplitter::splitPages(document));
    QCOMPARE(all.contains(text), !dropped);
    QCOMPARE(all.size(), dropped ? 2 : 3);
}

void TestParagraphSplitter::matterBeforeTheTitleIsNotText_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<double>("beforeTop");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<double>("laterHeight");
    QTest::addColumn<bool>("dropped");

    const QString masthead = QStringLiteral("Journal of Thermal Things");
    const QString title = QStringLiteral("Thermal films at low temperature");
    QTest::newRow("masthead") << masthead << 30.0 << title << 14.0 << true;
    QTest::newRow("rubric") << QStringLiteral("ORIGINAL ARTICLE") << 30.0 << title << 14.0 << true;
    // Where a section title is as tall further on, or the tallest heading
    // names a section, the first page has no title to tell: its first
    // heading opens the paper's text.
    QTest::newRow("section titles as tall") << masthead << 30.0 << title << 20.0 << false;
    QTest::newRow("a section's name") << masthead << 30.0 << QStringLiteral("Introduction") << 14.0 << false;
    QTest::newRow("a numbered section") << masthead << 30.0 << QStringLiteral("2 Thermal films") << 14.0 << false;
    // The authors under the title, read before it by a fault of the order.
    QTest::newRow("under the title") << QStringLiteral("Ana Okafor and Jon Berg") << 84.0 << title << 14.0 << false;
}

// What the first page prints before its title (a masthead, the journal's
// rubric) is the publication's, not the paper's; the title is told by its
// type, taller than any heading of other words in the paper.
void TestParagraphSplitter::matterBeforeTheTitleIsNotText()
{
    QFETCH(QString, before);
    QFETCH(double, beforeTop);
    QFETCH(QString, heading);
    QFETCH(double, laterHeight);
    QFETCH(bool, dropped);
    const QString later = QStringLiteral("Later results");
    QList<QList<TextLine>> document {
        { line(before, QRectF(50, beforeTop, 150, 10)), line(heading, QRectF(50, 60, 300, 20)) },
        { line(later, QRectF(50, 60, 200, laterHeight)) },
    };
    for (QList<TextLine> &page : document) {
        const QString word = page.size() == 2 ? QStringLiteral("first") : QStringLiteral("second");
        for (int i = 0; i < 4; ++i)
            page.append(line(QStringLiteral("Body text of the %1 page that runs on").arg(word), row(i)));
        page.append(line(QStringLiteral("and ends here."), row(4, 10, 50, 80)));
    }
    const BlockList blocks = ParagraphSplitter::splitPages(document);
    const QStringList all = texts(blocks);
    const qsizetype at = dropped ? 0 : 1;
    QCOMPARE(all.size(), dropped ? 4 : 5);
    QCOMPARE(all.contains(before), !dropped);
    QCOMPARE(all.at(at), heading);
    QCOMPARE(blocks.at(at).kind, int(Block::Heading));
    QCOMPARE(all.at(at + 2), later);
}

void TestParagraphSplitter::publisherBoilerplateIsNotText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("dropped");

    const QString permission = QStringLiteral(
        "Permission to make digital or hard copies of all or part of this work for personal use is granted.");
    const QString licence
        = QStringLiteral("This work is licensed under a Creative Commons Attribution 4.0 International License.");
    const QString cite = QStringLiteral("How to cite this article Okafor et al. (2017), Thermal films. 3:e118");
    const QString journal = QStringLiteral("Journal of Hydrology 310 (2005) 253\u2013265");
    QTest::newRow("permission notice") << permission << 0 << true;
    QTest::newRow("licence on the last page") << licence << 2 << true;
    QTest::newRow("licence on a middle page") << licence << 1 << true;
    QTest::newRow("open licence") << QStringLiteral("Distributed under Creative Commons CC-BY 4.0") << 0 << true;
    QTest::newRow("history on a middle page")
        << QStringLiteral("Received for publication 27 November 1996 and in revised form 14 December 1996.") << 1
        << true;
    QTest::newRow("report disclaimer") << QStringLiteral(
        "DISCLAIMER This report was prepared as an account of work sponsored by an agency.")
                                       << 0 << true;
    QTest::newRow("how to cite") << cite << 0 << true;
    QTest::newRow("how to cite among the closing notes") << cite << 2 << false;
    QTest::newRow("academic editor") << QStringLiteral("Academic Editor: K. S. Lindqvist") << 0 << true;
    QTest::newRow("where to write") << QStringLiteral(
        "Correspondence should be addressed to A. Okafor, okafor@example.org")
                                    << 0 << true;
    QTest::newRow("affiliations elsewhere") << QStringLiteral("For author affiliations, see end of text.") << 0 << true;
    QTest::newRow("journal and pages") << journal << 0 << true;
    QTest::newRow("journal and pages on a middle page") << journal << 1 << false;
    QTest::newRow("proceedings and pages")
        << QStringLiteral("Proceedings of the 52nd Annual Meeting of the Society, pages 624\u2013633, Baltimore, 2014.")
        << 0 << true;
    QTest::newRow("series, volume and pages")
        << QStringLiteral("A. Dan (Ed.): ICSOC 2006, LNCS 4294, pp. 15\u201326, 2006.") << 0 << true;
    QTest::newRow("year, volume and pages") << QStringLiteral("Ann Intern Med. 2004;140:910-922.") << 0 << true;
    QTest::newRow("volume and year") << QStringLiteral(
        "The Journal of Cell Biology, Volume 136, Number 6, March 24, 1997")
                                     << 0 << true;
    QTest::newRow("conference dates") << QStringLiteral("SPAA\u201904, June 27\u201330, 2004, Barcelona, Spain.") << 0
                                      << true;
    QTest::newRow("issn and price") << QStringLiteral("0022-1694/$ - see front matter, all rights reserved.") << 0
                                    << true;
    QTest::newRow("doi alone") << QStringLiteral("doi:10.1016/j.jhydrol.2005.01.006") << 0 << true;
    QTest::newRow("web address alone") << QStringLiteral("www.elsevier.com/locate/jhydrol") << 0 << true;
    QTest::newRow("a sentence citing pages")
        << QStringLiteral("The bound was proved long ago, see pp. 15\u201326 of the book, and it holds here.") << 0
        << false;
    QTest::newRow("a sentence on a licence")
        << QStringLiteral("The code is distributed under a Creative Commons licence for reuse.") << 0 << false;
    QTest::newRow("a sentence with a doi")
        << QStringLiteral("The data are at doi:10.5061/dryad.abc12 for anyone to use.") << 0 << false;
}

// The publisher's notices of rights, licence and citation, and the lines that
// cite the paper itself, printed once beside the text.
void TestParagraphSplitter::publisherBoilerplateIsNotText()
{
    QFETCH(QString, text);
    QFETCH(int, page);
    QFETCH(bool, dropped);
    QList<QList<TextLine>> document;
    for (const QString &word : { QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third") }) {
        QList<TextLine> lines;
        for (int i = 0; i < 4; ++i)
            lines.append(line(QStringLiteral("Body text of the %1 page that runs on").arg(word), row(i)));
        lines.append(line(QStringLiteral("and ends here."), row(4, 10, 50, 80)));
        document.append(lines);
    }
    document[page].append(line(text, QRectF(50, 300, 420, 10)));
    const QStringList all = texts(ParagraphSplitter::splitPages(document));
    QCOMPARE(all.contains(text), !dropped);
    QCOMPARE(all.size(), dropped ? 3 : 4);
}

// A notice in a narrow sidebar beside the title page's text breaks into
// pieces; the pieces that go on its sentence go with it.
void TestParagraphSplitter::noticeBrokenInASidebarGoesWhole()
{
    QList<TextLine> page;
    const QStringList pieces = { QStringLiteral("Correspondence and"), QStringLiteral("requests for materials"),
        QStringLiteral("should be addressed to"), QStringLiteral("J.-K.L. (jkl@"), QStringLiteral("example.org)") };
    // Set flush right, as sidebars are.
    const QList<double> widths = { 71.5, 71.7, 77.2, 60.4, 37.4 };
    for (qsizetype i = 0; i < pieces.size(); ++i)
        page.append(line(pieces.at(i), QRectF(120 - widths.at(i), 400 + 12.2 * i, widths.at(i), 8.7)));
    for (int i = 0; i < 4; ++i)
        page.append(line(QStringLiteral("Body text of the page that runs on"), row(i, 10, 150, 300)));
    page.append(line(QStringLiteral("and ends here."), row(4, 10, 150, 80)));
    const QStringList all = texts(ParagraphSplitter::splitPages({ page }));
    QCOMPARE(all.size(), 1);
    QVERIFY2(all.first().startsWith(QStringLiteral("Body text")), qPrintable(all.first()));
}

// The publisher's code line at the foot of the first page, under a figure's
// label that stands alone: the label keeps its text, the code goes.
void TestParagraphSplitter::codeLineUnderAFigureLabelComesOff()
{
    QList<TextLine> page;
    // The code stands closer under the label than a paragraph's gap.
    for (int i = 0; i < 4; ++i)
        page.append(line(QStringLiteral("Body text of the page that runs on"), row(i, 11, 50, 240)));
    page.append(line(QStringLiteral("and ends here."), row(4, 11, 50, 80)));
    page.append(line(QStringLiteral("Fig. 1."), QRectF(413, 711, 24, 9)));
    page.append(
        line(QStringLiteral("1063-7761/02/9502-0262$22.00 \u00A9 2002 Thermal Press"), QRectF(167, 736, 261, 9)));
    const QStringList all = texts(ParagraphSplitter::splitPages({ page }));
    QVERIFY2(!all.join(u' ').contains(QStringLiteral("1063-7761")), qPrintable(all.join(u'|')));
    QVERIFY2(all.contains(QStringLiteral("Fig. 1.")), qPrintable(all.join(u'|')));
}

void TestParagraphSplitter::paragraphJoinsPastAnyRunOfSmallPrint()
{
    // The left column stops mid-sentence; five footnotes and affiliations in
    // small print stand before the right column goes on.
    QList<TextLine> page;
    for (int i = 0; i < 6; ++i)
        page.append(line(QStringLiteral("the first half of a sentence runs down"), row(i, 10, 50, 240)));
    for (int i = 0; i < 5; ++i)
        page.append(line(QStringLiteral("%1 A note in small print.").arg(i + 1), QRectF(50, 400 + 30 * i, 200, 7)));
    page.append(line(QStringLiteral("and goes on at the top of the right one."), QRectF(320, 90, 240, 10)));
    const BlockList blocks = ParagraphSplitter::splitPages({ page });
    QCOMPARE(blocks.size(), 6);
    QVERIFY2(blocks.first().text.endsWith(QStringLiteral("runs down and goes on at the top of the right one.")),
        qPrintable(blocks.first().text));
    for (qsizetype i = 1; i < blocks.size(); ++i)
        QVERIFY(blocks.at(i).text.endsWith(QStringLiteral("A note in small print.")));
}

// An abstract or a reference list set small, cut at the foot of its left
// column, goes on at the top of the right one before the body text starts.
void TestParagraphSplitter::smallPrintGoesOnInTheNextColumn()
{
    QList<TextLine> page;
    for (int i = 0; i < 3; ++i)
        page.append(
            measured(QStringLiteral("the abstract of the paper states that it"), QRectF(50, 120 + 10 * i, 200, 8), 8));
    page.append(measured(QStringLiteral("and goes on in the right column."), QRectF(320, 100, 150, 8), 8));
    page.append(measured(QStringLiteral("[12] A. Author, Journal of Things 6."), QRectF(320, 112, 200, 8), 8));
    page += bodyParagraph(200);
    const QStringList all = texts(ParagraphSplitter::splitPages({ page }));
    QCOMPARE(all.size(), 3);
    QVERIFY2(all.first().endsWith(QStringLiteral("states that it and goes on in the right column.")),
        qPrintable(all.first()));
    QCOMPARE(all.at(1), QStringLiteral("[12] A. Author, Journal of Things 6."));
}

// A reference cut at the foot of a page of body text goes on at the top of
// the next page, which holds nothing but references: set at one size, they
// are that page's body text, and no longer small print by it.
void TestParagraphSplitter::referenceGoesOnOntoAPageOfReferences()
{
    QList<TextLine> first = bodyParagraph(100);
    first.append(measured(
        QStringLiteral("[3] S. A. Murray and H. Clausen, \u201cDying of lung cancer:"), QRectF(50, 230, 200, 8), 8));
    first.append(measured(QStringLiteral("a study of patients and their"), QRectF(62, 240, 188, 8), 8));
    QList<TextLine> second;
    second.append(
        measured(QStringLiteral("carers in the community,\u201d BMJ, vol. 325, 2002."), QRectF(62, 100, 150, 8), 8));
    for (int i = 0; i < 6; ++i) {
        second.append(
            measured(QStringLiteral("[%1] W. C. Lee and B. R. Luce, \u201cEconomic burden of heart").arg(i + 4),
                QRectF(50, 110 + 20 * i, 200, 8), 8));
        second.append(measured(
            QStringLiteral("failure,\u201d Heart and Lung, vol. 33, 2004."), QRectF(62, 120 + 20 * i, 150, 8), 8));
    }
    const QStringList all = texts(ParagraphSplitter::splitPages({ first, second }));
    QCOMPARE(all.size(), 8);
    QCOMPARE(all.at(1),
        QStringLiteral("[3] S. A. Murray and H. Clausen, \u201cDying of lung cancer: a study of patients and their "
                       "carers in the community,\u201d BMJ, vol. 325, 2002."));
}

QTEST_MAIN(TestParagraphSplitter)
#include "tst_paragraphsplitter.moc"
