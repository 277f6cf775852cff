/*
 * Drives the account server's HTTP client over real loopback connections and checks what its
 * callers, the server and the log get to see. A test of an exchange scripts the server's answers
 * first, points a client at the server's address, sends a request and lets the event loop run
 * until the callback has been counted. Callbacks come later, not inside the call, so results are
 * read only after that wait. Through the tests runs one convention: a status other than 0 came
 * from the server, while 0 with a null document means the exchange gave no usable HTTP answer.
 */
#include "library/apiclient.h"

#include "loopbackhttpserver.h"
#include "messagecapture.h"
#include "testwaits.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Collects what a reply callback was given. The calls are counted rather than flagged, so a
// callback that runs twice shows up as clearly as one that never runs.
struct Answer
{
    int calls = 0;
    bool ok = false;
    // Starts at -1 because 0 is a real result, the one for a request without an HTTP answer.
    int status = -1;
    QJsonDocument body;
};

// The callback keeps a reference to the Answer, so the Answer must outlive the request. When one
// Answer serves several requests, the count adds up while the other fields hold the latest reply.
ApiClient::ReplyCallback recorder(Answer &answer)
{
    return [&answer](bool ok, int status, const QJsonDocument &body) {
        ++answer.calls;
        answer.ok = ok;
        answer.status = status;
        answer.body = body;
    };
}

using Response = LoopbackHttpServer::Response;

} // namespace

class TestApiClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void baseUrlIsTrimmed_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("stored");
        // The trailing slashes stand in front of the trailing blanks, so they are at the end only
        // once the blanks are gone. The slash inside the path stays.
        QTest::newRow("blanks and slashes")
            << QStringLiteral("  https://h.example/api//  ") << QStringLiteral("https://h.example/api");
        // An address of nothing but slashes trims down to the empty string.
        QTest::newRow("slashes only") << QStringLiteral("///") << QString();
        QTest::newRow("clean") << QStringLiteral("https://h") << QStringLiteral("https://h");
    }
    void baseUrlIsTrimmed()
    {
        QFETCH(QString, given);
        QFETCH(QString, stored);
        ApiClient api;
        api.setBaseUrl(given);
        QCOMPARE(api.baseUrl(), stored);
    }

    // The rule has two halves: https is accepted for a named host, while plain http is accepted
    // only when the host is this machine, by name or by IPv4 or IPv6 loopback address.
    void secureAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("secure");
        QTest::newRow("https") << QStringLiteral("https://accounts.example.org") << true;
        QTest::newRow("loopback http") << QStringLiteral("http://127.0.0.1:8787") << true;
        QTest::newRow("localhost http") << QStringLiteral("http://localhost:8787/api") << true;
        QTest::newRow("ipv6 loopback") << QStringLiteral("http://[::1]:80") << true;
        QTest::newRow("plain http elsewhere") << QStringLiteral("http://accounts.example.org") << false;
        // The host begins with the loopback address but is an ordinary name under example.org. A
        // check on the beginning of the text would let it pass; the whole host has to be compared.
        QTest::newRow("lookalike host") << QStringLiteral("http://127.0.0.1.example.org") << false;
        QTest::newRow("other scheme") << QStringLiteral("ftp://127.0.0.1") << false;
        // The right scheme is not enough when there is no host to connect to.
        QTest::newRow("no host") << QStringLiteral("https://") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void secureAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, secure);
        QCOMPARE(ApiClient::isSecureServerUrl(url), secure);
    }

    // A refused address still ends in exactly one callback, with status 0, so a caller needs no
    // separate path for it.
    void insecureServerIsNeverContacted()
    {
        ApiClient api;
        api.setBaseUrl(QStringLiteral("ftp://127.0.0.1:9"));
        // The token is set so that the search through the log below has something to find.
        api.setAccessToken(QStringLiteral("secret"));
        Answer a;
        MessageCapture capture;
        api.get(QStringLiteral("/projects"), recorder(a));
        QCOMPARE(a.calls, 0); // never from inside the call
        QTRY_COMPARE_WITH_TIMEOUT(a.calls, 1, TestWaits::SlowMs);
        QCOMPARE(a.status, 0);
        QVERIFY(!a.ok);
        for (const auto &m : capture.messages())
            QVERIFY(!m.text.contains(QStringLiteral("secret")));
    }

    // Sends one request without a token and one with it through the same client: the Authorization
    // header appears only once a token is set, and the query string reaches the server unchanged.
    void requestHeaders()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.addDefaultResponse(Response::json(200, "{}"));
        ApiClient api;
        api.setBaseUrl(server.url().toString());
        Answer a;
        api.get(QStringLiteral("/auth/me?x=1"), recorder(a));
        QTRY_COMPARE_WITH_TIMEOUT(a.calls, 1, TestWaits::SlowMs);
        LoopbackHttpServer::Request r = server.lastRequest();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.target, QByteArray("/auth/me?x=1"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!r.hasHeader("Authorization"));

        api.setAccessToken(QStringLiteral("tok"));
        api.patch(QStringLiteral("/projects/p"), QJsonObject { { QStringLiteral("name"), QStringLiteral("n") } },
            recorder(a));
        // The same Answer took the first reply, so the second one brings the count to 2.
        QTRY_COMPARE_WITH_TIMEOUT(a.calls, 2, TestWaits::SlowMs);
        r = server.lastRequest();
        QCOMPARE(r.method, QByteArray("PATCH"));
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer tok"));
        QCOMPARE(r.body, QByteArray(R"({"name":"n"})"));
    }

    // The ok flag follows the status alone, and the document follows the body alone. A 200 with
    // HTML is therefore ok with a null document, while a 404 with a JSON body is not ok but still
    // hands its message to the caller.
    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("nullDocument");
        QTest::newRow("204 empty") << 204 << QByteArray() << true << true;
        QTest::newRow("200 not json") << 200 << QByteArray("<html>") << true << true;
        QTest::newRow("200 array") << 200 << QByteArray("[1,2]") << true << false;
        QTest::newRow("404 message") << 404 << QByteArray(R"({"message":"gone"})") << false << false;
        QTest::newRow("500 empty") << 500 << QByteArray() << false << true;
        QTest::newRow("302 not followed") << 302 << QByteArray() << false << true;
    }
    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(bool, nullDocument);
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.addDefaultResponse(Response::whole(status, body, "application/json"));
        ApiClient api;
        api.setBaseUrl(server.url().toString());
        Answer a;
        api.del(QStringLiteral("/x"), recorder(a));
        QTRY_COMPARE_WITH_TIMEOUT(a.calls, 1, TestWaits::SlowMs);
        QCOMPARE(a.ok, ok);
        QCOMPARE(a.status, status);
        // A null document is how a caller tells an empty or unreadable body from JSON that was
        // parsed.
        QCOMPARE(a.body.isNull(), nullDocument);
    }

    // On a 401 the client may ask its handler for a new token and send the request once more. The
    // rows cover the limits: a second 401 is final and does not call the handler again, a failed
    // refresh hands over the first answer without another request, and a request sent with retry
    // off never reaches the handler.
    void unauthorizedReplay_data()
    {
        QTest::addColumn<bool>("retry");
        QTest::addColumn<bool>("handlerSucceeds");
        QTest::addColumn<int>("replayStatus");
        QTest::addColumn<int>("handlerCalls");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message"); // of the document the callback got
        QTest::newRow("refreshed, replay ok")
            << true << true << 200 << 1 << 2 << true << 200 << QStringLiteral("second");
        QTest::newRow("replay 401 again") << true << true << 401 << 1 << 2 << false << 401 << QStringLiteral("second");
        QTest::newRow("refresh failed") << true << false << 200 << 1 << 1 << false << 401 << QStringLiteral("first");
        QTest::newRow("no retry") << false << true << 200 << 0 << 1 << false << 401 << QStringLiteral("first");
    }
    void unauthorizedReplay()
    {
        QFETCH(bool, retry);
        QFETCH(bool, handlerSucceeds);
        QFETCH(int, replayStatus);
        QFETCH(int, handlerCalls);
        QFETCH(int, requests);
        QFETCH(bool, ok);
        QFETCH(int, status);
        QFETCH(QString, message);
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        // Two answers for the same route are served in the order they were added, so the message
        // tells which of them reached the callback.
        server.addResponse("GET", QStringLiteral("/p"), Response::json(401, R"({"message":"first"})"));
        server.addResponse("GET", QStringLiteral("/p"), Response::json(replayStatus, R"({"message":"second"})"));
        ApiClient api;
        api.setBaseUrl(server.url().toString());
        api.setAccessToken(QStringLiteral("old"));
        int calls = 0;
        api.setUnauthorizedHandler([&](ApiClient::Continuation next) {
            ++calls;
            // The new token has to be in place before the continuation runs, since the replay is
            // sent with whatever token the client holds then.
            api.setAccessToken(QStringLiteral("new"));
            // Answers from the event loop, as a refresh over the network would. The continuation
            // is copied into the lambda because the handler has returned by the time it runs.
            QTimer::singleShot(0, [next, handlerSucceeds] { next(handlerSucceeds); });
        });
        Answer a;
        api.get(QStringLiteral("/p"), recorder(a), retry);
        QTRY_COMPARE_WITH_TIMEOUT(a.calls, 1, TestWaits::SlowMs);
        // Leaves time for a surplus callback or request to arrive; without the pause the counts
        // below could be read too early to notice one.
        QTest::qWait(50);
        QCOMPARE(a.calls, 1);
        QCOMPARE(calls, handlerCalls);
        QCOMPARE(server.requestCount(), requests);
        QCOMPARE(a.ok, ok);
        QCOMPARE(a.status, status);
        QCOMPARE(a.body.object().value(QStringLiteral("message")).toString(), message);
        // Two requests mean that the last one was the replay, which must carry the new token and
        // not the one that was rejected.
        if (requests == 2)
            QCOMPARE(server.lastRequest().header("Authorization"), QByteArray("Bearer new"));
    }

    // The replay must also work when the caller passed no callback, and when the handler continues
    // at once from inside its own call.
    void replayWithoutCallback()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.addResponse("POST", QStringLiteral("/q"), Response::json(401, "{}"));
        server.addResponse("POST", QStringLiteral("/q"), Response::json(200, "{}"));
        ApiClient api;
        api.setBaseUrl(server.url().toString());
        int calls = 0;
        api.setUnauthorizedHandler([&](ApiClient::Continuation next) {
            ++calls;
            next(true);
        });
        api.post(QStringLiteral("/q"), {}, {});
        // With no callback to count, the server's own request count is the only sign that the
        // replay was sent.
        QVERIFY(server.waitForRequests(2));
        QCOMPARE(calls, 1);
    }

    // The limit is inclusive: 524288 bytes, which is 512 times 1024, is logged, and 524287 is not.
    void largeAnswerLogged_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("logged");
        QTest::newRow("512 KiB") << 524288 << true;
        QTest::newRow("one byte less") << 524287 << false;
    }
    void largeAnswerLogged()
    {
        QFETCH(int, size);
        QFETCH(bool, logged);
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        // The brackets and quotes take 4 bytes, so the body is exactly the requested size, which a
        // test of a one-byte limit depends on.
        QByteArray body = "[\"" + QByteArray(size - 4, 'x') + "\"]";
        server.addDefaultResponse(Response::json(200, body));
        ApiClient api;
        api.setBaseUrl(server.url().toString());
        Answer a;
        MessageCapture capture;
        api.get(QStringLiteral("/big?since=1"), recorder(a));
        QTRY_COMPARE_WITH_TIMEOUT(a.calls, 1, TestWaits::SlowMs);
        QVERIFY(a.ok);
        const QStringList infos = capture.texts(QtInfoMsg, QStringLiteral("api: "));
        // The logged path ends before the question mark: the query is left out of the message.
        QCOMPARE(infos, logged ? QStringList { QStringLiteral("api: /big answered with 512 KB") } : QStringList());
    }

    // The server answers 200 with 100004 bytes against a cap of 10000. The caller gets status 0
    // and no document rather than a 200 with part of a body, and the log says why.
    void hugeAnswerIsDropped()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.addDefaultResponse(Response::json(200, "[\"" + QByteArray(100000, 'x') + "\"]"));
        ApiClient api;
        api.setBaseUrl(server.url().toString());
        api.setMaxAnswerBytes(10000);
        Answer a;
        MessageCapture capture;
        api.get(QStringLiteral("/projects"), recorder(a));
        QTRY_COMPARE_WITH_TIMEOUT(a.calls, 1, TestWaits::SlowMs);
        QVERIFY(!a.ok);
        QCOMPARE(a.status, 0);
        QVERIFY(a.body.isNull());
        QCOMPARE(capture.texts(QtWarningMsg, QStringLiteral("api: /projects answered with more than")).size(), 1);
    }

    // The server takes the request and then stays silent. The 300 ms limit has to end it; the 5
    // second wait only bounds the test.
    void stalledAnswerTimesOut()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.addDefaultResponse(Response::stall());
        ApiClient api;
        api.setBaseUrl(server.url().toString());
        api.setTimeoutMs(300);
        Answer a;
        api.get(QStringLiteral("/slow"), recorder(a));
        QTRY_COMPARE_WITH_TIMEOUT(a.calls, 1, 5000);
        QCOMPARE(a.status, 0);
        QVERIFY(!a.ok);
    }

    // Bytes that keep trickling never let the silence time-out fire; once
    // they move, a rate below the minimum over a whole window ends the
    // exchange. Which windows are too slow is the rate rule's own test; here
    // a trickle far below the minimum, which a slower machine only makes
    // slower, is cut long before its last byte.
    void trickleIsCutByTheRate()
    {
        // The pieces come 50 ms apart, well inside the 400 ms silence limit, and all 102 of them
        // would take about 5 seconds. One byte per 50 ms is some 20 bytes a second against a
        // minimum of 1000, so the first full window of 300 ms is already far too slow.
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        QList<QByteArray> drops { QByteArrayLiteral("[\"") };
        for (int i = 0; i < 100; ++i)
            drops.append(QByteArrayLiteral("x"));
        drops.append(QByteArrayLiteral("\"]"));
        server.addDefaultResponse(Response::chunked(drops, 50, "application/json"));
        ApiClient api;
        api.setBaseUrl(server.url().toString());
        api.setTimeoutMs(400);
        api.setMinimumRate(1000, 300);
        Answer a;
        MessageCapture capture;
        api.get(QStringLiteral("/projects/p/sync?since=0"), recorder(a));
        QTRY_COMPARE_WITH_TIMEOUT(a.calls, 1, TestWaits::SlowMs);
        QVERIFY(!a.ok);
        QCOMPARE(a.status, 0);
        QVERIFY(a.body.isNull());
        QCOMPARE(
            capture.texts(QtWarningMsg, QStringLiteral("api: /projects/p/sync moved fewer than 1000 bytes a second"))
                .size(),
            1);
    }

    // A request that gets no HTTP answer tells why, while its callback
    // runs and only then; an answer that came whole tells nothing.
    void noAnswerSaysWhatHappened_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<ApiClient::NoAnswer>("why");
        QTest::newRow("answered") << QStringLiteral("whole") << ApiClient::NoAnswer::None;
        QTest::newRow("refused connection") << QStringLiteral("closed") << ApiClient::NoAnswer::Offline;
        QTest::newRow("cut mid-answer") << QStringLiteral("cut") << ApiClient::NoAnswer::Cut;
        QTest::newRow("silence") << QStringLiteral("stall") << ApiClient::NoAnswer::Silent;
        QTest::newRow("trickle") << QStringLiteral("trickle") << ApiClient::NoAnswer::Trickle;
        QTest::newRow("too large") << QStringLiteral("large") << ApiClient::NoAnswer::TooLarge;
        QTest::newRow("insecure address") << QStringLiteral("insecure") << ApiClient::NoAnswer::Insecure;
    }
    void noAnswerSaysWhatHappened()
    {
        QFETCH(QString, how);
        QFETCH(ApiClient::NoAnswer, why);
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        // The body is 2004 bytes long: more than the cap of 1000 in the "large" case, and long
        // enough for a cut after 100 bytes to fall before its end.
        const QByteArray body = "[\"" + QByteArray(2000, 'x') + "\"]";
        if (how == QLatin1String("whole") || how == QLatin1String("large"))
            server.addDefaultResponse(Response::json(200, body));
        else if (how == QLatin1String("cut"))
            server.addDefaultResponse(Response::json(200, body).cutAfter(100));
        else if (how == QLatin1String("stall"))
            server.addDefaultResponse(Response::stall());
        else if (how == QLatin1String("trickle"))
            server.addDefaultResponse(
                Response::chunked(QList<QByteArray>(100, QByteArray("x")), 50, "application/json"));
        ApiClient api;
        api.setBaseUrl(
            how == QLatin1String("insecure") ? QStringLiteral("http://accounts.example.org") : server.url().toString());
        // The client was given the address while the server still listened. Closing it now leaves
        // a port where nobody accepts, so the connection is refused.
        if (how == QLatin1String("closed"))
            server.close();
        api.setTimeoutMs(400);
        api.setMinimumRate(1000, 300);
        // Only the "large" case lowers the cap; under the same cap the "whole" case would fail as
        // well, since both send the same body.
        api.setMaxAnswerBytes(how == QLatin1String("large") ? 1000 : ApiClient::DefaultMaxAnswerBytes);
        int calls = 0;
        int status = -1;
        ApiClient::NoAnswer told = ApiClient::NoAnswer::None;
        api.get(QStringLiteral("/projects/p/sync?since=0"), [&](bool, int s, const QJsonDocument &) {
            ++calls;
            status = s;
            // The reason has to be read here, inside the callback, because it is cleared again
            // once the callback returns.
            told = api.noAnswer();
        });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 8000);
        QCOMPARE(told, why);
        // Status 0 and a reason go together: neither may appear without the other.
        QCOMPARE(status == 0, why != ApiClient::NoAnswer::None);
        QCOMPARE(api.noAnswer(), ApiClient::NoAnswer::None);
    }

    // A large answer is parsed off the GUI thread and still reaches the
    // caller whole, once.
    void largeAnswerArrivesWhole()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        // Each entry takes about 60 bytes, so 20000 of them come to roughly 1.3 million bytes.
        QJsonArray changes;
        for (int i = 0; i < 20000; ++i)
            changes.append(QJsonObject { { QStringLiteral("id"), QString::number(i) },
                { QStringLiteral("data"), QString(40, QLatin1Char('d')) } });
        const QByteArray bytes = QJsonDocument(changes).toJson(QJsonDocument::Compact);
        // Guards the test itself: should the limit for large answers rise above this size, the
        // test fails here instead of quietly checking the path for small ones.
        QVERIFY(bytes.size() > ApiClient::LargeAnswerBytes);
        server.addDefaultResponse(Response::json(200, bytes));
        ApiClient api;
        api.setBaseUrl(server.url().toString());
        Answer a;
        api.get(QStringLiteral("/projects/p/sync?since=0"), recorder(a));
        QTRY_COMPARE_WITH_TIMEOUT(a.calls, 1, 8000);
        QVERIFY(a.ok);
        QCOMPARE(a.body.array().size(), 20000);
        // The last id shows that the end of the array arrived and that the order was kept, which
        // the size alone would not.
        QCOMPARE(a.body.array().last().toObject().value(QStringLiteral("id")).toString(), QStringLiteral("19999"));
        // A second delivery would come after the first, so the count is checked again after a
        // pause.
        QTest::qWait(50);
        QCOMPARE(a.calls, 1);
    }

    // An answer without a length that never ends is cut at the cap.
    void endlessAnswerIsCutAtTheCap()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        // 400 pieces of 1000 bytes stand in for an endless body. The cap of 20000 is passed after
        // about 20 of them, long before the body would end.
        QList<QByteArray> pieces;
        for (int i = 0; i < 400; ++i)
            pieces.append(QByteArray(1000, 'x'));
        server.addDefaultResponse(Response::chunked(pieces, 2, "application/json"));
        ApiClient api;
        api.setBaseUrl(server.url().toString());
        api.setMaxAnswerBytes(20000);
        Answer a;
        MessageCapture capture;
        api.get(QStringLiteral("/endless"), recorder(a));
        QTRY_COMPARE_WITH_TIMEOUT(a.calls, 1, 4000);
        QCOMPARE(a.status, 0);
        QVERIFY(a.body.isNull());
        // The cap is given in whole units of 1024 bytes, rounded down: 20000 / 1024 is 19.5, hence
        // 19 KB.
        QCOMPARE(capture.texts(QtWarningMsg, QStringLiteral("api: /endless answered with more than 19 KB")).size(), 1);
    }

    // The bearer token stays with the account server's origin.
    void tokenNeverFollowsRedirectToAnotherOrigin()
    {
        // Both servers run on the loopback address and differ only in their port, which is enough
        // to make them different origins.
        LoopbackHttpServer other;
        QVERIFY(other.listen());
        other.addDefaultResponse(Response::json(200, "{}"));
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.addResponse("GET", QStringLiteral("/moved"),
            Response::whole(302, {}).withHeader("Location", other.url(QStringLiteral("/x")).toEncoded()));
        // A relative Location stays on the same origin, so this redirect is followed and the
        // caller sees only the final answer.
        server.addResponse("GET", QStringLiteral("/here"), Response::whole(302, {}).withHeader("Location", "/there"));
        server.addResponse("GET", QStringLiteral("/there"), Response::json(200, R"({"v":1})"));
        ApiClient api;
        api.setBaseUrl(server.url().toString());
        api.setAccessToken(QStringLiteral("tok"));
        Answer away;
        api.get(QStringLiteral("/moved"), recorder(away));
        QTRY_COMPARE_WITH_TIMEOUT(away.calls, 1, TestWaits::SlowMs);
        QVERIFY(!away.ok);
        // Stricter than a missing token: the other origin gets no request at all, and the caller
        // is told that the request failed.
        QCOMPARE(other.requestCount(), 0);

        Answer same;
        api.get(QStringLiteral("/here"), recorder(same));
        QTRY_COMPARE_WITH_TIMEOUT(same.calls, 1, TestWaits::SlowMs);
        QVERIFY(same.ok);
        QCOMPARE(same.body.object().value(QStringLiteral("v")).toInt(), 1);
    }
};

// The tests need an event loop for sockets and timers but no display, so they run under a
// QCoreApplication.
QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_apiclient.moc"
