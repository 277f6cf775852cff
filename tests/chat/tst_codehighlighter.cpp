/*
 * Checks the highlighter of chat code blocks through both ways into it: highlightCode takes a
 * whole block, while CodeHighlighter::highlightCodePart takes it piece by piece and carries a
 * ScanState from one piece to the next. The table for whole blocks compares exact HTML, put
 * together with one small helper per colour. The piecewise test cannot do that, because a token
 * that runs over a line break gets a span in each piece, so it first reduces both results to
 * characters with their colours and compares those.
 */
#include "chat/codehighlighter.h"

#include <QTest>

namespace {

// The text goes in as it is, so expected strings must already hold the entities. Both places are
// filled by a single arg call, so a percent sign and digit within the text are not taken for a
// place to fill.
QString span(const char *colour, const QString &text)
{
    return QStringLiteral("<span style=\"color:%1\">%2</span>").arg(QLatin1String(colour), text);
}
QString kw(const QString &t)
{
    return span("#d73a49", t);
}
QString str(const QString &t)
{
    return span("#22863a", t);
}
QString com(const QString &t)
{
    return span("#7a7a7a", t);
}
QString num(const QString &t)
{
    return span("#005cc5", t);
}

// Each character of highlighted code followed by the colour it is shown in
// ('-' for none), entities read as the character they stand for: two
// highlightings that show alike give the same string.
QString shown(const QString &html)
{
    QString out;
    QString colour = QStringLiteral("-");
    for (qsizetype i = 0; i < html.size(); ++i) {
        if (html.at(i) == u'<') {
            // A '<' here starts a tag, as one in the code itself arrives as an entity. The loop
            // relies on each tag having its '>'.
            const qsizetype close = html.indexOf(u'>', i);
            const QStringView tag = QStringView(html).sliced(i, close + 1 - i);
            // The colour stands at a fixed place: the opening tag has 19 characters up to and
            // including "color:", then come the 7 of a value like #d73a49. A closing tag goes back
            // to '-' and not to an outer colour, which holds as long as spans do not nest.
            colour = tag.startsWith(u"</") ? QStringLiteral("-") : tag.sliced(19, 7).toString();
            i = close;
            continue;
        }
        QChar c = html.at(i);
        if (c == u'&') {
            const qsizetype end = html.indexOf(u';', i);
            const QStringView entity = QStringView(html).sliced(i, end + 1 - i);
            // Four entities are expected, the ones htmlEscape makes; whatever is not one of the
            // first three is read as a double quote.
            c = entity == u"&lt;" ? u'<' : entity == u"&gt;" ? u'>' : entity == u"&amp;" ? u'&' : u'"';
            i = end;
        }
        // The letters ab in the string colour give a#22863ab#22863a, whether they share one span
        // or have one each.
        out += c + colour;
    }
    return out;
}

} // namespace

class TestCodeHighlighter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void highlight_data();
    void highlight();
    void htmlEscapeKeepsApostrophe();
    void partsJoinIntoTheWhole_data();
    void partsJoinIntoTheWhole();
};

// The spelling of the tag changes from row to row (cpp, c++, C, cxx, objc), so the rows also check
// that these lead to the same rules.
void TestCodeHighlighter::highlight_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("html");

    // C family
    QTest::newRow("cpp keywords, hex number, line comment")
        << "cpp"
        << "int main() { return 0x1F; } // done"
        << kw("int") + " main() { " + kw("return") + " " + num("0x1F") + "; } " + com("// done");
    // The coloured "not" shows that # started no comment: inside one it would be grey with the
    // rest of the line.
    QTest::newRow("cpp: // in a string, # starts no comment")
        << "c++"
        << "auto s = \"a//b\"; # not x" << kw("auto") + " s = " + str("&quot;a//b&quot;") + "; # " + kw("not") + " x";
    QTest::newRow("cpp preprocessor line coloured like any other")
        << "C"
        << "#include <vector>\n#if 1"
        << "#include &lt;vector&gt;\n#" + kw("if") + " " + num("1");
    QTest::newRow("cpp block comment escapes its text") << "cxx"
                                                        << "/* a < b */ x" << com("/* a &lt; b */") + " x";
    QTest::newRow("cpp block comment open at the end") << "objc"
                                                       << "x /* open"
                                                       << "x " + com("/* open");
    // The scanner has to step over the character after a backslash, or the first string would end
    // before the b.
    QTest::newRow("cpp escaped quote does not end a string")
        << "cpp"
        << "\"a\\\"b\" '\\''" << str("&quot;a\\&quot;b&quot;") + " " + str("'\\''");
    // The line break still belongs to the first string's span. After it cd is plain, and the last
    // quote opens a second string that ends with the code.
    QTest::newRow("cpp line break ends an open string") << "cpp"
                                                        << "\"ab\ncd\"" << str("&quot;ab\n") + "cd" + str("&quot;");
    // A digit inside a word starts no number, so x2 stays plain, while a fraction, an exponent and
    // a suffix such as _f stay within one number span.
    QTest::newRow("cpp word with digits, number with fraction and suffix")
        << "cpp"
        << "x2 = 3.14_f + 1e10"
        << "x2 = " + num("3.14_f") + " + " + num("1e10");

    // Python family
    QTest::newRow("python comment keeps its line break") << "python"
                                                         << "def f(x):  # note\n    return True if x else None"
                                                         << kw("def") + " f(x):  " + com("# note\n") + "    "
            + kw("return") + " " + kw("True") + " " + kw("if") + " x " + kw("else") + " " + kw("None");
    QTest::newRow("python keywords are case-sensitive") << "py"
                                                        << "true True"
                                                        << "true " + kw("True");
    // The tag is matched without regard to case, although the keywords of the language are not.
    QTest::newRow("PYTHON tag in capitals") << "PYTHON"
                                            << "pass" << kw("pass");
    QTest::newRow("Python tag capitalised, comment to the end") << "Python"
                                                                << "x # end"
                                                                << "x " + com("# end");
    QTest::newRow("python unicode word") << "py"
                                         << "für = 'ü'"
                                         << "für = " + str("'ü'");

    // JavaScript family
    QTest::newRow("js template string in backticks")
        << "JS"
        << "const s = `a ${b}`;" << kw("const") + " s = " + str("`a ${b}`") + ";";
    QTest::newRow("typescript block and line comments")
        << "ts"
        << "/*a*/ let x: number // y\n"
        << com("/*a*/") + " " + kw("let") + " x: number " + com("// y\n");

    // JSON
    QTest::newRow("json strings, numbers, literals; // and # start nothing")
        << "json"
        << "{\"a\": 1.5e3, \"b\": [true, null], \"c\": false} // x #y"
        << "{" + str("&quot;a&quot;") + ": " + num("1.5e3") + ", " + str("&quot;b&quot;") + ": [" + kw("true") + ", "
            + kw("null") + "], " + str("&quot;c&quot;") + ": " + kw("false") + "} // x #y";
    QTest::newRow("json single quotes are no string") << "json"
                                                      << "'a'"
                                                      << "'a'";

    // Shell family
    QTest::newRow("bash keywords, strings, comment")
        << "bash"
        << "echo \"$HOME\" # home\nfi"
        << kw("echo") + " " + str("&quot;$HOME&quot;") + " " + com("# home\n") + kw("fi");
    QTest::newRow("zsh single-quoted string") << "zsh"
                                              << "local a='x y'" << kw("local") + " a=" + str("'x y'");

    // Everything else: escaped only, not even strings coloured
    QTest::newRow("unknown tag") << "rust"
                                 << "let x = \"s\"; // c <b>&"
                                 << "let x = &quot;s&quot;; // c &lt;b&gt;&amp;";
    QTest::newRow("empty tag") << ""
                               << "if (a < 1) { '#' }"
                               << "if (a &lt; 1) { '#' }";
    // The tag is compared as a whole and not up to the first blank, so a caller that wants colours
    // has to pass the language word alone.
    QTest::newRow("info string with extra words") << "python extra"
                                                  << "def"
                                                  << "def";
    QTest::newRow("empty code") << "cpp"
                                << ""
                                << "";
}

