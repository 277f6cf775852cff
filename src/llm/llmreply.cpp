/*
 * Collects an answer's text and tool calls and signals its end. finish() and fail() share the done
 * flag, so whichever comes first decides the end and later calls do nothing.
 */
#include "llm/llmreply.h"

#include <QNetworkReply>
#include <QPointer>

LlmReply::LlmReply(QObject *parent)
    : QObject(parent)
{ }

QNetworkReply *LlmReply::networkReply() const
{
    return m_networkReply;
}

void LlmReply::setNetworkReply(QNetworkReply *reply)
{
    m_networkReply = reply;
}

void LlmReply::appendChunk(const QString &chunk)
{
    if (chunk.isEmpty())
        return;
    m_text += chunk;
    Q_EMIT chunkReceived(chunk);
}

void LlmReply::addToolCall(const LlmToolCall &call)
{
    m_toolCalls.append(call);
}

void LlmReply::setStopReason(const QString &reason)
{
    // OpenAI-style services say "length", Anthropic's API "max_tokens";
    // gateways pass either on.
    if (reason == QLatin1String("length") || reason == QLatin1String("max_tokens"))
        m_cutOff = true;
}

void LlmReply::finish()
{
    if (m_done)
        return;
    // Set before the signal, so that a receiver calling back into finish() or fail() cannot end
    // the reply twice.
    m_done = true;
    Q_EMIT finished();
}

void LlmReply::finishWithText(const QString &text)
{
    const QPointer<LlmReply> alive(this);
    appendChunk(text);
    if (alive)
        finish();
}

void LlmReply::fail(const QString &message)
{
    if (m_done)
        return;
    // A failure always says so: callers tell the two ends apart by error().
    m_error = message.isEmpty() ? tr("The model request failed.") : message;
    m_done = true;
    Q_EMIT errorOccurred(m_error);
}

void LlmReply::failAndStop(const QString &message)
{
    const QPointer<LlmReply> alive(this);
    // Failing comes first: the abort makes the exchange report its own outcome, which then finds
    // the reply done and cannot replace this message.
    fail(message);
    if (alive)
        abort();
}

void LlmReply::abort()
{
    m_abortRequested = true;
    if (m_networkReply && !m_networkReply->isFinished())
        m_networkReply->abort();
}
