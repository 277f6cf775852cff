/*
 * Checks the texts sent to the model for a library analysis: the system prompt with its
 * instruction per kind, and the user message built from one digest per paper. Long texts are
 * compared whole with golden files under RESEARCH_TEST_DATA, so a change of wording needs the
 * golden file changed with it. The fixtures carry percent signs, empty members and members of the
 * wrong type on purpose, because inserted text has to come out unchanged and a malformed
 * interpretation has to give a smaller digest rather than a failure.
 */
#include "analysis/analysisvocabulary.h"
#include "research/libraryanalysisprompt.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace LibraryAnalysisPrompt;

namespace {

QString golden(const QString &name)
{
    QFile f(QStringLiteral(RESEARCH_TEST_DATA "/") + name);
    // qFatal ends the whole test program, so a wrong data directory shows as a missing file and
    // not as a text that differs from an empty one.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing golden %s", qPrintable(name));
    return QString::fromUtf8(f.readAll());
}

// Holds "100% of %1" and a line break inside a value: were the prompt filled by replacing numbered
// placeholders one after another, this text would be altered. The golden file for the prompt with
// a profile shows it as written.
const QString Profile = u"The reader's research project:\n"
                        "- Research goal: Cheaper retrieval for long documents, 100% of %1 included\n"
                        "- Core questions: Does chunking matter?\nWhich index wins?\n"_s;

// Wraps a text the way an interpretation stores it, with a source and evidence beside it. A digest
// keeps the text alone, so digest() below expects plain strings where these objects stood.
QJsonObject statement(const QString &text)
{
    return QJsonObject { { "text"_L1, text }, { "source"_L1, u"experimental"_s },
        { "evidence"_L1, QJsonArray { QJsonObject { { "quote"_L1, u"q"_s }, { "blockId"_L1, 3 } } } } };
}

// A full quick interpretation, with the members a digest must leave out.
QJsonObject fullResult()
{
    // The lists are uneven on purpose: "results" has six entries with an empty second one, and
    // "contributions" has a plain string between two objects. "advice", "importance", "priority",
    // "insufficient" and "meta" have no place in a digest.
    return QJsonObject {
        { "oneLiner"_L1, u"Chunked indexes make long-document retrieval 3x cheaper."_s },
        { "advice"_L1, QJsonObject { { "code"_L1, u"read_full"_s }, { "reason"_L1, u"Central."_s } } },
        { "relevance"_L1, QJsonObject { { "level"_L1, u"high"_s }, { "reason"_L1, u"On topic."_s } } },
        { "problem"_L1, statement(u"Retrieval over long documents is slow."_s) },
        { "importance"_L1, statement(u"Costs grow with length."_s) },
        { "method"_L1, statement(u"Index %1 chunks, not pages."_s) },
        { "results"_L1,
            QJsonArray { statement(u"r1"_s), statement(QString()), statement(u"r3"_s), statement(u"r4"_s),
                statement(u"r5"_s), statement(u"r6"_s) } },
        { "contributions"_L1, QJsonArray { statement(u"c1"_s), u"not an object"_s, statement(u"c2"_s) } },
        { "limitations"_L1, QJsonArray {} },
        { "priority"_L1, QJsonArray { QJsonObject { { "what"_L1, u"Sec. 3"_s }, { "why"_L1, u"core"_s } } } },
        { "facets"_L1, QJsonObject { { "year"_L1, u"2023"_s }, { "datasets"_L1, QJsonArray { u"NQ"_s } } } },
        { "insufficient"_L1, false },
        { "meta"_L1, QJsonObject { { "truncated"_L1, false } } },
    };
}

} // namespace

class TestLibraryAnalysisPrompt : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void languageName_data();
    void languageName();
    void instructions_data();
    void instructions();
    void systemPrompt_data();
    void systemPrompt();
    void digest();
    void digestOfSparseResults_data();
    void digestOfSparseResults();
    void userMessage();
};

void TestLibraryAnalysisPrompt::languageName_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    // Known codes are matched without regard to case, and no code at all means Simplified Chinese.
    // A code outside the known ones is passed on as it is: "en-GB" does not fall back to the
    // English of "en" or "en-US".
    QTest::newRow("empty") << QString() << u"Simplified Chinese (zh-CN)"_s;
    QTest::newRow("zh-CN") << u"zh-CN"_s << u"Simplified Chinese (zh-CN)"_s;
    QTest::newRow("zh-cn lower case") << u"zh-cn"_s << u"Simplified Chinese (zh-CN)"_s;
    QTest::newRow("zh-TW") << u"zh-TW"_s << u"Traditional Chinese (zh-TW)"_s;
    QTest::newRow("en") << u"en"_s << u"English"_s;
    QTest::newRow("EN-US capitals") << u"EN-US"_s << u"English"_s;
    QTest::newRow("ja") << u"ja"_s << u"Japanese"_s;
    QTest::newRow("fr unchanged") << u"fr"_s << u"fr"_s;
    QTest::newRow("en-GB unchanged") << u"en-GB"_s << u"en-GB"_s;
}

