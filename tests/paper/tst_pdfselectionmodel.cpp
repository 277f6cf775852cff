/*
 * Exercises PDF text selection end to end against small PDF files written into a temporary folder.
 * Gestures go into PdfSelectionModel as page points with a click count, and the checks read back
 * text, polygons and signal counts. Page data reaches the model in two ways: most tests prepare
 * pages on the test thread so that gestures act at once, while the last ones let the builder
 * deliver bundles and wait on the event loop. Press points come from the character boxes Qt PDF
 * reports, so they follow the fixture text. The order matters within a test: a page counts for
 * hovering only once prepared, and a drag needs a press before it.
 */
#include "pdffixtures.h"
#include "testwaits.h"

#include "paper/pdfselectionbuilder.h"
#include "paper/pdfselectionhelpers.h"
#include "paper/pdfselectionmodel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include "testwaits.h"

using PdfSelection::Span;

namespace {

// The fixture's line texts. The first line ends in a hyphen so that it and the next one read as
// "paragraph" once joined; several tests depend on that break.
const QString para1a = QStringLiteral("The first line of a para-");
const QString para1b = QStringLiteral("graph continues here.");
const QString para2a = QStringLiteral("Another paragraph starts here and");
const QString para2b = QStringLiteral("ends on this line.");
const QString page1a = QStringLiteral("Second page opening line");
const QString page1b = QStringLiteral("goes on to the end.");

} // namespace

// Qt Test finds the tests through the private slots, so a new test has to be declared there to
// run. initTestCase() runs once, init() and cleanup() run around each test function and each data
// row, and a slot ending in _data supplies the rows for its namesake.
class TestPdfSelectionModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void nearestSpanScores();
    void joinSelectedText_data();
    void joinSelectedText();
    void prefetchOrder();

    void characterDrag();
    void singleClickSelectsNothing();
    void doubleClickSelectsWord_data();
    void doubleClickSelectsWord();
    void dragAfterDoubleClickGrowsByWords();
    void tripleClickSelectsParagraph_data();
    void tripleClickSelectsParagraph();
    void tripleClickUsesBlockBoxes();
    void dragAcrossPages();
    void hyphenatedLinesJoin();
    void copyUsesTheClipboard();
    void selectAllAndClear();
    void invalidPagesAndDocuments();
    void documentChangeResetsSelection();
    void hoverUsesOnlyPreparedPages();

    void linkHits();
    void builderAnswersByGeneration();
    void builderPreparesPagesNearReader();
    void staleBundlesAreDropped();
    void unreadableSourceCountsAsPrepared();
    void gesturesWaitForTheBuilder();

private:
    // Prepares the pages of the text fixture on this thread, so that gestures
    // act at once instead of waiting for the builder.
    static void prepare(PdfSelectionModel &model)
    {
        // Called for its side effect: asking for the line rectangles prepares the page, and the
        // returned list is dropped. The third page has no text and no press lands on it, so it is
        // left out.
        model.debugLineRects(0);
        model.debugLineRects(1);
    }
    QPointF charPoint(int page, const QString &word, int offset, double fraction) const;
    // Aims at the middle of the second character, well away from the word's edges, so `word` needs
    // at least two characters.
    QPointF wordPoint(int page, const QString &word) const { return charPoint(page, word, 1, 0.5); }

    // Holds every generated PDF and removes them when the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_textPath;
    QString m_linkPath;
    QString m_longPath;
    // Valid only between init() and cleanup(). The models under test are locals that point at it,
    // so they are gone before it is deleted.
    QPdfDocument *m_document = nullptr;
};

// Writes the three shared PDFs once. Tests only read them; damaged variants are written under
// other names.
void TestPdfSelectionModel::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_textPath = m_dir.filePath(QStringLiteral("text.pdf"));
    // Three pages: two paragraphs of two lines, one pair of lines, and an empty page. Lines of a
    // paragraph are 14 apart (100 to 114) and the paragraphs 28 apart (114 to 142), which is the
    // gap the triple click tests rely on to tell them apart.
    QVERIFY(PdfFixtures::writeHandPdf(m_textPath,
        { { { 72, 100, 12, para1a }, { 72, 114, 12, para1b }, { 72, 142, 12, para2a }, { 72, 156, 12, para2b } },
            { { 72, 100, 12, page1a }, { 72, 114, 12, page1b } }, {} }));
    m_linkPath = m_dir.filePath(QStringLiteral("links.pdf"));
    QVERIFY(PdfFixtures::writeLinkPdf(m_linkPath));

    QList<PdfFixtures::Page> pages;
    // Ten pages, 0 to 9, each with a single line at the same place, so that one fixed point can
    // probe whether any of them has been prepared.
    for (int p = 0; p < 10; ++p)
        pages.append({ { 72, 100, 12, QStringLiteral("Text of page %1.").arg(p) } });
    m_longPath = m_dir.filePath(QStringLiteral("long.pdf"));
    // The only link is on page 1 and covers x 72 to 172 and y 80 to 110; the builder test looks it
    // up at (100, 90).
    QVERIFY(PdfFixtures::writeHandPdf(
        m_longPath, pages, { { 1, QRectF(72, 80, 100, 30), QStringLiteral("https://example.org/"), -1, {} } }));
}

