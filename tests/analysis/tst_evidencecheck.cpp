/*
 * Tests the check that decides whether quotes a model cites really stand in the paper. Small JSON
 * fixtures and a list of paragraphs go into verifyEvidence, which returns a changed copy and adds
 * to a set of counters; the tests compare the JSON and the counts. The later tests use
 * CheckedResult, which runs the same kind of check on a whole result and records the counts under
 * "meta". Its recheck takes an already checked result and judges it again on changed paragraphs,
 * so those tests first need a result from quick. The data tables fix the limits of matching: how
 * short a quote may be, how far from the cited paragraph it may lie and which changes of wording
 * or number are refused.
 */
#include "analysis/checkedresult.h"
#include "analysis/evidencecheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Leaves ord unset, since it depends on the place in the finished list; paper() and trickyQuote()
// number their lists afterwards. The page counts from 0 here, while checked items report it from
// 1, so page 0 shows up as "page":1.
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
    // The expected values below depend on this order. Block 5 stands before the first heading, and
    // the first heading has outer spaces to be trimmed. The calibration sentence occurs at
    // positions 8 and 12, the same distance from position 10. Inserting a block shifts the ords
    // and distances after it, so the tables would have to follow.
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

// Stops the whole run on a malformed fixture or one whose top level is not an object. Otherwise a
// typo would turn into an empty object, and a test could pass or fail for the wrong reason.
QJsonObject object(const char *json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qFatal("bad fixture JSON: %s", json);
    return doc.object();
}

// Gives one text form for comparing. QJsonObject keeps its keys sorted, so the order in which a
// fixture writes them does not matter, and a failed comparison prints readable JSON.
QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

// Qt Test runs the private slots one by one and feeds each slot the rows of the function with the
// same name plus "_data". The slots share no state: each builds its own paragraphs and counters,
// so one can be run alone.
class TestEvidenceCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void evidenceItem_data();
    void evidenceItem();
    void trickyQuote_data();
    void trickyQuote();
    void statement_data();
    void statement();
    void evidenceArrayKeepsOnlyObjects();
    void walksEveryDepthAndCountsOverTheWholeResult();
    void withoutBlocksNothingVerifies();
    void leavesTheInputAlone();
    void quickResultCarriesBlockCountsButNoTime();
    void moduleResultCarriesTimeAndModuleButNoBlockCounts();
    void recheckOnChangedParagraphs();
    void recheckLooksWhereTheCitedTextIsNow_data();
    void recheckLooksWhereTheCitedTextIsNow();
};

