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
    QTest::newRow("hyphen and line break") << u"extrac-\ntion"_s << u"extraction"_s;
    QTest::newRow("accented letters kept, lowered") << u"ÉTUDE Über"_s << u"étudeüber"_s;
    QTest::newRow("combining mark dropped") << u"e\u0301te"_s << u"ete"_s;
    QTest::newRow("cjk kept") << u"模型，读论文。"_s << u"模型读论文"_s;
    QTest::newRow("other numbers kept") << u"x² ½ Ⅻ"_s << u"x²½ⅻ"_s;
    QTest::newRow("symbols and spaces dropped") << u"a\u00a0b\tc€d©e"_s << u"abcde"_s;
    QTest::newRow("surrogate pair dropped") << u"a\U0001D400b"_s << u"ab"_s;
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

    QTest::newRow("short words dropped") << u"The cat sat on four mats"_s << QStringList { u"four"_s, u"mats"_s };
    QTest::newRow("repeats kept, lowered")
        << u"Data, DATA and data."_s << QStringList { u"data"_s, u"data"_s, u"data"_s };
    QTest::newRow("punctuation splits") << u"state-of-the-art"_s << QStringList { u"state"_s };
    QTest::newRow("word at the end counts") << u"x model"_s << QStringList { u"model"_s };
    QTest::newRow("combining mark splits") << u"cafe\u0301teria"_s << QStringList { u"cafe"_s, u"teria"_s };
    QTest::newRow("none") << u"a bb ccc"_s << QStringList();
}

void TestQuoteMatcher::words()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(quoteWords(text), expected);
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
    QTest::newRow("five units never") << u"three"_s << p << false;
    QTest::newRow("five units after normalising") << u"t-h-r-e-e!!"_s << p << false;
    QTest::newRow("six units") << u"report"_s << p << true;
    QTest::newRow("empty paragraph") << u"evaluate the retrieval model"_s << QString() << false;
    QTest::newRow("paragraph of punctuation") << u"evaluate the retrieval model"_s << u"-- ; --"_s << false;
    QTest::newRow("empty quote") << QString() << p << false;

    // 30 units: the first half is in the paragraph, the rest paraphrased.
    QTest::newRow("long, first half") << u"evaluate the retrieval m0000000000"_s << p << true;
    QTest::newRow("long, last half") << u"xxxxxxxxxxxxxxxxmeanreciprocalrank"_s << p << true;
    // 23 units: too short for halves, and only two words.
    QTest::newRow("23 units, half present") << u"evaluatetheret zzzzzzzzz"_s << p << false;

    QTest::newRow("two of three words") << u"retrieval benchmarks zebras"_s << p << false;
    QTest::newRow("three of three words, out of order") << u"benchmarks, retrieval; evaluate"_s << p << true;
    QTest::newRow("seven of ten words")
        << u"evaluate retrieval model three benchmarks report mean zebra quokka walrus"_s << p << true;
    QTest::newRow("six of nine words") << u"evaluate retrieval model three benchmarks report zebra quokka walrus"_s << p
                                       << false;
    QTest::newRow("two words present, too few words") << u"retrieval,benchmarks"_s << p << false;
    QTest::newRow("words count as substrings") << u"valuat etriev enchmark"_s.replace(u' ', u" xx "_s) << p << true;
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
    QTest::newRow("runs present, order wrong") << u"abcxbcd"_s << u"abcd"_s << false;
    QTest::newRow("longer than the text") << u"abc"_s << u"abcd"_s << false;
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
    if (expected)
        QVERIFY(normalized.mayContain(NormalizedText::Needle(needle)));
}

QTEST_GUILESS_MAIN(TestQuoteMatcher)
#include "tst_quotematcher.moc"
