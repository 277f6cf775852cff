/*
 * Checks the JSON schema that each kind of library analysis asks the model to fill. One set of
 * tests compares the whole schema with a golden file; the others look inside it, for the shape of
 * the id lists, the sides of the consensus and which lists carry a description. at() finds a place
 * in the nested schema by a path, and checkTree() visits every level collecting what is wrong, so
 * one run reports all the faults of a kind together.
 */
#include "research/libraryanalysisschema.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace LibraryAnalysisSchema;

namespace {

QByteArray golden(const QString &name)
{
    QFile f(QStringLiteral(RESEARCH_TEST_DATA "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing golden %s", qPrintable(name));
    // The serialised schema ends without a line break, so the one at the end of a golden file is
    // trimmed before the bytes are compared.
    return f.readAll().trimmed();
}

QByteArray compact(const QJsonObject &o)
{
    // QJsonObject keeps its keys sorted, so equal schemas give equal bytes whatever order the
    // members were inserted in.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QJsonObject at(const QJsonObject &schema, const QString &path)
{
    QJsonObject at = schema;
    // "[]" steps into "items", any other step into "properties": "agreed/[]/paperIds" reads the
    // list "agreed", then its item, then the item's member. A step that does not exist gives an
    // empty object rather than an error, so a mistyped path shows up in the comparisons that
    // follow.
    for (const QString &step : path.split(u'/')) {
        if (step == "[]"_L1)
            at = at.value("items"_L1).toObject();
        else
            at = at.value("properties"_L1).toObject().value(step).toObject();
    }
    return at;
}

QStringList required(const QJsonObject &schema)
{
    QStringList names;
    for (const QJsonValue &v : schema.value("required"_L1).toArray())
        names << v.toString();
    return names;
}

// Walks every schema object: only the known keywords, "required" names
// existing properties, and no object carries a description.
void checkTree(const QJsonObject &schema, const QString &path, QStringList &wrong)
{
    // A keyword outside this list is reported with its path. A new keyword in the schema has to be
    // added here too.
    static const QStringList allowed { u"type"_s, u"description"_s, u"enum"_s, u"items"_s, u"properties"_s,
        u"required"_s };
    for (auto it = schema.constBegin(); it != schema.constEnd(); ++it) {
        if (!allowed.contains(it.key()))
            wrong << path + u'.' + it.key();
    }
    const QString type = schema.value("type"_L1).toString();
    if (type == "object"_L1 && schema.contains("description"_L1))
        wrong << path + " has a description"_L1;
    const QJsonObject properties = schema.value("properties"_L1).toObject();
    // A name that is required but not defined could never be filled in properly, so it counts as
    // wrong at any depth.
    for (const QString &name : required(schema)) {
        if (!properties.contains(name))
            wrong << path + " requires "_L1 + name;
    }
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        checkTree(it.value().toObject(), path + u'.' + it.key(), wrong);
    // Lists are followed as well, because most of the objects of a schema sit inside "items".
    if (schema.contains("items"_L1))
        checkTree(schema.value("items"_L1).toObject(), path + "[]"_L1, wrong);
}

// Spelled out by hand: a kind added to the program gets no golden file comparison and no tree
// check until it is named here as well.
const char *const Kinds[]
    = { "taxonomy", "map", "consensus", "evolution", "coverage", "opportunities", "actions", "classify" };

} // namespace

class TestLibraryAnalysisSchema : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void golden_data();
    void golden();
    void wellFormed_data();
    void wellFormed();
    void idLists_data();
    void idLists();
    void consensusSides();
    void listDescriptions_data();
    void listDescriptions();
};

void TestLibraryAnalysisSchema::golden_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("file");
    for (const char *kind : Kinds)
        QTest::addRow("%s", kind) << QString::fromLatin1(kind) << u"schema-%1.json"_s.arg(QLatin1String(kind));
    // An empty kind, a capital letter and a kind that does not exist all give the same fallback
    // schema.
    QTest::newRow("empty kind") << QString() << u"schema-unknown.json"_s;
    QTest::newRow("Taxonomy with a capital") << u"Taxonomy"_s << u"schema-unknown.json"_s;
    QTest::newRow("other kind") << u"summary"_s << u"schema-unknown.json"_s;
}

void TestLibraryAnalysisSchema::golden()
{
    QFETCH(QString, kind);
    QFETCH(QString, file);
    QJsonObject first = libraryAnalysisSchema(kind);
    // The leading colons are needed: inside the class the name golden means this test method,
    // which hides the helper that reads the file.
    QCOMPARE(compact(first), ::golden(file));
    // Built afresh: a change to one does not reach the next.
    first.insert("type"_L1, u"string"_s);
    QCOMPARE(compact(libraryAnalysisSchema(kind)), ::golden(file));
}

void TestLibraryAnalysisSchema::wellFormed_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : Kinds)
        QTest::addRow("%s", kind) << QString::fromLatin1(kind);
}

void TestLibraryAnalysisSchema::wellFormed()
{
    QFETCH(QString, kind);
    QStringList wrong;
    const QJsonObject schema = libraryAnalysisSchema(kind);
    QCOMPARE(schema.value("type"_L1).toString(), u"object"_s);
    // A schema that required nothing would accept an empty object as an answer.
    QVERIFY(!required(schema).isEmpty());
    checkTree(schema, kind, wrong);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u", ")));
}

