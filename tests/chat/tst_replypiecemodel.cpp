#include "chat/chatmodel.h"
#include "chat/markdownrenderer.h"
#include "chat/replypiecemodel.h"

#include "chat/chatcontent.h"

#include <QAbstractItemModelTester>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include "testwaits.h"

using namespace Qt::StringLiterals;

// A streaming reply's pieces as a view shows them: the rows are the pieces
// near the view, the text is read from its source and never held.
class TestReplyPieceModel : public QObject
{
    Q_OBJECT

    static QString paragraphs(int count)
    {
        QString text;
        for (int i = 0; i < count; ++i)
            text += QStringLiteral("Paragraph %1 says that sleep helps the recall of pairs, night after night.\n\n")
                        .arg(i);
        return text;
    }

    // Rows 0 and 1 of a chat: a question, and a reply streaming in.
    struct Chat
    {
        ChatModel rows;
        MarkdownRenderer renderer;
        ReplyPieceModel pieces;
        Chat()
        {
            rows.append(QStringLiteral("user"), QStringLiteral("Go on."), ChatRow::Done);
            rows.append(QStringLiteral("assistant"), QString(), ChatRow::Streaming);
            pieces.setRenderer(&renderer);
            pieces.setLayoutWidth(400);
            pieces.setRows(&rows);
            pieces.setRow(1);
        }
        // The rows the window has after its deferred update.
        int shownRows()
        {
            QTest::qWait(0);
            QCoreApplication::processEvents();
            return pieces.rowCount();
        }
    };

    // Row 0 of a chat: a finished reply, shown as its typed items.
    struct Finished
    {
        ChatModel rows;
        MarkdownRenderer renderer;
        ReplyPieceModel pieces;
        explicit Finished(const QString &reply)
        {
            rows.append(QStringLiteral("assistant"), reply, ChatRow::Done);
            pieces.setRenderer(&renderer);
            pieces.setTyped(true);
            pieces.setLayoutWidth(400);
            pieces.setRows(&rows);
            pieces.setRow(0);
        }
        // The rows near a view of the band [top, top + 900).
        QList<QModelIndex> rowsAt(qreal top)
        {
            pieces.setView(top, top + 900);
            QTest::qWait(0);
            QCoreApplication::processEvents();
            QList<QModelIndex> shown;
            for (int row = 0; row < pieces.rowCount(); ++row)
                shown.append(pieces.index(row));
            return shown;
        }
    };

    // The text of highlighted code, without its markup.
    static QString plain(QString html)
    {
        static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
        return html.remove(tags)
            .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    }

private Q_SLOTS:
    void init() { QStandardPaths::setTestModeEnabled(true); }

