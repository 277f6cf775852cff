/*
 * Checks how OutlinePlacement carries sections from one split of a paper into paragraphs over to
 * another. Each test first calls anchor with the blocks the sections were made on, then place with
 * the new blocks; the order matters, because place is given only the sections and the new split.
 * Both splits are built by hand with known block ids, so the right start follows from the row. The
 * first test sends one section through many page texts, the second sends three sections, two of
 * them with the same title.
 */
#include "reading/outlineplacement.h"

#include <QTest>

using namespace Qt::StringLiterals;

// A section made on one split, found again in a new split of the paper.
// Papers often open the paragraph before a heading with the heading's word.
class TestOutlinePlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findsTheSectionOnItsPage_data()
    {
        QTest::addColumn<QString>("title");
        // The paragraph the section started in on the split it was made on;
        // empty for an outline saved without it.
        QTest::addColumn<QString>("madeOn");
        // The section's page in the new split, one paragraph a line.
        QTest::addColumn<QStringList>("page");
        // The paragraph of the page the section starts at; -1 for none.
        QTest::addColumn<int>("expected");

        // Heading and body in one paragraph, while the pages of the rows that use it have them as
        // two.
        const QString method = u"2 Method We recorded twenty nights of sleep in the laboratory."_s;
        // "Methods" begins with the letters of the title but is another word, so paragraph 1 is
        // the answer.
        QTest::newRow("heading cut from its body, the paragraph before opens with the word")
            << u"Method"_s << method
            << QStringList { u"Methods from earlier studies relied on self-reports."_s, u"2 Method"_s,
                   u"We recorded twenty nights of sleep in the laboratory."_s }
            << 1;
        // Here both paragraphs open with the whole word "Results", so the title alone cannot
        // decide; the text the section was made on matches paragraph 1.
        QTest::newRow("heading with its body, the paragraph before opens with the word")
            << u"Results"_s << u"3 Results We found that sleep helps."_s
            << QStringList { u"Results of a pilot study were mixed."_s, u"3 Results We found that sleep helps."_s }
            << 1;
        // Differs from the first row only in its opening paragraph, so if that row fails and this
        // one passes, the shared opening is the cause.
        QTest::newRow("control: the paragraph before opens otherwise")
            << u"Method"_s << method
            << QStringList { u"Earlier studies relied on self-reports."_s, u"2 Method"_s,
                   u"We recorded twenty nights of sleep in the laboratory."_s }
            << 1;
        // The old paragraph is nowhere on the page as a whole; what it still shares with paragraph
        // 1 is the opening "3 Results".
        QTest::newRow("heading kept, its body cut otherwise")
            << u"Results"_s << u"3 Results We found that sleep helps."_s
            << QStringList { u"Results of a pilot study were mixed."_s, u"3 Results Sleep helped in every group."_s }
            << 1;
        // No paragraph opens with the heading, but paragraph 0 contains the old text whole, so the
        // section starts there.
        QTest::newRow("heading joined to the paragraph before")
            << u"Results"_s << u"3 Results We found that sleep helps."_s
            << QStringList { u"A pilot study was mixed. 3 Results We found that sleep helps."_s } << 0;
        // With no old text, the title has to match as a whole word, and the number before it in "2
        // Method" must not get in the way.
        QTest::newRow("title as a word, nothing else to go by")
            << u"Method"_s << QString()
            << QStringList { u"Methods from earlier studies relied on self-reports."_s, u"2 Method"_s } << 1;
        // Both paragraphs open with the title's word and no old text can break the tie, so the
        // section gets no start rather than a guess.
        QTest::newRow("title opens two paragraphs: uncertain")
            << u"Results"_s << QString() << QStringList { u"Results of a pilot study were mixed."_s, u"3 Results"_s }
            << -1;
        QTest::newRow("title only inside a word")
            << u"Method"_s << QString() << QStringList { u"Methods from earlier studies."_s } << -1;
        // The word stands in lower case inside a sentence, and no paragraph holds the old text.
        QTest::newRow("title only in running text")
            << u"Method"_s << u"2 Method We recorded twenty nights."_s
            << QStringList { u"Our method relies on twenty nights."_s, u"The recordings were scored."_s } << -1;
        // The lone "3" is also how the old text begins, but a bare number is not enough, and
        // neither is the title's word opening paragraph 1.
        QTest::newRow("a page number opens the heading") << u"Results"_s << u"3 Results We found that sleep helps."_s
                                                         << QStringList { u"3"_s, u"Results of a pilot."_s } << -1;
        // Chinese sets no spaces between words, so paragraph 0 opens with the title's two
        // characters and runs straight on. The numbered heading still has to win.
        QTest::newRow("ideographs are words of their own")
            << u"方法"_s << u"2 方法 我们记录了二十个夜晚。"_s
            << QStringList { u"方法论的研究依靠自我报告。"_s, u"2 方法"_s, u"我们记录了二十个夜晚。"_s } << 1;
    }

    void findsTheSectionOnItsPage()
    {
        QFETCH(QString, title);
        QFETCH(QString, madeOn);
        QFETCH(QStringList, page);
        QFETCH(int, expected);

        // Made on a split whose paragraph 7 on the second page starts the
        // section; the new split numbers its paragraphs from 20 on.
        QList<Section> sections { Section { u"s1"_s, 1, title, 7, 1 } };
        OutlinePlacement::anchor(sections, { Block { .id = 7, .page = 1, .text = madeOn } });
        // A decoy on the page before, which opens with the title. A search that ignored the page
        // could return id 20, which no row expects.
        BlockList shown { Block { .id = 20, .page = 0, .text = title + u" on the first page."_s } };
        for (qsizetype i = 0; i < page.size(); ++i)
            shown.append(Block { .id = 21 + int(i), .page = 1, .text = page.at(i) });

        const QList<Section> placed = OutlinePlacement::place(sections, shown);
        QCOMPARE(placed.size(), 1);
        // The row counts paragraphs from 0 and the page's ids begin at 21, so an expected 1 means
        // block 22.
        QCOMPARE(placed.first().startBlockId, expected < 0 ? -1 : 21 + expected);
        // The page is kept even when no paragraph was found.
        QCOMPARE(placed.first().startPage, 1);
    }
    // Two headings of one title on a page: each section starts at the one
    // nearest to where it stood, whichever opens a paragraph of its own.
    void nearestHeadingOfTheTitleWins_data()
    {
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QStringList>("page");
        // Where s3 (Results), s4 (Discussion) and s4.1 (Results) start.
        QTest::addColumn<QList<int>>("expected");

        // Only one paragraph opens with "Results" here, although two sections bear that title; the
        // first heading is at the end of paragraph 0.
        const QStringList firstJoined { u"A pilot study was mixed across the groups. Results"_s,
            u"We found that sleep helps memory."_s, u"Discussion"_s, u"Results"_s, u"Sleep helped in every group."_s };
        // Id 11, where s3 stood, is gone because its heading went into 10; the other paragraphs
        // keep their ids.
        QTest::newRow("the first heading joined onto the paragraph before")
            << QList<int> { 10, 12, 13, 14, 15 } << firstJoined << QList<int> { 10, 13, 14 };
        // The same texts under new ids, so the old numbers cannot help: "Discussion" is now 22 and
        // the separate "Results" 23.
        QTest::newRow("segmented anew, the first heading joined onto the paragraph before")
            << QList<int> { 20, 21, 22, 23, 24 } << firstJoined << QList<int> { 20, 22, 23 };
        // Paragraph 23 holds two headings, so s4 and s4.1 both start there.
        QTest::newRow("segmented anew, the second heading joined onto the one before")
            << QList<int> { 20, 21, 22, 23, 24 }
            << QStringList { u"A pilot study was mixed across the groups."_s, u"Results"_s,
                   u"We found that sleep helps memory."_s, u"Discussion Results"_s, u"Sleep helped in every group."_s }
            << QList<int> { 21, 23, 23 };
        // The texts are those of the old split and each id is 10 higher, so 11, 13 and 14 become
        // 21, 23 and 24.
        QTest::newRow("segmented anew, both headings on their own")
            << QList<int> { 20, 21, 22, 23, 24, 25 }
            << QStringList { u"A pilot study was mixed across the groups."_s, u"Results"_s,
                   u"We found that sleep helps memory."_s, u"Discussion"_s, u"Results"_s,
                   u"Sleep helped in every group."_s }
            << QList<int> { 21, 23, 24 };
    }

    void nearestHeadingOfTheTitleWins()
    {
        QFETCH(QList<int>, ids);
        QFETCH(QStringList, page);
        QFETCH(QList<int>, expected);

        const QStringList made { u"A pilot study was mixed across the groups."_s, u"Results"_s,
            u"We found that sleep helps memory."_s, u"Discussion"_s, u"Results"_s, u"Sleep helped in every group."_s };
        BlockList madeOn { Block { .id = 1, .page = 0, .text = u"Introduction"_s } };
        for (qsizetype i = 0; i < made.size(); ++i)
            madeOn.append(Block { .id = 10 + int(i), .page = 1, .text = made.at(i) });
        // The starts point at the paragraphs numbered just above: 11 is the first "Results", 13
        // "Discussion" and 14 the second "Results".
        QList<Section> sections { Section { u"s3"_s, 1, u"Results"_s, 11, 1 },
            Section { u"s4"_s, 1, u"Discussion"_s, 13, 1 }, Section { u"s4.1"_s, 2, u"Results"_s, 14, 1 } };
        OutlinePlacement::anchor(sections, madeOn);

        BlockList shown { Block { .id = 1, .page = 0, .text = u"Introduction"_s } };
        // A row needs as many ids as paragraphs, since both lists are read with the same index.
        for (qsizetype i = 0; i < page.size(); ++i)
            shown.append(Block { .id = ids.at(i), .page = 1, .text = page.at(i) });
        const QList<Section> placed = OutlinePlacement::place(sections, shown);
        QList<int> starts;
        for (const Section &section : placed) {
            starts.append(section.startBlockId);
            QCOMPARE(section.startPage, 1);
        }
        QCOMPARE(starts, expected);
    }
};

QTEST_GUILESS_MAIN(TestOutlinePlacement)

#include "tst_outlineplacement.moc"
