/*
 * Runs the quick interpretation job and the close-reading module job against a loopback HTTP
 * server that plays the model provider, and checks the rules for text budgets and error hints
 * directly. A job test queues a canned response, starts a job on a small paper, waits on its
 * signals through spies, then inspects the result and the request the server recorded. A job does
 * its work from the event loop, which is why spies attached just after start still catch its
 * signals. Server and client are rebuilt around each test row, so request counts start at zero and
 * queued responses do not leak between rows.
 */
#include "analysis/analysisids.h"
#include "analysis/analysisjobrules.h"
#include "analysis/closereadingschema.h"
#include "analysis/deepmodulejob.h"
#include "analysis/markedtext.h"
#include "analysis/quickanalysisjob.h"
#include "analysis/quickinterpretation.h"
#include "core/settings.h"
#include "llm/openaiclient.h"
#include "loopbackhttpserver.h"
#include "modelanswercomposer.h"
#include "testsupport.h"
#include "translationstandin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include "testwaits.h"

using namespace Qt::StringLiterals;
using Response = LoopbackHttpServer::Response;

namespace {

// The messages are spelled out in full and compared as whole strings, so changing the wording in
// the rules or the jobs makes these tests fail until the text here is changed too.
const QString ContextHint = u"The paper is longer than this model's context window. Lower “Context window” in "
                            "Settings → Model so less of the paper is sent, or use a model with a bigger window."_s;
const QString OutputHint = u"This model accepts a smaller answer than we asked for. Lower “Max output tokens” in "
                           "Settings → Interpretation."_s;
// The two refusals serve twice: as the error a job reports when there is too little text, and as
// input to the hint rules, which must pass them on unchanged.
const QString QuickRefusal = u"This paper has too little extracted text to interpret. Segment it first, or check "
                             "that the PDF has a text layer."_s;
const QString DeepRefusal = u"This paper has too little extracted text to read closely."_s;

QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// A chat-completions stream whose one tool call carries the answer.
Response toolAnswer(const QString &tool, const QJsonObject &input, int pauseMs = 0)
{
    // The stream is built in the OpenAI dialect because the jobs under test talk through an
    // OpenAiClient.
    return TranslationStandIn::toolStream(TranslationStandIn::Dialect::OpenAi, tool, input, pauseMs);
}

// The id doubles as the order, so blocks made with rising ids are also in reading order. Evidence
// in the answers refers to this id.
Block block(int id, const QString &text, int page = 0)
{
    Block b;
    b.id = id;
    b.ord = id;
    b.page = page;
    b.text = text;
    return b;
}

// A paper of plain paragraphs whose marked text is exactly this long.
BlockList paperOfLength(int length)
{
    // The marker put before a paragraph counts towards the length, so it is measured on an empty
    // block and subtracted. The length must be at least that of the marker; the filler then makes
    // up the rest, and a length of 400 gives 400 characters including the marker.
    const int marker = int(markedBlockLine(block(0, QString())).size());
    return { block(0, QString(length - marker, u'x')) };
}

BlockList sleepPaper()
{
    // Twelve blocks with ids 0 to 11. Block 1 is blank, so only 11 can be included in the text,
    // and block 2 holds the sentence that the answers in these tests quote. Changing either one
    // breaks the evidence and block counts checked below.
    BlockList blocks;
    blocks << block(0, u"Sleep and memory consolidation in adults."_s);
    blocks << block(1, u"   "_s);
    blocks << block(2, u"We find that one night of sleep loss slows recall by twelve percent in adults."_s, 1);
    for (int i = 3; i < 12; ++i)
        blocks << block(
            i, u"Paragraph %1 describes the sample, the tasks and the measures in some detail."_s.arg(i), 1);
    return blocks;
}

// Builds a claim marked as the author's own with a single piece of evidence. Whether the quote
// really stands in the named block is up to the caller, which is how verified, misplaced and
// invented quotes are made.
QJsonObject statement(const QString &text, int blockId, const QString &quote)
{
    return QJsonObject { { "text", text }, { "source", "author_claim" },
        { "evidence", QJsonArray { QJsonObject { { "blockId", blockId }, { "quote", quote } } } } };
}

// The value with the key at the path taken out; a number in the path is an
// index into an array.
QJsonValue without(const QJsonValue &value, QStringList path)
{
    // The path is taken by value, so each level consumes its own copy. It must not be empty, must
    // name things that exist, and must end in an object key: a path that ended in an index would
    // recurse with nothing left to take.
    const QString step = path.takeFirst();
    bool isIndex = false;
    const int index = step.toInt(&isIndex);
    if (isIndex) {
        QJsonArray array = value.toArray();
        array[index] = without(array.at(index), path);
        return array;
    }
    // Qt's JSON values are copies, so removing a key deep down changes nothing above it by itself.
    // Each level stores the changed child back and returns the rebuilt container. For
    // "results/0/source" the key leaves the statement, the statement goes back into the array, and
    // the array back into the answer.
    QJsonObject object = value.toObject();
    if (path.isEmpty())
        object.remove(step);
    else
        object[step] = without(object.value(step), path);
    return object;
}

// A quick interpretation with every key its form requires and one cited
// statement in each list, so that each nested form is there to be broken.
QJsonObject completeQuickAnswer()
{
    // The quote is found word for word in block 2 of the sleep paper, so an answer built from it
    // fails only for the key a test removes, not for its evidence.
    const QJsonObject cited = statement(u"Sleep loss slows recall."_s, 2, u"one night of sleep loss slows recall"_s);
    QJsonObject contribution = cited;
    contribution.insert("type"_L1, u"finding"_s);
    const QJsonObject answer { { "oneLiner", "Sleep loss slows recall." }, { "problem", cited },
        { "importance", cited }, { "method", cited }, { "results", QJsonArray { cited } },
        { "contributions", QJsonArray { contribution } }, { "limitations", QJsonArray { cited } },
        { "priority",
            QJsonArray { QJsonObject { { "what", "Results" }, { "why", "The finding." }, { "blockId", 2 } } } } };
    // Required keys not written out above, such as the facets, are filled in from the schema, so
    // the answer follows the form when the schema gains a key.
    return ModelAnswerComposer::withRequiredKeys(answer, QuickInterpretation::interpretationSchema());
}

} // namespace

