#include "sharing/payloadcodec.h"

#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace {

QJsonObject dataWith(const QByteArray &raw, const QString &codec = PayloadCodec::Name)
{
    QJsonObject data { { u"payload"_s, QString::fromLatin1(raw.toBase64()) } };
    if (!codec.isEmpty())
        data.insert(u"codec"_s, codec);
    return data;
}

QByteArray withLength(quint32 length, const QByteArray &stream)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(length, out.data());
    return out + stream;
}

// The zlib stream of qCompress, without its length prefix.
QByteArray streamOf(const QByteArray &bytes)
{
    return qCompress(bytes, 9).mid(4);
}

} // namespace

class TestPayloadCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTripMatchesTheWireLayout()
    {
        const QJsonObject payload { { u"paperId"_s, u"p"_s },
            { u"blocks"_s, QJsonArray { QJsonObject { { u"id"_s, 1 }, { u"text"_s, u"Schlaf und Gedächtnis"_s } } } } };
        const QString text = encodePayload(payload);
        const QByteArray raw = QByteArray::fromBase64(text.toLatin1());
        const QByteArray json = QJsonDocument(payload).toJson(QJsonDocument::Compact);
        // Length of the compact UTF-8 JSON, big-endian, then a zlib header.
        QCOMPARE(qFromBigEndian<quint32>(raw.constData()), quint32(json.size()));
        QCOMPARE(quint8(raw.at(4)), quint8(0x78));
        QCOMPARE(decodePayload(dataWith(raw)), payload);
        // Base64 broken by line breaks and stray characters still reads.
        QJsonObject wrapped { { u"codec"_s, PayloadCodec::Name },
            { u"payload"_s, text.left(10) + u"\n*"_s + text.mid(10) } };
        QCOMPARE(decodePayload(wrapped), payload);
        // Without a codec the Base64 text is plain JSON.
        QCOMPARE(decodePayload(dataWith(json, QString())), payload);
        QVERIFY(decodePayload(QJsonObject {}).isEmpty());
        // Data without a payload holds nothing, which is not a damage.
        const std::optional<QJsonObject> none = readPayload(QJsonObject {});
        QVERIFY(none.has_value());
        QVERIFY(none->isEmpty());
    }

    void unreadablePayloadsAdoptNothing_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("log");
        const QByteArray json = R"({"blocks":[{"id":1,"text":"x"}]})";
        const QByteArray stream = streamOf(json);
        QTest::newRow("damaged stream") << withLength(json.size(), QByteArray(stream).replace(3, 4, "\xff\xff\xff\xff"))
                                        << u"damaged|cut off|more than|holds"_s;
        QTest::newRow("cut off") << withLength(json.size(), stream.left(stream.size() / 2)) << u"cut off"_s;
        QTest::newRow("longer than declared") << withLength(json.size() - 5, stream) << u"more than the 27 bytes"_s;
        QTest::newRow("shorter than declared")
            << withLength(json.size() + 5, stream) << u"holds 32 bytes but declares 37"_s;
        QTest::newRow("no length prefix") << QByteArray("\x00\x01", 2) << u"shorter than its length prefix"_s;
        // Refused on the prefix alone: nothing is set aside for it.
        QTest::newRow("above the cap") << withLength(PayloadCodec::MaxDecodedBytes + 1, stream)
                                       << u"declares 67108865 bytes, above the limit of 67108864"_s;
        QTest::newRow("not an object") << withLength(3, streamOf("[1]")) << u"not a JSON object"_s;
        QTest::newRow("not JSON") << withLength(5, streamOf("hello")) << u"not a JSON object"_s;
    }

    void unreadablePayloadsAdoptNothing()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, log);
        const QRegularExpression warning(u"^decodePayload: payload not read: .*("_s + log + u')');
        QTest::ignoreMessage(QtWarningMsg, warning);
        QVERIFY(decodePayload(dataWith(raw)).isEmpty());
        // A reader that writes back what it read is told it read nothing.
        QTest::ignoreMessage(QtWarningMsg, warning);
        QVERIFY(!readPayload(dataWith(raw)).has_value());
    }

    // A stream that inflates far beyond its declared length stops at the declared size.
    void expansionStopsAtTheDeclaredLength()
    {
        const QByteArray zeros(32 * 1024 * 1024, '\0');
        const QByteArray raw = withLength(16, streamOf(zeros));
        QVERIFY(raw.size() < 64 * 1024);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"more than the 16 bytes it declares"_s));
        QVERIFY(decodePayload(dataWith(raw)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPayloadCodec)
#include "tst_payloadcodec.moc"
