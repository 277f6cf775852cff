/*
 * Pins down what a chat model gets back from the paper tools, mostly as exact strings, since
 * errors and hints tell the model what to try next. A test puts blocks into the paper controller
 * and sections into the outline, then calls a ChatTools method or sends a named call through
 * dispatch(). The larger part covers read_section: which section a name means, and where its text
 * starts and ends. Blocks and sections count pages from zero, names and answers from one. Sections
 * point at blocks by id, so a test's blocks and outline have to be changed together.
 */
#include "chat/chattools.h"
#include "core/jsonsettingsformat.h"
#include "outlinestub.h"
#include "paper/papercontroller.h"
#include "paperopenwait.h"
#include "pdffixtures.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The id doubles as the block's ord, so the tests list their blocks by ascending id. The page is a
// zero-based index: a block given page 1 is read back under "[page 2]".
Block block(int id, int page, const QString &text, int kind = Block::Paragraph)
{
    Block b;
    b.id = id;
    b.ord = id;
    b.page = page;
    b.kind = kind;
    b.text = text;
    return b;
}

// startBlockId is the id of the block the section begins at, or -1 when it is tied to none.
// startPage is zero-based. Left out, it means the first page, not an unknown one; for that,
// Section::Unplaced has to be passed.
Section section(const QString &id, int level, const QString &title, int startBlockId, int startPage = 0)
{
    return Section { id, level, title, startBlockId, startPage };
}

// Text that is no JSON array, such as an "Error: ..." answer, comes out as an empty array. A test
// that expects hits then fails on the size.
QJsonArray jsonArray(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).array();
}

} // namespace

// The PDF is written once and shared, while the controller and the outline stub are made anew for
// each test. Most tests set blocks directly and open no document; the file is needed where the
// page count or the paper's id matters.
class TestChatTools : public QObject
{
    Q_OBJECT

private:
    // QTemporaryDir deletes the directory and the PDF in it when the test object is destroyed, so
    // m_pdf is a valid path for the whole run.
    QTemporaryDir m_dir;
    QString m_pdf;
    std::unique_ptr<PaperController> m_paper;
    std::unique_ptr<OutlineStub> m_toc;

    // Builds a new ChatTools at each call, over pointers the fixture keeps owning. A change a test
    // makes to m_paper or m_toc between two calls is therefore seen by the second one.
    ChatTools tools() { return ChatTools(m_paper.get(), m_toc.get()); }

