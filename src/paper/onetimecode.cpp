#include "paper/onetimecode.h"

#include <QMessageAuthenticationCode>
#include <QtEndian>

namespace {
constexpr qint64 kStepSeconds = 30;
constexpr quint32 kModulus = 1000000; // six digits
constexpr int kDigits = 6;
} // namespace

QByteArray timeBasedOneTimeCode(QByteArrayView key, qint64 unixSeconds)
{
    // Times before the epoch have no step of their own; they use the first.
    const quint64 counter = unixSeconds > 0 ? quint64(unixSeconds / kStepSeconds) : 0;
    char message[8];
    qToBigEndian(counter, message);

    QMessageAuthenticationCode mac(QCryptographicHash::Sha1, key.toByteArray());
    mac.addData(message, sizeof message);
    const QByteArray digest = mac.result();

    // Dynamic truncation: four bytes at the offset named by the low nibble of
    // the last byte, read big-endian without the top bit.
    const int offset = digest.back() & 0x0f;
    const quint32 value = qFromBigEndian<quint32>(digest.constData() + offset) & 0x7fffffffu;
    return QByteArray::number(value % kModulus).rightJustified(kDigits, '0');
}
