#pragma once

#include "chat/chattools.h"
#include "chat/pageimagetool.h"
#include "llm/llmclientholder.h"
#include "llm/llmtypes.h"
#include "paper/splitwait.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class ChatModel;
class LlmClient;
class LlmReply;
class PaperController;
class Settings;
class TocService;

// One chat turn at a time: a question answered by the model over as many
// requests as its tool calls need, within the reader's tool budget. The reply
// streams into the last row of the chat model, each tool call is noted there,
// and the transcript keeps what the model is sent on the next request. The
// transcript never holds a tool call without its result, whatever ends the
// turn, because both providers refuse such a history.
class ChatTurnLoop : public QObject
{
    Q_OBJECT

public:
    // How long streamed chunks gather before the reply's row grows: a frame.
    static constexpr int ChunkIntervalMs = 16;

    enum class Outcome { Answered, BudgetSpent, Failed, Cancelled };
    Q_ENUM(Outcome)

    static constexpr int DefaultToolBudget = 30;
    // How long a tool call waits for a split of the paper under way; a 300
    // page paper takes about ten seconds to split.
    static constexpr int SplitWaitMs = 30000;

    ChatTurnLoop(
        Settings *settings, PaperController *paper, TocService *toc, ChatModel *rows, QObject *parent = nullptr);
    ~ChatTurnLoop() override;

    bool isBusy() const;
    const QList<LlmMessage> &transcript() const { return m_transcript; }
    void setTranscript(const QList<LlmMessage> &transcript) { m_transcript = transcript; }

    // Appends the question to the transcript and sends the first request.
    void start(const QString &question);
    // Stops the running turn; the last row fails with "Cancelled." and every
    // tool call of the transcript keeps an answer. False when nothing ran.
    bool cancel();

    // The transcript with an answer for every tool call that has none, as a
    // turn stopped by an older version may have left it.
    static QList<LlmMessage> withAnsweredCalls(QList<LlmMessage> transcript);
    // The transcript as it was before the last turn that asked question,
    // for asking it again; unchanged when no such turn is found.
    static QList<LlmMessage> beforeLastQuestion(const QList<LlmMessage> &transcript, const QString &question);
    static QString cancelledCallText();
    static QString splittingText();
    static QString paperLeftText();

    void setSplitWait(int ms) { m_splitWait.setBound(ms); }

Q_SIGNALS:
    // The first request of a turn went out.
    void started();
    void ended(ChatTurnLoop::Outcome outcome, const QString &error);

private:
    struct PendingToolCall
    {
        QString id;
        QString name;
        QJsonObject input;
        QString result;
        bool done = false;
    };

    void runIteration();
    void onReplyFinished(LlmReply *reply);
    void onReplyError(LlmReply *reply, const QString &message);
    void runToolCall(int index, const LlmToolCall &call);
    void deliverToolResult(int index, const QString &text);
    void appendToolResults();
    void endTurn(Outcome outcome, const QString &error = {});
    LlmRequest buildRequest() const;
    // Hands the chunks received since the last frame to the reply's row.
    void flushChunks();

    QPointer<Settings> m_settings;
    QPointer<PaperController> m_paper;
    QPointer<TocService> m_toc;
    ChatModel *m_rows;
    LlmClientHolder m_holder;
    ChatTools m_tools;
    PageImageTool m_pageTool;
    QPointer<LlmClient> m_iterationClient;
    QPointer<LlmReply> m_reply;
    // A model streams a reply a character or a word at a time; the row
    // grows once per frame by what arrived meanwhile, so neither the model
    // nor the pane pays per chunk.
    QString m_chunks;
    QTimer m_chunkTimer;
    QList<PendingToolCall> m_pending;
    // Calls of the paper tools made while the paper is being split: the
    // paragraphs shown then are none, not the paper's.
    SplitWait m_splitWait;
    QList<LlmMessage> m_transcript;
    int m_iterations = 0;
    // Moves on whenever a turn's tool phase is left, so a loop over the calls
    // of an earlier reply stops running them.
    quint64 m_toolPhase = 0;
};
