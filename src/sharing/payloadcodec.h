#pragma once

#include <QJsonObject>
#include <QString>

// The "zlib-b64" packing of a shared object's payload: compact UTF-8 JSON,
// compressed behind a 4-byte big-endian length, in standard Base64.

// An ASCII string ready for an object's "payload" key.
QString encodePayload(const QJsonObject &payload);

// Reads an object's "codec" and "payload" keys. Without the "zlib-b64" codec
// the Base64 holds plain JSON. Anything that does not decode to a JSON object
// reads as an empty object: a damaged payload means nothing to adopt.
QJsonObject decodePayload(const QJsonObject &data);
