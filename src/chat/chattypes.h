#pragma once

#include "core/heldwork.h"
#include "llm/llmtypes.h"

#include <QDateTime>
#include <QList>
#include <QString>

// Value records of the chat: the rows a reader sees, the sessions of a paper
// and what reading a paper's history file yields.

// One visible row of a session.
struct ChatRow
{
    enum Status { Done = 0, Streaming = 1, Failed = 2 };

    QString role; // "user" or "assistant"
    QString content; // Markdown for replies; grows while a reply streams
    int status = Done;
    QString error; // the failure text of a failed row
};

// One named conversation about a paper: the rows shown and, apart from them,
// the transcript sent to the model on the next turn.
struct ChatSession
{
    QString id; // a UUID without braces
    QString name; // may be empty; the session list then shows a default
    bool autoNamed = true; // the name may still follow the first question
    QDateTime createdAt; // local time
    QDateTime updatedAt; // local time
    QList<ChatRow> rows;
    QList<LlmMessage> api;
};

// One row of the session list.
struct ChatSessionSummary
{
    QString sessionId;
    QString sessionName;
    QDateTime updatedAt;
    bool isActive = false;
    int messageCount = 0;
};

// What loading a paper's history file yields.
struct ChatHistory
{
    QList<ChatSession> sessions; // in file order
    QString activeSessionId; // may be empty or name no session
    // Why the file could not be read now: it is there, and is left as it is.
    // Empty when it was read or is not there.
    QString readError;
    // Sessions made while the file could not be read or written, kept
    // beside it, are among the sessions.
    bool heldWorkTaken = false;
    // Why that held work could not be read: nothing of it is among the
    // sessions, which are the file's. Empty when it was read or is not there.
    QString heldReadError;
    // The held work that could not be read.
    QString heldReadPath;
    // What the files say of the held work taken in.
    HeldWork::Ledger ledger;
};

namespace ChatSessions {

// A new random id: a UUID without braces.
QString newId();

// A fresh session with that name: new id, auto-named, made now, no rows.
ChatSession make(const QString &name);

// A session name taken from the reader's first question: its first line that
// is neither a quoted line ("> ") nor the header of a quoted passage, cut to
// 24 characters with an ellipsis.
QString titleFrom(const QString &text);

} // namespace ChatSessions