// Qt Test runs the private slots as tests, with a slot named like a test plus "_data" supplying
// its rows. The helpers above the slots are outside that section and so are not run.
class TestInterpretationJobs : public QObject
{
    Q_OBJECT

    std::unique_ptr<LoopbackHttpServer> m_server;
    // Declared after the server so that it is destroyed first, the same order cleanup uses.
    std::unique_ptr<OpenAiClient> m_client;

    // A body that is not a JSON object parses to an empty one, so a malformed request shows up as
    // a failed comparison of its values.
    QJsonObject lastBody() const { return QJsonDocument::fromJson(m_server->lastRequest().body).object(); }
    // Relies on the system prompt being the first entry of the messages; with no messages the
    // result is an empty string.
    QString lastSystemText() const
    {
        return lastBody().value("messages"_L1).toArray().first().toObject().value("content"_L1).toString();
    }

private Q_SLOTS:
    // Test mode moves the QStandardPaths locations to separate test directories, and has to be on
    // before any test creates a Settings object.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        // The server must be listening before its address is handed to the client, since the URL
        // depends on the port it got.
        m_server = std::make_unique<LoopbackHttpServer>();
        QVERIFY(m_server->listen());
        m_client = std::make_unique<OpenAiClient>();
        m_client->setApiKey(u"sk-test"_s);
        m_client->setModel(u"gpt-test"_s);
        m_client->setBaseUrl(m_server->url());
    }
    void cleanup()
    {
        // The client goes first so that no connection of its own outlives the server it points to.
        m_client.reset();
        m_server.reset();
    }

    void textBudget_data()
    {
        QTest::addColumn<int>("contextWindow");
        QTest::addColumn<int>("budget");
        // The expected budget is 1.4 characters per token of the window, held between 20000 and
        // 400000. Thus 128000 gives 179200, 10000 would give 14000 and is raised to 20000, 100001
        // gives 140001.4 and loses the fraction, and 300000 would give 420000 and is cut to
        // 400000.
        QTest::newRow("default window") << 128000 << 179200;
        QTest::newRow("small window held at the floor") << 10000 << 20000;
        QTest::newRow("fraction dropped") << 100001 << 140001;
        QTest::newRow("large window held at the ceiling") << 300000 << 400000;
        QTest::newRow("zero") << 0 << 20000;
    }
    void textBudget()
    {
        QFETCH(int, contextWindow);
        QFETCH(int, budget);
        QCOMPARE(AnalysisJobRules::textBudget(contextWindow), budget);
        Settings settings;
        settings.setContextWindow(contextWindow);
        // Settings may not keep a value as it was given. The overload that reads Settings is
        // compared only when the window reads back unchanged; otherwise the row covers the integer
        // overload alone.
        if (settings.contextWindow() == contextWindow)
            QCOMPARE(AnalysisJobRules::textBudget(&settings), budget);
    }
    // A null Settings pointer is allowed and gives the same budget as a window of 128000.
    void textBudgetWithoutSettings() { QCOMPARE(AnalysisJobRules::textBudget(nullptr), 179200); }

    void errorHints_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("hint"); // empty: passed on unchanged
        // This message and the next mention tokens too, and "Invalid token" below shows that this
        // word alone leads to the context hint. The output rule therefore has to win over the
        // context rule.
        QTest::newRow("max_tokens") << u"max_tokens is too large: 32000"_s << OutputHint;
        // The mixed case here and in the context row shows that matching ignores case. "Max
        // output" counts only together with another word such as "tokens"; the row "max output
        // alone" gets no hint.
        QTest::newRow("max output with a trigger") << u"Max output TOKENS exceeded"_s << OutputHint;
        QTest::newRow("prompt too long") << u"prompt is too long: 210000 > 200000"_s << ContextHint;
        QTest::newRow("context length") << u"This model's maximum CONTEXT length is 8192"_s << ContextHint;
        QTest::newRow("request too large") << u"Request too large for gpt-test"_s << ContextHint;
        QTest::newRow("invalid token") << u"Invalid token"_s << ContextHint;
        QTest::newRow("authentication") << u"Incorrect API key provided (HTTP 401)"_s << QString();
        QTest::newRow("max output alone") << u"max output reached"_s << QString();
        QTest::newRow("quick refusal") << QuickRefusal << QString();
        QTest::newRow("close-reading refusal") << DeepRefusal << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void errorHints()
    {
        QFETCH(QString, error);
        QFETCH(QString, hint);
        // A hint is appended after a blank line and never replaces the error; a row without a hint
        // expects the error back untouched.
        QCOMPARE(AnalysisJobRules::jobErrorWithHint(error), hint.isEmpty() ? error : error + u"\n\n"_s + hint);
    }

    // 399 characters of marked text are refused without a call; 400 are sent.
    void minimumText_data()
    {
        QTest::addColumn<BlockList>("blocks");
        QTest::addColumn<int>("budget");
        QTest::addColumn<bool>("sent");
        QTest::newRow("399") << paperOfLength(399) << 180000 << false;
        QTest::newRow("400") << paperOfLength(400) << 180000 << true;
        QTest::newRow("blank paragraphs only")
            << BlockList { block(0, u" \n\t"_s), block(1, QString()) } << 180000 << false;
        // A first paragraph of 30000 characters does not fit a budget of 20000 and is not cut to
        // size, so no text is left and the jobs refuse although the paper is long.
        QTest::newRow("first paragraph beyond the budget") << paperOfLength(30000) << 20000 << false;
    }
    void minimumText()
    {
        QFETCH(BlockList, blocks);
        QFETCH(int, budget);
        QFETCH(bool, sent);
        // Answering with a server error makes the jobs end in failure even when the text is long
        // enough, so the same two spies serve both outcomes and only the request count tells them
        // apart.
        m_server->addResponse("POST", u"/v1/chat/completions"_s, Response::whole(500, "{}"));

        QuickAnalysisSpec quick;
        quick.blocks = blocks;
        quick.budget = budget;
        auto *q = QuickAnalysisJob::start(m_client.get(), quick, this);
        QSignalSpy quickFailed(q, &QuickAnalysisJob::failed);
        DeepModuleSpec deep;
        deep.moduleId = u"basics"_s;
        deep.blocks = blocks;
        deep.budget = budget;
        auto *d = DeepModuleJob::start(m_client.get(), deep, this);
        QSignalSpy deepFailed(d, &DeepModuleJob::failed);

        QVERIFY(quickFailed.wait(10000));
        // Both jobs run in the same event loop, so the second may already have failed during the
        // wait for the first. Waiting for a new signal would then time out; polling the spy's
        // count works in either order.
        QTRY_COMPARE_WITH_TIMEOUT(deepFailed.size(), 1, 10000);
        if (sent) {
            QVERIFY(m_server->requestCount() >= 2); // each job calls, and retries the failed call once
        } else {
            QCOMPARE(m_server->requestCount(), 0);
            QCOMPARE(quickFailed.first().first().toString(), QuickRefusal);
            QCOMPARE(deepFailed.first().at(0).toString(), u"basics"_s);
            QCOMPARE(deepFailed.first().at(1).toString(), DeepRefusal);
        }
    }

    // The answer comes back evidence-checked with the job's own "meta".
    void quickJobChecksTheAnswer()
    {
        // Three quotes, three outcomes. The first stands in the block it cites. The second is
        // cited to block 4 but stands in block 2, so its reference is repaired. The third stands
        // nowhere, so its claim is demoted. The "meta" sent by the model is there to be discarded.
        const QJsonObject answer { { "oneLiner", "Sleep loss slows recall." },
            { "problem", statement(u"Sleep loss slows recall."_s, 2, u"one night of sleep loss slows recall"_s) },
            { "results",
                QJsonArray { statement(u"Recall drops."_s, 4, u"slows recall by twelve percent"_s),
                    statement(u"Invented."_s, 3, u"dreams double the effect of caffeine"_s) } },
            { "meta", QJsonObject { { "truncated", true }, { "bogus", 1 } } } };
        m_server->addResponse("POST", u"/v1/chat/completions"_s,
            toolAnswer(u"emit_interpretation"_s,
                ModelAnswerComposer::withRequiredKeys(answer, QuickInterpretation::interpretationSchema())));

        QuickAnalysisSpec spec;
        spec.paperId = u"p1"_s;
        spec.title = u"Sleep and memory"_s;
        spec.blocks = sleepPaper();
        spec.language = u"zh-CN"_s;
        spec.profileBlock = u"The reader's research project:\n- Research goal: Recall\n"_s;
        spec.maxTokens = 1234;
        auto *job = QuickAnalysisJob::start(m_client.get(), spec, this);
        // The job deletes itself once it has ended, so the raw pointer must not be used after the
        // wait. The guard turns null when that happens, which is also how the deletion is checked.
        QPointer<QuickAnalysisJob> guard(job);
        QString hashDuringSignal;
        connect(job, &QuickAnalysisJob::succeeded, this, [&] {
            // The hash is read inside the signal because the job may be gone by the time the wait
            // returns.
            hashDuringSignal = job->textHash();
            job->cancel(); // after the end: nothing happens
        });
        QSignalSpy succeeded(job, &QuickAnalysisJob::succeeded);
        QSignalSpy failed(job, &QuickAnalysisJob::failed);
        QVERIFY(succeeded.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!guard, TestWaits::SlowMs);
        QCOMPARE(failed.size(), 0);
        QCOMPARE(succeeded.size(), 1);

        // The hash covers the marked text cut to the budget, that is, what the model was given to
        // read, and not the raw blocks.
        QCOMPARE(hashDuringSignal, AnalysisIds::shortHash(paperTextWithMarkers(spec.blocks, spec.budget).text));
        const QJsonObject result = succeeded.first().first().toJsonObject();
        const QJsonObject meta = result.value("meta"_L1).toObject();
        // The repaired quote counts as verified as well, hence 2 verified and 1 repaired out of 3.
        // The blank block makes it 11 of 12 blocks. Comparing the whole object also proves that
        // "bogus" is gone. The outer parentheses keep the macro from splitting its arguments at
        // the commas in the braces.
        QCOMPARE(meta,
            (QJsonObject { { "truncated", false }, { "blocksIncluded", 11 }, { "blocksTotal", 12 },
                { "evidenceTotal", 3 }, { "evidenceVerified", 2 }, { "evidenceRepaired", 1 },
                { "claimsDemoted", 1 } }));
        // A claim whose evidence cannot be found stays in the results, but its source changes from
        // the author's claim to the model's own analysis.
        const QJsonObject invented = result.value("results"_L1).toArray().at(1).toObject();
        QCOMPARE(invented.value("source"_L1).toString(), u"ai_analysis"_s);

        const QJsonObject body = lastBody();
        QCOMPARE(body.value("temperature"_L1).toDouble(), 0.1);
        QCOMPARE(body.value("max_tokens"_L1).toInt(), 1234);
        QVERIFY(m_server->lastRequest().body.contains("emit_interpretation"));
        QVERIFY(m_server->lastRequest().body.contains("Return the interpretation of this paper."));
        QVERIFY(lastSystemText().contains(spec.profileBlock));
    }

    // An answer that leaves out a key its form requires, at any depth, is
    // not taken: asked again, and when the second answer is no better the
    // job fails with the reason and hands on no result.
    void answersMissingARequiredKey_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<bool>("taken");

        const QJsonObject complete = completeQuickAnswer();
        // Every call starts from the complete answer, so a row lacks just the key it names.
        const auto broken = [&](const QString &path) { return without(complete, path.split(u'/')).toObject(); };
        QTest::newRow("every required key") << complete << true;
        // The priority list may be missing as a whole, yet an entry that is present must be
        // complete: "priority/0/blockId" below is refused.
        QTest::newRow("optional keys left out") << broken(u"priority"_s) << true;
        QTest::newRow("only insufficient") << QJsonObject { { "insufficient", false } } << false;
        QTest::newRow("only the one-liner") << QJsonObject { { "oneLiner", "A paper." } } << false;
        QTest::newRow("a claim with no source and no evidence")
            << QJsonObject { { "results", QJsonArray { QJsonObject { { "text", "x" } } } } } << false;
        for (const char *path : { "facets", "problem", "results/0/source", "results/0/evidence",
                 "problem/evidence/0/quote", "method/evidence/0/blockId", "contributions/0/type", "limitations/0/text",
                 "relevance/evidence", "advice/code", "facets/datasets", "priority/0/blockId" })
            QTest::addRow("%s left out", path) << broken(QString::fromLatin1(path)) << false;
    }

    void answersMissingARequiredKey()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(bool, taken);
        // The same answer is queued twice so that the second attempt fails for the same reason as
        // the first. An accepted answer uses only one of them.
        for (int attempt = 0; attempt < 2; ++attempt)
            m_server->addResponse("POST", u"/v1/chat/completions"_s, toolAnswer(u"emit_interpretation"_s, answer));

        QuickAnalysisSpec spec;
        spec.blocks = sleepPaper();
        auto *job = QuickAnalysisJob::start(m_client.get(), spec, this);
        QSignalSpy succeeded(job, &QuickAnalysisJob::succeeded);
        QSignalSpy failed(job, &QuickAnalysisJob::failed);
        // Waiting on the sum of both spies ends as soon as the job finishes either way, so a wrong
        // outcome is reported by the next check instead of by a timeout.
        QTRY_COMPARE_WITH_TIMEOUT(succeeded.size() + failed.size(), 1, 15000);
        QCOMPARE(succeeded.size(), taken ? 1 : 0);
        QCOMPARE(m_server->requestCount(), taken ? 1 : 2);
        if (!taken)
            QVERIFY2(failed.first().first().toString().startsWith(
                         u"The model's answer did not have the form that was asked for."_s),
                qPrintable(failed.first().first().toString()));
    }

    void deepJobTagsItsModule()
    {
        const QJsonObject answer { { "summary", "Small sample." },
            { "sections",
                QJsonArray { QJsonObject { { "heading", "Sample" },
                    { "items", QJsonArray { statement(u"Twelve percent."_s, 2, u"twelve percent"_s) } } } } } };
        m_server->addResponse("POST", u"/v1/chat/completions"_s,
            toolAnswer(u"emit_section"_s,
                ModelAnswerComposer::withRequiredKeys(answer, CloseReadingSchema::closeReadingSchema(u"critique"_s))));

        DeepModuleSpec spec;
        spec.moduleId = u"critique"_s;
        spec.title = u"Sleep and memory"_s;
        spec.blocks = sleepPaper();
        // The paragraphs come to more than 800 characters, so 600 must leave some out. The quoted
        // block 2 comes early enough to stay in, which is why its evidence can still be verified
        // in a truncated paper.
        spec.budget = 600; // cuts the paper
        auto *job = DeepModuleJob::start(m_client.get(), spec, this);
        QSignalSpy succeeded(job, &DeepModuleJob::succeeded);
        QVERIFY(succeeded.wait(10000));
        // The signal carries the module id before the result, and the id is repeated in "meta", so
        // an owner with several modules running can tell the answers apart.
        QCOMPARE(succeeded.first().at(0).toString(), u"critique"_s);
        const QJsonObject meta = succeeded.first().at(1).toJsonObject().value("meta"_L1).toObject();
        QCOMPARE(meta.value("moduleId"_L1).toString(), u"critique"_s);
        QCOMPARE(meta.value("truncated"_L1).toBool(), true);
        QCOMPARE(meta.value("evidenceVerified"_L1).toInt(), 1);
        QVERIFY(QDateTime::fromString(meta.value("generatedAt"_L1).toString(), Qt::ISODate).isValid());
        QCOMPARE(lastBody().value("temperature"_L1).toDouble(), 0.15);
        QVERIFY(m_server->lastRequest().body.contains("emit_section"));
        QVERIFY(m_server->lastRequest().body.contains("Return this section of the close reading."));
    }

    // A provider's complaint about the prompt length reaches the owner with
    // the hint to send less of the paper.
    void providerErrorCarriesTheHint()
    {
        m_server->addResponse("POST", u"/v1/chat/completions"_s,
            Response::json(400,
                compact(QJsonObject { { "error",
                    QJsonObject { { "message", "This model's maximum context length is 8192 tokens." },
                        { "type", "invalid_request_error" } } } })));
        QuickAnalysisSpec spec;
        spec.blocks = sleepPaper();
        auto *job = QuickAnalysisJob::start(m_client.get(), spec, this);
        QSignalSpy failed(job, &QuickAnalysisJob::failed);
        QSignalSpy succeeded(job, &QuickAnalysisJob::succeeded);
        QVERIFY(failed.wait(15000));
        const QString error = failed.first().first().toString();
        QVERIFY2(error.contains(u"maximum context length"_s), qPrintable(error));
        // The hint has to come last, after the provider's own message, which is kept so that the
        // reader still sees the cause.
        QVERIFY(error.endsWith(u"\n\n"_s + ContextHint));
        QCOMPARE(succeeded.size(), 0);
    }

    // Cancelled before the event loop turns: no request, no signal.
    void cancelBeforeTheFirstTurn()
    {
        m_server->addResponse("POST", u"/v1/chat/completions"_s, toolAnswer(u"emit_interpretation"_s, {}));
        QuickAnalysisSpec spec;
        spec.blocks = sleepPaper();
        auto *job = QuickAnalysisJob::start(m_client.get(), spec, this);
        QPointer<QuickAnalysisJob> guard(job);
        QSignalSpy succeeded(job, &QuickAnalysisJob::succeeded);
        QSignalSpy failed(job, &QuickAnalysisJob::failed);
        // No event has been processed since start, so the request is not out yet and cancelling
        // must stop it from being sent at all.
        job->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(!guard, TestWaits::SlowMs);
        // The job is already gone here. The extra time lets a request or signal that was still
        // pending arrive, without which the two zero checks would prove little.
        QTest::qWait(200);
        QCOMPARE(m_server->requestCount(), 0);
        QCOMPARE(succeeded.size() + failed.size(), 0);
    }

    // Cancelled while the call is out: the answer that arrives is ignored.
    void cancelDuringTheCall()
    {
        m_server->addResponse("POST", u"/v1/chat/completions"_s, Response::stall());
        QuickAnalysisSpec spec;
        spec.blocks = sleepPaper();
        auto *job = QuickAnalysisJob::start(m_client.get(), spec, this);
        QPointer<QuickAnalysisJob> guard(job);
        QSignalSpy succeeded(job, &QuickAnalysisJob::succeeded);
        QSignalSpy failed(job, &QuickAnalysisJob::failed);
        // Cancelling only after the server has seen the request is what separates this case from
        // the one before it.
        QVERIFY(m_server->waitForRequests(1));
        job->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(!guard, TestWaits::SlowMs);
        // Cancelling must also drop the connection, not just silence the job. The server notices
        // the close through the event loop, so the count is polled.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnectionCount(), 0, TestWaits::SlowMs);
        QCOMPARE(succeeded.size() + failed.size(), 0);
    }
};

// Creates a QCoreApplication, which supplies the event loop the network code needs without a
// display. The moc output is included below because the Q_OBJECT class is defined in this source
// and not in a header.
QTEST_GUILESS_MAIN(TestInterpretationJobs)
#include "tst_interpretationjobs.moc"
