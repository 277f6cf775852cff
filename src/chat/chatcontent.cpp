#include "chat/chatcontent.h"

#include "chat/codehighlighter.h"
#include "chat/latexrenderer.h"
#include "chat/markdownrenderer.h"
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
            items.append(QVariantMap { { u"type"_s, u"text"_s },
                { u"html"_s, m_renderer ? m_renderer->toHtml(segment.text, ink) : segment.text } });
            break;
        case ReplySegment::Kind::Code:
            items.append(QVariantMap { { u"type"_s, u"code"_s }, { u"source"_s, segment.text },
                { u"language"_s, segment.language }, { u"html"_s, highlightCode(segment.text, segment.language) } });
            break;
        case ReplySegment::Kind::Math: {
            LatexRenderer &latex = LatexRenderer::instance();
            const QString url = latex.initialised()
                ? latex.renderDataUrl(segment.text, LatexRenderer::DisplayMode, 18, LatexRenderer::DefaultInk)
                : QString();
            items.append(
                QVariantMap { { u"type"_s, u"math"_s }, { u"source"_s, segment.text }, { u"dataUrl"_s, url } });
            break;
        }
        }
    }
    return items;
}