void TestCodeHighlighter::highlight()
{
    QFETCH(QString, language);
    QFETCH(QString, code);
    QFETCH(QString, html);
    QCOMPARE(highlightCode(code, language), html);
}

void TestCodeHighlighter::htmlEscapeKeepsApostrophe()
{
    QCOMPARE(htmlEscape(QStringLiteral("<a href=\"x\">'&'</a>")),
        QStringLiteral("&lt;a href=&quot;x&quot;&gt;'&amp;'&lt;/a&gt;"));
    // QString treats null and empty as equal, so this asks for an empty result, not for a null
    // one.
    QCOMPARE(htmlEscape(QString()), QString());
}

void TestCodeHighlighter::partsJoinIntoTheWhole_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("code");

    // The state has to carry the open comment over two cuts: the quotes in the second part must
    // start no string, and int after the end of the comment must be a keyword again.
    QTest::newRow("a block comment over the cuts") << "cpp"
                                                   << "int a = 1; /* first\nsecond \"x\"\nthird */ int b;\nreturn b;";
    // The backslash takes the line break into the string, so the second part begins inside it and
    // its first quote closes it.
    QTest::newRow("a string going on after a backslash") << "js"
                                                         << "let s = 'one \\\ntwo';\nlet t = 2;";
    // The opposite of the row before: the string ends with its line, nothing is carried over, and
    // int in the second part is a keyword.
    QTest::newRow("a string ended by a line break") << "cpp"
                                                    << "char *s = \"open\nint x = 3;";
    QTest::newRow("line comments") << "python"
                                   << "x = 1  # one\n# two 'quoted'\ny = \"s\"";
    QTest::newRow("a comment not closed at the end") << "js"
                                                     << "f();\n/* runs\nto the end";
    QTest::newRow("no highlighting") << "text"
                                     << "a < b\n\"c\"\nd";
}

// A block highlighted a part at a time, each part ending after a line break,
// shows exactly as the block highlighted at once.
void TestCodeHighlighter::partsJoinIntoTheWhole()
{
    QFETCH(QString, language);
    QFETCH(QString, code);
    QString joined;
    // One state serves all parts of a block, in order. A fresh one stands for the start of a
    // block, so it must not be made inside the loop.
    CodeHighlighter::ScanState state;
    for (qsizetype from = 0; from < code.size();) {
        const qsizetype newline = code.indexOf(u'\n', from);
        const qsizetype end = newline < 0 ? code.size() : newline + 1;
        const QString part
            = CodeHighlighter::highlightCodePart(QStringView(code).sliced(from, end - from), language, state);
        // Each part stands alone: every span it opens it closes.
        QCOMPARE(part.count(QStringLiteral("<span")), part.count(QStringLiteral("</span>")));
        joined += part;
        from = end;
    }
    // The HTML itself may differ: a comment over three parts has at least three spans here, as
    // each part closes its own.
    QCOMPARE(shown(joined), shown(highlightCode(code, language)));
}

// Highlighting works on strings alone, so no application object is made.
QTEST_APPLESS_MAIN(TestCodeHighlighter)
#include "tst_codehighlighter.moc"
