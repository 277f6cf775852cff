/*
 * Feeds byte strings to JsonTextScan::of and checks the two results it returns: the shape of the
 * text and the path of a repeated member. One test takes a realistic settings text and scans its
 * prefixes in a loop; the other is table-driven, with shapes_data filling rows that shapes then
 * fetches one at a time. The tests share no mutable state, so their order does not matter.
 */
#include "core/jsontextscan.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Lets QTest hold a Shape in a data column and QFETCH read it back.
Q_DECLARE_METATYPE(JsonTextScan::Shape)

namespace {

// A settings file as the program writes it.
const QByteArray Written = "{\n    \"fonts\": {\n        \"chat\": 14\n    },\n    \"llm\": {\n        \"baseUrl\": "
                           "\"http://127.0.0.1:8080/v1\",\n        \"model\": \"her-model\",\n        \"temperature\": "
                           "0.25\n    },\n    \"tabs\": {\n        \"urls\": [\n            \"file:///a.pdf\",\n"
                           "            \"file:///b \\\"c\\\" \\u00e9.pdf\"\n        ]\n    },\n    \"updates\": {\n"
                           "        \"autoCheck\": false,\n        \"manifestUrl\": null\n    }\n}\n";

} // namespace

// What the text of a settings file is: whole, the start of one that a
// write cut short, or something else; and whether it names a member twice.
class TestJsonTextScan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Cut anywhere, the program's own text is the start of an object.
    void everyCutOfAWrittenFileIsCutShort()
    {
        QCOMPARE(JsonTextScan::of(Written).shape, JsonTextScan::Shape::WholeObject);
        const qsizetype end = Written.lastIndexOf('}');
        for (qsizetype cut = 0; cut <= end; ++cut) {
            const JsonTextScan scan = JsonTextScan::of(QByteArrayView(Written).first(cut));
            QVERIFY2(scan.shape == JsonTextScan::Shape::CutShortObject, qPrintable(u"cut at %1"_s.arg(cut)));
            QVERIFY(scan.repeatedKey.isEmpty());
        }
    }

    void shapes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<JsonTextScan::Shape>("shape");
        QTest::addColumn<QString>("repeated");
        using Shape = JsonTextScan::Shape;
        QTest::newRow("empty object") << QByteArray("{}\n") << Shape::WholeObject << QString();
        // Agrees with the cut at 0 above: text with no brace yet can still become an object.
        QTest::newRow("white space alone") << QByteArray(" \n") << Shape::CutShortObject << QString();
        QTest::newRow("a comment") << QByteArray("{\n    // mine\n    \"llm\": {}\n}\n") << Shape::Other << QString();
        // Ending early is not enough for CutShortObject: a slash cannot stand where a key is due,
        // so no continuation makes this valid.
        QTest::newRow("a comment cut short") << QByteArray("{\n    // mi") << Shape::Other << QString();
        QTest::newRow("a trailing comma")
            << QByteArray("{\n    \"llm\": {\n        \"model\": \"m\",\n    }\n}\n") << Shape::Other << QString();
        QTest::newRow("a trailing comma in a list") << QByteArray("{\"a\": [1, 2,]}") << Shape::Other << QString();
        QTest::newRow("text after the object") << QByteArray("{}\n{}\n") << Shape::Other << QString();
        QTest::newRow("an array") << QByteArray("[1, 2]") << Shape::Other << QString();
        QTest::newRow("a bad escape") << QByteArray("{\"a\": \"\\x\"}") << Shape::Other << QString();
        QTest::newRow("a bad number") << QByteArray("{\"a\": 01}") << Shape::Other << QString();
        QTest::newRow("a bare word") << QByteArray("{\"a\": yes}") << Shape::Other << QString();
        QTest::newRow("single quotes") << QByteArray("{'a': 1}") << Shape::Other << QString();
        QTest::newRow("a group pasted twice")
            << QByteArray("{\n    \"llm\": {\n        \"model\": \"a\"\n    },\n    \"ui\": {},\n    \"llm\": {\n"
                          "        \"model\": \"b\"\n    }\n}\n")
            << Shape::WholeObject << u"llm"_s;
        // The repeat is reported as a path joined with a slash, here llm/model, not as the bare
        // name.
        QTest::newRow("a member twice in a group")
            << QByteArray("{\"llm\": {\"model\": \"a\", \"provider\": \"x\", \"model\": \"b\"}}") << Shape::WholeObject
            << u"llm/model"_s;
        // Names are compared within one object, so model under llm and model under translation do
        // not clash.
        QTest::newRow("one name in two groups")
            << QByteArray("{\"llm\": {\"model\": \"a\"}, \"translation\": {\"model\": \"b\"}}") << Shape::WholeObject
            << QString();
        // Shape and repeat are independent results: the second llm key is complete before the cut,
        // so it is reported although the text ends inside "mo.
        QTest::newRow("a repeat in a cut-short text")
            << QByteArray("{\"llm\": {}, \"llm\": {\"mo") << Shape::CutShortObject << u"llm"_s;
    }

    void shapes()
    {
        QFETCH(QByteArray, text);
        QFETCH(JsonTextScan::Shape, shape);
        QFETCH(QString, repeated);
        const JsonTextScan scan = JsonTextScan::of(text);
        QCOMPARE(scan.shape, shape);
        QCOMPARE(scan.repeatedKey, repeated);
    }
};

QTEST_GUILESS_MAIN(TestJsonTextScan)
#include "tst_jsontextscan.moc"
