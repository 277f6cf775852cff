/*
 * Compares the quick and close-reading prompts, character for character, with golden files or with
 * strings put together here. Each _data method fills rows with inputs and the expected text or
 * file name, and Qt Test then runs the method of the same name once per row. The sample profile,
 * title and one-liner contain %1 or %2 as plain text, so a prompt that filled its placeholders one
 * after another could come out garbled. The user messages consist of optional parts in a fixed
 * order, and the rows switch those parts on and off.
 */
#include "analysis/closereadingprompts.h"
#include "analysis/quickinterpretation.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace CloseReadingPrompts;
using namespace QuickInterpretation;

namespace {

QString golden(const QString &name)
{
    QFile f(QStringLiteral(ANALYSIS_TEST_DATA "/") + name);
    // qFatal ends the whole program, so a missing file cannot pass for an empty expected text.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing golden %s", qPrintable(name));
    // Neither trimmed nor opened in text mode: line endings and a final newline in the file count
    // in the comparison.
    return QString::fromUtf8(f.readAll());
}

// The inputs the golden prompts were written for.
const QString Profile = u"The reader's research project:\n"
                        "- Research goal: Cheaper retrieval for long documents, %1 included\n"
                        "- Core questions: Does chunking matter?\nWhich index wins?\n"_s;
// Starts with a newline of its own, so after Header and its two newlines a message has two blank
// lines before "## [b0 p1]".
const QString Marked = u"\n## [b0 p1] Introduction\n"
                       "[b1 p1] Retrieval over long documents is slow.\n"
                       "[b2 p2] (figure/table caption) Figure 1: Latency by length.\n"_s;
const QString Title = u"On %1 and %2: a study"_s;
const QString Header = u"Extracted text. Each paragraph is prefixed with the id you must cite and the page it is on:"_s;

} // namespace

class TestAnalysisPrompts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void quickSystem_data();
    void quickSystem();
    void quickUser_data();
    void quickUser();
    void closeReadingSystem_data();
    void closeReadingSystem();
    void closeReadingUser_data();
    void closeReadingUser();
};

void TestAnalysisPrompts::quickSystem_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("file");
    QTest::newRow("without profile") << QString() << u"quick-system-noprofile.txt"_s;
    QTest::newRow("with profile") << Profile << u"quick-system-profile.txt"_s;
}

void TestAnalysisPrompts::quickSystem()
{
    QFETCH(QString, profile);
    QFETCH(QString, file);
    QCOMPARE(quickSystemPrompt(u"zh-CN"_s, profile), golden(file));
}

void TestAnalysisPrompts::quickUser_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<QString>("expected");
    // The golden is read while the rows are built, so a missing file stops the program before the
    // first quickUser row runs.
    QTest::newRow("title and truncation") << Title << true << golden(u"quick-user-full.txt"_s);
    // Without a title the "Paper:" line goes together with its blank line, and the message starts
    // at Header.
    QTest::newRow("neither") << QString() << false << Header + u"\n\n"_s + Marked;
    QTest::newRow("title only") << u"T"_s << false << u"Paper: T\n\n"_s + Header + u"\n\n"_s + Marked;
}

void TestAnalysisPrompts::quickUser()
{
    QFETCH(QString, title);
    QFETCH(bool, truncated);
    QFETCH(QString, expected);
    QCOMPARE(quickUserMessage(title, Marked, truncated), expected);
}

void TestAnalysisPrompts::closeReadingSystem_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("file");

    // The id picks both the module and its golden: "repro" is compared with deep-system-repro.txt.
    for (const char *id : { "basics", "background", "method", "experiments", "contributions", "critique", "limitations",
             "repro", "followups" })
        QTest::addRow("%s", id) << u"zh-CN"_s << QString() << QString::fromLatin1(id)
                                << u"deep-system-%1.txt"_s.arg(QLatin1String(id));
    // Has a golden apart from deep-system-experiments.txt, which pins what an id that differs only
    // in case produces.
    QTest::newRow("id in other case") << u"zh-CN"_s << QString() << u"Experiments"_s << u"deep-system-wrongcase.txt"_s;
    QTest::newRow("with profile") << u"en"_s << Profile << u"critique"_s << u"deep-system-critique-profile.txt"_s;
}

void TestAnalysisPrompts::closeReadingSystem()
{
    QFETCH(QString, language);
    QFETCH(QString, profile);
    QFETCH(QString, module);
    QFETCH(QString, file);
    QCOMPARE(closeReadingSystemPrompt(language, profile, module), golden(file));

    // A language text holding the other placeholder is put in literally.
    const QString odd = closeReadingSystemPrompt(u"x%2y"_s, profile, module);
    // With chained arg() calls the %2 inside "x%2y" would be taken for the next placeholder, and
    // the instruction would land between x and y. This runs for every row, so profiles and the id
    // in other case are covered too.
    QVERIFY(odd.contains(u"close reading in x%2y.\n\n"_s + closeReadingInstruction(module) + u"\n\nRules"_s));
}

void TestAnalysisPrompts::closeReadingUser_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<QJsonObject>("quick");
    QTest::addColumn<QString>("expected");

    // The full stop belongs to the one-liner "Q." itself; the prompt adds none after it.
    const QString quickPart = u"A quick reading of this paper already produced: Q.\n"
                              "Do not simply restate it -- go deeper.\n\n"_s;
    const QString note = u"NOTE: the paper was too long to include in full; the text below stops partway. Say so "
                         "rather than filling the gap.\n\n"_s;
    const QString tail = Header + u"\n\n"_s + Marked;

    QTest::newRow("everything") << Title << true
                                << QJsonObject { { "oneLiner"_L1, u"It indexes %2 chunks, not %1 pages."_s } }
                                << golden(u"deep-user-full.txt"_s);
    QTest::newRow("nothing") << QString() << false << QJsonObject() << tail;
    // An object that is not empty but lacks "oneLiner" counts as no quick reading, and the
    // truncation note does not depend on it.
    QTest::newRow("one-liner missing") << QString() << true << QJsonObject { { "problem"_L1, u"p"_s } } << note + tail;
    QTest::newRow("one-liner empty") << QString() << false << QJsonObject { { "oneLiner"_L1, QString() } } << tail;
    // A number is not turned into text: the part is left out, just as for an empty one-liner.
    QTest::newRow("one-liner not text") << QString() << false << QJsonObject { { "oneLiner"_L1, 7 } } << tail;
    QTest::newRow("one-liner, no note") << QString() << false << QJsonObject { { "oneLiner"_L1, u"Q."_s } }
                                        << quickPart + tail;
    // Pins the order when both optional parts are present: quick reading, then note, then the
    // paper's text.
    QTest::newRow("note after the one-liner")
        << QString() << true << QJsonObject { { "oneLiner"_L1, u"Q."_s } } << quickPart + note + tail;
}

void TestAnalysisPrompts::closeReadingUser()
{
    QFETCH(QString, title);
    QFETCH(bool, truncated);
    QFETCH(QJsonObject, quick);
    QFETCH(QString, expected);
    QCOMPARE(closeReadingUserMessage(title, Marked, truncated, quick), expected);
}

QTEST_GUILESS_MAIN(TestAnalysisPrompts)
#include "tst_analysisprompts.moc"
