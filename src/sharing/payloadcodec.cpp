#include "payloadcodec.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

QString encodePayload(const QJsonObject &payload)
{
    const QByteArray json = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    // qCompress writes exactly the 4-byte big-endian length and the zlib stream.
    return QString::fromLatin1(qCompress(json, 9).toBase64());
}

QJsonObject decodePayload(const QJsonObject &data)
{
    const QString text = data.value("payload"_L1).toString();
    if (text.isEmpty())
        return {};
    QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
    if (data.value("codec"_L1).toString() == "zlib-b64"_L1)
        bytes = qUncompress(bytes);
    if (bytes.isEmpty())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    return doc.isObject() ? doc.object() : QJsonObject();
}
