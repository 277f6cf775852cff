/*
 * Gathers a streamed call's argument text up to a bound and parses it once, when the call is
 * complete.
 */
#include "llm/llmtypes.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonParseError>

bool StreamedToolCall::appendArguments(const QString &piece)
{
    // Tested before appending, so a refused piece leaves the text as it was; exactly
    // MaxArgumentChars still fits.
    if (arguments.size() + piece.size() > MaxArgumentChars)
        return false;
    arguments += piece;
    return true;
}

QString StreamedToolCall::tooLargeText()
{
    return QCoreApplication::translate("LlmClient", "The model's tool call grew past %1 MB and was stopped.")
        .arg(MaxArgumentChars / (1024 * 1024));
}

LlmToolCall StreamedToolCall::toToolCall() const
{
    LlmToolCall call { id, name, {} };
    QJsonParseError error;
    const QJsonDocument doc
        = QJsonDocument::fromJson(arguments.isEmpty() ? QByteArrayLiteral("{}") : arguments.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && doc.isObject())
        call.input = doc.object();
    return call;
}
