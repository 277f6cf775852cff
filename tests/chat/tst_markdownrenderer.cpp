/*
 * Checks how chat text becomes HTML: Markdown through MarkdownRenderer::toHtml, plain text with
 * formulas through plainTextWithMath, and raw tags through RawHtmlFilter. The file is made for two
 * builds. With VELLORA_TEST_WITHOUT_MATH_KIT defined, the formula renderer is pointed at a folder
 * that does not exist and formulas fall back to their source text; without it they are drawn if
 * the kit is found. The math tests ask mathKitAvailable and skip themselves where they do not
 * apply, so it takes both builds to run them all.
 */
#include "chat/latexrenderer.h"
#include "chat/markdownrenderer.h"
#include "chat/rawhtmlfilter.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// These openings must match the renderer's output character for character, styles included. They
// hold the start tag alone; the rows add the content and the end tag.
const QString codePre = QStringLiteral("<pre style=\"background:#f6f8fa;color:#1d1d1d;padding:8px;border-radius:4px;"
                                       "font-family:monospace;white-space:pre-wrap;\">");
// A display formula falls back to a block element of its own, an inline one to a code element that
// can stay within its line.
const QString displayFallback = QStringLiteral("<pre style=\"background:#fff8d6;color:#5a3e00;padding:6px 8px;"
                                               "border-radius:4px;font-family:monospace;white-space:pre-wrap;\">");
const QString inlineFallback = QStringLiteral("<code style=\"background:#fff8d6;color:#5a3e00;padding:0 3px;"
                                              "border-radius:3px;font-family:monospace;\">");
// The same colours as in the highlighter's own test: fenced code passes through that highlighter.
const QString keyword = QStringLiteral("<span style=\"color:#d73a49\">%1</span>");
const QString string = QStringLiteral("<span style=\"color:#22863a\">%1</span>");

// Asking makes the process-wide renderer if there is none yet, so the resource folder has to be
// chosen before the first call, as initTestCase does.
bool mathKitAvailable()
{
    return LatexRenderer::instance().initialised();
}

// Data URLs depend on the typesetter's pixels; compare the markup around them.
QString withoutImageData(QString html)
{
    // The class of characters leaves out the double quote, so a match ends with the attribute's
    // value. At least one character of data is needed, so an image without data is not replaced
    // and fails the comparison.
    static const QRegularExpression dataUrl(QStringLiteral("data:image/png;base64,[A-Za-z0-9+/=]+"));
    return html.replace(dataUrl, QStringLiteral("DATA"));
}

} // namespace

class TestMarkdownRenderer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void markdown_data();
    void markdown();
    void mathFallback_data();
    void mathFallback();
    void mathImages_data();
    void mathImages();
    void neutralise_data();
    void neutralise();
    void escapeToCharRefs();
    void plainTextWithoutMathKit();
    void plainTextWithMath_data();
    void plainTextWithMath();
    void plainTextSizesAndInk();
    void oversizedFormulaFallsBack();
};

void TestMarkdownRenderer::initTestCase()
{
#ifdef VELLORA_TEST_WITHOUT_MATH_KIT
    // The same cases again, as on a machine whose math kit is missing.
    LatexRenderer::useResourceFolder(QStringLiteral("/nonexistent/microtex_res"));
    // Without this check a kit found in spite of the false folder would make the fallback tests
    // skip themselves, and the build would pass without testing anything of its kind.
    QVERIFY(!mathKitAvailable());
#endif
}

void TestMarkdownRenderer::oversizedFormulaFallsBack()
{
    if (!mathKitAvailable())
        QSKIP("the math kit is not available here");
    // Thousands of rows: an image of this height would take gigabytes.
    QString rows;
    // The array has a single column, so the rows x_{0} to x_{2999} stand one below the other and
    // it is the height that grows.
    for (int i = 0; i < 3000; ++i)
        rows += QStringLiteral("x_{%1} \\\\ ").arg(i);
    const QString formula = QStringLiteral("\\begin{array}{c} ") + rows + QStringLiteral("\\end{array}");
    QVERIFY(LatexRenderer::instance().renderImage(formula, LatexRenderer::DisplayMode, 14, LatexRenderer::DefaultInk)
                .isNull());
    MarkdownRenderer renderer;
    // A null image leads to the same fallback as a missing kit. Comparing the start is enough to
    // tell the fallback from a picture and spares writing out 3000 escaped rows.
    QVERIFY(renderer.toHtml(QStringLiteral("$$") + formula + QStringLiteral("$$")).startsWith(displayFallback));
}

