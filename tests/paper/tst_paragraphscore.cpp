#include "paragraphscore.h"

#include <QtTest>

#include <algorithm>

// How the paragraph score used by the splitter's tests and bench reads a
// split against a paper's boundary file.
class TestParagraphScore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scoreCountsFurnitureStandingApart_data();
    void scoreCountsFurnitureStandingApart();
    void scoreSparesThePapersOwnLinesThatReadAsAHead();
    void scoreFindsEachParagraphAfterTheOneBefore_data();
    void scoreFindsEachParagraphAfterTheOneBefore();
    void scoreFindsParagraphsOfTheSameOpeningWords();
    void scoreReadsShortParagraphWhoseEndsShareWords();
    void scoreLooksPastCaptionForParagraphEnd();
};

namespace {

// One block a text, numbered in order, as a split hands them on.
BlockList blocksOf(const QStringList &texts)
{
    BlockList list;
    for (const QString &text : texts) {
        Block b;
        b.id = b.ord = int(list.size());
        b.text = text;
        list.append(b);
    }
    return list;
}

} // namespace

void TestParagraphScore::scoreCountsFurnitureStandingApart_data()
{
    QTest::addColumn<QStringList>("blocks");
    QTest::addColumn<int>("furniture");

    const QString body = QStringLiteral("The catchments were planted with pine over most of their area.");
    QTest::newRow("a block of its own") << QStringList { QStringLiteral("Journal of Hydrology 310 (2005) 253-265"),
        body } << 1;
    QTest::newRow("beside other furniture") << QStringList {
        QStringLiteral("Journal of Hydrology 310 (2005) 253-265 www.elsevier.com/locate/jhydrol"), body
    } << 2;
    QTest::newRow("glued onto the head of a paragraph")
        << QStringList { QStringLiteral("Journal of Hydrology 310 (2005) 253-265 ") + body } << 1;
    QTest::newRow("a journal's name ending a reference") << QStringList { body,
        QStringLiteral("Chiew, F., 1993. Assessing the adequacy of catchment yields. Journal of Hydrology "
                       "146, 1-21.") } << 0;
    QTest::newRow("a web address in a sentence")
        << QStringList { QStringLiteral("The full table (available at www.elsevier.com/locate/jhydrol) lists "
                                        "every site of the study.") }
        << 0;
}

// The furniture of a paper's boundary file counts where the split left it
// as text of its own, not where the paper's text says the same words.
void TestParagraphScore::scoreCountsFurnitureStandingApart()
{
    QFETCH(QStringList, blocks);
    QFETCH(int, furniture);
    ParagraphScore::Expected expected;
    expected.boundsOnly = true;
    expected.furniture = { QStringLiteral("Journal of Hydrology 310 (2005) 253-265"),
        QStringLiteral("www.elsevier.com/locate/jhydrol") };
    const BlockList list = blocksOf(blocks);
    QCOMPARE(ParagraphScore::score(expected, list).furniture, furniture);
}

// A running head that repeats the paper's title or its author's name is
// furniture on the pages it heads, not where the paper prints that line
// itself; a head left over elsewhere still counts.
void TestParagraphScore::scoreSparesThePapersOwnLinesThatReadAsAHead()
{
    ParagraphScore::Expected expected;
    expected.boundsOnly = true;
    expected.furniture
        = { QStringLiteral("An Aspect-Oriented Framework for Service Adaptation 17"), QStringLiteral("J. Winkelmann") };
    expected.ownLines = { QStringLiteral("An Aspect-Oriented Framework for Service Adaptation"),
        QStringLiteral("J. Winkelmann"), QStringLiteral("J. Winkelmann") };
    const QString body = QStringLiteral("The catchments were planted with pine over most of their area.");
    const QString title = QStringLiteral("An Aspect-Oriented Framework for Service Adaptation");
    const QString author = QStringLiteral("J. Winkelmann");
    QCOMPARE(ParagraphScore::score(expected, blocksOf({ title, author, body, author })).furniture, 0);
    QCOMPARE(ParagraphScore::score(expected, blocksOf({ title, author, body, title + QStringLiteral(" 19"), author }))
                 .furniture,
        1);
    QCOMPARE(ParagraphScore::score(expected, blocksOf({ title, author, body, author, author })).furniture, 1);
}

void TestParagraphScore::scoreFindsEachParagraphAfterTheOneBefore_data()
{
    QTest::addColumn<QStringList>("blocks");
    QTest::addColumn<int>("whole");
    QTest::addColumn<int>("merged");

    const QString first = QStringLiteral("Planting pines lowers the yield of a catchment (Zhang et al., 1999, 2001) "
                                         "over the years after planting.");
    const QString second
        = QStringLiteral("Zhang et al. (1999, 2001) developed simple models of the yield of whole catchments.");
    QTest::newRow("its opening words cited in the paragraph before") << QStringList { first, second } << 2 << 0;
    QTest::newRow("merged with the paragraph before") << QStringList { first + u' ' + second } << 2 << 1;
    QTest::newRow("a caption between the parts of the paragraph before")
        << QStringList { QStringLiteral("Planting pines lowers the yield of a catchment, as Figure 1 shows"),
               QStringLiteral("Figure 1 shows the yield of whole catchments."),
               QStringLiteral("over the years after planting."),
               QStringLiteral("Zhang et al. (1999, 2001) developed models; Figure 1 shows the yield of whole "
                              "catchments.") }
        << 2 << 0;
}

