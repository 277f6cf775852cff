/*
 * Turns reply Markdown into variant maps, by two separate routes. A finished reply is split into
 * segments, and the type key of each map tells which other keys it has. A streaming reply is cut
 * by offset: the caller holds the offset and the open fence and passes them in again, as nothing
 * is remembered here between calls.
 */
#include "chat/chatcontent.h"

#include "chat/codehighlighter.h"
#include "chat/latexrenderer.h"
#include "chat/markdownrenderer.h"
#include "chat/replypieces.h"
#include "chat/replysegments.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

ChatContent::ChatContent(MarkdownRenderer *renderer, QObject *parent)
    : QObject(parent)
    , m_renderer(renderer)
{ }

QVariantList ChatContent::render(const QString &markdown, const QColor &ink) const
{
    QVariantList items;
    if (markdown.isEmpty())
        return items;
    const QList<ReplySegment> segments = splitReplySegments(markdown);
    items.reserve(segments.size());
    for (const ReplySegment &segment : segments) {
        switch (segment.kind) {
        case ReplySegment::Kind::Text:
            // The QPointer reads as null once the renderer is destroyed; html then carries the raw
            // Markdown.
            items.append(QVariantMap { { u"type"_s, u"text"_s },
                { u"html"_s, m_renderer ? m_renderer->toHtml(segment.text, ink) : segment.text } });
            break;
        case ReplySegment::Kind::Code:
            items.append(QVariantMap { { u"type"_s, u"code"_s }, { u"source"_s, segment.text },
                { u"language"_s, segment.language }, { u"html"_s, highlightCode(segment.text, segment.language) } });
            break;
        case ReplySegment::Kind::Math:
            items.append(QVariantMap { { u"type"_s, u"math"_s }, { u"source"_s, segment.text },
                { u"dataUrl"_s, displayMathUrl(segment.text) } });
            break;
        }
    }
    return items;
}

QString ChatContent::displayMathUrl(const QString &latex)
{
    LatexRenderer &renderer = LatexRenderer::instance();
    return renderer.initialised()
        ? renderer.renderDataUrl(latex, LatexRenderer::DisplayMode, 18, LatexRenderer::DefaultInk)
        : QString();
}

QVariantMap ChatContent::nextStreamPiece(const QString &text, int from, const QString &fence) const
{
    const ReplyPiece piece = nextReplyPiece(text, from, fence, PieceMinLength, PieceMaxLength);
    // This map has no fence or source, so end must be tested first, and the caller's offset and
    // fence stay as they were.
    if (piece.end < 0)
        return QVariantMap { { u"end"_s, -1 } };
    return QVariantMap { { u"end"_s, int(piece.end) }, { u"fence"_s, piece.fence },
        { u"source"_s, replyPieceSource(text, from, piece.end, fence, piece.fence) } };
}

QString ChatContent::streamTail(const QString &text, int from, const QString &fence) const
{
    // An offset equal to the size is valid and means that nothing follows the last piece; one
    // outside the text gives the whole reply.
    if (from < 0 || from > text.size())
        return text;
    return replyPieceSource(text, from, text.size(), fence, QString());
}
