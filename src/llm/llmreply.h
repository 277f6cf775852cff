#pragma once

#include "llm/llmtypes.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkReply;

// The answer to one model request. It streams the answer's text as chunks,
// collects the tool calls the model asks for and ends exactly once, with
// finished() or errorOccurred(). The caller deletes it (deleteLater) and calls
// abort() first when it gives up before the end.
class LlmReply : public QObject
{
    Q_OBJECT

public:
    explicit LlmReply(QObject *parent = nullptr);

    QString text() const { return m_text; }
    // Empty exactly while the reply has not failed.
    QString error() const { return m_error; }
    QList<LlmToolCall> toolCalls() const { return m_toolCalls; }
    bool isDone() const { return m_done; }
    // The answer stopped at the request's output limit, not at its own end:
    // its text and tool calls are incomplete.
    bool isCutOff() const { return m_cutOff; }
    QNetworkReply *networkReply() const;

    // Used by the clients while the exchange runs.
    void setNetworkReply(QNetworkReply *reply);
    void appendChunk(const QString &chunk);
    void addToolCall(const LlmToolCall &call);
    // Why the provider says the answer ended ("length", "max_tokens", "stop",
    // "end_turn", ...); the two limit reasons mark the reply as cut off.
    void setStopReason(const QString &reason);
    void finish();
    // A whole (not streamed) answer: its text as the one chunk, then the end.
    // The chunk's receiver may delete this reply; nothing follows then.
    void finishWithText(const QString &text);
    void fail(const QString &message);
    // Fails with message and stops the transfer: nothing more of the answer
    // is wanted. Receivers of the failure may delete the reply.
    void failAndStop(const QString &message);

public Q_SLOTS:
    // Cancels the exchange; the client then ends the reply as failed.
    void abort();
    // abort() was called: a cancelled transfer is the caller's, not a time-out.
    bool isAbortRequested() const { return m_abortRequested; }

Q_SIGNALS:
    void chunkReceived(const QString &chunk);
    void finished();
    void errorOccurred(const QString &message);

private:
    QPointer<QNetworkReply> m_networkReply;
    QString m_text;
    QString m_error;
    QList<LlmToolCall> m_toolCalls;
    bool m_done = false;
    bool m_abortRequested = false;
    bool m_cutOff = false;
};