    // However long a finished reply, only its items near the view are rows,
    // each of its own type, rendered when it becomes one.
    void finishedReplyMakesOnlyTheItemsNearTheView()
    {
        QString reply;
        for (int i = 0; reply.size() < 1024 * 1024; ++i)
            reply += QStringLiteral("Part %1 says that $r_i = k_i / n$ holds.\n\n```python\nx = %1\n```\n"
                                    "$$\\frac{%1}{2}$$\n\n")
                         .arg(i);
        Finished chat(reply);
        QAbstractItemModelTester tester(&chat.pieces, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(chat.pieces.pieceCount() > 3 * 10000);
        for (const qreal top : { qreal(0), chat.pieces.contentHeight() / 2, chat.pieces.contentHeight() - 900 }) {
            const QList<QModelIndex> rows = chat.rowsAt(top);
            QVERIFY2(!rows.isEmpty() && rows.size() <= 60, qPrintable(QString::number(rows.size())));
            QSet<QString> types;
            for (const QModelIndex &index : rows) {
                const QString type = index.data(ReplyPieceModel::TypeRole).toString();
                types.insert(type);
                if (type == u"text")
                    QVERIFY(index.data(ReplyPieceModel::HtmlRole).toString().contains(QStringLiteral(" says that ")));
                else if (type == u"code")
                    QVERIFY(plain(index.data(ReplyPieceModel::HtmlRole).toString()).startsWith(QStringLiteral("x = ")));
                else
                    QVERIFY(index.data(ReplyPieceModel::SourceRole).toString().startsWith(QStringLiteral("\\frac{")));
            }
            QCOMPARE(types, (QSet<QString> { u"text"_s, u"code"_s, u"math"_s }));
        }
    }

    // A long code block is one item cut into parts, each highlighted on its
    // own, going on from the scan of the parts before it (a comment may run
    // over a cut); its first part carries the whole block for copying.
    void longCodeBlockIsHighlightedAPartAtATime()
    {
        QString code;
        for (int i = 0; code.size() < 200 * 1024; ++i)
            code += QStringLiteral("/* step %1 goes\n   on here */ int v%1 = %1;\n").arg(i);
        code.chop(1);
        Finished chat(QStringLiteral("```cpp\n") + code + QStringLiteral("\n```"));
        QVERIFY(chat.pieces.pieceCount() > 40);
        QMap<int, QString> parts;
        int startsInComment = 0;
        for (qreal top = 0; top < chat.pieces.contentHeight(); top += 900) {
            for (const QModelIndex &index : chat.rowsAt(top)) {
                const int piece = index.data(ReplyPieceModel::PieceRole).toInt();
                const QString html = index.data(ReplyPieceModel::HtmlRole).toString();
                QCOMPARE(index.data(ReplyPieceModel::TypeRole).toString(), u"code"_s);
                QCOMPARE(index.data(ReplyPieceModel::FirstPartRole).toBool(), piece == 0);
                QCOMPARE(index.data(ReplyPieceModel::LastPartRole).toBool(), piece == chat.pieces.pieceCount() - 1);
                QCOMPARE(index.data(ReplyPieceModel::SourceRole).toString(), piece == 0 ? code : QString());
                // Never the whole block at once.
                QVERIFY2(
                    plain(html).size() <= ChatContent::PieceMaxLength + 40, qPrintable(QString::number(html.size())));
                QCOMPARE(plain(html), chat.pieces.pieceSource(piece));
                if (chat.pieces.pieceSource(piece).startsWith(QStringLiteral("   on here */"))) {
                    QVERIFY2(html.startsWith(QStringLiteral("<span style=\"color:#7a7a7a\">   on here */</span>")),
                        qPrintable(html.left(80)));
                    ++startsInComment;
                }
                parts.insert(piece, plain(html));
            }
        }
        QCOMPARE(parts.size(), chat.pieces.pieceCount());
        QCOMPARE(parts.values().join(u'\n'), code);
        QVERIFY(startsInComment > 0);
    }

    // The pieces settled from a growing reply hold all of it, in order, and
    // the chunks of the reply's row tell the model its text changed.
    void piecesHoldTheWholeReply()
    {
        Chat chat;
        QAbstractItemModelTester tester(&chat.pieces, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(&chat.pieces, &ReplyPieceModel::textChanged);
        const QString text = paragraphs(400);
        for (qsizetype at = 0; at < text.size(); at += 1700) {
            chat.rows.appendToLast(text.mid(at, 1700));
            chat.pieces.refresh();
        }
        // Told at most once a frame, not at every chunk.
        QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), TestWaits::SlowMs);
        QVERIFY2(changed.size() < 10, qPrintable(QString::number(changed.size())));
        QVERIFY(chat.pieces.pieceCount() > 4);
        QString joined;
        for (int i = 0; i < chat.pieces.pieceCount(); ++i)
            joined += chat.pieces.pieceSource(i);
        QCOMPARE(joined, text.left(chat.pieces.settledLength()));
        QVERIFY(text.size() - chat.pieces.settledLength() < 4000);
        QCOMPARE(chat.pieces.textLength(), int(text.size()));
        QVERIFY(!chat.pieces.tailHtml().isEmpty() || chat.pieces.settledLength() == text.size());
    }

    // Only the pieces that overlap the band are rows, whatever the length.
    void rowsAreThePiecesInTheBand_data()
    {
        QTest::addColumn<qreal>("top");
        QTest::addColumn<qreal>("bottom");
        QTest::newRow("the top") << qreal(0) << qreal(600);
        QTest::newRow("the middle") << qreal(40000) << qreal(40600);
        QTest::newRow("past the end") << qreal(1e9) << qreal(1e9 + 600);
        QTest::newRow("an empty band") << qreal(500) << qreal(500);
    }
    void rowsAreThePiecesInTheBand()
    {
        QFETCH(qreal, top);
        QFETCH(qreal, bottom);
        Chat chat;
        QAbstractItemModelTester tester(&chat.pieces, QAbstractItemModelTester::FailureReportingMode::QtTest);
        chat.rows.appendToLast(paragraphs(10000));
        chat.pieces.setLayoutWidth(400);
        chat.pieces.refresh();
        chat.pieces.setView(top, bottom);
        const int shown = chat.shownRows();
        QVERIFY(chat.pieces.pieceCount() > 100);
        QVERIFY2(shown <= 4, qPrintable(QString::number(shown)));
        QCOMPARE(shown > 0, bottom > top && top < chat.pieces.contentHeight());
        for (int row = 0; row < shown; ++row) {
            const QModelIndex index = chat.pieces.index(row);
            const qreal pieceTop = index.data(ReplyPieceModel::TopRole).toReal();
            QVERIFY(pieceTop < bottom);
            if (row > 0)
                QVERIFY(pieceTop > top);
            QVERIFY(index.data(ReplyPieceModel::HtmlRole).toString().contains(QStringLiteral("Paragraph")));
        }
    }