// Each test starts with a newly loaded text fixture, because some tests load another file into the
// same document object.
void TestPdfSelectionModel::init()
{
    m_document = new QPdfDocument(this);
    QCOMPARE(m_document->load(m_textPath), QPdfDocument::Error::None);
}

void TestPdfSelectionModel::cleanup()
{
    // The parent would free the document only when the whole test object dies, so without this
    // delete one open document per test would pile up.
    delete m_document;
    m_document = nullptr;
}

// A point inside character `offset` of the first occurrence of `word`, at
// `fraction` of the character's width.
QPointF TestPdfSelectionModel::charPoint(int page, const QString &word, int offset, double fraction) const
{
    // The index found in the whole page text is used as a character index for
    // getSelectionAtIndex(), so both calls have to go to the same document. `word` must be on the
    // page, and when it occurs twice the first one counts.
    const QString text = m_document->getAllText(page).text();
    const int index = int(text.indexOf(word));
    Q_ASSERT(index >= 0);
    const QRectF box = m_document->getSelectionAtIndex(page, index + offset, 1).boundingRectangle();
    // The fraction decides which side of the character a press falls on: 0.1 or 0.2 lands before
    // it, 0.8 or 0.9 after it. Height is the middle of the character's box.
    return { box.left() + fraction * box.width(), box.center().y() };
}

// Checks the hit test without any PDF. The first two numbers of a span are a half-open character
// range, so 0,5 and 5,9 touch without sharing a character. The result carries the index of the
// chosen span and whether the point lay inside its grown box.
void TestPdfSelectionModel::nearestSpanScores()
{
    const QList<Span> spans { { 0, 5, QRectF(100, 100, 50, 10) }, { 5, 9, QRectF(0, 0, 0, 0) },
        { 9, 14, QRectF(100, 120, 50, 10) }, { 14, 20, QRectF(200, 90, 50, 40) } };
    // 1.5 points left of the first box, inside its height.
    PdfSelection::SpanHit hit = PdfSelection::nearestSpan(spans, QPointF(98.5, 105));
    // A point just outside the plain box still counts as inside, so a press slightly beside a line
    // is taken as being on it.
    QCOMPARE(hit.index, 0);
    QVERIFY(hit.inside);
    // 3 above the third's grown box (score 12) against 10 beside the fourth's (score 10).
    const QList<Span> pair { { 0, 5, QRectF(100, 104, 50, 10) }, { 5, 9, QRectF(132, 90, 50, 40) } };
    // The scores fit boxes grown by 2 sideways and 1 up and down, with vertical distance counted
    // four times. The first box's top is 104 - 1 = 103, 3 from y 100, giving 12; the second's left
    // is 132 - 2 = 130, 10 from x 120. The second wins although the first is nearer in plain
    // distance.
    hit = PdfSelection::nearestSpan(pair, QPointF(120, 100));
    QCOMPARE(hit.index, 1);
    QVERIFY(!hit.inside);
    // Inside two grown boxes: the nearer centre line wins.
    const QList<Span> stacked { { 0, 5, QRectF(100, 100, 50, 10) }, { 5, 9, QRectF(100, 109, 50, 10) } };
    // The centre lines are at 105 and 114. For y 110.5 they are 5.5 and 3.5 away, so the second
    // box wins; for y 108.5 in the next check they are 3.5 and 5.5 away, so the first does.
    QCOMPARE(PdfSelection::nearestSpan(stacked, QPointF(120, 110.5)).index, 1);
    QCOMPARE(PdfSelection::nearestSpan(stacked, QPointF(120, 108.5)).index, 0);
    // No geometry at all.
    QCOMPARE(PdfSelection::nearestSpan({ { 0, 3, QRectF() } }, QPointF(1, 1)).index, -1);
}

// Each row pairs raw text, as a page might give it, with the text a reader expects to paste.
void TestPdfSelectionModel::joinSelectedText_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("joined");

    // The hyphen and the whole line ending go, including the carriage return, so no space is left
    // in the middle of the word.
    QTest::newRow("hyphen joins") << QStringLiteral("exam-\r\nple text") << QStringLiteral("example text");
    QTest::newRow("lines join with a space") << QStringLiteral(" one \ntwo") << QStringLiteral("one two");
    // Three line ends in a row shrink to one blank line: however many blank lines are in the raw
    // text here, a single paragraph break comes out.
    QTest::newRow("blank line is a paragraph break")
        << QStringLiteral("one.\n\n\ntwo") << QStringLiteral("one.\n\ntwo");
    QTest::newRow("leading blank lines vanish") << QStringLiteral("\n\nword") << QStringLiteral("word");
    QTest::newRow("soft hyphen joins") << QStringLiteral("hy\u00AD\nphen") << QStringLiteral("hyphen");
    QTest::newRow("tabs become spaces") << QStringLiteral("a\tb") << QStringLiteral("a b");
    QTest::newRow("empty") << QString() << QString();
}

void TestPdfSelectionModel::joinSelectedText()
{
    QFETCH(QString, raw);
    QFETCH(QString, joined);
    QCOMPARE(PdfSelection::joinSelectedText(raw), joined);
}

