/*
 * Two table-driven checks of how paper blocks become marked text for a reader of "[b<id> p<page>]"
 * markers. blockLine fixes the exact line that one block yields for each kind; budget then feeds
 * whole lists to paperTextWithMarkers and compares the text, the truncation flag and the two
 * counts. The expected strings are exact to the character, because the budget rows count the
 * markers and line ends as well as the text.
 */
#include "analysis/markedtext.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Pages are counted from 0 here and from 1 in the marker: page 2 is expected as "p3".
Block block(int id, int page, int kind, const QString &text)
{
    Block b;
    b.id = id;
    b.page = page;
    b.kind = kind;
    b.text = text;
    return b;
}

} // namespace

class TestMarkedText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void blockLine_data();
    void blockLine();
    void budget_data();
    void budget();
};

void TestMarkedText::blockLine_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");

    QTest::newRow("paragraph") << int(Block::Paragraph) << u"[b12 p3]  Text, untrimmed. \n"_s;
    // A heading brings its own blank line before it and "## " ahead of the marker, four units more
    // than a paragraph with the same text.
    QTest::newRow("heading") << int(Block::Heading) << u"\n## [b12 p3]  Text, untrimmed. \n"_s;
    QTest::newRow("caption") << int(Block::Caption) << u"[b12 p3] (figure/table caption)  Text, untrimmed. \n"_s;
    QTest::newRow("list") << int(Block::List) << u"[b12 p3]  Text, untrimmed. \n"_s;
    QTest::newRow("equation") << int(Block::Equation) << u"[b12 p3] (equation)  Text, untrimmed. \n"_s;
    // No kind has the value 9 in the rows above; such a block is written as a plain paragraph
    // rather than dropped.
    QTest::newRow("unknown kind") << 9 << u"[b12 p3]  Text, untrimmed. \n"_s;
}

void TestMarkedText::blockLine()
{
    QFETCH(int, kind);
    QFETCH(QString, expected);
    QCOMPARE(markedBlockLine(block(12, 2, kind, u" Text, untrimmed. "_s)), expected);
}

void TestMarkedText::budget_data()
{
    QTest::addColumn<BlockList>("blocks");
    QTest::addColumn<int>("budget");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<int>("included");
    QTest::addColumn<int>("total");

    // The middle block holds white space alone. It yields no line, so it is missing from the
    // included count (2) but still counts in the total (3).
    const BlockList three { block(1, 0, Block::Heading, u"Intro"_s), block(2, 0, Block::Paragraph, u"  \t\n "_s),
        block(3, 1, Block::Paragraph, u"Body text."_s) };
    const QString all = u"\n## [b1 p1] Intro\n[b3 p2] Body text.\n"_s; // 18 + 19 units
    QTest::newRow("no limit") << three << 0 << all << false << 2 << 3;
    QTest::newRow("negative budget is no limit") << three << -5 << all << false << 2 << 3;
    QTest::newRow("ends exactly at the budget") << three << 37 << all << false << 2 << 3;
    // The heading takes 18 of the 36 units and the second line needs 19, so that line is left out
    // whole, not cut.
    QTest::newRow("one unit short") << three << 36 << u"\n## [b1 p1] Intro\n"_s << true << 1 << 3;
    QTest::newRow("first line too long") << three << 10 << QString() << true << 0 << 3;
    QTest::newRow("empty list") << BlockList() << 100 << QString() << false << 0 << 0;

    // A shorter block after one that does not fit is not tried.
    const BlockList longThenShort { block(1, 0, Block::Paragraph, QString(1200, u'x')),
        block(2, 0, Block::Paragraph, u"short"_s) };
    // The first line needs 1209 units (8 for the marker and space, 1200, 1 for the line end). The
    // second would need 14 and fit, yet the text stays empty.
    QTest::newRow("stops at the first that does not fit") << longThenShort << 1000 << QString() << true << 0 << 2;

    // Lengths are UTF-16 units: a character outside the BMP counts twice.
    const BlockList astral { block(1, 0, Block::Paragraph, u"\U0001D400"_s) }; // "[b1 p1] " + 2 + "\n" = 11
    QTest::newRow("surrogate pair counts two") << astral << 11 << u"[b1 p1] \U0001D400\n"_s << false << 1 << 1;
    QTest::newRow("surrogate pair over by one") << astral << 10 << QString() << true << 0 << 1;
}

void TestMarkedText::budget()
{
    QFETCH(BlockList, blocks);
    QFETCH(int, budget);
    QFETCH(QString, text);
    QFETCH(bool, truncated);
    QFETCH(int, included);
    QFETCH(int, total);

    const MarkedText marked = paperTextWithMarkers(blocks, budget);
    QCOMPARE(marked.text, text);
    QCOMPARE(marked.truncated, truncated);
    QCOMPARE(marked.blocksIncluded, included);
    QCOMPARE(marked.blocksTotal, total);
}

QTEST_GUILESS_MAIN(TestMarkedText)
#include "tst_markedtext.moc"
