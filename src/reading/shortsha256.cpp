/*
 * Hashes the text and hex-encodes the first 8 of 32 digest bytes.
 */
#include "reading/shortsha256.h"

#include <QCryptographicHash>

QString shortSha256(const QString &text)
{
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(8).toHex());
}
