/*
 * Turns chat Markdown into HTML for Qt's rich text, and plain paragraphs into escaped text with
 * drawn formulas. For Markdown, code is first swapped for placeholders, formulas become HTML, the
 * code is put back, and cmark parses the result; the tree is then rewritten where Qt's rich text
 * or foreign HTML needs it, and rendered. That order matters, since math must not be found inside
 * code and the HTML made for formulas has to pass through the parser. Plain paragraphs skip cmark
 * and go through ParagraphMath, which leaves a formula it cannot draw as text.
 */
#include "chat/markdownrenderer.h"

#include "chat/codehighlighter.h"
#include "chat/latexrenderer.h"
#include "chat/rawhtmlfilter.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <vector>

namespace {

// A placeholder is the index into the kept list between these two control characters, which
// ordinary text does not use.
constexpr QChar PlaceholderOpen(0x0001);
constexpr QChar PlaceholderClose(0x0002);
constexpr int DisplayTextPx = 18;
constexpr int InlineTextPx = 16;

// The fenced forms stand before the single backtick so that a whole block is taken as one match.
// They may span lines and end at the first closing fence; a backtick span has to close on its own
// line.
const QRegularExpression &codePattern()
{
    static const QRegularExpression re(QStringLiteral("```[\\s\\S]*?```|~~~[\\s\\S]*?~~~|`[^`\\n]+`"));
    return re;
}

// The lazy match stops at the nearest closing pair, so two formulas in one text stay apart; line
// breaks inside a formula are allowed.
const QRegularExpression &displayMathPattern()
{
    static const QRegularExpression re(QStringLiteral("\\$\\$([\\s\\S]+?)\\$\\$"));
    return re;
}

const QRegularExpression &inlineMathPattern()
{
    static const QRegularExpression re(QStringLiteral("\\$([^\\$\\n]+?)\\$"));
    return re;
}

// ---- Code and math protection, before the Markdown parser sees the text ----

// Replaces code spans and fenced blocks by numbered placeholders so that a
// dollar sign inside code never opens or closes a formula.
QString protectCode(const QString &text, QStringList *kept)
{
    // With an empty list, the text a `$x` b becomes a, U+0001, 0, U+0002, b, and the code with its
    // backticks is kept at index 0.
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    auto it = codePattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(pos, m.capturedStart() - pos);
        out += PlaceholderOpen;
        out += QString::number(kept->size());
        out += PlaceholderClose;
        kept->append(m.captured());
        pos = m.capturedEnd();
    }
    out += QStringView(text).mid(pos);
    return out;
}

// Undoes protectCode() in one pass. Restored code is not scanned again, so marker characters
// inside it stay as they are, and a marker in the text that does not frame a valid index is copied
// through.
QString restoreCode(const QString &text, const QStringList &kept)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text.at(i) == PlaceholderOpen) {
            const qsizetype close = text.indexOf(PlaceholderClose, i + 1);
            // Needs at least one character between the markers, and also fails when indexOf()
            // found no closing marker and gave -1.
            if (close > i + 1) {
                bool ok = false;
                const qsizetype index = QStringView(text).mid(i + 1, close - i - 1).toLongLong(&ok);
                // toLongLong() would also accept a sign or a leading space, such as +0, which
                // protectCode() never writes; the digit test turns those down.
                if (ok && index >= 0 && index < kept.size() && text.at(i + 1).isDigit()) {
                    out += kept.at(index);
                    i = close;
                    continue;
                }
            }
        }
        out += text.at(i);
    }
    return out;
}

// A formula that would swallow a code placeholder is left as text, so the
// code it enclosed is put back and shown as code.
bool enclosesCode(QStringView match)
{
    return match.contains(PlaceholderOpen);
}

// Gives an image when the formula can be drawn, otherwise a tinted code box with the raw LaTeX.
// The result still goes through the Markdown parser, which is why the box holds character
// references.
QString inlineMathHtml(const QString &formula, QRgb ink)
{
    LatexRenderer &latex = LatexRenderer::instance();
    if (latex.initialised()) {
        const QString url = latex.renderDataUrl(formula, LatexRenderer::InlineMode, InlineTextPx, ink);
        // Both values go into one arg() call, which fills the places in a single pass; with
        // chained calls a %2 inside the first value would be taken for a place to fill.
        if (!url.isEmpty())
            return QStringLiteral("<img src=\"%1\" alt=\"$%2$\" style=\"vertical-align:middle\"/>")
                .arg(url, htmlEscape(formula));
    }
    return QStringLiteral("<code style=\"background:#fff8d6;color:#5a3e00;padding:0 3px;border-radius:3px;"
                          "font-family:monospace;\">$")
        + MarkdownRenderer::escapeToCharRefs(formula) + QStringLiteral("$</code>");
}

