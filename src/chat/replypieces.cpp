#include "chat/replypieces.h"

#include <algorithm>

namespace {

// "```" or "~~~" when the line opens or closes a fenced block, else "".
QStringView fenceMarker(QStringView trimmedLine)
{
    if (trimmedLine.startsWith(u"```") || trimmedLine.startsWith(u"~~~"))
        return trimmedLine.first(3);
    return {};
}

bool oddDisplayMath(QStringView line)
{
    return line.count(u"$$") % 2 == 1;
}

struct SpaceCut
{
    qsizetype lastBefore = -1; // after the last fitting space in [from, to)
    qsizetype firstAfter = -1; // after the first fitting space in [to, limit)
};

// The spaces from `from` on at which the `$` and "`" seen since lineStart are
// paired, so that a cut there leaves no inline formula or code span open.
SpaceCut spacesOutsideInline(QStringView text, qsizetype lineStart, qsizetype from, qsizetype to, qsizetype limit)
{
    bool inCode = false;
    bool inMath = false;
    SpaceCut cut;
    for (qsizetype i = lineStart; i < limit; ++i) {
        const QChar c = text.at(i);
        if (c == u'\\' && !inCode) {
            ++i;
        } else if (c == u'`') {
            inCode = !inCode;
        } else if (c == u'$' && !inCode) {
            inMath = !inMath;
        } else if (c == u' ' && i >= from && !inCode && !inMath) {
            if (i < to) {
                cut.lastBefore = i + 1;
            } else {
                cut.firstAfter = i + 1;
                break;
            }
        }
    }
    return cut;
}

} // namespace

ReplyPiece nextReplyPiece(
    QStringView text, qsizetype from, const QString &openFence, qsizetype minLength, qsizetype maxLength)
{
    const qsizetype size = text.size();
    if (from < 0 || size - from < std::max<qsizetype>(1, minLength / 4))
        return {};
    const qsizetype minEnd = from + minLength;
    const qsizetype maxEnd = from + maxLength;

    // A blank line is the best cut and is taken early; a line end inside a
    // paragraph or a code block only once the piece has its least length.
    const qsizetype minBlankEnd = from + std::max<qsizetype>(1, minLength / 4);
    QString fence = openFence;
    bool inMath = false;
    ReplyPiece blankCut;
    ReplyPiece lineCut;
    ReplyPiece codeLineCut;
    qsizetype lineStart = from;
    while (lineStart < size && lineStart < maxEnd) {
        const qsizetype newline = text.indexOf(u'\n', lineStart);
        if (newline < 0)
            break;
        // A line of text far longer than the most, with no cut before it, is
        // cut inside as if it had no end yet: a finished reply has it whole.
        if (fence.isEmpty() && !inMath && newline >= from + 2 * maxLength && blankCut.end < 0 && lineCut.end < 0)
            break;
        const QStringView line = text.sliced(lineStart, newline - lineStart).trimmed();
        if (!fence.isEmpty()) {
            const QStringView marker = fenceMarker(line);
            if (!marker.isEmpty() && marker == fenceMarker(fence) && line.size() == 3)
                fence.clear();
        } else if (inMath) {
            inMath = !oddDisplayMath(line);
        } else if (!fenceMarker(line).isEmpty()) {
            fence = line.toString();
        } else if (oddDisplayMath(line)) {
            inMath = true;
        }
        const qsizetype after = newline + 1;
        lineStart = after;
        if (inMath || after < minBlankEnd)
            continue;
        if (after > maxEnd && (blankCut.end >= 0 || lineCut.end >= 0 || codeLineCut.end >= 0))
            break;
        if (fence.isEmpty() && line.isEmpty())
            blankCut = ReplyPiece { after, QString() };
        else if (after < minEnd)
            continue;
        else if (fence.isEmpty())
            lineCut = ReplyPiece { after, QString() };
        else
            codeLineCut = ReplyPiece { after, fence };
    }
    for (const ReplyPiece &cut : { blankCut, lineCut, codeLineCut }) {
        if (cut.end >= 0)
            return cut;
    }
    if (inMath)
        return {};

    // One long line: cut it at a space, the last before the most or else the
    // first after it; with no space in twice the most, anywhere.
    const qsizetype limit = std::min(size, from + 2 * maxLength);
    if (fence.isEmpty() && lineStart < limit) {
        const SpaceCut space
            = spacesOutsideInline(text, lineStart, std::max(minEnd, lineStart), std::max(maxEnd, lineStart), limit);
        if (space.lastBefore > 0)
            return ReplyPiece { space.lastBefore, fence };
        if (space.firstAfter > 0)
            return ReplyPiece { space.firstAfter, fence };
    }
    if (size < from + 2 * maxLength)
        return {};
    qsizetype end = std::max(maxEnd, lineStart + 1);
    if (end < size && text.at(end).isLowSurrogate())
        ++end;
    return ReplyPiece { end, fence };
}

QString replyPieceSource(
    QStringView text, qsizetype from, qsizetype end, const QString &openFence, const QString &fenceAtEnd)
{
    QString source;
    if (!openFence.isEmpty())
        source += openFence + u'\n';
    source += text.sliced(from, end - from);
    if (!fenceAtEnd.isEmpty()) {
        if (!source.endsWith(u'\n'))
            source += u'\n';
        source += fenceMarker(fenceAtEnd);
        source += u'\n';
    }
    return source;
}