// These rows run with and without the math kit and must give the same HTML in both. Dollar signs
// therefore occur just where they stay text; a row with a formula that can be drawn belongs in the
// two math tables.
void TestMarkdownRenderer::markdown_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("html");

    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("headings") << "# Title\n## Sub *em*"
                              << "<h1>Title</h1>\n<h2>Sub <em>em</em></h2>\n";
    // The two blanks before "1." reach the column where the text of item b begins, which puts the
    // numbered list inside that item.
    QTest::newRow("nested lists") << "- a\n- b\n  1. c"
                                  << "<ul>\n<li>a</li>\n<li>b\n<ol>\n<li>c</li>\n</ol>\n</li>\n</ul>\n";
    QTest::newRow("table")
        << "| A | B |\n|---|:-:|\n| 1 | 2 |"
        << "<table>\n<thead>\n<tr>\n<th>A</th>\n<th align=\"center\">B</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
           "<td>1</td>\n<td align=\"center\">2</td>\n</tr>\n</tbody>\n</table>\n";
    QTest::newRow("strikethrough and autolinks")
        << "~~gone~~ www.example.com https://x.org/a?b=1"
        << "<p><s>gone</s> <a href=\"http://www.example.com\">www.example.com</a> "
           "<a href=\"https://x.org/a?b=1\">https://x.org/a?b=1</a></p>\n";
    // The second ~~ stands inside the emphasis, so it opens a strikethrough of its own instead of
    // closing the outer one.
    QTest::newRow("nested strikethrough") << "~~a *b ~~c~~*~~"
                                          << "<p><s>a <em>b <s>c</s></em></s></p>\n";
    // The boxes are written as characters, U+2610 empty and U+2611 ticked, not as input elements.
    QTest::newRow("task list") << "- [ ] todo\n- [x] *done*"
                               << QString::fromUtf16(
                                      u"<ul>\n<li>\u2610 todo</li>\n<li>\u2611 <em>done</em></li>\n</ul>\n");
    // The blank line between the items makes the list loose: the text goes into paragraphs, and
    // the box has to go in with it. A capital X ticks the box as well.
    QTest::newRow("loose task list")
        << "- [X] a\n\n- [ ] b"
        << QString::fromUtf16(u"<ul>\n<li>\n<p>\u2611 a</p>\n</li>\n<li>\n<p>\u2610 b</p>\n</li>\n</ul>\n");
    QTest::newRow("fenced code highlighted, dollars kept")
        << "```python\ndef f(): return \"$x$\"\n```"
        << codePre + "<code class=\"language-python\">" + keyword.arg("def") + " f(): " + keyword.arg("return") + " "
            + string.arg("&quot;$x$&quot;") + "\n</code></pre>\n";
    QTest::newRow("tilde fence with a <tag>, no language")
        << "~~~\na <b> & $y$\n~~~" << codePre + "<code>a &lt;b&gt; &amp; $y$\n</code></pre>\n";
    // An unescaped quote from the fence line would end the class attribute early.
    QTest::newRow("fence language is escaped into the class")
        << "```a\"b\nx\n```" << codePre + "<code class=\"language-a&quot;b\">x\n</code></pre>\n";
    QTest::newRow("indented code gets a bare code element")
        << "text\n\n    int x;"
        << "<p>text</p>\n" + codePre + "<code>int x;\n</code></pre>\n";
    QTest::newRow("inline code keeps its dollars") << "Use `a$b$c` now"
                                                   << "<p>Use <code>a$b$c</code> now</p>\n";
    QTest::newRow("white-space formula stays text") << "$ $ and $  $"
                                                    << "<p>$ $ and $  $</p>\n";
    QTest::newRow("malformed placeholder copied through") << QString::fromUtf16(u"a \u00019\u0002 b \u0001x")
                                                          << QString::fromUtf16(u"<p>a \u00019\u0002 b \u0001x</p>\n");
    // A formula around a code span is left as written, so the code survives.
    QTest::newRow("display math enclosing code is left alone")
        << "$$ a `b$c` $$ and $d `e` f$"
        << "<p>$$ a <code>b$c</code> $$ and $d <code>e</code> f$</p>\n";
    // The first pair of dollars would end inside the code span. The code span wins, and the last
    // dollar is left without a partner.
    QTest::newRow("inline math overlapping a code span is dropped") << "$a `b$` c$"
                                                                    << "<p>$a <code>b$</code> c$</p>\n";
    // A refused start tag becomes text, but its end tag stays, as b is an allowed element; what is
    // refused is the handler on it.
    QTest::newRow("raw html: remote image and handler escaped, link kept")
        << "<img src=\"http://e/x.png\"> hi <b onclick=\"f()\">b</b> <a href=\"http://ok\">ok</a>"
        << "<p>&lt;img src=&quot;http://e/x.png&quot;&gt; hi &lt;b onclick=&quot;f()&quot;&gt;b</b> "
           "<a href=\"http://ok\">ok</a></p>\n";
    // The div is kept while script and style are escaped at both ends, so what stood between them
    // becomes ordinary visible text.
    QTest::newRow("raw html block: script and style escaped")
        << "<div>\n<script src=\"//e/x.js\"></script>\n<style>@import url(//e)</style>\n</div>"
        << "<div>\n&lt;script src=&quot;//e/x.js&quot;&gt;&lt;/script&gt;\n"
           "&lt;style&gt;@import url(//e)&lt;/style&gt;\n</div>\n";
    // Nothing is loaded for a remote image: its alt text, emphasis included, becomes the text of a
    // link, and the title is carried over.
    QTest::newRow("markdown image becomes a link unless it is a PNG data URL")
        << "![alt *t*](http://e/p.png \"T\") ![ok](data:image/png;base64,AAAA)"
        << "<p><a href=\"http://e/p.png\" title=\"T\">alt <em>t</em></a> "
           "<img src=\"data:image/png;base64,AAAA\" alt=\"ok\" /></p>\n";
    QTest::newRow("display math around a fenced block is left alone")
        << "$$\n```\nx\n```\n$$"
        << "<p>$$</p>\n" + codePre + "<code>x\n</code></pre>\n<p>$$</p>\n";
}

