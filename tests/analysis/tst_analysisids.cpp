/*
 * Checks the derived ids and hashes against expected values and against each other. The golden
 * test reads rows of function name, arguments and expected text from a JSON file, and call() turns
 * each name into the real function. The other two tests compare the namespace with the one in that
 * file and change one part of an id's input at a time.
 */
#include "analysis/analysisids.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace AnalysisIds;

namespace {

// Expected values computed apart from this code base: SHA-1 digests and
// RFC 4122 version-5 UUIDs of the UTF-8 names.
QJsonObject golden()
{
    // ANALYSIS_TEST_DATA has to be a string literal, because the compiler joins it to the file
    // name.
    QFile f(QStringLiteral(ANALYSIS_TEST_DATA "/ids.json"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing ids.json");
    return QJsonDocument::fromJson(f.readAll()).object();
}

QStringList strings(const QJsonArray &array)
{
    QStringList out;
    for (const QJsonValue &v : array)
        out << v.toString();
    return out;
}

QString call(const QString &fn, const QStringList &a)
{
    if (fn == "sha1Hex"_L1)
        return sha1Hex(a.at(0));
    if (fn == "shortHash"_L1)
        return shortHash(a.at(0));
    if (fn == "inputHash"_L1)
        return inputHash(a.at(0), a.at(1), a.at(2), a.at(3));
    if (fn == "analysisObjectId"_L1)
        return analysisObjectId(a.at(0));
    if (fn == "interpretationObjectId"_L1)
        return interpretationObjectId(a.at(0), a.at(1), a.at(2), a.at(3));
    if (fn == "noteObjectId"_L1)
        return noteObjectId(a.at(0), a.at(1), a.at(2));
    if (fn == "profileObjectId"_L1)
        return profileObjectId(a.at(0));
    if (fn == "libraryAnalysisObjectId"_L1)
        return libraryAnalysisObjectId(a.at(0), a.at(1), a.at(2));
    // qFatal() ends the process, so a misspelt name in the data stops the run; it also never
    // returns, which is why no return value follows.
    qFatal("unknown function %s", qPrintable(fn));
}

} // namespace

class TestAnalysisIds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void golden_data();
    void golden();
    void namespaces();
    void idsDifferByEveryPart();
};

void TestAnalysisIds::golden_data()
{
    QTest::addColumn<QString>("fn");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    // The leading :: picks the reader at file level; inside the class, plain golden() names the
    // test slot.
    const QJsonArray rows = ::golden().value("rows"_L1).toArray();
    // A missing or renamed "rows" key reads as an empty array, which fails here.
    QVERIFY(rows.size() > 10);
    int i = 0;
    for (const QJsonValue &v : rows) {
        const QJsonObject row = v.toObject();
        // The running number keeps the tags apart when several rows call the same function.
        QTest::addRow("%d %s", i++, qPrintable(row.value("fn"_L1).toString()))
            << row.value("fn"_L1).toString() << strings(row.value("args"_L1).toArray())
            << row.value("expected"_L1).toString();
    }
}

void TestAnalysisIds::golden()
{
    QFETCH(QString, fn);
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    const QString got = call(fn, args);
    QCOMPARE(got, expected);
    // The suffix is matched with its case: shortHash and inputHash get this check, while sha1Hex
    // ends in neither suffix and is only compared with its expected value.
    if (fn.endsWith("Hash"_L1))
        QVERIFY(QRegularExpression(u"^[0-9a-f]{16}$"_s).match(got).hasMatch());
    // The fixed 5 is the UUID version, and 8, 9, a or b after the third dash is the RFC 4122
    // variant.
    if (fn.endsWith("Id"_L1))
        QVERIFY(QRegularExpression(u"^[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s)
                    .match(got)
                    .hasMatch());
}

void TestAnalysisIds::namespaces()
{
    const QJsonObject g = ::golden();
    QCOMPARE(analysisNamespace().toString(QUuid::WithoutBraces), g.value("namespace"_L1).toString());
    // The paper-data namespace must never give the same id for a name.
    const QUuid paperData(g.value("paperDataNamespace"_L1).toString());
    const QByteArray name = "project|paper";
    QVERIFY(
        QUuid::createUuidV5(paperData, name).toString(QUuid::WithoutBraces) != analysisObjectId(u"project|paper"_s));
}

void TestAnalysisIds::idsDifferByEveryPart()
{
    const QString base = interpretationObjectId(u"p"_s, u"x"_s, u"quick"_s, u"u"_s);
    QCOMPARE(interpretationObjectId(u"p"_s, u"x"_s, u"quick"_s, u"u"_s), base);
    QSet<QString> ids { base, interpretationObjectId(u"q"_s, u"x"_s, u"quick"_s, u"u"_s),
        interpretationObjectId(u"p"_s, u"y"_s, u"quick"_s, u"u"_s),
        interpretationObjectId(u"p"_s, u"x"_s, u"deep"_s, u"u"_s),
        interpretationObjectId(u"p"_s, u"x"_s, u"quick"_s, u"v"_s), noteObjectId(u"p"_s, u"x"_s, u"u"_s),
        profileObjectId(u"p"_s), libraryAnalysisObjectId(u"p"_s, u"map"_s, QString()),
        libraryAnalysisObjectId(u"p"_s, u"map"_s, u"s"_s) };
    // The base, its four variants and four ids of other kinds make nine; a single collision would
    // leave eight.
    QCOMPARE(ids.size(), 9);
}

QTEST_GUILESS_MAIN(TestAnalysisIds)
#include "tst_analysisids.moc"
