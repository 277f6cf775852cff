#pragma once

#include <QJsonObject>
#include <QString>

// The packing of shared project payloads ("codec" "zlib-b64"): compact JSON,
// a 4-byte big-endian length and a zlib stream, in Base64.

// The packed text of a payload.
QString encodePayload(const QJsonObject &payload);

// The JSON object packed in a shared object's data ("payload" and "codec");
// data without a codec holds plain JSON in Base64. An empty object on any
// failure: callers treat it as nothing to adopt.
QJsonObject decodePayload(const QJsonObject &data);