void TestMarkdownRenderer::markdown()
{
    QFETCH(QString, markdown);
    QFETCH(QString, html);
    // A new renderer for each row, so no row can lean on what an earlier one left behind.
    MarkdownRenderer renderer;
    QCOMPARE(renderer.toHtml(markdown), html);
}

void TestMarkdownRenderer::mathFallback_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("html");

    QTest::newRow("inline") << "Let $x^2 < y$ hold."
                            << "<p>Let " + inlineFallback + "$x^2 &lt; y$</code> hold.</p>\n";
    // The source is written with character references (92 for the backslash, 123 and 125 for the
    // braces), so Markdown finds nothing in it to act on. The line after the formula starts a
    // paragraph of its own, where bold still works.
    QTest::newRow("display, line start, next line still Markdown")
        << "$$\\frac{a}{b}$$\nnext **bold**"
        << displayFallback + "$$&#92;frac&#123;a&#125;&#123;b&#125;$$</pre>\n<p>next <strong>bold</strong></p>\n";
    QTest::newRow("display, text after it on its line")
        << "$$x$$ tail\nnext" << displayFallback + "$$x$$</pre>\n<p>tail\nnext</p>\n";
    // The line breaks next to the dollars are trimmed away, while the one between b and c becomes
    // reference 10. The paragraphs before and after need no blank line to be kept apart from the
    // formula.
    QTest::newRow("display over lines, line breaks as references")
        << "x\n$$\na \\\\ b\nc\n$$\n*after*"
        << "<p>x</p>\n" + displayFallback + "$$a &#92;&#92; b&#10;c$$</pre>\n<p><em>after</em></p>\n";
    QTest::newRow("display in a quote keeps the quote")
        << "> a\n> $$x$$\n> more *em*"
        << "<blockquote>\n<p>a</p>\n" + displayFallback + "$$x$$</pre>\n<p>more <em>em</em></p>\n</blockquote>\n";
    // The formula divides the item into blocks, so the text around it is put into paragraphs,
    // unlike in the next row, where the formula is all the item holds and "two" and "three" stay
    // bare.
    QTest::newRow("display inside a list item")
        << "- item\n  $$x$$\n  more *em*"
        << "<ul>\n<li>\n<p>item</p>\n" + displayFallback + "$$x$$</pre>\n<p>more <em>em</em></p>\n</li>\n</ul>\n";
    QTest::newRow("display as a list item keeps the list tight")
        << "1. $$x$$\n2. two\n   - $$y$$\n   - three"
        << "<ol>\n<li>\n" + displayFallback + "$$x$$</pre>\n</li>\n<li>two\n<ul>\n<li>\n" + displayFallback
            + "$$y$$</pre>\n</li>\n<li>three</li>\n</ul>\n</li>\n</ol>\n";
    // The pair around the code is passed over as a pair. Were its closing dollar used again as an
    // opening one, "$ then $" would become the formula and d would be left out.
    QTest::newRow("inline after enclosing code still drawn")
        << "$a `b` c$ then $d$"
        << "<p>$a <code>b</code> c$ then " + inlineFallback + "$d$</code></p>\n";
}

