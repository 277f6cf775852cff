#include "chat/chatcontent.h"
#include "chat/markdownrenderer.h"
#include "chat/replypieces.h"

#include <QRegularExpression>
#include <QTest>

// Where a long reply is cut into pieces that render on their own.
class TestReplyPieces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cuts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("openFence");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("fence");

        // Pieces of at least 10 and, where a cut allows it, at most 30 code units.
        QTest::newRow("too short to cut") << "ab" << 0 << "" << -1 << "";
        QTest::newRow("blank line, taken early")
            << "One two.\n\nThree four five six seven eight" << 0 << "" << 10 << "";
        QTest::newRow("blank line preferred to a later line end")
            << "One two three.\n\nFour five six\nseven" << 0 << "" << 16 << "";
        QTest::newRow("last line end inside a paragraph")
            << "aaaa aaaa aaaa\nbbbb bbbb bbbb\ncccc cccc" << 0 << "" << 30 << "";
        QTest::newRow("line end past the most when there is no other")
            << "aaaa aaaa aaaa aaaa aaaa aaaa aaaa\nb" << 0 << "" << 35 << "";
        QTest::newRow("space in one long line") << QString("word ").repeated(20) << 0 << "" << 30 << "";
        QTest::newRow("space in one long line, from inside it")
            << QString("word ").repeated(20) << 30 << "" << 60 << "";
        QTest::newRow("no cut inside inline math") << "See $a b c d e f g h i j k l m n o$ then" << 0 << "" << 36 << "";
        QTest::newRow("no cut inside inline code") << "Use `a b c d e f g h i j k l m n o` then" << 0 << "" << 36 << "";
        QTest::newRow("escaped dollar opens nothing")
            << "Costs \\$5 and then some more words to read" << 0 << "" << 29 << "";
        QTest::newRow("line end inside a code block keeps it open")
            << "```py\n" + QString("x = 1\n").repeated(10) << 0 << "" << 30 << "```py";
        QTest::newRow("a line end outside code is preferred")
            << "Some words to start with\n```\n" + QString("y\n").repeated(10) << 0 << "" << 25 << "";
        QTest::newRow("continues an open fence to its close")
            << "a()\n```\n\nmore text here and there" << 0 << "```" << 9 << "";
        QTest::newRow("tildes do not close backticks") << "a()\n~~~\nb()\nc()\nd()\ne()\nf()\ng()\nh()\n"
                                                       << 0 << "```" << 28 << "```";
        QTest::newRow("nothing inside display math") << "$$\n" + QString("a+b\n").repeated(20) << 0 << "" << -1 << "";
        QTest::newRow("after display math closes")
            << "$$\na+b\n$$\n\n" + QString("c ").repeated(30) << 0 << "" << 11 << "";
        QTest::newRow("first space past the most")
            << QString(40, QLatin1Char('x')) + " more words" << 0 << "" << 41 << "";
        QTest::newRow("one long word waits for a space") << QString(50, QLatin1Char('x')) << 0 << "" << -1 << "";
        QTest::newRow("one word of twice the most is cut at the most")
            << QString(70, QLatin1Char('x')) << 0 << "" << 30 << "";
        QTest::newRow("a surrogate pair is not split")
            << QString(29, QLatin1Char('x')) + QString::fromUtf8("\xF0\x9F\x98\x80") + QString(40, QLatin1Char('x'))
            << 0 << "" << 31 << "";
    }

    void cuts()
    {
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(QString, openFence);
        QFETCH(int, end);
        QFETCH(QString, fence);
        const ReplyPiece piece = nextReplyPiece(text, from, openFence, 10, 30);
        QCOMPARE(piece.end, qsizetype(end));
        QCOMPARE(piece.fence, fence);
    }

    void pieceSourceStandsAlone_data()
    {
        QTest::addColumn<QString>("openFence");
        QTest::addColumn<QString>("fenceAtEnd");
        QTest::addColumn<QString>("source");

        QTest::newRow("plain") << ""
                               << ""
                               << "b\nc\n";
        QTest::newRow("opens inside code") << "```py"
                                           << ""
                                           << "```py\nb\nc\n";
        QTest::newRow("ends inside code") << ""
                                          << "~~~js"
                                          << "b\nc\n~~~\n";
        QTest::newRow("both") << "```"
                              << "```"
                              << "```\nb\nc\n```\n";
    }

    void pieceSourceStandsAlone()
    {
        QFETCH(QString, openFence);
        QFETCH(QString, fenceAtEnd);
        QFETCH(QString, source);
        QCOMPARE(replyPieceSource(u"a\nb\nc\nd", 2, 6, openFence, fenceAtEnd), source);
    }

    // Cut as the chat pane cuts a stream, the pieces hold the whole reply in
    // order, each within its bounds, and a code block cut in two renders as
    // two code blocks.
    void streamPiecesCoverTheReply_data()
    {
        QTest::addColumn<QString>("reply");

        QString paragraph;
        for (int i = 0; paragraph.size() < 200 * 1024; ++i)
            paragraph += QStringLiteral("Sentence %1 holds $x_%1$ and `code %1` words. ").arg(i);
        QTest::newRow("one 200 KB paragraph") << paragraph;
        QString code = QStringLiteral("```cpp\n");
        for (int i = 0; code.size() < 200 * 1024; ++i)
            code += QStringLiteral("int value%1 = compute(%1); // the %1th\n").arg(i);
        QTest::newRow("one 200 KB code block") << code + QStringLiteral("```\nAfter.");
    }

    void streamPiecesCoverTheReply()
    {
        QFETCH(QString, reply);
        const ChatContent content(nullptr);
        QString joined;
        int from = 0;
        QString fence;
        int pieces = 0;
        QString insideCode;
        for (int arrived = 0; arrived < reply.size();) {
            arrived = std::min<int>(reply.size(), arrived + 997);
            const QString text = reply.first(arrived);
            for (QVariantMap piece = content.nextStreamPiece(text, from, fence); piece.value("end").toInt() >= 0;
                 piece = content.nextStreamPiece(text, from, fence)) {
                const int end = piece.value("end").toInt();
                QVERIFY2(end - from <= ChatContent::PieceMaxLength + 200, qPrintable(QString::number(end - from)));
                joined += text.mid(from, end - from);
                if (!fence.isEmpty() && insideCode.isEmpty())
                    insideCode = piece.value("source").toString();
                from = end;
                fence = piece.value("fence").toString();
                ++pieces;
            }
            QVERIFY(text.size() - from < ChatContent::PieceMaxLength);
        }
        QCOMPARE(joined + reply.mid(from), reply);
        QVERIFY(pieces > 200 * 1024 / ChatContent::PieceMaxLength);
        // A piece cut out of a code block renders as code.
        if (reply.startsWith(QStringLiteral("```"))) {
            const QString html = MarkdownRenderer().toHtml(insideCode);
            QVERIFY2(html.contains(QStringLiteral("<pre style=\"background:#f6f8fa")), qPrintable(html.left(200)));
        }
    }

    // A finished reply's long text is laid out as several items, each short
    // enough to lay out within a frame, that together hold all of it.
    void longTextBecomesSeveralItems()
    {
        QString text;
        for (int i = 0; text.size() < 60 * 1024; ++i)
            text += QStringLiteral("Word %1 of a paragraph that never ends ").arg(i);
        MarkdownRenderer renderer;
        const ChatContent content(&renderer);
        const QVariantList items = content.segments(text);
        QVERIFY2(items.size() >= 60 * 1024 / ChatContent::PieceMaxLength, qPrintable(QString::number(items.size())));
        QString joined;
        for (const QVariant &item : items) {
            const QVariantMap map = item.toMap();
            QCOMPARE(map.value("type").toString(), QStringLiteral("text"));
            QVERIFY(map.value("source").toString().size() <= ChatContent::PieceMaxLength);
            joined += map.value("source").toString();
        }
        QCOMPARE(joined, text);
    }

    // A long code block stays one item, its highlighted code cut at line
    // ends into parts that close every span they open.
    void longCodeIsLaidOutInParts()
    {
        QString code;
        for (int i = 0; code.size() < 60 * 1024; ++i)
            code += QStringLiteral("/* step %1\n   of many */ int v%1 = \"a\\nb\"; // %1\n").arg(i);
        const ChatContent content(nullptr);
        const QVariantList items = content.render(QStringLiteral("```cpp\n") + code + QStringLiteral("\n```"));
        QCOMPARE(items.size(), 1);
        const QVariantMap item = items.first().toMap();
        const QStringList parts = item.value("parts").toStringList();
        QVERIFY2(parts.size() >= 60 * 1024 / ChatContent::PieceMaxLength, qPrintable(QString::number(parts.size())));
        static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
        QCOMPARE(parts.join(QLatin1Char('\n')).remove(tags), item.value("html").toString().remove(tags));
        for (const QString &part : parts) {
            QCOMPARE(part.count(QStringLiteral("<span")), part.count(QStringLiteral("</span>")));
            if (part.contains(QStringLiteral("</span>")))
                QVERIFY(part.indexOf(QStringLiteral("</span>")) > part.indexOf(QStringLiteral("<span")));
        }
        QCOMPARE(content.render(QStringLiteral("```\nx\n```")).first().toMap().value("parts").toStringList(),
            QStringList { QStringLiteral("x") });
    }
};

QTEST_MAIN(TestReplyPieces)
#include "tst_replypieces.moc"
