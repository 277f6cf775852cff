/*
 * Pins down the one line of text that httpErrorText builds from a reply's body, HTTP status,
 * transport error and origin. text_data lays out the rows, and text makes a single call per row
 * and compares the whole string, so prefix, wording and punctuation all count. Together the rows
 * fix an order of sources: a message in the JSON, then the simplified body, then the transport
 * text, and an empty result when none of them says anything.
 */
#include "core/httperrortext.h"

#include <QTest>

class TestHttpErrorText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void text_data();
    void text();
};

void TestHttpErrorText::text_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("expected");

    const QString transport = QStringLiteral("Connection refused");
    const QString host = QStringLiteral("api.example.com");

    QTest::newRow("error object with message")
        << QByteArray(R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})")
        << 401 << transport << host << QStringLiteral("HTTP 401 from api.example.com: invalid x-api-key");
    // A null origin drops the "from" part of the prefix, and the transport text is ignored once
    // the body has a message.
    QTest::newRow("error string without origin") << QByteArray(R"({"error":"Rate limit reached"})") << 429 << transport
                                                 << QString() << QStringLiteral("HTTP 429: Rate limit reached");
    QTest::newRow("top-level message") << QByteArray(R"({"message":"Model not found"})") << 404 << QString() << host
                                       << QStringLiteral("HTTP 404 from api.example.com: Model not found");
    QTest::newRow("error object wins over top-level message")
        << QByteArray(R"({"error":{"message":"inner"},"message":"outer"})") << 400 << QString() << host
        << QStringLiteral("HTTP 400 from api.example.com: inner");
    // With no message to pick out, the raw body is shown, its line break and indent collapsed to
    // one space.
    QTest::newRow("error object without message falls to the body")
        << QByteArray("{\"error\": {\"code\": 17},\n  \"detail\": \"x\"}") << 500 << QString() << host
        << QStringLiteral("HTTP 500 from api.example.com: {\"error\": {\"code\": 17}, \"detail\": \"x\"}");
    QTest::newRow("error of another type falls to the message")
        << QByteArray(R"({"error":42,"message":"numbered"})") << 400 << QString() << QString()
        << QStringLiteral("HTTP 400: numbered");
    QTest::newRow("JSON array is not an object")
        << QByteArray(R"(["error"])") << 400 << QString() << QString() << QStringLiteral("HTTP 400: [\"error\"]");
    QTest::newRow("plain text simplified") << QByteArray("  Bad\r\n\tGateway \n ") << 502 << transport << host
                                           << QStringLiteral("HTTP 502 from api.example.com: Bad Gateway");

    // The page has 13 + 980 + 14 = 1007 characters, still 1007 once its line break is a space, so
    // 400 are kept and an ellipsis is added.
    const QByteArray page = "<html>\n<body>" + QByteArray(1000 - 20, 'x') + "</body></html>";
    const QString simplified = QString::fromUtf8(page).simplified();
    QTest::newRow("long page shortened") << page << 503 << transport << host
                                         << QStringLiteral("HTTP 503 from api.example.com: ") + simplified.left(400)
            + QChar(0x2026);
    // The limit is inclusive: exactly 400 characters get no ellipsis.
    const QString exact(400, QLatin1Char('y'));
    QTest::newRow("400 characters kept whole")
        << exact.toUtf8() << 500 << QString() << QString() << QStringLiteral("HTTP 500: ") + exact;

    QTest::newRow("nothing answered names the host and Settings")
        << QByteArray() << 0 << transport << host
        << QStringLiteral("Could not reach api.example.com: Connection refused. Check the address in Settings.");
    QTest::newRow("transport text alone without a host") << QByteArray() << 0 << transport << QString() << transport;
    // A status means that a server did answer, so the text takes the HTTP prefix and not the
    // "Could not reach" sentence.
    QTest::newRow("transport text with status")
        << QByteArray() << 200 << QStringLiteral("Operation canceled") << QStringLiteral("127.0.0.1")
        << QStringLiteral("HTTP 200 from 127.0.0.1: Operation canceled");
    // Status and host alone give an empty string, not a bare "HTTP 502 from" prefix.
    QTest::newRow("nothing to say") << QByteArray() << 502 << QString() << host << QString();
    QTest::newRow("whitespace body and no transport") << QByteArray(" \n ") << 502 << QString() << host << QString();
    // Status 0 adds no prefix, and the body still wins over the transport text.
    QTest::newRow("body without status") << QByteArray("refused") << 0 << transport << host
                                         << QStringLiteral("refused");
    // A message put in by one arg() call and followed by another would have its own %1 replaced;
    // this row catches that.
    QTest::newRow("placeholders in the message stay")
        << QByteArray(R"({"error":{"message":"use %1 and %2"}})") << 400 << QString() << host
        << QStringLiteral("HTTP 400 from api.example.com: use %1 and %2");
    QTest::newRow("UTF-8 message") << QByteArray(R"({"error":"Schlüssel ungültig"})") << 403 << QString() << QString()
                                   << QStringLiteral("HTTP 403: Schlüssel ungültig");
}

void TestHttpErrorText::text()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, transport);
    QFETCH(QString, origin);
    QFETCH(QString, expected);
    QCOMPARE(httpErrorText(body, status, transport, origin), expected);
}

QTEST_GUILESS_MAIN(TestHttpErrorText)
#include "tst_httperrortext.moc"
