#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

class MarkdownRenderer;

// A finished chat reply as a column of typed items: text (Markdown as HTML),
// fenced code (highlighted, its source kept for copying) and display math
// (drawn as an image, its LaTeX kept).
class ChatContent : public QObject
{
    Q_OBJECT

public:
    explicit ChatContent(MarkdownRenderer *renderer, QObject *parent = nullptr);

    // One map per segment of the reply, in order; empty for an empty reply.
    // Formulas inside text are drawn in ink (see MarkdownRenderer::toHtml);
    // display math keeps its dark ink, as its block stays light.
    Q_INVOKABLE QVariantList render(const QString &markdown, const QColor &ink = QColor()) const;

    // The same in two steps, so that a long reply can be laid out a few items
    // per frame: the segments (type, source, language; cheap), then each one
    // rendered into its item by renderSegment().
    Q_INVOKABLE QVariantList segments(const QString &markdown) const;
    Q_INVOKABLE QVariantMap renderSegment(const QVariantMap &segment, const QColor &ink = QColor()) const;

private:
    QPointer<MarkdownRenderer> m_renderer;
};
