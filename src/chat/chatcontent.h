#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>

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
    Q_INVOKABLE QVariantList render(const QString &markdown) const;

private:
    QPointer<MarkdownRenderer> m_renderer;
};