// Each row holds one evidence item as the model wrote it and the complete item expected after the
// check. The whole object is compared, so a key left out of "expected" must be absent from the
// result. The presence of "repairedFrom" and the value of "verified" also set the expected
// counters.
void TestEvidenceCheck::evidenceItem_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QByteArray>("expected");

    // Found at the cited block.
    QTest::newRow("exact") << QByteArray(R"({"blockId":12,"quote":"checks every quote against the source paragraph"})")
                           << QByteArray(R"({"blockId":12,"quote":"checks every quote against the source paragraph",
                                 "verified":true,"page":1,"ord":103,"section":"1 Introduction"})");
    // Both sides agree once case, spaces and punctuation are set aside. The quote itself is
    // returned as the model wrote it; only the comparison uses the reduced form.
    QTest::newRow("case, spacing and punctuation differ")
        << QByteArray(R"({"blockId":12,"quote":"CHECKS every  quote -- against the\nsource-paragraph!"})")
        << QByteArray(R"({"blockId":12,"quote":"CHECKS every  quote -- against the\nsource-paragraph!",
                          "verified":true,"page":1,"ord":103,"section":"1 Introduction"})");
    // The paper has "extrac-", a line break and "tion". The hyphen and the break have to vanish
    // for this to equal "extraction".
    QTest::newRow("hyphenated across a line break in the paper")
        << QByteArray(R"({"blockId":13,"quote":"copied from PDF text extraction often differ"})")
        << QByteArray(R"({"blockId":13,"quote":"copied from PDF text extraction often differ",
                          "verified":true,"page":1,"ord":104,"section":"1 Introduction"})");
    // An id written as text is understood, and since the quote is in the cited block the value is
    // left as a string.
    QTest::newRow("id as decimal text")
        << QByteArray(R"({"blockId":"12","quote":"checks every quote against the source paragraph"})")
        << QByteArray(R"({"blockId":"12","quote":"checks every quote against the source paragraph",
                          "verified":true,"page":1,"ord":103,"section":"1 Introduction"})");
    // The quote has 55 letters and digits, and the first 30, up to "precision", are verbatim. Half
    // of the quote therefore lies within the matching part, and its only number, 97.5%, is in the
    // paragraph too.
    QTest::newRow("long quote, first half verbatim, rest paraphrased")
        << QByteArray(R"({"blockId":16,"quote":"The verifier reached 97.5% precision, beating every baseline by far"})")
        << QByteArray(R"({"blockId":16,"quote":"The verifier reached 97.5% precision, beating every baseline by far",
                          "verified":true,"page":2,"ord":107,"section":"2 Method"})");
    // The three words stand far apart in the paragraph, so no run of text matches; the quote
    // passes on its words alone. Compare the row with "bananas" below, where two of three are too
    // few.
    QTest::newRow("short quote, three of three words")
        << QByteArray(R"({"blockId":11,"quote":"models, papers, citations"})")
        << QByteArray(R"({"blockId":11,"quote":"models, papers, citations",
                          "verified":true,"page":1,"ord":102,"section":"1 Introduction"})");
    // Seven of ten words are present, a share of 0.7, which passes; six of nine, about 0.67, fails
    // further down. The verbatim start, "method normalises both texts", has 25 of 61 letters, less
    // than half, so this row really tests the share of words.
    QTest::newRow("seven of ten words")
        << QByteArray(
               R"({"blockId":15,"quote":"method normalises both texts letters digits before zebra quokka walrus"})")
        << QByteArray(R"({"blockId":15,"quote":"method normalises both texts letters digits before zebra quokka walrus",
                          "verified":true,"page":2,"ord":106,"section":"2 Method"})");
    // "recall" has exactly six letters, the least a quote may have.
    QTest::newRow("six units are enough")
        << QByteArray(R"({"blockId":16,"quote":"recall"})") << QByteArray(R"({"blockId":16,"quote":"recall",
                                                "verified":true,"page":2,"ord":107,"section":"2 Method"})");
    QTest::newRow("a heading is its own section")
        << QByteArray(R"({"blockId":14,"quote":"2 Method"})") << QByteArray(R"({"blockId":14,"quote":"2 Method",
                                                        "verified":true,"page":2,"ord":105,"section":"2 Method"})");
    QTest::newRow("section trimmed") << QByteArray(R"({"blockId":10,"quote":"1 Introduction"})")
                                     << QByteArray(R"({"blockId":10,"quote":"1 Introduction",
                                           "verified":true,"page":1,"ord":101,"section":"1 Introduction"})");
    // No heading comes before block 5, so the item gets no "section" key at all rather than an
    // empty one.
    QTest::newRow("no heading before it") << QByteArray(R"({"blockId":5,"quote":"under review at a workshop"})")
                                          << QByteArray(R"({"blockId":5,"quote":"under review at a workshop",
                                                "verified":true,"page":1,"ord":100})");
    // The page, ord and verdict come from the check, whatever the model put there. Keys the check
    // does not own, such as "note", pass through.
    QTest::newRow("stale keys overwritten, others kept")
        << QByteArray(R"({"blockId":12,"quote":"checks every quote","page":99,"ord":-4,"verified":false,"note":"k"})")
        << QByteArray(R"({"blockId":12,"quote":"checks every quote","page":1,"ord":103,"verified":true,"note":"k",
                          "section":"1 Introduction"})");
    // 12.0 is a whole number and counts as id 12, unlike 12.5 further down.
    QTest::newRow("whole number written as a fraction")
        << QByteArray(R"({"blockId":12.0,"quote":"checks every quote"})")
        << QByteArray(R"({"blockId":12,"quote":"checks every quote",
                          "verified":true,"page":1,"ord":103,"section":"1 Introduction"})");

    // A section is taken from the paper's headings alone. With no heading to replace it, the
    // model's value has to be removed, or it would look like a checked one.
    QTest::newRow("a section the model wrote is dropped")
        << QByteArray(R"({"blockId":5,"quote":"under review at a workshop","section":"Open Access"})")
        << QByteArray(R"({"blockId":5,"quote":"under review at a workshop","verified":true,"page":1,"ord":100})");
    QTest::newRow("a section the model wrote gives way to the heading")
        << QByteArray(R"({"blockId":12,"quote":"checks every quote","section":"Open Access"})")
        << QByteArray(R"({"blockId":12,"quote":"checks every quote",
                          "verified":true,"page":1,"ord":103,"section":"1 Introduction"})");

    // Found near the cited block: repaired.
    QTest::newRow("two blocks after") << QByteArray(R"({"blockId":16,"quote":"Table two lists every dataset"})")
                                      << QByteArray(
                                             R"({"blockId":18,"repairedFrom":16,"quote":"Table two lists every dataset",
                                            "verified":true,"page":2,"ord":109,"section":"2 Method"})");
    // Block 19 is at position 10 and the sentence stands at positions 8 and 12. At equal distance
    // the earlier one is taken, so the id becomes 17 and not 24.
    QTest::newRow("two before and two after: the earlier wins")
        << QByteArray(R"({"blockId":19,"quote":"calibration drift was measured"})")
        << QByteArray(R"({"blockId":17,"repairedFrom":19,"quote":"calibration drift was measured",
                          "verified":true,"page":2,"ord":108,"section":"2 Method"})");
    // "before comparing" has 15 letters, one short of the 16 needed for a search of the whole
    // paper, so it can only be found nearby. Block 18 is at position 9 and block 15 at position 6:
    // three away is still near enough.
    QTest::newRow("three before, short quote")
        << QByteArray(R"({"blockId":18,"quote":"before comparing"})")
        << QByteArray(R"({"blockId":15,"repairedFrom":18,"quote":"before comparing",
                          "verified":true,"page":2,"ord":106,"section":"2 Method"})");
    // A blank cited block does not end the search. "hyperparameter" has 14 letters, so it is found
    // as a neighbour, one position on, and not by the search of the whole paper.
    QTest::newRow("cited block blank, neighbour holds it")
        << QByteArray(R"({"blockId":22,"quote":"hyperparameter"})")
        << QByteArray(R"({"blockId":23,"repairedFrom":22,"quote":"hyperparameter",
                          "verified":true,"page":4,"ord":114,"section":"2 Method"})");

    // Found anywhere in the paper, for quotes of 16 or more units.
    QTest::newRow("four away, long quote")
        << QByteArray(R"({"blockId":23,"quote":"Nothing else here but filler about reporting"})")
        << QByteArray(R"({"blockId":19,"repairedFrom":23,"quote":"Nothing else here but filler about reporting",
                          "verified":true,"page":3,"ord":110,"section":"2 Method"})");
    // With no cited block there is no neighbourhood to look in, but a long quote is still searched
    // for everywhere. "repairedFrom" keeps the id the model gave.
    QTest::newRow("unknown id, long quote")
        << QByteArray(R"({"blockId":999,"quote":"normalises both texts to letters and digits"})")
        << QByteArray(R"({"blockId":15,"repairedFrom":999,"quote":"normalises both texts to letters and digits",
                          "verified":true,"page":2,"ord":106,"section":"2 Method"})");
    QTest::newRow("unknown id, quote twice in the paper: the first")
        << QByteArray(R"({"blockId":999,"quote":"Calibration drift was measured twice per run."})")
        << QByteArray(R"({"blockId":17,"repairedFrom":999,"quote":"Calibration drift was measured twice per run.",
                          "verified":true,"page":2,"ord":108,"section":"2 Method"})");
    // No block has id 0 or -1, so unreadable ids in this and the next rows act like unknown ones.
    // The value the id was read as, not the original text, ends up in "repairedFrom".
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
    // Id 20 belongs to positions 11 and 15. The citation is taken to mean the later one, hence
    // page 4 and ord 115.
    QTest::newRow("duplicate id: the later block is the cited one")
        << QByteArray(R"({"blockId":20,"quote":"A later block that reuses an id"})")
        << QByteArray(R"({"blockId":20,"quote":"A later block that reuses an id",
                          "verified":true,"page":4,"ord":115,"section":"2 Method"})");
    // The quote stands in the earlier block, four positions from the cited one, and is found
    // because it has 27 letters. The page and ord are those of position 11. As the id is 20 in
    // both places, nothing is marked as repaired.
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
    // No half of the quote is verbatim and too few words agree. The cited block exists, so its
    // page and ord are still given, to let a reader look there.
    QTest::newRow("long quote, both halves paraphrased")
        << QByteArray(R"({"blockId":16,"quote":"A verifier hit about ninety-seven percent precision overall"})")
        << QByteArray(R"({"blockId":16,"quote":"A verifier hit about ninety-seven percent precision overall",
                          "verified":false,"page":2,"ord":107})");
    // Two of three words is about 0.67, below the share that passes.
    QTest::newRow("short quote, two of three words")
        << QByteArray(R"({"blockId":11,"quote":"models, papers, bananas"})")
        << QByteArray(R"({"blockId":11,"quote":"models, papers, bananas","verified":false,"page":1,"ord":102})");
    // The same paragraph as the seven-of-ten row, with "before" taken out of the quote: six of
    // nine is no longer enough.
    QTest::newRow("six of nine words")
        << QByteArray(R"({"blockId":15,"quote":"method normalises both texts letters digits zebra quokka walrus"})")
        << QByteArray(R"({"blockId":15,"quote":"method normalises both texts letters digits zebra quokka walrus",
                          "verified":false,"page":2,"ord":106})");
    QTest::newRow("five units are never enough")
        << QByteArray(R"({"blockId":18,"quote":"Table"})") << QByteArray(R"({"blockId":18,"quote":"Table",
                                                       "verified":false,"page":2,"ord":109})");
    // Only the digits 912 count here, three units, so the quote is too short even though it is in
    // the cited block.
    QTest::newRow("present but under six units")
        << QByteArray(R"({"blockId":16,"quote":"91.2%"})") << QByteArray(R"({"blockId":16,"quote":"91.2%",
                                                       "verified":false,"page":2,"ord":107})");
    // Position 10 is four away from position 14, outside the neighbourhood, and 14 letters are too
    // few for a search of the whole paper.
    QTest::newRow("four away, short quote") << QByteArray(R"({"blockId":23,"quote":"about reporting"})")
                                            << QByteArray(R"({"blockId":23,"quote":"about reporting",
                                                  "verified":false,"page":4,"ord":114})");
    // No block stands behind this item, so the page and ord the model wrote are removed and
    // nothing takes their place.
    QTest::newRow("unknown id, short quote: no page, no ord")
        << QByteArray(R"({"blockId":999,"quote":"Table two","page":9,"ord":3})")
        << QByteArray(R"({"blockId":999,"quote":"Table two","verified":false})");
    QTest::newRow("unverified, a section the model wrote is dropped")
        << QByteArray(R"({"blockId":16,"quote":"ten million annotated papers","section":"2 Method"})")
        << QByteArray(R"({"blockId":16,"quote":"ten million annotated papers","verified":false,"page":2,"ord":107})");
    QTest::newRow("no quote") << QByteArray(R"({"blockId":16})")
                              << QByteArray(R"({"blockId":16,"verified":false,"page":2,"ord":107})");
    // A number is not read as a quote, although 97.5 does stand in that block. The value is kept
    // as it came.
    QTest::newRow("quote not text") << QByteArray(R"({"blockId":16,"quote":97.5})")
                                    << QByteArray(R"({"blockId":16,"quote":97.5,"verified":false,"page":2,"ord":107})");
    // An id of the wrong type names no block, and "Table two" is too short to be searched for
    // everywhere. The object stays in the item unchanged.
    QTest::newRow("id as an object") << QByteArray(R"({"blockId":{"id":12},"quote":"Table two"})")
                                     << QByteArray(R"({"blockId":{"id":12},"quote":"Table two","verified":false})");
}

