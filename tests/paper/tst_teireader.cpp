/*
 * Feeds small TEI documents built in memory to parseTei, and checks the blocks, headings, page
 * numbers and rectangles that come back. The helpers wrap a body, header and back in one document
 * frame and supply filler text long enough to be accepted, so that a test can vary a single part.
 * The reader refuses a document with too little text, so a test of something else has to carry
 * that filler. Tests of refused input announce the expected warning before they parse.
 * parseTeiCoords and teiOutline are also called directly, without a document.
 */
#include "paper/teireader.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A run of one letter has no spaces to collapse, so its length survives the reader unchanged and
// the length limits can be tested to the character.
QString letters(int n, char16_t c = u'a')
{
    return QString(n, QChar(c));
}

// A TEI document as GROBID writes it, with the given insides.
QByteArray tei(const QString &body, const QString &header = {}, const QString &back = {})
{
    // The header is %1 although it is the second parameter. All three go into one arg call, which
    // replaces in a single pass, so a "%1" within the inserted text would not be filled in again.
    return (u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<TEI xml:space=\"preserve\" xmlns=\"http://www.tei-c.org/ns/1.0\">\n"
            "<teiHeader>%1</teiHeader>\n<text><body>%2</body><back>%3</back></text></TEI>\n"_s)
        .arg(header, body, back)
        .toUtf8();
}

// Three long paragraphs that make any document substantial enough.
QString enoughBody()
{
    // Each paragraph has 200 letters, 600 in all, which clears both limits tested in
    // acceptance_data. There is no head, so the filler adds three blocks and no outline entry.
    return u"<div><p>%1</p><p>%2</p><p>%3</p></div>"_s.arg(letters(200, u'x'), letters(200, u'y'), letters(200, u'z'));
}

// What one block must look like. Pages count from 0, while the coords attributes count from 1; an
// empty bbox stands for an element without usable coords of its own.
struct Expected
{
    int kind;
    QString text;
    int page;
    QRectF bbox;
};

void expectRejection()
{
    // Must run before the parse. QTest fails the test if the announced message does not come, so
    // this checks that a refusal warns as well as keeping the log quiet. Either reason for refusal
    // matches.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^TEI (parse error:|result too thin \\().*"_s));
}

} // namespace

// QTest runs the private slots, and a slot named with _data supplies the rows for its namesake, so
// a new test has to be declared here. As the class with Q_OBJECT is in a .cpp, the .moc include at
// the end is needed.
class TestTeiReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wholeDocument();
    void prefixedNamespace();
    void abstract_data();
    void abstract();
    void titles();
    void pagesCarryOver();
    void acceptance_data();
    void acceptance();
    void unusableInput_data();
    void unusableInput();
    void headingsEmptiedWhenRejected();
    void headingLevels_data();
    void headingLevels();
    void coords_data();
    void coords();
    void outlineIds();
};