// The centre page comes first, then pages in pairs by distance, the following page before the
// preceding one. Radius 0 leaves only the centre.
void TestPdfSelectionModel::prefetchOrder()
{
    QCOMPARE(PdfSelection::prefetchOrder(10, 2), (QList<int> { 10, 11, 9, 12, 8 }));
    QCOMPARE(PdfSelection::prefetchOrder(0, 0), QList<int> { 0 });
}

// Follows one press through several drags. The anchor stays before the "f" of "first" throughout,
// and each extendTo() replaces the previous end instead of adding to it.
void TestPdfSelectionModel::characterDrag()
{
    PdfSelectionModel model(m_document);
    model.setDocumentSource(m_textPath, QString());
    prepare(model);
    QSignalSpy changed(&model, &PdfSelectionModel::selectionChanged);
    model.beginAt(0, charPoint(0, QStringLiteral("first"), 0, 0.2), 1);
    // A press is announced even though it selects nothing yet.
    QCOMPARE(changed.size(), 1);
    QVERIFY(!model.hasSelection());
    model.extendTo(0, charPoint(0, QStringLiteral("line of"), 3, 0.8));
    QCOMPARE(changed.size(), 2);
    QVERIFY(model.hasSelection());
    QCOMPARE(model.text(), QStringLiteral("first line"));
    QCOMPARE(model.startPage(), 0);
    // The selection lies on one line, so it yields one polygon.
    QCOMPARE(model.polygonsOnPage(0).size(), 1);
    // The same end again changes nothing.
    model.extendTo(0, charPoint(0, QStringLiteral("line of"), 3, 0.9));
    // 0.8 and 0.9 of the same character both resolve to the position after the "e", and an
    // unchanged end sends no signal.
    QCOMPARE(changed.size(), 2);
    // Dragging backwards past the anchor selects the other side.
    model.extendTo(0, charPoint(0, QStringLiteral("The"), 0, 0.1));
    // The raw range from the start of the page to the anchor is "The " with a space; text()
    // returns it without the trailing one.
    QCOMPARE(model.text(), QStringLiteral("The"));
    // A point far below all text still gives a position: the nearest line.
    model.extendTo(0, charPoint(0, QStringLiteral("line."), 4, 0.9) + QPointF(0, 300));
    QCOMPARE(model.text(),
        QStringLiteral("first line of a paragraph continues here. Another paragraph starts "
                       "here and ends on this line."));
}

// Press and drag end resolve to the same position, so the selection is empty, and an empty
// selection reports start page -1 and no polygons.
void TestPdfSelectionModel::singleClickSelectsNothing()
{
    PdfSelectionModel model(m_document);
    model.setDocumentSource(m_textPath, QString());
    prepare(model);
    model.beginAt(0, wordPoint(0, QStringLiteral("first")), 1);
    model.extendTo(0, wordPoint(0, QStringLiteral("first")));
    QVERIFY(!model.hasSelection());
    QVERIFY(model.text().isEmpty());
    QCOMPARE(model.startPage(), -1);
    QVERIFY(model.polygonsOnPage(0).isEmpty());
}

void TestPdfSelectionModel::doubleClickSelectsWord_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("selected");

    QTest::newRow("middle of a word") << QStringLiteral("continues") << 4 << QStringLiteral("continues");
    // "first" has five characters, so offset 5 is the space after it.
    QTest::newRow("space takes the word before") << QStringLiteral("first line") << 5 << QStringLiteral("first");
    QTest::newRow("first word of a line") << QStringLiteral("Another") << 0 << QStringLiteral("Another");
    // The word boundary excludes punctuation: a click on the "r" leaves the full stop unselected.
    QTest::newRow("last word keeps its full stop out") << QStringLiteral("here.") << 2 << QStringLiteral("here");
}

void TestPdfSelectionModel::doubleClickSelectsWord()
{
    QFETCH(QString, word);
    QFETCH(int, offset);
    QFETCH(QString, selected);
    PdfSelectionModel model(m_document);
    model.setDocumentSource(m_textPath, QString());
    prepare(model);
    // The third argument is the click count: 2 selects the word under the point, where 1 would
    // only set an anchor.
    model.beginAt(0, charPoint(0, word, offset, 0.5), 2);
    QCOMPARE(model.text(), selected);

    // In the margin, outside every line's box: an empty character selection.
    model.beginAt(0, QPointF(20, 400), 2);
    QVERIFY(!model.hasSelection());
}

// A drag after a double click snaps its end to whole words, though it stops inside "line" and
// later inside "The". The word first clicked stays selected in both directions, so dragging back
// gives "The first" and not just "The".
void TestPdfSelectionModel::dragAfterDoubleClickGrowsByWords()
{
    PdfSelectionModel model(m_document);
    model.setDocumentSource(m_textPath, QString());
    prepare(model);
    model.beginAt(0, wordPoint(0, QStringLiteral("first")), 2);
    model.extendTo(0, charPoint(0, QStringLiteral("line of"), 1, 0.5));
    QCOMPARE(model.text(), QStringLiteral("first line"));
    model.extendTo(0, charPoint(0, QStringLiteral("The"), 2, 0.5));
    QCOMPARE(model.text(), QStringLiteral("The first"));
}

