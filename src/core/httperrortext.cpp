/*
 * Builds the text shown for a failed HTTP request. httpErrorText takes the first source that isn't
 * empty, trying the JSON message, then the shortened body, then the transport error, and adds
 * status and origin last. A status below 1 means that no HTTP answer came.
 */
#include "core/httperrortext.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

constexpr qsizetype MaxBodyLength = 400;

// Reads "error" as an object with a "message" or as a plain string, then a top-level "message".
// Empty when none holds text, which sends the caller on to the raw body.
QString messageFromJson(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    const QJsonObject object = doc.object();
    const QJsonValue error = object.value(QLatin1String("error"));
    QString text;
    if (error.isObject())
        text = error.toObject().value(QLatin1String("message")).toString();
    else if (error.isString())
        text = error.toString();
    if (text.isEmpty())
        text = object.value(QLatin1String("message")).toString();
    return text;
}

QString shortenedBody(const QByteArray &body)
{
    // Whitespace is collapsed before measuring, so a blank body comes out empty and the transport
    // error is used instead.
    QString text = QString::fromUtf8(body).simplified();
    if (text.size() <= MaxBodyLength)
        return text;
    qsizetype keep = MaxBodyLength;
    if (text.at(keep - 1).isHighSurrogate())
        --keep; // never leave half a character behind
    text.truncate(keep);
    // The ellipsis comes on top of the limit: a cut text has up to 401 UTF-16 units.
    return text + QChar(0x2026);
}

} // namespace

QString httpErrorText(const QByteArray &body, int status, const QString &transportError, const QString &origin)
{
    QString text = messageFromJson(body);
    if (text.isEmpty())
        text = shortenedBody(body);
    if (text.isEmpty() && status < 1 && !transportError.isEmpty() && !origin.isEmpty()) {
        // Nothing answered at all: say where the program tried, and where that is set.
        return QCoreApplication::translate("LlmClient", "Could not reach %1: %2. Check the address in Settings.")
            .arg(origin, transportError);
    }
    if (text.isEmpty())
        text = transportError;
    // Without a status there is no number to prefix, so the text goes out bare.
    if (text.isEmpty() || status < 1)
        return text;
    // One pass for origin and message, so that neither can fill the other's placeholder.
    if (origin.isEmpty())
        return QCoreApplication::translate("LlmClient", "HTTP %1: %2").arg(status).arg(text);
    return QCoreApplication::translate("LlmClient", "HTTP %1 from %2: %3").arg(status).arg(origin, text);
}

QString httpStatusOrNoAnswer(int status)
{
    if (status < 1)
        return QCoreApplication::translate("HttpErrorText", "the server could not be reached");
    return QCoreApplication::translate("HttpErrorText", "HTTP %1").arg(status);
}