void TestTeiReader::wholeDocument()
{
    const QString long1 = letters(120, u'p');
    const QString long2 = letters(130, u'q');
    const QString long3 = letters(140, u'r');
    // The title marked main wins although a subtitle stands before it and an untyped title after
    // it. Its line break and double spaces must shrink to one space.
    const QString header = u"<fileDesc><titleStmt><title type=\"sub\">A subtitle</title>"
                           "<title level=\"a\" type=\"main\" coords=\"1,50,60,400,20\">Main \n  Title</title>"
                           "<title>Second title</title></titleStmt></fileDesc>"
                           "<profileDesc><abstract><div><p coords=\"1,50,100,400,40\">%1</p>"
                           "<p>Abstract   two</p></div></abstract></profileDesc>"_s.arg(long1);
    // The figure yields its figDesc alone: its head, its inner paragraph and its coords on page 7
    // leave no trace in the blocks. A formula standing by itself becomes an equation, but one
    // within a paragraph stays part of that paragraph's text.
    const QString body
        = u"<div><head n=\"1\" coords=\"1,50,200,100,12\">Introduction</head>"
          "<p coords=\"2,10,20,100,12;2,10,32,100,12;3,0,0,5,5\">%1 with <ref type=\"bibr\">[3]</ref> inside</p>"
          "<figure coords=\"7,1,1,1,1\"><head>Figure 1</head><figDesc>A  caption.</figDesc><p>In figure</p></figure>"
          "<formula coords=\"3,5,5,50,10\">E = mc<hi>2</hi></formula>"
          "<p>%2 with <formula>x+y</formula> inline</p></div>"
          "<div><head n=\"4.2.\">Results</head><p>%3</p><note>A body note</note></div>"
          "<div><head n=\"5\"/></div>"_s.arg(long2, long2, long3);
    // Of the back matter, just the raw_reference notes become blocks; the paragraph and the plain
    // note are left out.
    const QString back = u"<div><p>Back matter paragraph</p><listBibl>"
                         "<biblStruct><note type=\"raw_reference\" coords=\"9,1,2,3,4\">Ref one</note></biblStruct>"
                         "<biblStruct><note type=\"raw_reference\">Ref two</note></biblStruct></listBibl>"
                         "<note>plain back note</note></div>"_s;

    // The stale entry shows that the list is replaced, not added to.
    QList<TeiHeading> headings { TeiHeading { u"stale"_s, 1, 0, 0 } };
    const BlockList blocks = parseTei(tei(body, header, back), &headings);

    // In document order, as the position is also the expected id and ord. The first body paragraph
    // has boxes at y 20 and 32, each 12 high, on page 2, which unite to a height of 24 on page
    // index 1; its box on page 3 is ignored. The References heading is not in the input: it takes
    // page 8 from the first reference, whose coords say 9.
    const QList<Expected> expected {
        { Block::Heading, u"Main Title"_s, 0, QRectF(50, 60, 400, 20) },
        { Block::Heading, u"Abstract"_s, 0, QRectF() },
        { Block::Paragraph, long1, 0, QRectF(50, 100, 400, 40) },
        { Block::Paragraph, u"Abstract two"_s, 0, QRectF() },
        { Block::Heading, u"1 Introduction"_s, 0, QRectF(50, 200, 100, 12) },
        { Block::Paragraph, long2 + u" with [3] inside"_s, 1, QRectF(10, 20, 100, 24) },
        { Block::Caption, u"A caption."_s, 1, QRectF() },
        { Block::Equation, u"E = mc2"_s, 2, QRectF(5, 5, 50, 10) },
        { Block::Paragraph, long2 + u" with x+y inline"_s, 2, QRectF() },
        { Block::Heading, u"4.2. Results"_s, 2, QRectF() },
        { Block::Paragraph, long3, 2, QRectF() },
        { Block::Paragraph, u"A body note"_s, 2, QRectF() },
        { Block::Heading, u"5"_s, 2, QRectF() },
        { Block::Heading, u"References"_s, 8, QRectF() },
        { Block::Paragraph, u"Ref one"_s, 8, QRectF(1, 2, 3, 4) },
        { Block::Paragraph, u"Ref two"_s, 8, QRectF() },
    };
    // QCOMPARE leaves the function when it fails, so a wrong count stops here before the loop can
    // index past the end.
    QCOMPARE(blocks.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const Block &b = blocks.at(i);
        QCOMPARE(b.id, i);
        QCOMPARE(b.ord, i);
        QCOMPARE(b.kind, expected.at(i).kind);
        QCOMPARE(b.text, expected.at(i).text);
        QCOMPARE(b.page, expected.at(i).page);
        QCOMPARE(b.bbox, expected.at(i).bbox);
        QCOMPARE(b.translationStatus, int(Block::Idle));
        QVERIFY(b.sourceVisible && b.translationVisible);
    }

    QCOMPARE(headings.size(), 5);
    // Title, level, page and block id. The title leaves out the number that the block's text
    // shows, "Results" against "4.2. Results", unless the number is all there is, as with "5". The
    // main title has no entry.
    const QList<std::tuple<QString, int, int, int>> wanted {
        { u"Abstract"_s, 1, 0, 1 },
        { u"Introduction"_s, 1, 0, 4 },
        { u"Results"_s, 2, 2, 9 },
        { u"5"_s, 1, 2, 12 },
        { u"References"_s, 1, 8, 13 },
    };
    for (int i = 0; i < wanted.size(); ++i) {
        QCOMPARE(headings.at(i).title, std::get<0>(wanted.at(i)));
        QCOMPARE(headings.at(i).level, std::get<1>(wanted.at(i)));
        QCOMPARE(headings.at(i).page, std::get<2>(wanted.at(i)));
        QCOMPARE(headings.at(i).blockId, std::get<3>(wanted.at(i)));
    }
}

