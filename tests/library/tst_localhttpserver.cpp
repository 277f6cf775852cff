/*
 * Runs a LocalHttpServer on the loopback address and checks how it answers sign-in callbacks sent
 * over real sockets. The socket tests make their own server, find a port, arm it with expectState,
 * then send raw request bytes through exchange and compare the reply with the loginResult signals
 * a spy recorded. Client and listener live in one thread, so the helper waits by running the event
 * loop. The result page is also rendered directly, without a socket, to check escaping and
 * wording.
 */
#include "library/localhttpserver.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// Sends the pieces (a short pause between them) and returns everything the
// listener answered before closing.
QByteArray exchange(quint16 port, const QList<QByteArray> &pieces)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // An empty answer makes the callers' startsWith checks fail, so a refused connection shows up
    // as a test failure.
    if (!socket.waitForConnected(3000))
        return {};
    for (const QByteArray &piece : pieces) {
        socket.write(piece);
        socket.flush();
        // qWait keeps the event loop running, which the listener needs to accept and read in this
        // same thread; a plain sleep would stall it. The pause also lets one piece arrive before
        // the next is written.
        QTest::qWait(30);
    }
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    // Ends when the listener closes the connection, or after three seconds if it never does.
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 3000) {
        QTest::qWait(10);
        answer += socket.readAll();
    }
    // The listener may have answered and closed during the pause after the last piece. The loop
    // above then never runs, and this read collects the whole answer.
    answer += socket.readAll();
    return answer;
}

// Listens on a range that starts at a port that was free a moment ago.
bool listenFromFreePort(LocalHttpServer &server)
{
    // Port 0 lets the system choose a free port. The number is read before close(), which resets
    // it, and the probe must be closed before the server can take that port. The rest of the range
    // is a fallback if another program grabs it in between.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return false;
    const quint16 port = probe.serverPort();
    probe.close();
    return server.listenOnRange(port, port + 20);
}

} // namespace

class TestLocalHttpServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void takesFirstFreePort()
    {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        const quint16 first = taken.serverPort();
        LocalHttpServer server;
        QVERIFY(server.listenOnRange(first, first + 20));
        // The first port is still held by `taken`, so the server must have moved on to a later
        // one.
        QVERIFY(server.port() > first);
        const quint16 port = server.port();
        QVERIFY(server.listenOnRange(first, first + 20)); // already listening
        QCOMPARE(server.port(), port);
        server.close();
        QVERIFY(!server.isListening());
    }

    // Qt Test calls requests() once per row. Values must be streamed in the order and with the
    // exact types of the columns.
    void requests_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QByteArray>("statusLine");
        QTest::addColumn<bool>("signal");
        QTest::addColumn<QString>("access");
        QTest::addColumn<QString>("refresh");
        QTest::addColumn<QByteArray>("page"); // a text the answer holds

        const QByteArray ok
            = "GET /login/cas?access=a%2Bb%20c&refresh=r1&state=S1&name=Ann HTTP/1.1\r\nHost: x\r\n\r\n";
        // %2B must become a plus and %20 a space, so a%2Bb%20c arrives as "a+b c"; turning plus
        // into space after decoding would lose the plus.
        QTest::newRow("accepted, decoded")
            << QList<QByteArray> { ok } << QByteArray("HTTP/1.1 200 OK") << true << QStringLiteral("a+b c")
            << QStringLiteral("r1") << QByteArray("Welcome back, <b>Ann</b>");
        // The first piece is "GET /login/cas?acces", cut inside a parameter name, so the listener
        // has to buffer until the line is complete.
        QTest::newRow("split before line end")
            << QList<QByteArray> { ok.left(20), ok.mid(20) } << QByteArray("HTTP/1.1 200 OK") << true
            << QStringLiteral("a+b c") << QStringLiteral("r1") << QByteArray("Signed in");
        QTest::newRow("post is the same")
            << QList<QByteArray> { "POST /login/cas?access=t&state=S1 HTTP/1.1\r\n\r\n" }
            << QByteArray("HTTP/1.1 200 OK") << true << QStringLiteral("t") << QString() << QByteArray("Signed in");
        QTest::newRow("wrong state is refused, not taken")
            << QList<QByteArray> { "GET /login/cas?access=t&state=evil HTTP/1.1\r\n\r\n" }
            << QByteArray("HTTP/1.1 400 ERR") << false << QString() << QString() << QByteArray("Sign-in failed");
        // The state matches, so the attempt is used up: the signal fires with empty tokens and the
        // status is 200, while the page reports the failure.
        QTest::newRow("no token fails in the browser")
            << QList<QByteArray> { "GET /login/cas?state=S1 HTTP/1.1\r\n\r\n" } << QByteArray("HTTP/1.1 200 OK") << true
            << QString() << QString() << QByteArray("Sign-in failed");
        // The error decides the page even though a token is present, yet the signal still carries
        // that token.
        QTest::newRow("server error")
            << QList<QByteArray> { "GET /login/cas?state=S1&error=denied&access=t HTTP/1.1\r\n\r\n" }
            << QByteArray("HTTP/1.1 200 OK") << true << QStringLiteral("t") << QString()
            << QByteArray("Go back to Vellora and try again.");
        // The text is searched in the whole answer, so a header can serve as the expected content.
        QTest::newRow("favicon") << QList<QByteArray> { "GET /favicon.ico HTTP/1.1\r\n\r\n" }
                                 << QByteArray("HTTP/1.1 404 ERR") << false << QString() << QString()
                                 << QByteArray("Content-Length: 9\r\n");
        QTest::newRow("no spaces") << QList<QByteArray> { "GARBAGE\r\n" } << QByteArray("HTTP/1.1 400 ERR") << false
                                   << QString() << QString() << QByteArray("Bad request");
        // 22 bytes of prefix plus 17408 of filler, with no line end: the listener must refuse it
        // instead of buffering on.
        QTest::newRow("endless line") << QList<QByteArray> { "GET /login/cas?access=" + QByteArray(17 * 1024, 'a') }
                                      << QByteArray("HTTP/1.1 400 ERR") << false << QString() << QString()
                                      << QByteArray("Bad request");
    }
    void requests()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QByteArray, statusLine);
        QFETCH(bool, signal);
        QFETCH(QString, access);
        QFETCH(QString, refresh);
        QFETCH(QByteArray, page);
        LocalHttpServer server;
        QVERIFY(listenFromFreePort(server));
        server.expectState(QStringLiteral("S1"));
        // The spy has to exist before the exchange, because the signal is emitted while exchange
        // waits.
        QSignalSpy results(&server, &LocalHttpServer::loginResult);
        const QByteArray answer = exchange(server.port(), pieces);
        QVERIFY2(answer.startsWith(statusLine + "\r\n"), answer.left(80).constData());
        QVERIFY2(answer.contains(page), answer.left(400).constData());
        // A wrong count leaves the test here, before at(0) could index an empty list.
        QCOMPARE(results.size(), signal ? 1 : 0);
        if (signal) {
            QCOMPARE(results.at(0).at(0).toString(), access);
            QCOMPARE(results.at(0).at(1).toString(), refresh);
            QVERIFY(!server.isExpecting()); // one answer per sign-in
        }
    }

    // The same request is sent three times and gets 409, 200 and 409: the first match uses up the
    // armed state.
    void onlyOneAnswerPerSignIn()
    {
        LocalHttpServer server;
        QVERIFY(listenFromFreePort(server));
        QSignalSpy results(&server, &LocalHttpServer::loginResult);
        const QByteArray request = "GET /login/cas?access=t&state=S HTTP/1.1\r\n\r\n";
        QVERIFY(exchange(server.port(), { request }).startsWith("HTTP/1.1 409 ERR")); // nothing armed
        server.expectState(QStringLiteral("S"));
        QVERIFY(exchange(server.port(), { request }).startsWith("HTTP/1.1 200 OK"));
        QVERIFY(exchange(server.port(), { request }).startsWith("HTTP/1.1 409 ERR"));
        QCOMPARE(results.size(), 1);
    }

    // Any page or program on this machine can call the listener: answers
    // without the sign-in's state, an error among them, leave it waiting
    // for the genuine one.
    void wrongStateLeavesTheSignInWaiting()
    {
        LocalHttpServer server;
        QVERIFY(listenFromFreePort(server));
        server.expectState(QStringLiteral("S"));
        QSignalSpy results(&server, &LocalHttpServer::loginResult);
        // The three cases are a wrong state, an error with no state, and a token with an empty
        // state.
        for (const QByteArray &stray : { QByteArray("GET /login/cas?state=wrong HTTP/1.1\r\n\r\n"),
                 QByteArray("GET /login/cas?error=denied HTTP/1.1\r\n\r\n"),
                 QByteArray("GET /login/cas?access=forged&state= HTTP/1.1\r\n\r\n") }) {
            QVERIFY(exchange(server.port(), { stray }).startsWith("HTTP/1.1 400 ERR"));
            QVERIFY(server.isExpecting());
        }
        QCOMPARE(results.size(), 0);
        QVERIFY(exchange(server.port(), { "GET /login/cas?access=t&state=S HTTP/1.1\r\n\r\n" })
                    .startsWith("HTTP/1.1 200 OK"));
        QCOMPARE(results.size(), 1);
        // The first recorded result is the genuine token, so none of the strays got through.
        QCOMPARE(results.at(0).at(0).toString(), QStringLiteral("t"));
    }

    void resultPage_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("contains");
        QTest::addColumn<QString>("lacks");
        // The ampersand must be escaped once only; replacing it after the angle brackets would
        // give &amp;lt; instead of &lt;.
        QTest::newRow("escaped name") << QString() << QStringLiteral("<i>&") << QStringLiteral("<b>&lt;i&gt;&amp;</b>")
                                      << QStringLiteral("<i>&");
        // A name of spaces only counts as no name, so the greeting is left out.
        QTest::newRow("blank name") << QString() << QStringLiteral("   ")
                                    << QStringLiteral("You can close this page and go back to Vellora.")
                                    << QStringLiteral("Welcome back");
        QTest::newRow("failure") << QStringLiteral("x") << QStringLiteral("Ann")
                                 << QStringLiteral("<title>Sign-in failed - Vellora</title>")
                                 << QStringLiteral("Welcome back");
        QTest::newRow("success tone") << QString() << QString() << QStringLiteral("M4 12.5l5.2 5.2L20 7")
                                      << QStringLiteral("M6 6l12 12");
    }
    void resultPage()
    {
        QFETCH(QString, error);
        QFETCH(QString, name);
        QFETCH(QString, contains);
        QFETCH(QString, lacks);
        const QString page = QString::fromUtf8(LocalHttpServer::signInResultPage(error, name));
        QVERIFY(page.startsWith(QStringLiteral("<!doctype html>")));
        QVERIFY(page.contains(contains));
        QVERIFY(!page.contains(lacks));
        // A leftover %8 would look like a QString::arg placeholder that never got its value.
        QVERIFY(!page.contains(QStringLiteral("%8")));
    }
};

// Provides an event loop without needing a display. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestLocalHttpServer)
#include "tst_localhttpserver.moc"
