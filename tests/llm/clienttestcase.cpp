/*
 * Drives a model client against a loopback HTTP server and checks what its reply reports, without
 * reaching a public address. Before a test function runs, init() starts a fresh server and points
 * a fresh client at it; cleanup() takes both down again. The tests queue a canned answer on the
 * server, send a request, wait for the reply to end and compare chunks, tool calls and error with
 * the current data row. The rows' columns are set up here, so that names and types match what the
 * tests fetch.
 */
#include "clienttestcase.h"

#include "llm/llmreply.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include "testwaits.h"

using Response = LoopbackHttpServer::Response;

namespace {

// Rows must give their values in the order the columns are added: first the caller's own column,
// then these three.
void addAnswerColumns()
{
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<QByteArray>("toolCalls");
    QTest::addColumn<QString>("error");
}

} // namespace

void ClientTestCase::addStreamColumns()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    addAnswerColumns();
}

void ClientTestCase::addWholeAnswerColumns()
{
    QTest::addColumn<QByteArray>("body");
    addAnswerColumns();
}

void ClientTestCase::init()
{
    m_server = new LoopbackHttpServer(this);
    QVERIFY(m_server->listen());
    m_subject = makeClient();
    m_subject->setBaseUrl(m_server->url());
}

void ClientTestCase::cleanup()
{
    // The recorder goes while its reply still exists: replies are children of the client and die
    // with it. The test object outlives the single test function, so client and server are deleted
    // by hand instead of piling up as its children.
    m_recorder.reset();
    delete m_subject;
    delete m_server;
}

// A client without a key or a model ends each reply at once with the
// reason, and sends nothing.
void ClientTestCase::refusesWithoutKeyOrModel()
{
    const std::unique_ptr<LlmClient> bare = makeBareClient();
    QCOMPARE(bare->baseUrl(), publicBaseUrl());
    QCOMPARE(bare->transferTimeout(), 120000);

    m_subject->setApiKey(QString());
    LlmReply *reply = m_subject->send(userRequest(QStringLiteral("hi")));
    QVERIFY(reply);
    QCOMPARE(reply->parent(), m_subject);
    QVERIFY(reply->isDone());
    QCOMPARE(reply->error(), QStringLiteral("No API key configured."));
    reply->abort(); // nothing to abort

    // With the key back in place, only the model is missing, so the second refusal has to name it.
    m_subject->setApiKey(QStringLiteral("key"));
    m_subject->setModel(QString());
    QCOMPARE(m_subject->send(userRequest(QStringLiteral("hi")))->error(), QStringLiteral("No model configured."));
    // Runs the event loop for a moment, so that a request sent by mistake could arrive before the
    // count is read.
    QTest::qWait(50);
    QCOMPARE(m_server->requestCount(), 0);
}

ReplyRecorder *ClientTestCase::sendAndWait(const LlmRequest &request)
{
    m_recorder = std::make_unique<ReplyRecorder>(m_subject->send(request));
    // Only warns, since QVERIFY returns no value and can't be used here; the caller gets the
    // recorder even when the reply never ended.
    if (!m_recorder->waitForEnd())
        qWarning("the reply did not end");
    return m_recorder.get();
}

void ClientTestCase::deleteInChunkSlot(const Response &answer, bool stream)
{
    m_server->addDefaultResponse(answer);
    LlmReply *reply = m_subject->send(userRequest(QStringLiteral("hi"), stream));
    int chunks = 0;
    connect(reply, &LlmReply::chunkReceived, this, [&] {
        ++chunks;
        delete reply;
    });
    QTRY_COMPARE_WITH_TIMEOUT(chunks, 1, TestWaits::SlowMs);
    // The network reply is a child of the access manager, so an empty list shows the transfer went
    // along with the deleted reply.
    QTRY_VERIFY_WITH_TIMEOUT(m_subject->network()->findChildren<QNetworkReply *>().isEmpty(), TestWaits::SlowMs);
    QVERIFY(m_subject->findChildren<LlmReply *>().isEmpty());
}

void ClientTestCase::readsStream()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QStringList, chunks);
    QFETCH(QByteArray, toolCalls);
    QFETCH(QString, error);

    m_server->addDefaultResponse(Response::events(pieces, 15));
    LlmReply *reply = m_subject->send(userRequest(QStringLiteral("hi")));
    ReplyRecorder recorder(reply);
    QVERIFY(recorder.waitForEnd());
    QCOMPARE(recorder.endCount(), 1);
    QCOMPARE(recorder.chunks, chunks);
    QCOMPARE(reply->text(), chunks.join(QString()));
    QCOMPARE(toolCallsJson(reply->toolCalls()), parseJson(toolCalls).toArray());
    QCOMPARE(reply->error(), error);
    // A reply ends exactly once, but counts as finished only without an error: a row with an error
    // expects endCount() 1 and finishedCount 0.
    QCOMPARE(recorder.finishedCount, error.isEmpty() ? 1 : 0);
}

void ClientTestCase::readsWholeAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, chunks);
    QFETCH(QByteArray, toolCalls);
    QFETCH(QString, error);

    m_server->addDefaultResponse(Response::json(200, body));
    LlmReply *reply = m_subject->send(userRequest(QStringLiteral("hi"), false));
    ReplyRecorder recorder(reply);
    QVERIFY(recorder.waitForEnd());
    QCOMPARE(recorder.endCount(), 1);
    QCOMPARE(recorder.chunks, chunks);
    QCOMPARE(toolCallsJson(reply->toolCalls()), parseJson(toolCalls).toArray());
    QCOMPARE(reply->error(), error);
}

void ClientTestCase::tellsACutOff()
{
    QFETCH(Response, answer);
    QFETCH(bool, stream);
    QFETCH(bool, cutOff);

    m_server->addDefaultResponse(answer);
    LlmReply *reply = m_subject->send(userRequest(QStringLiteral("hi"), stream));
    ReplyRecorder recorder(reply);
    QVERIFY(recorder.waitForEnd());
    // A cut-off answer still ends as delivered: what to make of it is the caller's.
    QCOMPARE(reply->error(), QString());
    QCOMPARE(recorder.finishedCount, 1);
    QCOMPARE(reply->isCutOff(), cutOff);
}
