/*
 * Checks how a quote is matched to a paragraph, from the parts up to the verdict. First comes the
 * normal form, in which case, spacing and punctuation vanish, then the words and the numbers and
 * negations taken from a text. The supported table tests the verdict built on such forms, with
 * rows on both sides of its limits. The search table covers the substring search and the quick
 * test that may run ahead of it.
 */
#include "analysis/normalizedtext.h"
#include "analysis/quotematcher.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestQuoteMatcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void normalize_data();
    void normalize();
    void words_data();
    void words();
    void facts_data();
    void facts();
    void supported_data();
    void supported();
    void search_data();
    void search();
};

void TestQuoteMatcher::normalize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("ascii") << u"Hello, World -- 42!"_s << u"helloworld42"_s;
    // With hyphen and line break both dropped, a word split at the end of a line reads as one
    // again.
    QTest::newRow("hyphen and line break") << u"extrac-\ntion"_s << u"extraction"_s;
    QTest::newRow("accented letters kept, lowered") << u"ÉTUDE Über"_s << u"étudeüber"_s;
    QTest::newRow("decomposed accent composed") << u"e\u0301te"_s << u"\u00e9te"_s;
    // The tilde composes with no q, so it stays a separate mark and is dropped, while the accent
    // in the row above survives as part of its letter.
    QTest::newRow("combining mark with no composed form dropped") << u"q\u0303x"_s << u"qx"_s;
    QTest::newRow("full-width forms") << u"\uff21\uff42\uff43\uff11\uff12\uff05"_s << u"abc12"_s;
    QTest::newRow("ligatures spelled out") << u"\ufb01nal \ufb02ow"_s << u"finalflow"_s;
    QTest::newRow("cjk kept") << u"模型，读论文。"_s << u"模型读论文"_s;
    // Compatibility forms are spelled out: ² gives 2, ½ gives 1 and 2 with the fraction slash
    // dropped, Ⅻ gives xii and ③ gives 3, which together make "x212xii3".
    QTest::newRow("other numbers in their plain form") << u"x² ½ Ⅻ ③"_s << u"x212xii3"_s;
    QTest::newRow("symbols and spaces dropped") << u"a\u00a0b\tc€d©e"_s << u"abcde"_s;
    // A character still outside the BMP after normalising is dropped, even a CJK ideograph. The
    // next row shows the order: the mathematical A first becomes a plain letter and is kept.
    QTest::newRow("surrogate pair dropped") << u"a\U00020000b"_s << u"ab"_s;
    QTest::newRow("mathematical letter in its plain form") << u"a\U0001D400b"_s << u"aab"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestQuoteMatcher::normalize()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(normalizeForQuote(text), expected);
}

void TestQuoteMatcher::words_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    // A word needs four letters: "four" and "mats" stay, while "The", "cat", "sat" and "on" go.
    QTest::newRow("short words dropped") << u"The cat sat on four mats"_s << QStringList { u"four"_s, u"mats"_s };
    QTest::newRow("repeats kept, lowered")
        << u"Data, DATA and data."_s << QStringList { u"data"_s, u"data"_s, u"data"_s };
    // The pieces are measured after the split, so "of", "the" and "art" are too short and "state"
    // is left alone.
    QTest::newRow("punctuation splits") << u"state-of-the-art"_s << QStringList { u"state"_s };
    QTest::newRow("word at the end counts") << u"x model"_s << QStringList { u"model"_s };
    QTest::newRow("decomposed accent inside a word") << u"cafe\u0301teria"_s << QStringList { u"caf\u00e9teria"_s };
    QTest::newRow("ligature inside a word") << u"\ufb01nal"_s << QStringList { u"final"_s };
    QTest::newRow("none") << u"a bb ccc"_s << QStringList();
}

void TestQuoteMatcher::words()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(quoteWords(text), expected);
}

