#include "analysis/checkedresult.h"
#include "analysis/evidencecheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

Block block(int id, int page, int kind, const QString &text)
{
    Block b;
    b.id = id;
    b.page = page;
    b.kind = kind;
    b.text = text;
    return b;
}

// A small paper. Ids, positions and ords all differ, so a check that mixes
// them up shows. Position in comments; ord = 100 + position.
BlockList paper()
{
    BlockList blocks {
        block(5, 0, Block::Paragraph, u"Preprint notice: under review at a workshop."_s), // 0
        block(10, 0, Block::Heading, u"  1 Introduction  "_s), // 1
        block(11, 0, Block::Paragraph,
            u"Large language models can read scientific papers, but they often invent citations."_s), // 2
        block(
            12, 0, Block::Paragraph, u"We propose a verifier that checks every quote against the source paragraph."_s),
        block(13, 0, Block::Paragraph, u"Quotes copied from PDF text extrac-\ntion often differ in spacing."_s), // 4
        block(14, 1, Block::Heading, u"2 Method"_s), // 5
        block(15, 1, Block::Paragraph,
            u"Our method normalises both texts to letters and digits before comparing them."_s), // 6
        block(16, 1, Block::Paragraph, u"The verifier reached 97.5% precision and 91.2% recall on the benchmark."_s),
        block(17, 1, Block::Paragraph, u"Calibration drift was measured twice per run."_s), // 8
        block(18, 1, Block::Paragraph, u"Table two lists every dataset."_s), // 9
        block(19, 2, Block::Paragraph, u"Nothing else here but filler about reporting."_s), // 10
        block(20, 2, Block::Caption, u"Figure 3: Precision against quote length."_s), // 11
        block(24, 2, Block::Paragraph, u"Calibration drift was measured twice per run."_s), // 12
        block(22, 3, Block::Paragraph, u"   "_s), // 13
        block(23, 3, Block::Paragraph, u"Appendix text mentions the hyperparameter sweep in detail."_s), // 14
        block(20, 3, Block::Paragraph, u"A later block that reuses an id."_s), // 15: id 20 again
    };
    for (int i = 0; i < blocks.size(); ++i)
        blocks[i].ord = 100 + i;
    return blocks;
}

QJsonObject object(const char *json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qFatal("bad fixture JSON: %s", json);
    return doc.object();
}

QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

class TestEvidenceCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void evidenceItem_data();
    void evidenceItem();
    void statement_data();
    void statement();
    void evidenceArrayKeepsOnlyObjects();
    void walksEveryDepthAndCountsOverTheWholeResult();
    void withoutBlocksNothingVerifies();
    void leavesTheInputAlone();
    void quickResultCarriesBlockCountsButNoTime();
    void moduleResultCarriesTimeAndModuleButNoBlockCounts();
};