void TestMarkdownRenderer::mathFallback()
{
    // The reverse of the check in mathImages, so in any one run one of the two tables is tested
    // and the other skipped.
    if (mathKitAvailable())
        QSKIP("the math kit is available; formulas are drawn instead");
    QFETCH(QString, markdown);
    QFETCH(QString, html);
    MarkdownRenderer renderer;
    QCOMPARE(renderer.toHtml(markdown), html);
}

void TestMarkdownRenderer::mathImages_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("html");

    const QString inlineImg = QStringLiteral("<img src=\"DATA\" alt=\"$%1$\" style=\"vertical-align:middle\"/>");
    // The alt text is the formula's source between its dollars. Only the image data is replaced by
    // DATA, so margins and alignment are compared exactly.
    const QString displayImg
        = QStringLiteral("<div style=\"text-align:center;margin:8px 0;\"><img src=\"DATA\" alt=\"$$%1$$\"/></div>");

    QTest::newRow("inline") << "Let $x < y$ hold."
                            << "<p>Let " + inlineImg.arg("x &lt; y") + " hold.</p>\n";
    // In the alt text the backslash and braces stay as typed, whereas the fallback writes them as
    // references.
    QTest::newRow("display at line start does not swallow the next line")
        << "$$\\frac{a}{b}$$\nnext **bold**\n- item"
        << displayImg.arg("\\frac{a}{b}") + "\n<p>next <strong>bold</strong></p>\n<ul>\n<li>item</li>\n</ul>\n";
    QTest::newRow("display in a quote keeps the quote")
        << "> $$x$$\n> more *em*"
        << "<blockquote>\n" + displayImg.arg("x") + "\n<p>more <em>em</em></p>\n</blockquote>\n";
    QTest::newRow("display as a list item keeps the list tight")
        << "- $$x$$\n- two" << "<ul>\n<li>\n" + displayImg.arg("x") + "\n</li>\n<li>two</li>\n</ul>\n";
    // With text before it on the line the formula does not become a block of its own: the div
    // stays inside the paragraph and the text goes on after it.
    QTest::newRow("display inside a line") << "see $$x$$ here"
                                           << "<p>see " + displayImg.arg("x") + " here</p>\n";
}

