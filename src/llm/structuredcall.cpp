#include "llm/structuredcall.h"

#include "llm/jsonschemacheck.h"
#include "llm/llmclient.h"
#include "llm/llmreply.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimer>

namespace {

// Drops every "<think>...</think>" section; an unclosed one takes the rest of the text with it.
QString withoutReasoning(QString text)
{
    const QLatin1String open("<think>");
    const QLatin1String close("</think>");
    for (;;) {
        const qsizetype start = text.indexOf(open);
        if (start < 0)
            return text;
        const qsizetype end = text.indexOf(close, start, Qt::CaseInsensitive);
        if (end < 0)
            return text.left(start);
        text.remove(start, end + close.size() - start);
    }
}

// The inside of the first complete code fence, or the text as it is.
QString withoutFence(const QString &text)
{
    const QLatin1String fence("```");
    const qsizetype open = text.indexOf(fence);
    if (open < 0)
        return text;
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), open + fence.size());
    if (lineEnd < 0)
        return text;
    const qsizetype close = text.indexOf(fence, lineEnd + 1);
    if (close < 0)
        return text;
    return text.mid(lineEnd + 1, close - lineEnd - 1).trimmed();
}

QJsonObject parsedObject(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    return error.error == QJsonParseError::NoError && doc.isObject() ? doc.object() : QJsonObject();
}

// The first balanced {...} of text, braces inside JSON strings not counted.
QString firstBalancedObject(const QString &text)
{
    const qsizetype start = text.indexOf(QLatin1Char('{'));
    if (start < 0)
        return {};
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == QLatin1Char('\\'))
                escaped = true;
            else if (c == QLatin1Char('"'))
                inString = false;
        } else if (c == QLatin1Char('"')) {
            inString = true;
        } else if (c == QLatin1Char('{')) {
            ++depth;
        } else if (c == QLatin1Char('}') && --depth == 0) {
            return text.mid(start, i - start + 1);
        }
    }
    return {};
}

// The tool call that carries the result: the first non-empty call of the
// expected name, else a lone non-empty call whatever its name.
const LlmToolCall *resultCall(const QList<LlmToolCall> &calls, const QString &toolName)
{
    for (const LlmToolCall &call : calls) {
        if (!call.input.isEmpty() && call.name == toolName)
            return &call;
    }
    if (calls.size() == 1 && !calls.first().input.isEmpty())
        return &calls.first();
    return nullptr;
}

} // namespace

QJsonObject extractJsonObject(const QString &text)
{
    QString rest = withoutReasoning(text).trimmed();
    if (rest.isEmpty())
        return {};
    rest = withoutFence(rest);
    const QJsonObject whole = parsedObject(rest);
    if (!whole.isEmpty())
        return whole;
    const QString candidate = firstBalancedObject(rest);
    return candidate.isEmpty() ? QJsonObject() : parsedObject(candidate);
}