void TestPdfSelectionModel::tripleClickSelectsParagraph_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("selected");

    // A click on either line of the pair must give the same paragraph, so the line search has to
    // work upwards as well as downwards. No blocks are set here, which leaves the lines as the
    // only guide.
    QTest::newRow("upper line of a hyphenated pair")
        << QStringLiteral("first") << QStringLiteral("The first line of a paragraph continues here.");
    QTest::newRow("lower line") << QStringLiteral("continues")
                                << QStringLiteral("The first line of a paragraph continues here.");
    QTest::newRow("second paragraph") << QStringLiteral("this line")
                                      << QStringLiteral("Another paragraph starts here and ends on this line.");
}

void TestPdfSelectionModel::tripleClickSelectsParagraph()
{
    QFETCH(QString, word);
    QFETCH(QString, selected);
    PdfSelectionModel model(m_document);
    model.setDocumentSource(m_textPath, QString());
    prepare(model);
    model.beginAt(0, wordPoint(0, word), 3);
    QCOMPARE(model.text(), selected);
}

// Checks that block boxes handed in by setBlocks() take precedence over the grouping of lines, and
// that they apply only to their own page.
void TestPdfSelectionModel::tripleClickUsesBlockBoxes()
{
    PdfSelectionModel model(m_document);
    model.setDocumentSource(m_textPath, QString());
    prepare(model);
    // The box covers just the second line of the first paragraph. Grouping by lines would return
    // both lines, so a result of one line shows that the box was used.
    const QRectF lower
        = m_document->getSelectionAtIndex(0, int(m_document->getAllText(0).text().indexOf(para1b)), int(para1b.size()))
              .boundingRectangle();
    Block block;
    block.page = 0;
    block.bbox = lower;
    Block elsewhere;
    elsewhere.page = 1;
    // Large enough to cover all the text of page 0 as well. If the page number were ignored, a
    // click on "Another" would match this block and select far too much.
    elsewhere.bbox = QRectF(0, 0, 600, 800);
    model.setBlocks({ block, elsewhere });
    model.beginAt(0, wordPoint(0, QStringLiteral("continues")), 3);
    QCOMPARE(model.text(), para1b);
    // The clicked line outside the box falls back to the neighbour-line rule.
    model.beginAt(0, wordPoint(0, QStringLiteral("Another")), 3);
    QCOMPARE(model.text(), QStringLiteral("Another paragraph starts here and ends on this line."));
    // Dragging after a triple click grows paragraph by paragraph.
    model.extendTo(0, wordPoint(0, QStringLiteral("continues")));
    // The replace turns the expected paragraph break into a space: the two paragraphs come out
    // joined by a space, as the page text gives no blank line between them.
    QCOMPARE(model.text(),
        QStringLiteral("graph continues here.\n\nAnother paragraph starts here and ends on this line.")
            .replace(QStringLiteral("\n\n"), QStringLiteral(" ")));
}

// The press is on the later page and the drag ends on the earlier one, so the model has to put the
// ends in reading order: startPage() is the page of the drag end, and the text runs forwards with
// a space between the pages.
void TestPdfSelectionModel::dragAcrossPages()
{
    PdfSelectionModel model(m_document);
    model.setDocumentSource(m_textPath, QString());
    prepare(model);
    model.beginAt(1, charPoint(1, QStringLiteral("opening"), 0, 0.1), 1);
    model.extendTo(0, charPoint(0, QStringLiteral("continues"), 0, 0.1));
    QVERIFY(model.hasSelection());
    QCOMPARE(model.startPage(), 0);
    QCOMPARE(model.text(),
        QStringLiteral("continues here. Another paragraph starts here and ends on this line. "
                       "Second page"));
    QVERIFY(!model.polygonsOnPage(0).isEmpty());
    QVERIFY(!model.polygonsOnPage(1).isEmpty());
    // The selection ends on page 1, so the page after it has nothing to draw.
    QVERIFY(model.polygonsOnPage(2).isEmpty());
}

void TestPdfSelectionModel::hyphenatedLinesJoin()
{
    PdfSelectionModel model(m_document);
    model.setDocumentSource(m_textPath, QString());
    prepare(model);
    // Qt PDF reports a line that ends in a hyphen joined to the next one,
    // the hyphen turned into a marker character.
    model.beginAt(0, charPoint(0, QStringLiteral("para"), 0, 0.1), 1);
    // "para" and "graph" are looked up separately, each on its own side of the line break.
    // Searching for "paragraph" as a whole would find the one in the second paragraph instead.
    model.extendTo(0, charPoint(0, QStringLiteral("graph"), 4, 0.9));
    QCOMPARE(model.text(), QStringLiteral("paragraph"));
}