    // A measured height moves the pieces after it and the whole height.
    void measuredHeightsPlaceThePiecesAfter()
    {
        Chat chat;
        chat.rows.appendToLast(paragraphs(200));
        chat.pieces.setLayoutWidth(400);
        chat.pieces.refresh();
        chat.pieces.setView(0, 2000);
        QVERIFY(chat.shownRows() >= 2);
        const qreal before = chat.pieces.contentHeight();
        const qreal secondTop = chat.pieces.index(1).data(ReplyPieceModel::TopRole).toReal();
        chat.pieces.setPieceHeight(0, secondTop + 2000);
        chat.shownRows();
        QCOMPARE(chat.pieces.contentHeight(), before + 2000);
        QCOMPARE(chat.pieces.index(0).data(ReplyPieceModel::PieceRole).toInt(), 0);
        // The band now holds only the first piece.
        QCOMPARE(chat.pieces.rowCount(), 1);
    }

    // The rows shown keep the heights their items report when the width
    // changes, even when an item took the new width and reported before the
    // model heard of it; the rows after a piece that takes a new height move
    // at once, not at the window's next update, which may come after a frame.
    void shownRowsFollowTheirItemsAtOnce()
    {
        Chat chat;
        chat.rows.appendToLast(paragraphs(200));
        chat.pieces.refresh();
        chat.pieces.setView(0, 2000);
        QVERIFY(chat.shownRows() >= 2);
        const auto secondTop = [&chat] { return chat.pieces.index(1).data(ReplyPieceModel::TopRole).toReal(); };
        chat.pieces.setPieceHeight(0, 300);
        chat.pieces.setLayoutWidth(500);
        QCOMPARE(secondTop(), qreal(300));

        QSignalSpy moved(&chat.pieces, &QAbstractItemModel::dataChanged);
        chat.pieces.setPieceHeight(0, 340);
        QCOMPARE(secondTop(), qreal(340));
        const bool secondMoved = std::any_of(moved.cbegin(), moved.cend(), [](const QList<QVariant> &change) {
            return change.at(0).toModelIndex().row() <= 1 && change.at(1).toModelIndex().row() >= 1
                && change.at(2).value<QList<int>>().contains(ReplyPieceModel::TopRole);
        });
        QVERIFY(secondMoved);
    }

    // A view not laid out yet makes no piece: it would be laid out at no
    // width, and again at its own at once.
    void noRowsBeforeTheViewHasAWidth()
    {
        ChatModel rows;
        MarkdownRenderer renderer;
        ReplyPieceModel pieces;
        rows.append(QStringLiteral("assistant"), paragraphs(300), ChatRow::Streaming);
        pieces.setRenderer(&renderer);
        pieces.setRows(&rows);
        pieces.setRow(0);
        pieces.setView(0, 900);
        pieces.refresh();
        QVERIFY(pieces.pieceCount() > 1);
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(pieces.rowCount(), 0);
        pieces.setLayoutWidth(400);
        QTRY_VERIFY_WITH_TIMEOUT(pieces.rowCount() > 0, TestWaits::SlowMs);
    }

    // A reply replaced by another (a retried turn, a new session's row) is
    // cut again from its start.
    void aReplacedTextStartsAgain()
    {
        Chat chat;
        chat.rows.appendToLast(paragraphs(100));
        chat.pieces.refresh();
        QVERIFY(chat.pieces.pieceCount() > 0);
        chat.rows.removeLast(1);
        chat.rows.append(QStringLiteral("assistant"), QStringLiteral("Short."), ChatRow::Done);
        chat.pieces.refresh();
        QCOMPARE(chat.pieces.pieceCount(), 0);
        QVERIFY(chat.pieces.tailHtml().contains(QStringLiteral("Short.")));
    }

    // The reply's text is not held between refreshes: a copy kept would make
    // the next chunk copy the whole reply.
    void theTextIsNotHeld()
    {
        Chat chat;
        chat.rows.appendToLast(paragraphs(300));
        chat.pieces.setView(0, 600);
        chat.pieces.refresh();
        chat.shownRows();
        QVERIFY(chat.pieces.rowCount() > 0);
        QVERIFY(!chat.pieces.index(0).data(ReplyPieceModel::HtmlRole).toString().isEmpty());
        QVERIFY(chat.rows.rows().last().content.isDetached());
    }

    // A reply far larger than one refresh settles over several, with no tail
    // rendered until it is all in pieces.
    void aLongTextSettlesOverSeveralRefreshes()
    {
        Chat chat;
        QSignalSpy more(&chat.pieces, &ReplyPieceModel::moreToSettle);
        const QString text = paragraphs(40000);
        QVERIFY(text.size() > 2 * ReplyPieceModel::SettleBudget);
        chat.rows.appendToLast(text);
        chat.pieces.refresh();
        QCOMPARE(more.size(), 1);
        QVERIFY(chat.pieces.tailHtml().isEmpty());
        while (!more.isEmpty()) {
            more.clear();
            chat.pieces.refresh();
        }
        QVERIFY(text.size() - chat.pieces.settledLength() < 4000);
    }
};

QTEST_MAIN(TestReplyPieceModel)
#include "tst_replypiecemodel.moc"