QString displayMathHtml(const QString &formula, QRgb ink)
{
    LatexRenderer &latex = LatexRenderer::instance();
    if (latex.initialised()) {
        const QString url = latex.renderDataUrl(formula, LatexRenderer::DisplayMode, DisplayTextPx, ink);
        if (!url.isEmpty())
            return QStringLiteral(
                "<div style=\"text-align:center;margin:8px 0;\"><img src=\"%1\" alt=\"$$%2$$\"/></div>")
                .arg(url, htmlEscape(formula));
    }
    return QStringLiteral("<pre style=\"background:#fff8d6;color:#5a3e00;padding:6px 8px;border-radius:4px;"
                          "font-family:monospace;white-space:pre-wrap;\">$$")
        + MarkdownRenderer::escapeToCharRefs(formula) + QStringLiteral("$$</pre>");
}

// Copies a stretch without display math to out, with its inline formulas replaced.
void appendInlineMath(QString &out, QStringView stretch, QRgb ink)
{
    const QString piece = stretch.toString();
    qsizetype pos = 0;
    auto it = inlineMathPattern().globalMatch(piece);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString formula = m.captured(1).trimmed();
        // pos stays put for a skipped match, so its text is copied unchanged together with what
        // comes before the next formula or the end.
        if (formula.isEmpty() || enclosesCode(m.capturedView()))
            continue;
        out += QStringView(piece).mid(pos, m.capturedStart() - pos);
        out += inlineMathHtml(formula, ink);
        pos = m.capturedEnd();
    }
    out += QStringView(piece).mid(pos);
}

// Display math HTML that starts its line opens an HTML block, which would run
// on to the next blank line and take the Markdown below it as raw HTML. A
// blank line of the same quote depth after it ends that block. Returns what
// to put after the HTML, or nothing when the formula sits inside a line.
QString htmlBlockCloser(const QString &text, qsizetype start, qsizetype end)
{
    // The first position is handled apart because lastIndexOf() reads a start of -1 as the end of
    // the text. On the first line nothing is found, and -1 + 1 gives 0.
    const qsizetype lineStart = start == 0 ? 0 : text.lastIndexOf(u'\n', start - 1) + 1;
    QString quotes;
    for (qsizetype i = lineStart; i < start; ++i) {
        const QChar c = text.at(i);
        // Only quote marks are collected, while blanks and characters of list markers are passed
        // over: a formula after "> - " still starts its line and has a quote prefix of one mark. A
        // letter before the formula, as in "see", means it sits inside a line.
        if (c == u'>')
            quotes += c;
        else if (!(c == u' ' || c == u'\t' || c.isDigit() || c == u'-' || c == u'*' || c == u'+' || c == u'.'
                     || c == u')'))
            return QString();
    }
    const bool lineBreakFollows = end < text.size() && text.at(end) == u'\n';
    // Text on the same line, or the end of the text, needs both breaks written: one ends the HTML
    // line, the next ends the blank line, and the last quote prefix keeps the rest in the same
    // quote.
    if (!lineBreakFollows)
        return u'\n' + quotes + u'\n' + quotes;
    // A following list item closes the block itself; a blank line would only
    // turn a tight list into a loose one.
    static const QRegularExpression listItem(
        QStringLiteral("\\G[ \\t>]*(?:[-*+]|\\d{1,9}[.)])(?:[ \\t]|$)"), QRegularExpression::MultilineOption);
    // \G ties the match to the start of the next line; without it a list item further down the
    // text would count as well.
    if (listItem.match(text, end + 1).hasMatch())
        return QString();
    // One break is enough here, since the line break already in the text completes the blank line.
    return u'\n' + quotes;
}