// Puts the row's item into a statement and checks that statement, because verifyEvidence looks for
// items in "evidence" arrays. The expected counters are derived from the expected item, so a row
// cannot contradict itself.
void TestEvidenceCheck::evidenceItem()
{
    QFETCH(QByteArray, item);
    QFETCH(QByteArray, expected);
    const QJsonObject want = object(expected.constData());

    // "speculation" keeps the statement from being demoted, so rows with failing items differ from
    // the others only in the item and its counts.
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

void TestEvidenceCheck::trickyQuote_data()
{
    // One paragraph under a heading, then the paragraph after it; the quote
    // cites the first and backs an "author_claim", so every counter moves
    // with the verdict.
    QTest::addColumn<QString>("paragraph");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("quote");
    QTest::addColumn<bool>("verified");
    QTest::addColumn<int>("restsOn"); // block id the checked item cites

    // Shared paragraphs with numbers written in different ways: 71.2 followed by the word
    // "percent", 91.2 with a sign, and 3.5 without either. The rows below alter one of these at a
    // time.
    const QString results = u"The verifier reached 71.2 percent precision and 91.2% recall on the benchmark."_s;
    const QString loss = u"The loss fell by 3.5 points over twelve runs on the held-out split."_s;
    const QString unrelated = u"Future work will cover scanned documents."_s;
    // Fills in what most rows leave out: a following paragraph that supports none of their quotes,
    // and block 2 as the one the citation rests on. Only rows about paragraph breaks give their
    // own.
    const auto row = [&](const char *tag, const QString &paragraph, const QString &quote, bool verified,
                         const QString &next = QString(), int restsOn = 2) {
        QTest::newRow(tag) << paragraph << (next.isEmpty() ? unrelated : next) << quote << verified << restsOn;
    };

    // Numbers and negations: loose matching keeps them or fails.
    row("number kept, rest paraphrased", results, u"The verifier reached 71.2 percent precision, beating all"_s, true);
    // The last 28 of 49 letters and digits are verbatim, which would be enough by length. The
    // changed 99.9 in the other part must still sink the quote.
    row("number altered, half of the quote verbatim", results,
        u"The verifier reached 99.9 percent precision and 91.2% recall"_s, false);
    // Three of the four words are present, a share that would pass, but a number the paragraph
    // does not hold outweighs it.
    row("number altered, words all present", results, u"precision recall benchmark 99.9"_s, false);
    // The digits agree, yet 0.5% and 0.5 points are different claims, so the percent sign belongs
    // to the number.
    row("number given a percent sign it lacks", u"Accuracy rose by 0.5 points on every benchmark we tried."_s,
        u"Accuracy rose by 0.5% on every benchmark we"_s, false);
    // The word "percent" after a number counts the same as the sign, so 71.2% agrees with "71.2
    // percent".
    row("percent written as a sign and as a word", results, u"verifier reached 71.2% precision and more"_s, true);
    row("sign added to a number", loss, u"The loss fell by -3.5 points over every single run"_s, false);
    row("not inserted", u"The method improves accuracy on every benchmark we tried."_s,
        u"The method does not improve accuracy on every benchmark we tried"_s, false);
    row("no inserted", u"We found a significant effect of dataset size on recall."_s,
        u"We found no significant effect of dataset size on recall"_s, false);
    row("n't inserted", u"Results hold on the larger models as well."_s,
        u"Results don't hold on the larger models as well"_s, false);
    row("without inserted", u"Training converges within ten epochs using warmup."_s,
        u"Training converges within ten epochs without warmup"_s, false);
    // The paragraph already has one "not", so it is not enough to ask whether a negation occurs
    // somewhere. The quote has two, one more than the text supports.
    row("second not inserted", u"The model does not overfit and stays accurate on small data."_s,
        u"The model does not overfit and does not stay accurate on small data"_s, false);
    // "doesn’t" and "does not" are the same negation, and the curly apostrophe must not hide it.
    row("negation contracted", u"The model does not overfit on small data."_s,
        u"the model doesn’t overfit on small data"_s, true);

    // Found word for word once punctuation is gone, yet a number changed:
    // its decimal point moved, a sign came or a point went.
    const QString errors = u"Errors fell to 1.5 percent of all answers after tuning."_s;
    // Without punctuation 7.12 and 71.2 are both 712, so the plain text comparison finds the
    // quote. The numbers have to be compared separately, with point and sign.
    row("decimal point moved", results, u"The verifier reached 7.12 percent precision"_s, false);
    row("minus sign added", loss, u"The loss fell by -3.5 points over twelve runs"_s, false);
    row("decimal point dropped", errors, u"Errors fell to 15 percent of all answers"_s, false);
    // A comma in the quote does not stand for a point in the paragraph. The reverse, a paragraph
    // with 3,5 quoted as 3.5, passes below.
    row("decimal comma the paragraph does not write", u"Accuracy rose by 3.5 points on both test sets."_s,
        u"Accuracy rose by 3,5 points on both test sets"_s, false);
    // Faithful quotes with numbers still pass.
    row("numbers word for word", results, u"The verifier reached 71.2 percent precision and 91.2% recall"_s, true);
    const QString komma = u"Die Genauigkeit stieg um 3,5 Prozent auf allen Testdaten."_s;
    // The comma agrees with the paragraph's own spelling, so the number is unchanged.
    row("decimal comma as written", komma, u"Die Genauigkeit stieg um 3,5 Prozent"_s, true);
    row("decimal comma written as a point", komma, u"Die Genauigkeit stieg um 3.5 Prozent"_s, true);
    const QString pairs = u"We collected 12,500 annotated pairs from 1,024 sessions."_s;
    row("thousands separator as written", pairs, u"collected 12,500 annotated pairs from 1,024 sessions"_s, true);
    // 12,500 and 12500 are the same number: here the comma only groups digits.
    row("thousands separator left out", pairs, u"collected 12500 annotated pairs"_s, true);
    // The paragraph uses the typographic minus sign and the quote a plain hyphen. Both have to be
    // read as a sign, or a faithful quote would seem to have gained one.
    row("minus sign as written", u"The loss changed by \u22123.5 points over twelve runs."_s,
        u"The loss changed by -3.5 points"_s, true);

    // The same text in other Unicode spellings.
    const QString composed = u"Les donn\u00e9es publi\u00e9es montrent un \u00e9cart net."_s;
    const QString decomposed = u"Les donne\u0301es publie\u0301es montrent un e\u0301cart net."_s;
    row("composed paragraph, decomposed quote", composed, u"donne\u0301es publie\u0301es montrent"_s, true);
    row("decomposed paragraph, composed quote", decomposed, u"donn\u00e9es publi\u00e9es montrent"_s, true);
    row("full-width paragraph, ASCII quote",
        u"\uff34\uff48\uff45 \uff4d\uff4f\uff44\uff45\uff4c \uff52\uff45\uff41\uff43\uff48\uff45\uff53 \uff19\uff15\uff05 \uff41\uff43\uff43\uff55\uff52\uff41\uff43\uff59."_s,
        u"the model reaches 95% accuracy"_s, true);
    row("ASCII paragraph, full-width quote", u"The model reaches 95% accuracy."_s,
        u"\uff4d\uff4f\uff44\uff45\uff4c \uff52\uff45\uff41\uff43\uff48\uff45\uff53 \uff19\uff15\uff05"_s, true);
    // There are no spaces around the number, so it has to be recognised between CJK characters,
    // with full-width digits and percent sign in the paragraph and ASCII ones in the quote.
    row("full-width digits among CJK", u"模型在测试集上达到９５％的准确率。"_s, u"模型在测试集上达到95%的准确率"_s,
        true);
    // The single characters for "fi" and "fl" must count as two letters each, or "classifier" and
    // "flawed" would not match.
    row("ligatures in the paragraph", u"We \ufb01ne-tune the classi\ufb01er on \ufb02awed data."_s,
        u"fine-tune the classifier on flawed data"_s, true);
    row("ligatures in the quote", u"We fine-tune the classifier on flawed data."_s,
        u"\ufb01ne-tune the classi\ufb01er"_s, true);

    // Extraction noise.
    row("hyphenated line end in the paragraph", u"Quotes copied from PDF text extrac-\ntion often differ."_s,
        u"copied from PDF text extraction"_s, true);
    // In the quote the line break has already become a space, so a hyphen followed by a space is
    // also joined.
    row("hyphenated line end in the quote", u"Quotes copied from PDF text extraction often differ."_s,
        u"PDF text extrac- tion often"_s, true);
    row("curly and straight quotes and apostrophes", u"The authors call it \"robust\" and it's cheap to run."_s,
        u"call it “robust” and it’s cheap"_s, true);

    // Omissions: the pieces in order, nothing negating left out.
    const QString verifier = u"The verifier checks every quote, in normalised form, against the source paragraph."_s;
    // The two pieces around the ellipsis are each in the paragraph, in this order; the words
    // skipped between them, "in normalised form", contain no negation.
    row("omission with an ellipsis", verifier, u"The verifier checks every quote … against the source paragraph"_s,
        true);
    row("omission with three dots", verifier, u"checks every quote ... against the source"_s, true);
    // Both pieces are present, but the first stands after the second in the paragraph, so joining
    // them this way would misreport the sentence.
    row("omission, pieces out of order", verifier, u"against the source paragraph … the verifier checks every quote"_s,
        false);
    row("omission, a piece not in the paragraph", verifier, u"the verifier checks every quote … in a second pass"_s,
        false);
    // Both pieces are present and in order, yet the skipped word is "not". What lies in the gap
    // has to be examined as well as the pieces.
    row("omission that hides a negation", u"The model does not improve accuracy on the held-out set."_s,
        u"The model does … improve accuracy on the held-out set"_s, false);
    // Here the gap begins inside a word: "does" is cut from "doesn't", and the lost "n't" carries
    // the negation.
    row("omission that hides a contraction", u"The model doesn't improve accuracy on the held-out set."_s,
        u"The model does … improve accuracy on the held-out set"_s, false);

    // A citation rests on one paragraph: a quote across a paragraph break is
    // verified only when one paragraph supports it alone.
    const QString first = u"Our ablation removes the reranker entirely"_s;
    const QString second = u"and recall drops sharply on long documents."_s;
    // The words are consecutive across the break, but neither paragraph holds enough of them
    // alone.
    row("across two paragraphs, short", first, u"entirely and recall"_s, false, second);
    // 37 of the quote's 51 letters are in the cited paragraph, more than half, so it carries the
    // citation without the next one.
    row("across two paragraphs, first half in the cited one", first,
        u"our ablation removes the reranker entirely and recall drops"_s, true, second);
    // Only the first 16 of 52 letters are in the cited paragraph. The last 36, more than half, are
    // in the next one, so the citation moves from block 2 to block 3 and counts as repaired.
    row("across two paragraphs, first half in the next one", u"Our ablation ends here."_s,
        u"ablation ends here and recall drops sharply on long documents"_s, true, second, 3);

    // Very short quotes.
    row("five letters", results, u"recal"_s, false);
    row("six letters", results, u"recall"_s, true);
    row("a number alone", results, u"91.2%"_s, false);
    // Full-width letters count once each after conversion, so this reaches the lower limit of six
    // just as "recall" does.
    row("six full-width letters", results, u"\uff52\uff45\uff43\uff41\uff4c\uff4c"_s, true);
}

// Runs one quote against a heading and two paragraphs. Every row cites block 2 in a statement that
// claims to come from the authors, so a quote that fails also demotes the statement.
void TestEvidenceCheck::trickyQuote()
{
    QFETCH(QString, paragraph);
    QFETCH(QString, next);
    QFETCH(QString, quote);
    QFETCH(bool, verified);
    QFETCH(int, restsOn);

    BlockList blocks { block(1, 0, Block::Heading, u"3 Results"_s), block(2, 0, Block::Paragraph, paragraph),
        block(3, 1, Block::Paragraph, next) };
    for (int i = 0; i < blocks.size(); ++i)
        blocks[i].ord = i;
    const QJsonObject statement { { "source"_L1, u"author_claim"_s },
        { "evidence"_L1, QJsonArray { QJsonObject { { "blockId"_L1, 2 }, { "quote"_L1, quote } } } } };
    EvidenceCounters counters;
    const QJsonObject checked = verifyEvidence(statement, blocks, counters);
    const QJsonObject item = checked.value("evidence"_L1).toArray().at(0).toObject();

    QCOMPARE(item.value("verified"_L1).toBool(), verified);
    QCOMPARE(counters.evidenceTotal, 1);
    QCOMPARE(counters.evidenceVerified, verified ? 1 : 0);
    // A repair needs both: the quote was found, and in a block other than the cited one.
    QCOMPARE(counters.evidenceRepaired, verified && restsOn != 2 ? 1 : 0);
    QCOMPARE(counters.claimsDemoted, verified ? 0 : 1);
    // A quote that was not found leaves the model's id alone; only a successful search may replace
    // it.
    QCOMPARE(item.value("blockId"_L1).toInt(), verified ? restsOn : 2);
    // The heading is reported for a verified item only. For a failed one the key is absent, which
    // reads here as an empty string.
    QCOMPARE(item.value("section"_L1).toString(), verified ? u"3 Results"_s : QString());
}

// These rows are about the statement around the items. One that names "author_claim" or
// "experimental" as its source needs at least one verified item of its own; otherwise it becomes
// "ai_analysis", keeps its old source in "originalSource" and is marked "unsupported".
void TestEvidenceCheck::statement_data()
{
    QTest::addColumn<QByteArray>("statement");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("demoted");

    // One item that passes and one that fails, each with its checked form. The rows put them
    // together, so a change to the item format has to be made here once.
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
    // One verified item is enough to keep the source, even when it comes after a failed one. The
    // failed item stays in the list, in its place.
    QTest::newRow("experimental, one of two verified")
        << (R"({"text":"t","source":"experimental","evidence":[)" + bad + "," + good + "]}")
        << (R"({"text":"t","source":"experimental","evidence":[)" + badChecked + "," + goodChecked + "]}") << 0;
    // Having no evidence counts the same as having only failed evidence. Demotion also adds an
    // empty array, so later readers find a list there.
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
    // Only demotion replaces a malformed "evidence" value. A speculation needs no support, so its
    // text stays as it is.
    QTest::newRow("evidence that is not an array stays when not demoted")
        << QByteArray(R"({"text":"t","source":"speculation","evidence":"block 12"})")
        << QByteArray(R"({"text":"t","source":"speculation","evidence":"block 12"})") << 0;
    QTest::newRow("speculation never demoted")
        << (R"({"text":"t","source":"speculation","evidence":[)" + bad + "]}")
        << (R"({"text":"t","source":"speculation","evidence":[)" + badChecked + "]}") << 0;
    QTest::newRow("ai analysis never demoted") << QByteArray(R"({"text":"t","source":"ai_analysis"})")
                                               << QByteArray(R"({"text":"t","source":"ai_analysis"})") << 0;
    // "Author_Claim" is not one of the codes that need evidence, so it is left alone although
    // nothing supports it.
    QTest::newRow("source codes are case-sensitive") << QByteArray(R"({"text":"t","source":"Author_Claim"})")
                                                     << QByteArray(R"({"text":"t","source":"Author_Claim"})") << 0;
    QTest::newRow("source that is not text")
        << QByteArray(R"({"text":"t","source":1})") << QByteArray(R"({"text":"t","source":1})") << 0;
    // Items are checked wherever an "evidence" array stands. Without a source there is no claim to
    // demote, so one failed item has no effect on the object.
    QTest::newRow("object without a source still checked")
        << (R"({"level":"high","evidence":[)" + bad + "," + good + "]}")
        << (R"({"level":"high","evidence":[)" + badChecked + "," + goodChecked + "]}") << 0;
    // Each statement is judged on its own items. The inner one keeps its source, while the outer
    // one, whose only item fails, is demoted, giving a count of one.
    QTest::newRow("a verified item in a nested statement does not count for its parent")
        << (R"({"source":"author_claim","evidence":[)" + bad + R"(],"sub":{"source":"author_claim","evidence":[)" + good
               + "]}}")
        << (R"({"source":"ai_analysis","originalSource":"author_claim","unsupported":true,"evidence":[)" + badChecked
               + R"(],"sub":{"source":"author_claim","evidence":[)" + goodChecked + "]}}")
        << 1;
}

// Compares the whole statement, so an unexpected extra key fails too, and checks that the number
// of demotions agrees with the text.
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

// Of the five entries only the last is an object. The string "checks every quote" is a true quote,
// but without an object around it there is no citation to check, so it is dropped like the numbers
// and null.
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
    // Dropped entries are not counted as evidence either, or the share of verified items would
    // look too low.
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
    // Four items are checked: the table quote is found in block 18 instead of 16, "letters and
    // digits" is found where cited, and two fail. That adds 4 to the total, 2 verified and 1
    // repaired. Statements "b" and "c" are demoted; "setup" has no source and cannot be.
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
    // This statement sits in an array directly inside another array, so the walk has to follow
    // arrays as well as objects.
    const QJsonObject nested = sections.at(1).toObject().value("items"_L1).toArray().at(0).toArray().at(0).toObject();
    QCOMPARE(nested.value("source"_L1).toString(), u"ai_analysis"_s);
    QCOMPARE(nested.value("evidence"_L1).toArray().size(), 0);
    QCOMPARE(checked.value("summary"_L1).toString(), u"s"_s);
}

