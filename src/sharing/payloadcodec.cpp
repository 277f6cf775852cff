#include "payloadcodec.h"

#include <QByteArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

QString encodePayload(const QJsonObject &payload)
{
    const QByteArray json = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    // qCompress writes exactly the length prefix and zlib stream of the format.
    return QString::fromLatin1(qCompress(json, 9).toBase64());
}

QJsonObject decodePayload(const QJsonObject &data)
{
    const QString text = data.value("payload"_L1).toString();
    if (text.isEmpty())
        return {};
    // Characters outside the Base64 alphabet are skipped, not fatal.
    QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
    if (data.value("codec"_L1).toString() == "zlib-b64"_L1)
        bytes = qUncompress(bytes);
    if (bytes.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    return doc.object();
}