StructuredCall::StructuredCall(LlmClient *client, const StructuredCallSpec &spec, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_spec(spec)
{ }

StructuredCall *StructuredCall::start(LlmClient *client, const StructuredCallSpec &spec, QObject *parent)
{
    auto *call = new StructuredCall(client, spec, parent);
    QTimer::singleShot(0, call, [call] {
        if (!call->m_done)
            call->sendAttempt(0);
    });
    return call;
}

StructuredCall::~StructuredCall()
{
    // Without this the reply would keep streaming into nobody and keep a
    // retired client alive.
    abandonReply();
}

void StructuredCall::cancel()
{
    if (m_done)
        return;
    m_done = true;
    abandonReply();
    deleteLater();
}

LlmReply *StructuredCall::takeReply()
{
    LlmReply *reply = m_reply.data();
    m_reply.clear();
    if (reply)
        disconnect(reply, nullptr, this, nullptr);
    return reply;
}

void StructuredCall::abandonReply()
{
    // Disconnected first: the abort ends the reply, and its end must not come back here.
    if (LlmReply *reply = takeReply()) {
        reply->abort();
        reply->deleteLater();
    }
}

void StructuredCall::sendAttempt(int attempt)
{
    m_attempt = attempt;
    if (!m_client) {
        fail(tr("No model is configured."));
        return;
    }

    LlmRequest request;
    request.system = m_spec.system;
    request.messages.append(LlmMessage { QStringLiteral("user"), m_spec.user, {}, {} });
    request.temperature = m_spec.temperature;
    request.maxTokens = m_spec.maxTokens;
    request.stream = true;
    if (attempt == 0) {
        const QString description = m_spec.toolDescription.isEmpty()
            ? QStringLiteral("Return the structured result. Call this exactly once.")
            : m_spec.toolDescription;
        request.tools.append(LlmToolSpec { m_spec.toolName, description, m_spec.schema });
        request.system += QStringLiteral("\n\nReturn your answer by calling the `%1` tool exactly once. "
                                         "Do not write the answer as prose.")
                              .arg(m_spec.toolName);
    } else {
        request.system += QStringLiteral("\n\nRespond with a SINGLE JSON object and nothing else. No prose, no "
                                         "explanation, no Markdown code fences. It must match this JSON Schema "
                                         "exactly:\n")
            + QString::fromUtf8(QJsonDocument(m_spec.schema).toJson(QJsonDocument::Compact));
    }

    LlmReply *reply = m_client->send(request);
    if (!reply) {
        fail(tr("The model client refused the request."));
        return;
    }
    m_reply = reply;
    connect(reply, &LlmReply::finished, this, &StructuredCall::onReplyFinished);
    connect(reply, &LlmReply::errorOccurred, this, &StructuredCall::onReplyError);
    // A reply goes with its client: a client deleted mid-attempt must still end the call.
    connect(reply, &QObject::destroyed, this, &StructuredCall::onReplyDestroyed);
    // A client may end a reply before returning it (no key, no model); its
    // signals have gone by then.
    if (reply->isDone()) {
        if (reply->error().isEmpty())
            onReplyFinished();
        else
            onReplyError(reply->error());
    }
}

void StructuredCall::onReplyFinished()
{
    if (m_done)
        return;
    LlmReply *reply = takeReply();
    if (!reply)
        return;
    const QString text = reply->text();
    const QList<LlmToolCall> calls = reply->toolCalls();
    reply->deleteLater();

    const LlmToolCall *call = resultCall(calls, m_spec.toolName);
    const QJsonObject answer = call ? call->input : extractJsonObject(text);
    if (call || !answer.isEmpty()) {
        // Whatever the model sends is checked before anyone stores it: a
        // misfit would otherwise be saved, shared and shown as a result.
        const QString misfit = JsonSchemaCheck::misfit(answer, m_spec.schema);
        if (misfit.isEmpty()) {
            succeed(answer);
            return;
        }
        qWarning().noquote() << "StructuredCall: the answer does not fit the schema (" + misfit + ")";
        if (m_attempt == 0)
            sendAttempt(1);
        else
            fail(tr("The model's answer did not have the form that was asked for."));
        return;
    }
    if (m_attempt == 0)
        sendAttempt(1);
    else if (text.trimmed().isEmpty())
        fail(tr("The model returned nothing."));
    else
        fail(tr("The model did not return usable JSON."));
}

void StructuredCall::onReplyError(const QString &message)
{
    if (m_done)
        return;
    if (LlmReply *reply = takeReply())
        reply->deleteLater();
    if (m_attempt == 0) {
        qInfo().noquote() << "StructuredCall: tool call refused (" + message + "); retrying without tools";
        sendAttempt(1);
    } else {
        fail(message);
    }
}

void StructuredCall::onReplyDestroyed()
{
    // Replies let go on purpose are disconnected first: this one went in flight.
    m_reply.clear();
    fail(m_client ? tr("The model request was dropped before it ended.") : tr("No model is configured."));
}

void StructuredCall::succeed(const QJsonObject &result)
{
    m_done = true;
    Q_EMIT succeeded(result);
    deleteLater();
}

void StructuredCall::fail(const QString &error)
{
    if (m_done)
        return;
    m_done = true;
    qWarning().noquote() << "StructuredCall failed:" << error
                         << "| model:" << (m_client ? m_client->model() : QStringLiteral("-"))
                         << "| maxTokens:" << m_spec.maxTokens << "| promptChars:" << m_spec.user.size()
                         << "| attempt:" << m_attempt;
    Q_EMIT failed(error);
    deleteLater();
}
