#pragma once

#include <QString>
#include <QStringView>

// Where a long reply can be cut into pieces that render on their own, so that
// a streaming reply renders each piece once and a finished one is laid out a
// piece at a time. A cut falls, in this order of preference, after a blank
// line outside code and maths, at a line end (inside code too), at a space
// outside inline code and maths, or, in a line with no such space, anywhere.
// Nothing is cut inside a $$ block.
struct ReplyPiece
{
    // Where the piece ends, counted from the start of the text; -1 when the
    // text from the start of the piece is still too short to cut.
    qsizetype end = -1;
    // The opening line of the code fence still open at the cut ("" outside
    // code): the next piece starts inside that block.
    QString fence;
};

// The next piece of text from `from`, where openFence is the fence open there.
// The piece holds at least minLength code units and, where a cut allows it,
// at most maxLength.
ReplyPiece nextReplyPiece(
    QStringView text, qsizetype from, const QString &openFence, qsizetype minLength, qsizetype maxLength);

// The Markdown of text[from, end) as a whole of its own: a code block open at
// its start is reopened with openFence, and one open at its end is closed.
QString replyPieceSource(
    QStringView text, qsizetype from, qsizetype end, const QString &openFence, const QString &fenceAtEnd);