void TestEvidenceCheck::evidenceItem_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QByteArray>("expected");

    // Found at the cited block.
    QTest::newRow("exact") << QByteArray(R"({"blockId":12,"quote":"checks every quote against the source paragraph"})")
                           << QByteArray(R"({"blockId":12,"quote":"checks every quote against the source paragraph",
                                 "verified":true,"page":1,"ord":103,"section":"1 Introduction"})");
    QTest::newRow("case, spacing and punctuation differ")
        << QByteArray(R"({"blockId":12,"quote":"CHECKS every  quote -- against the\nsource-paragraph!"})")
        << QByteArray(R"({"blockId":12,"quote":"CHECKS every  quote -- against the\nsource-paragraph!",
                          "verified":true,"page":1,"ord":103,"section":"1 Introduction"})");
    QTest::newRow("hyphenated across a line break in the paper")
        << QByteArray(R"({"blockId":13,"quote":"copied from PDF text extraction often differ"})")
        << QByteArray(R"({"blockId":13,"quote":"copied from PDF text extraction often differ",
                          "verified":true,"page":1,"ord":104,"section":"1 Introduction"})");
    QTest::newRow("id as decimal text")
        << QByteArray(R"({"blockId":"12","quote":"checks every quote against the source paragraph"})")
        << QByteArray(R"({"blockId":"12","quote":"checks every quote against the source paragraph",
                          "verified":true,"page":1,"ord":103,"section":"1 Introduction"})");
    QTest::newRow("long quote, first half verbatim, rest paraphrased")
        << QByteArray(R"({"blockId":16,"quote":"The verifier reached 97.5% precision, beating every baseline by far"})")
        << QByteArray(R"({"blockId":16,"quote":"The verifier reached 97.5% precision, beating every baseline by far",
                          "verified":true,"page":2,"ord":107,"section":"2 Method"})");
    QTest::newRow("short quote, three of three words")
        << QByteArray(R"({"blockId":11,"quote":"models, papers, citations"})")
        << QByteArray(R"({"blockId":11,"quote":"models, papers, citations",
                          "verified":true,"page":1,"ord":102,"section":"1 Introduction"})");
    QTest::newRow("seven of ten words")
        << QByteArray(
               R"({"blockId":15,"quote":"method normalises both texts letters digits before zebra quokka walrus"})")
        << QByteArray(R"({"blockId":15,"quote":"method normalises both texts letters digits before zebra quokka walrus",
                          "verified":true,"page":2,"ord":106,"section":"2 Method"})");
    QTest::newRow("six units are enough")
        << QByteArray(R"({"blockId":16,"quote":"recall"})") << QByteArray(R"({"blockId":16,"quote":"recall",
                                                "verified":true,"page":2,"ord":107,"section":"2 Method"})");
    QTest::newRow("a heading is its own section")
        << QByteArray(R"({"blockId":14,"quote":"2 Method"})") << QByteArray(R"({"blockId":14,"quote":"2 Method",
                                                        "verified":true,"page":2,"ord":105,"section":"2 Method"})");
    QTest::newRow("section trimmed") << QByteArray(R"({"blockId":10,"quote":"1 Introduction"})")
                                     << QByteArray(R"({"blockId":10,"quote":"1 Introduction",
                                           "verified":true,"page":1,"ord":101,"section":"1 Introduction"})");
    QTest::newRow("no heading before it") << QByteArray(R"({"blockId":5,"quote":"under review at a workshop"})")
                                          << QByteArray(R"({"blockId":5,"quote":"under review at a workshop",
                                                "verified":true,"page":1,"ord":100})");
    QTest::newRow("stale keys overwritten, others kept")
        << QByteArray(R"({"blockId":12,"quote":"checks every quote","page":99,"ord":-4,"verified":false,"note":"k"})")
        << QByteArray(R"({"blockId":12,"quote":"checks every quote","page":1,"ord":103,"verified":true,"note":"k",
                          "section":"1 Introduction"})");
    QTest::newRow("whole number written as a fraction")
        << QByteArray(R"({"blockId":12.0,"quote":"checks every quote"})")
        << QByteArray(R"({"blockId":12,"quote":"checks every quote",
                          "verified":true,"page":1,"ord":103,"section":"1 Introduction"})");

    // Found near the cited block: repaired.
    QTest::newRow("two blocks after") << QByteArray(R"({"blockId":16,"quote":"Table two lists every dataset"})")
                                      << QByteArray(
                                             R"({"blockId":18,"repairedFrom":16,"quote":"Table two lists every dataset",
                                            "verified":true,"page":2,"ord":109,"section":"2 Method"})");
    QTest::newRow("two before and two after: the earlier wins")
        << QByteArray(R"({"blockId":19,"quote":"calibration drift was measured"})")
        << QByteArray(R"({"blockId":17,"repairedFrom":19,"quote":"calibration drift was measured",
                          "verified":true,"page":2,"ord":108,"section":"2 Method"})");
    QTest::newRow("three before, short quote")
        << QByteArray(R"({"blockId":18,"quote":"before comparing"})")
        << QByteArray(R"({"blockId":15,"repairedFrom":18,"quote":"before comparing",
                          "verified":true,"page":2,"ord":106,"section":"2 Method"})");
    QTest::newRow("cited block blank, neighbour holds it")
        << QByteArray(R"({"blockId":22,"quote":"hyperparameter"})")
        << QByteArray(R"({"blockId":23,"repairedFrom":22,"quote":"hyperparameter",
                          "verified":true,"page":4,"ord":114,"section":"2 Method"})");

    // Found anywhere in the paper, for quotes of 16 or more units.
    QTest::newRow("four away, long quote")
        << QByteArray(R"({"blockId":23,"quote":"Nothing else here but filler about reporting"})")
        << QByteArray(R"({"blockId":19,"repairedFrom":23,"quote":"Nothing else here but filler about reporting",
                          "verified":true,"page":3,"ord":110,"section":"2 Method"})");
    QTest::newRow("unknown id, long quote")
        << QByteArray(R"({"blockId":999,"quote":"normalises both texts to letters and digits"})")
        << QByteArray(R"({"blockId":15,"repairedFrom":999,"quote":"normalises both texts to letters and digits",
                          "verified":true,"page":2,"ord":106,"section":"2 Method"})");
    QTest::newRow("unknown id, quote twice in the paper: the first")
        << QByteArray(R"({"blockId":999,"quote":"Calibration drift was measured twice per run."})")
        << QByteArray(R"({"blockId":17,"repairedFrom":999,"quote":"Calibration drift was measured twice per run.",
                          "verified":true,"page":2,"ord":108,"section":"2 Method"})");
    QTest::newRow("id text that is not a number reads as 0")
        << QByteArray(R"({"blockId":"b12","quote":"checks every quote against the source paragraph"})")
        << QByteArray(R"({"blockId":12,"repairedFrom":0,"quote":"checks every quote against the source paragraph",
                          "verified":true,"page":1,"ord":103,"section":"1 Introduction"})");
    QTest::newRow("fractional id reads as -1")
        << QByteArray(R"({"blockId":12.5,"quote":"checks every quote against the source paragraph"})")
        << QByteArray(R"({"blockId":12,"repairedFrom":-1,"quote":"checks every quote against the source paragraph",
                          "verified":true,"page":1,"ord":103,"section":"1 Introduction"})");
    QTest::newRow("boolean id reads as -1")
        << QByteArray(R"({"blockId":true,"quote":"checks every quote against the source paragraph"})")
        << QByteArray(R"({"blockId":12,"repairedFrom":-1,"quote":"checks every quote against the source paragraph",
                          "verified":true,"page":1,"ord":103,"section":"1 Introduction"})");
    QTest::newRow("missing id reads as -1")
        << QByteArray(R"({"quote":"checks every quote against the source paragraph"})")
        << QByteArray(R"({"blockId":12,"repairedFrom":-1,"quote":"checks every quote against the source paragraph",
                          "verified":true,"page":1,"ord":103,"section":"1 Introduction"})");
    QTest::newRow("duplicate id: the later block is the cited one")
        << QByteArray(R"({"blockId":20,"quote":"A later block that reuses an id"})")
        << QByteArray(R"({"blockId":20,"quote":"A later block that reuses an id",
                          "verified":true,"page":4,"ord":115,"section":"2 Method"})");
    QTest::newRow("duplicate id: found in the earlier block of that id")
        << QByteArray(R"({"blockId":20,"quote":"Precision against quote length"})")
        << QByteArray(R"({"blockId":20,"quote":"Precision against quote length",
                          "verified":true,"page":3,"ord":111,"section":"2 Method"})");

    // Not found: the cited block's place when it exists, else none.
    QTest::newRow("invented")
        << QByteArray(
               R"({"blockId":16,"quote":"the verifier was trained on ten million annotated papers","verified":true})")
        << QByteArray(R"({"blockId":16,"quote":"the verifier was trained on ten million annotated papers",
                                    "verified":false,"page":2,"ord":107})");
    QTest::newRow("long quote, both halves paraphrased")
        << QByteArray(R"({"blockId":16,"quote":"A verifier hit about ninety-seven percent precision overall"})")
        << QByteArray(R"({"blockId":16,"quote":"A verifier hit about ninety-seven percent precision overall",
                          "verified":false,"page":2,"ord":107})");
    QTest::newRow("short quote, two of three words")
        << QByteArray(R"({"blockId":11,"quote":"models, papers, bananas"})")
        << QByteArray(R"({"blockId":11,"quote":"models, papers, bananas","verified":false,"page":1,"ord":102})");
    QTest::newRow("six of nine words")
        << QByteArray(R"({"blockId":15,"quote":"method normalises both texts letters digits zebra quokka walrus"})")
        << QByteArray(R"({"blockId":15,"quote":"method normalises both texts letters digits zebra quokka walrus",
                          "verified":false,"page":2,"ord":106})");
    QTest::newRow("five units are never enough")
        << QByteArray(R"({"blockId":18,"quote":"Table"})") << QByteArray(R"({"blockId":18,"quote":"Table",
                                                       "verified":false,"page":2,"ord":109})");
    QTest::newRow("present but under six units")
        << QByteArray(R"({"blockId":16,"quote":"91.2%"})") << QByteArray(R"({"blockId":16,"quote":"91.2%",
                                                       "verified":false,"page":2,"ord":107})");
    QTest::newRow("four away, short quote") << QByteArray(R"({"blockId":23,"quote":"about reporting"})")
                                            << QByteArray(R"({"blockId":23,"quote":"about reporting",
                                                  "verified":false,"page":4,"ord":114})");
    QTest::newRow("unknown id, short quote: no page, no ord")
        << QByteArray(R"({"blockId":999,"quote":"Table two","page":9,"ord":3})")
        << QByteArray(R"({"blockId":999,"quote":"Table two","verified":false})");
    QTest::newRow("no quote") << QByteArray(R"({"blockId":16})")
                              << QByteArray(R"({"blockId":16,"verified":false,"page":2,"ord":107})");
    QTest::newRow("quote not text") << QByteArray(R"({"blockId":16,"quote":97.5})")
                                    << QByteArray(R"({"blockId":16,"quote":97.5,"verified":false,"page":2,"ord":107})");
    QTest::newRow("id as an object") << QByteArray(R"({"blockId":{"id":12},"quote":"Table two"})")
                                     << QByteArray(R"({"blockId":{"id":12},"quote":"Table two","verified":false})");
}

