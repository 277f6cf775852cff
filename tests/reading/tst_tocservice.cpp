/*
 * Runs the outline service against a loopback HTTP server that plays the model, and checks what
 * the service shows, saves and asks for. Each test opens a PDF, gives it paragraphs with known
 * numbers and pages, starts an outline with generate() and waits for the status or the task
 * signal. It then compares the section list, the cache entry under model and prompt hash, and the
 * requests the server counted. The server's handler reads three fields of the fixture when a
 * request comes in, so a test steers the reply by setting them before it asks. Restarts are played
 * by flushing the caches and building a new paper controller and service, in that order.
 */
#include "chat/chattools.h"
#include "core/jsonsettingsformat.h"
#include "core/settings.h"
#include "leftwork.h"
#include "memorysecretstore.h"
#include "modelstandincase.h"
#include "modelstandinprogram.h"
#include "paper/blockcache.h"
#include "paper/blocklistmodel.h"
#include "paper/papercontroller.h"
#include "paperopenwait.h"
#include "pdffixtures.h"
#include "reading/outlineplacement.h"
#include "reading/shortsha256.h"
#include "reading/toccache.h"
#include "reading/tocmodel.h"
#include "reading/tocprompt.h"
#include "reading/tocservice.h"
#include "splithold.h"
#include "tasks/taskmanager.h"
#include "tasks/taskstore.h"
#include "testsupport.h"
#include "translationstandin.h"
#include "unreadablefile.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "testwaits.h"
#include <functional>
#include <memory>

using namespace TranslationStandIn;
using namespace Qt::StringLiterals;
using Response = LoopbackHttpServer::Response;
using Request = LoopbackHttpServer::Request;

// QTest carries data columns as QVariant, so the enum must be a known metatype before
// addColumn<Dialect> and QFETCH can use it.
Q_DECLARE_METATYPE(TranslationStandIn::Dialect)

namespace {

// Two top-level sections, the first with one child. Flattened depth first it gives Introduction,
// Motivation and Method, starting at paragraphs 1, 2 and 3; the section counts of 3 in the tests
// come from here.
const QString NestedAnswer
    = QStringLiteral(R"({"sections":[{"id":"s1","level":1,"title":"Introduction","start_block":1,"children":[)"
                     R"({"id":"s1.1","level":2,"title":"Motivation","start_block":2,"children":[]}]},)"
                     R"({"id":"s2","level":1,"title":"Method","start_block":3,"children":[]}]})");

// Fills the fields by position, so the order here must follow the struct. The page counts from 0,
// and startText is left empty; the one test that needs it sets it afterwards.
Section section(const QString &id, int level, const QString &title, int block, int page)
{
    return Section { id, level, title, block, page };
}

// A split of the paper: its paragraphs in order, on their pages, numbered from 1.
BlockList splitOf(const QList<std::pair<int, QString>> &paragraphs)
{
    // Pages count from 0 here, as in the blocks themselves. The kind is left at its default, so a
    // test that needs headings has to mark them on the result.
    BlockList blocks;
    for (const auto &[page, text] : paragraphs) {
        Block b;
        // The size is read before the append, so the first paragraph gets 1 and the numbers run
        // without gaps.
        b.id = int(blocks.size()) + 1;
        b.ord = b.id;
        b.page = page;
        b.text = text;
        blocks.append(b);
    }
    return blocks;
}

// Keeps the flat order of the list, in which a child follows its parent, so one comparison checks
// both the titles and their order.
QStringList titles(const QList<Section> &sections)
{
    QStringList list;
    for (const Section &s : sections)
        list << s.title;
    return list;
}

} // namespace

// The fixture behind all the tests. Members used but not declared here, such as m_paper,
// m_settings and m_server, come from the ModelStandInCase base. The service is built on raw
// pointers to the settings and the paper, so it has to be gone before either is replaced.
class TestTocService : public QObject, private ModelStandInCase
{
    Q_OBJECT

private:
    // Built on m_settings and m_paper, and rebuilt for each test and on each reopen.
    std::unique_ptr<TocService> m_service;
    // Watches the model that m_service owns, so it must be reset before the service is.
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    // The whole text the model is to answer with. The handler reads it when the request arrives,
    // so a test may change it any time before that.
    QString m_answer;
    // Checked before m_fail in the handler: with both set, the request stalls instead of failing.
    bool m_stall = false;
    bool m_fail = false;

    // The model name is half of the key an outline is saved under. Lookups in the cache elsewhere
    // use the same "tm" and would find nothing if it changed here alone.
    void configure(Dialect dialect) { configureModel(dialect, QStringLiteral("tm")); }

