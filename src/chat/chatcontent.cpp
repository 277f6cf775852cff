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
    QVariantList items = segments(markdown);
    for (QVariant &item : items)
        item = renderSegment(item.toMap(), ink);
    return items;
}

QVariantList ChatContent::segments(const QString &markdown) const
{
    QVariantList items;
    if (markdown.isEmpty())
        return items;
    const QList<ReplySegment> segments = splitReplySegments(markdown);
    items.reserve(segments.size());
    for (const ReplySegment &segment : segments) {
        switch (segment.kind) {
        case ReplySegment::Kind::Text:
            items.append(QVariantMap { { u"type"_s, u"text"_s }, { u"source"_s, segment.text } });
            break;
        case ReplySegment::Kind::Code:
            items.append(QVariantMap {
                { u"type"_s, u"code"_s }, { u"source"_s, segment.text }, { u"language"_s, segment.language } });
            break;
        case ReplySegment::Kind::Math:
            items.append(QVariantMap { { u"type"_s, u"math"_s }, { u"source"_s, segment.text } });
            break;
        }
    }
    return items;
}

QVariantMap ChatContent::renderSegment(const QVariantMap &segment, const QColor &ink) const
{
    const QString type = segment.value(u"type"_s).toString();
    const QString source = segment.value(u"source"_s).toString();
    if (type == "code"_L1) {
        const QString language = segment.value(u"language"_s).toString();
        return QVariantMap { { u"type"_s, type }, { u"source"_s, source }, { u"language"_s, language },
            { u"html"_s, highlightCode(source, language) } };
    }
    if (type == "math"_L1) {
        LatexRenderer &latex = LatexRenderer::instance();
        const QString url = latex.initialised()
            ? latex.renderDataUrl(source, LatexRenderer::DisplayMode, 18, LatexRenderer::DefaultInk)
            : QString();
        return QVariantMap { { u"type"_s, type }, { u"source"_s, source }, { u"dataUrl"_s, url } };
    }
    // Text: only its HTML is shown, as before the split.
    return QVariantMap { { u"type"_s, u"text"_s },
        { u"html"_s, m_renderer ? m_renderer->toHtml(source, ink) : source } };
}
