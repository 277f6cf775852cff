/*
 * Checks TocAnswer::parse, which turns a model's free text answer into sections, or into an error
 * with a preview of the answer. Besides the answer it takes a map from block id to page, from
 * which a section with a known block gets its page. The first test feeds it loosely shaped answers
 * and expects sections and no error; the second feeds it unusable ones and expects an error and no
 * sections. Sections are flattened to strings, so one comparison covers number, order and fields.
 */
#include "reading/tocanswer.h"

#include <QTest>

// One section written as "id|level|title|block|page".
using Expected = QStringList;

Q_DECLARE_METATYPE(Expected)

class TestTocAnswer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void walksLeniently_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<Expected>("sections");

        // The object is found in spite of the prose and the code fence around it. Page 4 comes
        // from the map, which has block 7 there.
        QTest::newRow("prose around the object") << QStringLiteral(
            "Here you go:\n```json\n{\"sections\":[{\"title\":\"Intro\",\"start_block\":7}]}\n```\nDone.")
                                                 << Expected { "s1|1|Intro|7|4" };
        QTest::newRow("toc key, name, block as string")
            << QStringLiteral(R"({"toc":[{"name":"Intro","block":"3"}]})") << Expected { "s1|1|Intro|3|1" };
        // Pages in the answer count from 1 and are stored from 0, so 5 becomes 4 and "2" becomes
        // 1. A page of 0 stays 0 and does not turn into -1, which means unknown.
        QTest::newRow("page without a block") << QStringLiteral(
            R"({"sections":[{"title":"A","page":5},{"title":"B","page":0},{"title":"C","start_page":"2"}]})")
                                              << Expected { "s1|1|A|-1|4", "s2|1|B|-1|0", "s3|1|C|-1|1" };
        // Never put on the first page for want of its own.
        QTest::newRow("block the paper does not have, with a page")
            << QStringLiteral(R"({"sections":[{"title":"Ghost","start_block":999,"page":3}]})")
            << Expected { "s1|1|Ghost|999|2" };
        // The unknown block id is kept as given, and the page stays unknown.
        QTest::newRow("block the paper does not have, no page")
            << QStringLiteral(R"({"sections":[{"title":"Ghost","start_block":999}]})")
            << Expected { "s1|1|Ghost|999|-1" };
        // Only whole numbers from 1 up count as a level, also when written as text: 0, "two" and
        // 2.5 fall back to 1, while "3" and "2" are taken.
        QTest::newRow("levels: zero, words, fractions, depth")
            << QStringLiteral(R"({"sections":[{"title":"A","level":0},{"title":"B","level":"two"},)"
                              R"({"title":"C","level":2.5},{"title":"D","depth":"3"},{"title":"E","level":"2"}]})")
            << Expected { "s1|1|A|-1|-1", "s2|1|B|-1|-1", "s3|1|C|-1|-1", "s4|3|D|-1|-1", "s5|2|E|-1|-1" };
        // The untitled parent is left out but still uses up s1, so its child is s2. A bare string
        // in the list is a title on its own.
        QTest::newRow("children under an untitled parent go one level deeper")
            << QStringLiteral(R"({"sections":[{"subsections":[{"title":"Inner","start_block":1}]},"Plain"]})")
            << Expected { "s2|2|Inner|1|0",
                   "s3|1|Plain"
                   "|-1|-1" };
        // An element with its own id uses up no number, so "Sub" is s1. The two blank strings are
        // dropped but take s2 and s3, which leaves s4 for "Next".
        QTest::newRow("strings in children, own ids kept and trimmed")
            << QStringLiteral(
                   R"({"sections":[{"id":" x1 ","title":" Top ","children":["  Sub  ",""," "]},{"title":"Next"}]})")
            << Expected { "x1|1|Top|-1|-1", "s1|2|Sub|-1|-1", "s4|1|Next|-1|-1" };
        // Numbers, booleans, nulls and nested lists use up no number, unlike blank titles, so
        // "Kept" is s1.
        QTest::newRow("other element types skipped")
            << QStringLiteral(R"({"outline":[1,true,null,[{"title":"Lost"}],{"heading":"Kept","id_block":"2"}]})")
            << Expected { "s1|1|Kept|2|0" };
        // "items" holds no array and is passed over; "contents" is then used alone, and "outline"
        // is not added to it.
        QTest::newRow("first array key decides")
            << QStringLiteral(R"({"items":"no","contents":[{"label":"L"}],"outline":[{"title":"O"}]})")
            << Expected { "s1|1|L|-1|-1" };
    }

    void walksLeniently()
    {
        QFETCH(QString, answer);
        QFETCH(Expected, sections);
        const QHash<int, int> pages { { 1, 0 }, { 2, 0 }, { 3, 1 }, { 7, 4 } };
        const TocAnswer::Result result = TocAnswer::parse(answer, pages);
        QCOMPARE(result.error, QString());
        // Titles in the rows must not contain marks such as %1, because each arg call replaces the
        // lowest mark left, also one a title brought in.
        Expected got;
        for (const Section &s : result.sections)
            got << QStringLiteral("%1|%2|%3|%4|%5")
                       .arg(s.id)
                       .arg(s.level)
                       .arg(s.title)
                       .arg(s.startBlockId)
                       .arg(s.startPage);
        QCOMPARE(got, sections);
    }

    // The reader gets a sentence; the answer itself, cut short, is kept
    // apart for the log and never appears in the sentence.
    void failuresKeepTheAnswerForTheLog_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("preview");
        const QString noOutline
            = QStringLiteral("The model answered without an outline. Try again, or pick another model in Settings.");
        const QString noList = QStringLiteral(
            "The model's answer held no list of sections. Try again, or pick another model in Settings.");
        const QString longProse = QString(400, u'x');
        // Of the 400 characters 320 are kept, and an ellipsis marks the cut.
        QTest::newRow("no braces, long") << longProse << noOutline << longProse.left(320) + u'…';
        // Both braces are there, but in this order they enclose nothing, so it counts as an answer
        // without an outline.
        QTest::newRow("closing brace first") << QStringLiteral("} {") << noOutline << QStringLiteral("} {");
        QTest::newRow("empty") << QString() << noOutline << QString();
        const QString longBody = QStringLiteral("{\"sections\":[], \"pad\":\"") + QString(400, u'y') + "\"}";
        // The object is 425 characters long and is cut at 320 too, but here without an ellipsis.
        QTest::newRow("empty array, body cut at 320") << longBody << noList << longBody.left(320);
        // Valid JSON under the right key, but an object is not a list, so the error is the one for
        // a missing list.
        QTest::newRow("sections not an array") << QStringLiteral(R"({"sections":{"title":"A"}})") << noList
                                               << QStringLiteral(R"({"sections":{"title":"A"}})");
    }

    void failuresKeepTheAnswerForTheLog()
    {
        QFETCH(QString, answer);
        QFETCH(QString, error);
        QFETCH(QString, preview);
        const TocAnswer::Result result = TocAnswer::parse(answer, {});
        QCOMPARE(result.error, error);
        QCOMPARE(result.rawPreview, preview);
        QVERIFY(result.sections.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTocAnswer)

#include "tst_tocanswer.moc"
