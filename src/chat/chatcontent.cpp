#include "chat/chatcontent.h"

#include "chat/codehighlighter.h"
#include "chat/latexrenderer.h"
#include "chat/markdownrenderer.h"
#include "chat/replypieces.h"
#include "chat/replysegments.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace {

// A long run of text becomes several items, so that laying out a finished
// reply never has one item hold the window.
void appendTextPieces(const QString &text, QVariantList &items)
{
    qsizetype from = 0;
    QString fence;
    while (from < text.size()) {
        ReplyPiece piece
            = nextReplyPiece(text, from, fence, ChatContent::PieceMaxLength / 2, ChatContent::PieceMaxLength);
        if (piece.end < 0 || text.size() - from <= ChatContent::PieceMaxLength)
            piece = ReplyPiece { text.size(), QString() };
        items.append(QVariantMap {
            { u"type"_s, u"text"_s }, { u"source"_s, replyPieceSource(text, from, piece.end, fence, piece.fence) } });
        from = piece.end;
        fence = piece.fence;
    }
}

// Highlighted code cut at line ends into parts of about maxLength, so that a
// long code block is laid out a part at a time. A span open at a cut (a
// comment or string over several lines) is closed there and opened again in
// the next part, so that each part stands alone.
QStringList splitHighlightedCode(const QString &html, qsizetype maxLength)
{
    QStringList parts;
    QStringList openTags;
    QString reopen;
    qsizetype from = 0;
    for (qsizetype i = 0; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (c == u'<') {
            const qsizetype close = html.indexOf(u'>', i);
            if (close < 0)
                break;
            if (html.at(i + 1) == u'/') {
                if (!openTags.isEmpty())
                    openTags.removeLast();
            } else {
                openTags.append(html.sliced(i, close + 1 - i));
            }
            i = close;
        } else if (c == u'\n' && i - from >= maxLength) {
            // The line break between two parts is the gap between their items.
            parts.append(reopen + html.sliced(from, i - from) + u"</span>"_s.repeated(openTags.size()));
            reopen = openTags.join(QString());
            from = i + 1;
        }
    }
    if (from < html.size() || parts.isEmpty())
        parts.append(reopen + html.sliced(from));
    return parts;
}

} // namespace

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
            appendTextPieces(segment.text, items);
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
        const QString html = highlightCode(source, language);
        return QVariantMap { { u"type"_s, type }, { u"source"_s, source }, { u"language"_s, language },
            { u"html"_s, html }, { u"parts"_s, splitHighlightedCode(html, PieceMaxLength) } };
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

QVariantMap ChatContent::nextStreamPiece(const QString &text, int from, const QString &fence) const
{
    const ReplyPiece piece = nextReplyPiece(text, from, fence, PieceMinLength, PieceMaxLength);
    if (piece.end < 0)
        return QVariantMap { { u"end"_s, -1 } };
    return QVariantMap { { u"end"_s, int(piece.end) }, { u"fence"_s, piece.fence },
        { u"source"_s, replyPieceSource(text, from, piece.end, fence, piece.fence) } };
}

QString ChatContent::streamTail(const QString &text, int from, const QString &fence) const
{
    if (from < 0 || from > text.size())
        return text;
    return replyPieceSource(text, from, text.size(), fence, QString());
}
