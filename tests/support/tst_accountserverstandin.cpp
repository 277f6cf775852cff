#include "accountserverstandin.h"

#include "library/apiclient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>
#include "testwaits.h"

namespace {

// QJsonObject writes its keys in sorted order, so data precedes event whatever the order here: an
// "auth" frame with token "x" becomes {"data":{"token":"x"},"event":"auth"}.
QString frame(const QString &event, const QJsonObject &data)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject { { QStringLiteral("event"), event }, { QStringLiteral("data"), data } })
            .toJson(QJsonDocument::Compact));
}

// done tells a request still under way from one that failed, as ok is false in both cases.
struct Call
{
    bool done = false;
    bool ok = false;
    int status = 0;
    QJsonDocument body;
};

// The callback holds a reference, so the Call must outlive the reply. It fills all fields in one
// go, so once done is true the others can be read.
ApiClient::ReplyCallback into(Call &call)
{
    return [&call](bool ok, int status, const QJsonDocument &body) { call = { true, ok, status, body }; };
}

} // namespace

// The stand-in itself: what the sync engine will rely on.
class TestAccountServerStandIn : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void webSocketAuthSubscribeAndChange()
    {
        AccountServerStandIn server;
        QVERIFY(server.listen());
        const auto user = server.addUser(QStringLiteral("ann@example.org"), QStringLiteral("Ann"));
        const auto tokens = server.issueTokens(user.id);
        ApiClient api;
        api.setBaseUrl(server.baseUrl());
        api.setAccessToken(tokens.first);
        Call created;
        api.post(QStringLiteral("/projects"), QJsonObject { { QStringLiteral("name"), QStringLiteral("P") } },
            into(created));
        QTRY_VERIFY_WITH_TIMEOUT(created.done, TestWaits::SlowMs);
        const QString projectId = created.body.object().value(QStringLiteral("id")).toString();
        QVERIFY(!projectId.isEmpty());

        QWebSocket socket;
        // Both spies are in place before open(), so no signal can slip by before the test starts
        // waiting.
        QSignalSpy connected(&socket, &QWebSocket::connected);
        QSignalSpy messages(&socket, &QWebSocket::textMessageReceived);
        socket.open(server.webSocketUrl());
        QVERIFY(connected.wait(5000));

        socket.sendTextMessage(frame(QStringLiteral("auth"), { { QStringLiteral("token"), QStringLiteral("wrong") } }));
        QVERIFY(messages.wait(5000));
        QCOMPARE(messages.takeFirst().at(0).toString(), QStringLiteral(R"({"data":{"ok":false},"event":"auth"})"));
        // The refused token must leave the connection usable, because the right one follows on the
        // same socket.
        socket.sendTextMessage(frame(QStringLiteral("auth"), { { QStringLiteral("token"), tokens.first } }));
        QVERIFY(messages.wait(5000));
        QCOMPARE(messages.takeFirst().at(0).toString(), QStringLiteral(R"({"data":{"ok":true},"event":"auth"})"));
        socket.sendTextMessage(frame(QStringLiteral("subscribe"), { { QStringLiteral("projectId"), projectId } }));
        // No answer to the subscription is expected, and one would upset the count of one message
        // below. The wait only gives the frame time to arrive before the push.
        QTest::qWait(50);

        QJsonObject object { { QStringLiteral("id"), QStringLiteral("o1") },
            { QStringLiteral("type"), QStringLiteral("item") },
            { QStringLiteral("data"), QJsonObject { { QStringLiteral("title"), QStringLiteral("T") } } },
            { QStringLiteral("deleted"), false }, { QStringLiteral("expectedVersion"), QStringLiteral("0") } };
        Call pushed;
        api.post(QStringLiteral("/projects/%1/push").arg(projectId),
            QJsonObject { { QStringLiteral("objects"), QJsonArray { object } } }, into(pushed));
        QTRY_VERIFY_WITH_TIMEOUT(pushed.done, TestWaits::SlowMs);
        QVERIFY(pushed.ok);
        QCOMPARE(pushed.body.object().value(QStringLiteral("applied")).toArray().size(), 1);
        // The message may come before or after the push's own reply. Counting covers both orders,
        // while messages.wait() would miss one that is already there.
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, TestWaits::SlowMs);
        const QJsonObject changed = QJsonDocument::fromJson(messages.takeFirst().at(0).toString().toUtf8()).object();
        QCOMPARE(changed.value(QStringLiteral("event")).toString(), QStringLiteral("changed"));
        QCOMPARE(
            changed.value(QStringLiteral("data")).toObject().value(QStringLiteral("projectId")).toString(), projectId);

        // The same expected version again is a conflict carrying the server's copy.
        Call again;
        api.post(QStringLiteral("/projects/%1/push").arg(projectId),
            QJsonObject { { QStringLiteral("objects"), QJsonArray { object } } }, into(again));
        QTRY_VERIFY_WITH_TIMEOUT(again.done, TestWaits::SlowMs);
        const QJsonArray conflicts = again.body.object().value(QStringLiteral("conflicts")).toArray();
        QCOMPARE(conflicts.size(), 1);
        QCOMPARE(conflicts[0].toObject().value(QStringLiteral("server")).toObject().value(QStringLiteral("version")),
            pushed.body.object().value(QStringLiteral("newVersion")));

        Call pulled;
        // The conflicting push added nothing, so two pushes leave one object. That is well under
        // the limit of 25, hence no further page.
        api.get(QStringLiteral("/projects/%1/sync?since=0&limit=25").arg(projectId), into(pulled));
        QTRY_VERIFY_WITH_TIMEOUT(pulled.done, TestWaits::SlowMs);
        QCOMPARE(pulled.body.object().value(QStringLiteral("objects")).toArray().size(), 1);
        QCOMPARE(pulled.body.object().value(QStringLiteral("hasMore")).toBool(), false);
    }

    void requestsNeedAToken()
    {
        AccountServerStandIn server;
        QVERIFY(server.listen());
        ApiClient api;
        api.setBaseUrl(server.baseUrl());
        Call call;
        // No access token was set on this client, which is the one thing that differs from the
        // test above.
        api.get(QStringLiteral("/projects"), into(call));
        QTRY_VERIFY_WITH_TIMEOUT(call.done, TestWaits::SlowMs);
        QCOMPARE(call.status, 401);
    }
};

QTEST_GUILESS_MAIN(TestAccountServerStandIn)
#include "tst_accountserverstandin.moc"