void TestQuoteMatcher::facts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<int>("negations");

    // "percent" and "per cent" are read as the % sign, but the word must end there: "5 percentile"
    // gives a bare 5.
    QTest::newRow("decimals and percentages") << u"reached 97.5% and 91.2 percent, 3 per cent, 5 percentile"_s
                                              << QStringList { u"97.5%"_s, u"91.2%"_s, u"3%"_s, u"5"_s } << 0;
    // A comma joins digits when it sets off thousands, as in 1,000. In "1,2" it separates two
    // numbers.
    QTest::newRow("thousands separator, list commas")
        << u"1,000 runs; 1,2 and 3"_s << QStringList { u"1000"_s, u"1"_s, u"2"_s, u"3"_s } << 0;
    // The typographic minus becomes an ASCII one, so both spellings compare equal; a plus sign is
    // dropped.
    QTest::newRow("minus signs, plus sign")
        << u"fell by −3.5, (-2) and +5"_s << QStringList { u"-3.5"_s, u"-2"_s, u"5"_s } << 0;
    // A dash right after a letter or digit is a hyphen or a range: without this rule "GPT-4" would
    // give -4 and "10-20" would give -20.
    QTest::newRow("a dash between words or numbers is no sign")
        << u"GPT-4 on 10-20 pages"_s << QStringList { u"4"_s, u"10"_s, u"20"_s } << 0;
    QTest::newRow("a full stop is no decimal point") << u"in 2023. Then 4."_s << QStringList { u"2023"_s, u"4"_s } << 0;
    QTest::newRow("full-width and other digits")
        << u"\uff19\uff15\uff05 and \u0664\u0662"_s << QStringList { u"95%"_s, u"42"_s } << 0;
    // One for each listed word, with the contraction counted under a curly as well as a straight
    // apostrophe.
    QTest::newRow("negations") << u"does not, cannot, won’t, isn't, no, never, without"_s << QStringList() << 7;
    // Negations are matched as whole words, so "nothing", "knot" and "Nevermind" do not count, nor
    // does "isn t", which has lost its apostrophe.
    QTest::newRow("words that only contain one")
        << u"nothing notable, a knot, snow, nowhere, isn t, Nevermind"_s << QStringList() << 0;
}

void TestQuoteMatcher::facts()
{
    QFETCH(QString, text);
    QFETCH(QStringList, numbers);
    QFETCH(int, negations);
    const NormalizedText normalized(text);
    QCOMPARE(normalized.facts().numbers(), numbers);
    QCOMPARE(normalized.facts().negationCount(), negations);
}

