/*
 * Checks the text shown for each kind of analysis code: evidence sources, relevance levels,
 * reading advice, module titles and library titles. The table-driven test looks up a label
 * function by name, calls it with a code and compares the English result, with no translator
 * installed. A second test pins the list of module ids and the prompt version. The last one
 * installs the Chinese translation for a short while, gathers the labels and looks for Chinese
 * characters in each.
 */
#include "analysis/analysisvocabulary.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTest>
#include <QTranslator>

using namespace Qt::StringLiterals;
using namespace AnalysisVocabulary;

namespace {

using LabelFunction = QString (*)(const QString &);

// Lets a data row name its function as plain text, so one test body serves all five. The table is
// built on the first call and then shared. A row must use one of these keys: for another name
// value() gives a null pointer, which label() would call.
const QHash<QString, LabelFunction> &functions()
{
    static const QHash<QString, LabelFunction> all {
        { u"source"_s, evidenceSourceLabel },
        { u"relevance"_s, relevanceLabel },
        { u"advice"_s, adviceLabel },
        { u"module"_s, deepModuleTitle },
        { u"library"_s, libraryAnalysisTitle },
    };
    return all;
}

} // namespace

class TestAnalysisVocabulary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void label_data();
    void label();
    void moduleIds();
    void everyLabelIsTranslated();
};

void TestAnalysisVocabulary::label_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");

    QTest::newRow("author claim") << u"source"_s << u"author_claim"_s << u"author's claim"_s;
    QTest::newRow("experimental") << u"source"_s << u"experimental"_s << u"supported by experiment"_s;
    QTest::newRow("speculation") << u"source"_s << u"speculation"_s << u"speculation"_s;
    QTest::newRow("ai analysis") << u"source"_s << u"ai_analysis"_s << u"AI analysis"_s;
    // A source code outside the known four falls back to the AI label, so text of unclear origin
    // is not credited to the authors.
    QTest::newRow("unknown source") << u"source"_s << u"authors"_s << u"AI analysis"_s;
    // Codes are matched exactly: one trailing space is enough to end in the fallback.
    QTest::newRow("source with a space") << u"source"_s << u"author_claim "_s << u"AI analysis"_s;

    QTest::newRow("high") << u"relevance"_s << u"high"_s << u"highly relevant"_s;
    QTest::newRow("medium") << u"relevance"_s << u"medium"_s << u"somewhat relevant"_s;
    QTest::newRow("low") << u"relevance"_s << u"low"_s << u"barely relevant"_s;
    QTest::newRow("unclear") << u"relevance"_s << u"unclear"_s << u"relevance unclear"_s;
    // Case counts too, so "High" is treated like any unknown level and reads as unclear.
    QTest::newRow("capital High") << u"relevance"_s << u"High"_s << u"relevance unclear"_s;

    QTest::newRow("read full") << u"advice"_s << u"read_full"_s << u"Read the whole paper"_s;
    QTest::newRow("method + experiments")
        << u"advice"_s << u"read_method_experiments"_s << u"Read method + experiments"_s;
    QTest::newRow("background") << u"advice"_s << u"background"_s << u"Use as background / related work"_s;
    QTest::newRow("low relevance") << u"advice"_s << u"low_relevance"_s << u"Low relevance to this project"_s;
    QTest::newRow("insufficient") << u"advice"_s << u"insufficient"_s
                                  << u"Not enough information \u2014 check by hand"_s;
    // An empty code gets the same text as "insufficient".
    QTest::newRow("empty advice") << u"advice"_s << QString() << u"Not enough information \u2014 check by hand"_s;

    // Titles and ids are parallel lists: entry i of one belongs to entry i of the other, so a new
    // module needs a line in both at the same position.
    const QStringList titles { u"What this paper is"_s, u"Background & terminology"_s, u"Method, step by step"_s,
        u"Experiments"_s, u"Contributions"_s, u"Critical reading"_s, u"Limitations"_s, u"Reproducibility"_s,
        u"What to do next"_s };
    const QStringList ids { u"basics"_s, u"background"_s, u"method"_s, u"experiments"_s, u"contributions"_s,
        u"critique"_s, u"limitations"_s, u"repro"_s, u"followups"_s };
    for (int i = 0; i < ids.size(); ++i)
        QTest::addRow("module %s", qPrintable(ids.at(i))) << u"module"_s << ids.at(i) << titles.at(i);
    // Unlike the source, relevance and advice labels, module and library titles have no fallback
    // text: an unknown code comes back unchanged.
    QTest::newRow("unknown module") << u"module"_s << u"summary"_s << u"summary"_s;
    QTest::newRow("module in capitals") << u"module"_s << u"Basics"_s << u"Basics"_s;

    QTest::newRow("taxonomy") << u"library"_s << u"taxonomy"_s << u"Categories"_s;
    QTest::newRow("map") << u"library"_s << u"map"_s << u"Research map"_s;
    QTest::newRow("consensus") << u"library"_s << u"consensus"_s << u"Consensus & conflicts"_s;
    QTest::newRow("evolution") << u"library"_s << u"evolution"_s << u"How the field moved"_s;
    QTest::newRow("coverage") << u"library"_s << u"coverage"_s << u"Coverage of this library"_s;
    QTest::newRow("opportunities") << u"library"_s << u"opportunities"_s << u"Candidate openings"_s;
    QTest::newRow("actions") << u"library"_s << u"actions"_s << u"What to read and try next"_s;
    QTest::newRow("unknown kind") << u"library"_s << u"trends"_s << u"trends"_s;
}

