/*
 * Long Markdown replies are cut here at three levels: single cuts in tiny strings, the source
 * built for one piece, and whole replies of tens or hundreds of kilobytes. A cut is an end offset
 * plus the fence still open there, and both go into the next call, so a code block can span
 * several pieces. The large tests join the pieces again and compare them with the input, which
 * shows lost, doubled or reordered text. Growing text goes through ChatContent; finished text goes
 * through cutReplyItems, which gives typed items.
 */
#include "chat/chatcontent.h"
#include "chat/markdownrenderer.h"
#include "chat/replyitempieces.h"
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
        // An end of -1 means no cut can be made yet. The column is int because Qt Test matches a
        // row's literals against the column type; cuts() widens it to qsizetype to compare.
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("fence");

        // Pieces of at least 10 and, where a cut allows it, at most 30 code units.
        QTest::newRow("too short to cut") << "ab" << 0 << "" << -1 << "";
        // The blank line ends at 10, exactly the least, so it is taken although 20 more units
        // would fit.
        QTest::newRow("blank line, taken early")
            << "One two.\n\nThree four five six seven eight" << 0 << "" << 10 << "";
        // The line end at 30 is also within the most, yet the paragraph break at 16 wins.
        QTest::newRow("blank line preferred to a later line end")
            << "One two three.\n\nFour five six\nseven" << 0 << "" << 16 << "";
        QTest::newRow("last line end inside a paragraph")
            << "aaaa aaaa aaaa\nbbbb bbbb bbbb\ncccc cccc" << 0 << "" << 30 << "";
        // The line end at 35 beats the spaces before 30. In the line of 101 units two rows down
        // the end is too far off, and the space at 30 is taken.
        QTest::newRow("line end past the most when there is no other")
            << "aaaa aaaa aaaa aaaa aaaa aaaa aaaa\nb" << 0 << "" << 35 << "";
        QTest::newRow("space in one long line") << QString("word ").repeated(20) << 0 << "" << 30 << "";
        QTest::newRow("space in a line far longer than the most, ended")
            << QString("word ").repeated(20) + "\nnext" << 0 << "" << 30 << "";
        QTest::newRow("space in one long line, from inside it")
            << QString("word ").repeated(20) << 30 << "" << 60 << "";
        // The closing dollar is the 35th unit, so the first space outside the formula gives 36,
        // past the most of 30.
        QTest::newRow("no cut inside inline math") << "See $a b c d e f g h i j k l m n o$ then" << 0 << "" << 36 << "";
        QTest::newRow("no cut inside inline code") << "Use `a b c d e f g h i j k l m n o` then" << 0 << "" << 36 << "";
        QTest::newRow("escaped dollar opens nothing")
            << "Costs \\$5 and then some more words to read" << 0 << "" << 29 << "";
        QTest::newRow("line end inside a code block keeps it open")
            << "```py\n" + QString("x = 1\n").repeated(10) << 0 << "" << 30 << "```py";
        // The line end after the opening fence, at 29, is closer to the most, but a cut there
        // would leave the block open.
        QTest::newRow("a line end outside code is preferred")
            << "Some words to start with\n```\n" + QString("y\n").repeated(10) << 0 << "" << 25 << "";
        // The result, 9, is below the least of 10: the end of the continued block, with its blank
        // line, is cut off even when short.
        QTest::newRow("continues an open fence to its close")
            << "a()\n```\n\nmore text here and there" << 0 << "```" << 9 << "";
        QTest::newRow("tildes do not close backticks") << "a()\n~~~\nb()\nc()\nd()\ne()\nf()\ng()\nh()\n"
                                                       << 0 << "```" << 28 << "```";
        // These 83 units are more than twice the most, yet an unclosed formula still waits, unlike
        // the long word of 70 units below.
        QTest::newRow("nothing inside display math") << "$$\n" + QString("a+b\n").repeated(20) << 0 << "" << -1 << "";
        QTest::newRow("after display math closes")
            << "$$\na+b\n$$\n\n" + QString("c ").repeated(30) << 0 << "" << 11 << "";
        QTest::newRow("first space past the most")
            << QString(40, QLatin1Char('x')) + " more words" << 0 << "" << 41 << "";
        QTest::newRow("one long word waits for a space") << QString(50, QLatin1Char('x')) << 0 << "" << -1 << "";
        QTest::newRow("one word of twice the most is cut at the most")
            << QString(70, QLatin1Char('x')) << 0 << "" << 30 << "";
        // The pair fills units 29 and 30, so the forced cut at 30 would fall between its halves
        // and moves to 31.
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
        // The closing line added is the bare marker, without the language.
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
        // The range from 2 up to 6 is "b\nc\n"; whatever else the expected source holds was added
        // from the fences.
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
        // With no line break in it, this paragraph can be cut only at spaces, and those inside its
        // formulas and code spans do not count.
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
            // Steps of 997 units ignore line ends, so text can stop arriving in the middle of a
            // word, span or fence.
            arrived = std::min<int>(reply.size(), arrived + 997);
            const QString text = reply.first(arrived);
            // One chunk may complete several pieces, so cuts are taken until the end is negative,
            // each starting from the offset and fence the last one left.
            for (QVariantMap piece = content.nextStreamPiece(text, from, fence); piece.value("end").toInt() >= 0;
                 piece = content.nextStreamPiece(text, from, fence)) {
                const int end = piece.value("end").toInt();
                // The 200 spare units leave room for a cut that has to go past the most to reach a
                // usable place.
                QVERIFY2(end - from <= ChatContent::PieceMaxLength + 200, qPrintable(QString::number(end - from)));
                joined += text.mid(from, end - from);
                // At this point fence is still the one open where this piece starts, so this must
                // run before the fence is replaced below.
                if (!fence.isEmpty() && insideCode.isEmpty())
                    insideCode = piece.value("source").toString();
                from = end;
                fence = piece.value("fence").toString();
                ++pieces;
            }
            // Once no cut is left, the tail still waiting must be shorter than a full piece, or it
            // would grow with the reply.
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

    // A finished reply is cut into the pieces of its typed items, in order
    // and covering it: a long text into several text items, a long code
    // block into parts at line ends that stay one item, a formula whole.
    void finishedReplyIsCutIntoItemPieces()
    {
        QString text;
        for (int i = 0; text.size() < 20 * 1024; ++i)
            text += QStringLiteral("Word %1 of a paragraph that never ends ").arg(i);
        QString code;
        for (int i = 0; code.size() < 30 * 1024; ++i)
            code += QStringLiteral("int v%1 = %1; // step %1\n").arg(i);
        // The line break before the closing fence is added with the fence, so code ends without
        // one and can be compared with the joined parts.
        code.chop(1);
        const QString reply = text + QStringLiteral("\n```cpp\n") + code + QStringLiteral("\n```\n$$ x^2 $$\nAfter.");
        constexpr qsizetype Most = 4000;
        const QList<ReplyItemPiece> pieces = cutReplyItems(reply, Most);

        using Kind = ReplyItemPiece::Kind;
        QList<ReplyItemPiece> texts, parts, maths;
        // Whatever is neither text nor code lands in maths, so the count of 1 below also rules out
        // pieces of other kinds.
        for (const ReplyItemPiece &piece : pieces)
            (piece.kind == Kind::Text ? texts : piece.kind == Kind::Code ? parts : maths).append(piece);
        // Integer division gives 20480 / 4000 = 5 pieces at least; for the code below it is 30720
        // / 4000 = 7.
        QVERIFY2(texts.size() >= 20 * 1024 / Most, qPrintable(QString::number(texts.size())));
        QCOMPARE(texts.last().end, reply.size());
        QVERIFY2(parts.size() >= 30 * 1024 / Most, qPrintable(QString::number(parts.size())));
        QCOMPARE(maths.size(), 1);
        QCOMPARE(maths.first().detail, QStringLiteral("x^2"));

        // The text pieces hold the text before the block, each within its bounds.
        QString joined;
        // The last text piece is "After.", which follows the formula, so it is left out of the
        // join.
        for (const ReplyItemPiece &piece : texts.first(texts.size() - 1)) {
            QVERIFY(piece.end - piece.start <= 2 * Most);
            // Each text piece is an item of its own, so both flags are set, unlike the code parts
            // below.
            QVERIFY(piece.firstPart && piece.lastPart);
            joined += reply.sliced(piece.start, piece.end - piece.start);
        }
        // The line break before the opening fence belongs to the text, not to the code block.
        QCOMPARE(joined, text + u'\n');
        // The parts hold the code, cut after whole lines, the line breaks at
        // the cuts between them; only the first starts the item and only the
        // last ends it.
        QStringList lines;
        for (const ReplyItemPiece &part : parts) {
            QCOMPARE(part.detail, QStringLiteral("cpp"));
            // Comparing addresses works because the loop variable is a reference into the list; a
            // copy would match neither end.
            QCOMPARE(part.firstPart, &part == &parts.first());
            QCOMPARE(part.lastPart, &part == &parts.last());
            // A line of this code is at most 31 units with its break, so 40 leaves room for one
            // line beyond the most.
            QVERIFY(part.end - part.start <= Most + 40);
            lines.append(reply.sliced(part.start, part.end - part.start));
        }
        QCOMPARE(lines.join(u'\n'), code);
    }
};

QTEST_MAIN(TestReplyPieces)
#include "tst_replypieces.moc"