// Each paragraph of a boundary file is looked for after the one before:
// its opening words may turn up inside that one's text, but a block they
// open between its parts (a caption) is the paragraph itself.
void TestParagraphScore::scoreFindsEachParagraphAfterTheOneBefore()
{
    QFETCH(QStringList, blocks);
    QFETCH(int, whole);
    QFETCH(int, merged);
    ParagraphScore::Expected expected;
    expected.boundsOnly = true;
    expected.paragraphs
        = { { QStringLiteral("Planting pines lowers the yield"), QStringLiteral("over the years after planting.") },
              { QStringLiteral("Zhang et al. (1999, 2001)"), QStringLiteral("of whole catchments.") } };
    if (blocks.size() > 2)
        expected.paragraphs.insert(1, { QStringLiteral("Figure 1 shows"), QStringLiteral("of whole catchments.") });
    const BlockList list = blocksOf(blocks);
    const ParagraphScore::Score score = ParagraphScore::score(expected, list);
    QCOMPARE(score.whole, whole);
    QCOMPARE(score.merged, merged);
    QCOMPARE(score.pairsInOrder, score.pairs);
}

// Paragraphs that open with the same words but for a number (captions,
// "Appendix Table 1 ...", "Appendix Table 2 ...") are each found where they
// stand, also after a paragraph that was placed too far on (its opening
// words cited further down).
void TestParagraphScore::scoreFindsParagraphsOfTheSameOpeningWords()
{
    ParagraphScore::Expected expected;
    expected.boundsOnly = true;
    expected.paragraphs
        = { { QStringLiteral("Planting pines lowers the yield"), QStringLiteral("of the first years.") },
              { QStringLiteral("Appendix Table 1 (available online)"), QStringLiteral("lists the sites.") },
              { QStringLiteral("Appendix Table 2 (available online)"), QStringLiteral("lists the models.") } };
    // The first paragraph's words come out broken where it stands; they are
    // cited after the two tables.
    const QStringList texts { QStringLiteral("Planting pines cuts the yield, most of all in the first years."),
        QStringLiteral("Appendix Table 1 (available online) lists the sites."),
        QStringLiteral("Appendix Table 2 (available online) lists the models."),
        QStringLiteral("As we said, planting pines lowers the yield of the first years.") };
    const ParagraphScore::Score score = ParagraphScore::score(expected, blocksOf(texts));
    QCOMPARE(score.whole, 3);
    QCOMPARE(score.merged, 0);
}

// A paragraph shorter than its first and last five words together has them
// overlap; it is whole all the same.
void TestParagraphScore::scoreReadsShortParagraphWhoseEndsShareWords()
{
    ParagraphScore::Expected expected;
    expected.boundsOnly = true;
    expected.paragraphs
        = { { QStringLiteral("Index Terms: data privacy, data"), QStringLiteral("privacy, data utility, noise.") } };
    Block b;
    b.text = QStringLiteral("Index Terms: data privacy, data utility, noise.");
    QCOMPARE(ParagraphScore::score(expected, { b }).whole, 1);
}

// A caption between the two parts of a paragraph may repeat its closing
// words; the paragraph ends where its own text does, and the caption is
// not merged with it.
void TestParagraphScore::scoreLooksPastCaptionForParagraphEnd()
{
    ParagraphScore::Expected expected;
    expected.boundsOnly = true;
    expected.paragraphs
        = { { QStringLiteral("We take the noise calibrated"), QStringLiteral("to the smooth sensitivity:") },
              { QStringLiteral("Figure 1. Noise calibrated to"), QStringLiteral("sensitivity for two parameters.") } };
    BlockList list;
    const QList<std::pair<QString, int>> texts { { QStringLiteral("We take the noise calibrated in two ways,"),
                                                     Block::Paragraph },
        { QStringLiteral("Figure 1. Noise calibrated to the smooth sensitivity for two parameters."), Block::Caption },
        { QStringLiteral("the second one to the smooth sensitivity:"), Block::Paragraph } };
    for (const auto &[text, kind] : texts) {
        Block b;
        b.id = b.ord = int(list.size());
        b.text = text;
        b.kind = kind;
        list.append(b);
    }
    const ParagraphScore::Score score = ParagraphScore::score(expected, list);
    QCOMPARE(score.merged, 0);
    QCOMPARE(score.whole, 1);
}

QTEST_MAIN(TestParagraphScore)
#include "tst_paragraphscore.moc"