// Display math is matched before inline math, so that a double dollar sign is not read as two
// single ones. Only the stretches between display formulas are searched for inline math, which
// keeps the HTML already written out of that search.
QString protectMathAndCode(const QString &text, QRgb ink)
{
    QStringList kept;
    const QString protectedText = protectCode(text, &kept);

    QString out;
    out.reserve(protectedText.size() + protectedText.size() / 4);
    qsizetype pos = 0;
    auto it = displayMathPattern().globalMatch(protectedText);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        appendInlineMath(out, QStringView(protectedText).mid(pos, m.capturedStart() - pos), ink);
        if (enclosesCode(m.capturedView())) {
            // Kept as written; its dollar signs must not pair up with others.
            out += m.capturedView();
        } else {
            out += displayMathHtml(m.captured(1).trimmed(), ink);
            out += htmlBlockCloser(protectedText, m.capturedStart(), m.capturedEnd());
        }
        pos = m.capturedEnd();
    }
    appendInlineMath(out, QStringView(protectedText).mid(pos), ink);
    return restoreCode(out, kept);
}

// ---- The Markdown tree ----

QString nodeText(const char *utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

// Builds a detached HTML node with the highlighted code; the caller puts it into the tree. cmark
// copies the literal, so the temporary UTF-8 bytes may go once the call returns.
cmark_node *codeBlockHtmlNode(cmark_node *codeBlock)
{
    const QString language = nodeText(cmark_node_get_fence_info(codeBlock)).trimmed();
    const QString code = nodeText(cmark_node_get_literal(codeBlock));
    QString html = QStringLiteral("<pre style=\"background:#f6f8fa;color:#1d1d1d;padding:8px;border-radius:4px;"
                                  "font-family:monospace;white-space:pre-wrap;\">");
    html += language.isEmpty() ? QStringLiteral("<code>")
                               : QStringLiteral("<code class=\"language-%1\">").arg(htmlEscape(language));
    html += highlightCode(code, language);
    html += QStringLiteral("</code></pre>\n");

    cmark_node *node = cmark_node_new(CMARK_NODE_HTML_BLOCK);
    cmark_node_set_literal(node, html.toUtf8().constData());
    return node;
}

// A Markdown image would be fetched by the rich text; unless it is one of
// our own PNG data URLs it becomes a link with the image's alt text.
cmark_node *linkInsteadOfImage(cmark_node *image)
{
    cmark_node *link = cmark_node_new(CMARK_NODE_LINK);
    cmark_node_set_url(link, cmark_node_get_url(image));
    cmark_node_set_title(link, cmark_node_get_title(image));
    // Appending a child moves it out of the image, so the first child is a new one each time and
    // the loop ends when the image is empty. The image itself is freed by replaceNode().
    while (cmark_node *child = cmark_node_first_child(image))
        cmark_node_append_child(link, child);
    return link;
}

cmark_node *htmlInline(const char *html)
{
    cmark_node *node = cmark_node_new(CMARK_NODE_HTML_INLINE);
    cmark_node_set_literal(node, html);
    return node;
}

// Qt's rich text has no <del>, so struck text would look like any other;
// <s> is the element it does draw with a line through.
void strikeWithS(cmark_node *strikethrough)
{
    // Each insertion lands directly before the old node, so the pieces keep their order: opening
    // tag, children, closing tag. The node is freed only once empty, because freeing it would free
    // its children too.
    cmark_node_insert_before(strikethrough, htmlInline("<s>"));
    while (cmark_node *child = cmark_node_first_child(strikethrough))
        cmark_node_insert_before(strikethrough, child);
    cmark_node_insert_before(strikethrough, htmlInline("</s>"));
    cmark_node_free(strikethrough);
}

// Qt's rich text draws no <input>, which would hide whether a task is done;
// the item becomes a plain one that starts with a ballot box instead.
void markTask(cmark_node *item)
{
    // Read before the next line takes the tasklist extension away, since the checked state belongs
    // to that extension.
    const bool done = cmark_gfm_extensions_get_tasklist_item_checked(item);
    cmark_node_set_syntax_extension(item, nullptr);
    cmark_node *box = cmark_node_new(CMARK_NODE_TEXT);
    cmark_node_set_literal(box, done ? "\u2611 " : "\u2610 ");
    cmark_node *first = cmark_node_first_child(item);
    // Text cannot be a direct child of a list item. An empty item, or one that starts with
    // something like a code block, gets a new paragraph to hold the box.
    if (!first || cmark_node_get_type(first) != CMARK_NODE_PARAGRAPH) {
        first = cmark_node_new(CMARK_NODE_PARAGRAPH);
        cmark_node_prepend_child(item, first);
    }
    cmark_node_prepend_child(first, box);
}

// cmark_node_replace() only unlinks the old node, so it has to be freed here, together with any
// children left in it.
void replaceNode(cmark_node *old, cmark_node *replacement)
{
    cmark_node_replace(old, replacement);
    cmark_node_free(old);
}

// Collects the nodes first and changes them after the iterator is gone, because changing the tree
// during the walk could leave the iterator on a freed node. Nodes made by the rewriting are in
// none of the lists, so our own code HTML and strike tags do not pass through the raw HTML filter.
void rewriteTree(cmark_node *document)
{
    std::vector<cmark_node *> codeBlocks;
    std::vector<cmark_node *> rawHtml;
    std::vector<cmark_node *> images;
    std::vector<cmark_node *> struck;
    std::vector<cmark_node *> tasks;
    cmark_iter *iter = cmark_iter_new(document);
    cmark_event_type event;
    while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
        // Nodes with children are also reported on exit; taking only the entry lists each node
        // once.
        if (event != CMARK_EVENT_ENTER)
            continue;
        cmark_node *node = cmark_iter_get_node(iter);
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_CODE_BLOCK:
            codeBlocks.push_back(node);
            break;
        case CMARK_NODE_HTML_BLOCK:
        case CMARK_NODE_HTML_INLINE:
            rawHtml.push_back(node);
            break;
        case CMARK_NODE_IMAGE:
            images.push_back(node);
            break;
        default:
            // Extension node types get their numbers at run time and cannot be case labels, so
            // they are told apart by name.
            if (qstrcmp(cmark_node_get_type_string(node), "strikethrough") == 0)
                struck.push_back(node);
            else if (qstrcmp(cmark_node_get_type_string(node), "tasklist") == 0)
                tasks.push_back(node);
            break;
        }
    }
    cmark_iter_free(iter);

    // The children of a struck node are moved, not copied, so pointers in the other lists to nodes
    // inside it stay valid.
    for (cmark_node *node : struck)
        strikeWithS(node);
    for (cmark_node *item : tasks)
        markTask(item);

    for (cmark_node *node : rawHtml) {
        const QString html = nodeText(cmark_node_get_literal(node));
        const QString safe = RawHtmlFilter::neutralise(html);
        if (safe != html)
            cmark_node_set_literal(node, safe.toUtf8().constData());
    }
    for (cmark_node *image : images) {
        if (!RawHtmlFilter::isOwnImageUrl(nodeText(cmark_node_get_url(image))))
            replaceNode(image, linkInsteadOfImage(image));
    }
    for (cmark_node *codeBlock : codeBlocks)
        replaceNode(codeBlock, codeBlockHtmlNode(codeBlock));
}

