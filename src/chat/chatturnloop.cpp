/*
 * Runs a chat turn as a loop. start() puts the question in the transcript, runIteration() sends
 * it, and onReplyFinished() either ends the turn or runs the reply's tool calls, whose results
 * join the transcript and lead back to runIteration(). Results may come at once or later, so they
 * gather in m_pending by index until the last one is in. m_reply names the reply being listened
 * to, and signals of another are dropped. The chat model must already end with the reply's row
 * when start() is called, since text, notes and status all go to its last row.
 */
#include "chat/chatturnloop.h"

#include "chat/chatmodel.h"
#include "chat/chatsystemprompt.h"
#include "chat/chattoolnote.h"
#include "core/settings.h"
#include "llm/llmclient.h"
#include "llm/llmreply.h"
#include "paper/papercontroller.h"
#include "reading/tocservice.h"

#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

ChatTurnLoop::ChatTurnLoop(
    Settings *settings, PaperController *paper, TocService *toc, ChatModel *rows, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_paper(paper)
    , m_toc(toc)
    , m_rows(rows)
    , m_holder(settings, this)
    , m_tools(paper, toc)
    , m_pageTool(settings, paper)
    , m_splitWait(paper, SplitWaitMs)
{
    connect(&m_pageTool, &PageImageTool::resultReady, this, &ChatTurnLoop::deliverToolResult);
    m_chunkTimer.setSingleShot(true);
    m_chunkTimer.setInterval(ChunkIntervalMs);
    connect(&m_chunkTimer, &QTimer::timeout, this, &ChatTurnLoop::flushChunks);
}

void ChatTurnLoop::flushChunks()
{
    // Also called directly before a row gets its final status, so a timer still running for this
    // batch is stopped and the next chunk begins a full interval.
    m_chunkTimer.stop();
    if (m_chunks.isEmpty())
        return;
    m_rows->appendToLast(m_chunks);
    m_chunks.clear();
}

ChatTurnLoop::~ChatTurnLoop()
{
    // Members are destroyed after this body, the pending calls and the transcript before the page
    // tool, so a signal raised meanwhile would reach a loop that is partly gone.
    if (m_reply)
        disconnect(m_reply, nullptr, this, nullptr);
    disconnect(&m_pageTool, nullptr, this, nullptr);
}

bool ChatTurnLoop::isBusy() const
{
    // While tools run there is no reply, only pending calls, so both are needed to cover the whole
    // turn.
    return !m_reply.isNull() || !m_pending.isEmpty();
}

QString ChatTurnLoop::cancelledCallText()
{
    return u"Error: cancelled by the user."_s;
}

QString ChatTurnLoop::splittingText()
{
    return u"Error: the paper is being split into paragraphs right now, so its text cannot be read yet. Ask again in "
           u"a moment."_s;
}

QString ChatTurnLoop::paperLeftText()
{
    return u"Error: the paper was closed while this call waited for it to be split, so its text cannot be read. Ask "
           u"the user to open it again."_s;
}

// Does not check isBusy(): a running turn has to be ended first, or its reply and pending calls
// would mix with the new ones.
void ChatTurnLoop::start(const QString &question)
{
    // A transcript set from outside may hold calls without results; they are answered before the
    // question goes behind them.
    m_transcript = withAnsweredCalls(std::move(m_transcript));
    m_transcript.append(LlmMessage { u"user"_s, question, {}, {} });
    m_iterations = 0;
    runIteration();
}

LlmRequest ChatTurnLoop::buildRequest() const
{
    LlmRequest request;
    request.system = ChatSystemPrompt::build(m_settings, m_paper, m_toc);
    request.messages = m_transcript;
    request.tools = ChatTools::definitions();
    const double temperature = m_settings ? m_settings->temperature() : 0.0;
    // NaN fails every comparison and would pass through clamp unchanged, so it is caught first.
    // 1.7 becomes 1.0 and -0.2 becomes 0.0.
    request.temperature = std::isnan(temperature) ? 0.0 : std::clamp(temperature, 0.0, 1.0);
    if (m_settings)
        request.maxTokens = m_settings->maxTokens();
    request.stream = true;
    return request;
}

void ChatTurnLoop::runIteration()
{
    const int budget = m_settings ? m_settings->toolBudget() : DefaultToolBudget;
    // The budget counts requests, not tool calls. With a budget of 2, a second reply that calls
    // tools still gets its results into the transcript, and the third entry stops here, so no call
    // is left open.
    if (m_iterations >= budget) {
        m_rows->appendToLast(
            tr("\n\n_[Tool budget exhausted (%1 iterations). Raise it in Settings if needed.]_").arg(budget));
        m_rows->setLastStatus(ChatRow::Done, QString());
        endTurn(Outcome::BudgetSpent);
        return;
    }
    ++m_iterations;
    m_iterationClient = m_holder.get();
    if (!m_iterationClient) {
        // Only without settings; the row must not stay streaming for ever.
        const QString message = tr("No model is configured.");
        m_rows->setLastStatus(ChatRow::Failed, message);
        endTurn(Outcome::Failed, message);
        return;
    }
    LlmReply *reply = m_iterationClient->send(buildRequest());
    // Set before started() goes out, so a listener sees isBusy() as true. If that listener
    // cancels, m_reply is null and the handlers connected below ignore the reply.
    m_reply = reply;
    if (m_iterations == 1)
        Q_EMIT started();
    connect(reply, &LlmReply::chunkReceived, this, [this, reply](const QString &chunk) {
        if (reply != m_reply)
            return;
        m_chunks += chunk;
        // A running timer is not restarted, so a steady stream still reaches the row at each
        // interval instead of waiting for a pause.
        if (!m_chunkTimer.isActive())
            m_chunkTimer.start();
    });
    connect(reply, &LlmReply::finished, this, [this, reply] { onReplyFinished(reply); });
    connect(
        reply, &LlmReply::errorOccurred, this, [this, reply](const QString &message) { onReplyError(reply, message); });
    // A client may end a reply inside send() (no key, no model), before anyone
    // listened: take that end on the next turn of the event loop.
    if (reply->isDone()) {
        const QPointer<LlmReply> guard(reply);
        // By the time this runs the reply may be deleted, cancelled or already handled through its
        // signal; the guard and the comparison with m_reply cover all three.
        QTimer::singleShot(0, this, [this, guard] {
            if (!guard || guard != m_reply)
                return;
            if (guard->error().isEmpty())
                onReplyFinished(guard);
            else
                onReplyError(guard, guard->error());
        });
    }
}

void ChatTurnLoop::onReplyFinished(LlmReply *reply)
{
    if (!m_reply || reply != m_reply)
        return;
    flushChunks();
    // The transcript takes its text from the reply, not from the row, where tool notes are mixed
    // in.
    const QString text = reply->text();
    const QList<LlmToolCall> calls = reply->toolCalls();
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
    m_reply = nullptr;

    LlmMessage answer { u"assistant"_s, QString(), {}, {} };
    if (!text.isEmpty())
        answer.parts.append(LlmContentPart { LlmContentPart::Kind::Text, text, {}, {}, {}, {} });
    for (const LlmToolCall &call : calls)
        answer.parts.append(LlmContentPart { LlmContentPart::Kind::ToolUse, {}, {}, call.id, call.name, call.input });
    // A reply with neither text nor calls adds no message.
    if (!answer.parts.isEmpty())
        m_transcript.append(answer);

    if (calls.isEmpty()) {
        m_rows->setLastStatus(ChatRow::Done, QString());
        endTurn(Outcome::Answered);
        return;
    }

    // Every call is registered before the first one runs. A tool that answers at once would
    // otherwise find no other call open and send the next request with one result out of three.
    m_pending.clear();
    for (const LlmToolCall &call : calls) {
        m_rows->appendToLast(ChatToolNote::note(call));
        m_pending.append(PendingToolCall { call.id, call.name, call.input, QString(), false });
    }
    // deliverToolResult() and cancel() raise the counter, so a changed value tells the loop that
    // its indexes no longer belong to m_pending.
    const quint64 phase = ++m_toolPhase;
    for (int i = 0; i < calls.size(); ++i) {
        // The last result may already have sent the next request, or a tool
        // may have ended the turn: the calls of this reply are then over.
        if (phase != m_toolPhase)
            break;
        runToolCall(i, calls.at(i));
    }
}

void ChatTurnLoop::onReplyError(LlmReply *reply, const QString &message)
{
    if (!m_reply || reply != m_reply)
        return;
    flushChunks();
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
    m_reply = nullptr;
    m_rows->setLastStatus(ChatRow::Failed, message);
    endTurn(Outcome::Failed, message);
}

void ChatTurnLoop::runToolCall(int index, const LlmToolCall &call)
{
    // Tested before the split wait, so a page image call is not held back by a split under way.
    if (call.name == ChatTools::PageImageToolName) {
        m_pageTool.start(
            index, ChatTools::intInput(call.input, "page"_L1, -1), ChatTools::stringInput(call.input, "question"_L1));
        return;
    }
    if (m_splitWait.isSplitting()) {
        // The paper it asks about: another opened meanwhile drops the split.
        const QString paperId = m_paper->paperId();
        // The call is captured by value because the reply's list is gone when a held call runs.
        // Exactly one text is delivered on each path, as the turn cannot go on while a call stays
        // open.
        m_splitWait.hold([this, index, call, paperId](bool ended) {
            if (!ended)
                deliverToolResult(index, splittingText());
            else
                deliverToolResult(index,
                    m_paper && m_paper->paperId() == paperId ? m_tools.dispatch(call, m_transcript) : paperLeftText());
        });
        return;
    }
    // Answers before returning; for the last open call this sends the next request from inside the
    // caller's loop.
    deliverToolResult(index, m_tools.dispatch(call, m_transcript));
}

void ChatTurnLoop::deliverToolResult(int index, const QString &text)
{
    // Drops a second answer to the same call, and one that comes after m_pending was emptied.
    if (index < 0 || index >= m_pending.size() || m_pending.at(index).done)
        return;
    PendingToolCall &call = m_pending[index];
    call.done = true;
    call.result = text;
    if (std::any_of(m_pending.cbegin(), m_pending.cend(), [](const PendingToolCall &c) { return !c.done; }))
        return;
    // The results must be in the transcript first, since the next request is built from it.
    appendToolResults();
    ++m_toolPhase;
    runIteration();
}

void ChatTurnLoop::appendToolResults()
{
    // One user message carries all results in the order of the calls, whatever order they arrived
    // in. Calls still open, as after a cancel, get the cancelled text.
    LlmMessage results { u"user"_s, QString(), {}, {} };
    for (const PendingToolCall &call : std::as_const(m_pending))
        results.parts.append(LlmContentPart {
            LlmContentPart::Kind::ToolResult, call.done ? call.result : cancelledCallText(), {}, call.id, {}, {} });
    m_pending.clear();
    if (!results.parts.isEmpty())
        m_transcript.append(results);
}

bool ChatTurnLoop::cancel()
{
    // What arrived before the cancel stays in the row.
    flushChunks();
    // Read before the reply and the pending calls are cleared below, which would make it false.
    const bool running = isBusy();
    if (m_reply) {
        LlmReply *reply = m_reply;
        // Cleared and disconnected before abort(), so a signal from the abort cannot end the turn
        // a second time.
        m_reply = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    // Late answers carry only an index, which could fit a call of a later reply, so both sources
    // of them are stopped here.
    m_pageTool.cancelAll();
    m_splitWait.clear();
    if (!m_pending.isEmpty())
        appendToolResults();
    ++m_toolPhase;
    if (running) {
        m_rows->setLastStatus(ChatRow::Failed, tr("Cancelled."));
        endTurn(Outcome::Cancelled);
    }
    return running;
}

void ChatTurnLoop::endTurn(Outcome outcome, const QString &error)
{
    // Callers do nothing more to the turn after this, because a slot on ended() may start the next
    // one.
    m_iterations = 0;
    Q_EMIT ended(outcome, error);
}

QList<LlmMessage> ChatTurnLoop::beforeLastQuestion(const QList<LlmMessage> &transcript, const QString &question)
{
    // A question is a user message of plain text; tool results travel in user
    // messages with parts and no text.
    for (qsizetype i = transcript.size() - 1; i >= 0; --i) {
        const LlmMessage &message = transcript.at(i);
        if (message.role == "user"_L1 && message.parts.isEmpty() && message.content == question)
            return transcript.first(i);
    }
    return transcript;
}

QList<LlmMessage> ChatTurnLoop::withAnsweredCalls(QList<LlmMessage> transcript)
{
    for (qsizetype i = 0; i < transcript.size(); ++i) {
        QStringList open;
        for (const LlmContentPart &part : std::as_const(transcript.at(i).parts)) {
            if (part.kind == LlmContentPart::Kind::ToolUse)
                open.append(part.id);
        }
        if (open.isEmpty() || transcript.at(i).role != "assistant"_L1)
            continue;
        // One result is enough to count the next message as the answer; gaps in it are filled
        // below. Otherwise an empty message is inserted to take them.
        const bool answered = i + 1 < transcript.size() && transcript.at(i + 1).role == "user"_L1
            && std::any_of(transcript.at(i + 1).parts.cbegin(), transcript.at(i + 1).parts.cend(),
                [](const LlmContentPart &part) { return part.kind == LlmContentPart::Kind::ToolResult; });
        if (!answered)
            transcript.insert(i + 1, LlmMessage { u"user"_s, QString(), {}, {} });
        // Taken after the insert, which may move the list's elements.
        LlmMessage &results = transcript[i + 1];
        QSet<QString> given;
        for (const LlmContentPart &part : std::as_const(results.parts)) {
            if (part.kind == LlmContentPart::Kind::ToolResult)
                given.insert(part.id);
        }
        QList<LlmContentPart> missing;
        for (const QString &id : std::as_const(open)) {
            if (!given.contains(id))
                missing.append(
                    LlmContentPart { LlmContentPart::Kind::ToolResult, cancelledCallText(), {}, id, {}, {} });
        }
        // Tool results come first in the message that follows the calls.
        results.parts = missing + results.parts;
        // Steps over the results message just completed.
        ++i;
    }
    return transcript;
}
