/*
 * Checks the JSON schemas for the quick interpretation and the close-reading modules, and the
 * helpers they are built from. Schemas are compared as compact JSON, the full ones with golden
 * files and the helpers' output with literals. The same list of ids also drives a recursive walk
 * that collects unexpected keywords, missing types and required names that have no property.
 * QJsonObject keeps its keys sorted, so the expected texts list keys alphabetically whatever order
 * the code inserted them in, while arrays keep their order.
 */
#include "analysis/closereadingschema.h"
#include "analysis/quickinterpretation.h"
#include "analysis/schemablocks.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace SchemaBlocks;

namespace {

QByteArray golden(const QString &name)
{
    QFile f(QStringLiteral(ANALYSIS_TEST_DATA "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing golden %s", qPrintable(name));
    // Trimmed because compact JSON has no final newline, while a golden file may end with one.
    return f.readAll().trimmed();
}

QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QJsonObject schemaFor(const QString &which)
{
    // Anything but exactly "quick" goes to the close-reading side, the empty id included.
    return which == "quick"_L1 ? QuickInterpretation::interpretationSchema()
                               : CloseReadingSchema::closeReadingSchema(which);
}

// Every key a schema object may carry; property names sit only under
// "properties".
void checkKeywords(const QJsonObject &schema, const QString &path, QStringList &wrong)
{
    static const QStringList allowed { u"type"_s, u"description"_s, u"enum"_s, u"items"_s, u"properties"_s,
        u"required"_s };
    // The path names the place in each message. For evidenceSchema() started at "e", the walk
    // visits "e", "e[]", "e[].blockId" and "e[].quote".
    for (auto it = schema.constBegin(); it != schema.constEnd(); ++it) {
        if (!allowed.contains(it.key()))
            wrong << path + u'.' + it.key();
    }
    // A schema without "properties" gives an empty object here, so the loop ends at once and any
    // required name is reported as missing.
    const QJsonObject properties = schema.value("properties"_L1).toObject();
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        checkKeywords(it.value().toObject(), path + u'.' + it.key(), wrong);
    // Guarded because a missing "items" would be walked as an empty schema and reported for having
    // no type.
    if (schema.contains("items"_L1))
        checkKeywords(schema.value("items"_L1).toObject(), path + "[]"_L1, wrong);
    // "required" names exist and "type" says what the object holds.
    const QJsonArray required = schema.value("required"_L1).toArray();
    for (const QJsonValue &name : required) {
        if (!properties.contains(name.toString()))
            wrong << path + " requires "_L1 + name.toString();
    }
    // A missing type reads as an empty string, which is not in the list, so it is reported like an
    // unknown one.
    if (!QStringList { u"string"_s, u"boolean"_s, u"integer"_s, u"array"_s, u"object"_s }.contains(
            schema.value("type"_L1).toString()))
        wrong << path + " type"_L1;
}

} // namespace

class TestAnalysisSchemas : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void golden_data();
    void golden();
    void onlyKnownKeywords_data();
    void onlyKnownKeywords();
    void helpers_data();
    void helpers();
};

void TestAnalysisSchemas::golden_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("file");

    QTest::newRow("quick") << u"quick"_s << u"schema-quick.json"_s;
    for (const char *id : { "basics", "background", "method", "experiments", "contributions", "critique", "limitations",
             "repro", "followups" })
        QTest::addRow("%s", id) << QString::fromLatin1(id) << u"schema-deep-%1.json"_s.arg(QLatin1String(id));
    // These three rows share one golden: an empty id, one in other case and an unknown one must
    // all give the same schema, so matching is case-sensitive.
    QTest::newRow("empty id") << QString() << u"schema-deep-unknown.json"_s;
    QTest::newRow("id in other case") << u"Experiments"_s << u"schema-deep-unknown.json"_s;
    QTest::newRow("other id") << u"summary"_s << u"schema-deep-unknown.json"_s;
}

void TestAnalysisSchemas::golden()
{
    QFETCH(QString, which);
    QFETCH(QString, file);
    const QJsonObject first = schemaFor(which);
    // The member function golden() hides the free one of that name, hence the leading "::".
    QCOMPARE(compact(first), ::golden(file));
    // Built afresh: a change to one does not reach the next.
    QJsonObject changed = first;
    changed.insert("type"_L1, u"string"_s);
    QCOMPARE(compact(schemaFor(which)), ::golden(file));
}

