#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

// A small built-in syntax highlighter for the code blocks of chat replies.
// Comments, strings, keywords and numbers are wrapped in coloured spans of a
// fixed light palette (the code cards stay light in both themes); everything
// else is only escaped. The result has no enclosing element: the caller picks
// the element that keeps line breaks and indentation.
class CodeHighlighter
{
public:
    static QString highlightCode(const QString &code, const QString &language);

    // Where the scan stands between two parts of one block: inside a string
    // (and its quote), a comment, or neither.
    struct ScanState
    {
        enum class Mode { Normal, String, LineComment, BlockComment };
        Mode mode = Mode::Normal;
        QChar quote;
        bool operator==(const ScanState &) const = default;
    };

    // One part of a block that is highlighted a part at a time, the scan
    // going on from `state` and leaving it where the part ends. A string or
    // comment still open at the end is closed there, so that each part stands
    // alone; parts cut after a line break join into the highlighting of the
    // whole block.
    static QString highlightCodePart(QStringView code, const QString &language, ScanState &state);

    // The HTML escaping used by the whole chat rendering: < > & and the double
    // quote; the apostrophe is left alone.
    static QString htmlEscape(const QString &text);
};

inline QString highlightCode(const QString &code, const QString &language)
{
    return CodeHighlighter::highlightCode(code, language);
}

inline QString htmlEscape(const QString &text)
{
    return CodeHighlighter::htmlEscape(text);
}