void TestPdfSelectionModel::copyUsesTheClipboard()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // The clipboard outlives a single test, so a known text is put there first; otherwise the
    // check that an empty selection leaves it alone would have nothing to compare with.
    clipboard->setText(QStringLiteral("before"));
    PdfSelectionModel model(m_document);
    model.setDocumentSource(m_textPath, QString());
    prepare(model);
    model.copyToClipboard(); // nothing selected: the clipboard keeps its text
    QCOMPARE(clipboard->text(), QStringLiteral("before"));
    model.beginAt(0, wordPoint(0, QStringLiteral("continues")), 2);
    model.copyToClipboard();
    QCOMPARE(clipboard->text(), QStringLiteral("continues"));
}

void TestPdfSelectionModel::selectAllAndClear()
{
    PdfSelectionModel model(m_document);
    model.setDocumentSource(m_textPath, QString());
    prepare(model);
    QSignalSpy changed(&model, &PdfSelectionModel::selectionChanged);
    // Clearing when there is nothing to clear sends no signal.
    model.clear();
    QCOMPARE(changed.size(), 0);

    model.selectAllOnPage(2); // a page without text
    // Selecting all of an empty page is still announced, like a plain press, though hasSelection()
    // stays false.
    QCOMPARE(changed.size(), 1);
    QVERIFY(!model.hasSelection());

    model.selectAllOnPage(1);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(model.text(), page1a + u' ' + page1b);
    QCOMPARE(model.startPage(), 1);

    model.clear();
    QCOMPARE(changed.size(), 3);
    QVERIFY(!model.hasSelection());
    model.clear();
    QCOMPARE(changed.size(), 3);
}

// The text fixture has three pages, 0 to 2, so 3, 5, 7 and -1 are all outside it. Such calls must
// neither crash nor send signals needlessly.
void TestPdfSelectionModel::invalidPagesAndDocuments()
{
    PdfSelectionModel model(m_document);
    model.setDocumentSource(m_textPath, QString());
    prepare(model);
    QSignalSpy changed(&model, &PdfSelectionModel::selectionChanged);
    model.extendTo(0, wordPoint(0, QStringLiteral("first"))); // before any press
    model.beginAt(7, QPointF(10, 10), 1); // no selection to clear
    model.selectAllOnPage(-1);
    QCOMPARE(changed.size(), 0);

    model.selectAllOnPage(0);
    QCOMPARE(changed.size(), 1);
    // A drag to a page that does not exist is ignored and keeps the selection, unlike the press
    // below, which drops it.
    model.extendTo(5, QPointF(10, 10));
    QCOMPARE(changed.size(), 1);
    model.beginAt(5, QPointF(10, 10), 1); // a press outside the document clears
    QCOMPARE(changed.size(), 2);
    QVERIFY(!model.hasSelection());
    QCOMPARE(model.linkAt(-1, QPointF(), true).value(QStringLiteral("found")), QVariant(false));
    QVERIFY(model.debugLineRects(3).isEmpty());
    QCOMPARE(model.debugLineRects(0).size(), 4);

    // A document that failed to load: every operation is harmless.
    for (const QByteArray &bytes : { QByteArray(), QByteArray("not a pdf at all\n") }) {
        const QString path = m_dir.filePath(QStringLiteral("bad.pdf"));
        QVERIFY(PdfFixtures::writeBytes(path, bytes));
        QPdfDocument bad;
        // The load has to fail for the rest to mean anything. The loop covers an empty file and
        // one that is not a PDF, both written to the same path in turn.
        QVERIFY(bad.load(path) != QPdfDocument::Error::None);
        PdfSelectionModel broken(&bad);
        broken.setDocumentSource(path, QString());
        broken.beginAt(0, QPointF(10, 10), 3);
        broken.extendTo(0, QPointF(20, 20));
        broken.selectAllOnPage(0);
        broken.prefetchAround(0);
        QVERIFY(!broken.hasSelection());
        QVERIFY(broken.text().isEmpty());
        QCOMPARE(broken.startPage(), -1);
        QVERIFY(!broken.overText(0, QPointF(10, 10)));
        QVERIFY(broken.polygonsOnPage(0).isEmpty());
        QCOMPARE(broken.linkAt(0, QPointF(10, 10), true).value(QStringLiteral("found")), QVariant(false));
    }
    // Without any document a press does nothing and text() stays empty.
    PdfSelectionModel orphan(nullptr);
    orphan.beginAt(0, QPointF(1, 1), 1);
    QVERIFY(orphan.text().isEmpty());
}

// No source is set here, so the press does not wait for a builder: the page is prepared on this
// thread and the word is selected at once.
void TestPdfSelectionModel::documentChangeResetsSelection()
{
    PdfSelectionModel model(m_document);
    model.beginAt(0, wordPoint(0, QStringLiteral("first")), 2);
    QVERIFY(model.hasSelection());
    QVERIFY(model.overText(0, wordPoint(0, QStringLiteral("first"))));
    QSignalSpy changed(&model, &PdfSelectionModel::selectionChanged);
    QCOMPARE(m_document->load(m_linkPath), QPdfDocument::Error::None);
    // Loading takes the document through several states, so only a lower bound is set on the
    // number of signals.
    QVERIFY(changed.size() >= 1);
    QVERIFY(!model.hasSelection());
    QVERIFY(model.text().isEmpty());
    // The page cache went with the old document.
    QVERIFY(!model.overText(0, QPointF(100, 88)));
    // The anchor went with the old document, so this drag has no press to extend and changes
    // nothing.
    model.extendTo(0, QPointF(100, 88));
    QVERIFY(!model.hasSelection());
}