void TestTeiReader::prefixedNamespace()
{
    // The paragraphs lie directly in the body, without a div, and every tag carries a prefix bound
    // to the TEI namespace.
    const QByteArray doc = u"<tei:TEI xmlns:tei=\"http://www.tei-c.org/ns/1.0\"><tei:text><tei:body>"
                           "<tei:p>%1</tei:p><tei:p>%2</tei:p><tei:p>%3</tei:p>"
                           "</tei:body></tei:text></tei:TEI>"_s.arg(letters(200), letters(200), letters(200))
                               .toUtf8();
    QCOMPARE(parseTei(doc).size(), 3);
}

void TestTeiReader::abstract_data()
{
    // The expected texts include the generated "Abstract" heading. It depends on a p element being
    // there, not on its text: loose text gives nothing, while a blank paragraph gives the heading
    // alone.
    QTest::addColumn<QString>("abstract");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("two paragraphs") << u"<div><p>One</p><p>Two</p></div>"_s
                                    << QStringList { u"Abstract"_s, u"One"_s, u"Two"_s };
    QTest::newRow("no paragraph") << u"<div>Loose text</div>"_s << QStringList {};
    QTest::newRow("one empty paragraph") << u"<div><p>  </p></div>"_s << QStringList { u"Abstract"_s };
}

void TestTeiReader::abstract()
{
    QFETCH(QString, abstract);
    QFETCH(QStringList, texts);
    QList<TeiHeading> headings;
    const BlockList blocks
        = parseTei(tei(enoughBody(), u"<profileDesc><abstract>%1</abstract></profileDesc>"_s.arg(abstract)), &headings);
    // The 3 are the paragraphs of enoughBody, which follow the abstract's blocks.
    QCOMPARE(blocks.size(), texts.size() + 3);
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(blocks.at(i).text, texts.at(i));
    QCOMPARE(headings.size(), texts.isEmpty() ? 0 : 1);
    if (!texts.isEmpty()) {
        QCOMPARE(blocks.first().kind, int(Block::Heading));
        QCOMPARE(headings.first().title, u"Abstract"_s);
    }
}

void TestTeiReader::titles()
{
    // An empty first main title still takes the title's place.
    const BlockList blocks = parseTei(tei(enoughBody(), u"<title type=\"main\"> </title><title>Later title</title>"_s));
    // Just the three filler paragraphs: the blank title makes no block, and "Later title" does not
    // step in for it.
    QCOMPARE(blocks.size(), 3);

    QList<TeiHeading> headings;
    // With no title marked main, the first untyped one is taken and the subtitle is passed over.
    const BlockList titled
        = parseTei(tei(enoughBody(), u"<title type=\"sub\">Sub</title><title>Real title</title>"_s), &headings);
    QCOMPARE(titled.first().text, u"Real title"_s);
    QCOMPARE(titled.first().kind, int(Block::Heading));
    QVERIFY(headings.isEmpty()); // the title is no outline entry
}

void TestTeiReader::pagesCarryOver()
{
    // Only the middle paragraph has coords. The one before it falls back to page 0; the one after
    // it inherits page index 4 but not the rectangle.
    const QString body
        = u"<p>%1</p><p coords=\"5,1,1,10,10\">%2</p><p>%3</p>"_s.arg(letters(200), letters(200), letters(200));
    const BlockList blocks = parseTei(tei(body));
    QCOMPARE(blocks.size(), 3);
    QCOMPARE(blocks.at(0).page, 0);
    QCOMPARE(blocks.at(1).page, 4);
    QCOMPARE(blocks.at(2).page, 4);
    QCOMPARE(blocks.at(2).bbox, QRectF());
}

