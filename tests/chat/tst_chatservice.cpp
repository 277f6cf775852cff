/*
 * Runs the chat service against a local test server and checks the displayed rows, the transcript
 * sent to the model, the requests and the history files. Before each test, init starts a case with
 * a fresh outline and service. A test then opens a paper, queues replies in m_script and sends a
 * message; the handler installed by init picks the reply when a request arrives. Requests for
 * describing a page image are told apart by their system prompt and answered without touching the
 * script. Tests that concern the wire format run once per dialect.
 */
#include "app/translators.h"
#include "chat/chathistorycache.h"
#include "chat/chatservice.h"
#include "chat/chattools.h"
#include "chat/pageimagetool.h"
#include "chatstandin.h"
#include "core/jsonsettingsformat.h"
#include "core/paperid.h"
#include "core/settings.h"
#include "memorysecretstore.h"
#include "modelstandincase.h"
#include "modelstandinprogram.h"
#include "outlinestub.h"
#include "paper/blockcache.h"
#include "paper/papercontroller.h"
#include "paperopenwait.h"
#include "pdffixtures.h"
#include "splithold.h"
#include "testsupport.h"
#include "testwaits.h"
#include "unreadablefile.h"

#include <QAbstractItemModelTester>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>

using namespace ChatStandIn;
using TranslationStandIn::body;
using TranslationStandIn::path;
using TranslationStandIn::provider;
using TranslationStandIn::systemText;
using TranslationStandIn::userText;

// Qt Test keeps table values in a QVariant, so the enum has to be a declared metatype before
// addColumn and QFETCH can carry it. The macro must stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(TranslationStandIn::Dialect)

namespace {

// How the reader leaves a paper.
enum class Leaving { OtherPaper, Close, Quit };

// The note a tool call leaves in the reply row. With "Read page 2" as its argument it becomes
// "_[Read page 2]_" with a blank line before and after it.
const QString Annotation = QStringLiteral("\n\n_[%1]_\n\n");

// Builds a block whose order equals its id. The page counts from 0, while the tools count from 1:
// a block made with page 1 is what readPage(2) returns.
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

// Reduces a message to the kinds of its parts, in order, so that a test can compare the shape of a
// message without its text.
QList<LlmContentPart::Kind> kindsOf(const LlmMessage &message)
{
    QList<LlmContentPart::Kind> kinds;
    for (const LlmContentPart &part : message.parts)
        kinds << part.kind;
    return kinds;
}

// Converts a scripted call to the form ChatTools::dispatch takes. Tests use it to run the same
// call directly and compare the outcome with what was sent to the model. Arguments that are not a
// JSON object become an empty object.
LlmToolCall toolCall(const Call &call)
{
    return LlmToolCall { call.id, call.name, QJsonDocument::fromJson(call.arguments).object() };
}

} // namespace

Q_DECLARE_METATYPE(Leaving)

class TestChatService : public QObject, private ModelStandInCase
{
    Q_OBJECT

private:
    // The service receives raw pointers to the settings, the paper and this outline, so they have
    // to outlive it. Members are destroyed in reverse order, which puts the testers first, then
    // the service, then the outline.
    std::unique_ptr<OutlineStub> m_toc;
    std::unique_ptr<ChatService> m_chat;
    // The testers watch models reached through m_chat, so they are dropped before the service
    // wherever it is replaced or destroyed.
    std::unique_ptr<QAbstractItemModelTester> m_rowsTester;
    std::unique_ptr<QAbstractItemModelTester> m_listTester;
    // The handler takes the first entry for each chat request it accepts. Once the list is empty,
    // further requests are answered with "Done.", so a test need not script replies whose words do
    // not matter.
    QList<Response> m_script; // answers to chat requests, in order
    // Read when a page image request arrives, so a test may set it after init. While true, that
    // request gets no answer.
    bool m_holdVision = false;
    int m_visionPauseMs = 0;

    // Separates the chat requests from the page image requests, which reach the same server, by
    // their system prompt. Without this the request counts in the tests would also include the
    // image requests.
    QList<Request> chatRequests() const
    {
        QList<Request> out;
        for (const Request &r : m_server->requests()) {
            if (systemText(r) != PageImageTool::systemPrompt())
                out << r;
        }
        return out;
    }

    QList<Request> visionRequests() const
    {
        QList<Request> out;
        for (const Request &r : m_server->requests()) {
            if (systemText(r) == PageImageTool::systemPrompt())
                out << r;
        }
        return out;
    }

    // Builds the reply to a page image request as one complete JSON body in the shape of the
    // current dialect, since that request is not streamed.
    Response visionAnswer() const
    {
        if (m_holdVision)
            return Response::stall();
        const QByteArray json = m_dialect == Dialect::Anthropic
            ? QByteArray(R"({"content":[{"type":"text","text":"A bar chart of results."}]})")
            : QByteArray(R"({"choices":[{"message":{"role":"assistant","content":"A bar chart of results."}}]})");
        Response response = Response::json(200, json);
        // Sending the body as a single delayed chunk makes this answer arrive later than the
        // result of a tool that needs no request.
        if (m_visionPauseMs > 0) {
            response = Response::chunked({ json }, m_visionPauseMs, "application/json");
        }
        return response;
    }

    void configure(Dialect dialect) { configureModel(dialect, QStringLiteral("cm")); }