// With an empty paper each item fails and the page the model gave is removed, as no block can
// confirm it. Both claims that need support are demoted, the one with an item and the one with an
// empty list; the speculation is not.
void TestEvidenceCheck::withoutBlocksNothingVerifies()
{
    EvidenceCounters counters;
    const QJsonObject checked = verifyEvidence(
        object(
            R"({"problem":{"text":"t","source":"author_claim","evidence":[{"blockId":12,"quote":"checks every quote against the source paragraph","page":3}]},
                   "results":[{"text":"r","source":"experimental","evidence":[]},{"text":"s","source":"speculation"}]})"),
        BlockList(), counters);
    // The literal is compared byte for byte, so its keys are in alphabetical order, the way
    // QJsonObject writes them.
    QCOMPARE(compact(checked.value("problem"_L1).toObject()),
        QByteArray(
            R"({"evidence":[{"blockId":12,"quote":"checks every quote against the source paragraph","verified":false}],)"
            R"("originalSource":"author_claim","source":"ai_analysis","text":"t","unsupported":true})"));
    QCOMPARE(counters.evidenceTotal, 1);
    QCOMPARE(counters.evidenceVerified, 0);
    QCOMPARE(counters.claimsDemoted, 2);
}

// Callers may keep using the result they passed in, so the changes have to be made on a copy.
void TestEvidenceCheck::leavesTheInputAlone()
{
    const QJsonObject result
        = object(R"({"source":"author_claim","evidence":[{"blockId":16,"quote":"Table two lists every dataset"}]})");
    const QByteArray before = compact(result);
    EvidenceCounters counters;
    const QJsonObject checked = verifyEvidence(result, paper(), counters);
    QCOMPARE(compact(result), before);
    // Proves that the check did change something, here the id from 16 to 18. Without this, an
    // unchanged input would show nothing.
    QVERIFY(checked != result);
}

