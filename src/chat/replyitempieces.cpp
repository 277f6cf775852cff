/*
 * Turns the segments that splitReplySegments() finds into one flat list of offset ranges into the
 * reply, in reply order. Text is cut by nextReplyPiece(), long code at line breaks, and a math
 * block stays whole. No reply text is copied for text and code pieces; whoever uses them must
 * slice the same reply.
 */
#include "chat/replyitempieces.h"

#include "chat/replypieces.h"
#include "chat/replysegments.h"

namespace {

void appendTextPieces(
    const QString &reply, const ReplySegment &segment, qsizetype maxLength, QList<ReplyItemPiece> &pieces)
{
    const QStringView text = QStringView(reply).sliced(segment.start, segment.end - segment.start);
    qsizetype from = 0;
    QString fence;
    while (from < text.size()) {
        ReplyPiece piece = nextReplyPiece(text, from, fence, maxLength / 2, maxLength);
        // A negative end means no cut was found. Then, or once the rest fits in maxLength, the
        // rest becomes the last piece.
        if (piece.end < 0 || text.size() - from <= maxLength)
            piece = ReplyPiece { text.size(), QString() };
        pieces.append(ReplyItemPiece { ReplyItemPiece::Kind::Text, segment.start + from, segment.start + piece.end,
            fence, piece.fence, QString() });
        from = piece.end;
        fence = piece.fence;
    }
}

// A code block's parts end at a line break once they hold maxLength; the
// break itself is the gap between two parts.
void appendCodeParts(
    const QString &reply, const ReplySegment &segment, qsizetype maxLength, QList<ReplyItemPiece> &pieces)
{
    // The code starts on the line after the opening fence.
    const qsizetype start = reply.indexOf(u'\n', segment.start) + 1;
    const qsizetype end = start + segment.text.size();
    const qsizetype first = pieces.size();
    qsizetype from = start;
    while (true) {
        // With maxLength 100, code from 0 to 250 and a break at 120, the first part is 0 to 120
        // and the next starts at 121. A break found at or past the end lies outside the code and
        // is ignored.
        const qsizetype cut = end - from > maxLength ? reply.indexOf(u'\n', from + maxLength) : -1;
        const qsizetype partEnd = cut >= 0 && cut < end ? cut : end;
        pieces.append(ReplyItemPiece { ReplyItemPiece::Kind::Code, from, partEnd, QString(), QString(),
            segment.language, pieces.size() == first, partEnd == end });
        if (partEnd == end)
            break;
        from = partEnd + 1;
    }
}

} // namespace

QList<ReplyItemPiece> cutReplyItems(const QString &reply, qsizetype maxLength)
{
    QList<ReplyItemPiece> pieces;
    for (const ReplySegment &segment : splitReplySegments(reply)) {
        switch (segment.kind) {
        case ReplySegment::Kind::Text:
            appendTextPieces(reply, segment, maxLength, pieces);
            break;
        case ReplySegment::Kind::Code:
            appendCodeParts(reply, segment, maxLength, pieces);
            break;
        case ReplySegment::Kind::Math:
            pieces.append(ReplyItemPiece {
                ReplyItemPiece::Kind::Math, segment.start, segment.end, QString(), QString(), segment.text });
            break;
        }
    }
    return pieces;
}
