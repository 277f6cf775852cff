#include "core/settings.h"
#include "llm/llmclient.h"
#include "llm/llmclientholder.h"
#include "llm/llmreply.h"
#include "loopbackhttpserver.h"
#include "replyrecorder.h"
#include "settingstestcase.h"

#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QTest>

#include <memory>

using Response = LoopbackHttpServer::Response;

namespace {

QByteArray contentDelta(const QByteArray &text)
{
    return "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" + text + "\"},\"finish_reason\":null}]}\n\n";
}

// A chat-completions stream that takes a while: one word every pauseMs.
Response slowStream(const QList<QByteArray> &words, int pauseMs)
{
    QList<QByteArray> pieces;
    for (const QByteArray &word : words)
        pieces.append(contentDelta(word));
    pieces.append(QByteArrayLiteral("data: [DONE]\n\n"));
    return Response::events(pieces, pauseMs);
}

int clientCount(const QObject &owner)
{
    return int(owner.findChildren<LlmClient *>(QString(), Qt::FindDirectChildrenOnly).size());
}

void flushDeletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestLlmClientHolder : public SettingsTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        resetSettings();
        m_settings = std::make_unique<Settings>();
        m_settings->setProvider(QStringLiteral("openai-compatible"));
        m_settings->setModel(QStringLiteral("main-model"));
        m_settings->setBaseUrl(QStringLiteral("http://127.0.0.1:1/a"));
        m_settings->setApiKey(QStringLiteral("main-key"));
    }

    void cleanup() { m_settings.reset(); }

    void withoutSettings()
    {
        QObject owner;
        LlmClientHolder holder(nullptr, &owner);
        QCOMPARE(holder.get(), nullptr);
        QCOMPARE(clientCount(owner), 0);
    }

    void makesOneClientUntilTheConfigurationChanges()
    {
        QObject owner;
        LlmClientHolder holder(m_settings.get(), &owner);
        QCOMPARE(clientCount(owner), 0); // nothing before the first get

        LlmClient *first = holder.get();
        QVERIFY(first);
        QCOMPARE(first->parent(), &owner);
        QCOMPARE(first->model(), QStringLiteral("main-model"));
        QCOMPARE(holder.get(), first);
        QCOMPARE(holder.get(), first);
        QCOMPARE(clientCount(owner), 1);

        // Three changes between two calls cost one new client.
        m_settings->setModel(QStringLiteral("m2"));
        m_settings->setBaseUrl(QStringLiteral("http://127.0.0.1:1/b"));
        m_settings->setModel(QStringLiteral("m3"));
        QPointer<LlmClient> old(first);
        LlmClient *second = holder.get();
        QVERIFY(second != first);
        QCOMPARE(second->model(), QStringLiteral("m3"));
        QCOMPARE(second->baseUrl(), QUrl(QStringLiteral("http://127.0.0.1:1/b")));
        QCOMPARE(clientCount(owner), 2);

        // The replaced client had no reply, yet the get that replaced it
        // reaps before replacing: it goes with the next get.
        flushDeletions();
        QVERIFY(old);
        QCOMPARE(holder.get(), second);
        flushDeletions();
        QVERIFY(!old);
        QCOMPARE(clientCount(owner), 1);
    }

    void providerChangeMakesAnotherClass()
    {
        QObject owner;
        LlmClientHolder holder(m_settings.get(), &owner);
        QCOMPARE(QByteArray(holder.get()->metaObject()->className()), QByteArray("OpenAiClient"));
        m_settings->setProvider(QStringLiteral("anthropic"));
        QCOMPARE(QByteArray(holder.get()->metaObject()->className()), QByteArray("AnthropicClient"));
        // A key arriving later is a change as well.
        m_settings->setApiKey(QStringLiteral("another-key"));
        QCOMPARE(holder.get()->apiKey(), QStringLiteral("another-key"));
    }

    void translationConfiguration()
    {
        m_settings->setTranslationModel(QStringLiteral("small-model"));
        QObject owner;
        LlmClientHolder main(m_settings.get(), &owner);
        LlmClientHolder translation(m_settings.get(), &owner, true);
        QCOMPARE(main.get()->model(), QStringLiteral("main-model"));
        LlmClient *first = translation.get();
        QCOMPARE(first->model(), QStringLiteral("small-model"));
        QCOMPARE(first->apiKey(), QStringLiteral("main-key")); // same endpoint as the main one

        m_settings->setTranslationModel(QStringLiteral("tiny-model"));
        LlmClient *second = translation.get();
        QVERIFY(second != first);
        QCOMPARE(second->model(), QStringLiteral("tiny-model"));
    }

    void clientDestroyedFromOutside()
    {
        QObject owner;
        LlmClientHolder holder(m_settings.get(), &owner);
        delete holder.get();
        LlmClient *fresh = holder.get();
        QVERIFY(fresh);
        QCOMPARE(clientCount(owner), 1);
        QCOMPARE(holder.get(), fresh);
    }

    // Replies in flight finish on the endpoint they started on; new requests
    // go to the new one; the old client goes once its last reply is gone.
    void oldClientLivesWhileItsRepliesStream()
    {
        LoopbackHttpServer before;
        LoopbackHttpServer after;
        QVERIFY(before.listen());
        QVERIFY(after.listen());
        before.addDefaultResponse(slowStream({ "one ", "two ", "three" }, 150));
        after.addDefaultResponse(slowStream({ "new" }, 0));
        m_settings->setBaseUrl(before.url().toString());
        // Her key goes to an endpoint she moves it to once she confirms it.
        m_settings->confirmApiKeyEndpoint();

        QObject owner;
        LlmClientHolder holder(m_settings.get(), &owner);
        QPointer<LlmClient> old(holder.get());
        ReplyRecorder first(old->send(userRequest(QStringLiteral("a"))));
        ReplyRecorder second(old->send(userRequest(QStringLiteral("b"))));
        QVERIFY(before.waitForRequests(2));

        m_settings->setBaseUrl(after.url().toString());
        m_settings->confirmApiKeyEndpoint();
        LlmClient *current = holder.get();
        QVERIFY(current != old);
        ReplyRecorder third(current->send(userRequest(QStringLiteral("c"))));
        QVERIFY(third.waitForEnd());
        QCOMPARE(third.reply->text(), QStringLiteral("new"));
        QCOMPARE(after.requestCount(), 1);

        // Asked again and again while the old replies stream: the old client stays.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(holder.get(), current);
            flushDeletions();
            QVERIFY(old);
        }
        QVERIFY(first.waitForEnd());
        QVERIFY(second.waitForEnd());
        QCOMPARE(first.reply->text(), QStringLiteral("one two three"));
        QCOMPARE(second.reply->text(), QStringLiteral("one two three"));
        QCOMPARE(before.requestCount(), 2);

        // An ended reply still counts until it is destroyed.
        delete first.reply;
        holder.get();
        flushDeletions();
        QVERIFY(old);
        delete second.reply;
        holder.get();
        flushDeletions();
        QVERIFY(!old);
        QCOMPARE(clientCount(owner), 1);
        delete third.reply;
    }

private:
    std::unique_ptr<Settings> m_settings;
};

QTEST_MAIN(TestLlmClientHolder)
#include "tst_llmclientholder.moc"