void TestEvidenceCheck::quickResultCarriesBlockCountsButNoTime()
{
    const BlockList blocks = paper();
    const MarkedText sent = paperTextWithMarkers(blocks, 300);
    // The limit of 300 has to cut the paper short, or "truncated" below would not be tested with
    // its less usual value. A longer limit or a shorter fixture would fail here first.
    QVERIFY(sent.truncated);
    const QJsonObject checked = CheckedResult::quick(
        object(R"({"oneLiner":"o","meta":{"planted":true},"problem":{"text":"t","source":"author_claim",
                   "evidence":[{"blockId":16,"quote":"Table two lists every dataset"}]}})"),
        blocks, sent);
    // The whole object is compared, so the "planted" key from the model must be gone and no time
    // may be present. The total of 16 is the number of blocks in paper(), not the number that
    // fitted into the text.
    const QJsonObject expectedMeta { { "truncated"_L1, true }, { "blocksIncluded"_L1, sent.blocksIncluded },
        { "blocksTotal"_L1, 16 }, { "evidenceTotal"_L1, 1 }, { "evidenceVerified"_L1, 1 }, { "evidenceRepaired"_L1, 1 },
        { "claimsDemoted"_L1, 0 } };
    QCOMPARE(checked.value("meta"_L1).toObject(), expectedMeta);
    QCOMPARE(checked.value("oneLiner"_L1).toString(), u"o"_s);
}

