/*
 * Feeds byte streams to SseFraming and checks which data payloads reach the sink and which bytes
 * stay behind as the remainder. The table test passes a stream in a single read, while the split
 * test cuts its streams into three reads at shifting places, then into single bytes, and expects
 * the same payloads each time. Both go through one helper that keeps a single framing object alive
 * across the reads. The last test feeds directly, because its sink has to refuse further payloads.
 */
#include "llm/sseframing.h"

#include <QTest>

using Rule = SseFraming::PayloadRule;
// Lets the rule be a column type, so that QFETCH can read it back from a data row.
Q_DECLARE_METATYPE(SseFraming::PayloadRule)

namespace {

// Runs the reads through one framing object, since an event begun in one read may end in a later
// one. The remainder is taken after the last read, and only when the caller asks for it.
QList<QByteArray> frame(Rule rule, const QList<QByteArray> &reads, QByteArray *remainder = nullptr)
{
    SseFraming framing(rule);
    QList<QByteArray> payloads;
    for (const QByteArray &read : reads)
        framing.feed(read, [&](QByteArrayView payload) {
            // The payload is a view, so its bytes are copied before the callback returns; the list
            // outlives the buffer behind it.
            payloads << payload.toByteArray();
            return true;
        });
    if (remainder)
        *remainder = framing.remainder();
    return payloads;
}

} // namespace

class TestSseFraming : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void payloads_data();
    void payloads();
    void sameResultForEverySplit_data();
    void sameResultForEverySplit();
    void stopsWhenTheSinkSaysSo();
};

void TestSseFraming::payloads_data()
{
    QTest::addColumn<Rule>("rule");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<QByteArray>>("expected");
    QTest::addColumn<QByteArray>("remainder");

    QTest::newRow("two events") << Rule::LastDataLine
                                << QByteArray("event: a\ndata: {\"x\":1}\n\nevent: b\ndata: {\"x\":2}\n\n")
                                << QList<QByteArray> { "{\"x\":1}", "{\"x\":2}" } << QByteArray();
    QTest::newRow("last data line wins") << Rule::LastDataLine << QByteArray("data: first\ndata: second\n\n")
                                         << QList<QByteArray> { "second" } << QByteArray();
    // Just one space after the colon belongs to the field syntax: two spaces in front leave one,
    // and the space at the end stays too.
    QTest::newRow("payload not trimmed") << Rule::LastDataLine << QByteArray("data:  padded \n\n")
                                         << QList<QByteArray> { " padded " } << QByteArray();
    // Under LastDataLine an event with empty data brings no payload at all, unlike EveryDataLine,
    // which hands on an empty one.
    QTest::newRow("no data line, empty data")
        << Rule::LastDataLine << QByteArray(": comment\n\nid: 4\ndata: \n\ndata:\n\n") << QList<QByteArray> {}
        << QByteArray();
    // A tab after the colon is payload, not a separator, and is kept.
    QTest::newRow("data without the space") << Rule::LastDataLine << QByteArray("data:{\"x\":1}\n\ndata:\tkept\n\n")
                                            << QList<QByteArray> { "{\"x\":1}", "\tkept" } << QByteArray();
    QTest::newRow("every data line, with or without the space")
        << Rule::EveryDataLine << QByteArray("data:{\"a\":1}\ndata:[DONE]\ndata: b\ndatum: c\n\n")
        << QList<QByteArray> { "{\"a\":1}", "[DONE]", "b" } << QByteArray();
    // The second data line has its line end but no blank line after it, so its event is still open
    // and its bytes stay whole in the remainder.
    QTest::newRow("incomplete event waits") << Rule::LastDataLine << QByteArray("data: a\n\ndata: b\n")
                                            << QList<QByteArray> { "a" } << QByteArray("data: b\n");
    QTest::newRow("CRLF line ends") << Rule::LastDataLine
                                    << QByteArray("event: a\r\ndata: one\r\n\r\ndata: two\r\n\r\n")
                                    << QList<QByteArray> { "one", "two" } << QByteArray();
    QTest::newRow("CR line ends") << Rule::LastDataLine << QByteArray("data: one\r\rdata: two\r\r")
                                  << QList<QByteArray> { "one", "two" } << QByteArray();
    // After "data: b" the LF ends the line and the lone CR is the blank line that closes the
    // event; after "data: c" CR LF ends the line and the last LF is the blank one.
    QTest::newRow("mixed line ends") << Rule::EveryDataLine << QByteArray("data: a\r\ndata: b\n\rdata: c\r\n\n")
                                     << QList<QByteArray> { "a", "b", "c" } << QByteArray();
    // EveryDataLine trims the end of the payload, so "[DONE]" with three spaces after it compares
    // equal to the bare mark.
    QTest::newRow("every data line, trimmed, empty ones too")
        << Rule::EveryDataLine << QByteArray("data: {\"a\":1}\ndata: [DONE]   \ndata: \nevent: x\n\n")
        << QList<QByteArray> { "{\"a\":1}", "[DONE]", "" } << QByteArray();
    // A plain JSON body is not lost: it can still be read from the remainder when no event was
    // found.
    QTest::newRow("error body without blank line stays")
        << Rule::LastDataLine << QByteArray("{\"error\":{\"message\":\"no\"}}\n") << QList<QByteArray> {}
        << QByteArray("{\"error\":{\"message\":\"no\"}}\n");
}