void TestLibraryAnalysisPrompt::languageName()
{
    QFETCH(QString, code);
    QFETCH(QString, name);
    QCOMPARE(outputLanguageName(code), name);
}

void TestLibraryAnalysisPrompt::instructions_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("start");
    QTest::newRow("taxonomy") << u"taxonomy"_s << u"Sort this library into categories"_s;
    QTest::newRow("map") << u"map"_s << u"Draw the map of this library"_s;
    QTest::newRow("consensus") << u"consensus"_s << u"Find what these papers agree on"_s;
    QTest::newRow("evolution") << u"evolution"_s << u"Lay this library out in time"_s;
    QTest::newRow("coverage") << u"coverage"_s << u"Audit the collection itself"_s;
    QTest::newRow("opportunities") << u"opportunities"_s << u"Propose candidate research openings"_s;
    QTest::newRow("classify") << u"classify"_s << u"Place each of these newly interpreted papers"_s;
    QTest::newRow("actions") << u"actions"_s << u"Say what the reader should do next"_s;
    // Kinds are matched with regard to case, unlike language codes: "Taxonomy" gets the general
    // sentence an unknown kind gets.
    QTest::newRow("Taxonomy with a capital") << u"Taxonomy"_s << u"Analyse this library."_s;
    QTest::newRow("empty") << QString() << u"Analyse this library."_s;
}

void TestLibraryAnalysisPrompt::instructions()
{
    QFETCH(QString, kind);
    QFETCH(QString, start);
    // Only the opening is compared, which is enough to tell the kinds apart; on a mismatch the
    // message prints the whole instruction.
    QVERIFY2(libraryAnalysisInstructions(kind).startsWith(start), qPrintable(libraryAnalysisInstructions(kind)));
}

void TestLibraryAnalysisPrompt::systemPrompt_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("file");
    QTest::newRow("without profile") << u"taxonomy"_s << u"zh-CN"_s << QString() << u"prompt-system-noprofile.txt"_s;
    QTest::newRow("with profile") << u"opportunities"_s << u"en"_s << Profile << u"prompt-system-profile.txt"_s;
}

void TestLibraryAnalysisPrompt::systemPrompt()
{
    QFETCH(QString, kind);
    QFETCH(QString, language);
    QFETCH(QString, profile);
    QFETCH(QString, file);
    QCOMPARE(libraryAnalysisSystemPrompt(kind, outputLanguageName(language), profile), golden(file));

    // The bare template: an unknown kind, an empty language name.
    const QString bare = libraryAnalysisSystemPrompt(u"x"_s, QString(), QString());
    // With the fallback sentence taken off, 632 characters of fixed text must remain. Adding or
    // dropping one character in the template breaks this sum even where the golden files were
    // updated.
    QCOMPARE(bare.size() - QStringLiteral("Analyse this library.").size(), 636 - 4);
    QVERIFY(bare.endsWith(u"4. Be concrete and short. The reader is going to act on this.\n"_s));

    // Inserted texts are taken literally, also when they hold a placeholder.
    const QString odd = libraryAnalysisSystemPrompt(u"fr"_s, u"x%2y"_s, QString());
    // If the language were put in first and the instruction in a second pass, the "%2" inside
    // "x%2y" would be replaced by the instruction. Both values have to go in together.
    QVERIFY(odd.startsWith(u"You are working across a researcher's whole collection of papers, in x%2y.\n\n"
                           "Analyse this library.\n\n"_s));
    QVERIFY(libraryAnalysisSystemPrompt(u"map"_s, outputLanguageName(u"fr"_s), QString())
                .startsWith(u"You are working across a researcher's whole collection of papers, in fr.\n"_s));
}

void TestLibraryAnalysisPrompt::digest()
{
    // The title and the method both hold "%1" and must reach the digest unchanged.
    const QJsonObject digest = paperDigest(u"p1"_s, u"Chunked %1 retrieval"_s, fullResult());
    const QJsonObject expected {
        { "paperId"_L1, u"p1"_s },
        { "title"_L1, u"Chunked %1 retrieval"_s },
        { "oneLiner"_L1, u"Chunked indexes make long-document retrieval 3x cheaper."_s },
        { "problem"_L1, u"Retrieval over long documents is slow."_s },
        { "method"_L1, u"Index %1 chunks, not pages."_s },
        { "results"_L1, QJsonArray { u"r1"_s, u"r3"_s, u"r4"_s, u"r5"_s } },
        { "contributions"_L1, QJsonArray { u"c1"_s, u"c2"_s } },
        { "limitations"_L1, QJsonArray {} },
        { "relevance"_L1, u"high"_s },
        { "facets"_L1, QJsonObject { { "year"_L1, u"2023"_s }, { "datasets"_L1, QJsonArray { u"NQ"_s } } } },
    };
    // Of r1, an empty text, r3, r4, r5 and r6, the digest keeps r1, r3, r4 and r5: the empty one
    // is dropped before the list is cut to four, so it uses up no place. The entry that is no
    // object is dropped from the contributions in the same way.
    QCOMPARE(digest, expected);
}