void TestEvidenceCheck::moduleResultCarriesTimeAndModuleButNoBlockCounts()
{
    // A fixed time makes the stamp predictable. Its 890 milliseconds must not show: the expected
    // text ends in whole seconds and "Z".
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);
    const QJsonObject checked = CheckedResult::module(u"critique"_s,
        object(R"({"summary":"s","meta":{"moduleId":"planted"},"sections":[{"heading":"h","items":[
            {"text":"t","source":"experimental","evidence":[{"blockId":3,"quote":"q"}]}]}]})"),
        paper(), false, at);
    // The module id comes from the argument and not from the "planted" one in the model's answer.
    // The single item cites an unknown block with a quote of one letter, so it fails and its
    // statement is demoted.
    const QJsonObject expectedMeta { { "moduleId"_L1, u"critique"_s }, { "truncated"_L1, false },
        { "generatedAt"_L1, u"2026-03-04T05:06:07Z"_s }, { "evidenceTotal"_L1, 1 }, { "evidenceVerified"_L1, 0 },
        { "evidenceRepaired"_L1, 0 }, { "claimsDemoted"_L1, 1 } };
    QCOMPARE(checked.value("meta"_L1).toObject(), expectedMeta);

    // The default time is now, in UTC.
    const QJsonObject now = CheckedResult::module(u"repro"_s, QJsonObject(), paper(), true);
    const QDateTime stamped = QDateTime::fromString(now.value("meta"_L1)["generatedAt"_L1].toString(), Qt::ISODate);
    QVERIFY(stamped.isValid());
    // The clock moves on between the call and this check, so a minute of difference is allowed.
    QVERIFY(qAbs(stamped.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    // The ending matters by itself: a time without it would be read as local time.
    QVERIFY(now.value("meta"_L1)["generatedAt"_L1].toString().endsWith(u'Z'));
}

// The paragraphs changed after the model read them. A citation is found
// again where its quote went; one found before and lost now is marked so,
// one never found is not, and a model that wrote the mark is not believed.
// The meta keeps what was sent.
void TestEvidenceCheck::recheckOnChangedParagraphs()
{
    const BlockList blocks = paper();
    // Sets up the two cases that recheck has to tell apart: the first citation is found, the
    // second is not. The second also carries a "paragraphsChanged" mark written by the model,
    // which must be gone after this first check.
    const QJsonObject checked = CheckedResult::quick(object(R"({"problem":{"text":"t","source":"author_claim",
                   "evidence":[{"blockId":12,"quote":"We propose a verifier that checks every quote"}]},
                   "method":{"text":"m","source":"ai_analysis","evidence":[{"blockId":15,
                   "quote":"electric sheep dream of quantum recall","paragraphsChanged":true}]}})"),
        blocks, paperTextWithMarkers(blocks, 0));
    const auto item = [](const QJsonObject &result, QLatin1StringView statement) {
        return result.value(statement).toObject().value("evidence"_L1).toArray().first().toObject();
    };
    const QLatin1StringView problem("problem");
    const QLatin1StringView method("method");
    QVERIFY(item(checked, problem).value("verified"_L1).toBool());
    QVERIFY(!item(checked, method).contains("paragraphsChanged"_L1));

    // Paragraph 12 joined into 11.
    BlockList joined = blocks;
    joined[2].text += u' ' + joined.at(3).text;
    joined.removeAt(3);
    const QJsonObject moved = CheckedResult::recheck(checked, joined);
    // Id 12 no longer exists, but the quote is long enough to be found in the whole paper, now in
    // block 11. It was found, so the mark for changed paragraphs stays off even though they did
    // change.
    QVERIFY(item(moved, problem).value("verified"_L1).toBool());
    QCOMPARE(item(moved, problem).value("blockId"_L1).toInt(), 11);
    QVERIFY(!item(moved, problem).contains("paragraphsChanged"_L1));

    // Paragraph 12 left out of a new split.
    BlockList without = blocks;
    without.removeAt(3);
    const QJsonObject lost = CheckedResult::recheck(checked, without);
    QVERIFY(!item(lost, problem).value("verified"_L1).toBool());
    // The mark means "verified before, not found now". The statement loses its only support and is
    // demoted; the other citation failed from the start and stays unmarked.
    QVERIFY(item(lost, problem).value("paragraphsChanged"_L1).toBool());
    QVERIFY(lost.value(problem).toObject().value("unsupported"_L1).toBool());
    QVERIFY(!item(lost, method).value("verified"_L1).toBool());
    QVERIFY(!item(lost, method).contains("paragraphsChanged"_L1));
    // Only two counts may differ from the first check: verified goes from 1 to 0 and demoted from
    // 0 to 1. The block counts stay at what the model was sent, although the paper is now one
    // block shorter.
    QJsonObject meta = checked.value("meta"_L1).toObject();
    meta.insert("evidenceVerified"_L1, 0);
    meta.insert("claimsDemoted"_L1, 1);
    QCOMPARE(lost.value("meta"_L1).toObject(), meta);

    // Back on the paragraphs it was made on, the citation stands again.
    const QJsonObject back = CheckedResult::recheck(lost, blocks);
    // The input is the result that had lost the citation, so losing it is not final: the mark is
    // taken away again once the quote is found.
    QVERIFY(item(back, problem).value("verified"_L1).toBool());
    QVERIFY(!item(back, problem).contains("paragraphsChanged"_L1));
}

