#include "llm/llmreply.h"

#include <QSignalSpy>
#include <QTest>

// The reply's own rules: it ends once, whatever the clients call afterwards.
class TestLlmReply : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endsOnce_data();
    void endsOnce();
    void ignoresEmptyChunks();
    void abortWithoutExchangeDoesNothing();
};

void TestLlmReply::endsOnce_data()
{
    QTest::addColumn<QStringList>("calls"); // "finish" or "fail:<message>", in order
    QTest::addColumn<int>("finished");
    QTest::addColumn<QString>("error");

    QTest::newRow("finish then fail") << QStringList { "finish", "fail:late" } << 1 << QString();
    QTest::newRow("fail then finish") << QStringList { "fail:first", "finish" } << 0 << QStringLiteral("first");
    QTest::newRow("fail twice") << QStringList { "fail:first", "fail:second" } << 0 << QStringLiteral("first");
    QTest::newRow("finish twice") << QStringList { "finish", "finish" } << 1 << QString();
    // The error text is how callers tell a failure from a success.
    QTest::newRow("fail without a message")
        << QStringList { "fail:" } << 0 << QStringLiteral("The model request failed.");
}

void TestLlmReply::endsOnce()
{
    QFETCH(QStringList, calls);
    QFETCH(int, finished);
    QFETCH(QString, error);

    LlmReply reply;
    QSignalSpy finishedSpy(&reply, &LlmReply::finished);
    QSignalSpy errorSpy(&reply, &LlmReply::errorOccurred);
    QVERIFY(!reply.isDone());
    for (const QString &call : calls) {
        if (call == QLatin1String("finish"))
            reply.finish();
        else
            reply.fail(call.section(QLatin1Char(':'), 1));
    }
    QVERIFY(reply.isDone());
    QCOMPARE(finishedSpy.count(), finished);
    QCOMPARE(errorSpy.count(), finished == 1 ? 0 : 1);
    QCOMPARE(reply.error(), error);
    if (errorSpy.count() == 1)
        QCOMPARE(errorSpy.first().first().toString(), error);
    // Chunks and tool calls are still taken after the end; the clients decide when to send them.
    reply.appendChunk(QStringLiteral("tail"));
    reply.addToolCall(LlmToolCall { QStringLiteral("id"), QStringLiteral("tool"), {} });
    QCOMPARE(reply.text(), QStringLiteral("tail"));
    QCOMPARE(reply.toolCalls().size(), 1);
}

void TestLlmReply::ignoresEmptyChunks()
{
    LlmReply reply;
    QSignalSpy chunks(&reply, &LlmReply::chunkReceived);
    reply.appendChunk(QStringLiteral("a"));
    reply.appendChunk(QString());
    reply.appendChunk(QStringLiteral("b"));
    QCOMPARE(chunks.count(), 2);
    QCOMPARE(reply.text(), QStringLiteral("ab"));
}

void TestLlmReply::abortWithoutExchangeDoesNothing()
{
    LlmReply reply;
    QSignalSpy errorSpy(&reply, &LlmReply::errorOccurred);
    reply.abort();
    reply.fail(QStringLiteral("No API key configured."));
    reply.abort();
    QCOMPARE(errorSpy.count(), 1);
    QCOMPARE(reply.error(), QStringLiteral("No API key configured."));
}

QTEST_GUILESS_MAIN(TestLlmReply)
#include "tst_llmreply.moc"
