#include "sharing/payloadcodec.h"

#include <QJsonDocument>
#include <QtEndian>

#include <optional>

#include <zlib.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype LengthPrefixBytes = 4;

// Inflates a length-prefixed zlib stream into exactly the declared number of
// bytes. Unlike qUncompress, which trusts the prefix for its first allocation
// and then doubles its buffer without limit, nothing here grows past the cap.
std::optional<QByteArray> inflateExact(const QByteArray &raw, QString *error)
{
    if (raw.size() < LengthPrefixBytes) {
        *error = u"it is shorter than its length prefix"_s;
        return std::nullopt;
    }
    const quint32 declared = qFromBigEndian<quint32>(raw.constData());
    if (declared > PayloadCodec::MaxDecodedBytes) {
        *error = u"it declares %1 bytes, above the limit of %2"_s.arg(declared).arg(PayloadCodec::MaxDecodedBytes);
        return std::nullopt;
    }
    if (declared == 0 && raw.size() == LengthPrefixBytes)
        return QByteArray();

    // One spare byte tells a stream longer than declared from one that fits.
    QByteArray out(qsizetype(declared) + 1, Qt::Uninitialized);
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK) {
        *error = u"the decompressor could not start"_s;
        return std::nullopt;
    }
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.constData() + LengthPrefixBytes));
    stream.avail_in = uInt(raw.size() - LengthPrefixBytes);
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = inflate(&stream, Z_FINISH);
    const qint64 produced = qint64(stream.total_out);
    const QString zlibMessage = stream.msg ? QString::fromLatin1(stream.msg) : QString();
    inflateEnd(&stream);

    if (produced > qint64(declared)) {
        *error = u"it holds more than the %1 bytes it declares"_s.arg(declared);
        return std::nullopt;
    }
    if (result == Z_DATA_ERROR || result == Z_NEED_DICT || result == Z_STREAM_ERROR) {
        *error = u"the compressed stream is damaged (%1)"_s.arg(zlibMessage.isEmpty() ? u"zlib"_s : zlibMessage);
        return std::nullopt;
    }
    if (result != Z_STREAM_END) {
        *error = u"the compressed stream is cut off after %1 of %2 bytes"_s.arg(produced).arg(declared);
        return std::nullopt;
    }
    if (produced != qint64(declared)) {
        *error = u"it holds %1 bytes but declares %2"_s.arg(produced).arg(declared);
        return std::nullopt;
    }
    out.truncate(produced);
    return out;
}

} // namespace

QString encodePayload(const QJsonObject &payload)
{
    const QByteArray json = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    // qCompress writes exactly the codec's layout: the length, big-endian, then the zlib stream.
    return QString::fromLatin1(qCompress(json, 9).toBase64());
}

std::optional<QJsonObject> readPayload(const QJsonObject &data)
{
    const QString text = data.value("payload"_L1).toString();
    if (text.isEmpty())
        return QJsonObject();
    // Characters outside the Base64 alphabet are skipped, not fatal.
    const QByteArray raw = QByteArray::fromBase64(text.toLatin1());
    QByteArray bytes = raw;
    if (data.value("codec"_L1).toString() == PayloadCodec::Name) {
        QString error;
        const std::optional<QByteArray> inflated = inflateExact(raw, &error);
        if (!inflated) {
            qWarning().noquote() << "decodePayload: payload not read:" << error;
            return std::nullopt;
        }
        bytes = *inflated;
    }
    if (bytes.isEmpty()) {
        qWarning().noquote() << "decodePayload: payload not read: it holds no bytes";
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        const QString why
            = parseError.error != QJsonParseError::NoError ? parseError.errorString() : u"another JSON value"_s;
        qWarning().noquote() << "decodePayload: payload not read: it is not a JSON object (" + why + u')';
        return std::nullopt;
    }
    return document.object();
}

QJsonObject decodePayload(const QJsonObject &data)
{
    return readPayload(data).value_or(QJsonObject());
}