void TestEvidenceCheck::recheckLooksWhereTheCitedTextIsNow_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("expected"); // the paragraph the citation leads to
    // Paragraph 6 holds the cited sentence. Joined to the one before, it lives on under id 5; with
    // 100 added to each id it is 106; when 3 and 4 are joined it keeps id 6 and only moves up one
    // position. In no case may the answer be the abstract.
    QTest::newRow("joined into the paragraph before") << u"join"_s << 5;
    QTest::newRow("segmented anew, numbered anew") << u"renumber"_s << 106;
    QTest::newRow("two other paragraphs joined") << u"join elsewhere"_s << 6;
}

// The abstract repeats a sentence of the methods, and the model cited the
// methods. After the paragraphs changed, the citation goes where the cited
// paragraph's text is now, not to the first copy of its quote.
void TestEvidenceCheck::recheckLooksWhereTheCitedTextIsNow()
{
    QFETCH(QString, change);
    QFETCH(int, expected);
    const QString sentence = u"We measured recall after one night without sleep in sixty adults."_s;
    BlockList sent { block(1, 0, Block::Paragraph, u"Abstract. "_s + sentence + u" Recall fell."_s),
        block(2, 0, Block::Heading, u"1 Introduction"_s) };
    // Position and id differ by one in this list: position 4 is paragraph 5 and position 5 is
    // paragraph 6. The two replacements after the loop, and the joins further down, go by
    // position.
    for (int id = 3; id <= 10; ++id)
        sent << block(id, id / 5, Block::Paragraph, u"Paragraph %1 holds filler about the setting."_s.arg(id));
    sent[4].text = u"The methods start with the sample."_s;
    sent[5].text = sentence;
    const QJsonObject checked = CheckedResult::quick(object(R"({"method":{"text":"m","source":"author_claim",
                   "evidence":[{"blockId":6,"quote":"measured recall after one night without sleep in sixty adults"}]}})"),
        sent, paperTextWithMarkers(sent, 0));
    const auto cited = [](const QJsonObject &result) {
        return result.value("method"_L1).toObject().value("evidence"_L1).toArray().first().toObject();
    };
    // The starting point has to be right: the quote is also in the abstract, which comes first,
    // but the cited paragraph is tried before any other.
    QCOMPARE(cited(checked).value("blockId"_L1).toInt(), 6);

    BlockList shown = sent;
    // Appends the following paragraph to the one at this position and removes it. The joined text
    // keeps the first one's id, and later paragraphs move up by one.
    const auto joinNext = [&](int position) {
        shown[position].text += u' ' + shown.at(position + 1).text;
        shown.removeAt(position + 1);
    };
    if (change == "join"_L1) {
        joinNext(4);
    } else if (change == "renumber"_L1) {
        for (Block &b : shown)
            b.id += 100;
    } else {
        joinNext(2);
    }
    // The third argument is the list the citation was made on. It tells what text paragraph 6 had,
    // which the changed list alone can't show once that id is gone or renumbered; a plain search
    // for the quote would meet the abstract first.
    const QJsonObject item = cited(CheckedResult::recheck(checked, shown, sent));
    QVERIFY(item.value("verified"_L1).toBool());
    QCOMPARE(item.value("blockId"_L1).toInt(), expected);
}

// Supplies a main() with a core application only, as nothing here needs a window. The generated
// moc code is included afterwards because the test class is defined in this source and not in a
// header.
QTEST_GUILESS_MAIN(TestEvidenceCheck)
#include "tst_evidencecheck.moc"