    // Drops the tester first, since it still points at the old service's model. The new tester
    // stays attached through the whole test, so a wrong row or reset signal from the section model
    // fails the test in which it happens.
    void makeService()
    {
        m_tester.reset();
        m_service = std::make_unique<TocService>(m_settings.get(), m_paper.get());
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_service->sections(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    // Opens the PDF and gives it paragraphs with ids 1, 2, ... on the given pages.
    bool openWithParagraphs(const QString &file, const QList<int> &pages)
    {
        // Gives false if the paper does not open or the split is not taken, so callers wrap it in
        // QVERIFY and stop there. The quotes in the paragraph text make the request body escape
        // something in each test that uses this helper.
        if (!openPaperAndWait(m_paper.get(), QUrl::fromLocalFile(file)))
            return false;
        BlockList blocks;
        for (int i = 0; i < pages.size(); ++i) {
            Block b;
            b.id = i + 1;
            b.ord = i + 1;
            b.page = pages.at(i);
            b.text = QStringLiteral("Paragraph %1 with \"quoted\" text.").arg(i + 1);
            blocks.append(b);
        }
        // Replaces whatever split the paper had from opening, so the numbers 1, 2, ... are the
        // ones in force when the model is asked.
        return m_paper->applyStructuredBlocks(m_paper->paperId(), blocks);
    }

    // Plays a restart of the program. Tester, service and paper go in that order, so nothing is
    // left pointing at a destroyed object. The settings object stays, and with it the model a test
    // has chosen. Callers that expect an outline back flush the cache first.
    void reopen(const QString &file)
    {
        m_tester.reset();
        m_service.reset();
        m_paper = std::make_unique<PaperController>();
        // The service is attached before the paper opens, so it meets the saved outline through
        // the opening itself, as a freshly started program would.
        makeService();
        QVERIFY(openPaperAndWait(m_paper.get(), QUrl::fromLocalFile(file)));
    }

    QList<Section> shown() const { return m_service->sections()->sections(); }

    // The paragraph numbers the shown sections start at, in list order. A section with no
    // paragraph of its own in the current split counts as -1.
    QList<int> starts() const
    {
        QList<int> list;
        for (const Section &s : shown())
            list << s.startBlockId;
        return list;
    }

    // The sections shown start at `expected` and the chat's section reader
    // reads what `reads` checks, now and once the paper is opened again
    // from its saved split and outline.
    void holdsOnceReopened(const QString &file, const QList<int> &expected, const std::function<void()> &reads)
    {
        // Both checks run twice, on the live objects and on rebuilt ones, so a section placed
        // rightly in memory but saved wrongly is caught.
        QCOMPARE(starts(), expected);
        reads();
        // A failed QCOMPARE inside reads() returns from that callback alone. Without this check
        // the test would go on to reopen the paper and report later failures that hide the first.
        if (QTest::currentTestFailed())
            return;
        // Taken before the controller is replaced; the comparison after reopening shows that the
        // saved split came back with as many paragraphs.
        const int blockCount = m_paper->blockCount();
        // The outline and the split are saved by two separate caches. Both must be on disk before
        // reopen() builds objects that read them.
        m_service->flushCache();
        m_paper->cache()->flush();
        reopen(file);
        QCOMPARE(m_service->source(), TocService::Llm);
        QCOMPARE(m_paper->blockCount(), blockCount);
        QCOMPARE(starts(), expected);
        reads();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(writePapers(QStringLiteral("first.pdf"), 3, 1)); }

    // Puts the three steering fields back to their defaults, since QTest runs all tests on one
    // object and a value set by one would reach the next. Stored tasks are removed for the same
    // reason.
    void init()
    {
        TaskStore::remove();
        m_answer = NestedAnswer;
        m_stall = false;
        m_fail = false;
        // Captures the fixture, not copies of the fields, so later changes to the answer or the
        // flags count for later requests.
        const auto answer = [this](const Request &) {
            if (m_stall)
                return Response::stall();
            if (m_fail)
                return Response::json(500, R"({"error":{"message":"overloaded"}})");
            // The answer comes in two pieces, cut wherever the middle falls: 7 characters would go
            // as 3 and 4. Neither half of a JSON object parses alone, so the service has to join
            // the stream before it reads the outline.
            const qsizetype half = m_answer.size() / 2;
            return stream(m_dialect, { m_answer.left(half), m_answer.mid(half) });
        };
        // Comes before makeService(), which hands the settings and the paper on to the service.
        QVERIFY(startCase(answer, { TocCache().directory() }));
        makeService();
        configure(Dialect::Anthropic);
    }

    // The reverse of init(): tester, then service, and only then the base's objects that the
    // service points to.
    void cleanup()
    {
        m_tester.reset();
        m_service.reset();
        stopCase();
    }

    void cleanupTestCase() { MemorySecretStore::uninstall(); }

    // The outline asked for as the paper is split again begins while the
    // split runs: it waits for the split and sends the paragraphs it gives,
    // rather than failing as if no paper were open.
    void anOutlineWaitsForASplitUnderWay()
    {
        // These three paragraphs are replaced by the split that runs next. They give the paper a
        // split to begin with, so the outline could wrongly be made from stale text.
        QVERIFY(openWithParagraphs(m_first, { 0, 0, 2 }));
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        QSignalSpy finished(&tasks, &TaskManager::taskFinished);
        // Keeps the split from finishing until release(). It is made before the split is asked
        // for, so the two zero counts below are taken while the split is still under way.
        SplitHold hold;
        QVERIFY(askedAsTheSplitBegins(*m_paper, tasks, [this] { m_service->generate(); }));
        // Still waiting: the task has neither failed nor succeeded, and nothing has gone to the
        // model.
        QCOMPARE(finished.count(), 0);
        QCOMPARE(m_server->requestCount(), 0);

        hold.release();
        QVERIFY(finished.wait(TestWaits::SlowMs));
        // The second argument of taskFinished says whether the task succeeded; the third, used in
        // other tests, is the message for the reader.
        QCOMPARE(finished.first().at(1).toBool(), true);
        QCOMPARE(m_service->status(), TocService::Done);
        QCOMPARE(m_server->requestCount(), 1);
        const QJsonArray sent = QJsonDocument::fromJson(userText(m_server->requests().first()).toUtf8())
                                    .object()
                                    .value(QStringLiteral("blocks"))
                                    .toArray();
        // Without this, a split that came out empty would compare 0 with 0 below, and there would
        // be no first block to read.
        QVERIFY(m_paper->blockCount() > 0);
        // Compared with the paper's own count and not with 3, since the paragraphs sent must be
        // those of the finished split.
        QCOMPARE(sent.size(), m_paper->blockCount());
        QCOMPARE(sent.first().toObject().value(QStringLiteral("text")).toString(), m_paper->blocks()->blockAt(0)->text);
    }

    // Both streaming formats run through the same body, so the outline must not depend on how the
    // pieces of the answer are wrapped.
    void buildsTheOutlineAndBringsItBack_data()
    {
        QTest::addColumn<Dialect>("dialect");
        QTest::newRow("anthropic events") << Dialect::Anthropic;
        QTest::newRow("openai chunks") << Dialect::OpenAi;
    }

    // Follows one outline through its life: asked for, shown, saved, brought back by a reopened
    // paper, then hidden when the model in the settings differs from the one it was made with.
    void buildsTheOutlineAndBringsItBack()
    {
        QFETCH(Dialect, dialect);
        configure(dialect);
        QVERIFY(openWithParagraphs(m_first, { 0, 0, 2 }));
        const QString paperId = m_paper->paperId();
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        // Both spies are attached before generate(), so no signal can slip past them.
        QSignalSpy finished(&tasks, &TaskManager::taskFinished);
        QSignalSpy sectionsChanged(m_service.get(), &TocService::sectionsChanged);

        m_service->generate();
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().at(1).toBool(), true);
        QCOMPARE(m_service->status(), TocService::Done);
        QCOMPARE(m_service->source(), TocService::Llm);
        QCOMPARE(m_service->sectionCount(), 3);
        // One signal for three sections: the list is put in place once when the answer is
        // complete, not piece by piece as it streams.
        QCOMPARE(sectionsChanged.count(), 1);
        const QList<Section> sections = shown();
        QCOMPARE(titles(sections), (QStringList { "Introduction", "Motivation", "Method" }));
        QCOMPARE(sections.at(1).id, QStringLiteral("s1.1"));
        QCOMPARE(sections.at(1).level, 2);
        // The answer names paragraph 3 but no page. The page 2 checked next is taken from that
        // paragraph, the third entry of { 0, 0, 2 }.
        QCOMPARE(sections.at(2).startBlockId, 3);
        QCOMPARE(sections.at(2).startPage, 2);
        const QModelIndex third = m_service->sections()->index(2);
        QCOMPARE(third.data(TocModel::StartPageRole).toInt(), 2);
        // Motivation is at level 2 and is indented by 14. The start page role above hands out the
        // page counted from 0, as it is stored.
        QCOMPARE(m_service->sections()->index(1).data(TocModel::IndentRole).toInt(), 14);

        // One request: the built-in prompt, every paragraph with its 1-based page, temperature 0.
        QCOMPARE(m_server->requestCount(), 1);
        const Request request = m_server->requests().first();
        QCOMPARE(systemText(request), TocPrompt::builtIn());
        QCOMPARE(body(request).value(QStringLiteral("temperature")).toDouble(), 0.0);
        const QJsonArray sent
            = QJsonDocument::fromJson(userText(request).toUtf8()).object().value(QStringLiteral("blocks")).toArray();
        // The third paragraph lies on page 2 counted from 0 and is sent as page 3, so the model
        // sees page numbers as a reader would count them.
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent.at(2).toObject().value(QStringLiteral("block_id")).toInt(), 3);
        QCOMPARE(sent.at(2).toObject().value(QStringLiteral("page")).toInt(), 3);
        QCOMPARE(sent.at(0).toObject().value(QStringLiteral("text")).toString(),
            QStringLiteral("Paragraph 1 with \"quoted\" text."));

        // The outline outlives the program: the write is flushed at quit, and
        // the reopened paper shows it again without a request.
        m_service->flushCache();
        // Nothing may be left in memory only, as reopen() destroys this service and the new one
        // depends on what was written.
        QVERIFY(!m_service->cache()->hasUnsavedChanges());
        reopen(m_first);
        // The same file must yield the same id in a new controller, because saved outlines are
        // found by it.
        QCOMPARE(m_paper->paperId(), paperId);
        QCOMPARE(m_service->status(), TocService::Done);
        QCOMPARE(m_service->source(), TocService::Llm);
        QCOMPARE(titles(shown()), (QStringList { "Introduction", "Motivation", "Method" }));
        // Still the one request from before the reopening, so the outline came from the cache.
        QCOMPARE(m_server->requestCount(), 1);

        // Another model hides that outline until it is built again.
        m_settings->setModel(QStringLiteral("other"));
        // The model is part of the key, so the outline saved for "tm" is not found for "other".
        // The result is an empty, idle service and not a failure: having no outline yet is a
        // normal state.
        reopen(m_first);
        QCOMPARE(m_service->sectionCount(), 0);
        QCOMPARE(m_service->source(), TocService::NoSource);
        QCOMPARE(m_service->status(), TocService::Idle);
    }