void TestPdfSelectionModel::hoverUsesOnlyPreparedPages()
{
    PdfSelectionModel model(m_document);
    model.setDocumentSource(m_textPath, QString());
    // The point is computed from the document directly, which does not prepare the page in the
    // model.
    const QPointF onText = wordPoint(0, QStringLiteral("continues"));
    QVERIFY(!model.overText(0, onText)); // not prepared: no PDF work while hovering
    QCOMPARE(model.debugLineRects(0).size(), 4); // prepares page 0
    QVERIFY(model.overText(0, onText));
    const QRectF line = model.debugLineRects(0).first();
    // Text is hit up to a small margin beside the line: 1.5 points out still counts, 3 points out
    // does not.
    QVERIFY(model.overText(0, QPointF(line.left() - 1.5, line.center().y())));
    QVERIFY(!model.overText(0, QPointF(line.left() - 3, line.center().y())));
    QVERIFY(!model.overText(0, QPointF(300, 500)));
    // Preparation is per page: page 1 holds text at this point, but only page 0 has been asked
    // for.
    QVERIFY(!model.overText(1, wordPoint(1, QStringLiteral("opening"))));
}

void TestPdfSelectionModel::linkHits()
{
    QCOMPARE(m_document->load(m_linkPath), QPdfDocument::Error::None);
    PdfSelectionModel model(m_document);
    model.setDocumentSource(m_linkPath, QString());
    const QPointF onUri = PdfFixtures::uriLinkRect.center();
    const QPointF onInternal = PdfFixtures::internalLinkRect.center();

    QCOMPARE(model.linkAt(0, onUri).value(QStringLiteral("found")), QVariant(false)); // not read yet
    // The third argument allows the page's links to be read on the spot; without it only links
    // already held are searched, as the call above shows.
    QVariantMap uri = model.linkAt(0, onUri, true);
    QCOMPARE(uri.value(QStringLiteral("found")), QVariant(true));
    // A web link has a negative page and a URL; an internal link has a target page and an empty
    // URL. Callers can tell the two apart by either value.
    QVERIFY(uri.value(QStringLiteral("page")).toInt() < 0);
    QCOMPARE(uri.value(QStringLiteral("url")).toUrl(), QUrl(QStringLiteral("https://example.org/paper")));

    const QVariantMap internal = model.linkAt(0, onInternal); // read with the first
    QCOMPARE(internal.value(QStringLiteral("found")), QVariant(true));
    QCOMPARE(internal.value(QStringLiteral("page")).toInt(), 1);
    const QPointF location = internal.value(QStringLiteral("location")).toPointF();
    // Compared with a tolerance of one point, since the target is stored as PDF coordinates and
    // converted.
    QVERIFY2(qAbs(location.x() - 72) < 1 && qAbs(location.y() - 72) < 1,
        qPrintable(QStringLiteral("%1,%2").arg(location.x()).arg(location.y())));
    QVERIFY(internal.value(QStringLiteral("url")).toUrl().isEmpty());
    QVERIFY(internal.contains(QStringLiteral("zoom")));

    // Grown by 1 on every side.
    const QRectF r = PdfFixtures::uriLinkRect;
    // Half a point outside the left edge still hits and 1.5 points outside misses, which pins the
    // growth between those two.
    QCOMPARE(model.linkAt(0, QPointF(r.left() - 0.5, r.top())).value(QStringLiteral("found")), QVariant(true));
    QCOMPARE(model.linkAt(0, QPointF(r.left() - 1.5, r.top())).value(QStringLiteral("found")), QVariant(false));
    QCOMPARE(model.linkAt(1, QPointF(100, 100), true).value(QStringLiteral("found")), QVariant(false));
}

// Drives the builder directly on this thread, so each build() has answered by the time it returns.
// Each request gets one answer carrying its own page and generation, even when there is nothing to
// read; a press waiting on a page therefore gets released.
void TestPdfSelectionModel::builderAnswersByGeneration()
{
    // PageBundle travels inside a QVariant in the signal spy, so its type has to be known to the
    // meta-object system first.
    PdfSelection::registerMetaTypes();
    PdfSelectionBuilder builder;
    QSignalSpy built(&builder, &PdfSelectionBuilder::built);
    auto answer = [&built] {
        // Takes the answer out of the spy, so the final isEmpty() check proves that no request was
        // answered twice.
        const QList<QVariant> args = built.takeFirst();
        return std::make_pair(args.at(0).value<PdfSelection::PageBundle>(), args.at(1).toInt());
    };

    builder.build(0, 0); // no source yet
    auto [none, noneGeneration] = answer();
    QCOMPARE(none.page, 0);
    QVERIFY(none.text.isEmpty() && none.spans.isEmpty());
    QCOMPARE(noneGeneration, 0);

    builder.open(m_linkPath, QString(), 3);
    // The source was opened as generation 3, so a request marked 2 gets an empty bundle instead of
    // text from the wrong source.
    builder.build(0, 2); // an older request
    auto [stale, staleGeneration] = answer();
    QCOMPARE(staleGeneration, 2);
    QVERIFY(stale.text.isEmpty());

    builder.build(0, 3);
    auto [page, generation] = answer();
    QCOMPARE(generation, 3);
    QCOMPARE(page.page, 0);
    QVERIFY(page.text.startsWith(QStringLiteral("Visit the project site.")));
    QCOMPARE(page.spans.size(), 2);
    QCOMPARE(page.links.size(), 2);
    QCOMPARE(page.links.first().url, QUrl(QStringLiteral("https://example.org/paper")));
    QCOMPARE(page.links.last().page, 1);

    // The link fixture has no page 9; the answer is empty but still comes.
    builder.build(9, 3); // out of range
    QVERIFY(answer().first.text.isEmpty());

    builder.open(m_dir.filePath(QStringLiteral("missing.pdf")), QString(), 4);
    builder.build(0, 4);
    auto [missing, missingGeneration] = answer();
    QCOMPARE(missingGeneration, 4);
    QCOMPARE(missing.page, 0);
    QVERIFY(missing.text.isEmpty() && missing.links.isEmpty());
    QVERIFY(built.isEmpty());
}