void TestMarkdownRenderer::mathImages()
{
    if (!mathKitAvailable())
        QSKIP("the math kit is not available here");
    QFETCH(QString, markdown);
    QFETCH(QString, html);
    MarkdownRenderer renderer;
    QCOMPARE(withoutImageData(renderer.toHtml(markdown)), html);
}

void TestMarkdownRenderer::neutralise_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("expected");

    const QString png = QStringLiteral("data:image/png;base64,iVBORw0KGgo=");
    // The first argument is only the name of the row. Kept rows expect their input back unchanged,
    // escaped rows name the text that must come out.
    auto kept = [](const char *tag, const QString &html) { QTest::newRow(tag) << html << html; };
    auto escaped
        = [](const char *tag, const QString &html, const QString &expected) { QTest::newRow(tag) << html << expected; };

    kept("plain formatting", "<b>x</b> <i class=\"c\">y</i> <span style=\"color:red\">z</span>");
    kept("link", "<a href=\"https://example.org\">x</a>");
    kept("our data image", "<img src=\"" + png + "\" alt=\"$x$\" style=\"vertical-align:middle\"/>");
    kept("our display div",
        "<div style=\"text-align:center;margin:8px 0;\"><img src=\"" + png + "\" alt=\"$$x$$\"/></div>");
    kept("comment", "<!-- note -- here -->");
    // Without a source there is nothing to load, so the tag may stay.
    kept("img without a source", "<img alt=\"x\">");
    kept("text with a greater-than sign", "a > b");

    escaped("remote img", "<img src=\"http://e/x.png\">", "&lt;img src=&quot;http://e/x.png&quot;&gt;");
    // Element and attribute names are matched in any case, and a data URL of another image type
    // than PNG is refused.
    escaped("img with svg data", "<IMG SRC='data:image/svg+xml;base64,AA'>",
        "&lt;IMG SRC='data:image/svg+xml;base64,AA'&gt;");
    // One good src is not enough: a second one in the same tag is looked at too.
    escaped("second src after ours", "<img src=\"" + png + "\" src=http://e/x>",
        "&lt;img src=&quot;" + png + "&quot; src=http://e/x&gt;");
    // HTML also lets a slash part the element name from the first attribute, so the name must be
    // read as img and not as img/src=.
    escaped("img with slash separator", "<img/src=\"//e/x\">", "&lt;img/src=&quot;//e/x&quot;&gt;");
    escaped("script pair", "<script src=x.js></script>", "&lt;script src=x.js&gt;&lt;/script&gt;");
    escaped("style element", "<style>@import url(//e)</style>", "&lt;style&gt;@import url(//e)&lt;/style&gt;");
    escaped("iframe", "<iframe src=\"//e\">", "&lt;iframe src=&quot;//e&quot;&gt;");
    escaped("object", "<object data=\"//e\">", "&lt;object data=&quot;//e&quot;&gt;");
    escaped("embed", "<embed src=//e>", "&lt;embed src=//e&gt;");
    escaped("link element", "<link rel=stylesheet href=//e>", "&lt;link rel=stylesheet href=//e&gt;");
    escaped("meta refresh", "<meta http-equiv=refresh content=\"0;url=//e\">",
        "&lt;meta http-equiv=refresh content=&quot;0;url=//e&quot;&gt;");
    escaped("base", "<base href=//e/>", "&lt;base href=//e/&gt;");
    escaped("svg foreignObject", "<svg><foreignObject>", "&lt;svg&gt;&lt;foreignObject&gt;");
    escaped("form", "<form action=//e>", "&lt;form action=//e&gt;");
    escaped("event handler", "<b onmouseover=\"f()\">x</b>", "&lt;b onmouseover=&quot;f()&quot;&gt;x</b>");
    escaped("style with url", "<p style=\"background-image:url(//e)\">",
        "&lt;p style=&quot;background-image:url(//e)&quot;&gt;");
    // HTML resolves references in an attribute before the style is read, and reference 114 is the
    // letter r, so this value means url( as well. In the output the & is escaped too, which shows
    // the reference as typed.
    escaped("style with a character reference", "<p style=\"b:u&#114;l(//e)\">",
        "&lt;p style=&quot;b:u&amp;#114;l(//e)&quot;&gt;");
    escaped("table background", "<table background=\"//e/bg.png\">", "&lt;table background=&quot;//e/bg.png&quot;&gt;");
    kept("mail link", "<a href=\"mailto:a@example.org\">x</a>");
    kept("upper-case scheme", "<a href=\"HTTP://example.org\">x</a>");
    // A link is kept for http, https and mailto in any letter case. The rows from here on have
    // another scheme or none, and lose their start tag while the end tag stays.
    escaped("javascript link", "<a href=\"javascript:alert(1)\">x</a>",
        "&lt;a href=&quot;javascript:alert(1)&quot;&gt;x</a>");
    // Neither the leading blank nor the mixed case hides the scheme.
    escaped("spaced javascript link", "<a href=\" JavaScript:f()\">x</a>",
        "&lt;a href=&quot; JavaScript:f()&quot;&gt;x</a>");
    escaped("file link", "<a href=\"file:///etc/passwd\">x</a>", "&lt;a href=&quot;file:///etc/passwd&quot;&gt;x</a>");
    escaped("custom scheme link", "<a href=\"ms-settings:x\">x</a>", "&lt;a href=&quot;ms-settings:x&quot;&gt;x</a>");
    escaped("data link", "<a href=\"data:text/html,x\">x</a>", "&lt;a href=&quot;data:text/html,x&quot;&gt;x</a>");
    escaped("link without a scheme", "<a href=//e>x</a>", "&lt;a href=//e&gt;x</a>");
    escaped("href outside a link", "<div href=//e>", "&lt;div href=//e&gt;");
    // A tag whose attributes cannot be made out is not escaped as a whole: its '<' becomes an
    // entity, which is enough to stop it being a tag, and the rest stays as written.
    escaped("unreadable tag", "<img src=\"//e\" x\"=1>", "&lt;img src=\"//e\" x\"=1>");
    escaped("unclosed tag", "<img src=//e", "&lt;img src=//e");
    // With no end to the comment, its '<' is escaped and reading goes on right behind it, so the
    // img inside is met as a tag and escaped in full.
    escaped("unclosed comment", "<!-- <img src=//e>", "&lt;!-- &lt;img src=//e&gt;");
    escaped("lone less-than", "a < b", "a &lt; b");
    // A comment with a tag in it is not kept like the one above: the opening and the tag inside
    // are both escaped, and the closing --> is left as plain text.
    escaped("tag inside a comment", "<!-- <img src=//e> -->", "&lt;!-- &lt;img src=//e&gt; -->");
    // A '<' inside a quoted value makes the outer tag count as unreadable, so its own '<' is
    // escaped alone and the img within the value is then treated like any other tag.
    escaped("brackets inside a quoted value", "<b title=\"><img src=//e>\">", "&lt;b title=\">&lt;img src=//e&gt;\">");
    escaped("cdata", "<![CDATA[x]]>", "&lt;![CDATA[x]]>");
}