    // The stand-in program a reader runs by hand answers the outline request
    // with an outline of the headings it finds, in the shape the request asks for.
    void buildsTheOutlineFromTheStandInProgram_data()
    {
        QTest::addColumn<Dialect>("dialect");
        QTest::newRow("anthropic events") << Dialect::Anthropic;
        QTest::newRow("openai chunks") << Dialect::OpenAi;
    }

    void buildsTheOutlineFromTheStandInProgram()
    {
        QFETCH(Dialect, dialect);
        // A server of its own with its own request log. Its address goes to configureModel(), so
        // the fixture's loopback server takes no part in this test.
        ModelStandInProgram program;
        QVERIFY2(program.start(), qPrintable(program.errorString()));
        configureModel(dialect, QStringLiteral("tm"), program.url());
        QVERIFY(openPaperAndWait(m_paper.get(), QUrl::fromLocalFile(m_first)));
        // A mix of numbered headings, a numbered subheading, one heading without a number and two
        // body sentences, so the program has to tell headings from text.
        const QStringList texts { "1 Introduction", "Sleep shapes memory in ways this paper measures over two nights.",
            "2 Method", "2.1 Participants", "Sixty volunteers slept in the laboratory under observation.",
            "References" };
        BlockList blocks;
        for (int i = 0; i < texts.size(); ++i) {
            Block b;
            b.id = i + 1;
            b.ord = i + 1;
            // The first three paragraphs go on page 0 and the rest on page 1. "2.1 Participants"
            // is the fourth, so its section must start at paragraph 4 on page 1.
            b.page = i < 3 ? 0 : 1;
            b.text = texts.at(i);
            blocks.append(b);
        }
        QVERIFY(m_paper->applyStructuredBlocks(m_paper->paperId(), blocks));

        m_service->generate();
        // Waits for either ending. A failure then shows at once as a message in the next
        // comparison instead of as a timeout that says nothing.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_service->status() == TocService::Done || m_service->status() == TocService::Failed, 10000);
        QCOMPARE(m_service->lastError(), QString());
        QCOMPARE(m_service->source(), TocService::Llm);
        const QList<Section> sections = shown();
        // The heading numbers are gone from the titles and the body sentences are left out. The
        // depth of "2.1" survives as level 2.
        QCOMPARE(titles(sections), (QStringList { "Introduction", "Method", "Participants", "References" }));
        QCOMPARE(sections.at(2).level, 2);
        QCOMPARE(sections.at(2).startBlockId, 4);
        QCOMPARE(sections.at(2).startPage, 1);
        QCOMPARE(program.requests().size(), 1);
    }