void TestSseFraming::payloads()
{
    QFETCH(Rule, rule);
    QFETCH(QByteArray, stream);
    QFETCH(QList<QByteArray>, expected);
    QFETCH(QByteArray, remainder);

    QByteArray rest;
    QCOMPARE(frame(rule, { stream }, &rest), expected);
    QCOMPARE(rest, remainder);
}

void TestSseFraming::sameResultForEverySplit_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<QByteArray>>("expected");

    QTest::newRow("LF") << QByteArray("data: alpha\n\nevent: e\ndata: beta\n\ndata: gamma\n\n")
                        << QList<QByteArray> { "alpha", "beta", "gamma" };
    QTest::newRow("CRLF") << QByteArray("data: alpha\r\n\r\nevent: e\r\ndata: beta\r\n\r\ndata: gamma\r\n\r\n")
                          << QList<QByteArray> { "alpha", "beta", "gamma" };
    QTest::newRow("CR") << QByteArray("data: alpha\r\rdata: beta\r\r") << QList<QByteArray> { "alpha", "beta" };
}

// An event split across reads at any byte, a CR LF pair or a blank line split
// in two included, is handled once, when its end arrives.
void TestSseFraming::sameResultForEverySplit()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<QByteArray>, expected);

    // The second cut may fall at the very end, which makes the last read empty. A stream of four
    // bytes would give the cuts 1-2, 1-3, 1-4, 2-3, 2-4 and 3-4.
    for (qsizetype cut = 1; cut < stream.size(); ++cut) {
        for (qsizetype second = cut + 1; second <= stream.size(); ++second) {
            const QList<QByteArray> reads { stream.left(cut), stream.mid(cut, second - cut), stream.mid(second) };
            QByteArray rest;
            QCOMPARE(frame(Rule::LastDataLine, reads, &rest), expected);
            QVERIFY(rest.isEmpty());
        }
    }
    QList<QByteArray> bytes;
    for (char c : stream)
        bytes << QByteArray(1, c);
    QCOMPARE(frame(Rule::LastDataLine, bytes), expected);
}

void TestSseFraming::stopsWhenTheSinkSaysSo()
{
    SseFraming framing(Rule::EveryDataLine);
    QList<QByteArray> seen;
    // The refusal after "a" has to hold back both "b", from the same event, and "c", from the next
    // one in the same read.
    framing.feed("data: a\ndata: b\n\ndata: c\n\n", [&](QByteArrayView payload) {
        seen << payload.toByteArray();
        return false;
    });
    QCOMPARE(seen, QList<QByteArray> { "a" });
}

QTEST_GUILESS_MAIN(TestSseFraming)
#include "tst_sseframing.moc"
