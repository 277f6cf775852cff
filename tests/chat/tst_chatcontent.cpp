/*
 * Checks how a chat reply is cut into text, code and display math, and how ChatContent turns those
 * segments into typed items for the view. The splitting tests flatten segments with describe() and
 * compare plain string lists. The rendering tests read the item maps, and what they expect of
 * formula pictures depends on whether LatexRenderer is initialised.
 */
#include "chat/chatcontent.h"
#include "chat/latexrenderer.h"
#include "chat/markdownrenderer.h"
#include "chat/replysegments.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// Each segment as kind:text, code also with its language.
QStringList describe(const QList<ReplySegment> &segments)
{
    QStringList out;
    for (const ReplySegment &s : segments) {
        switch (s.kind) {
        case ReplySegment::Kind::Text:
            out << QStringLiteral("text:") + s.text;
            break;
        case ReplySegment::Kind::Code:
            // The two-argument arg() fills both places in one pass, so a "%2" inside the language
            // is not replaced by the code.
            out << QStringLiteral("code[%1]:%2").arg(s.language, s.text);
            break;
        case ReplySegment::Kind::Math:
            out << QStringLiteral("math:") + s.text;
            break;
        }
    }
    return out;
}

} // namespace

class TestChatContent : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void splitsReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("segments");

        QTest::newRow("plain text") << "Just **text** with $x$ inline."
                                    << QStringList { "text:Just **text** with $x$ inline." };
        QTest::newRow("white space only") << " \n\t " << QStringList();
        // The line break before the closing fence is not part of the code, while the one after the
        // fence begins the next text.
        QTest::newRow("starts with a fence")
            << "```python\nprint(1)\n```\nAfter." << QStringList { "code[python]:print(1)", "text:\nAfter." };
        QTest::newRow("fence after a line break")
            << "Before:\n```\na\nb\n```" << QStringList { "text:Before:\n", "code[]:a\nb" };
        // White space alone between two blocks makes no segment, although the same white space
        // next to words is kept.
        QTest::newRow("white space between fences")
            << "```a\n1\n```\n  \n~~~b\n2\n~~~" << QStringList { "code[a]:1", "code[b]:2" };
        QTest::newRow("info string keeps its words")
            << "```js title=\"x.js\"  \ncode\n```" << QStringList { "code[js title=\"x.js\"]:code" };
        // Only the fence character that opened a block can close it, so the tilde line ends up as
        // code.
        QTest::newRow("backticks are not closed by tildes")
            << "```\ncode\n~~~\nmore\n```" << QStringList { "code[]:code\n~~~\nmore" };
        // Without a closing fence nothing is cut out: the backticks and all that follows stay in
        // the text segment.
        QTest::newRow("unclosed fence stays text") << "Look:\n```\nint x;" << QStringList { "text:Look:\n```\nint x;" };
        QTest::newRow("fence with no line between stays text") << "```\n```" << QStringList { "text:```\n```" };
        // The formula loses the spaces and line breaks around it, but the texts on both sides keep
        // theirs.
        QTest::newRow("display math") << "So\n$$\n E = mc^2 \n$$\nholds."
                                      << QStringList { "text:So\n", "math:E = mc^2", "text:\nholds." };
        QTest::newRow("dollars inside code are code") << "```tex\n$$a$$\n```" << QStringList { "code[tex]:$$a$$" };
        // If the dollars in the code took part in pairing, they would match the first pair after
        // "Then" and leave y outside any formula.
        QTest::newRow("code dollars do not pair with later ones")
            << "```sh\necho $$\n```\nThen $$y$$."
            << QStringList { "code[sh]:echo $$", "text:\nThen ", "math:y", "text:." };
        // The dollars before the 5 find a partner only inside the fence. The fence wins, so they
        // stay as literal text.
        QTest::newRow("formula reaching into a fence stays text")
            << "Price $$5 and\n```\n$$\n```" << QStringList { "text:Price $$5 and\n", "code[]:$$" };
        // Single backticks give no protection as fences do; they are left behind as text on either
        // side of the formula.
        QTest::newRow("math inside inline code still counts")
            << "`$$a$$`" << QStringList { "text:`", "math:a", "text:`" };
    }

    void splitsReplies()
    {
        QFETCH(QString, reply);
        QFETCH(QStringList, segments);
        QCOMPARE(describe(splitReplySegments(reply)), segments);
    }

    void segmentsCoverTheReplyWithoutOverlap()
    {
        const QString reply = QStringLiteral("A $$x$$ b\n```c\n$$y\n```\n$$z$$ end");
        const QList<ReplySegment> segments = splitReplySegments(reply);
        qsizetype position = 0;
        for (const ReplySegment &s : segments) {
            // Gaps are allowed, hence not an equality: the line break between the closing fence
            // and $$z$$ appears in no segment.
            QVERIFY(s.start >= position);
            // An empty segment would fail here, even one in the right place.
            QVERIFY(s.end > s.start);
            position = s.end;
        }
        QCOMPARE(describe(segments),
            QStringList({ "text:A ", "math:x", "text: b\n", "code[c]:$$y", "math:z", "text: end" }));
    }

    void rendersTypedItems()
    {
        MarkdownRenderer markdown;
        ChatContent content(&markdown);
        QVERIFY(content.render(QString()).isEmpty());
        QVERIFY(content.render(QStringLiteral("  \n ")).isEmpty());

        const QVariantList items
            = content.render(QStringLiteral("Intro **bold**\n```cpp\nint a = 1 < 2;\n```\n$$\\frac{1}{2}$$"));
        QCOMPARE(items.size(), 3);
        const QVariantMap text = items.at(0).toMap();
        QCOMPARE(text.value(QStringLiteral("type")).toString(), QStringLiteral("text"));
        // The expected HTML comes from the same renderer, so this checks that the segment reaches
        // it unchanged, final line break included, and does not depend on the markup it produces.
        QCOMPARE(text.value(QStringLiteral("html")).toString(), markdown.toHtml(QStringLiteral("Intro **bold**\n")));
        const QVariantMap code = items.at(1).toMap();
        QCOMPARE(code.value(QStringLiteral("type")).toString(), QStringLiteral("code"));
        QCOMPARE(code.value(QStringLiteral("source")).toString(), QStringLiteral("int a = 1 < 2;"));
        QCOMPARE(code.value(QStringLiteral("language")).toString(), QStringLiteral("cpp"));
        // The HTML must escape the "<", while "source" above keeps the code as it was written.
        QVERIFY(code.value(QStringLiteral("html")).toString().contains(QStringLiteral("&lt;")));
        const QVariantMap math = items.at(2).toMap();
        QCOMPARE(math.value(QStringLiteral("type")).toString(), QStringLiteral("math"));
        QCOMPARE(math.value(QStringLiteral("source")).toString(), QStringLiteral("\\frac{1}{2}"));
        // Without a working renderer the picture is not checked, but the type and source above
        // must still be right.
        if (LatexRenderer::instance().initialised())
            QVERIFY(
                math.value(QStringLiteral("dataUrl")).toString().startsWith(QStringLiteral("data:image/png;base64,")));
    }

    // Formulas inside text take the ink of the view (a dark theme's light
    // text); display math keeps the dark ink of its light block.
    void inlineFormulasTakeTheInk()
    {
        if (!LatexRenderer::instance().initialised())
            QSKIP("the math kit is not available");
        MarkdownRenderer markdown;
        ChatContent content(&markdown);
        const QString reply = QStringLiteral("Let $x^2$ grow.\n$$y^2$$");
        const QColor light(0xe6, 0xe6, 0xe6);
        const QVariantList dark = content.render(reply);
        const QVariantList inked = content.render(reply, light);
        QCOMPARE(inked.at(0).toMap().value(QStringLiteral("html")).toString(),
            markdown.toHtml(QStringLiteral("Let $x^2$ grow.\n"), light));
        // Without this check, a renderer that ignored the colour would pass the comparison above.
        QVERIFY(inked.at(0).toMap().value(QStringLiteral("html")) != dark.at(0).toMap().value(QStringLiteral("html")));
        // The display formula must give the same picture with and without the light ink.
        QCOMPARE(
            inked.at(1).toMap().value(QStringLiteral("dataUrl")), dark.at(1).toMap().value(QStringLiteral("dataUrl")));
    }

    void formulaThatCannotBeDrawnKeepsItsSource()
    {
        ChatContent content(nullptr);
        // An expected message that never arrives fails the test, so it is announced only when the
        // renderer can actually try to parse.
        if (LatexRenderer::instance().initialised())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^LatexRenderer: parse failed")));
        const QVariantList items = content.render(QStringLiteral("**raw**\n$$ \\nosuchcommand{x} $$"));
        QCOMPARE(items.size(), 2);
        // Without a Markdown renderer the text is its own HTML.
        QCOMPARE(items.at(0).toMap().value(QStringLiteral("html")).toString(), QStringLiteral("**raw**\n"));
        const QVariantMap math = items.at(1).toMap();
        QCOMPARE(math.value(QStringLiteral("source")).toString(), QStringLiteral("\\nosuchcommand{x}"));
        // An empty "dataUrl" beside a filled "source" is how an item shows that its formula has no
        // picture.
        QVERIFY(math.value(QStringLiteral("dataUrl")).toString().isEmpty());
    }
};

QTEST_MAIN(TestChatContent)
#include "tst_chatcontent.moc"