void TestAnalysisSchemas::onlyKnownKeywords_data()
{
    // Reuses the golden rows so that both tests cover the same ids; the "file" column is filled
    // but not fetched.
    golden_data();
}

void TestAnalysisSchemas::onlyKnownKeywords()
{
    QFETCH(QString, which);
    QStringList wrong;
    checkKeywords(schemaFor(which), which, wrong);
    // Joins all findings into one message, so a single failure shows every wrong place in that
    // schema.
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u", ")));
}

void TestAnalysisSchemas::helpers_data()
{
    QTest::addColumn<QJsonObject>("schema");
    QTest::addColumn<QByteArray>("expected");

    // An empty description is still written for a string or boolean, unlike for an object, which
    // leaves the key out.
    QTest::newRow("string, empty description")
        << schemaString(QString()) << QByteArray(R"({"description":"","type":"string"})");
    QTest::newRow("boolean, empty description")
        << schemaBoolean(QString()) << QByteArray(R"({"description":"","type":"boolean"})");
    QTest::newRow("enum keeps the order") << schemaStringEnum({ u"b"_s, u"a"_s, u"c"_s }, QString())
                                          << QByteArray(R"({"description":"","enum":["b","a","c"],"type":"string"})");
    QTest::newRow("string array") << schemaStringArray(QString())
                                  << QByteArray(R"({"description":"","items":{"type":"string"},"type":"array"})");
    // "required" is written even when empty; only the description is dropped.
    QTest::newRow("object, no description, nothing required") << schemaObject(
        QJsonObject(), {}, QString()) << QByteArray(R"({"properties":{},"required":[],"type":"object"})");
    // Shows both orders at once: the properties come out as a, b because object keys are sorted,
    // but "required" stays b, a as passed.
    QTest::newRow("object keeps the required order")
        << schemaObject(QJsonObject { { "a"_L1, schemaBoolean(u"x"_s) }, { "b"_L1, schemaBoolean(u"y"_s) } },
               { u"b"_s, u"a"_s }, u"d"_s)
        << QByteArray(R"({"description":"d","properties":{"a":{"description":"x","type":"boolean"},)"
                      R"("b":{"description":"y","type":"boolean"}},"required":["b","a"],"type":"object"})");
    // The empty text leaves the claim object without a description but still appears as "" on its
    // "text" property. The evidence part is taken from evidenceSchema(), whose wording the last
    // row pins literally.
    QTest::newRow("claim with empty text: no description on the statement")
        << claimSchema(QString())
        << (R"({"properties":{"evidence":)" + compact(evidenceSchema())
               + R"(,"source":{"description":"author_claim: the authors say so. experimental: an experiment in this )"
                 R"(paper shows it. ai_analysis: your own reading, not stated in the paper. speculation: a guess you )"
                 R"(cannot support.","enum":["author_claim","experimental","ai_analysis","speculation"],)"
                 R"("type":"string"},"text":{"description":"","type":"string"}},)"
                 R"("required":["text","source","evidence"],"type":"object"})");
    // The text stands on the array and is also passed to claimSchema() for the items, so a change
    // to the claim's wording needs no edit here.
    QTest::newRow("claim array: one text three times")
        << claimArraySchema(u"The central question."_s)
        << (R"({"description":"The central question.","items":)" + compact(claimSchema(u"The central question."_s))
               + R"(,"type":"array"})");
    // Written out in full because the claim rows build their expected text from evidenceSchema()
    // and would follow a change to it unnoticed.
    QTest::newRow("evidence")
        << evidenceSchema()
        << QByteArray(R"({"description":"Where in the paper this comes from. Cite the [b<id>] markers you were )"
                      R"(given and quote the exact words you are relying on. Leave empty only for your own )"
                      R"(analysis.","items":{"properties":{"blockId":{"description":"The number in the [b<id>] )"
                      R"(marker of the paragraph.","type":"integer"},"quote":{"description":"A short verbatim )"
                      R"(span copied from that paragraph -- not a paraphrase.","type":"string"}},)"
                      R"("required":["blockId","quote"],"type":"object"},"type":"array"})");
}

void TestAnalysisSchemas::helpers()
{
    QFETCH(QJsonObject, schema);
    QFETCH(QByteArray, expected);
    // Compared as bytes, so a changed key, word or array order fails the row.
    QCOMPARE(compact(schema), expected);
}

QTEST_GUILESS_MAIN(TestAnalysisSchemas)
#include "tst_analysisschemas.moc"
