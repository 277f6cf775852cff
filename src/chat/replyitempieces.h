#pragma once

#include <QList>
#include <QString>

// A finished reply cut into the pieces of its typed items (text, code and
// display math, see chatcontent.h), so that a view lays it out a piece at a
// time and makes only the pieces near the reader. A long run of text becomes
// several text items; a long code block stays one item cut at line ends into
// parts, each highlighted on its own (see CodeHighlighter::highlightCodePart).
struct ReplyItemPiece
{
    enum class Kind { Text, Code, Math };

    Kind kind = Kind::Text;
    // Offsets in the reply. Text: the piece's Markdown. Code: the part's
    // lines, without the line break at its cut. Math: the whole $$ block.
    qsizetype start = 0;
    qsizetype end = 0;
    // Text only: the code fences open at its start and at its end (see
    // replyPieceSource).
    QString openFence;
    QString fenceAtEnd;
    // Code: the language; math: the trimmed LaTeX.
    QString detail;
    // Whether the piece starts and ends its item; only a code part may not.
    bool firstPart = true;
    bool lastPart = true;
};

// The pieces of a reply in order; each text piece and each code part holds at
// most about maxLength code units where a cut allows it.
QList<ReplyItemPiece> cutReplyItems(const QString &reply, qsizetype maxLength);
