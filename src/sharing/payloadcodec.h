#pragma once

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include <optional>

// The "zlib-b64" codec of shared payloads: compact JSON, compressed at level 9
// behind a 4-byte big-endian length, then Base64. Objects carry the text in
// "payload" and the codec's name in "codec".
namespace PayloadCodec {

inline constexpr QLatin1StringView Name { "zlib-b64" };
// No shared payload comes near this; a larger declared length is a damaged or
// hostile object and is refused before any memory is set aside for it.
inline constexpr quint32 MaxDecodedBytes = 64u * 1024u * 1024u;

} // namespace PayloadCodec

QString encodePayload(const QJsonObject &payload);

// Reads the payload of an object's data. A payload that cannot be read (bad
// Base64, a damaged stream, a length that does not match what the stream
// holds or lies above the cap, text that is not a JSON object) is logged and
// answers nothing; data without a payload reads as an empty object. Data
// without a "codec" holds plain JSON in Base64.
std::optional<QJsonObject> readPayload(const QJsonObject &data);

// The same, with a payload that cannot be read as an empty object, which
// every caller that adopts shared work takes as nothing to adopt. A caller
// that writes what it read back must use readPayload instead: an empty
// object there would stand for the damaged one.
QJsonObject decodePayload(const QJsonObject &data);
