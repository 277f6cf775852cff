/*
 * Cuts a reply into code, formula and text segments in two passes. The first matches fenced blocks
 * and scans the gaps around them for formulas, which collects spans in order and without overlap;
 * the second walks those spans and turns what lies between them into text. Offsets count from the
 * start of the whole reply throughout.
 */
#include "chat/replysegments.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// The backreference makes a block close with the marker it opened with, so ~~~ inside a ``` block
// is content. A fence that is never closed matches nothing and stays in the text.
const QRegularExpression &fencePattern()
{
    static const QRegularExpression pattern(QStringLiteral("(?:^|\\n)(```|~~~)([^\\n]*)\\n([\\s\\S]*?)\\n\\1"));
    return pattern;
}

const QRegularExpression &mathPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\$\\$([\\s\\S]+?)\\$\\$"));
    return pattern;
}

bool hasContent(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); });
}

void findMath(const QString &reply, qsizetype from, qsizetype to, QList<ReplySegment> &spans)
{
    if (to <= from)
        return;
    // Matching inside the gap alone keeps a formula from reaching into a code
    // block, and dollar signs in code from pairing with ones outside it.
    const QString gap = reply.mid(from, to - from);
    auto it = mathPattern().globalMatch(gap);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // The offsets take in the dollar signs though the text leaves them out: "$$x$$" at the
        // start of a gap from 10 spans 10 to 15.
        spans.append(ReplySegment { ReplySegment::Kind::Math, match.captured(1).trimmed(), QString(),
            from + match.capturedStart(), from + match.capturedEnd() });
    }
}

} // namespace

QList<ReplySegment> splitReplySegments(const QString &reply)
{
    QList<ReplySegment> spans;
    auto fences = fencePattern().globalMatch(reply);
    qsizetype gapStart = 0;
    while (fences.hasNext()) {
        const QRegularExpressionMatch match = fences.next();
        qsizetype start = match.capturedStart();
        // The match may begin at the newline before the fence, which is left to the text: in
        // "a\n```\nx\n```" it starts at 1 and the code at 2.
        if (reply.at(start) == QLatin1Char('\n'))
            ++start;
        findMath(reply, gapStart, start, spans);
        spans.append(ReplySegment {
            ReplySegment::Kind::Code, match.captured(3), match.captured(2).trimmed(), start, match.capturedEnd() });
        gapStart = match.capturedEnd();
    }
    findMath(reply, gapStart, reply.size(), spans);
    // Spans are found in reply order already.

    QList<ReplySegment> segments;
    qsizetype position = 0;
    const auto addText = [&](qsizetype from, qsizetype to) {
        const QStringView text = QStringView(reply).mid(from, to - from);
        if (hasContent(text))
            segments.append(ReplySegment { ReplySegment::Kind::Text, text.toString(), QString(), from, to });
    };
    for (const ReplySegment &span : std::as_const(spans)) {
        if (position < span.start)
            addText(position, span.start);
        segments.append(span);
        position = span.end;
    }
    if (position < reply.size())
        addText(position, reply.size());
    return segments;
}
