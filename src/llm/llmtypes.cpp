#include "llm/llmtypes.h"

#include <QJsonDocument>
#include <QJsonParseError>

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
