/*
 * Tests the loopback HTTP server by scripting answers on it and sending it real requests, mostly
 * through Qt's network client and once through a bare socket. The client-side tests share one
 * path: they start a request, hand the reply to run(), which spins the event loop until it
 * finishes, and compare the returned Exchange with the script. What the server recorded is checked
 * through its request list. Since server and client live in the same thread, nothing moves unless
 * the event loop runs, so the waits here must keep it running.
 */
#include "loopbackhttpserver.h"
#include "testwaits.h"

#include <QElapsedTimer>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using Response = LoopbackHttpServer::Response;
// Lets QTest keep a Response in a data column, which stores its values as QVariant.
Q_DECLARE_METATYPE(LoopbackHttpServer::Response)

namespace {

// What the client saw of one answer, copied out so that it outlives the reply. The starting values
// stand for an exchange in which nothing arrived.
struct Exchange
{
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QList<QByteArray> reads; // what each readyRead delivered
    QByteArray contentType;
    qint64 contentLength = -1; // as the answer declared it; -1 without one
};

// States a content type so that a post does not depend on what Qt fills in when none is given.
QNetworkRequest plainRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain"));
    return request;
}

// The reply must still be running: the finished signal of one that is already done would never
// come, and the wait would last until its timeout. The reply is given up for deletion here, so
// callers must not use it afterwards.
Exchange run(QNetworkReply *reply)
{
    Exchange result;
    // Reading at once, rather than only at the end, is what keeps the pieces apart in reads; body
    // joins them again.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        const QByteArray bytes = reply->readAll();
        result.reads.append(bytes);
        result.body += bytes;
    });
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // A timeout only warns. The caller's own comparisons then fail and show how far the exchange
    // got.
    if (!finished.wait(TestWaits::SlowMs))
        qWarning("exchange did not finish");
    // An aborted reply, as after a transfer timeout, is already closed and cannot be read.
    if (reply->isOpen())
        result.body += reply->readAll();
    // Without a status line the attribute is invalid and toInt() gives 0, which the stall test
    // relies on.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.error = reply->error();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid())
        result.contentLength = length.toLongLong();
    // Deletion waits for the event loop, so signal handlers of the reply that are still on the
    // stack can return first.
    reply->deleteLater();
    return result;
}

} // namespace

class TestLoopbackHttpServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listensOnLoopbackOnly();
    void capturesRequest();
    void readsRequestSplitOverPackets();
    void routesAndQueues();
    void handlerAnswersDynamically();
    void streamsPiecesWithPauses();
    void streamsEventsAndCloseDelimitedBodies();
    void stallsWithoutAnswering();
    void holdsAnswersUntilReleased();
    void releasesTaggedAnswersOneAtATime();
    void cutsOffMidway_data();
    void cutsOffMidway();
    void parsesMultipartForm();

private:
    // Shared by the tests that use Qt's client. Their servers are their own, so a request of one
    // test never shows up in the count of another.
    QNetworkAccessManager m_network;
};

void TestLoopbackHttpServer::listensOnLoopbackOnly()
{
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    QVERIFY(server.port() != 0);
    QCOMPARE(server.url(QStringLiteral("/a?b=c")).toString(),
        QStringLiteral("http://127.0.0.1:%1/a?b=c").arg(server.port()));
    // A path given without its leading slash gets one.
    QCOMPARE(server.url(QStringLiteral("v1")).path(), QStringLiteral("/v1"));

    // A second server gets a port of its own.
    LoopbackHttpServer other;
    QVERIFY(other.listen());
    QVERIFY(other.port() != server.port());
}