void TestMarkdownRenderer::neutralise()
{
    QFETCH(QString, html);
    QFETCH(QString, expected);
    QCOMPARE(RawHtmlFilter::neutralise(html), expected);
}

void TestMarkdownRenderer::escapeToCharRefs()
{
    // Escaped are the backslash, braces, dollar, underscore, line break and angle brackets.
    // Letters beyond ASCII and the punctuation at the end pass through, so a formula's source
    // stays partly readable in the Markdown.
    QCOMPARE(MarkdownRenderer::escapeToCharRefs(QStringLiteral("\\frac{a}{b} $x_1$\n<é>!\"'+,-./:;=?")),
        QStringLiteral("&#92;frac&#123;a&#125;&#123;b&#125; &#36;x&#95;1&#36;&#10;&#60;é&#62;!\"'+,-./:;=?"));
}

void TestMarkdownRenderer::plainTextWithoutMathKit()
{
    MarkdownRenderer renderer;
    // One dollar sign never asks for anything, kit or not.
    QCOMPARE(renderer.plainTextWithMath(QStringLiteral("costs $5"), 14, Qt::black), QString());
    // The check above runs in both builds because it comes before this skip.
    if (mathKitAvailable())
        QSKIP("the math kit is available; the rest covers its absence");
    // An empty result means that no formula was drawn, so a caller can tell it apart from HTML and
    // show the text as it is.
    QCOMPARE(renderer.plainTextWithMath(QStringLiteral("a $x$ b"), 14, Qt::black), QString());
}