void TestEvidenceCheck::evidenceItem()
{
    QFETCH(QByteArray, item);
    QFETCH(QByteArray, expected);
    const QJsonObject want = object(expected.constData());

    QJsonObject statement { { "text"_L1, u"A point."_s }, { "source"_L1, u"speculation"_s },
        { "evidence"_L1, QJsonArray { object(item.constData()) } } };
    EvidenceCounters counters;
    const QJsonObject checked = verifyEvidence(statement, paper(), counters);

    const QJsonArray evidence = checked.value("evidence"_L1).toArray();
    QCOMPARE(evidence.size(), 1);
    QCOMPARE(compact(evidence.at(0).toObject()), compact(want));
    QCOMPARE(counters.evidenceTotal, 1);
    QCOMPARE(counters.evidenceVerified, want.value("verified"_L1).toBool() ? 1 : 0);
    QCOMPARE(counters.evidenceRepaired, want.contains("repairedFrom"_L1) ? 1 : 0);
    QCOMPARE(counters.claimsDemoted, 0); // speculation is never demoted
    QCOMPARE(checked.value("source"_L1).toString(), u"speculation"_s);
}

void TestEvidenceCheck::statement_data()
{
    QTest::addColumn<QByteArray>("statement");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("demoted");

    const QByteArray good = R"({"blockId":12,"quote":"checks every quote"})";
    const QByteArray goodChecked
        = R"({"blockId":12,"quote":"checks every quote","verified":true,"page":1,"ord":103,"section":"1 Introduction"})";
    const QByteArray bad = R"({"blockId":12,"quote":"a quote nobody wrote anywhere"})";
    const QByteArray badChecked
        = R"({"blockId":12,"quote":"a quote nobody wrote anywhere","verified":false,"page":1,"ord":103})";

    QTest::newRow("author claim, only item fails")
        << (R"({"text":"t","source":"author_claim","evidence":[)" + bad + "]}")
        << (R"({"text":"t","source":"ai_analysis","originalSource":"author_claim","unsupported":true,"evidence":[)"
               + badChecked + "]}")
        << 1;
    QTest::newRow("experimental, one of two verified")
        << (R"({"text":"t","source":"experimental","evidence":[)" + bad + "," + good + "]}")
        << (R"({"text":"t","source":"experimental","evidence":[)" + badChecked + "," + goodChecked + "]}") << 0;
    QTest::newRow("experimental without any evidence key")
        << QByteArray(R"({"text":"t","source":"experimental"})")
        << QByteArray(
               R"({"text":"t","source":"ai_analysis","originalSource":"experimental","unsupported":true,"evidence":[]})")
        << 1;
    QTest::newRow("author claim with empty evidence")
        << QByteArray(R"({"text":"t","source":"author_claim","evidence":[]})")
        << QByteArray(
               R"({"text":"t","source":"ai_analysis","originalSource":"author_claim","unsupported":true,"evidence":[]})")
        << 1;
    QTest::newRow("evidence that is not an array is replaced on demotion")
        << QByteArray(R"({"text":"t","source":"author_claim","evidence":"block 12"})")
        << QByteArray(
               R"({"text":"t","source":"ai_analysis","originalSource":"author_claim","unsupported":true,"evidence":[]})")
        << 1;
    QTest::newRow("evidence that is not an array stays when not demoted")
        << QByteArray(R"({"text":"t","source":"speculation","evidence":"block 12"})")
        << QByteArray(R"({"text":"t","source":"speculation","evidence":"block 12"})") << 0;
    QTest::newRow("speculation never demoted")
        << (R"({"text":"t","source":"speculation","evidence":[)" + bad + "]}")
        << (R"({"text":"t","source":"speculation","evidence":[)" + badChecked + "]}") << 0;
    QTest::newRow("ai analysis never demoted") << QByteArray(R"({"text":"t","source":"ai_analysis"})")
                                               << QByteArray(R"({"text":"t","source":"ai_analysis"})") << 0;
    QTest::newRow("source codes are case-sensitive") << QByteArray(R"({"text":"t","source":"Author_Claim"})")
                                                     << QByteArray(R"({"text":"t","source":"Author_Claim"})") << 0;
    QTest::newRow("source that is not text")
        << QByteArray(R"({"text":"t","source":1})") << QByteArray(R"({"text":"t","source":1})") << 0;
    QTest::newRow("object without a source still checked")
        << (R"({"level":"high","evidence":[)" + bad + "," + good + "]}")
        << (R"({"level":"high","evidence":[)" + badChecked + "," + goodChecked + "]}") << 0;
    QTest::newRow("a verified item in a nested statement does not count for its parent")
        << (R"({"source":"author_claim","evidence":[)" + bad + R"(],"sub":{"source":"author_claim","evidence":[)" + good
               + "]}}")
        << (R"({"source":"ai_analysis","originalSource":"author_claim","unsupported":true,"evidence":[)" + badChecked
               + R"(],"sub":{"source":"author_claim","evidence":[)" + goodChecked + "]}}")
        << 1;
}