// Parses and renders the prepared text. original is the untouched Markdown, returned only when no
// parser can be made; a failed parse gives an empty string.
QString renderMarkdown(const QString &original, const QString &text)
{
    // Raw HTML is let through: our math and code HTML travels that way, and
    // what a model writes is neutralised in the tree instead.
    constexpr int options = CMARK_OPT_UNSAFE;
    cmark_parser *parser = cmark_parser_new(options);
    if (!parser)
        return original;
    for (const char *name : { "table", "strikethrough", "autolink", "tasklist" }) {
        if (cmark_syntax_extension *extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, extension);
    }
    const QByteArray utf8 = text.toUtf8();
    cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
    cmark_node *document = cmark_parser_finish(parser);
    QString html;
    if (document) {
        rewriteTree(document);
        // The extension list belongs to the parser, so the parser is freed only after rendering.
        // The returned text comes from cmark's default allocator and has to go back to it.
        char *rendered = cmark_render_html(document, options, cmark_parser_get_syntax_extensions(parser));
        if (rendered) {
            html = QString::fromUtf8(rendered);
            cmark_get_default_mem_allocator()->free(rendered);
        }
        cmark_node_free(document);
    }
    cmark_parser_free(parser);
    return html;
}

// ---- Translated paragraphs ----

bool holdsCjk(QStringView formula)
{
    for (QChar c : formula) {
        if (c.unicode() >= 0x2E80)
            return true;
    }
    return false;
}