void TestPdfSelectionModel::builderPreparesPagesNearReader()
{
    QPdfDocument document;
    PdfSelectionModel model(&document);
    // The source is set before the document has loaded, so preparation has to start once the
    // document becomes ready.
    model.setDocumentSource(m_longPath, QString());
    QCOMPARE(document.load(m_longPath), QPdfDocument::Error::None);
    const QPointF onText(80, 96);
    // Hovering never prepares a page, so overText() at a point known to hold text works as a probe
    // for whether the builder's bundle has arrived.
    auto prepared = [&model, &onText](int page) { return model.overText(page, onText); };

    // A freshly opened paper gets pages 0, 1 and 2, and the links with them.
    QTRY_VERIFY_WITH_TIMEOUT(prepared(0) && prepared(1) && prepared(2), TestWaits::SlowMs);
    // Asked without permission to read links, so a hit shows that they came with the bundle.
    QCOMPARE(model.linkAt(1, QPointF(100, 90)).value(QStringLiteral("found")), QVariant(true));
    // Gives a wrongly queued page time to arrive; checking at once would pass even if page 3 were
    // on its way.
    QTest::qWait(200);
    QVERIFY(!prepared(3));

    // Only the last of two quick requests counts. They are made with no turn
    // of the event loop between them, so the first can never come due first,
    // however long this thread is held.
    model.prefetchAround(5);
    model.prefetchAround(8, 1);
    QTRY_VERIFY_WITH_TIMEOUT(prepared(7) && prepared(8) && prepared(9), TestWaits::SlowMs);
    QTest::qWait(400);
    QVERIFY(!prepared(4) && !prepared(5) && !prepared(6));

    // Around a page past the last, only the pages that exist are
    // prepared: page 6 is the one new page within reach of 11.
    model.prefetchAround(11, 5);
    QTRY_VERIFY_WITH_TIMEOUT(prepared(6), TestWaits::SlowMs);
    QTest::qWait(400);
    QVERIFY(!prepared(3) && !prepared(4) && !prepared(5));

    // Far past the last page nothing is queued, and a later request is
    // still served.
    model.prefetchAround(40);
    QTest::qWait(400);
    QVERIFY(!prepared(3) && !prepared(4) && !prepared(5));
    // Radius 0 asks for page 4 alone, so its neighbours 3 and 5 must still be unprepared
    // afterwards.
    model.prefetchAround(4, 0);
    QTRY_VERIFY_WITH_TIMEOUT(prepared(4), TestWaits::SlowMs);
    QVERIFY(!prepared(3) && !prepared(5));
}

void TestPdfSelectionModel::staleBundlesAreDropped()
{
    // Feeds hand-made bundles straight to the model's slot to check which ones it accepts by
    // generation and page.
    PdfSelectionModel model(m_document);
    model.setDocumentSource(m_textPath, QString()); // generation 1; the document is already ready
    model.setDocumentSource(m_textPath, QString()); // unchanged: still generation 1

    PdfSelection::PageBundle bundle;
    bundle.page = 1;
    bundle.text = QStringLiteral("fake");
    // The span and the link sit well below the real text, so a hit at those points can come only
    // from this bundle.
    bundle.spans = { { 0, 4, QRectF(300, 500, 100, 20) } };
    bundle.links = { { QRectF(300, 600, 50, 50), 2, QPointF(1, 2), 0, QUrl() } };
    const QPointF onFakeSpan(350, 510);
    const QPointF onFakeLink(320, 620);

    auto deliver = [&model](const PdfSelection::PageBundle &b, int generation) {
        // The slot is called by name and runs before invokeMethod() returns, as model and test
        // share a thread. The checks can follow without waiting.
        QVERIFY(QMetaObject::invokeMethod(
            &model, "onBundleBuilt", Q_ARG(PdfSelection::PageBundle, b), Q_ARG(int, generation)));
    };
    deliver(bundle, 0); // an answer for the previous source
    QVERIFY(!model.overText(1, onFakeSpan));
    QCOMPARE(model.linkAt(1, onFakeLink).value(QStringLiteral("found")), QVariant(false));

    deliver(bundle, 1);
    QVERIFY(model.overText(1, onFakeSpan));
    QCOMPARE(model.linkAt(1, onFakeLink).value(QStringLiteral("page")).toInt(), 2);

    // A page whose text was prepared here keeps it; only the links are taken.
    model.debugLineRects(0);
    bundle.page = 0;
    deliver(bundle, 1);
    QVERIFY(!model.overText(0, onFakeSpan));
    QVERIFY(model.overText(0, wordPoint(0, QStringLiteral("first"))));
    QCOMPARE(model.linkAt(0, onFakeLink).value(QStringLiteral("found")), QVariant(true));

    // A bundle for a page outside the document is ignored.
    bundle.page = 12;
    // There is nothing to look up for page 12; the point is that the call returns normally.
    deliver(bundle, 1);
}