void TestEvidenceCheck::statement()
{
    QFETCH(QByteArray, statement);
    QFETCH(QByteArray, expected);
    QFETCH(int, demoted);

    EvidenceCounters counters;
    const QJsonObject checked = verifyEvidence(object(statement.constData()), paper(), counters);
    QCOMPARE(compact(checked), compact(object(expected.constData())));
    QCOMPARE(counters.claimsDemoted, demoted);
}

void TestEvidenceCheck::evidenceArrayKeepsOnlyObjects()
{
    EvidenceCounters counters;
    const QJsonObject checked = verifyEvidence(
        object(
            R"({"source":"experimental","evidence":[12,"checks every quote",null,[1],{"blockId":12,"quote":"checks every quote"}],
                   "other":[12,null,"x",[true]]})"),
        paper(), counters);
    const QJsonArray evidence = checked.value("evidence"_L1).toArray();
    QCOMPARE(evidence.size(), 1);
    QVERIFY(evidence.at(0).toObject().value("verified"_L1).toBool());
    QCOMPARE(checked.value("source"_L1).toString(), u"experimental"_s);
    // Arrays under other keys lose nothing.
    QCOMPARE(
        compact(QJsonObject { { "o"_L1, checked.value("other"_L1) } }), QByteArray(R"({"o":[12,null,"x",[true]]})"));
    QCOMPARE(counters.evidenceTotal, 1);
}

