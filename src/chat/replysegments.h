#pragma once

#include <QList>
#include <QString>

// One piece of a chat reply: running text, a fenced code block or a display
// formula. Offsets are in UTF-16 code units of the reply.
struct ReplySegment
{
    enum class Kind { Text, Code, Math };

    Kind kind = Kind::Text;
    QString text; // code: as written between the fences; math: the trimmed LaTeX
    QString language; // code only: the rest of the opening fence line, trimmed
    qsizetype start = 0;
    qsizetype end = 0;
};

// The segments of a reply in order. Fenced blocks (``` or ~~~) shield their
// content; display formulas ($$...$$) are found only in the text between
// them, so a formula never overlaps a code block. Gaps of white space alone
// make no text segment.
QList<ReplySegment> splitReplySegments(const QString &reply);