void TestMarkdownRenderer::plainTextWithMath_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");

    const QString inlineImg = QStringLiteral("<img src=\"DATA\" alt=\"$%1$\" style=\"vertical-align:middle\"/>");
    // Like the picture in Markdown, but with margins of 6 px instead of 8.
    const QString displayImg
        = QStringLiteral("<div style=\"text-align:center;margin:6px 0;\"><img src=\"DATA\" alt=\"$$%1$$\"/></div>");

    // The text is not read as Markdown here: it is escaped, and a line break becomes a br element.
    QTest::newRow("inline, text escaped, breaks kept") << "a<b\n$x < y$ c"
                                                       << "a&lt;b<br/>" + inlineImg.arg("x &lt; y") + " c";
    // The blanks inside the dollars are trimmed from the alt text, while the line breaks on both
    // sides of the formula are kept.
    QTest::newRow("display between lines") << "see\n$$ E=mc^2 $$\nand $z$"
                                           << "see<br/>" + displayImg.arg("E=mc^2") + "<br/>and " + inlineImg.arg("z");
    QTest::newRow("CJK formula is not drawn") << QString::fromUtf8("价格 $价$ 元") << "";
    // One drawn formula is enough for a result in HTML; the one that is not drawn stays in it as
    // its source with the dollars. In the row before nothing is drawn, hence the empty result.
    QTest::newRow("CJK display stays text, plain inline drawn")
        << QString::fromUtf8("$y$ then $$价$$") << inlineImg.arg("y") + QString::fromUtf8(" then $$价$$");
    QTest::newRow("white-space formula only") << "$ $ and $$ $$"
                                              << "";
}

void TestMarkdownRenderer::plainTextWithMath()
{
    if (!mathKitAvailable())
        QSKIP("the math kit is not available here");
    QFETCH(QString, text);
    QFETCH(QString, html);
    MarkdownRenderer renderer;
    // Size and colour change the pixels alone, which withoutImageData takes out, so the values
    // here do not affect the comparison.
    QCOMPARE(withoutImageData(renderer.plainTextWithMath(text, 15, QColor(0x33, 0x33, 0x33))), html);
}

void TestMarkdownRenderer::plainTextSizesAndInk()
{
    if (!mathKitAvailable())
        QSKIP("the math kit is not available here");
    LatexRenderer &latex = LatexRenderer::instance();
    // The expected pictures are made directly with the sizes written out, 16 for inline and 18 for
    // display. Comparing whole data URLs compares the pixels, and with them size and ink.
    const QString inlineUrl = latex.renderDataUrl(QStringLiteral("x"), 0, 16, LatexRenderer::DefaultInk);
    const QString displayUrl = latex.renderDataUrl(QStringLiteral("y"), 1, 18, LatexRenderer::DefaultInk);
    QVERIFY(!inlineUrl.isEmpty());
    MarkdownRenderer renderer;
    // A size of 0 and an invalid colour ask for the defaults.
    const QString html = renderer.plainTextWithMath(QStringLiteral("$x$ $$y$$"), 0, QColor());
    QVERIFY2(html.contains(inlineUrl), "inline formulas default to 16 px in the default ink");
    QVERIFY2(html.contains(displayUrl), "display formulas default to 18 px");
    const QString toHtml = renderer.toHtml(QStringLiteral("$x$"));
    // toHtml takes no size or colour, and its inline formulas must come out as the same picture as
    // the defaults above.
    QVERIFY(toHtml.contains(inlineUrl));
}

QTEST_MAIN(TestMarkdownRenderer)
#include "tst_markdownrenderer.moc"