void TestEvidenceCheck::walksEveryDepthAndCountsOverTheWholeResult()
{
    // The shape of a close-reading module: statements inside arrays inside
    // objects inside arrays.
    const QJsonObject result = object(R"({
        "summary": "s",
        "sections": [
          {"heading": "h", "items": [
             {"text": "a", "source": "author_claim", "evidence": [{"blockId": 16, "quote": "Table two lists every dataset"}]},
             {"text": "b", "source": "experimental", "evidence": [{"blockId": 16, "quote": "ten million annotated papers"}]}
          ]},
          {"heading": "i", "items": [[{"text": "c", "source": "author_claim"}]]}
        ],
        "setup": {"datasets": ["x"], "evidence": [{"blockId": 15, "quote": "letters and digits"}, {"blockId": 15, "quote": "zzzzzzzzzz"}]}
    })");
    EvidenceCounters counters { 10, 20, 30, 40 }; // added to, not reset
    const QJsonObject checked = verifyEvidence(result, paper(), counters);
    QCOMPARE(counters.evidenceTotal, 10 + 4);
    QCOMPARE(counters.evidenceVerified, 20 + 2);
    QCOMPARE(counters.evidenceRepaired, 30 + 1);
    QCOMPARE(counters.claimsDemoted, 40 + 2);

    const QJsonArray sections = checked.value("sections"_L1).toArray();
    const QJsonArray first = sections.at(0).toObject().value("items"_L1).toArray();
    QCOMPARE(first.at(0).toObject().value("source"_L1).toString(), u"author_claim"_s);
    QCOMPARE(first.at(0).toObject().value("evidence"_L1).toArray().at(0).toObject().value("blockId"_L1).toInt(), 18);
    QCOMPARE(first.at(1).toObject().value("source"_L1).toString(), u"ai_analysis"_s);
    const QJsonObject nested = sections.at(1).toObject().value("items"_L1).toArray().at(0).toArray().at(0).toObject();
    QCOMPARE(nested.value("source"_L1).toString(), u"ai_analysis"_s);
    QCOMPARE(nested.value("evidence"_L1).toArray().size(), 0);
    QCOMPARE(checked.value("summary"_L1).toString(), u"s"_s);
}

