#include "sharing/payloadcodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

class TestPayloadCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip();
    void format();
    void decode_data();
    void decode();
};

void TestPayloadCodec::roundTrip()
{
    const QJsonObject payload { { "paperId"_L1, QString(64, u'a') },
        { "blocks"_L1, QJsonArray { QJsonObject { { "id"_L1, 0 }, { "text"_L1, u"Über 中文 — text"_s } } } } };
    const QString packed = encodePayload(payload);
    QCOMPARE(decodePayload(QJsonObject { { "codec"_L1, u"zlib-b64"_s }, { "payload"_L1, packed } }), payload);
}

void TestPayloadCodec::format()
{
    // A 4-byte big-endian length of the compact JSON, then a zlib stream.
    const QJsonObject payload { { "a"_L1, 1 } };
    const QByteArray raw = QByteArray::fromBase64(encodePayload(payload).toLatin1());
    QCOMPARE(raw.left(4), QByteArray::fromHex("00000007"));
    QCOMPARE(quint8(raw.at(4)), quint8(0x78));
}

void TestPayloadCodec::decode_data()
{
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<QJsonObject>("expected");
    const QJsonObject one { { "a"_L1, 1 } };
    const QString packed = encodePayload(one);
    const QString plain = QString::fromLatin1(QByteArray(R"({"a":1})").toBase64());

    QTest::newRow("no payload") << QJsonObject { { "codec"_L1, u"zlib-b64"_s } } << QJsonObject();
    QTest::newRow("no codec: plain JSON") << QJsonObject { { "payload"_L1, plain } } << one;
    QTest::newRow("other codec: plain JSON")
        << QJsonObject { { "codec"_L1, u"none"_s }, { "payload"_L1, plain } } << one;
    QTest::newRow("characters outside the alphabet skipped")
        << QJsonObject { { "codec"_L1, u"zlib-b64"_s }, { "payload"_L1, packed.left(8) + u"\n"_s + packed.mid(8) } }
        << one;
    QTest::newRow("damaged stream") << QJsonObject { { "codec"_L1, u"zlib-b64"_s },
        { "payload"_L1, QString::fromLatin1(QByteArray::fromHex("00000007deadbeef").toBase64()) } }
                                    << QJsonObject();
    QTest::newRow("not an object") << QJsonObject {
        { "payload"_L1, QString::fromLatin1(QByteArray("[1,2]").toBase64()) }
    } << QJsonObject();
    QTest::newRow("payload not text") << QJsonObject { { "payload"_L1, 5 } } << QJsonObject();
}

void TestPayloadCodec::decode()
{
    QFETCH(QJsonObject, data);
    QFETCH(QJsonObject, expected);
    if (QTest::currentDataTag() == QByteArray("damaged stream"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"qUncompress"_s));
    QCOMPARE(decodePayload(data), expected);
}

QTEST_GUILESS_MAIN(TestPayloadCodec)
#include "tst_payloadcodec.moc"