    // Each row stops at a different stage: no JSON at all, JSON that does not parse, no usable
    // list under "sections", and a list in which nothing has a title. The reader's message tells
    // the stages apart.
    void unusableAnswersKeepTheShownOutline_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("error");
        const QString noList = QStringLiteral(
            "The model's answer held no list of sections. Try again, or pick another model in Settings.");
        // The spaces around the sentence are part of the case: the log is expected to hold the
        // answer trimmed.
        QTest::newRow("prose only")
            << QStringLiteral("  Sorry, I cannot help.  ")
            << QStringLiteral("The model answered without an outline. Try again, or pick another model in Settings.");
        // The words in parentheses are the error text of Qt's JSON parser, passed on inside the
        // message.
        QTest::newRow("broken json")
            << QStringLiteral("{\"sections\": [}")
            << QStringLiteral("The model's outline could not be read (object is missing after a comma). Try again.");
        // An empty "sections" ends the search: the entry under "toc" is not taken in its place,
        // and the message is the same as for an answer without the key.
        QTest::newRow("empty sections") << QStringLiteral("{\"sections\": [], \"toc\": [\"A\"]}") << noList;
        QTest::newRow("unknown keys") << QStringLiteral("{\"headings\": [\"A\"]}") << noList;
        // An object without a title, a number and a null. The list exists, so this is not the "no
        // list" case, but no entry can become a section.
        QTest::newRow("untitled only")
            << QStringLiteral("{\"sections\": [{\"level\": 1}, 3, null]}")
            << QStringLiteral(
                   "The model's outline had no titled sections. Try again, or pick another model in Settings.");
    }

    // A failed outline must cost nothing: the outline already shown stays with its source, and
    // neither the cache nor the saved file changes.
    void unusableAnswersKeepTheShownOutline()
    {
        QFETCH(QString, answer);
        QFETCH(QString, error);
        configure(Dialect::OpenAi);
        QVERIFY(openWithParagraphs(m_first, { 0, 1 }));
        // Two sections, because a structural outline with a single heading would not be adopted
        // and there would be nothing to keep.
        const QList<Section> structural { section("g1", 1, "Intro", 1, 0), section("g2", 1, "End", 2, 1) };
        m_service->adoptStructuredOutline(structural);
        // Clears the pending write of the outline just adopted. Only then does the check for
        // unsaved changes at the end speak about the failed answer.
        m_service->flushCache();
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        QSignalSpy finished(&tasks, &TaskManager::taskFinished);

        m_answer = answer;
        // The answer goes to the log only.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("^TOC: the answer is not an outline: .* Model answer: ")
                + QRegularExpression::escape(answer.trimmed().left(40))));
        // The message announced above is also demanded: QTest fails the test if it never comes.
        // The pattern takes the first 40 characters of the trimmed answer, escaped because braces
        // and brackets have a meaning in regular expressions.
        m_service->generate();
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().at(1).toBool(), false);
        QCOMPARE(finished.first().at(2).toString(), error);
        QCOMPARE(m_service->status(), TocService::Failed);
        QCOMPARE(m_service->lastError(), error);
        QCOMPARE(titles(shown()), (QStringList { "Intro", "End" }));
        // Still the structural outline; the status has gone to Failed, but the source describes
        // what is shown and not the last attempt.
        QCOMPARE(m_service->source(), TocService::Structural);
        QVERIFY(!m_service->cache()->hasUnsavedChanges());
        QVERIFY(m_service->cache()->sectionsFor(QStringLiteral("tm"), shortSha256(TocPrompt::builtIn())).isEmpty());
    }

    // Three reasons to fail in turn: the server refuses, the settings are incomplete, no paper is
    // open. No TaskManager is set, so this also runs generate() on its own, without the task list.
    void replyErrorsAndReadiness()
    {
        QVERIFY(openWithParagraphs(m_first, { 0 }));
        m_fail = true;
        m_service->generate();
        QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), TocService::Failed, TestWaits::SlowMs);
        // The text of the server's 500 reply reaches the reader inside the message.
        QVERIFY(m_service->lastError().contains(QStringLiteral("overloaded")));

        m_settings->setApiKey(QString());
        QVERIFY(!m_settings->isConfigured());
        // Counted before the attempt. The message is checked right after generate() returns,
        // without waiting, and the unchanged count shows that no request was sent.
        const int before = m_server->requestCount();
        m_service->generate();
        QCOMPARE(
            m_service->lastError(), QStringLiteral("LLM is not configured. Open Settings to add a model and API key."));
        QCOMPARE(m_server->requestCount(), before);

        // The settings are complete again, so the missing paper is the one obstacle left for the
        // next attempt.
        configure(Dialect::Anthropic);
        m_paper->clear();
        m_service->generate();
        QCOMPARE(m_service->status(), TocService::Failed);
        QCOMPARE(m_service->lastError(), QStringLiteral("No paper open."));
    }

    // An outline taken from the paper's own structure outranks one made by a model, both on screen
    // and in the cache.
    void structuralOutlineReplacesModelOutlines()
    {
        QVERIFY(openWithParagraphs(m_first, { 0, 1, 2 }));
        m_service->generate();
        QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), TocService::Done, TestWaits::SlowMs);
        QCOMPARE(m_service->source(), TocService::Llm);

        // One heading is not an outline.
        m_service->adoptStructuredOutline({ section("g1", 1, "Only", 1, 0) });
        QCOMPARE(m_service->source(), TocService::Llm);

        const QList<Section> structural { section("g1", 1, "Abstract", 1, 0), section("g2", 2, "Results", 3, 2) };
        m_service->adoptStructuredOutline(structural);
        QCOMPARE(m_service->source(), TocService::Structural);
        QCOMPARE(titles(shown()), (QStringList { "Abstract", "Results" }));
        QCOMPARE(m_service->status(), TocService::Done);
        TocCache *cache = m_service->cache();
        // Adopting the structure removes the model's outline from the cache. The structure is
        // stored under two fixed keys in place of a model name and a prompt hash, so it does not
        // depend on the settings.
        QVERIFY(cache->sectionsFor(QStringLiteral("tm"), shortSha256(TocPrompt::builtIn())).isEmpty());
        QCOMPARE(cache->sectionsFor(TocCache::StructuralModel, TocCache::StructuralPrompt).size(), 2);

        // After a restart the paper's structure comes back, not the dropped model outline.
        m_service->flushCache();
        reopen(m_first);
        QCOMPARE(m_service->source(), TocService::Structural);
        QCOMPARE(titles(shown()), (QStringList { "Abstract", "Results" }));
    }

    // An outline file that cannot be read as the paper opens: the reader is
    // told which, why, and what becomes of an outline made now. A new outline
    // is shown; the write it brings goes beside the file, is said again, and
    // the file stays as it was.
    void unreadOutlineFileIsToldAndLeft()
    {
        QVERIFY(openWithParagraphs(m_first, { 0, 0, 2 }));
        m_service->generate();
        QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), TocService::Done, TestWaits::SlowMs);
        m_service->flushCache();
        const QString path = m_service->cache()->filePath();
        // Kept to compare byte for byte at the end. The check that it is not empty makes sure the
        // file had really been written, since two empty readings would also be equal.
        const QByteArray before = TestSupport::bytesIn(path);
        QVERIFY(!before.isEmpty());
        const QString told = QStringLiteral(
            "The saved outlines of this paper could not be read from %1 (Permission denied). They are left as they "
            "are; an outline made now is kept beside that file, and once the file can be read again it replaces the "
            "saved outline of the same model and prompt.")
                                 .arg(QDir::toNativeSeparators(path));
        {
            // The file can be read again when this guard leaves its scope. What has to happen
            // while it cannot be read therefore stays inside the braces.
            const UnreadableFile unreadable(path, UnreadableFile::Cause::NoPermission);
            // Makes sure the file really refuses to be read; otherwise the service would open it
            // normally and the test would prove nothing.
            QVERIFY(unreadable.isActive());
            reopen(m_first);
            QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), TocService::Failed, TestWaits::SlowMs);
            QCOMPARE(m_service->lastError(), told);
            QCOMPARE(m_service->sectionCount(), 0);

            m_service->generate();
            // The count is waited for first. The status is Failed already from the opening, so by
            // itself it could not tell that the new outline has landed.
            QTRY_COMPARE_WITH_TIMEOUT(m_service->sectionCount(), 3, TestWaits::SlowMs);
            QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), TocService::Failed, TestWaits::SlowMs);
            QCOMPARE(m_service->lastError(), told);
            // Kept beside the file counts as saved: nothing is left waiting in memory although the
            // main file could not be used.
            QTRY_VERIFY_WITH_TIMEOUT(!m_service->cache()->hasUnsavedChanges(), TestWaits::SlowMs);
            QVERIFY(QFile::exists(path + QStringLiteral(".held")));
        }
        // Checked after the guard is gone, because the file has to be readable for the comparison.
        QCOMPARE(TestSupport::bytesIn(path), before);
    }

    // Held outlines that cannot be read beside a readable outline file: the
    // file's outline is shown, and the status names the held file and says
    // that an outline made now waits in memory; once the held file reads and
    // a write takes the outlines in, the word goes. The paper's structure,
    // which replaces every outline, came after the held ones: they do not
    // come back over it.
    void unreadHeldOutlinesAreNamed()
    {
        QVERIFY(openWithParagraphs(m_first, { 0, 0, 2 }));
        m_service->generate();
        QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), TocService::Done, TestWaits::SlowMs);
        m_service->flushCache();
        const QString held = m_service->cache()->filePath() + QStringLiteral(".held");
        // Written by hand as a program that could not reach the main file would have left it, with
        // an outline for another model and prompt that can be told from the one just made.
        QFile file(held);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"entries":[{"model":"other","prompt":"p","sections":[{"title":"Held"}]}]})");
        // The text must be on disk before the file is made unreadable.
        file.close();
        const QString told = QStringLiteral(
            "Outlines waiting to join this paper's saved ones could not be read from %1 (Permission denied). That "
            "file is left as it is; an outline made now is kept beside it and joins the saved ones after it, once "
            "it can be read again.")
                                 .arg(QDir::toNativeSeparators(held));
        {
            // Only the held file is closed off. The main file still reads, so three sections are
            // shown although the status is Failed.
            const UnreadableFile heldLocked(held, UnreadableFile::Cause::NoPermission);
            QVERIFY(heldLocked.isActive());
            reopen(m_first);
            QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), TocService::Failed, TestWaits::SlowMs);
            QCOMPARE(m_service->lastError(), told);
            QCOMPARE(m_service->sectionCount(), 3);
        }
        // The held file reads again from here on, so the write brought on by flushCache() can take
        // it in. Adopting before that write settles the order: the structure is newer than the
        // held outline.
        m_service->adoptStructuredOutline({ section("g1", 1, "Abstract", 1, 0), section("g2", 2, "Results", 3, 2) });
        m_service->flushCache();
        QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), TocService::Done, TestWaits::SlowMs);
        QVERIFY(m_service->lastError().isEmpty());
        // Its content has been dealt with, so the file is gone. The entry for "other" is not in
        // the cache either, as the structure replaced it along with the model's outline.
        QVERIFY(!QFile::exists(held));
        QVERIFY(m_service->cache()->sectionsFor(QStringLiteral("other"), QStringLiteral("p")).isEmpty());
        QCOMPARE(m_service->cache()->sectionsFor(TocCache::StructuralModel, TocCache::StructuralPrompt).size(), 2);
    }

    // While a model outline is on its way, structural outlines offered to the service are not
    // shown. This is tried twice, once with the task still queued and once with the request
    // running.
    void structuralOutlineWaitsForAQueuedRequest()
    {
        QVERIFY(openWithParagraphs(m_first, { 0, 1 }));
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        // The server never answers, so the request stays under way until the test cancels it and
        // each check below meets a settled state.
        m_stall = true;
        m_service->generate();
        // Queued: its start is a queued call.
        m_service->adoptStructuredOutline({ section("g1", 1, "A", 1, 0), section("g2", 1, "B", 2, 1) });
        // Not adopted, although two sections would be enough: the request that has been asked for
        // goes first, even before it has started.
        QCOMPARE(m_service->sectionCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), TocService::Generating, TestWaits::SlowMs);
        m_service->adoptStructuredOutline({ section("g1", 1, "A", 1, 0), section("g2", 1, "B", 2, 1) });
        QCOMPARE(m_service->sectionCount(), 0);
        // The same paper's outline is not asked for twice.
        m_service->generate();
        // The second generate() joined no second task to the list; one outline per paper is under
        // way at a time.
        QCOMPARE(tasks.activeCount(), 1);

        QSignalSpy finished(&tasks, &TaskManager::taskFinished);
        m_service->cancel();
        // Checked without waiting: cancel() takes effect before it returns, and cancelling is not
        // reported as an error. The outlines offered in the meantime are not brought up
        // afterwards, so the list is still empty.
        QCOMPARE(m_service->status(), TocService::Idle);
        QCOMPARE(m_service->lastError(), QString());
        QCOMPARE(tasks.activeCount(), 0);
        QCOMPARE(m_service->sectionCount(), 0);
    }

    // The request belongs to the paper it was made for. Opening another paper drops it, while
    // editing the same paper leaves it running.
    void anotherPaperCancelsTheRequest()
    {
        QVERIFY(openWithParagraphs(m_first, { 0, 1 }));
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        m_stall = true;
        m_service->generate();
        QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), TocService::Generating, TestWaits::SlowMs);
        // Makes sure the request has reached the server, so there is a connection whose closing
        // can be checked at the end.
        QVERIFY(m_server->waitForRequests(1));

        // A paragraph edit is no paper switch.
        QVERIFY(m_paper->blocks()->removeBlock(1));
        QCOMPARE(m_service->status(), TocService::Generating);

        // The new paper comes up idle, with no task left over, as soon as it is open.
        QVERIFY(openWithParagraphs(m_second, { 0 }));
        QCOMPARE(m_service->status(), TocService::Idle);
        QCOMPARE(tasks.activeCount(), 0);
        // The connection is closed too, not just forgotten. That takes a turn of the event loop,
        // hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnectionCount(), 0, TestWaits::SlowMs);
    }

    // The paragraphs change while the model reads them: its sections are
    // placed on the pages of the paragraphs it was sent, shown and saved so,
    // and so again once the paper is opened anew.
    void outlineLandingOnAChangedSplit_data()
    {
        // The changes differ in what happens to the paragraph numbers the model was given: one
        // disappears, a new one comes in between, or none of them exists any longer.
        QTest::addColumn<QString>("change");
        QTest::newRow("join") << QStringLiteral("join");
        QTest::newRow("split") << QStringLiteral("split");
        QTest::newRow("new segmentation") << QStringLiteral("new segmentation");
    }

    void outlineLandingOnAChangedSplit()
    {
        QFETCH(QString, change);
        // Paragraphs 1 and 2 on the first page, 3 on the third; the answer
        // starts its sections at 1, 2 and 3.
        QVERIFY(openWithParagraphs(m_first, { 0, 0, 2 }));
        // Held back, the request has left with the old paragraphs but its answer has not come. The
        // wait for a held count of 1 makes sure the change below falls into that gap.
        m_server->hold();
        m_service->generate();
        QTRY_COMPARE_WITH_TIMEOUT(m_server->heldCount(), 1, TestWaits::SlowMs);

        BlockListModel *rows = m_paper->blocks();
        // Rows count from 0, so row 1 is paragraph 2. Joining it with the next one removes the
        // number that the third section starts at.
        if (change == QLatin1String("join")) {
            QVERIFY(rows->mergeWithNext(1)); // paragraph 3 is gone
        } else if (change == QLatin1String("split")) {
            QVERIFY(rows->splitBlock(0, 9));
        } else {
            // Other numbers and other pages: the heading of paragraph 3 now
            // opens the second page's paragraph 12.
            BlockList blocks;
            // None of 11, 12 and 13 was sent to the model, so the numbers 1, 2 and 3 in the answer
            // match nothing in the paper now open.
            for (const auto &[id, page] : { std::pair { 11, 0 }, { 12, 1 }, { 13, 2 } }) {
                Block b;
                b.id = id;
                b.ord = id;
                b.page = page;
                b.text = QStringLiteral("Segmented paragraph %1.").arg(id);
                blocks.append(b);
            }
            QVERIFY(m_paper->applyStructuredBlocks(m_paper->paperId(), blocks));
        }
        m_server->release();
        QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), TocService::Done, TestWaits::SlowMs);

        const auto pages = [](const QList<Section> &sections) {
            QList<int> list;
            for (const Section &s : sections)
                list << s.startPage;
            return list;
        };
        // The pages of the three paragraphs as they were sent. Looking up paragraph numbers in the
        // new split could not give this in the last case, where the sent numbers are gone.
        const QList<int> asked { 0, 0, 2 };
        QCOMPARE(pages(shown()), asked);
        // The saved copy must carry the same pages as the shown one, since it is what the reopened
        // paper below starts from.
        QCOMPARE(
            pages(m_service->cache()->sectionsFor(QStringLiteral("tm"), shortSha256(TocPrompt::builtIn()))), asked);
        m_service->flushCache();
        reopen(m_first);
        QCOMPARE(m_service->source(), TocService::Llm);
        QCOMPARE(pages(shown()), asked);
    }

    // The paper is segmented anew after the outline landed, or while the
    // model read it: the new split numbers its paragraphs afresh. The
    // outline finds its sections in the paragraphs shown, now and once the
    // paper is opened again, and the chat's section reader reads each
    // section's own text; a section the new split does not hold is read from its page.
    void sectionsFollowANewSplit_data()
    {
        QTest::addColumn<bool>("whileMade");
        QTest::newRow("after the outline landed") << false;
        QTest::newRow("while it was made") << true;
    }

    void sectionsFollowANewSplit()
    {
        QFETCH(bool, whileMade);
        QVERIFY(openPaperAndWait(m_paper.get(), QUrl::fromLocalFile(m_first)));
        // The first split keeps each heading in one paragraph with the text after it. Its numbers
        // 1 to 4 are those the answer below refers to.
        QVERIFY(m_paper->applyStructuredBlocks(m_paper->paperId(),
            splitOf({ { 0, u"1 Introduction Sleep helps memory."_s }, { 0, u"Motivation: we ask why."_s },
                { 1, u"2 Method We recorded twenty nights."_s }, { 1, u"The recordings were scored."_s } })));
        // The child section has no "children" key and is still accepted. Results starts at
        // paragraph 4, a plain sentence that has no paragraph of its own in the new split.
        m_answer
            = QStringLiteral(R"({"sections":[{"id":"s1","level":1,"title":"Introduction","start_block":1,"children":[)"
                             R"({"id":"s1.1","level":2,"title":"Motivation","start_block":2}]},)"
                             R"({"id":"s2","level":1,"title":"Method","start_block":3},)"
                             R"({"id":"s3","level":1,"title":"Results","start_block":4}]})");
        // Six paragraphs, again numbered from 1, so the old numbers still exist but mean other
        // text: 3 was the Method heading and is now "Sleep helps memory.". A section that merely
        // kept its number would look valid and read the wrong text.
        const BlockList anew = splitOf({ { 0, u"Sleep and memory"_s }, { 0, u"1 Introduction"_s },
            { 0, u"Sleep helps memory."_s }, { 0, u"Motivation: we ask why."_s }, { 1, u"2 Method"_s },
            { 1, u"We recorded twenty nights. The recordings were scored."_s } });
        if (whileMade) {
            m_server->hold();
            m_service->generate();
            QTRY_COMPARE_WITH_TIMEOUT(m_server->heldCount(), 1, TestWaits::SlowMs);
            QVERIFY(m_paper->applyStructuredBlocks(m_paper->paperId(), anew));
            m_server->release();
            QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), TocService::Done, TestWaits::SlowMs);
        } else {
            m_service->generate();
            QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), TocService::Done, TestWaits::SlowMs);
            // The place before the new split. Together with the 5 expected later it shows that the
            // section really moved.
            QCOMPARE(shown().at(2).startBlockId, 3);
            QVERIFY(m_paper->applyStructuredBlocks(m_paper->paperId(), anew));
        }

        // Introduction is now paragraph 2, Motivation 4 and Method 5. The sentence Results began
        // with now sits in the middle of paragraph 6, so that section has no start of its own and
        // gets -1.
        const QList<int> found { 2, 4, 5, -1 };
        // The tools are made anew on each call. The callback runs again after reopen(), when the
        // paper and the service are different objects, and older pointers would dangle.
        const auto readsItsOwnText = [this] {
            const ChatTools tools(m_paper.get(), m_service.get());
            // Introduction reads on through its child section and stops at Method, the next
            // section of its own level. Motivation, read by itself, gives its one paragraph.
            QCOMPARE(tools.readSection(u"s1"_s),
                u"# Introduction\n\n[page 1]\n1 Introduction\nSleep helps memory.\nMotivation: we ask why."_s);
            QCOMPARE(tools.readSection(u"s1.1"_s), u"# Motivation\n\n[page 1]\nMotivation: we ask why."_s);
            QCOMPARE(tools.readSection(u"s2"_s),
                u"# Method\n\n[page 2]\n2 Method\nWe recorded twenty nights. The recordings were scored."_s);
            // Its paragraph is not in the new split; its page is.
            QCOMPARE(tools.readSection(u"s3"_s),
                u"# Results\n(Found by its page only: the text below starts at the top of page 2, where this "
                u"section begins, and may open with the end of the section before it.)\n\n[page 2]\n2 Method\n"
                u"We recorded twenty nights. The recordings were scored."_s);
        };
        QCOMPARE(m_paper->blockCount(), int(anew.size()));
        holdsOnceReopened(m_first, found, readsItsOwnText);
    }

    // On a section's page the paragraph before its heading opens with the
    // section's word, as papers often have it ("Methods from earlier studies
    // ..." before "2 Method"). After a new split each section starts at its
    // heading, the chat's section reader reads its own text, and so once the
    // paper is opened again; the control's paragraphs open otherwise.
    void sectionsStartAtTheirHeadings_data()
    {
        // Two questions crossed: whether the text before a heading opens with the section's word,
        // and by which route the new split arrives. The control rows show the result does not hang
        // on that wording.
        QTest::addColumn<bool>("wordBeforeHeading");
        QTest::addColumn<QString>("newSplit");
        // The route is both part of the row's name and the value the test compares with, so its
        // spelling must agree with the comparison further down.
        for (const char *route : { "segmented anew, its outline too thin", "split again" }) {
            QTest::addRow("word before the heading, %s", route) << true << QString::fromLatin1(route);
            QTest::addRow("control, %s", route) << false << QString::fromLatin1(route);
        }
    }

    void sectionsStartAtTheirHeadings()
    {
        QFETCH(bool, wordBeforeHeading);
        QFETCH(QString, newSplit);
        // "Methods" and "Results" begin like the section titles but stand in the paragraph before
        // the heading. Matching on the opening word alone would start the section one paragraph
        // too early.
        const QString beforeMethod = wordBeforeHeading ? u"Methods from earlier studies relied on self-reports."_s
                                                       : u"Earlier studies relied on self-reports."_s;
        const QString beforeResults
            = wordBeforeHeading ? u"Results of a pilot study were mixed."_s : u"A pilot study was mixed."_s;
        // The new split cuts each heading from its sentence and numbers its
        // paragraphs afresh; the built-in splitter makes it of the paper.
        const QStringList headingTexts { u"1 Introduction"_s, u"2 Method"_s, u"3 Results"_s };
        // Nine paragraphs with the headings at 1, 4 and 8. Each trap sentence stands directly
        // before its heading, at 3 and 7.
        BlockList anew = splitOf({ { 0, headingTexts.at(0) }, { 0, u"Sleep helps memory."_s }, { 0, beforeMethod },
            { 0, headingTexts.at(1) }, { 0, u"We recorded twenty nights."_s },
            { 1, u"The recordings were scored by two raters."_s }, { 1, beforeResults }, { 1, headingTexts.at(2) },
            { 1, u"We found that sleep helps."_s } });
        // splitOf() leaves the kind at its default. The headings are marked here because the
        // section reader sets them off with "##", which the expected texts below contain.
        for (Block &b : anew)
            b.kind = headingTexts.contains(b.text) ? Block::Heading : Block::Paragraph;
        // The PDF is laid out from the same list, so the built-in splitter can arrive at this
        // split by itself. The lines of a page are placed at 100, 140, 180 and so on, far enough
        // apart to come out as separate paragraphs.
        QList<PdfFixtures::Page> pages(2);
        for (const Block &b : anew)
            pages[b.page].append({ 72, 100.0 + 40 * pages.at(b.page).size(), 10, b.text });
        // The two wordings produce different PDFs, so each has its own file name in the shared
        // directory.
        const QString pdf = m_dir.filePath(wordBeforeHeading ? u"headings-word.pdf"_s : u"headings-control.pdf"_s);
        QVERIFY(PdfFixtures::writeTextPdf(pdf, pages));
        QVERIFY(openPaperAndWait(m_paper.get(), QUrl::fromLocalFile(pdf)));

        // Made on a split that keeps each heading with its first sentence.
        QVERIFY(m_paper->applyStructuredBlocks(m_paper->paperId(),
            splitOf({ { 0, u"1 Introduction Sleep helps memory."_s }, { 0, beforeMethod },
                { 0, u"2 Method We recorded twenty nights."_s }, { 1, u"The recordings were scored by two raters."_s },
                { 1, beforeResults }, { 1, u"3 Results We found that sleep helps."_s } })));
        // The starts 1, 3 and 6 are the paragraphs of the first split that open with the three
        // headings.
        m_answer = QStringLiteral(R"({"sections":[{"id":"s1","level":1,"title":"Introduction","start_block":1},)"
                                  R"({"id":"s2","level":1,"title":"Method","start_block":3},)"
                                  R"({"id":"s3","level":1,"title":"Results","start_block":6}]})");
        m_service->generate();
        QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), TocService::Done, TestWaits::SlowMs);

        if (newSplit == "split again"_L1) {
            // The splitter works in the background, so the test waits until there are paragraphs
            // and extraction has ended; the count alone could be seen before the work is done.
            m_paper->rebuildBlocks();
            QTRY_VERIFY_WITH_TIMEOUT(m_paper->blockCount() > 0 && !m_paper->isExtracting(), TestWaits::SlowMs);
        } else {
            QVERIFY(m_paper->applyStructuredBlocks(m_paper->paperId(), anew));
            // One heading is too thin an outline to replace the model's. It is offered after the
            // new split, so the model's outline has to be carried over to paragraphs it was not
            // made on.
            m_service->adoptStructuredOutline({ section(u"g1"_s, 1, u"Introduction"_s, 1, 0) });
        }
        // Page and text but not the number: the two routes need not number their paragraphs alike.
        const auto texts = [](const BlockList &blocks) {
            QStringList list;
            for (const Block &b : blocks)
                list << QString::number(b.page) + u' ' + b.text;
            return list;
        };
        // Both routes must end in the same split, or the section texts expected below would not
        // apply to both.
        QCOMPARE(texts(m_paper->blocks()->blocks()), texts(anew));
        QCOMPARE(m_service->source(), TocService::Llm);

        // The expected starts are read from the split in force by looking for the heading texts,
        // so the test holds for whatever numbers the route has given.
        QList<int> headings;
        for (const Block &b : m_paper->blocks()->blocks()) {
            if (headingTexts.contains(b.text))
                headings << b.id;
        }
        // The sentence before a heading belongs to the section before it: Introduction ends with
        // the one about methods, Method with the one about results.
        const auto readsItsOwnText = [&] {
            const ChatTools tools(m_paper.get(), m_service.get());
            QCOMPARE(tools.readSection(u"s1"_s),
                u"# Introduction\n\n[page 1]\n\n## 1 Introduction\nSleep helps memory.\n"_s + beforeMethod);
            QCOMPARE(tools.readSection(u"s2"_s),
                u"# Method\n\n[page 1]\n\n## 2 Method\nWe recorded twenty nights.\n\n[page 2]\n"
                u"The recordings were scored by two raters.\n"_s
                    + beforeResults);
            QCOMPARE(
                tools.readSection(u"s3"_s), u"# Results\n\n[page 2]\n\n## 3 Results\nWe found that sleep helps."_s);
        };
        holdsOnceReopened(pdf, headings, readsItsOwnText);
    }

    // An outline saved by the version before, which kept each section's
    // opening words but not where on its page it stood, on a page with two
    // headings of one title. Put back on the split it was made on, it learns
    // where each stood; a new split that joins the first heading onto the
    // paragraph before starts that section there, not at the other heading.
    void outlineOfTheVersionBeforeFindsTheNearestHeading()
    {
        QVERIFY(openPaperAndWait(m_paper.get(), QUrl::fromLocalFile(m_first)));
        const QString paperId = m_paper->paperId();
        // "Results" stands twice on page 1, as paragraphs 3 and 6. Title and page cannot tell the
        // two sections apart; only their place on the page can.
        const BlockList made
            = splitOf({ { 0, u"Introduction"_s }, { 1, u"A pilot study was mixed across the groups."_s },
                { 1, u"Results"_s }, { 1, u"We found that sleep helps memory."_s }, { 1, u"Discussion"_s },
                { 1, u"Results"_s }, { 1, u"Sleep helped in every group."_s } });
        QVERIFY(m_paper->applyStructuredBlocks(paperId, made));
        // The split must be saved, so that the reopened paper comes up with the numbers the
        // outline below refers to.
        m_paper->cache()->flush();
        QList<Section> saved { section(u"s1"_s, 1, u"Introduction"_s, 1, 0), section(u"s2"_s, 1, u"Results"_s, 3, 1),
            section(u"s3"_s, 1, u"Discussion"_s, 5, 1), section(u"s3.1"_s, 2, u"Results"_s, 6, 1) };
        // Paragraphs are numbered from 1 and the list counts from 0, hence the minus one.
        for (Section &s : saved)
            s.startText = OutlinePlacement::openingOf(made.at(s.startBlockId - 1).text);
        {
            // A cache of its own writes the outline to the paper's file, past the service. It is
            // flushed and gone before reopen(), so the new service finds the outline there as if
            // an earlier run had left it.
            TocCache cache;
            cache.setPaper(paperId);
            cache.put(QStringLiteral("tm"), shortSha256(TocPrompt::builtIn()), saved);
            cache.flush();
        }
        reopen(m_first);
        QCOMPARE(m_service->source(), TocService::Llm);
        // On the split it was made on, each section keeps its number. Passing through this state
        // is what gives the sections their places, which the next split depends on.
        QCOMPARE(starts(), (QList<int> { 1, 3, 5, 6 }));

        BlockList joined
            = splitOf({ { 0, u"Introduction"_s }, { 1, u"A pilot study was mixed across the groups. Results"_s },
                { 1, u"We found that sleep helps memory."_s }, { 1, u"Discussion"_s }, { 1, u"Results"_s },
                { 1, u"Sleep helped in every group."_s } });
        // Moves the numbers to 21 to 26, so no old number exists in the new split and a right
        // result cannot come from an unchanged one.
        for (Block &b : joined)
            b.id = b.ord = 20 + b.id;
        QVERIFY(m_paper->applyStructuredBlocks(paperId, joined));
        // The first "Results" is now the end of paragraph 22, while 25 is a paragraph made of that
        // word alone. The second section must take 22, the nearer place, and leave 25 to the last
        // one.
        QCOMPARE(starts(), (QList<int> { 21, 22, 24, 25 }));
        const ChatTools tools(m_paper.get(), m_service.get());
        // The text begins with the whole joined paragraph, as a section starts at a paragraph and
        // not inside one, and it ends before Discussion at 24.
        QCOMPARE(tools.readSection(u"s2"_s),
            u"# Results\n\n[page 2]\nA pilot study was mixed across the groups. Results\n"
            u"We found that sleep helps memory."_s);
    }

    void resumerTakesOnlyTheOpenPaper()
    {
        QVERIFY(openWithParagraphs(m_first, { 0, 1 }));
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        const QString open = m_paper->paperId();
        TaskSpec spec;
        spec.kind = Tasks::Kind::Toc;
        spec.paperId = open;
        // The task is filed under the open paper, but its resume data names another. The resumer
        // has to go by the resume data to decline it.
        spec.resume = QJsonObject { { "paperId", QString(64, u'a') } };
        // A failed task of another paper is retried by its resumer, which declines.
        const QString other = tasks.submit(spec);
        // Ended as failed by hand, since only a finished task can be tried again and no outline
        // need be made for it.
        tasks.finish(other, false, QStringLiteral("x"));
        QVERIFY(!tasks.retry(other));
        QCOMPARE(m_server->requestCount(), 0);

        // The same task with the open paper in its resume data. This time the resumer takes it and
        // the outline is really made.
        spec.resume = QJsonObject { { "paperId", open } };
        const QString mine = tasks.submit(spec);
        tasks.finish(mine, false, QStringLiteral("x"));
        QVERIFY(tasks.retry(mine));
        QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), TocService::Done, TestWaits::SlowMs);
        // Two paragraphs were given but the answer names three; the section pointing at the absent
        // paragraph 3 is kept in the list.
        QCOMPARE(m_service->sectionCount(), 3);
    }

    // An outline that landed is saved under its model and prompt: its task,
    // left pending by a program that ended a moment later, asks nothing when
    // it resumes, also when it was asked again and the same outline came
    // back. An outline asked again over a saved one and cut off is asked for
    // again.
    void aSavedOutlineIsNotBoughtAgain_data()
    {
        // The cut-off case needs a second request to cut, so cutOff comes only together with
        // askedAgain.
        QTest::addColumn<bool>("askedAgain");
        QTest::addColumn<bool>("cutOff");
        QTest::newRow("the outline landed") << false << false;
        QTest::newRow("asked again over a saved outline, the same landed") << true << false;
        QTest::newRow("asked again over a saved outline, cut off") << true << true;
    }

    void aSavedOutlineIsNotBoughtAgain()
    {
        QFETCH(bool, askedAgain);
        QFETCH(bool, cutOff);
        QVERIFY(openWithParagraphs(m_first, { 0, 1 }));
        // Declared outside the block because it outlives the first TaskManager. It is all that the
        // later run gets to know about the task.
        QJsonObject resume;
        {
            // Stands for the program run that ends early; the closing brace is its end.
            TaskManager tasks(m_settings.get());
            m_service->setTasks(&tasks);
            m_service->generate();
            QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), TocService::Done, TestWaits::SlowMs);
            // Sections as comparable strings of id, title and start, so a second outline can be
            // shown to be the same as the first and not only as long.
            const auto saved = [this] {
                QStringList titles;
                for (const Section &s : m_service->cache()->sectionsFor(u"tm"_s, shortSha256(TocPrompt::builtIn())))
                    titles << s.id + u' ' + s.title + u' ' + QString::number(s.startBlockId);
                return titles;
            };
            const QStringList first = saved();
            if (askedAgain) {
                // In the cut-off row the second request gets no answer, so it is still open when
                // this run ends.
                m_stall = cutOff;
                m_service->generate();
                // The count includes the first outline's request, so 2 means the second one has
                // arrived.
                QVERIFY(m_server->waitForRequests(2, TestWaits::SlowMs));
                if (!cutOff) {
                    QTRY_COMPARE_WITH_TIMEOUT(tasks.activeCount(), 0, TestWaits::SlowMs);
                    QCOMPARE(saved(), first);
                }
            }
            // The newest record is the last outline asked for. Its resume data is copied before
            // cancel() and before the manager goes.
            resume = tasks.model()->record(tasks.model()->size() - 1).spec.resume;
            m_service->cancel();
        }
        // The server answers again; otherwise the request that the cut-off row resumes would stall
        // as well.
        m_stall = false;
        m_service->flushCache();
        // Taken after all requests of the first run, so any increase below comes from resuming.
        const int asked = m_server->requestCount();
        // Starts a new manager with the saved task left in it and attaches the service through the
        // callback, so the service can take the task up again.
        const auto next = resumeLeftWork(m_settings.get(), Tasks::Kind::Toc, m_paper->paperId(), resume,
            [this](TaskManager *tasks) { m_service->setTasks(tasks); });
        QVERIFY(next);
        QCOMPARE(next->pendingCount(), 0);
        QCOMPARE(next->model()->size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(next->model()->record(0).state, Tasks::State::Succeeded, TestWaits::SlowMs);
        // The task succeeds in every row, but it costs a request only where the second outline was
        // cut off. Elsewhere the saved outline answers for it.
        QCOMPARE(m_server->requestCount(), asked + (cutOff ? 1 : 0));
        QCOMPARE(m_service->sectionCount(), 3);
    }

    // Clearing is about what is on screen. With nothing shown it sends no signals, and with an
    // outline shown it sends each signal once.
    void clearEmptiesOnlyTheView()
    {
        QSignalSpy status(m_service.get(), &TocService::statusChanged);
        QSignalSpy sections(m_service.get(), &TocService::sectionsChanged);
        m_service->clear();
        QCOMPARE(status.count(), 0);
        QCOMPARE(sections.count(), 0);

        QVERIFY(openWithParagraphs(m_first, { 0, 1 }));
        m_service->adoptStructuredOutline({ section("g1", 1, "A", 1, 0), section("g2", 1, "B", 2, 1) });
        // Drops the signals that adopting the outline sent, so the counts below belong to clear()
        // alone.
        status.clear();
        sections.clear();
        m_service->clear();
        QCOMPARE(status.count(), 1);
        QCOMPARE(sections.count(), 1);
        QCOMPARE(m_service->sectionCount(), 0);
        QCOMPARE(m_service->source(), TocService::NoSource);
        // The cache keeps it.
        QCOMPARE(m_service->cache()->sectionsFor(TocCache::StructuralModel, TocCache::StructuralPrompt).size(), 2);
    }

    void requestBodyMatchesTheJsonWriter_data()
    {
        // The body is compared with what Qt's own JSON writer makes of the same paragraphs, so the
        // rows go through the kinds of characters a writer must treat differently.
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("Plain text.");
        QTest::newRow("quotes and backslashes") << QStringLiteral("say \"x\" \\ path\\to");
        QTest::newRow("control characters") << QStringLiteral("a\nb\tc\rd\be\ff") + QChar(0x01) + QChar(0x1f);
        // Characters that may stand unescaped in JSON, among them one outside the basic plane,
        // which a QString holds as two code units.
        QTest::newRow("non-ASCII and surrogates") << QStringLiteral("δ≥ 中文 \U0001F600 \u007f \u2028");
        QTest::newRow("empty") << QString();
    }

    void requestBodyMatchesTheJsonWriter()
    {
        QFETCH(QString, text);
        BlockList blocks;
        for (int i = 0; i < 3; ++i) {
            Block b;
            // Gives -5, 5 and 15, so a negative number and numbers of different length are written
            // too.
            b.id = 10 * i - 5;
            b.page = i;
            // The index makes the three texts differ; in the empty row they are "0", "1" and "2".
            b.text = text + QString::number(i);
            blocks.append(b);
        }
        QJsonArray array;
        // QJsonObject writes its keys in alphabetical order: block_id, page, text. The comparison
        // is byte for byte, so requestBody() has to keep that order, and it has to add 1 to the
        // page as well.
        for (const Block &b : std::as_const(blocks))
            array.append(QJsonObject { { "block_id", b.id }, { "page", b.page + 1 }, { "text", b.text } });
        const QByteArray expected = QJsonDocument(QJsonObject { { "blocks", array } }).toJson(QJsonDocument::Compact);
        QCOMPARE(TocPrompt::requestBody(blocks).toUtf8(), expected);
    }

    // Outlines are saved under a hash of this prompt. A change of one character would leave the
    // saved ones unfound, so length, line count and ending are pinned to make such a change a
    // deliberate one.
    void builtInPromptIsExact()
    {
        const QString prompt = TocPrompt::builtIn();
        QCOMPARE(prompt.size(), 1975);
        QCOMPARE(prompt.count(u'\n'), 30);
        QVERIFY(prompt.endsWith(QStringLiteral("No Markdown fences. No explanation.")));
        QCOMPARE(m_service->defaultSystemPrompt(), prompt);
    }
};

// Supplies main(), which runs the private slots as tests. The .moc include after it is needed
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestTocService)

#include "tst_tocservice.moc"