void TestEvidenceCheck::withoutBlocksNothingVerifies()
{
    EvidenceCounters counters;
    const QJsonObject checked = verifyEvidence(
        object(
            R"({"problem":{"text":"t","source":"author_claim","evidence":[{"blockId":12,"quote":"checks every quote against the source paragraph","page":3}]},
                   "results":[{"text":"r","source":"experimental","evidence":[]},{"text":"s","source":"speculation"}]})"),
        BlockList(), counters);
    QCOMPARE(compact(checked.value("problem"_L1).toObject()),
        QByteArray(
            R"({"evidence":[{"blockId":12,"quote":"checks every quote against the source paragraph","verified":false}],)"
            R"("originalSource":"author_claim","source":"ai_analysis","text":"t","unsupported":true})"));
    QCOMPARE(counters.evidenceTotal, 1);
    QCOMPARE(counters.evidenceVerified, 0);
    QCOMPARE(counters.claimsDemoted, 2);
}

void TestEvidenceCheck::leavesTheInputAlone()
{
    const QJsonObject result
        = object(R"({"source":"author_claim","evidence":[{"blockId":16,"quote":"Table two lists every dataset"}]})");
    const QByteArray before = compact(result);
    EvidenceCounters counters;
    const QJsonObject checked = verifyEvidence(result, paper(), counters);
    QCOMPARE(compact(result), before);
    QVERIFY(checked != result);
}

