#pragma once

#include <QString>

// A small built-in syntax highlighter for the code blocks of chat replies.
// Comments, strings, keywords and numbers are wrapped in coloured spans of a
// fixed light palette (the code cards stay light in both themes); everything
// else is only escaped. The result has no enclosing element: the caller picks
// the element that keeps line breaks and indentation.
class CodeHighlighter
{
public:
    static QString highlightCode(const QString &code, const QString &language);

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
