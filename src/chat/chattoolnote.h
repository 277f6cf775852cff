#pragma once

#include "llm/llmtypes.h"

#include <QCoreApplication>
#include <QString>

// The note a reply's row gets for each tool call: what the model looked at,
// in words ("Read page 3", "Searched the paper for “rate”"), not the call's
// JSON. Inputs come from the model, so they are shortened and written so that
// Markdown and the math step cannot read anything into them.
class ChatToolNote
{
    Q_DECLARE_TR_FUNCTIONS(ChatToolNote)

public:
    // The call in words, as plain text.
    static QString describe(const LlmToolCall &call);
    // The Markdown note appended to the reply's row.
    static QString note(const LlmToolCall &call);
};