void TestLibraryAnalysisSchema::idLists_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("path");
    QTest::newRow("category papers") << u"taxonomy"_s << u"dimensions/[]/categories/[]/paperIds"_s;
    QTest::newRow("route papers") << u"map"_s << u"questions/[]/routes/[]/paperIds"_s;
    QTest::newRow("agreed papers") << u"consensus"_s << u"agreed/[]/paperIds"_s;
    QTest::newRow("opposing papers") << u"consensus"_s << u"conflicts/[]/opposingPaperIds"_s;
    QTest::newRow("representative papers") << u"evolution"_s << u"periods/[]/representativePaperIds"_s;
    QTest::newRow("topic papers") << u"coverage"_s << u"thin/[]/paperIds"_s;
    QTest::newRow("source papers") << u"opportunities"_s << u"opportunities/[]/sourcePaperIds"_s;
    QTest::newRow("action papers") << u"actions"_s << u"compare/[]/paperIds"_s;
    QTest::newRow("category ids") << u"classify"_s << u"assignments/[]/categoryIds"_s;
}

void TestLibraryAnalysisSchema::idLists()
{
    QFETCH(QString, kind);
    QFETCH(QString, path);
    const QJsonObject list = at(libraryAnalysisSchema(kind), path);
    // keys() comes back sorted, so this compares the whole set: an id list holds a description,
    // its items and its type, and nothing more.
    QCOMPARE(list.keys(), (QStringList { u"description"_s, u"items"_s, u"type"_s }));
    QCOMPARE(list.value("type"_L1).toString(), u"array"_s);
    QVERIFY(!list.value("description"_L1).toString().isEmpty());
    QCOMPARE(list.value("items"_L1).toObject(), (QJsonObject { { "type"_L1, u"string"_s } }));
}

void TestLibraryAnalysisSchema::consensusSides()
{
    const QJsonObject schema = libraryAnalysisSchema(u"consensus"_s);
    // The order matters here: "required" is an array and keeps the order it was written in, unlike
    // the sorted keys compared below.
    QCOMPARE(required(schema), (QStringList { u"agreed"_s, u"conflicts"_s }));
    for (const QString &list : { u"agreed"_s, u"singleSource"_s, u"repeatedUnverified"_s }) {
        const QJsonObject item = at(schema, list + "/[]"_L1);
        QCOMPARE(item.value("properties"_L1).toObject().keys(), (QStringList { u"claim"_s, u"note"_s, u"paperIds"_s }));
        QCOMPARE(required(item), (QStringList { u"claim"_s, u"paperIds"_s }));
    }
    const QJsonObject conflict = at(schema, u"conflicts/[]"_s);
    QCOMPARE(conflict.value("properties"_L1).toObject().keys(),
        (QStringList { u"claim"_s, u"kind"_s, u"note"_s, u"opposingPaperIds"_s, u"paperIds"_s }));
    // "kind" is required for a conflict, while "note" stays optional, as it does for the one-sided
    // claims above.
    QCOMPARE(required(conflict), (QStringList { u"claim"_s, u"paperIds"_s, u"kind"_s }));
    QCOMPARE(at(conflict, u"kind"_s).value("enum"_L1).toArray(),
        (QJsonArray { u"real"_s, u"apparent"_s, u"undecidable"_s }));
}

void TestLibraryAnalysisSchema::listDescriptions_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("description");
    // An empty text in the last column means the list must have no description member at all, not
    // an empty one; the test checks its presence apart from its value.
    QTest::newRow("categories") << u"taxonomy"_s << u"dimensions/[]/categories"_s << QString();
    QTest::newRow("dimensions") << u"taxonomy"_s << u"dimensions"_s
                                << u"One entry per dimension you can usefully cut this library by. Skip a dimension "
                                   "rather than inventing categories for it."_s;
    QTest::newRow("routes") << u"map"_s << u"questions/[]/routes"_s << QString();
    QTest::newRow("claims") << u"consensus"_s << u"conflicts"_s << QString();
    QTest::newRow("periods") << u"evolution"_s << u"periods"_s << QString();
    QTest::newRow("opportunities") << u"opportunities"_s << u"opportunities"_s << QString();
    QTest::newRow("assignments") << u"classify"_s << u"assignments"_s << QString();
    QTest::newRow("topic list") << u"coverage"_s << u"missingTypes"_s
                                << u"Kinds of paper or experiment this library does not have at all."_s;
    QTest::newRow("action list") << u"actions"_s << u"advisorQuestions"_s << u"Questions to take to a supervisor."_s;
}

void TestLibraryAnalysisSchema::listDescriptions()
{
    QFETCH(QString, kind);
    QFETCH(QString, path);
    QFETCH(QString, description);
    const QJsonObject list = at(libraryAnalysisSchema(kind), path);
    QCOMPARE(list.value("type"_L1).toString(), u"array"_s);
    QCOMPARE(list.contains("description"_L1), !description.isEmpty());
    QCOMPARE(list.value("description"_L1).toString(), description);
}

QTEST_GUILESS_MAIN(TestLibraryAnalysisSchema)
#include "tst_libraryanalysisschema.moc"