void TestEvidenceCheck::quickResultCarriesBlockCountsButNoTime()
{
    const BlockList blocks = paper();
    const MarkedText sent = paperTextWithMarkers(blocks, 300);
    QVERIFY(sent.truncated);
    const QJsonObject checked = CheckedResult::quick(
        object(R"({"oneLiner":"o","meta":{"planted":true},"problem":{"text":"t","source":"author_claim",
                   "evidence":[{"blockId":16,"quote":"Table two lists every dataset"}]}})"),
        blocks, sent);
    const QJsonObject expectedMeta { { "truncated"_L1, true }, { "blocksIncluded"_L1, sent.blocksIncluded },
        { "blocksTotal"_L1, 16 }, { "evidenceTotal"_L1, 1 }, { "evidenceVerified"_L1, 1 }, { "evidenceRepaired"_L1, 1 },
        { "claimsDemoted"_L1, 0 } };
    QCOMPARE(checked.value("meta"_L1).toObject(), expectedMeta);
    QCOMPARE(checked.value("oneLiner"_L1).toString(), u"o"_s);
}

void TestEvidenceCheck::moduleResultCarriesTimeAndModuleButNoBlockCounts()
{
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);
    const QJsonObject checked = CheckedResult::module(u"critique"_s,
        object(R"({"summary":"s","meta":{"moduleId":"planted"},"sections":[{"heading":"h","items":[
            {"text":"t","source":"experimental","evidence":[{"blockId":3,"quote":"q"}]}]}]})"),
        paper(), false, at);
    const QJsonObject expectedMeta { { "moduleId"_L1, u"critique"_s }, { "truncated"_L1, false },
        { "generatedAt"_L1, u"2026-03-04T05:06:07Z"_s }, { "evidenceTotal"_L1, 1 }, { "evidenceVerified"_L1, 0 },
        { "evidenceRepaired"_L1, 0 }, { "claimsDemoted"_L1, 1 } };
    QCOMPARE(checked.value("meta"_L1).toObject(), expectedMeta);

    // The default time is now, in UTC.
    const QJsonObject now = CheckedResult::module(u"repro"_s, QJsonObject(), paper(), true);
    const QDateTime stamped = QDateTime::fromString(now.value("meta"_L1)["generatedAt"_L1].toString(), Qt::ISODate);
    QVERIFY(stamped.isValid());
    QVERIFY(qAbs(stamped.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    QVERIFY(now.value("meta"_L1)["generatedAt"_L1].toString().endsWith(u'Z'));
}

QTEST_GUILESS_MAIN(TestEvidenceCheck)
#include "tst_evidencecheck.moc"