    // Replaces the service and attaches new testers to its models. The old testers go first
    // because they refer to the old models. In the assignment the new service is constructed
    // before the old one is destroyed, so a test that needs the old one gone first has to reset
    // m_chat itself.
    void makeChat()
    {
        m_listTester.reset();
        m_rowsTester.reset();
        m_chat = std::make_unique<ChatService>(m_settings.get(), m_paper.get(), m_toc.get());
        m_rowsTester = std::make_unique<QAbstractItemModelTester>(
            m_chat->messages(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        m_listTester = std::make_unique<QAbstractItemModelTester>(
            m_chat->sessions(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    // The paper's chat history is read off the window's thread once it is open.
    bool openAndRead(const QString &path)
    {
        // Opening the paper is not enough: the history arrives later, and a test that looked too
        // early would see the sessions before they are in place. Without a service there is no
        // history to wait for.
        return openPaperAndWait(m_paper.get(), QUrl::fromLocalFile(path))
            && QTest::qWaitFor([this] { return !m_chat || !m_chat->isReadingHistory(); }, TestWaits::SlowMs);
    }

    // Two pages: a heading and a paragraph on each.
    bool openFirst() { return openWithSplit(m_first); }

    // Opens the paper and then replaces its split with four known blocks, so the text that tools
    // return does not depend on how the PDF was extracted. Returns false if the opening, the
    // history read or the replacement fails.
    bool openWithSplit(const QString &path)
    {
        if (!openAndRead(path))
            return false;
        return m_paper->applyStructuredBlocks(m_paper->paperId(),
            { block(1, 0, QStringLiteral("Introduction"), Block::Heading),
                block(2, 0, QStringLiteral("We study a model of reading.")),
                block(3, 1, QStringLiteral("Results"), Block::Heading),
                block(4, 1, QStringLiteral("The model reads well.")) });
    }

    bool openSecond()
    {
        return openAndRead(m_second)
            && m_paper->applyStructuredBlocks(m_paper->paperId(), { block(1, 0, QStringLiteral("Other paper.")) });
    }

    // There must be at least one row, as QList::last requires. The result is a reference into the
    // model's list, so read it again after a change to the rows instead of keeping it.
    const ChatRow &lastRow() const { return m_chat->messages()->rows().last(); }

    QString historyFile(const QString &paperId) const
    {
        return ChatHistoryCache().directory() + u'/' + paperId + QStringLiteral(".json");
    }

    // A missing, unreadable or malformed file gives an empty object. That lets a test poll with
    // isEmpty until the file has been written.
    QJsonObject storedHistory(const QString &paperId) const
    {
        QFile file(historyFile(paperId));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // A file that cannot be opened gives the same empty result as an empty file, so callers that
    // need the difference must check for it themselves.
    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Runs action on the window's thread once a write has changed the file
    // at path from what it holds now, before the writer's answer about that
    // write is handled: each step is posted before it sees the file
    // unchanged, so an answer posted after the write stands behind the next
    // step in the queue. False when action did not run.
    bool actBeforeTheWritersAnswer(const QString &path, const std::function<void()> &action)
    {
        // The state shared by the queued steps. It lives on the heap because a step can still be
        // in the event queue after the function has returned.
        struct Watch
        {
            QByteArray before;
            std::function<void()> action;
            bool done = false;
            std::function<void()> step;
        };
        const auto watch = std::make_shared<Watch>();
        watch->before = contents(path);
        // The step holds the watch weakly because it is itself a member of the watch. A shared
        // pointer here would make the watch own itself and never be freed.
        watch->action = action;
        // A step still queued after the wait holds the watch, not this frame.
        watch->step = [this, path, weak = std::weak_ptr<Watch>(watch)] {
            const std::shared_ptr<Watch> w = weak.lock();
            if (!w || w->done)
                return;
            QMetaObject::invokeMethod(this, w->step, Qt::QueuedConnection);
            if (contents(path) == w->before)
                return;
            // The flag is set before the action runs, so a further step that is delivered while
            // the action handles events returns at once and the action cannot run twice.
            w->done = true;
            w->action();
        };
        QMetaObject::invokeMethod(this, watch->step, Qt::QueuedConnection);
        // The first step is queued before this comparison. If the file has already changed, an
        // answer may have been posted ahead of that step and the order can no longer be promised,
        // so the function gives up.
        if (contents(path) != watch->before)
            return false;
        const bool done = QTest::qWaitFor([&watch] { return watch->done; }, TestWaits::SlowMs);
        // Also set after a timeout, so a step that is still queued does not start the action once
        // the caller has moved on.
        watch->done = true;
        return done;
    }

    // Opens the second paper, handling only the events its opening needs,
    // until the chat has switched to it.
    bool switchToSecondAlone()
    {
        // The general event loop is not run here, since it would also deliver the writer's answer
        // that the caller wants to leave waiting.
        m_paper->openPdf(QUrl::fromLocalFile(m_second));
        const QString second = paperIdForFile(m_second);
        const QDeadlineTimer deadline(TestWaits::SlowMs);
        while (m_chat->paperId() != second && !deadline.hasExpired()) {
            // Delivers the notifications of futures to whichever object waits for them, then the
            // queued calls addressed to the paper. Queued calls to other objects stay in the
            // queue. The short sleep gives worker threads time between rounds.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::FutureCallOut);
            QCoreApplication::sendPostedEvents(m_paper.get(), QEvent::MetaCall);
            QThread::msleep(1);
        }
        return m_chat->paperId() == second;
    }

    // Returns true once the turn has ended, however it ended, so a test must still check the row's
    // status. Returns false at once if the message was not accepted, and after the timeout if the
    // turn is still running.
    bool sendAndWait(const QString &text)
    {
        m_chat->sendMessage(text);
        // The service has to be busy as soon as sendMessage returns. Otherwise the wait below
        // would succeed immediately for a turn that never started.
        if (!m_chat->isBusy())
            return false;
        return QTest::qWaitFor([this] { return !m_chat->isBusy(); }, TestWaits::SlowMs);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(writePapers(QStringLiteral("paper.pdf"), 2, 1)); }

    // Qt Test runs this before each test function and again before each row of a table, so nothing
    // carries over in the script or the flags.
    void init()
    {
        m_script.clear();
        m_holdVision = false;
        m_visionPauseMs = 0;
        // The handler reads the script and the flags when a request arrives, which is why tests
        // can fill them after init. The page image check comes first, so an image request does not
        // use up a scripted chat reply.
        const auto handler = [this](const Request &request) {
            if (systemText(request) == PageImageTool::systemPrompt())
                return visionAnswer();
            // A history in which a tool call has no result is refused before the script is
            // consulted. Every test that sends a conversation to this server thereby also checks
            // that its calls were answered.
            const QString why = unansweredCall(m_dialect, request);
            if (!why.isEmpty())
                return refusal(why);
            if (m_script.isEmpty())
                return answer(m_dialect, { QStringLiteral("Done.") });
            return m_script.takeFirst();
        };
        QVERIFY(startCase(handler, { ChatHistoryCache().directory() }));
        // makeChat passes raw pointers to the settings, the paper and the outline, so it has to
        // come after all of them are in place.
        m_toc = std::make_unique<OutlineStub>();
        configure(Dialect::Anthropic);
        makeChat();
        QVERIFY(m_settings->isConfigured());
    }

    // Takes things down in the reverse of the order they depend on each other: the testers before
    // the models, the service before the outline it points to, and the shared case last.
    void cleanup()
    {
        m_listTester.reset();
        m_rowsTester.reset();
        m_chat.reset();
        m_toc.reset();
        stopCase();
    }

    void cleanupTestCase() { MemorySecretStore::uninstall(); }

    // The table of dialects used by the tests whose own data functions just forward to it. Qt Test
    // looks up a data function by the test's name plus "_data", so each of those tests needs its
    // own.
    void dialects_data()
    {
        QTest::addColumn<Dialect>("dialect");
        QTest::newRow("anthropic events") << Dialect::Anthropic;
        QTest::newRow("openai chunks") << Dialect::OpenAi;
    }

    void answersAfterTwoTools_data() { dialects_data(); }

    // Follows one turn with two tool calls through the rows, the requests and the transcript. The
    // first scripted reply has text and two calls, the second has text alone, which ends the turn.
    void answersAfterTwoTools()
    {
        QFETCH(Dialect, dialect);
        configure(dialect);
        QVERIFY(openFirst());
        m_script = { answer(dialect, { QStringLiteral("Let me "), QStringLiteral("look.") },
                         { { QStringLiteral("c1"), QStringLiteral("read_page"), R"({"page":2})" },
                             { QStringLiteral("c2"), QStringLiteral("search_paper"), R"({"query":"model"})" } }),
            answer(dialect, { QStringLiteral("It reads "), QStringLiteral("well.") }) };
        QSignalSpy busy(m_chat.get(), &ChatService::busyChanged);

        QVERIFY(sendAndWait(QStringLiteral("  How well does it read?  ")));
        // One signal for becoming busy and one for becoming idle. The second request, which
        // carries the tool results, must not produce another pair.
        QCOMPARE(busy.size(), 2);
        QVERIFY(m_chat->lastError().isEmpty());
        QCOMPARE(m_chat->messages()->rowCount(), 2);
        QCOMPARE(m_chat->messages()->rows().first().content, QStringLiteral("How well does it read?"));
        QCOMPARE(lastRow().status, int(ChatRow::Done));
        // The two replies and the notes about the tools share a single row. The notes stand where
        // the calls were made, between the text before and the text after them.
        QCOMPARE(lastRow().content,
            QStringLiteral("Let me look.") + Annotation.arg(QStringLiteral("Read page 2"))
                + Annotation.arg(QStringLiteral("Searched the paper for “model”")) + QStringLiteral("It reads well."));

        const QList<Request> requests = chatRequests();
        QCOMPARE(requests.size(), 2);
        const QJsonObject first = body(requests.first());
        QCOMPARE(first.value(QLatin1String("tools")).toArray().size(), 7);
        QCOMPARE(first.value(QLatin1String("stream")).toBool(), true);
        QVERIFY(systemText(requests.first()).contains(QStringLiteral("\nPaper file: paper.pdf\nPages: 2\n")));
        // A second set of tools over the same paper and outline supplies the expected results, so
        // the test compares what was sent with what the tools return directly.
        const ChatTools tools(m_paper.get(), m_toc.get());
        const QList<std::pair<QString, QString>> results = toolResults(dialect, requests.at(1));
        QCOMPARE(results.size(), 2);
        QCOMPARE(results.at(0), std::make_pair(QStringLiteral("c1"), tools.readPage(2)));
        // The call names a query and nothing else, so its result has to match a direct search with
        // 10 as the second argument.
        QCOMPARE(results.at(1), std::make_pair(QStringLiteral("c2"), tools.searchPaper(QStringLiteral("model"), 10)));

        const QList<LlmMessage> &transcript = m_chat->transcript();
        // Two displayed rows stand for four transcript messages: the question, the reply with its
        // two calls, the message with both results, and the final answer.
        QCOMPARE(transcript.size(), 4);
        QCOMPARE(transcript.at(0).content, QStringLiteral("How well does it read?"));
        QCOMPARE(kindsOf(transcript.at(1)),
            QList<LlmContentPart::Kind>(
                { LlmContentPart::Kind::Text, LlmContentPart::Kind::ToolUse, LlmContentPart::Kind::ToolUse }));
        // Part 0 is the text and part 1 the first call, so part 2 is the search.
        QCOMPARE(transcript.at(1).parts.at(2).input.value(QLatin1String("query")).toString(), QStringLiteral("model"));
        QCOMPARE(kindsOf(transcript.at(2)),
            QList<LlmContentPart::Kind>({ LlmContentPart::Kind::ToolResult, LlmContentPart::Kind::ToolResult }));
        QCOMPARE(transcript.at(3).role, QStringLiteral("assistant"));
        QCOMPARE(transcript.at(3).parts.first().text, QStringLiteral("It reads well."));
        // The first turn keeps the session's name; the end of the second
        // names it after the first question.
        QCOMPARE(m_chat->sessions()->index(0).data(ChatSessionListModel::SessionNameRole).toString(),
            QStringLiteral("New chat"));
        QVERIFY(sendAndWait(QStringLiteral("And the results?")));
        QCOMPARE(m_chat->sessions()->index(0).data(ChatSessionListModel::SessionNameRole).toString(),
            QStringLiteral("How well does it read?"));
    }

    // The stand-in program a reader runs by hand calls one tool, then
    // answers in words: the turn ends after two requests, not at the budget.
    void answersFromTheStandInProgram_data() { dialects_data(); }

    // Points the settings at the separate program's address instead of the test server, so the
    // requests are counted on the program and m_script plays no part.
    void answersFromTheStandInProgram()
    {
        QFETCH(Dialect, dialect);
        ModelStandInProgram program;
        QVERIFY2(program.start(), qPrintable(program.errorString()));
        configureModel(dialect, QStringLiteral("cm"), program.url());
        QVERIFY(openFirst());
        QVERIFY(sendAndWait(QStringLiteral("What does the paper find?")));
        QCOMPARE(m_chat->lastError(), QString());
        QCOMPARE(lastRow().status, int(ChatRow::Done));
        const QList<LlmMessage> &transcript = m_chat->transcript();
        QCOMPARE(transcript.size(), 4);
        QCOMPARE(kindsOf(transcript.at(1)), QList<LlmContentPart::Kind>({ LlmContentPart::Kind::ToolUse }));
        QCOMPARE(kindsOf(transcript.at(2)), QList<LlmContentPart::Kind>({ LlmContentPart::Kind::ToolResult }));
        QVERIFY2(transcript.at(3).parts.first().text.contains(QLatin1String("What does the paper find?")),
            qPrintable(transcript.at(3).parts.first().text));
        QCOMPARE(program.requests().size(), 2);
    }

    void resultsKeepTheOrderOfTheCalls_data() { dialects_data(); }

    // The first call waits at least 50 ms for its image description, while the second needs no
    // request. The results still have to go back as v1, then c2, because the order follows the
    // calls and not the moment each one finishes.
    void resultsKeepTheOrderOfTheCalls()
    {
        QFETCH(Dialect, dialect);
        configure(dialect);
        QVERIFY(openFirst());
        m_visionPauseMs = 50;
        m_script = { answer(dialect, {},
                         { { QStringLiteral("v1"), QStringLiteral("read_page_visual"), R"({"page":1})" },
                             { QStringLiteral("c2"), QStringLiteral("list_sections"), "{}" } }),
            answer(dialect, { QStringLiteral("A chart.") }) };
        QVERIFY(sendAndWait(QStringLiteral("What is in the figure?")));
        QCOMPARE(lastRow().content,
            Annotation.arg(QStringLiteral("Looked at page 1 as an image"))
                + Annotation.arg(QStringLiteral("Looked at the table of contents")) + QStringLiteral("A chart."));
        const QList<Request> vision = visionRequests();
        QCOMPARE(vision.size(), 1);
        QCOMPARE(body(vision.first()).value(QLatin1String("stream")).toBool(), false);
        // The call carried no question, so this default is asked. A call with a question sends
        // that text instead, as the test of a held page image shows.
        QCOMPARE(userText(vision.first()), QStringLiteral("Describe the content of this page."));
        QVERIFY(vision.first().body.contains("iVBORw0KGgo")); // a PNG in Base64
        const QList<std::pair<QString, QString>> results = toolResults(dialect, chatRequests().at(1));
        QCOMPARE(results.size(), 2);
        QCOMPARE(results.at(0), std::make_pair(QStringLiteral("v1"), QStringLiteral("A bar chart of results.")));
        QCOMPARE(results.at(1).first, QStringLiteral("c2"));
        QVERIFY(results.at(1).second.startsWith(QStringLiteral("TOC has not been generated yet.")));
    }

    void stopDuringAHeldPageImage_data() { dialects_data(); }

    // Cancels a turn whose first call waits for an image description that never comes, while its
    // second call can be answered from the paper. The transcript must then hold a result for both
    // calls, or the next request would be refused.
    void stopDuringAHeldPageImage()
    {
        QFETCH(Dialect, dialect);
        configure(dialect);
        QVERIFY(openFirst());
        m_holdVision = true;
        m_script = { answer(dialect, { QStringLiteral("Checking.") },
            { { QStringLiteral("v1"), QStringLiteral("read_page_visual"),
                  R"({"page":1,"question":"What is in the figure?"})" },
                { QStringLiteral("r1"), QStringLiteral("read_page"), R"({"page":2})" } }) };
        QSignalSpy busy(m_chat.get(), &ChatService::busyChanged);
        m_chat->sendMessage(QStringLiteral("Describe the figure."));
        // The request has to have reached the server before the cancel, so that the stop happens
        // in the middle of the tool call.
        QTRY_COMPARE_WITH_TIMEOUT(visionRequests().size(), 1, TestWaits::SlowMs);
        QCOMPARE(userText(visionRequests().first()), QStringLiteral("What is in the figure?"));
        QVERIFY(m_chat->isBusy());

        m_chat->cancel();
        // Cancelling takes effect before cancel returns: no event is handled between the call and
        // these checks.
        QVERIFY(!m_chat->isBusy());
        QCOMPARE(busy.size(), 2);
        QCOMPARE(lastRow().status, int(ChatRow::Failed));
        QCOMPARE(lastRow().error, QStringLiteral("Cancelled."));
        // Stopping a turn is recorded in its row but is not reported as an error of the service.
        QVERIFY(m_chat->lastError().isEmpty());
        const LlmMessage results = m_chat->transcript().last();
        QCOMPARE(kindsOf(results),
            QList<LlmContentPart::Kind>({ LlmContentPart::Kind::ToolResult, LlmContentPart::Kind::ToolResult }));
        // The held call is closed with an error text, while the page read keeps its real result
        // even though it stands behind the held call.
        QCOMPARE(results.parts.at(0).text, QStringLiteral("Error: cancelled by the user."));
        QCOMPARE(results.parts.at(1).text, ChatTools(m_paper.get(), m_toc.get()).readPage(2));
        // With no turn running, a second cancel does nothing and the count of busy signals stays
        // at 2.
        m_chat->cancel();
        QCOMPARE(busy.size(), 2);

        // The stand-in refuses a history with an unanswered call; this one passes.
        QVERIFY(sendAndWait(QStringLiteral("Then just summarise.")));
        QCOMPARE(lastRow().status, int(ChatRow::Done));
        QCOMPARE(lastRow().content, QStringLiteral("Done."));
        QCOMPARE(m_chat->messages()->rowCount(), 4);
        // Leaves time for something late from the cancelled request to arrive. It must not change
        // the row of the new turn.
        QTest::qWait(100);
        QCOMPARE(lastRow().content, QStringLiteral("Done."));
    }

    // The model listed the outline, then a structured split replaced it and
    // renamed every section: the id it took then, and the title the prompt
    // shows, both read the section in the outline that stands.
    void sectionsFoundAfterTheOutlineWasReplaced()
    {
        // The first turn lists sections s1 and s2. The outline is then replaced by one with the
        // same titles under the ids g1 and g2, and the second turn asks once by the old id and
        // once by title.
        QVERIFY(openFirst());
        m_toc->setOutline({ Section { QStringLiteral("s1"), 1, QStringLiteral("Introduction"), 1, 0 },
            Section { QStringLiteral("s2"), 1, QStringLiteral("Results"), 3, 1 } });
        m_script = { answer(m_dialect, {}, { { QStringLiteral("c1"), QStringLiteral("list_sections"), "{}" } }),
            answer(m_dialect, { QStringLiteral("Two sections.") }) };
        QVERIFY(sendAndWait(QStringLiteral("What sections are there?")));

        m_toc->setOutline({ Section { QStringLiteral("g1"), 1, QStringLiteral("Introduction"), 1, 0 },
            Section { QStringLiteral("g2"), 1, QStringLiteral("Results"), 3, 1 } });
        m_script = { answer(m_dialect, {},
                         { { QStringLiteral("c2"), QStringLiteral("read_section"), R"({"section_id":"s2"})" },
                             { QStringLiteral("c3"), QStringLiteral("read_section"), R"({"section_id":"Results"})" } }),
            answer(m_dialect, { QStringLiteral("It reads well.") }) };
        QVERIFY(sendAndWait(QStringLiteral("What are the results?")));
        const QList<std::pair<QString, QString>> results = toolResults(m_dialect, chatRequests().last());
        // The last request carries the whole conversation, so result 0 belongs to the first turn,
        // and the two section reads are results 1 and 2.
        QCOMPARE(results.size(), 3);
        const QString section = QStringLiteral("\n\n[page 2]\n\n## Results\nThe model reads well.");
        // The old id is resolved to the section that now has its title, and the result says so. A
        // lookup by title needs no such note.
        QCOMPARE(results.at(1).second,
            QStringLiteral("# Results\n(Section 's2' is 'g2' in the table of contents that replaced the one listed "
                           "before.)")
                + section);
        QCOMPARE(results.at(2).second, QStringLiteral("# Results") + section);
    }

    // While the paper is split again, its paragraph list is empty: every
    // paper tool waits for the new split and answers from it.
    void toolsWaitForASplitUnderWay_data() { dialects_data(); }

    void toolsWaitForASplitUnderWay()
    {
        QFETCH(Dialect, dialect);
        configure(dialect);
        QVERIFY(openFirst());
        m_toc->setOutline({ Section { QStringLiteral("s1"), 1, QStringLiteral("Introduction"), 1, 0 },
            Section { QStringLiteral("s2"), 1, QStringLiteral("Results"), 3, 1 } });
        // Six of the tools in one reply. Each is later run directly with the same arguments to
        // obtain the expected result.
        const QList<Call> calls { { QStringLiteral("c1"), QStringLiteral("list_sections"), "{}" },
            { QStringLiteral("c2"), QStringLiteral("read_page"), R"({"page":1})" },
            { QStringLiteral("c3"), QStringLiteral("read_section"), R"({"section_id":"s1"})" },
            { QStringLiteral("c4"), QStringLiteral("search_paper"), R"({"query":"the"})" },
            { QStringLiteral("c5"), QStringLiteral("get_figure_caption"), R"({"label":"Figure 1"})" },
            { QStringLiteral("c6"), QStringLiteral("get_user_selection"), "{}" } };
        m_script = { answer(dialect, {}, calls), answer(dialect, { QStringLiteral("Read.") }) };
        // The hold is taken before rebuildBlocks, so the new split cannot finish before the test
        // has looked at the waiting calls.
        SplitHold hold;
        m_paper->rebuildBlocks();
        QVERIFY(m_paper->isExtracting());
        // Shows what a tool says when it does not wait. The turn must not send this text for page
        // 1.
        QCOMPARE(ChatTools(m_paper.get(), m_toc.get()).readPage(1),
            QStringLiteral("Page 1 has no extracted text. The page may be image-only; consider the vision-read tool."));

        m_chat->sendMessage(QStringLiteral("Read it all."));
        // Two messages are the question and the reply with its calls. A third would hold the
        // results, so a size of exactly 2 means that the calls are still open.
        QTRY_VERIFY_WITH_TIMEOUT(m_chat->transcript().size() >= 2, TestWaits::SlowMs);
        // The calls wait: none of them has answered.
        QCOMPARE(m_chat->transcript().size(), 2);
        QCOMPARE(kindsOf(m_chat->transcript().last()).count(LlmContentPart::Kind::ToolUse), calls.size());
        QVERIFY(m_chat->isBusy());

        hold.release();
        QTRY_VERIFY_WITH_TIMEOUT(!m_chat->isBusy(), TestWaits::SlowMs);
        QVERIFY(m_paper->blockCount() > 0);
        QCOMPARE(lastRow().status, int(ChatRow::Done));
        // The expected results are computed after the split has landed, from the same blocks that
        // the waiting calls had to read.
        const ChatTools tools(m_paper.get(), m_toc.get());
        const QList<std::pair<QString, QString>> results = toolResults(dialect, chatRequests().at(1));
        QCOMPARE(results.size(), calls.size());
        for (qsizetype i = 0; i < calls.size(); ++i)
            QCOMPARE(results.at(i), std::make_pair(calls.at(i).id, tools.dispatch(toolCall(calls.at(i)))));
        // The comparison above would also succeed if both sides had found nothing. These two
        // checks make sure that the page had text and that the search had hits.
        QVERIFY(!results.at(1).second.startsWith(QStringLiteral("Page 1 has no extracted text.")));
        QVERIFY(results.at(3).second != QStringLiteral("[]"));
    }

    // A split that outlasts the wait: the calls say that the paper is being
    // split and to ask again, and none answers later.
    void toolsSayThePaperIsBeingSplit()
    {
        QVERIFY(openFirst());
        m_script = { answer(m_dialect, {},
                         { { QStringLiteral("c1"), QStringLiteral("read_page"), R"({"page":1})" },
                             { QStringLiteral("c2"), QStringLiteral("search_paper"), R"({"query":"model"})" } }),
            answer(m_dialect, { QStringLiteral("Later.") }) };
        SplitHold hold;
        m_paper->rebuildBlocks();
        // Drives a ChatTurnLoop directly, since the wait for the split is set on it. The question
        // row and the streaming reply row are added by hand, because start receives nothing but
        // the question's text.
        ChatModel rows;
        rows.append(QStringLiteral("user"), QStringLiteral("Read page one."), ChatRow::Done);
        rows.append(QStringLiteral("assistant"), QString(), ChatRow::Streaming);
        ChatTurnLoop loop(m_settings.get(), m_paper.get(), m_toc.get(), &rows);
        // With a wait of 0 the calls give up while the hold still keeps the split from finishing.
        loop.setSplitWait(0);
        QSignalSpy ended(&loop, &ChatTurnLoop::ended);
        loop.start(QStringLiteral("Read page one."));
        QVERIFY(ended.wait(TestWaits::SlowMs));
        // Calls that gave up do not fail the turn: the model receives their text as results and
        // answers "Later.", which makes four transcript messages.
        QCOMPARE(ended.first().first().value<ChatTurnLoop::Outcome>(), ChatTurnLoop::Outcome::Answered);
        QVERIFY(m_paper->isExtracting());
        QCOMPARE(loop.transcript().size(), 4);
        const LlmMessage results = loop.transcript().at(2);
        QCOMPARE(results.parts.size(), 2);
        for (const LlmContentPart &part : results.parts)
            QCOMPARE(part.text, ChatTurnLoop::splittingText());

        hold.release();
        QTRY_VERIFY_WITH_TIMEOUT(!m_paper->isExtracting(), TestWaits::SlowMs);
        // Delivers what the finished split may have queued. A late answer to the old calls would
        // show up as a fifth message or a second ended signal.
        QCoreApplication::processEvents();
        QCOMPARE(loop.transcript().size(), 4);
        QCOMPARE(ended.size(), 1);
    }

    // Stopped while its calls wait for the split: they are answered as
    // cancelled, and when the split lands only the calls of the next turn,
    // waiting too, are answered, each with its own result.
    void stopWhileToolsWaitForTheSplit()
    {
        QVERIFY(openFirst());
        const QList<Call> next { { QStringLiteral("d1"), QStringLiteral("search_paper"), R"({"query":"the"})" },
            { QStringLiteral("d2"), QStringLiteral("read_page"), R"({"page":2})" } };
        // The three replies go to the cancelled turn, to the next turn's calls, and to that turn's
        // closing words.
        m_script = { answer(m_dialect, {},
                         { { QStringLiteral("c1"), QStringLiteral("read_page"), R"({"page":1})" },
                             { QStringLiteral("c2"), QStringLiteral("list_sections"), "{}" } }),
            answer(m_dialect, {}, next), answer(m_dialect, { QStringLiteral("Read.") }) };
        SplitHold hold;
        m_paper->rebuildBlocks();
        m_chat->sendMessage(QStringLiteral("Read page one."));
        QTRY_VERIFY_WITH_TIMEOUT(m_chat->transcript().size() >= 2, TestWaits::SlowMs);
        m_chat->cancel();
        QVERIFY(!m_chat->isBusy());
        QCOMPARE(lastRow().error, QStringLiteral("Cancelled."));
        // The question, the calls and their cancelled results make 3 messages. The next question
        // and its calls bring the total to 5, and it stays there until the split is released.
        QCOMPARE(m_chat->transcript().size(), 3);
        for (const LlmContentPart &part : m_chat->transcript().last().parts)
            QCOMPARE(part.text, ChatTurnLoop::cancelledCallText());

        m_chat->sendMessage(QStringLiteral("Then search it."));
        QTRY_VERIFY_WITH_TIMEOUT(m_chat->transcript().size() >= 5, TestWaits::SlowMs);
        QCOMPARE(m_chat->transcript().size(), 5);
        hold.release();
        QTRY_VERIFY_WITH_TIMEOUT(!m_chat->isBusy(), TestWaits::SlowMs);
        QCOMPARE(lastRow().content.endsWith(QLatin1String("Read.")), true);
        const ChatTools tools(m_paper.get(), m_toc.get());
        const QList<std::pair<QString, QString>> results = toolResults(m_dialect, chatRequests().last());
        // The results of the cancelled turn are sent along with the new ones. Positions 0 and 1
        // are therefore c1 and c2, and positions 2 and 3 are d1 and d2.
        QCOMPARE(results.size(), 4);
        QCOMPARE(results.at(2), std::make_pair(next.at(0).id, tools.dispatch(toolCall(next.at(0)))));
        QCOMPARE(results.at(3), std::make_pair(next.at(1).id, tools.dispatch(toolCall(next.at(1)))));
    }

    // A split that never lands (the file went away meanwhile) gives the
    // split before back: the calls that waited read that one.
    void toolsReadTheSplitGivenBack()
    {
        // Works on its own copy, because the test deletes the file and m_first is opened by the
        // other tests.
        const QString path = m_dir.filePath(QStringLiteral("vanishing.pdf"));
        // QFile::copy does not overwrite, so a file left at that path would make the copy fail.
        QFile::remove(path);
        QVERIFY(QFile::copy(m_first, path));
        QVERIFY(openWithSplit(path));
        const QString page2 = ChatTools(m_paper.get(), m_toc.get()).readPage(2);
        QCOMPARE(page2, QStringLiteral("## Results\nThe model reads well."));
        m_script = { answer(m_dialect, {}, { { QStringLiteral("c1"), QStringLiteral("read_page"), R"({"page":2})" } }),
            answer(m_dialect, { QStringLiteral("Read.") }) };
        SplitHold hold;
        m_paper->rebuildBlocks();
        // Deleted while the split is held, so the file is gone by the time the split is let go.
        QVERIFY(QFile::remove(path));
        m_chat->sendMessage(QStringLiteral("Read page two."));
        QTRY_VERIFY_WITH_TIMEOUT(m_chat->transcript().size() >= 2, TestWaits::SlowMs);
        QCOMPARE(m_chat->transcript().size(), 2);
        hold.release();
        QTRY_VERIFY_WITH_TIMEOUT(!m_chat->isBusy(), TestWaits::SlowMs);
        // Four is the number of blocks openWithSplit applied, so the earlier split is back in
        // place. The waiting call must return the same page text as the direct read made before
        // the rebuild.
        QCOMPARE(m_paper->blockCount(), 4);
        QCOMPARE(toolResults(m_dialect, chatRequests().last()),
            (QList<std::pair<QString, QString>> { { QStringLiteral("c1"), page2 } }));
    }

    // Another file is opened while the calls wait for the split: the split
    // is dropped, and the calls read neither the empty list of the file
    // being opened nor that file as this conversation's paper. A paper that
    // opens takes the chat with it; one that cannot be opened leaves the
    // chat on this paper, and the calls say that it was closed.
    void anotherFileWhileToolsWaitForTheSplit_data()
    {
        QTest::addColumn<bool>("opens");
        QTest::newRow("another paper") << true;
        QTest::newRow("a file that is no PDF") << false;
    }

    void anotherFileWhileToolsWaitForTheSplit()
    {
        QFETCH(bool, opens);
        const QString broken = m_dir.filePath(QStringLiteral("broken.pdf"));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not a PDF\n") > 0);
        file.close();
        QVERIFY(openFirst());
        // Kept now, because the check after a failed opening needs the id of the paper the chat
        // should still be on.
        const QString firstId = m_paper->paperId();
        m_script = { answer(m_dialect, {},
                         { { QStringLiteral("c1"), QStringLiteral("read_page"), R"({"page":1})" },
                             { QStringLiteral("c2"), QStringLiteral("search_paper"), R"({"query":"model"})" } }),
            answer(m_dialect, { QStringLiteral("Read.") }) };
        SplitHold hold;
        m_paper->rebuildBlocks();
        m_chat->sendMessage(QStringLiteral("Read page one."));
        QTRY_VERIFY_WITH_TIMEOUT(m_chat->transcript().size() >= 2, TestWaits::SlowMs);
        QCOMPARE(m_chat->transcript().size(), 2);

        // The other file is requested before the hold is released, so the split ends for a paper
        // that is already being left.
        m_paper->openPdf(QUrl::fromLocalFile(opens ? m_second : broken));
        hold.release();
        if (opens) {
            QTRY_COMPARE_WITH_TIMEOUT(m_chat->paperId(), paperIdForFile(m_second), TestWaits::SlowMs);
            QVERIFY(!m_chat->isBusy());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!m_chat->isBusy(), TestWaits::SlowMs);
            QCOMPARE(m_paper->status(), PaperController::Error);
            QCOMPARE(m_chat->paperId(), firstId);
            QVERIFY(lastRow().content.endsWith(QLatin1String("Read.")));
        }
        // Whether the calls were answered before the chat left the paper or
        // cancelled with its turn is the order of two workers' ends.
        const QStringList fair { ChatTurnLoop::paperLeftText(), ChatTurnLoop::cancelledCallText() };
        for (const Request &request : chatRequests()) {
            for (const auto &[id, text] : toolResults(m_dialect, request))
                QVERIFY2(opens ? fair.contains(text) : text == fair.first(), qPrintable(text));
        }
        if (!opens)
            return;
        // Returning to the first paper brings its conversation back from the history. It has at
        // least the question, the calls and their results; a further reply may follow, depending
        // on how far the turn came.
        QVERIFY(openFirst());
        const QList<LlmMessage> transcript = m_chat->transcript();
        QVERIFY(transcript.size() >= 3);
        QCOMPARE(kindsOf(transcript.at(2)),
            QList<LlmContentPart::Kind>({ LlmContentPart::Kind::ToolResult, LlmContentPart::Kind::ToolResult }));
        for (const LlmContentPart &part : transcript.at(2).parts)
            QVERIFY2(fair.contains(part.text), qPrintable(part.text));
    }

    void quittingMidToolKeepsASoundSession()
    {
        // Leaves a page image request unanswered and flushes, as happens at the program's end. The
        // turn is cancelled and written before flushHistory returns, so the file can be read on
        // the next line without waiting.
        QVERIFY(openFirst());
        m_holdVision = true;
        m_script = { answer(
            m_dialect, {}, { { QStringLiteral("v1"), QStringLiteral("read_page_visual"), R"({"page":2})" } }) };
        const QString paperId = m_paper->paperId();
        m_chat->sendMessage(QStringLiteral("Look at page two."));
        QTRY_COMPARE_WITH_TIMEOUT(visionRequests().size(), 1, TestWaits::SlowMs);
        m_chat->flushHistory();
        QVERIFY(!m_chat->isBusy());

        const QJsonObject stored = storedHistory(paperId);
        const QJsonObject session = stored.value(QLatin1String("sessions")).toArray().first().toObject();
        const QJsonObject row = session.value(QLatin1String("messages")).toArray().last().toObject();
        QCOMPARE(row.value(QLatin1String("error")).toString(), QStringLiteral("Cancelled."));
        const QJsonArray api = session.value(QLatin1String("api")).toArray();
        // The history keeps the displayed rows under "messages" and the conversation for the model
        // under "api". The latter has the question, the call and a result for it, so the session
        // can be continued later.
        QCOMPARE(api.size(), 3);
        const QJsonObject result = api.last().toObject().value(QLatin1String("parts")).toArray().first().toObject();
        QCOMPARE(result.value(QLatin1String("type")).toString(), QStringLiteral("tool_result"));
        QCOMPARE(result.value(QLatin1String("id")).toString(), QStringLiteral("v1"));
    }

    void reopenedSessionContinues_data() { dialects_data(); }

    void reopenedSessionContinues()
    {
        QFETCH(Dialect, dialect);
        configure(dialect);
        QVERIFY(openFirst());
        m_script = { answer(dialect, {}, { { QStringLiteral("c1"), QStringLiteral("read_page"), R"({"page":1})" } }),
            answer(dialect, { QStringLiteral("It is about reading.") }) };
        QVERIFY(sendAndWait(QStringLiteral("What is this paper about, in short?")));
        const QString paperId = m_paper->paperId();
        const QString sessionId = m_chat->activeSessionId();
        // The file is written some time after the turn ends. Dropping the service is left until it
        // exists, so that the reopened paper has something to read.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(historyFile(paperId)), TestWaits::SlowMs);

        // A new run of the program.
        m_listTester.reset();
        m_rowsTester.reset();
        m_chat.reset();
        // The service was destroyed first because it points to the paper replaced here. The new
        // service then has to get its sessions from the file.
        m_paper = std::make_unique<PaperController>();
        makeChat();
        QVERIFY(openFirst());
        QCOMPARE(m_chat->activeSessionId(), sessionId);
        QCOMPARE(m_chat->messages()->rowCount(), 2);
        QCOMPARE(
            lastRow().content, Annotation.arg(QStringLiteral("Read page 1")) + QStringLiteral("It is about reading."));
        QCOMPARE(m_chat->transcript().size(), 4);

        // Forgetting the earlier requests makes the counts below apply to the new turn alone.
        m_server->clearRequests();
        m_script = { answer(dialect, { QStringLiteral("Yes, on page 2.") }) };
        QVERIFY(sendAndWait(QStringLiteral("Does it report results?")));
        QCOMPARE(lastRow().content, QStringLiteral("Yes, on page 2."));
        const QList<Request> requests = chatRequests();
        QCOMPARE(requests.size(), 1);
        // The tool result of the first run is sent again, which shows that the transcript was
        // restored along with the rows.
        QCOMPARE(toolResults(dialect, requests.first()).size(), 1);
        QCOMPARE(userText(requests.first()), QStringLiteral("Does it report results?"));
        // Later turns keep the name taken from the first question.
        QCOMPARE(m_chat->sessions()->index(0).data(ChatSessionListModel::SessionNameRole).toString(),
            QStringLiteral("What is this paper about") + QChar(0x2026));
    }

    void budgetEndsTheTurn()
    {
        QVERIFY(openFirst());
        // A budget of 1 allows one request. The call is still answered in the transcript, but the
        // result is not sent on; the row ends with a note, and the turn counts as done and not as
        // failed.
        m_settings->setToolBudget(1);
        m_script = { answer(m_dialect, {}, { { QStringLiteral("c1"), QStringLiteral("list_sections"), "{}" } }) };
        QVERIFY(sendAndWait(QStringLiteral("Outline?")));
        QCOMPARE(chatRequests().size(), 1);
        QCOMPARE(lastRow().status, int(ChatRow::Done));
        QCOMPARE(lastRow().content,
            Annotation.arg(QStringLiteral("Looked at the table of contents"))
                + QStringLiteral("\n\n_[Tool budget exhausted (1 iterations). Raise it in Settings if needed.]_"));
        // The transcript ends with the result and not with an open call, which keeps it usable for
        // a following turn.
        QCOMPARE(
            kindsOf(m_chat->transcript().last()), QList<LlmContentPart::Kind>({ LlmContentPart::Kind::ToolResult }));
    }

    void failedReplyKeepsTheQuestion()
    {
        QVERIFY(openFirst());
        m_script = { Response::json(500, R"({"error":{"message":"overloaded"}})") };
        QSignalSpy errors(m_chat.get(), &ChatService::lastErrorChanged);
        QVERIFY(sendAndWait(QStringLiteral("Hello?")));
        QCOMPARE(lastRow().status, int(ChatRow::Failed));
        QVERIFY(!lastRow().error.isEmpty());
        QCOMPARE(m_chat->lastError(), lastRow().error);
        QCOMPARE(errors.size(), 1);
        // A failed reply leaves nothing in the transcript but the question. The next message is
        // then accepted, and its success clears the service's last error.
        QCOMPARE(m_chat->transcript().size(), 1);
        QVERIFY(sendAndWait(QStringLiteral("Hello again?")));
        QCOMPARE(lastRow().status, int(ChatRow::Done));
        QVERIFY(m_chat->lastError().isEmpty());
    }

    // Retry asks a failed last question again in place: the failed turn, its
    // tool calls included, leaves the rows and what the model is sent.
    void retryReplacesTheFailedTurn()
    {
        // The first turn succeeds and has to survive. The second makes a tool call and then fails
        // on the request that carries the result.
        QVERIFY(openFirst());
        QVERIFY(sendAndWait(QStringLiteral("First?")));
        m_script = { answer(m_dialect, {}, { { QStringLiteral("c1"), QStringLiteral("read_page"), R"({"page":1})" } }),
            Response::json(500, R"({"error":{"message":"overloaded"}})") };
        QVERIFY(sendAndWait(QStringLiteral("Why?")));
        QCOMPARE(lastRow().status, int(ChatRow::Failed));
        // Two messages from the first turn, then the question, the call and its result. The failed
        // reply adds none.
        QCOMPARE(m_chat->transcript().size(), 5);

        // Refused without a model: the failed turn stays for a later retry.
        m_settings->setApiKey(QString());
        // Cleared here so that the single request counted further down is the one made by the
        // retry.
        m_server->clearRequests();
        m_chat->retryLastTurn();
        QVERIFY(!m_chat->isBusy());
        QCOMPARE(m_chat->messages()->rowCount(), 4);
        QCOMPARE(lastRow().status, int(ChatRow::Failed));
        QVERIFY(!m_chat->lastError().isEmpty());
        configure(m_dialect);

        m_chat->retryLastTurn();
        QVERIFY(m_chat->isBusy());
        // The wait is written out because sendAndWait would send a new message. The script is
        // empty by now, so the retry is answered with "Done.".
        QVERIFY(QTest::qWaitFor([this] { return !m_chat->isBusy(); }, TestWaits::SlowMs));
        QCOMPARE(chatRequests().size(), 1);
        const QList<ChatRow> &rows = m_chat->messages()->rows();
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.at(2).content, QStringLiteral("Why?"));
        QCOMPARE(lastRow().status, int(ChatRow::Done));
        QCOMPARE(lastRow().content, QStringLiteral("Done."));
        const QList<LlmMessage> &transcript = m_chat->transcript();
        // The failed turn's call and result are gone: the five messages become the first three, up
        // to the question, plus the new answer.
        QCOMPARE(transcript.size(), 4);
        QCOMPARE(transcript.at(2).content, QStringLiteral("Why?"));
        QCOMPARE(transcript.at(3).role, QStringLiteral("assistant"));

        // Nothing to retry after a finished turn.
        m_chat->retryLastTurn();
        QVERIFY(!m_chat->isBusy());
        QCOMPARE(m_chat->messages()->rowCount(), 4);
    }

    // A reply streamed a character at a time grows its row once per frame,
    // not once per character, and loses nothing.
    void streamedCharactersAreMergedPerFrame_data() { dialects_data(); }
    void streamedCharactersAreMergedPerFrame()
    {
        QFETCH(Dialect, dialect);
        configure(dialect);
        QVERIFY(openFirst());
        // The text has 46 characters, so eight copies give 368. The limit below is then fewer than
        // 36 changes.
        const QString reply = QStringLiteral("The model reads the paper section by section. ").repeated(8);
        // Splitting at an empty separator yields single characters, plus an empty string at both
        // ends, which SkipEmptyParts drops.
        m_script = { answer(dialect, reply.split(QString(), Qt::SkipEmptyParts)) };
        int contentChanges = 0;
        connect(m_chat->messages(), &QAbstractItemModel::dataChanged, this,
            [&](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                // Adds 1 for a change that names the content role and 0 for others, so changes of
                // status are not counted.
                contentChanges += roles.contains(ChatModel::ContentRole);
            });
        QVERIFY(sendAndWait(QStringLiteral("Stream it.")));
        QCOMPARE(lastRow().content, reply);
        QCOMPARE(lastRow().status, int(ChatRow::Done));
        QVERIFY2(
            contentChanges >= 1 && contentChanges < reply.size() / 10, qPrintable(QString::number(contentChanges)));
    }

    void ignoredSends()
    {
        QVERIFY(openFirst());
        QSignalSpy busy(m_chat.get(), &ChatService::busyChanged);
        // Text made of nothing but white space adds no row and does not start a turn.
        m_chat->sendMessage(QStringLiteral("  \n "));
        QCOMPARE(m_chat->messages()->rowCount(), 0);
        QCOMPARE(busy.size(), 0);

        // The pause keeps the first turn running while the second message is sent. That message is
        // dropped and not queued, as the single request shows.
        m_script = { answer(m_dialect, { QStringLiteral("slow") }, {}, 300) };
        m_chat->sendMessage(QStringLiteral("First"));
        QVERIFY(m_chat->isBusy());
        m_chat->sendMessage(QStringLiteral("Second"));
        QCOMPARE(m_chat->messages()->rowCount(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!m_chat->isBusy(), TestWaits::SlowMs);
        QCOMPARE(chatRequests().size(), 1);

        m_settings->setApiKey(QString());
        QVERIFY(!m_settings->isConfigured());
        QSignalSpy errors(m_chat.get(), &ChatService::lastErrorChanged);
        m_chat->sendMessage(QStringLiteral("Unconfigured"));
        // The same refusal twice leaves the error text as it was, so lastErrorChanged is emitted
        // once, and no rows are added.
        m_chat->sendMessage(QStringLiteral("Unconfigured"));
        QCOMPARE(
            m_chat->lastError(), QStringLiteral("LLM is not configured. Open Settings to add a model and API key."));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(m_chat->messages()->rowCount(), 2);
    }

    void deletingSessions_data()
    {
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("expectedActive"); // index in the original list
        // Deleting the active session activates the one after it. If it was the last in the list,
        // the one before it takes over. Otherwise the active session stays.
        QTest::newRow("active in the middle") << 1 << 1 << 2;
        QTest::newRow("active and last") << 2 << 2 << 1;
        QTest::newRow("before the active one") << 2 << 0 << 2;
        QTest::newRow("after the active one") << 0 << 2 << 0;
    }

    void deletingSessions()
    {
        QFETCH(int, active);
        QFETCH(int, removed);
        QFETCH(int, expectedActive);
        QVERIFY(openFirst());
        // A paper without history starts with one session, so two more give the three that the
        // table's indexes refer to.
        m_chat->newSession();
        m_chat->newSession();
        QStringList ids;
        for (int i = 0; i < 3; ++i)
            ids << m_chat->sessions()->idAt(i);
        m_chat->activateSession(ids.at(active));
        QSignalSpy changed(m_chat.get(), &ChatService::activeSessionChanged);
        m_chat->deleteSession(ids.at(removed));
        // The signal is emitted once in every row of the table, including those where a session
        // other than the active one was deleted.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(m_chat->sessions()->sessionCount(), 2);
        QCOMPARE(m_chat->activeSessionId(), ids.at(expectedActive));
        // The id no longer exists, so this call has no effect and emits nothing.
        m_chat->deleteSession(ids.at(removed));
        QCOMPARE(changed.size(), 1);
    }

    // A paper's many sessions keep their tabs: a send, a switch or a rename
    // announces the rows it touched, a new session one row more.
    void sessionOperationsTouchOnlyTheirRows()
    {
        QVERIFY(openFirst());
        m_chat->newSession();
        m_chat->newSession();
        const QString first = m_chat->sessions()->idAt(0);
        const QString second = m_chat->sessions()->idAt(1);
        m_chat->activateSession(first);
        QAbstractItemModel *list = m_chat->sessions();
        QSignalSpy structure(list, &QAbstractItemModel::layoutChanged);
        QSignalSpy reset(list, &QAbstractItemModel::modelReset);
        QSignalSpy removed(list, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(list, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(list, &QAbstractItemModel::dataChanged);
        // Returns the rows announced since the previous call and empties the spy, so each check
        // covers one operation. It sorts first because std::unique removes neighbouring duplicates
        // only. It reads the first index of each signal and so relies on announcements of a single
        // row.
        const auto rowsChanged = [&changed] {
            QList<int> rows;
            for (const QList<QVariant> &args : std::as_const(changed))
                rows.append(args.at(0).toModelIndex().row());
            changed.clear();
            std::sort(rows.begin(), rows.end());
            rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
            return rows;
        };

        QVERIFY(sendAndWait(QStringLiteral("What is read?")));
        QCOMPARE(rowsChanged(), QList<int>({ 0 }));
        QCOMPARE(list->index(0, 0).data(ChatSessionListModel::MessageCountRole).toInt(), 2);
        m_chat->activateSession(second);
        // Switching touches both the row that loses the active mark and the row that gains it.
        QCOMPARE(rowsChanged(), QList<int>({ 0, 1 }));
        m_chat->renameSession(first, QStringLiteral("Reading"));
        QCOMPARE(rowsChanged(), QList<int>({ 0 }));
        QCOMPARE(reset.size() + removed.size() + inserted.size() + structure.size(), 0);
        m_chat->newSession();
        QCOMPARE(inserted.size(), 1);
        // Session 1 was active until now, so its row announces the change. The new row is
        // announced by its insertion.
        QCOMPARE(rowsChanged(), QList<int>({ 1 }));
        m_chat->deleteSession(first);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(reset.size(), 0);
        // Three sessions at the start, one added and one deleted.
        QCOMPARE(list->rowCount(), 3);
    }

    void deletingTheOnlySessionLeavesAFreshOne()
    {
        QVERIFY(openFirst());
        QVERIFY(sendAndWait(QStringLiteral("Hi")));
        const QString only = m_chat->activeSessionId();
        QSignalSpy changed(m_chat.get(), &ChatService::activeSessionChanged);
        m_chat->deleteSession(only);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(m_chat->sessions()->sessionCount(), 1);
        // The list is never left empty: a new session with another id takes the place of the
        // deleted one, without rows and without a transcript.
        QVERIFY(m_chat->activeSessionId() != only);
        QCOMPARE(m_chat->messages()->rowCount(), 0);
        QVERIFY(m_chat->transcript().isEmpty());
    }

    void sessionsKeepTheirOwnConversation()
    {
        QVERIFY(openFirst());
        QVERIFY(sendAndWait(QStringLiteral("In the first session")));
        const QString first = m_chat->activeSessionId();
        QSignalSpy changed(m_chat.get(), &ChatService::activeSessionChanged);
        m_chat->newSession();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(m_chat->messages()->rowCount(), 0);
        // The new session is appended, so the first one stays at index 0 and keeps its count of
        // two messages.
        QCOMPARE(m_chat->sessions()->index(0).data(ChatSessionListModel::MessageCountRole).toInt(), 2);
        QCOMPARE(m_chat->sessions()->index(1).data(ChatSessionListModel::IsActiveRole).toBool(), true);
        m_chat->activateSession(first);
        QCOMPARE(changed.size(), 2);
        // Activating the session that is already active, or an id that does not exist, emits no
        // signal.
        m_chat->activateSession(first);
        m_chat->activateSession(QStringLiteral("no-such-id"));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(m_chat->messages()->rowCount(), 2);
        QCOMPARE(m_chat->transcript().size(), 2);
    }

    void renamingFixesTheName()
    {
        QVERIFY(openFirst());
        const QString id = m_chat->activeSessionId();
        QSignalSpy changed(m_chat.get(), &ChatService::activeSessionChanged);
        QSignalSpy rowChanged(m_chat->sessions(), &QAbstractItemModel::dataChanged);
        // A blank name is ignored, and so is the name the session already has. Neither announces a
        // change.
        m_chat->renameSession(id, QStringLiteral("   "));
        m_chat->renameSession(id, QStringLiteral("New chat"));
        QCOMPARE(rowChanged.size(), 0);
        m_chat->renameSession(id, QStringLiteral("  Methods  "));
        QCOMPARE(rowChanged.size(), 1);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(m_chat->sessions()->index(0).data(ChatSessionListModel::SessionNameRole).toString(),
            QStringLiteral("Methods"));
        QVERIFY(sendAndWait(QStringLiteral("One")));
        // A session is named after its first question when its second turn ends, so it takes two
        // turns to show that a name given by hand is left alone.
        QVERIFY(sendAndWait(QStringLiteral("Two")));
        QCOMPARE(m_chat->sessions()->index(0).data(ChatSessionListModel::SessionNameRole).toString(),
            QStringLiteral("Methods"));

        // Clearing empties the conversation and also lifts the fixed name. The session keeps its
        // id, and the two turns that follow name it anew.
        m_chat->clear();
        QCOMPARE(m_chat->messages()->rowCount(), 0);
        QCOMPARE(m_chat->sessions()->index(0).data(ChatSessionListModel::SessionNameRole).toString(),
            QStringLiteral("New chat"));
        QCOMPARE(m_chat->activeSessionId(), id);
        QVERIFY(sendAndWait(QStringLiteral("Again one")));
        QVERIFY(sendAndWait(QStringLiteral("Again two")));
        QCOMPARE(m_chat->sessions()->index(0).data(ChatSessionListModel::SessionNameRole).toString(),
            QStringLiteral("Again one"));
    }

    void titlesFollowTheReadersQuestion_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("title");
        // The introducing line and the line starting with ">" are skipped, so the title comes from
        // the words after the quotation.
        QTest::newRow("quoted passage") << "About this passage (page 3):\n> The model reads well.\nWhy is that?"
                                        << "Why is that?";
        // Titles are cut to 24 characters before the ellipsis is added. "How does the method scal"
        // is exactly 24 long.
        QTest::newRow("long question") << "How does the method scale up?"
                                       << QString("How does the method scal") + QChar(0x2026);
        // The 24th character is the space after w. It is dropped, which leaves 23 letters and the
        // ellipsis.
        QTest::newRow("cut before a space")
            << "abcdefghijklmnopqrstuvw xyz" << QString("abcdefghijklmnopqrstuvw") + QChar(0x2026);
        // With no line outside the quotation, the quoted line itself becomes the title instead of
        // an empty one.
        QTest::newRow("only quoted lines") << "> quoted"
                                           << "> quoted";
        QTest::newRow("leading blank lines") << "\n  \n  Short  "
                                             << "Short";
    }

    void titlesFollowTheReadersQuestion()
    {
        QFETCH(QString, question);
        QFETCH(QString, title);
        QCOMPARE(ChatSessions::titleFrom(question), title);
    }

    // A paper's history is read off the window's thread; what the reader
    // does before it is in place waits for it and keeps it.
    void anActionDuringTheHistoryReadKeepsIt()
    {
        QVERIFY(openFirst());
        m_chat->renameSession(m_chat->activeSessionId(), QStringLiteral("Kept"));
        m_chat->newSession();
        // Leaves the first paper with two sessions, so that opening it again has to read them from
        // its file.
        QVERIFY(openSecond());
        bool readingAtSwitch = false;
        int sessionsAtSwitch = -1;
        // Hooks into the opening of the paper to act at a moment when the history is still being
        // read. The first condition makes it run once, the second skips signals that come outside
        // the read.
        const QMetaObject::Connection asked = connect(m_paper.get(), &PaperController::blocksChanged, this, [&] {
            if (sessionsAtSwitch >= 0 || !m_chat->isReadingHistory())
                return;
            readingAtSwitch = true;
            m_chat->newSession();
            sessionsAtSwitch = m_chat->sessions()->sessionCount();
        });
        QVERIFY(openFirst());
        // The lambda refers to local variables of this test, so the connection must not outlast
        // it.
        disconnect(asked);
        // Without this check the test could succeed although the read was already over and nothing
        // had been tried during it.
        QVERIFY(readingAtSwitch);
        // The two sessions from the file are there as soon as newSession returns, together with
        // the new one. It is the last in the list and the active one.
        QCOMPARE(sessionsAtSwitch, 3);
        QCOMPARE(m_chat->sessions()->sessionCount(), 3);
        const QModelIndex first = m_chat->sessions()->index(0);
        QCOMPARE(first.data(ChatSessionListModel::SessionNameRole).toString(), QStringLiteral("Kept"));
        QVERIFY(m_chat->sessions()->index(2).data(ChatSessionListModel::IsActiveRole).toBool());
    }

    void switchingPapersCancelsAndWrites()
    {
        QVERIFY(openFirst());
        const QString firstId = m_paper->paperId();
        // The pause of 400 ms keeps the reply unfinished while the paper is split again and then
        // left.
        m_script = { answer(m_dialect, { QStringLiteral("partial "), QStringLiteral("answer") }, {}, 400) };
        m_chat->sendMessage(QStringLiteral("Long question"));
        QTRY_COMPARE_WITH_TIMEOUT(chatRequests().size(), 1, TestWaits::SlowMs);
        // A new split of the same paper leaves the turn alone.
        QVERIFY(m_paper->applyStructuredBlocks(firstId, { block(1, 0, QStringLiteral("Re-split.")) }));
        QVERIFY(m_chat->isBusy());

        QSignalSpy changed(m_chat.get(), &ChatService::activeSessionChanged);
        QVERIFY(openSecond());
        QVERIFY(!m_chat->isBusy());
        // How often the signal comes during the switch is left open. It has to come at least once.
        QVERIFY(changed.size() >= 1);
        QCOMPARE(m_chat->messages()->rowCount(), 0);
        QCOMPARE(m_chat->sessions()->sessionCount(), 1);
        // The paper left is written at once (by the history's writer thread),
        // its turn kept as cancelled.
        QTRY_VERIFY_WITH_TIMEOUT(!storedHistory(firstId).isEmpty(), TestWaits::SlowMs);
        const QJsonArray rows = storedHistory(firstId)
                                    .value(QLatin1String("sessions"))
                                    .toArray()
                                    .first()
                                    .toObject()
                                    .value(QLatin1String("messages"))
                                    .toArray();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.last().toObject().value(QLatin1String("error")).toString(), QStringLiteral("Cancelled."));
        // A paper without history gets a session that is not written until it changes.
        QTest::qWait(ChatHistoryCache::WriteDelayMs + 100);
        QVERIFY(!QFile::exists(historyFile(m_paper->paperId())));

        QVERIFY(openFirst());
        QCOMPARE(m_chat->messages()->rowCount(), 2);
        QCOMPARE(lastRow().error, QStringLiteral("Cancelled."));
    }

    void interruptedRowsComeBackFailed()
    {
        QVERIFY(openFirst());
        const QString paperId = m_paper->paperId();
        // Moves the chat away from the first paper, so that the file written below is what gets
        // read when the paper is opened again.
        QVERIFY(openSecond());
        QFile file(historyFile(paperId));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Session b ends with a reply of status 1, which comes back as failed with the text
        // "Interrupted.". Session a has a reply of status 2 with its own error, and that error
        // must be kept as it is.
        file.write(
            R"({"version":2,"activeSessionId":"b","sessions":[)"
            R"({"id":"a","name":"A","messages":[{"role":"assistant","content":"x","status":2,"error":"HTTP 500"}],"api":[]},)"
            R"({"id":"b","name":"B","messages":[{"role":"user","content":"q","status":0},)"
            R"({"role":"assistant","content":"half","status":1}],"api":[]}]})");
        file.close();
        QVERIFY(openFirst());
        QCOMPARE(m_chat->activeSessionId(), QStringLiteral("b"));
        QCOMPARE(lastRow().status, int(ChatRow::Failed));
        QCOMPARE(lastRow().error, QStringLiteral("Interrupted."));
        m_chat->activateSession(QStringLiteral("a"));
        QCOMPARE(lastRow().error, QStringLiteral("HTTP 500"));
    }

    // A history file that cannot be read as the paper opens holds earlier
    // sessions: the chat goes on in a fresh one, and the chat pane says why,
    // and that this chat is kept beside the file, for as long as that holds,
    // in the language of the moment; each save the file refuses leaves it as
    // it is. Once it reads, its sessions come back beside the new one, in the
    // list and the file, and the word goes.
    void unreadHistoryIsNeitherLostNorWrittenOver()
    {
        // The path is derived from the file because the paper is not open yet. The history has to
        // exist before the first opening.
        const QString path = historyFile(paperIdForFile(m_first));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"({"version":2,"activeSessionId":"b","sessions":[)"
                   R"({"id":"a","name":"A","messages":[{"role":"user","content":"q","status":0}],"api":[]},)"
                   R"({"id":"b","name":"B","messages":[],"api":[]}]})");
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        const QString told = QStringLiteral(
            "The chat history of this paper could not be read from %1 (Permission denied). It is left as it is; "
            "this chat is kept beside that file and joins it once the file can be read again.")
                                 .arg(QDir::toNativeSeparators(path));
        {
            // The file is unreadable for the length of this block, and the end of the scope lifts
            // that.
            const UnreadableFile unreadable(path, UnreadableFile::Cause::NoPermission);
            QVERIFY(unreadable.isActive());
            // Its history is read by a thread made from here on.
            makeChat();
            QVERIFY(openFirst());
            QCOMPARE(m_chat->notice(), told);
            QVERIFY(m_chat->lastError().isEmpty());
            QCOMPARE(m_chat->sessions()->sessionCount(), 1);
            {
                Translators translators;
                // Serves as the context of the connection, which ends with it, so the lambda
                // cannot use the translators after they are gone.
                QObject window;
                connect(m_settings.get(), &Settings::uiLanguageChanged, &window,
                    [&] { translators.install(m_settings->uiLanguage()); });
                // The notice has to follow a language change while it is shown, so it changes to
                // Chinese and then back to the same English text.
                m_settings->setUiLanguage(QStringLiteral("zh_CN"));
                QTRY_VERIFY_WITH_TIMEOUT(
                    m_chat->notice().startsWith(QStringLiteral("这篇论文的聊天记录无法从 ")), TestWaits::SlowMs);
                m_settings->setUiLanguage(QStringLiteral("en"));
                QTRY_COMPARE_WITH_TIMEOUT(m_chat->notice(), told, TestWaits::SlowMs);
            }
            // Created after the language changes, so that it counts only what the refused saves
            // might cause.
            QSignalSpy notices(m_chat.get(), &ChatService::noticeChanged);
            QVERIFY(sendAndWait(QStringLiteral("What is measured?")));
            m_chat->flushHistory();
            QCoreApplication::processEvents();
            QCOMPARE(m_chat->notice(), told);
            QVERIFY(notices.isEmpty());
            QVERIFY(m_chat->lastError().isEmpty());
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compared byte for byte: the refused saves have not touched the file.
        QCOMPARE(file.readAll(), before);
        file.close();

        // A change leads to a save, and that save reads the file first. Its two sessions then join
        // the one in memory, which makes three.
        m_chat->renameSession(m_chat->activeSessionId(), QStringLiteral("Mine"));
        QTRY_COMPARE_WITH_TIMEOUT(m_chat->sessions()->sessionCount(), 3, TestWaits::SlowMs);
        QVERIFY(m_chat->notice().isEmpty());
        // The session in use stays active when the others join it, and its question and answer are
        // still displayed.
        QCOMPARE(m_chat->messages()->rowCount(), 2);
        m_chat->flushHistory();
        QStringList names;
        for (const QJsonValue &session :
            storedHistory(paperIdForFile(m_first)).value(QLatin1String("sessions")).toArray())
            names << session.toObject().value(QLatin1String("name")).toString();
        QCOMPARE(names, (QStringList { "A", "B", "Mine" }));
    }

    // Held sessions that cannot be read beside a readable history file: the
    // file's sessions are shown, and the chat pane names the held file and
    // says that this chat waits in memory, for as long as it does; once the
    // held file reads, its session joins the list and the word goes.
    void unreadHeldSessionsAreNamed()
    {
        const QString path = historyFile(paperIdForFile(m_first));
        const QString held = path + QStringLiteral(".held");
        // Writes the paper's history with sessions A and B, and beside it the held file with one
        // more session.
        for (const auto &[at, json] :
            { std::pair { path,
                  QByteArray(R"({"version":2,"activeSessionId":"b","sessions":[)"
                             R"({"id":"a","name":"A","messages":[{"role":"user","content":"q","status":0}],"api":[]},)"
                             R"({"id":"b","name":"B","messages":[],"api":[]}]})") },
                std::pair { held,
                    QByteArray(R"({"version":2,"activeSessionId":"h","sessions":[)"
                               R"({"id":"h","name":"Held","messages":[],"api":[]}]})") } }) {
            QFile file(at);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(json);
        }
        const QString told = QStringLiteral(
            "Chats waiting to join this paper's saved history could not be read from %1 (Permission denied). That "
            "file is left as it is; this chat is kept beside it and joins the history after it, once it can be "
            "read again.")
                                 .arg(QDir::toNativeSeparators(held));
        {
            // The held file alone is locked, so the sessions of the history itself can be shown: A
            // and B, two in the list.
            const UnreadableFile heldLocked(held, UnreadableFile::Cause::NoPermission);
            QVERIFY(heldLocked.isActive());
            // Its history is read by a thread made from here on.
            makeChat();
            QVERIFY(openFirst());
            QCOMPARE(m_chat->notice(), told);
            QCOMPARE(m_chat->sessions()->sessionCount(), 2);
            QVERIFY(sendAndWait(QStringLiteral("What is measured?")));
            m_chat->flushHistory();
            QCoreApplication::processEvents();
            QCOMPARE(m_chat->notice(), told);
            QVERIFY(m_chat->lastError().isEmpty());
        }
        // The held file can be read again, so this save takes its session into the history. The
        // held file is removed once that is done.
        m_chat->flushHistory();
        QTRY_VERIFY_WITH_TIMEOUT(m_chat->notice().isEmpty(), TestWaits::SlowMs);
        QCOMPARE(m_chat->sessions()->sessionCount(), 3);
        QVERIFY(!QFile::exists(held));
        QStringList names;
        for (const QJsonValue &session :
            storedHistory(paperIdForFile(m_first)).value(QLatin1String("sessions")).toArray())
            names << session.toObject().value(QLatin1String("name")).toString();
        // The session from the held file is placed before those that were in the history already.
        QCOMPARE(names, (QStringList { "Held", "A", "B" }));
    }

    // Once an unread history file reads again, the next save reads it first
    // and brings its sessions back. Leaving the paper before that save's
    // answer is handled, with a change still waiting (the turn that leaving
    // cancels), keeps every session in the file.
    void leavingDuringTheFirstSaveKeepsTheSessionsReadAgain_data()
    {
        QTest::addColumn<Leaving>("leaving");
        QTest::newRow("another paper opens") << Leaving::OtherPaper;
        QTest::newRow("the paper closes") << Leaving::Close;
        QTest::newRow("the program quits") << Leaving::Quit;
    }

    void leavingDuringTheFirstSaveKeepsTheSessionsReadAgain()
    {
        QFETCH(Leaving, leaving);
        const QString paperId = paperIdForFile(m_first);
        const QString path = historyFile(paperId);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"({"version":2,"activeSessionId":"b","sessions":[)"
                   R"({"id":"a","name":"Methods","messages":[{"role":"user","content":"q","status":0}],"api":[]},)"
                   R"({"id":"b","name":"Results","messages":[],"api":[]}]})");
        file.close();
        {
            const UnreadableFile unreadable(path, UnreadableFile::Cause::NoPermission);
            QVERIFY(unreadable.isActive());
            makeChat();
            QVERIFY(openFirst());
            QVERIFY(!m_chat->notice().isEmpty());
        }
        // Starts the first save, which reads the file first.
        m_chat->renameSession(m_chat->activeSessionId(), QStringLiteral("Mine"));
        // The reply never comes, so the turn is still running when the paper is left, and leaving
        // has to cancel it.
        m_script = { Response::stall() };
        m_chat->sendMessage(QStringLiteral("What is measured?"));
        QVERIFY(m_chat->isBusy());

        bool left = false;
        QVERIFY(actBeforeTheWritersAnswer(path, [&] {
            switch (leaving) {
            case Leaving::OtherPaper:
                // Opens the second paper without running the general event loop, so the answer
                // about the first save stays unhandled during the switch.
                left = switchToSecondAlone();
                break;
            case Leaving::Close:
                m_paper->clear();
                left = m_chat->paperId().isEmpty();
                break;
            case Leaving::Quit:
                // What start-up calls at aboutToQuit.
                m_chat->flushHistory();
                left = true;
                break;
            }
        }));
        // Checked apart from the return value above, which says that the action ran but not that
        // the chat really left the paper.
        QVERIFY(left);
        QVERIFY(!m_chat->isBusy());
        // The chat goes as at the program's end, after its writes.
        m_listTester.reset();
        m_rowsTester.reset();
        m_chat.reset();

        const QJsonArray sessions = storedHistory(paperId).value(QLatin1String("sessions")).toArray();
        QStringList names;
        for (const QJsonValue &session : sessions)
            names << session.toObject().value(QLatin1String("name")).toString();
        // The order shows that the sessions read again come first and that the one made in the
        // meantime follows them.
        QCOMPARE(names, (QStringList { "Methods", "Results", "Mine" }));
        QCOMPARE(sessions.first().toObject().value(QLatin1String("messages")).toArray().size(), 1);
        const QJsonArray mine = sessions.last().toObject().value(QLatin1String("messages")).toArray();
        // The question and its cancelled reply came after the rename that started the first save.
        // Their presence shows that the change still waiting at the time of leaving was written
        // too.
        QCOMPARE(mine.size(), 2);
        QCOMPARE(mine.last().toObject().value(QLatin1String("error")).toString(), QStringLiteral("Cancelled."));
    }

    void danglingCallsOfAnOlderFileAreAnswered()
    {
        QVERIFY(openFirst());
        const QString paperId = m_paper->paperId();
        QVERIFY(openSecond());
        QFile file(historyFile(paperId));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The transcript ends with the call t1 and has no result for it.
        file.write(
            R"({"version":2,"activeSessionId":"a","sessions":[{"id":"a","name":"A","messages":[],"api":[)"
            R"({"role":"user","content":"q"},)"
            R"({"role":"assistant","parts":[{"type":"tool_use","id":"t1","name":"read_page","input":{"page":1}}]}]}]})");
        file.close();
        QVERIFY(openFirst());
        QVERIFY(sendAndWait(QStringLiteral("Continue")));
        QCOMPARE(lastRow().status, int(ChatRow::Done));
        // The missing result is supplied before the first request goes out. Without it the handler
        // would refuse the request, and the turn would not end as done.
        const QList<std::pair<QString, QString>> results = toolResults(m_dialect, chatRequests().first());
        QCOMPARE(results,
            (QList<std::pair<QString, QString>> {
                { QStringLiteral("t1"), QStringLiteral("Error: cancelled by the user.") } }));
    }
};

QTEST_MAIN(TestChatService)
#include "tst_chatservice.moc"