void TestTeiReader::acceptance_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("accepted");
    // The heading adds 100 characters, so the first row has 580 in all and can fail only because
    // two of its paragraphs, not three, are longer than 80.
    const QString head100 = u"<head>%1</head>"_s.arg(letters(100, u'h'));
    QTest::newRow("80 characters are not substantial")
        << head100 + u"<p>%1</p><p>%2</p><p>%3</p>"_s.arg(letters(80), letters(200), letters(200)) << false;
    QTest::newRow("81 characters are substantial")
        << head100 + u"<p>%1</p><p>%2</p><p>%3</p>"_s.arg(letters(81), letters(200), letters(200)) << true;
    // Three paragraphs just long enough, 243 characters together. A formula of 256 brings the
    // total to 499 and one of 257 to 500, so the limit itself is accepted and a formula counts
    // towards the total.
    const QString three81 = u"<p>%1</p><p>%1</p><p>%1</p>"_s.arg(letters(81));
    QTest::newRow("499 characters in all") << three81 + u"<formula>%1</formula>"_s.arg(letters(256, u'f')) << false;
    QTest::newRow("500 characters in all") << three81 + u"<formula>%1</formula>"_s.arg(letters(257, u'f')) << true;
    // 900 characters in all, but only two paragraphs, so the caption does not stand in for the
    // third.
    QTest::newRow("captions do not count as paragraphs")
        << u"<p>%1</p><p>%1</p><figure><figDesc>%2</figDesc></figure>"_s.arg(letters(300), letters(300)) << false;
}

void TestTeiReader::acceptance()
{
    QFETCH(QString, body);
    QFETCH(bool, accepted);
    if (!accepted)
        expectRejection();
    QCOMPARE(!parseTei(tei(body)).isEmpty(), accepted);
}

void TestTeiReader::unusableInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("plain text") << QByteArray("GROBID is down, try later");
    // The length is passed because the data begins with a zero byte, where a plain C string would
    // end and leave the array empty.
    QTest::newRow("binary") << QByteArray("\x00\x01\xff\xfe<TEI>\x00", 9);
    QTest::newRow("mismatched tags") << QByteArray("<TEI><text><body><p>abc</div></body></text></TEI>");
    QTest::newRow("undeclared prefix") << QByteArray("<tei:TEI><tei:p>abc</tei:p></tei:TEI>");
    QTest::newRow("html page") << QByteArray("<html><body><p>Service Unavailable</p></body></html>");
    // Each entity holds ten of the one before, so one &e; stands for 10,000 copies of a. Expanded,
    // the three paragraphs would be far longer than the limits ask for, so shortness cannot be
    // what gets this input refused.
    QTest::newRow("entity bomb") << QByteArray(
        "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>"
        "<TEI><text><body><p>&e;&e;&e;&e;</p><p>&e;</p><p>&e;</p></body></text></TEI>");
    // None of the 20000 div elements is closed. The reader has to come through that depth and
    // report an error, not crash.
    QByteArray deep = "<TEI><text><body>";
    for (int i = 0; i < 20000; ++i)
        deep += "<div>";
    QTest::newRow("deep nesting, truncated") << deep;
    // A complete document cut off half way: everything read before the error is dropped.
    const QByteArray whole = tei(enoughBody());
    // The last 30 characters are closing tags, so all three long paragraphs lie before the cut and
    // would be enough text by themselves.
    QTest::newRow("truncated TEI") << whole.left(whole.size() - 30);
}

void TestTeiReader::unusableInput()
{
    QFETCH(QByteArray, input);
    expectRejection();
    QList<TeiHeading> headings;
    QVERIFY(parseTei(input, &headings).isEmpty());
    QVERIFY(headings.isEmpty());
}

void TestTeiReader::headingsEmptiedWhenRejected()
{
    QList<TeiHeading> headings { TeiHeading { u"stale"_s, 1, 0, 0 } };
    expectRejection();
    // The document is well formed and its heading can be read before the lack of text is known, so
    // both that heading and the stale one must be gone.
    QVERIFY(parseTei(tei(u"<head n=\"1\">Only a heading</head>"_s), &headings).isEmpty());
    QVERIFY(headings.isEmpty());
}

void TestTeiReader::headingLevels_data()
{
    // The level is the number of non-empty parts between dots, kept within 1 and 6: "2.1." gives
    // 2, seven parts give 6 and "..." gives 1.
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("level");
    QTest::newRow("none") << QString() << 1;
    QTest::newRow("2") << u"2"_s << 1;
    QTest::newRow("2.") << u"2."_s << 1;
    QTest::newRow("2.1.") << u"2.1."_s << 2;
    QTest::newRow("3.2.1") << u"3.2.1"_s << 3;
    QTest::newRow("seven parts") << u"1.2.3.4.5.6.7"_s << 6;
    QTest::newRow("only dots") << u"..."_s << 1;
}