void TestAnalysisVocabulary::label()
{
    QFETCH(QString, function);
    QFETCH(QString, code);
    QFETCH(QString, expected);
    QCOMPARE(functions().value(function)(code), expected);
}

void TestAnalysisVocabulary::moduleIds()
{
    QStringList ids = deepModuleIds();
    QCOMPARE(ids,
        QStringList({ u"basics"_s, u"background"_s, u"method"_s, u"experiments"_s, u"contributions"_s, u"critique"_s,
            u"limitations"_s, u"repro"_s, u"followups"_s }));
    // Emptying the local list must not reach the one the next call returns, which still has to
    // hold nine ids.
    ids.clear(); // a new list each time
    QCOMPARE(deepModuleIds().size(), 9);
    QCOMPARE(promptVersion(), u"p1"_s);
}

void TestAnalysisVocabulary::everyLabelIsTranslated()
{
    QTranslator translator;
    // Loading fails unless the translation is compiled into the test's resources under :/i18n;
    // stopping here keeps that apart from a label that lacks a translation.
    QVERIFY(translator.load(QLocale(u"zh_CN"_s), u"vellora"_s, u"_"_s, u":/i18n"_s));
    QVERIFY(QCoreApplication::installTranslator(&translator));

    // "other" is no known code; it brings the fallback label into the check as well.
    const QStringList sources { u"author_claim"_s, u"experimental"_s, u"speculation"_s, u"other"_s };
    const QStringList levels { u"high"_s, u"medium"_s, u"low"_s, u"other"_s };
    const QStringList advice { u"read_full"_s, u"read_method_experiments"_s, u"background"_s, u"low_relevance"_s,
        u"other"_s };
    const QStringList kinds { u"taxonomy"_s, u"map"_s, u"consensus"_s, u"evolution"_s, u"coverage"_s,
        u"opportunities"_s, u"actions"_s };
    QStringList labels;
    for (const QString &s : sources)
        labels << evidenceSourceLabel(s);
    for (const QString &l : levels)
        labels << relevanceLabel(l);
    for (const QString &a : advice)
        labels << adviceLabel(a);
    // The ids come from the code under test, so a newly added module is covered here without a
    // change. The other lists are kept by hand.
    for (const QString &m : deepModuleIds())
        labels << deepModuleTitle(m);
    for (const QString &k : kinds)
        labels << libraryAnalysisTitle(k);
    // The labels are stored by now. Removing the translator before the checks matters because a
    // failed QVERIFY2 leaves the function at once.
    QCoreApplication::removeTranslator(&translator);

    for (const QString &label : labels) {
        // Every translated label carries Chinese characters.
        const bool chinese = std::any_of(
            label.cbegin(), label.cend(), [](QChar c) { return c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff; });
        // One Chinese character is enough, so a label may mix in Latin letters. The message shows
        // which label failed.
        QVERIFY2(chinese, qPrintable(label));
    }
    QCOMPARE(deepModuleTitle(u"summary"_s), u"summary"_s);
}

QTEST_GUILESS_MAIN(TestAnalysisVocabulary)
#include "tst_analysisvocabulary.moc"