void TestQuoteMatcher::supported_data()
{
    QTest::addColumn<QString>("quote");
    QTest::addColumn<QString>("paragraph");
    QTest::addColumn<bool>("expected");

    const QString p = u"We evaluate the retrieval model on three benchmarks and report mean reciprocal rank."_s;
    QTest::newRow("verbatim") << u"evaluate the retrieval model"_s << p << true;
    QTest::newRow("case, spacing, punctuation") << u"EVALUATE  the Retrieval-Model!"_s << p << true;
    QTest::newRow("hyphenation in the paragraph") << u"reciprocal rank"_s << u"mean recip-\nrocal rank"_s << true;
    // "three" does stand in the paragraph; it is refused for its length, since so short a quote
    // would match almost anywhere. The limit lies between five and six units and is taken after
    // normalising, as the next two rows show.
    QTest::newRow("five units never") << u"three"_s << p << false;
    QTest::newRow("five units after normalising") << u"t-h-r-e-e!!"_s << p << false;
    QTest::newRow("six units") << u"report"_s << p << true;
    QTest::newRow("empty paragraph") << u"evaluate the retrieval model"_s << QString() << false;
    QTest::newRow("paragraph of punctuation") << u"evaluate the retrieval model"_s << u"-- ; --"_s << false;
    QTest::newRow("empty quote") << QString() << p << false;

    // 30 units: the first half is in the paragraph, the rest paraphrased.
    QTest::newRow("long, first half") << u"evaluate the retrieval mzzzzzzzzzz"_s << p << true;
    // The last 18 units, "meanreciprocalrank", are in the paragraph and cover the second half of
    // the quote, so either half will do.
    QTest::newRow("long, last half") << u"xxxxxxxxxxxxxxxxmeanreciprocalrank"_s << p << true;
    // 23 units: too short for halves, and only two words.
    QTest::newRow("23 units, half present") << u"evaluatetheret zzzzzzzzz"_s << p << false;

    // Two of three is 67 per cent and too few. The rows below narrow the limit: six of nine, also
    // 67 per cent, fails, and seven of ten passes.
    QTest::newRow("two of three words") << u"retrieval benchmarks zebras"_s << p << false;
    QTest::newRow("three of three words, out of order") << u"benchmarks, retrieval; evaluate"_s << p << true;
    QTest::newRow("seven of ten words")
        << u"evaluate retrieval model three benchmarks report mean zebra quokka walrus"_s << p << true;
    QTest::newRow("six of nine words") << u"evaluate retrieval model three benchmarks report zebra quokka walrus"_s << p
                                       << false;
    // Both words are present, but two are not enough for the word count to decide, and the quote
    // as a whole is not in the paragraph.
    QTest::newRow("two words present, too few words") << u"retrieval,benchmarks"_s << p << false;
    // The "xx" between the pieces keeps them from matching as one run and is itself too short to
    // count. The three left are parts of "evaluate", "retrieval" and "benchmarks".
    QTest::newRow("words count as substrings") << u"valuat etriev enchmark"_s.replace(u' ', u" xx "_s) << p << true;
    // Three hits of four words make 75 per cent. Counted once, "model" would give one of two and
    // the quote would fail.
    QTest::newRow("repeated word counted each time") << u"model model model zebra"_s << p << true;
}

void TestQuoteMatcher::supported()
{
    QFETCH(QString, quote);
    QFETCH(QString, paragraph);
    QFETCH(bool, expected);
    QCOMPARE(quoteSupported(quote, paragraph), expected);
}

void TestQuoteMatcher::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("expected");

    // The quick test on three-unit runs may only rule out what is absent.
    QTest::newRow("whole text") << u"abcdef"_s << u"abcdef"_s << true;
    QTest::newRow("at the start") << u"abcdefgh"_s << u"abc"_s << true;
    QTest::newRow("at the end") << u"abcdefgh"_s << u"fgh"_s << true;
    // Both runs of the needle, "abc" and "bcd", occur in the text, so the runs alone cannot settle
    // it; the full search must still say no.
    QTest::newRow("runs present, order wrong") << u"abcxbcd"_s << u"abcd"_s << false;
    QTest::newRow("longer than the text") << u"abc"_s << u"abcd"_s << false;
    // Two units make no three-unit run, so the quick test has nothing to rule out and must let the
    // needle through.
    QTest::newRow("shorter than a run") << u"xyab"_s << u"ab"_s << true;
    QTest::newRow("empty needle") << u"abc"_s << QString() << true;
    QTest::newRow("empty text") << QString() << u"a"_s << false;
    QTest::newRow("outside latin") << u"精度提升了三倍"_s << u"提升了"_s << true;
}

void TestQuoteMatcher::search()
{
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(bool, expected);
    const NormalizedText normalized(text);
    QCOMPARE(normalized.text(), text); // already in normal form
    QCOMPARE(normalized.contains(NormalizedText::Needle(needle)), expected);
    // The quick test is checked in one direction only. It may say yes to a needle that is absent,
    // but a no for one that is present would lose a real match.
    if (expected)
        QVERIFY(normalized.mayContain(NormalizedText::Needle(needle)));
}

QTEST_GUILESS_MAIN(TestQuoteMatcher)
#include "tst_quotematcher.moc"
