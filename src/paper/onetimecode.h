#pragma once

#include <QByteArray>
#include <QByteArrayView>

// A time-based one-time password (RFC 6238 over RFC 4226's HOTP with
// HMAC-SHA1): 30-second steps counted from the Unix epoch, six decimal
// digits padded with leading zeros. key is used as given, byte for byte.
QByteArray timeBasedOneTimeCode(QByteArrayView key, qint64 unixSeconds);
