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

    // The image of a display formula as its item shows it: dark ink on the
    // block's light card, or an empty string when it cannot be drawn.
    static QString displayMathUrl(const QString &latex);

    // A streaming reply rendered a piece at a time (see replypieces.h): the
    // next piece from `from`, where `fence` is the code fence open there, as
    // { end, fence, source }, with end -1 while it is still too short to cut;
    // and the Markdown of what follows the last piece.
    Q_INVOKABLE QVariantMap nextStreamPiece(const QString &text, int from, const QString &fence) const;
    Q_INVOKABLE QString streamTail(const QString &text, int from, const QString &fence) const;

    // The length of the pieces a streaming reply is cut into, and about the
    // most that a piece of a finished reply's item holds (see
    // replyitempieces.h).
    static constexpr qsizetype PieceMinLength = 800;
    static constexpr qsizetype PieceMaxLength = 4000;

private:
    QPointer<MarkdownRenderer> m_renderer;
};