void TestTeiReader::headingLevels()
{
    QFETCH(QString, number);
    QFETCH(int, level);
    QList<TeiHeading> headings;
    // A null number leaves out the n attribute altogether. The spaces around the number must be
    // trimmed, or the block's text below would not match.
    const QString head = number.isNull() ? u"<head>Methods</head>"_s : u"<head n=\" %1 \">Methods</head>"_s.arg(number);
    const BlockList blocks = parseTei(tei(head + enoughBody()), &headings);
    QCOMPARE(headings.size(), 1);
    QCOMPARE(headings.first().level, level);
    QCOMPARE(headings.first().title, u"Methods"_s);
    QCOMPARE(blocks.first().text, number.isEmpty() ? u"Methods"_s : number + u" Methods"_s);
}

void TestTeiReader::coords_data()
{
    // A box is page,x,y,width,height, and boxes are separated by semicolons. A page of -1 with an
    // empty rectangle means that no box was usable.
    QTest::addColumn<QString>("coords");
    QTest::addColumn<int>("page");
    QTest::addColumn<QRectF>("rect");
    QTest::newRow("united on the first page")
        << u"3,10,20,100,12;3,10,32,100,12;4,10,40,100,12"_s << 2 << QRectF(10, 20, 100, 24);
    QTest::newRow("empty") << QString() << -1 << QRectF();
    QTest::newRow("page 0") << u"0,1,2,3,4"_s << -1 << QRectF();
    QTest::newRow("page not a number") << u"x,1,2,3,4"_s << -1 << QRectF();
    QTest::newRow("page beyond int") << u"99999999999,1,2,3,4"_s << -1 << QRectF();
    QTest::newRow("four fields") << u"3,1,2,3"_s << -1 << QRectF();
    // The box on page 0 is skipped, so page 5 decides and gives index 4; the later box on page 2
    // no longer counts.
    QTest::newRow("first usable box decides") << u"0,1,1,1,1;5,1,2,3,4;2,0,0,9,9"_s << 4 << QRectF(1, 2, 3, 4);
    // A bad page makes a box unusable, but a bad coordinate merely becomes 0 and the box is kept.
    QTest::newRow("bad numbers read 0") << u"2,a,,3,4"_s << 1 << QRectF(0, 0, 3, 4);
    QTest::newRow("non-finite numbers read 0") << u"2,nan,inf,3,4"_s << 1 << QRectF(0, 0, 3, 4);
    QTest::newRow("empty pieces and extra fields") << u";;2,1,2,3,4,extra;"_s << 1 << QRectF(1, 2, 3, 4);
    // The empty box still sets the page. Were its corner at 10,20 united with the second box, the
    // height would be 15, not 10.
    QTest::newRow("zero-size box adds nothing") << u"3,10,20,0,0;3,5,5,10,10"_s << 2 << QRectF(5, 5, 10, 10);
}

void TestTeiReader::coords()
{
    QFETCH(QString, coords);
    QFETCH(int, page);
    QFETCH(QRectF, rect);
    // Starting values that no row expects, so a call that left either output untouched would fail,
    // also for empty coords.
    int gotPage = 42;
    QRectF gotRect(1, 1, 1, 1);
    parseTeiCoords(coords, gotPage, gotRect);
    QCOMPARE(gotPage, page);
    QCOMPARE(gotRect, rect);
}

void TestTeiReader::outlineIds()
{
    // Ids are numbered from 1 by position in the list. The block ids 2, 5 and 9 have gaps, so an
    // id derived from them would show.
    const QList<TeiHeading> headings { { u"Intro"_s, 1, 0, 2 }, { u"Setup"_s, 2, 1, 5 }, { u"End"_s, 1, 3, 9 } };
    const QList<Section> sections = teiOutline(headings);
    QCOMPARE(sections.size(), 3);
    QCOMPARE(sections.at(0).id, u"g1"_s);
    QCOMPARE(sections.at(1).id, u"g2"_s);
    QCOMPARE(sections.at(2).id, u"g3"_s);
    QCOMPARE(sections.at(1).title, u"Setup"_s);
    QCOMPARE(sections.at(1).level, 2);
    QCOMPARE(sections.at(1).startBlockId, 5);
    QCOMPARE(sections.at(1).startPage, 1);
    QVERIFY(teiOutline({}).isEmpty());
}

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestTeiReader)
#include "tst_teireader.moc"