void TestLoopbackHttpServer::capturesRequest()
{
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    server.addResponse("POST", QStringLiteral("/v1/things"), Response::json(201, R"({"ok":true})"));

    // The query covers an escaped space, which must come back as "a b", and a name without a
    // value, which must still count as present.
    QNetworkRequest request(server.url(QStringLiteral("/v1/things?name=a%20b&flag")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("X-Api-Key", "secret");
    const QByteArray payload(70000, 'x'); // larger than one TCP segment
    const Exchange exchange = run(m_network.post(request, payload));

    QCOMPARE(exchange.status, 201);
    QCOMPARE(exchange.body, QByteArray(R"({"ok":true})"));
    QCOMPARE(exchange.contentType, QByteArray("application/json"));
    QCOMPARE(server.requestCount(), 1);
    const LoopbackHttpServer::Request captured = server.lastRequest();
    QCOMPARE(captured.method, QByteArray("POST"));
    QCOMPARE(captured.path, QStringLiteral("/v1/things"));
    QCOMPARE(captured.query.queryItemValue(QStringLiteral("name")), QStringLiteral("a b"));
    QVERIFY(captured.query.hasQueryItem(QStringLiteral("flag")));
    // Header names are looked up here in another case than they were sent in, as HTTP treats them
    // without regard to case.
    QCOMPARE(captured.header("x-api-key"), QByteArray("secret"));
    QCOMPARE(captured.header("CONTENT-TYPE"), QByteArray("application/json"));
    QVERIFY(captured.hasHeader("Host"));
    QVERIFY(!captured.hasHeader("x-missing"));
    QCOMPARE(captured.body, payload);
}

void TestLoopbackHttpServer::readsRequestSplitOverPackets()
{
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    server.addDefaultResponse(Response::whole(200, "done"));

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(socket.waitForConnected(5000));
    // The cuts fall at awkward places: inside the name "Host", just before the blank line that
    // ends the headers, and after 5 of the 11 body bytes. Only the last packet completes the
    // request.
    const QList<QByteArray> packets { "PUT /split HTTP/1.1\r\nHo", "st: 127.0.0.1\r\nContent-Length: 11\r\n",
        "\r\nhello", " world" };
    for (const QByteArray &packet : packets) {
        socket.write(packet);
        // Flushing and then running the event loop lets the server read this part by itself before
        // the next one is written. Without that the parts could arrive joined and the test would
        // prove little.
        socket.flush();
        QTest::qWait(30);
        QCOMPARE(server.requestCount(), packet == packets.constLast() ? 1 : 0);
    }
    QCOMPARE(server.lastRequest().method, QByteArray("PUT"));
    QCOMPARE(server.lastRequest().body, QByteArray("hello world"));

    // The server closes the connection after its answer. Bytes received before the close stay in
    // the socket's buffer, so reading afterwards still gives the whole answer.
    QVERIFY(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 5000));
    const QByteArray answer = socket.readAll();
    QVERIFY(answer.startsWith("HTTP/1.1 200 OK\r\n"));
    QVERIFY(answer.contains("Connection: close\r\n"));
    QVERIFY(answer.endsWith("\r\n\r\ndone"));
}

void TestLoopbackHttpServer::routesAndQueues()
{
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    server.addResponse("GET", QStringLiteral("/q"), Response::whole(200, "first"));
    server.addResponse("GET", QStringLiteral("/q"), Response::whole(200, "second"));
    // An empty method matches any method, which the DELETE below makes use of.
    server.addResponse("", QStringLiteral("/any"), Response::whole(202, "any method"));

    const auto get = [&](const QString &path) { return run(m_network.get(QNetworkRequest(server.url(path)))); };
    QCOMPARE(get(QStringLiteral("/q")).body, QByteArray("first"));
    QCOMPARE(get(QStringLiteral("/q")).body, QByteArray("second"));
    QCOMPARE(get(QStringLiteral("/q")).body, QByteArray("second")); // the last answer keeps answering
    // An answer added later replaces the one that kept answering.
    server.addResponse("GET", QStringLiteral("/q"), Response::whole(200, "third"));
    QCOMPARE(get(QStringLiteral("/q")).body, QByteArray("third"));
    QCOMPARE(run(m_network.deleteResource(QNetworkRequest(server.url(QStringLiteral("/any"))))).status, 202);

    // Another method on a scripted path, or an unknown path, falls to the default.
    const Exchange wrongMethod = run(m_network.post(plainRequest(server.url(QStringLiteral("/q"))), QByteArray("x")));
    // With no default answer set yet, the server falls back to 404.
    QCOMPARE(wrongMethod.status, 404);
    QCOMPARE(wrongMethod.error, QNetworkReply::ContentNotFoundError);
    server.addDefaultResponse(Response::whole(418, "teapot"));
    QCOMPARE(get(QStringLiteral("/elsewhere")).status, 418);
    // Four gets of /q, the delete, the post and the get of /elsewhere make seven: requests that
    // fell to the default are recorded too.
    QCOMPARE(server.requestCount(), 7);
    server.clearRequests();
    QCOMPARE(server.requestCount(), 0);
}

void TestLoopbackHttpServer::handlerAnswersDynamically()
{
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    // The answer is built from the request itself: p=7 and the body "body" give "7:body", and the
    // X-Tag header comes back as X-Seen.
    server.setHandler("POST", QStringLiteral("/echo"), [](const LoopbackHttpServer::Request &request) {
        return Response::whole(200, request.query.queryItemValue(QStringLiteral("p")).toUtf8() + ':' + request.body)
            .withHeader("X-Seen", request.header("x-tag"));
    });
    server.setDefaultHandler([](const LoopbackHttpServer::Request &request) {
        return Response::whole(200, "default " + request.path.toUtf8());
    });

    QNetworkRequest request = plainRequest(server.url(QStringLiteral("/echo?p=7")));
    request.setRawHeader("X-Tag", "t1");
    QNetworkReply *reply = m_network.post(request, QByteArray("body"));
    QByteArray seen;
    // Exchange has no place for other headers and run() gives the reply up, so this one is copied
    // while the reply finishes. The connection has to be made before run() starts waiting.
    connect(reply, &QNetworkReply::finished, this, [reply, &seen] { seen = reply->rawHeader("x-seen"); });
    QCOMPARE(run(reply).body, QByteArray("7:body"));
    QCOMPARE(seen, QByteArray("t1"));
    QCOMPARE(
        run(m_network.get(QNetworkRequest(server.url(QStringLiteral("/other"))))).body, QByteArray("default /other"));
}

void TestLoopbackHttpServer::streamsPiecesWithPauses()
{
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    constexpr int pause = 60;
    server.addDefaultResponse(Response::chunked({ "one ", "two ", "three" }, pause, "text/plain"));

    // A timer keeps firing while the stream is in progress: the pauses do not block.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start(10);
    QElapsedTimer clock;
    clock.start();
    const Exchange exchange = run(m_network.get(QNetworkRequest(server.url())));
    QCOMPARE(exchange.error, QNetworkReply::NoError);
    QCOMPARE(exchange.body, QByteArray("one two three"));
    QCOMPARE(exchange.reads.size(), 3); // the chunk framing is gone and each piece arrived apart
    // Three pieces must take three pauses, not just the two gaps between them: 3 * 60 - 10 = 170
    // ms, where the 10 ms allow for timers that fire a little early.
    QVERIFY(clock.elapsed() >= 3 * pause - 10);
    // In 170 ms a 10 ms timer could fire some 17 times. Asking for five leaves room for a slow
    // machine, yet a blocking pause would still fail.
    QVERIFY(ticks >= 5);
}

void TestLoopbackHttpServer::streamsEventsAndCloseDelimitedBodies()
{
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    QCOMPARE(Response::sseEvent("{\"a\":1}"), QByteArray("data: {\"a\":1}\n\n"));
    // A line break inside the data would end the field, so the second line gets a "data: " of its
    // own; the blank line ends the event.
    QCOMPARE(Response::sseEvent("one\ntwo", "delta"), QByteArray("event: delta\ndata: one\ndata: two\n\n"));
    // In chunked encoding a chunk of length zero ends the body. The empty piece in the middle must
    // not have that effect, or "data: b" would be lost.
    server.addResponse(
        "GET", QStringLiteral("/events"), Response::events({ "data: a\n\n", "", "data: b\r\n\r\n" }, 20));
    Response closeDelimited = Response::chunked({ "no ", "length" });
    // Without chunk framing only the close of the connection marks the end of the body, and the
    // client must take that as success.
    closeDelimited.chunkedEncoding = false;
    server.addResponse("GET", QStringLiteral("/plain"), closeDelimited);

    const Exchange events = run(m_network.get(QNetworkRequest(server.url(QStringLiteral("/events")))));
    QCOMPARE(events.contentType, QByteArray("text/event-stream"));
    QCOMPARE(events.body, QByteArray("data: a\n\ndata: b\r\n\r\n")); // bytes go out unchanged
    const Exchange plain = run(m_network.get(QNetworkRequest(server.url(QStringLiteral("/plain")))));
    QCOMPARE(plain.error, QNetworkReply::NoError);
    QCOMPARE(plain.body, QByteArray("no length"));
}

void TestLoopbackHttpServer::stallsWithoutAnswering()
{
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    server.addDefaultResponse(Response::stall());
    // Set up before the request, because the close may be noticed while run() is still waiting.
    // That is why the count is looked at before waiting for the signal.
    QSignalSpy closed(&server, &LoopbackHttpServer::connectionClosed);

    QNetworkRequest request = plainRequest(server.url(QStringLiteral("/slow")));
    // The server never answers, so this timeout is what ends the exchange. The check for 250 ms
    // below leaves some slack for the timer.
    request.setTransferTimeout(300);
    QElapsedTimer clock;
    clock.start();
    const Exchange exchange = run(m_network.post(request, QByteArray("payload")));
    QVERIFY(exchange.error != QNetworkReply::NoError);
    QCOMPARE(exchange.status, 0);
    QVERIFY(exchange.body.isEmpty());
    QVERIFY(clock.elapsed() >= 250);
    QCOMPARE(server.lastRequest().body, QByteArray("payload")); // the request was read in full
    // The client gave up and closed its end; the server notices.
    QVERIFY(closed.count() == 1 || closed.wait(TestWaits::SlowMs));
    QCOMPARE(server.openConnectionCount(), 0);
}

void TestLoopbackHttpServer::holdsAnswersUntilReleased()
{
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    server.addDefaultResponse(Response::whole(202, "late"));
    server.hold();

    QNetworkReply *reply = m_network.post(plainRequest(server.url(QStringLiteral("/slow"))), QByteArray("payload"));
    // A held answer sends nothing the client could wait for, so the test waits on the server's
    // side until the request has been read.
    QVERIFY(server.waitForRequests(1, TestWaits::SlowMs));
    QCOMPARE(server.heldCount(), 1);
    QVERIFY(reply->isRunning());
    // The client can only take in the answer once the event loop runs again, so run() is still in
    // time to see the reply finish.
    server.release();
    const Exchange exchange = run(reply);
    QCOMPARE(exchange.error, QNetworkReply::NoError);
    QCOMPARE(exchange.status, 202);
    QCOMPARE(exchange.body, QByteArray("late"));
    // Released once: the hold is over and later answers go at once.
    QCOMPARE(server.heldCount(), 0);
    QCOMPARE(run(m_network.post(plainRequest(server.url(QStringLiteral("/slow"))), QByteArray("again"))).status, 202);
}

// An answer held under a tag waits for its own release, also past a
// release() of the server's hold, and goes out one at a time, oldest first.
void TestLoopbackHttpServer::releasesTaggedAnswersOneAtATime()
{
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    Response tagged = Response::whole(200, "tagged");
    // The tag belongs to the answer, so requests to /slow are held under "slow" even when the
    // server as a whole is not holding.
    tagged.heldAs = QStringLiteral("slow");
    server.addResponse("POST", QStringLiteral("/slow"), tagged);
    server.addDefaultResponse(Response::whole(200, "plain"));
    server.hold();

    QNetworkReply *first = m_network.post(plainRequest(server.url(QStringLiteral("/slow"))), QByteArray("1"));
    // The second request starts only after the first has arrived. Otherwise the two could come in
    // over separate connections in either order, and "oldest first" could not be checked.
    QVERIFY(server.waitForRequests(1, TestWaits::SlowMs));
    QNetworkReply *second = m_network.post(plainRequest(server.url(QStringLiteral("/slow"))), QByteArray("2"));
    QNetworkReply *plain = m_network.post(plainRequest(server.url(QStringLiteral("/plain"))), QByteArray("3"));
    QVERIFY(server.waitForRequests(3, TestWaits::SlowMs));
    // Without a tag the count takes in all held answers, tagged or not; with one it takes in just
    // that tag's.
    QCOMPARE(server.heldCount(), 3);
    QCOMPARE(server.heldCount(QStringLiteral("slow")), 2);

    server.release();
    QCOMPARE(run(plain).body, QByteArray("plain"));
    // Both tagged answers have the same body, so which of them went out can only be told from
    // which reply is still running.
    QVERIFY(first->isRunning() && second->isRunning());
    QVERIFY(server.releaseHeld(QStringLiteral("slow")));
    QCOMPARE(run(first).body, QByteArray("tagged"));
    QVERIFY(second->isRunning());
    QVERIFY(server.releaseHeld(QStringLiteral("slow")));
    QCOMPARE(run(second).body, QByteArray("tagged"));
    // With nothing left under the tag, the call reports false instead of releasing something else.
    QVERIFY(!server.releaseHeld(QStringLiteral("slow")));
}

void TestLoopbackHttpServer::cutsOffMidway_data()
{
    QTest::addColumn<Response>("response");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("failed");

    // The cut counts bytes of the body, not of the headers: four of the ten declared bytes arrive.
    QTest::newRow("whole") << Response::whole(200, "0123456789").cutAfter(4) << QByteArray("0123") << true;
    // "5\r\nfirst\r\n" is ten bytes on the wire; three more reach into the second chunk.
    QTest::newRow("chunked") << Response::chunked({ "first", "second" }, 10).cutAfter(13) << QByteArray("first")
                             << true;
    // The fourth byte is the first of the second piece, so the cut yields "abc" and "d".
    Response plain = Response::chunked({ "abc", "def" });
    plain.chunkedEncoding = false;
    // Without a length or chunk framing a close is the body's normal end.
    QTest::newRow("close delimited") << plain.cutAfter(4) << QByteArray("abcd") << false;
}

void TestLoopbackHttpServer::cutsOffMidway()
{
    QFETCH(Response, response);
    QFETCH(QByteArray, received);
    QFETCH(bool, failed);

    LoopbackHttpServer server;
    QVERIFY(server.listen());
    server.addDefaultResponse(response);
    const Exchange exchange = run(m_network.get(QNetworkRequest(server.url())));
    // The cut falls within the body, so the status line has already come through.
    QCOMPARE(exchange.status, 200);
    QCOMPARE(exchange.body, received);
    // A client can tell the answer was cut: the reply fails, or, for a body
    // of a declared length, ends short of it. Qt 6.4 now and then finishes a
    // reply whose connection closed before its declared length without an
    // error, when it sees the close before the socket's error.
    const bool shortOfItsLength = exchange.contentLength > exchange.body.size();
    // For "whole" the declared 10 exceeds the 4 received, so either sign will do. The other two
    // rows declare no length, which leaves -1 and makes the error alone decide.
    QCOMPARE(exchange.error != QNetworkReply::NoError || shortOfItsLength, failed);
}

void TestLoopbackHttpServer::parsesMultipartForm()
{
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    server.addDefaultResponse(Response::whole(200, "stored"));

    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart field;
    field.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"title\""));
    field.setBody("A paper; with a semicolon");
    QHttpPart file;
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
        QStringLiteral("form-data; name=\"file\"; filename=\"paper one.pdf\""));
    file.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/pdf"));
    // The content is meant to mislead a parser: it has a blank line, a line that begins with two
    // dashes like a boundary, and 3000 zero bytes that would end a C string. It must come back
    // byte for byte.
    const QByteArray pdf = QByteArray("%PDF-1.7\r\n\r\n--not-a-boundary\r\n") + QByteArray(3000, '\0') + "%%EOF";
    file.setBody(pdf);
    multiPart->append(field);
    multiPart->append(file);

    QNetworkReply *reply = m_network.post(QNetworkRequest(server.url(QStringLiteral("/upload"))), multiPart);
    // The form must live as long as the upload reads from it. Owned by the reply, it is deleted
    // along with it.
    multiPart->setParent(reply);
    QCOMPARE(run(reply).body, QByteArray("stored"));

    const QList<LoopbackHttpServer::FormPart> parts = server.lastRequest().parts;
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts.at(0).name, QStringLiteral("title"));
    // An empty file name is what tells a plain field from an uploaded file.
    QVERIFY(parts.at(0).fileName.isEmpty());
    QCOMPARE(parts.at(0).data, QByteArray("A paper; with a semicolon"));
    QCOMPARE(parts.at(1).name, QStringLiteral("file"));
    QCOMPARE(parts.at(1).fileName, QStringLiteral("paper one.pdf"));
    QCOMPARE(parts.at(1).contentType, QByteArray("application/pdf"));
    QCOMPARE(parts.at(1).data, pdf);
}

// Sockets and timers need an event loop but no display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestLoopbackHttpServer)
#include "tst_loopbackhttpserver.moc"
