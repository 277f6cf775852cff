#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// Value records of one model request and of the tool calls in its answer.

struct LlmContentPart
{
    enum class Kind { Text = 0, Image = 1, ToolUse = 2, ToolResult = 3 };

    Kind kind = Kind::Text;
    QString text; // Text: the text; ToolResult: the result text
    QByteArray image; // Image: PNG bytes
    QString id; // ToolUse: the call's id; ToolResult: the id of the call answered
    QString name; // ToolUse: the tool's name
    QJsonObject input; // ToolUse: the tool's input
};

struct LlmMessage
{
    QString role; // "user" or "assistant"
    QString content;
    QList<QByteArray> images; // complete PNG files
    // When not empty, sent instead of content and images.
    QList<LlmContentPart> parts;
};

struct LlmToolSpec
{
    QString name;
    QString description;
    QJsonObject inputSchema; // JSON Schema of the tool's input object
};

struct LlmRequest
{
    QString system; // not sent when empty
    QList<LlmMessage> messages; // oldest first
    QList<LlmToolSpec> tools; // none offered when empty
    double temperature = 0.2;
    int maxTokens = 4096;
    bool stream = true;
};

struct LlmToolCall
{
    QString id; // empty when the provider gave none
    QString name;
    QJsonObject input; // empty when the arguments were missing or not an object
};

// A tool call whose arguments arrive as fragments of a streamed answer.
struct StreamedToolCall
{
    QString id;
    QString name;
    QString arguments; // JSON text of the input, accumulated

    // Far above the input of any tool a model calls here (a whole
    // interpretation is well under 1 MB); past it the call is refused rather
    // than parsed, since parsing tens of MB would hold the window.
    static constexpr qsizetype MaxArgumentChars = 8 * 1024 * 1024;

    // Adds a piece of the arguments; false once they grew past the bound.
    bool appendArguments(const QString &piece);
    // Why a call past the bound was refused, for the reply's error.
    static QString tooLargeText();

    // The finished call; arguments that do not parse into an object give an
    // empty input, and no arguments at all an empty object.
    LlmToolCall toToolCall() const;
};