    // A three-page paper: page 1 a heading, a paragraph and a caption; page 2 a
    // heading, a caption and a paragraph; page 3 has no text.
    void openPaper()
    {
        QVERIFY(openPaperAndWait(m_paper.get(), QUrl::fromLocalFile(m_pdf)));
        // The paper is opened first because the blocks are applied under its id. They give the
        // tests known text, while the PDF still sets the number of pages: that is why page 3
        // exists although no block lies on it.
        QVERIFY(m_paper->applyStructuredBlocks(m_paper->paperId(),
            { block(1, 0, QStringLiteral("Introduction"), Block::Heading),
                block(2, 0, QStringLiteral("Figure 3 is discussed below.")),
                block(3, 0, QStringLiteral("Table 2: Results"), Block::Caption),
                block(4, 1, QStringLiteral("Method"), Block::Heading),
                block(5, 1, QStringLiteral("Fig. 3: The pipeline"), Block::Caption),
                block(6, 1, QStringLiteral("We train the model.")) }));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::isIsolated());
        configureSettingsStore();
        QVERIFY(m_dir.isValid());
        m_pdf = m_dir.filePath(QStringLiteral("paper.pdf"));
        // The three pages are quoted by the range errors below ("paper has 3 pages"), and they
        // cover the block pages 0 to 2 used with this file.
        QVERIFY(PdfFixtures::writeTextPdf(m_pdf, PdfFixtures::twoColumnDocument(3)));
    }

    void init()
    {
        // A new controller has no document, blocks or selection, and a new stub has no sections.
        // The answers for a missing outline and for nothing selected depend on this empty start.
        m_paper = std::make_unique<PaperController>();
        m_toc = std::make_unique<OutlineStub>();
    }

    void cleanup()
    {
        m_toc.reset();
        m_paper.reset();
    }

    void definitionsComeInTheirOrder()
    {
        const QList<LlmToolSpec> specs = ChatTools::definitions();
        QStringList names;
        for (const LlmToolSpec &spec : specs) {
            names << spec.name;
            QCOMPARE(spec.inputSchema.value(QLatin1String("type")).toString(), QStringLiteral("object"));
            QVERIFY(spec.inputSchema.value(QLatin1String("properties")).isObject());
            const bool noInputs = spec.inputSchema.value(QLatin1String("properties")).toObject().isEmpty();
            // A tool without inputs must leave "required" out altogether, and a tool with inputs
            // must have it. An empty list would not pass for the first kind.
            QCOMPARE(spec.inputSchema.contains(QLatin1String("required")), !noInputs);
        }
        // Compared as a list, so the order counts too: a tool that is added, renamed or moved
        // makes this fail until the names here follow.
        QCOMPARE(names,
            QStringList({ "list_sections", "read_page", "read_page_visual", "get_figure_caption", "search_paper",
                "get_user_selection", "read_section" }));
    }

    void answersCalls_data()
    {
        // The rows run against the six blocks of openPaper() and an empty outline. Each input is
        // the raw JSON of a call, so that missing, mistyped and out-of-range values can be written
        // as a model might send them.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("answer");

        QTest::newRow("unknown name, case differs")
            << "Read_Page" << QByteArray("{\"page\":1}") << "Error: unknown tool 'Read_Page'.";
        QTest::newRow("page 0") << "read_page" << QByteArray("{\"page\":0}") << "Error: invalid page 0.";
        // A page that is missing, fractional or given as text is read as -1, and the error then
        // quotes -1 instead of the value sent. A fraction is not rounded: 1.5 does not read page 1
        // or 2.
        QTest::newRow("page missing") << "read_page" << QByteArray("{}") << "Error: invalid page -1.";
        QTest::newRow("page fractional") << "read_page" << QByteArray("{\"page\":1.5}") << "Error: invalid page -1.";
        QTest::newRow("page as text") << "read_page" << QByteArray("{\"page\":\"2\"}") << "Error: invalid page -1.";
        QTest::newRow("page beyond the paper")
            << "read_page" << QByteArray("{\"page\":4}") << "Error: page 4 is out of range (paper has 3 pages).";
        // A whole number too large for an int is held at the largest int, 2147483647. It then
        // fails the range check as any other page past the end does.
        QTest::newRow("page far beyond the int range") << "read_page" << QByteArray("{\"page\":1e300}")
                                                       << "Error: page 2147483647 is out of range (paper has 3 pages).";
        // Shows how each kind of block is written: a heading gets "## ", a caption is set in
        // italics and brackets after a blank line, and a paragraph follows on the next line.
        // read_page puts no "[page 2]" marker in front, unlike read_section.
        QTest::newRow("page of heading, caption and paragraph")
            << "read_page" << QByteArray("{\"page\":2}")
            << "## Method\n\n_(Fig. 3: The pipeline)_\nWe train the model.";
        QTest::newRow("page without text")
            << "read_page" << QByteArray("{\"page\":3}")
            << "Page 3 has no extracted text. The page may be image-only; consider the vision-read tool.";
        QTest::newRow("blank query") << "search_paper" << QByteArray("{\"query\":\"  \"}")
                                     << "Error: query is required.";
        QTest::newRow("query of the wrong type")
            << "search_paper" << QByteArray("{\"query\":5}") << "Error: query is required.";
        // Finding nothing is a valid result and gives an empty array; only a blank or mistyped
        // query is an error.
        QTest::newRow("no match") << "search_paper" << QByteArray("{\"query\":\"zebra\"}") << "[]";
        QTest::newRow("blank label") << "get_figure_caption" << QByteArray("{\"label\":\" \"}")
                                     << "Error: label is required.";
        QTest::newRow("figure label in lower case") << "get_figure_caption" << QByteArray("{\"label\":\"fig. 3\"}")
                                                    << "{\"caption\":\"Fig. 3: The pipeline\",\"page\":2}";
        // "Figure" and "Fig." count as the same word. The paragraph on page 1 also starts with
        // "Figure 3", so this row shows as well that the caption block on page 2 is preferred to
        // it.
        QTest::newRow("figure label spelled out finds the short caption")
            << "get_figure_caption" << QByteArray("{\"label\":\"Figure 3\"}")
            << "{\"caption\":\"Fig. 3: The pipeline\",\"page\":2}";
        QTest::newRow("table label") << "get_figure_caption" << QByteArray("{\"label\":\"table 2\"}")
                                     << "{\"caption\":\"Table 2: Results\",\"page\":1}";
        // The number has to match as a whole: "Fig. 31" must not find "Fig. 3". A label that is
        // not found gives an empty caption and page 0, which is no page since answers count from
        // 1.
        QTest::newRow("a longer label is another figure")
            << "get_figure_caption" << QByteArray("{\"label\":\"Fig. 31\"}") << "{\"caption\":\"\",\"page\":0}";
        QTest::newRow("empty section id")
            << "read_section" << QByteArray("{\"section_id\":\"\"}") << "Error: section_id is required.";
        QTest::newRow("section without outline")
            << "read_section" << QByteArray("{\"section_id\":\"s1\"}")
            << "Error: TOC has not been generated. Ask the user to click 'Generate' in the TOC sidebar, or use "
               "read_page instead.";
        // The same missing outline is worded differently by the two tools: read_section starts
        // with "Error:", list_sections does not.
        QTest::newRow("outline not generated")
            << "list_sections" << QByteArray("{}")
            << "TOC has not been generated yet. Use read_page to fetch content by page number, or ask the user to "
               "click 'Generate' in the TOC sidebar first.";
        QTest::newRow("nothing selected") << "get_user_selection" << QByteArray("{}") << "{\"page\":0,\"text\":\"\"}";
    }

    void answersCalls()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, input);
        QFETCH(QString, answer);
        openPaper();
        // Parsing the bytes here keeps the JSON types, so a page sent as text or a query sent as a
        // number reaches the tool unconverted.
        const LlmToolCall call { QStringLiteral("c1"), name, QJsonDocument::fromJson(input).object() };
        QCOMPARE(tools().dispatch(call), answer);
    }

    void answersWithoutPaperOrOutline()
    {
        // Either pointer may be null, and each method then has to answer with text. Without a
        // paper, readPage() calls page 1 invalid; with a controller that has no document, the same
        // page is out of range of 0 pages.
        ChatTools none(nullptr, nullptr);
        QCOMPARE(none.listSections(), QStringLiteral("Error: TOC service unavailable."));
        QCOMPARE(none.readPage(1), QStringLiteral("Error: invalid page 1."));
        QCOMPARE(none.readSection(QStringLiteral("s1")), QStringLiteral("Error: paper or TOC unavailable."));
        QCOMPARE(none.searchPaper(QStringLiteral("x"), 10), QStringLiteral("Error: no paper loaded."));
        QCOMPARE(none.getFigureCaption(QStringLiteral("Figure 1")), QStringLiteral("Error: no paper loaded."));
        // Here "text" comes before "page", while a controller with nothing selected gives the keys
        // in alphabetical order. The strings are compared as they are, so the two forms are not
        // interchangeable in these tests.
        QCOMPARE(none.getUserSelection(), QStringLiteral("{\"text\":\"\",\"page\":0}"));
        // A controller with no document has no pages at all.
        QCOMPARE(tools().readPage(1), QStringLiteral("Error: page 1 is out of range (paper has 0 pages)."));
    }

    void selectionCarriesItsPage()
    {
        // The selection is set with a zero-based page, so 4 is answered as 5. The quotation marks
        // in the text must arrive escaped, or the answer would not be valid JSON.
        m_paper->setCurrentSelection(QStringLiteral("the \"key\" result"), 4);
        QCOMPARE(tools().getUserSelection(), QStringLiteral("{\"page\":5,\"text\":\"the \\\"key\\\" result\"}"));
        // A page of -1 means it is not known. It becomes 0 in the answer, and the text is still
        // given.
        m_paper->setCurrentSelection(QStringLiteral("text"), -1);
        QCOMPARE(tools().getUserSelection(), QStringLiteral("{\"page\":0,\"text\":\"text\"}"));
    }

    void captionBlocksWinOverParagraphs()
    {
        // The paragraph comes first and begins with the label in the very letters asked for, yet
        // the caption block three pages on is the answer. Its "FIGURE 2" also shows that case is
        // ignored.
        m_paper->blocks()->setBlocks({ block(1, 0, QStringLiteral("Figure 2. is cited first in this paragraph")),
            block(2, 3, QStringLiteral("FIGURE 2: A plot"), Block::Caption) });
        QCOMPARE(tools().getFigureCaption(QStringLiteral("Figure 2")),
            QStringLiteral("{\"caption\":\"FIGURE 2: A plot\",\"page\":4}"));
        // With no caption block left, a paragraph that begins with the label is accepted instead.
        // "Fig 2" without its stop finds "Figure 2." as well.
        m_paper->blocks()->setBlocks({ block(1, 0, QStringLiteral("Figure 2. is cited first in this paragraph")) });
        QCOMPARE(tools().getFigureCaption(QStringLiteral("Fig 2")),
            QStringLiteral("{\"caption\":\"Figure 2. is cited first in this paragraph\",\"page\":1}"));
    }

    void searchLimitsItsAnswers_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("count");
        // Zero, a negative number and a missing top_k all give the default of 10. Larger values
        // are capped at 50, and values in between, such as 3, are used as sent.
        QTest::newRow("top_k 0") << QByteArray("{\"query\":\"alpha\",\"top_k\":0}") << 10;
        QTest::newRow("top_k -5") << QByteArray("{\"query\":\"alpha\",\"top_k\":-5}") << 10;
        QTest::newRow("top_k 100") << QByteArray("{\"query\":\"alpha\",\"top_k\":100}") << 50;
        QTest::newRow("top_k 3") << QByteArray("{\"query\":\"alpha\",\"top_k\":3}") << 3;
        QTest::newRow("top_k missing") << QByteArray("{\"query\":\"alpha\"}") << 10;
    }

    void searchLimitsItsAnswers()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, count);
        // Sixty blocks match, more than the cap of 50, so the count in each row comes from the
        // limit and not from running out of hits.
        BlockList blocks;
        for (int i = 1; i <= 60; ++i)
            blocks.append(block(i, i / 10, QStringLiteral("alpha beta %1").arg(i)));
        m_paper->blocks()->setBlocks(blocks);
        const LlmToolCall call { {}, QStringLiteral("search_paper"), QJsonDocument::fromJson(input).object() };
        QCOMPARE(jsonArray(tools().dispatch(call)).size(), count);
    }

    void searchCountsAndRanksMatches()
    {
        // The better match is put second on purpose, so the ranking cannot pass by keeping the
        // order of the blocks. The last two blocks, one without the word and one with no text,
        // must give no hit.
        m_paper->blocks()->setBlocks({ block(7, 0, QStringLiteral("The net result.")),
            block(8, 2, QStringLiteral("Net gains from the network and the net.")),
            block(9, 1, QStringLiteral("nothing here")), block(10, 1, QString()) });
        // The spaces around the query are dropped and case is ignored, so " NET " searches for
        // "net".
        const QJsonArray hits = jsonArray(tools().searchPaper(QStringLiteral(" NET "), 10));
        QCOMPARE(hits.size(), 2);
        const QJsonObject best = hits.at(0).toObject();
        QCOMPARE(best.value(QLatin1String("block_id")).toInt(), 8);
        QCOMPARE(best.value(QLatin1String("page")).toInt(), 3);
        // The score counts occurrences, also inside longer words: "Net", the start of "network"
        // and the final "net" make 3. Block 7 has one occurrence and comes second.
        QCOMPARE(best.value(QLatin1String("score")).toInt(), 3);
        QCOMPARE(
            best.value(QLatin1String("snippet")).toString(), QStringLiteral("Net gains from the network and the net."));
        QCOMPARE(hits.at(1).toObject().value(QLatin1String("block_id")).toInt(), 7);
        // Keys come out in alphabetical order.
        QVERIFY(tools()
                    .searchPaper(QStringLiteral("net"), 1)
                    .startsWith(QStringLiteral("[{\"block_id\":8,\"page\":3,\"score\":3,\"snippet\"")));
    }

    void snippetsCutAroundTheFirstMatch_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("expected");
        // The filler repeats the alphabet, so every position can be told from its neighbours and a
        // snippet cut one character off would show. "query" does not occur in it, which leaves the
        // inserted word as the single match.
        QString text(500, QLatin1Char('x'));
        for (int i = 0; i < text.size(); ++i)
            text[i] = QChar(u'a' + i % 26);
        QString at100 = text;
        at100.replace(100, 5, QStringLiteral("QUERY"));
        // A snippet takes 60 characters on each side of the match: from 100 - 60 = 40, a length of
        // 60 + 5 + 60 = 125. Dots mark each side where text was left out.
        QTest::newRow("inside") << 100 << QStringLiteral("...") + at100.mid(40, 125) + QStringLiteral("...");
        QString at30 = text;
        at30.replace(30, 5, QStringLiteral("QUERY"));
        // Only 30 characters stand before the match, so the snippet starts at the beginning of the
        // text, without leading dots, and ends at 30 + 5 + 60 = 95.
        QTest::newRow("near the start") << 30 << at30.left(95) + QStringLiteral("...");
        QString at470 = text;
        at470.replace(470, 5, QStringLiteral("QUERY"));
        // The snippet starts at 470 - 60 = 410. Its end would lie at 535, past the 500 characters,
        // so it stops with the text and has no closing dots.
        QTest::newRow("near the end") << 470 << QStringLiteral("...") + at470.mid(410);
    }

    void snippetsCutAroundTheFirstMatch()
    {
        QFETCH(int, position);
        QFETCH(QString, expected);
        // The text is built a second time because a row carries just the position and the expected
        // snippet. This filler and the one in the data function have to stay the same.
        QString text(500, QLatin1Char('x'));
        for (int i = 0; i < text.size(); ++i)
            text[i] = QChar(u'a' + i % 26);
        text.replace(position, 5, QStringLiteral("QUERY"));
        m_paper->blocks()->setBlocks({ block(1, 0, text) });
        // The query is in lower case while the text has "QUERY"; the snippet must keep the letters
        // of the text.
        const QJsonArray hits = jsonArray(tools().searchPaper(QStringLiteral("query"), 10));
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits.at(0).toObject().value(QLatin1String("snippet")).toString(), expected);
    }

    void listsTheOutline()
    {
        // Page indexes 0 and 3 are listed as 1 and 4. A section without a page is still listed,
        // with a JSON null rather than a number the model might try to read.
        m_toc->setOutline({ section(QStringLiteral("s1"), 1, QStringLiteral("Intro"), 1, 0),
            section(QStringLiteral("s1.1"), 2, QStringLiteral("Scope \"and\" aims"), 2, 3),
            section(QStringLiteral("s2"), 1, QStringLiteral("Unplaced"), -1, Section::Unplaced) });
        QCOMPARE(tools().listSections(),
            QStringLiteral("[{\"id\":\"s1\",\"level\":1,\"page\":1,\"title\":\"Intro\"},"
                           "{\"id\":\"s1.1\",\"level\":2,\"page\":4,\"title\":\"Scope \\\"and\\\" aims\"},"
                           "{\"id\":\"s2\",\"level\":1,\"page\":null,\"title\":\"Unplaced\"}]"));
    }

    void readsSections_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        // Section s1 goes on through s1.1 and s1.2, because deeper sections belong to it, and
        // stops at s2, the next one of its own level. A page marker is written where the text
        // moves to another page, so "Sub two" on the same page gets none.
        QTest::newRow("with its subsections") << "s1"
                                              << "# Intro\n\n[page 1]\n\n## Intro\nA.\nB.\n\n[page 2]\n\n## "
                                                 "Sub one\nC.\n\n## Sub two\nD.";
        QTest::newRow("a subsection alone") << "s1.1"
                                            << "# Sub one\n\n[page 2]\n\n## Sub one\nC.";
        QTest::newRow("the last section runs to the end") << "s2"
                                                          << "# End\n\n[page 3]\n\n## End\nE.";
        QTest::newRow("unknown id") << "s9"
                                    << "Error: section 's9' not found in the TOC.";
        // An id has to match to the letter, and the space in front is enough to miss. Titles are
        // more forgiving: two rows down, case and extra spaces make no difference.
        QTest::newRow("id compared exactly") << " s1"
                                             << "Error: section ' s1' not found in the TOC.";
        QTest::newRow("by its title") << "Sub one"
                                      << "# Sub one\n\n[page 2]\n\n## Sub one\nC.";
        QTest::newRow("by its title, in other letters and spacing") << " sub  ONE "
                                                                    << "# Sub one\n\n[page 2]\n\n## Sub one\nC.";
        // The system prompt lists sections in this form, so a model may copy the whole line, dash
        // and page included, as the name.
        QTest::newRow("by its title and page as the prompt lists it") << "- p.2 Sub two"
                                                                      << "# Sub two\n\n[page 2]\n\n## Sub two\nD.";
        QTest::newRow("by its title, then its page") << "End (p.3)"
                                                     << "# End\n\n[page 3]\n\n## End\nE.";
        // A page given with a title must be right. "End" is on page 3, so asking for it on page 1
        // finds nothing instead of falling back to the title alone.
        QTest::newRow("a title on another page") << "p.1 End"
                                                 << "Error: section 'p.1 End' not found in the TOC.";
        // The section has page index 2 but no start block, so the text is taken from the top of
        // page 3. The remark in brackets tells the model that the opening lines may belong to the
        // section before.
        QTest::newRow("no start block, read from its page")
            << "s3"
            << "# Dangling\n(Found by its page only: the text below starts at the top of page 3, where this section "
               "begins, and may open with the end of the section before it.)\n\n[page 3]\n\n## End\nE.";
    }

    void readsSections()
    {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        m_paper->blocks()->setBlocks({ block(1, 0, QStringLiteral("Intro"), Block::Heading),
            block(2, 0, QStringLiteral("A.")), block(3, 0, QStringLiteral("B.")),
            block(4, 1, QStringLiteral("Sub one"), Block::Heading), block(5, 1, QStringLiteral("C.")),
            block(6, 1, QStringLiteral("Sub two"), Block::Heading), block(7, 1, QStringLiteral("D.")),
            block(8, 2, QStringLiteral("End"), Block::Heading), block(9, 2, QStringLiteral("E.")) });
        // Sections s1 and s1.1 to s2 are tied to the heading blocks 1, 4, 6 and 8. The last one is
        // tied to none and shares its page with s2, which must still be read to the end of that
        // page.
        m_toc->setOutline({ section(QStringLiteral("s1"), 1, QStringLiteral("Intro"), 1),
            section(QStringLiteral("s1.1"), 2, QStringLiteral("Sub one"), 4, 1),
            section(QStringLiteral("s1.2"), 2, QStringLiteral("Sub two"), 6, 1),
            section(QStringLiteral("s2"), 1, QStringLiteral("End"), 8, 2),
            section(QStringLiteral("s3"), 1, QStringLiteral("Dangling"), -1, 2) });
        QCOMPARE(tools().readSection(id), expected);
    }

    // The next section is not found among the paragraphs shown (the paper
    // was segmented after the outline was made): the section ends with the
    // page before the next one's, or with the page they share; it does not
    // run on through the next section's text.
    void sectionEndsBeforeTheNextOnesPage_data()
    {
        QTest::addColumn<int>("nextPage");
        QTest::addColumn<QString>("expected");
        // The next section begins at page index 1, so s1 ends with the last block of page index 0,
        // "A2.".
        QTest::newRow("next section on a later page") << 1 << "# Intro\n\n[page 1]\n\n## Intro\nA.\nA2.";
        // Stopping at the page before would leave s1 no text at all here. It is read to the end of
        // the page both share instead.
        QTest::newRow("next section on the same page") << 0 << "# Intro\n\n[page 1]\n\n## Intro\nA.\nA2.";
        // With neither a block nor a page for the next section there is nothing to stop at, and s1
        // runs to the end of the paper.
        QTest::newRow("next section's page not known")
            << int(Section::Unplaced) << "# Intro\n\n[page 1]\n\n## Intro\nA.\nA2.\n\n[page 2]\nB.\n\n[page 3]\nC.";
    }

    void sectionEndsBeforeTheNextOnesPage()
    {
        QFETCH(int, nextPage);
        QFETCH(QString, expected);
        m_paper->blocks()->setBlocks({ block(1, 0, QStringLiteral("Intro"), Block::Heading),
            block(2, 0, QStringLiteral("A.")), block(3, 0, QStringLiteral("A2.")), block(4, 1, QStringLiteral("B.")),
            block(5, 2, QStringLiteral("C.")) });
        // The second section has -1 as its start block, so its page is the one thing left that can
        // mark the end of s1.
        m_toc->setOutline({ section(QStringLiteral("s1"), 1, QStringLiteral("Intro"), 1),
            section(QStringLiteral("s2"), 1, QStringLiteral("Gone"), -1, nextPage) });
        QCOMPARE(tools().readSection(QStringLiteral("s1")), expected);
    }

    // A section the outline could not tie to a paragraph of the current split
    // keeps its page: it is read from the top of that page up to where the
    // next section starts; without a page either, the model is told what it
    // can read instead.
    void sectionWithoutItsParagraphIsReadByItsPage_data()
    {
        QTest::addColumn<QList<Section>>("outline");
        QTest::addColumn<QString>("expected");
        const QString note = QStringLiteral("# Method\n(Found by its page only: the text below starts at the top of "
                                            "page 2, where this section begins, and may open with the end of the "
                                            "section before it.)\n");
        const Section intro = section(QStringLiteral("s1"), 1, QStringLiteral("Introduction"), 1, 0);
        // The section under test: no start block, but page index 1, which the answers call page 2.
        const Section method = section(QStringLiteral("s2"), 1, QStringLiteral("Method"), -1, 1);
        // Page 2 holds blocks 3 to 6. The next section starts at block 5, so blocks 3 and 4 are
        // read and the heading "Results" is left out.
        QTest::newRow("next section tied on the same page")
            << QList<Section> { intro, method, section(QStringLiteral("s3"), 1, QStringLiteral("Results"), 5, 1) }
            << note + QStringLiteral("\n[page 2]\nIntro ends here.\nWe recorded nights.");
        QTest::newRow("next section tied on a later page")
            << QList<Section> { intro, method, section(QStringLiteral("s3"), 1, QStringLiteral("Results"), 7, 2) }
            << note + QStringLiteral("\n[page 2]\nIntro ends here.\nWe recorded nights.\n\n## Results\nSleep helps.");
        // The answer is the same as in the row above, though found differently: there block 7 ends
        // the section, here the page of the next one does.
        QTest::newRow("next section untied on a later page")
            << QList<Section> { intro, method, section(QStringLiteral("s3"), 1, QStringLiteral("Results"), -1, 2) }
            << note + QStringLiteral("\n[page 2]\nIntro ends here.\nWe recorded nights.\n\n## Results\nSleep helps.");
        // The section at block 5 is one level deeper, so it is part of Method and does not end it.
        // No section of Method's own level follows, and the text goes on to page 3.
        QTest::newRow("a subsection tied within it")
            << QList<Section> { intro, method, section(QStringLiteral("s2.1"), 2, QStringLiteral("Results"), 5, 1) }
            << note
                + QStringLiteral("\n[page 2]\nIntro ends here.\nWe recorded nights.\n\n## Results\nSleep "
                                 "helps.\n\n[page 3]\nLater work.");
        // With no page to start from, nothing is read. The answer names other tools, so that the
        // model has a way to go on.
        QTest::newRow("page not known either")
            << QList<Section> { intro,
                   section(QStringLiteral("s2"), 1, QStringLiteral("Method"), -1, Section::Unplaced) }
            << QStringLiteral(
                   "Section 's2' (Method) is in the outline, but neither its paragraph nor its page could be "
                   "found in the paper as it is split now, so it cannot be read on its own. Use "
                   "search_paper with words of its title, or read_page.");
    }

    void sectionWithoutItsParagraphIsReadByItsPage()
    {
        QFETCH(QList<Section>, outline);
        QFETCH(QString, expected);
        m_paper->blocks()->setBlocks({ block(1, 0, QStringLiteral("Introduction"), Block::Heading),
            block(2, 0, QStringLiteral("Sleep helps memory.")), block(3, 1, QStringLiteral("Intro ends here.")),
            block(4, 1, QStringLiteral("We recorded nights.")), block(5, 1, QStringLiteral("Results"), Block::Heading),
            block(6, 1, QStringLiteral("Sleep helps.")), block(7, 2, QStringLiteral("Later work.")) });
        m_toc->setOutline(outline);
        QCOMPARE(tools().readSection(QStringLiteral("s2")), expected);
    }

    void sectionKeepsASplitParagraph()
    {
        m_paper->blocks()->setBlocks({ block(1, 0, QStringLiteral("Intro"), Block::Heading),
            block(2, 0, QStringLiteral("First half. Second half.")),
            block(3, 0, QStringLiteral("Next"), Block::Heading), block(4, 0, QStringLiteral("Later.")) });
        // Both sections are tied by id: s1 to block 1, s2 to block 3. Those two ids have to
        // survive the split of the block between them.
        m_toc->setOutline({ section(QStringLiteral("s1"), 1, QStringLiteral("Intro"), 1),
            section(QStringLiteral("s2"), 1, QStringLiteral("Next"), 3) });
        // The second half gets an id above every other block but stays in place.
        QVERIFY(m_paper->blocks()->splitBlock(1, 12));
        QVERIFY(m_paper->blocks()->blockAt(2)->id > 4);
        // The range of a section goes by the position of the blocks, not by their ids. The new
        // block has an id above 4, so taking the ids from 1 up to 3 would lose "Second half." here
        // and add it to s2 below.
        QCOMPARE(tools().readSection(QStringLiteral("s1")),
            QStringLiteral("# Intro\n\n[page 1]\n\n## Intro\nFirst half.\nSecond half."));
        QCOMPARE(tools().readSection(QStringLiteral("s2")), QStringLiteral("# Next\n\n[page 1]\n\n## Next\nLater."));
    }
    // Titles the prompt shows twice: the model is told what tells them
    // apart, and a title with its page finds the one.
    void sectionsSharingATitle_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // When two sections fit, the answer lists both with id, title and page and reads neither.
        // The pages differ here, so naming the title with its page is offered as one way to ask
        // again.
        QTest::newRow("a title on two pages")
            << "Results"
            << "Error: 2 sections answer to 'Results': 'r1' Results (p.1); 'r2' Results (p.2). Ask again with the "
               "title and its page as the table of contents shows it (for example 'p.1 Results'), or with the "
               "section's id.";
        // The page picks r2, whose two "Notes" are one level deeper and so are read along with it.
        QTest::newRow("the title with the page of the second")
            << "p.2 Results"
            << "# Results\n\n[page 2]\n\n## Results\nMain.\n\n## Notes\nN1.\n\n## Notes\nN2.";
        // The page may also follow the title and be spelled out as "page".
        QTest::newRow("the title with the page of the first") << "Results (page 1)"
                                                              << "# Results\n\n[page 1]\n\n## Results\nPilot.";
        // Both sections are on page 2, so a page could not separate them. The hint therefore
        // offers the id alone, and the next row shows that adding the page indeed changes nothing.
        QTest::newRow("a title twice on one page")
            << "Notes"
            << "Error: 2 sections answer to 'Notes': 'n1' Notes (p.2); 'n2' Notes (p.2). Ask again with the "
               "section's id.";
        QTest::newRow("a title twice on one page, with the page")
            << "p.2 Notes"
            << "Error: 2 sections answer to 'p.2 Notes': 'n1' Notes (p.2); 'n2' Notes (p.2). Ask again with the "
               "section's id.";
        QTest::newRow("the id tells them apart") << "n2"
                                                 << "# Notes\n\n[page 2]\n\n## Notes\nN2.";
    }

    void sectionsSharingATitle()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        m_paper->blocks()->setBlocks(
            { block(1, 0, QStringLiteral("Results"), Block::Heading), block(2, 0, QStringLiteral("Pilot.")),
                block(3, 1, QStringLiteral("Results"), Block::Heading), block(4, 1, QStringLiteral("Main.")),
                block(5, 1, QStringLiteral("Notes"), Block::Heading), block(6, 1, QStringLiteral("N1.")),
                block(7, 1, QStringLiteral("Notes"), Block::Heading), block(8, 1, QStringLiteral("N2.")) });
        // Each title is used by two sections: "Results" on two pages, "Notes" twice on the same
        // one. That gives one pair a page can settle and one that needs the id.
        m_toc->setOutline({ section(QStringLiteral("r1"), 1, QStringLiteral("Results"), 1, 0),
            section(QStringLiteral("r2"), 1, QStringLiteral("Results"), 3, 1),
            section(QStringLiteral("n1"), 2, QStringLiteral("Notes"), 5, 1),
            section(QStringLiteral("n2"), 2, QStringLiteral("Notes"), 7, 1) });
        QCOMPARE(tools().readSection(name), expected);
    }

    // The paper's text shows the model each heading as it is printed ("## 2
    // Method"), while the outline's titles may be cleaned of their numbers:
    // a section is found by its heading with or without its number, and by
    // its number alone, in either outline; a name that fits two asks which,
    // and one that fits none reads no other section.
    void sectionsByThePrintedHeading_data()
    {
        QTest::addColumn<bool>("cleaned"); // the outline's titles without their numbers
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id"); // the section meant; empty for none
        QTest::addColumn<QString>("error"); // the answer when none is meant
        // Every name is asked of both outlines, one with numbers in its titles and one without,
        // and must find the same section in each.
        for (const bool cleaned : { false, true }) {
            const char *outline = cleaned ? "cleaned titles" : "numbered titles";
            // addRow() puts the kind of outline in front, which keeps the row names of the two
            // passes apart. The lambda has to return a reference, because the values are streamed
            // into the row it has just added.
            const auto row
                = [outline](const char *what) -> QTestData & { return QTest::addRow("%s: %s", outline, what); };
            row("the heading as printed") << cleaned << "2 Method"
                                          << "s2" << QString();
            row("the heading as the paper's text shows it") << cleaned << "## 2 Method"
                                                            << "s2" << QString();
            row("the title without its number") << cleaned << "method"
                                                << "s2" << QString();
            row("the number alone") << cleaned << "2"
                                    << "s2" << QString();
            row("the number with its stop") << cleaned << "2."
                                            << "s2" << QString();
            row("a subsection's number") << cleaned << "2.1"
                                         << "s2.1" << QString();
            // Two sections are titled "Results", so the title alone would be ambiguous; the number
            // 3 settles it. In the cleaned outline the number has to come from the printed heading
            // "3 Results".
            row("a number that tells two of one title apart") << cleaned << "3 Results"
                                                              << "s3" << QString();
            row("an appendix's number") << cleaned << "A.1"
                                        << "sA1" << QString();
            // The title exists, but under number 2. A wrong number is not ignored, since that
            // would read a section the model did not ask for.
            row("a title another number bears")
                << cleaned << "3 Method" << QString() << "Error: section '3 Method' not found in the TOC.";
            row("a number no heading bears")
                << cleaned << "4" << QString() << "Error: section '4' not found in the TOC.";
            // The error quotes the titles as the outline in use has them, so they differ between
            // the two passes: "3 Results" in one, "Results" in the other. The first title appears
            // twice, in the list and in the example.
            row("a title two sections bear")
                << cleaned << "Results" << QString()
                << QStringLiteral(
                       "Error: 2 sections answer to 'Results': 's3' %1 (p.3); 'sA1' %2 (p.4). Ask again with "
                       "the title and its page as the table of contents shows it (for example 'p.3 %1'), or "
                       "with the section's id.")
                       .arg(cleaned ? "Results" : "3 Results", cleaned ? "Results" : "A.1 Results");
        }
    }

    void sectionsByThePrintedHeading()
    {
        QFETCH(bool, cleaned);
        QFETCH(QString, name);
        QFETCH(QString, id);
        QFETCH(QString, error);
        // The heading blocks keep their numbers in both passes. With cleaned titles they are where
        // "2" or "A.1" is still printed, and a section leads to its heading through its start
        // block.
        m_paper->blocks()->setBlocks({ block(1, 0, QStringLiteral("1 Introduction"), Block::Heading),
            block(2, 0, QStringLiteral("We study sleep.")), block(3, 1, QStringLiteral("2 Method"), Block::Heading),
            block(4, 1, QStringLiteral("We train the model.")), block(5, 1, QStringLiteral("2.1 Data"), Block::Heading),
            block(6, 1, QStringLiteral("From a lab.")), block(7, 2, QStringLiteral("3 Results"), Block::Heading),
            block(8, 2, QStringLiteral("It works.")), block(9, 3, QStringLiteral("A.1 Results"), Block::Heading),
            block(10, 3, QStringLiteral("More runs.")) });
        // Gives "2 Method" for the numbered outline and "Method" for the cleaned one, so both
        // passes share the ids, levels and blocks below.
        const auto title = [cleaned](const char *number, const char *bare) {
            return cleaned ? QString::fromLatin1(bare) : QStringLiteral("%1 %2").arg(number, bare);
        };
        m_toc->setOutline({ section(QStringLiteral("s1"), 1, title("1", "Introduction"), 1, 0),
            section(QStringLiteral("s2"), 1, title("2", "Method"), 3, 1),
            section(QStringLiteral("s2.1"), 2, title("2.1", "Data"), 5, 1),
            section(QStringLiteral("s3"), 1, title("3", "Results"), 7, 2),
            section(QStringLiteral("sA1"), 1, title("A.1", "Results"), 9, 3) });
        const QString answer = tools().readSection(name);
        if (id.isEmpty()) {
            QCOMPARE(answer, error);
        } else {
            // Checked before the comparison, because two equal error answers would satisfy that
            // too. A section that was read starts with its title after "# ".
            QVERIFY(answer.startsWith(QLatin1String("# ")));
            // The text read by name is compared with the text read by id; the exact text of a
            // section is covered by the tests above.
            QCOMPARE(answer, tools().readSection(id));
        }
    }

    // A paper numbers its sections in Roman numerals and its subsections by
    // letter ("III. METHOD", "A. Data"), and ends a run-in heading with a
    // dot ("B. Setup."): a section is found by its number alone, with or
    // without its stop, and by its title with or without its number or its
    // closing dot, in either outline; a number two subsections bear asks which.
    void sectionsByRomanAndLetterNumbers_data()
    {
        QTest::addColumn<bool>("cleaned"); // the outline's titles without their numbers
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("answer"); // the section meant, or the start of the error
        for (const bool cleaned : { false, true }) {
            const char *outline = cleaned ? "cleaned titles" : "numbered titles";
            const auto row
                = [outline](const char *what) -> QTestData & { return QTest::addRow("%s: %s", outline, what); };
            // The heading is printed in capitals while the outline has "Method", so case must not
            // matter in this match either.
            row("the heading as the paper's text shows it") << cleaned << "## III. METHOD"
                                                            << "s3";
            row("a Roman number alone") << cleaned << "III"
                                        << "s3";
            row("a Roman number with its stop") << cleaned << "IV."
                                                << "s4";
            row("a lettered heading as printed") << cleaned << "A. Data"
                                                 << "sA";
            row("a lettered heading's title") << cleaned << "Data"
                                              << "sA";
            // The outline title is "Setup." even when cleaned of its letter, so the closing dot
            // has to be ignored for "Setup" to find it.
            row("a run-in heading without its dot") << cleaned << "Setup"
                                                    << "sB";
            row("a run-in heading with its letter, without its dot") << cleaned << "B. Setup"
                                                                     << "sB";
            row("a run-in heading as printed") << cleaned << "Setup."
                                               << "sB";
            // "Data" and "Ablations" are both lettered A, under different main sections. A letter
            // by itself cannot choose between them, so the model is asked which it means.
            row("a letter two subsections bear") << cleaned << "A"
                                                 << "Error: 2 sections answer to 'A'";
            row("a Roman number no heading bears") << cleaned << "II"
                                                   << "Error: section 'II' not found in the TOC.";
        }
    }

    void sectionsByRomanAndLetterNumbers()
    {
        QFETCH(bool, cleaned);
        QFETCH(QString, name);
        QFETCH(QString, answer);
        m_paper->blocks()->setBlocks({ block(1, 0, QStringLiteral("I. INTRODUCTION"), Block::Heading),
            block(2, 0, QStringLiteral("We study sleep.")), block(3, 1, QStringLiteral("III. METHOD"), Block::Heading),
            block(4, 1, QStringLiteral("We train the model.")), block(5, 1, QStringLiteral("A. Data"), Block::Heading),
            block(6, 1, QStringLiteral("From a lab.")), block(7, 1, QStringLiteral("B. Setup."), Block::Heading),
            block(8, 2, QStringLiteral("It runs.")), block(9, 2, QStringLiteral("IV. RESULTS"), Block::Heading),
            block(10, 3, QStringLiteral("It works.")), block(11, 3, QStringLiteral("A. Ablations"), Block::Heading),
            block(12, 3, QStringLiteral("Fewer layers.")) });
        // The number is passed with its stop, so the numbered title reads "III. Method", close to
        // how the heading is printed.
        const auto title = [cleaned](const char *number, const char *bare) {
            return cleaned ? QString::fromLatin1(bare) : QStringLiteral("%1 %2").arg(number, bare);
        };
        m_toc->setOutline({ section(QStringLiteral("s1"), 1, title("I.", "Introduction"), 1, 0),
            section(QStringLiteral("s3"), 1, title("III.", "Method"), 3, 1),
            section(QStringLiteral("sA"), 2, title("A.", "Data"), 5, 1),
            section(QStringLiteral("sB"), 2, title("B.", "Setup."), 7, 1),
            section(QStringLiteral("s4"), 1, title("IV.", "Results"), 9, 2),
            section(QStringLiteral("s4A"), 2, title("A.", "Ablations"), 11, 3) });
        const QString read = tools().readSection(name);
        // For an error the row holds just the beginning of the answer, so startsWith() is used and
        // the full answer is printed on failure. Otherwise the row holds an id, and reading by
        // name must give the same text as reading by that id.
        if (answer.startsWith(QLatin1String("Error")))
            QVERIFY2(read.startsWith(answer), qPrintable(read));
        else
            QCOMPARE(read, tools().readSection(answer));
    }

    // The model listed the outline earlier in the conversation; the outline
    // was replaced since (a structured split renames every section, a new
    // outline may give an id to another section). An id it took then names
    // the section of the same title and page in the outline that stands.
    void idsOfAReplacedOutline_data()
    {
        QTest::addColumn<QList<Section>>("outline");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        // This outline keeps the titles and pages of the first two sections listed earlier but has
        // new ids. It has no "Conclusion", which the third row of that list named.
        const QList<Section> structural { section(QStringLiteral("g1"), 1, QStringLiteral("Introduction"), 1, 0),
            section(QStringLiteral("g2"), 1, QStringLiteral("Method"), 4, 1) };
        const QString method
            = QStringLiteral("\n\n[page 2]\n\n## Method\n\n_(Fig. 3: The pipeline)_\nWe train the model.");
        // The old list gives s2 as "Method" on page 2, which is g2 now. The answer says so in
        // brackets, and that tells the model the id to use from here on.
        QTest::newRow("renamed by a structured split")
            << structural << "s2"
            << "# Method\n(Section 's2' is 'g2' in the table of contents that replaced the one listed before.)"
                + method;
        // The old title and page are still quoted, although no section fits them any more. The
        // error lists the sections that can be read, so the model need not ask for the outline
        // first.
        QTest::newRow("gone from the outline that stands")
            << structural << "s3"
            << "Error: section 's3' (Conclusion, p.3) is from a table of contents that has since been replaced, and "
               "the one that stands has no section of that title on that page. Its sections are: 'g1' Introduction "
               "(p.1); 'g2' Method (p.2). Ask again with one of these ids or titles.";
        // Which of the two it was, the title and page cannot tell.
        QTest::newRow("two sections of its title on its page in the outline that stands")
            << QList<Section> { structural.at(0), structural.at(1),
                   section(QStringLiteral("g3"), 2, QStringLiteral("Method"), 5, 1) }
            << "s2"
            << "Error: 2 sections answer to 's2': 'g2' Method (p.2); 'g3' Method (p.2). Ask again with the section's "
               "id.";
        // Here s2 exists again but belongs to "Tables", while "Method" has moved to s3. The model
        // took s2 from the old list, so the meaning it had there must win over the id in the
        // present outline.
        const QList<Section> regenerated { section(QStringLiteral("s1"), 1, QStringLiteral("Introduction"), 1, 0),
            section(QStringLiteral("s2"), 2, QStringLiteral("Tables"), 3, 0),
            section(QStringLiteral("s3"), 1, QStringLiteral("Method"), 4, 1) };
        QTest::newRow("its id now names another section")
            << regenerated << "s2"
            << "# Method\n(Section 's2' is 's3' in the table of contents that replaced the one listed before.)"
                + method;
        // Id, title and page agree in both outlines, so no remark about a replaced outline may
        // appear. "Tables" is a deeper section within this one, which is why its caption is part
        // of the text.
        QTest::newRow("control: the same section under its id")
            << regenerated << "s1"
            << "# Introduction\n\n[page 1]\n\n## Introduction\nFigure 3 is discussed below.\n\n_(Table 2: Results)_";
    }

    void idsOfAReplacedOutline()
    {
        QFETCH(QList<Section>, outline);
        QFETCH(QString, id);
        QFETCH(QString, expected);
        openPaper();
        // The conversation so far: a question, the model's call of list_sections, and the result
        // of that call. Both parts carry the id "c1", which ties the result to the tool that gave
        // it. The pages in the listed JSON count from one.
        const QList<LlmMessage> transcript {
            LlmMessage { QStringLiteral("user"), QStringLiteral("What is the method?"), {}, {} },
            LlmMessage { QStringLiteral("assistant"), {}, {},
                { LlmContentPart { LlmContentPart::Kind::ToolUse, {}, {}, QStringLiteral("c1"),
                    QStringLiteral("list_sections"), {} } } },
            LlmMessage { QStringLiteral("user"), {}, {},
                { LlmContentPart { LlmContentPart::Kind::ToolResult,
                    QStringLiteral(R"([{"id":"s1","level":1,"page":1,"title":"Introduction"},)"
                                   R"({"id":"s2","level":1,"page":2,"title":"Method"},)"
                                   R"({"id":"s3","level":1,"page":3,"title":"Conclusion"}])"),
                    {}, QStringLiteral("c1"), {}, {} } } },
        };
        m_toc->setOutline(outline);
        const LlmToolCall call { QStringLiteral("c2"), QStringLiteral("read_section"),
            QJsonObject { { QStringLiteral("section_id"), id } } };
        // The transcript goes in as a second argument, and it is the source of the old titles and
        // pages. The call being answered, "c2", is not part of it.
        QCOMPARE(tools().dispatch(call, transcript), expected);
    }

    // A new split left no paragraph on the section's page: it says so,
    // rather than reading the next section's text under its title.
    void sectionWhosePageHoldsNoText_data()
    {
        QTest::addColumn<QList<Section>>("outline");
        QTest::addColumn<QString>("expected");
        const Section intro = section(QStringLiteral("s1"), 1, QStringLiteral("Introduction"), 1, 0);
        // Method has page index 1 and no start block, and the blocks set below skip that page:
        // they lie on page indexes 0, 2 and 3.
        const Section method = section(QStringLiteral("s2"), 1, QStringLiteral("Method"), -1, 1);
        const QString nothing = QStringLiteral(
            "Section 's2' (Method) begins on page 2, but page 2 holds no text in the paper as it is split now, and no "
            "text of this section follows it before the next section. Use read_page_visual on page 2 to see what "
            "is there, or search_paper with words of its title.");
        // The next section starts at block 3, the first block after the empty page, so nothing is
        // left for Method. The answer says this and does not present the text of "Results" under
        // the wrong title.
        QTest::newRow("next section tied on the page after")
            << QList<Section> { intro, method, section(QStringLiteral("s3"), 1, QStringLiteral("Results"), 3, 2) }
            << nothing;
        // Without a start block, the page of the next section sets the same limit, and the answer
        // must not differ.
        QTest::newRow("next section untied on the page after")
            << QList<Section> { intro, method, section(QStringLiteral("s3"), 1, QStringLiteral("Results"), -1, 2) }
            << nothing;
        // The next section begins at page index 3, so the text on page index 2 lies before it and
        // is read. The remark explains why the text starts on page 3 when the section is listed on
        // page 2.
        QTest::newRow("its text on a page before the next section's")
            << QList<Section> { intro, method, section(QStringLiteral("s3"), 1, QStringLiteral("Later"), -1, 3) }
            << QStringLiteral("# Method\n(Found by its page only: page 2, where this section begins, holds no text in "
                              "the paper as it is split now; the text below follows that page, up to the next "
                              "section.)\n\n[page 3]\n\n## Results\nSleep helps.");
    }

    void sectionWhosePageHoldsNoText()
    {
        QFETCH(QList<Section>, outline);
        QFETCH(QString, expected);
        m_paper->blocks()->setBlocks({ block(1, 0, QStringLiteral("Introduction"), Block::Heading),
            block(2, 0, QStringLiteral("Sleep helps memory.")), block(3, 2, QStringLiteral("Results"), Block::Heading),
            block(4, 2, QStringLiteral("Sleep helps.")), block(5, 3, QStringLiteral("Later work.")) });
        m_toc->setOutline(outline);
        QCOMPARE(tools().readSection(QStringLiteral("s2")), expected);
    }

    // The reader joins a heading onto the paragraph before it, on a page
    // that holds another heading of the same title: the section starts at
    // the joined paragraph, in the outline pane and for the chat, and the
    // section before ends where it did.
    void sectionStaysAtItsJoinedHeading()
    {
        // A real TocService takes the place of the stub, because the test is about the outline
        // following a change to the blocks. It is a local object, so it is gone before cleanup()
        // destroys the controller it points to.
        TocService toc(nullptr, m_paper.get());
        QVERIFY(openPaperAndWait(m_paper.get(), QUrl::fromLocalFile(m_pdf)));
        QVERIFY(m_paper->applyStructuredBlocks(m_paper->paperId(),
            { block(1, 0, QStringLiteral("Introduction"), Block::Heading),
                block(2, 0, QStringLiteral("Sleep helps memory.")),
                block(3, 1, QStringLiteral("A pilot study was mixed.")),
                block(4, 1, QStringLiteral("Results"), Block::Heading),
                block(5, 1, QStringLiteral("We found that sleep helps.")),
                block(6, 1, QStringLiteral("Discussion"), Block::Heading),
                block(7, 1, QStringLiteral("Results"), Block::Heading),
                block(8, 1, QStringLiteral("Sleep helped everyone.")),
                block(9, 2, QStringLiteral("Conclusion"), Block::Heading), block(10, 2, QStringLiteral("Sleep.")) }));
        // Adopted after the blocks are in place, as the start ids refer to them. Sections g2 and
        // g4 have the same title and the same page, so title and page alone could not tell which
        // heading was joined.
        toc.adoptStructuredOutline({ section(QStringLiteral("g1"), 1, QStringLiteral("Introduction"), 1, 0),
            section(QStringLiteral("g2"), 1, QStringLiteral("Results"), 4, 1),
            section(QStringLiteral("g3"), 1, QStringLiteral("Discussion"), 6, 1),
            section(QStringLiteral("g4"), 2, QStringLiteral("Results"), 7, 1),
            section(QStringLiteral("g5"), 1, QStringLiteral("Conclusion"), 9, 2) });
        QCOMPARE(toc.sectionCount(), 5);

        // The argument is a position, not an id: position 2 is block 3, which takes in block 4,
        // the first "Results" heading. The joined paragraph keeps id 3.
        QVERIFY(m_paper->blocks()->mergeWithNext(2));
        // The start of g2 moves from the vanished block 4 to block 3. It must not jump to block 7,
        // the other heading with its title, which g4 still holds.
        QCOMPARE(toc.outline().at(1).startBlockId, 3);
        QCOMPARE(toc.outline().at(3).startBlockId, 7);
        const ChatTools chat(m_paper.get(), &toc);
        // The section before g2 now ends at block 3, the new start of g2, and so keeps exactly the
        // text of page 1.
        QCOMPARE(chat.readSection(QStringLiteral("g1")),
            QStringLiteral("# Introduction\n\n[page 1]\n\n## Introduction\nSleep helps memory."));
        // The joined block is a paragraph, so the old heading appears inside its line without the
        // "## ". The pilot study's sentence comes along because a section starts with a whole
        // block.
        QCOMPARE(chat.readSection(QStringLiteral("g2")),
            QStringLiteral("# Results\n\n[page 2]\nA pilot study was mixed. Results\nWe found that sleep helps."));
        QCOMPARE(chat.readSection(QStringLiteral("g4")),
            QStringLiteral("# Results\n\n[page 2]\n\n## Results\nSleep helped everyone."));
    }
};

QTEST_MAIN(TestChatTools)
#include "tst_chattools.moc"
