/*
 * Checks the short note that tells the reader of a chat which tool the model called. describe()
 * turns a tool call into words, and note() sets those words in brackets and italics as a Markdown
 * paragraph of its own. The second test takes a note on through the Markdown renderer, because
 * text chosen by the model must come out there as plain characters.
 */
#include "chat/chattoolnote.h"
#include "chat/markdownrenderer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

class TestChatToolNote : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void describesTheCallInWords_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("words");
        const QString ellipsis(QChar(0x2026));
        QTest::newRow("outline") << "list_sections"
                                 << "{}"
                                 << "Looked at the table of contents";
        QTest::newRow("page") << "read_page"
                              << R"({"page":3})"
                              << "Read page 3";
        // The sentence for read_page needs a page number. Without one the note falls back to the
        // wording used for a tool it does not know.
        QTest::newRow("page missing") << "read_page"
                                      << "{}"
                                      << "Used the tool “read_page”";
        QTest::newRow("image") << "read_page_visual"
                               << R"({"page":2})"
                               << "Looked at page 2 as an image";
        // The question is put on one line: outer spaces go, and the line break, which JSON parsing
        // makes of the escape, becomes a single space.
        QTest::newRow("image with question") << "read_page_visual"
                                             << R"({"page":2,"question":"  What does\nthe axis show? "})"
                                             << "Looked at page 2 as an image: “What does the axis show?”";
        QTest::newRow("search") << "search_paper"
                                << R"({"query":"rate","top_k":5})"
                                << "Searched the paper for “rate”";
        // Quoted input is cut to 60 characters plus an ellipsis, so the 70 letters lose their last
        // ten.
        QTest::newRow("long search") << "search_paper" << QStringLiteral(R"({"query":"%1"})").arg(QString(70, u'a'))
                                     << QStringLiteral("Searched the paper for “%1”").arg(QString(60, u'a') + ellipsis);
        QTest::newRow("caption") << "get_figure_caption"
                                 << R"({"label":"Figure 3"})"
                                 << "Looked up the caption of “Figure 3”";
        QTest::newRow("selection") << "get_user_selection"
                                   << "{}"
                                   << "Read your selection";
        QTest::newRow("section") << "read_section"
                                 << R"({"section_id":"s3.1"})"
                                 << "Read section s3.1";
        QTest::newRow("unknown") << "draw_chart"
                                 << R"({"x":1})"
                                 << "Used the tool “draw_chart”";
    }

    void describesTheCallInWords()
    {
        QFETCH(QString, name);
        QFETCH(QString, input);
        QFETCH(QString, words);
        const LlmToolCall call { QStringLiteral("c1"), name, QJsonDocument::fromJson(input.toUtf8()).object() };
        const QString described = ChatToolNote::describe(call);
        QCOMPARE(described, words);
        // The blank lines on both sides keep the note apart from the reply text before and after
        // it.
        QVERIFY(ChatToolNote::note(call).startsWith(QStringLiteral("\n\n_[")));
        QVERIFY(ChatToolNote::note(call).endsWith(QStringLiteral("]_\n\n")));
    }

    // A model's input is shown as the text it is: no markup, no formula, no
    // image reaches the reply's rendering.
    void modelInputStaysText()
    {
        // One query carries a formula, an image tag and bold markup, so each of the checks below
        // has something to catch.
        const LlmToolCall call { QString(), QStringLiteral("search_paper"),
            QJsonObject {
                { QStringLiteral("query"), QStringLiteral("$x^2$ <img src=\"http://127.0.0.1:9/a.png\"> **b**") } } };
        const QString html = MarkdownRenderer().toHtml(ChatToolNote::note(call));
        QVERIFY2(!html.contains(QStringLiteral("<img")), qPrintable(html));
        QVERIFY2(!html.contains(QStringLiteral("<strong>")), qPrintable(html));
        QVERIFY2(html.contains(QStringLiteral("$x^2$")), qPrintable(html));
        // The note's own italics must still be rendered. This shows that the input alone was
        // escaped, not the whole note.
        QVERIFY2(html.contains(QStringLiteral("<em>[Searched the paper for")), qPrintable(html));
    }
};

QTEST_MAIN(TestChatToolNote)
#include "tst_chattoolnote.moc"
