#pragma once

#include <QByteArray>
#include <QString>

// A readable message for a failed HTTP exchange: the provider's own message
// when the body is JSON that carries one, else the body itself (shortened),
// else the transport's text; prefixed with the status and the origin when a
// status was received.
QString httpErrorText(const QByteArray &body, int status, const QString &transportError, const QString &origin);

// Why a request to a server failed, to end a sentence: its HTTP status, or,
// when nothing answered (no status), that the server could not be reached.
QString httpStatusOrNoAnswer(int status);