// The model's document and the builder's source are different files here: the document loads
// properly while the builder gets a copy cut to 40 bytes. That separates pages the builder
// answered with nothing from pages it never answered.
void TestPdfSelectionModel::unreadableSourceCountsAsPrepared()
{
    const QString bad = m_dir.filePath(QStringLiteral("truncated.pdf"));
    QFile good(m_longPath);
    QVERIFY(good.open(QIODevice::ReadOnly));
    QVERIFY(PdfFixtures::writeBytes(bad, good.readAll().left(40)));

    QPdfDocument document;
    PdfSelectionModel model(&document);
    model.setDocumentSource(bad, QString()); // the builder cannot read this copy
    QCOMPARE(document.load(m_longPath), QPdfDocument::Error::None);
    // A press on page 0 waits for the builder's answer, which is empty: the
    // press then lands on a page that is prepared, without text.
    QSignalSpy changed(&model, &PdfSelectionModel::selectionChanged);
    model.beginAt(0, QPointF(80, 96), 1);
    QCOMPARE(changed.size(), 0);
    // wait() runs the event loop, which lets the builder's answer in. The signal belongs to the
    // waiting press, carried out at that moment.
    QVERIFY(changed.wait(TestWaits::SlowMs));
    QVERIFY(!model.hasSelection());
    QVERIFY(!model.overText(0, QPointF(80, 96)));
    // Page 0 has text in the loaded document, yet nothing is selected: an empty answer counts as
    // prepared, and the page is not parsed again.
    model.selectAllOnPage(0);
    QVERIFY(!model.hasSelection());
    // Pages the builder never answered are prepared on the spot.
    model.selectAllOnPage(5);
    QCOMPARE(model.text(), QStringLiteral("Text of page 5."));
    QVERIFY(model.overText(5, QPointF(80, 96)));
}

// prepare() is left out on purpose, so both press and drag have to be kept until the page's bundle
// arrives.
void TestPdfSelectionModel::gesturesWaitForTheBuilder()
{
    PdfSelectionModel model(m_document);
    model.setDocumentSource(m_textPath, QString());
    QSignalSpy changed(&model, &PdfSelectionModel::selectionChanged);
    // Page 0 is not prepared: the press waits for the builder's bundle, and
    // a drag made meanwhile follows it.
    model.beginAt(0, wordPoint(0, QStringLiteral("first")), 2);
    model.extendTo(0, charPoint(0, QStringLiteral("line of"), 1, 0.5));
    QCOMPARE(changed.size(), 0);
    QVERIFY(!model.hasSelection());
    QVERIFY(!model.overText(0, wordPoint(0, QStringLiteral("first")))); // nothing parsed here
    QTRY_COMPARE_WITH_TIMEOUT(model.text(), QStringLiteral("first line"), TestWaits::SlowMs);
    // One signal for the press and one for the drag: the waiting gestures are carried out in
    // order, just as they would be on a prepared page.
    QCOMPARE(changed.size(), 2);

    // A drag onto a page not prepared yet completes when that page arrives
    // (still word by word, after the double click).
    model.extendTo(1, charPoint(1, QStringLiteral("opening"), 0, 0.1));
    QTRY_COMPARE_WITH_TIMEOUT(model.text(),
        QStringLiteral("first line of a paragraph continues here. Another paragraph starts here and ends on this "
                       "line. Second page opening"),
        TestWaits::SlowMs);

    // A press that is cleared before its page arrives leaves nothing behind.
    PdfSelectionModel other(m_document);
    other.setDocumentSource(m_textPath, QString());
    QSignalSpy otherChanged(&other, &PdfSelectionModel::selectionChanged);
    other.beginAt(1, wordPoint(1, QStringLiteral("opening")), 2);
    other.clear();
    // Waiting until page 1 is prepared proves that its bundle did arrive. Only then does the
    // absence of signals show that the cleared press was not carried out late.
    QTRY_VERIFY_WITH_TIMEOUT(other.overText(1, wordPoint(1, QStringLiteral("opening"))), TestWaits::SlowMs);
    QCOMPARE(otherChanged.size(), 0);
    QVERIFY(!other.hasSelection());
}

// Supplies main() with a GUI application object, which the clipboard test needs. The .moc include
// below is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestPdfSelectionModel)
#include "tst_pdfselectionmodel.moc"