// Escaping comes first; the other way round the break tags would be escaped and shown as text.
QString escapeWithBreaks(QStringView text)
{
    return htmlEscape(text.toString()).replace(u'\n', QLatin1String("<br/>"));
}

// Renders one paragraph. drawn is shared by both methods and is not reset, so an object serves a
// single render() call.
struct ParagraphMath
{
    int size;
    QRgb ink;
    bool drawn = false;

    // Unlike the chat path there is no fallback box: a formula that is empty, holds CJK or cannot
    // be drawn stays in the text with its dollar signs.
    void appendInline(QString &out, const QString &piece)
    {
        qsizetype pos = 0;
        auto it = inlineMathPattern().globalMatch(piece);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const QString formula = m.captured(1).trimmed();
            if (formula.isEmpty() || holdsCjk(formula))
                continue;
            const QString url = LatexRenderer::instance().renderDataUrl(formula, LatexRenderer::InlineMode, size, ink);
            if (url.isEmpty())
                continue;
            out += escapeWithBreaks(QStringView(piece).mid(pos, m.capturedStart() - pos));
            out += QStringLiteral("<img src=\"%1\" alt=\"$%2$\" style=\"vertical-align:middle\"/>")
                       .arg(url, htmlEscape(formula));
            drawn = true;
            pos = m.capturedEnd();
        }
        out += escapeWithBreaks(QStringView(piece).mid(pos));
    }

    QString render(const QString &text)
    {
        QString out;
        qsizetype pos = 0;
        auto it = displayMathPattern().globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const QString formula = m.captured(1).trimmed();
            if (formula.isEmpty() || holdsCjk(formula))
                continue;
            // Display formulas are drawn two pixels larger than the text, at 16 for a font of 14.
            const QString url
                = LatexRenderer::instance().renderDataUrl(formula, LatexRenderer::DisplayMode, size + 2, ink);
            if (url.isEmpty())
                continue;
            // Display formulas skipped since the last drawn one are part of this stretch, so their
            // dollar signs are looked at again as inline math.
            appendInline(out, text.mid(pos, m.capturedStart() - pos));
            out += QStringLiteral(
                "<div style=\"text-align:center;margin:6px 0;\"><img src=\"%1\" alt=\"$$%2$$\"/></div>")
                       .arg(url, htmlEscape(formula));
            drawn = true;
            pos = m.capturedEnd();
        }
        appendInline(out, text.mid(pos));
        return drawn ? out : QString();
    }
};

} // namespace

MarkdownRenderer::MarkdownRenderer(QObject *parent)
    : QObject(parent)
{
    // renderMarkdown() looks the extensions up by name and silently goes on without one it cannot
    // find, so they have to be registered before the first toHtml().
    cmark_gfm_core_extensions_ensure_registered();
}

void MarkdownRenderer::prepareMath() const
{
    LatexRenderer::prepare();
}

QString MarkdownRenderer::toHtml(const QString &markdown, const QColor &ink) const
{
    if (markdown.isEmpty())
        return QString();
    const QRgb formulaInk = ink.isValid() ? ink.rgba() : LatexRenderer::DefaultInk;
    return renderMarkdown(markdown, protectMathAndCode(markdown, formulaInk));
}

QString MarkdownRenderer::plainTextWithMath(const QString &text, int fontPx, const QColor &ink) const
{
    // A formula needs two dollar signs. Counting them first also spares a text without math the
    // first instance() call, which loads the fonts.
    if (text.count(u'$') < 2 || !LatexRenderer::instance().initialised())
        return QString();
    ParagraphMath math { fontPx >= 1 ? fontPx : InlineTextPx, ink.isValid() ? ink.rgba() : LatexRenderer::DefaultInk };
    return math.render(text);
}

// Letters, digits and the listed characters stay readable; x_1 becomes x&#95;1. Line breaks turn
// into &#10;, so a blank line inside a formula cannot end the HTML block around it.
QString MarkdownRenderer::escapeToCharRefs(const QString &text)
{
    static constexpr QStringView kept = u"!\"'+,-./:;=? ";
    QString out;
    out.reserve(text.size() * 2);
    for (QChar c : text) {
        if (c.isLetterOrNumber() || kept.contains(c))
            out += c;
        else
            out += QStringLiteral("&#%1;").arg(c.unicode());
    }
    return out;
}