void TestLibraryAnalysisPrompt::digestOfSparseResults_data()
{
    QTest::addColumn<QJsonObject>("result");
    QTest::addColumn<QJsonObject>("expected");

    // What is left when nothing can be read: the text members stay as empty strings and the lists
    // as empty arrays, while "relevance" and "facets" are absent altogether. The rows below expect
    // this object or a copy with one member added.
    const QJsonObject empty { { "paperId"_L1, u"p"_s }, { "title"_L1, QString() }, { "oneLiner"_L1, QString() },
        { "problem"_L1, QString() }, { "method"_L1, QString() }, { "results"_L1, QJsonArray {} },
        { "contributions"_L1, QJsonArray {} }, { "limitations"_L1, QJsonArray {} } };
    QTest::newRow("empty result") << QJsonObject() << empty;
    QTest::newRow("relevance without level")
        << QJsonObject { { "relevance"_L1, QJsonObject { { "reason"_L1, u"r"_s } } } } << empty;
    // A number for a text, a text for a statement object and a text for a list each read as empty;
    // nothing is converted, so the flat "problem" text is not taken over.
    QTest::newRow("members of the wrong type")
        << QJsonObject { { "oneLiner"_L1, 5 }, { "problem"_L1, u"flat text"_s }, { "results"_L1, u"r"_s } } << empty;
    QJsonObject unclear = empty;
    unclear.insert("relevance"_L1, u"unclear"_s);
    QTest::newRow("level without reason")
        << QJsonObject { { "relevance"_L1, QJsonObject { { "level"_L1, u"unclear"_s } } } } << unclear;
    QJsonObject emptyFacets = empty;
    // Facets are copied as an object whenever they are present, so an empty one stays, while a
    // relevance without a level is left out.
    emptyFacets.insert("facets"_L1, QJsonObject());
    QTest::newRow("empty facets stay") << QJsonObject { { "facets"_L1, QJsonObject() } } << emptyFacets;
}

void TestLibraryAnalysisPrompt::digestOfSparseResults()
{
    QFETCH(QJsonObject, result);
    QFETCH(QJsonObject, expected);
    QCOMPARE(paperDigest(u"p"_s, QString(), result), expected);
}

void TestLibraryAnalysisPrompt::userMessage()
{
    // The second paper has a Cyrillic title and a Chinese one-liner, so the golden comparison also
    // shows that such text is written as itself in the JSON.
    const QJsonArray digests { paperDigest(u"p1"_s, u"Chunked %1 retrieval"_s, fullResult()),
        paperDigest(u"p2"_s, u"Второй"_s, QJsonObject { { "oneLiner"_L1, u"多语言"_s } }) };
    const QJsonObject extra {
        { "categoriesTheReaderHasFixed"_L1,
            QJsonArray { QJsonObject {
                { "dimension"_L1, u"method_route"_s }, { "name"_L1, u"Dense"_s }, { "description"_L1, QString() } } } },
        { "instruction"_L1,
            u"Keep these categories exactly as they are, under the same names, and fit the papers around them."_s },
    };
    QCOMPARE(libraryAnalysisUserMessage(digests, extra), golden(u"prompt-user-extra.txt"_s));

    const QString plain = libraryAnalysisUserMessage(digests, QJsonObject());
    QVERIFY(plain.startsWith(u"The 2 papers in this project, as they were interpreted:\n\n[\n"_s));
    QVERIFY(plain.endsWith(u"}\n]\n"_s));
    QVERIFY(!plain.contains(u"Also relevant:"_s));
    // The extra part is appended after the papers: the message without it has to be an exact
    // beginning of the one with it, which fixes the shared part without a second golden file.
    QCOMPARE(golden(u"prompt-user-extra.txt"_s).left(plain.size()), plain);

    // No papers still gives a well-formed opening with a count of zero.
    QVERIFY(libraryAnalysisUserMessage(QJsonArray(), QJsonObject())
                .startsWith(u"The 0 papers in this project, as they were interpreted:\n\n"_s));
}

QTEST_GUILESS_MAIN(TestLibraryAnalysisPrompt)
#include "tst_libraryanalysisprompt.moc"
