#pragma once

#include <QColor>
#include <QObject>
#include <QString>

// Turns text written by a model into HTML for Qt's rich text: chat replies as
// GitHub-flavoured Markdown with highlighted code and typeset math, and
// translated paragraphs as escaped text with their formulas drawn. Holds no
// state; every call depends only on its arguments and on the math renderer.
class MarkdownRenderer : public QObject
{
    Q_OBJECT

public:
    explicit MarkdownRenderer(QObject *parent = nullptr);

    // The HTML of a piece of a chat reply, or "" for empty input. Formulas are
    // drawn in ink (the default dark ink when it is not valid), so that a
    // view on a dark background can have them in its own text colour.
    Q_INVOKABLE QString toHtml(const QString &markdown, const QColor &ink = QColor()) const;

    // Rich text of a plain paragraph with its $...$ and $$...$$ formulas drawn
    // at fontPx in ink, or "" when no formula was drawn (show plain text then).
    Q_INVOKABLE QString plainTextWithMath(const QString &text, int fontPx, const QColor &ink) const;

    // Reads the math fonts ahead on a pool thread, for a view about to show
    // a streamed text (see LatexRenderer::prepare).
    Q_INVOKABLE void prepareMath() const;

    // Writes every code unit that Markdown could read as syntax as a decimal
    // character reference, so raw LaTeX passes the Markdown step untouched.
    static QString escapeToCharRefs(const QString &text);
};
