/*
 * Checks the two list models behind the chat pane by comparing the rows they hold and the signals
 * they emit. A QAbstractItemModelTester is attached to the model in each test, so a broken insert,
 * remove or reset sequence fails the test even where no comparison looks for it. The session list
 * gets a table-driven test: two row lists are written as short strings, the second replaces the
 * first through setRows, and the recorded signals are compared as one string. The order of signals
 * therefore counts as much as their content.
 */
#include "chat/chatmodel.h"
#include "chat/chatsessionlistmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

class TestChatModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Starts with an empty model, adds a finished question and a streaming answer, grows and fails
    // the answer, then empties the model. The two spies live through the whole test, so the later
    // counts are totals and not counts per step.
    void chatRowsGrowAndEnd()
    {
        ChatModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Role numbers are written out because they start one above Qt::UserRole, which is 256.
        // Reordering the roles would shift them, and comparing with the enum alone would not show
        // that.
        QCOMPARE(model.roleNames().value(257), QByteArray("role"));
        QCOMPARE(model.roleNames().value(260), QByteArray("error"));

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // Calls that address the last row do nothing without rows.
        model.appendToLast(QStringLiteral("x"));
        model.setLastStatus(ChatRow::Failed, QStringLiteral("e"));
        model.clear();
        QCOMPARE(changed.size(), 0);
        QCOMPARE(reset.size(), 0);

        QCOMPARE(model.append(QStringLiteral("user"), QStringLiteral("Q"), ChatRow::Done), 0);
        QCOMPARE(model.append(QStringLiteral("assistant"), QString(), ChatRow::Streaming), 1);
        // An empty piece of text must not announce a change, so the count stays at 0 here and
        // reaches 2 after the two real pieces.
        model.appendToLast(QString());
        QCOMPARE(changed.size(), 0);
        model.appendToLast(QStringLiteral("Hel"));
        model.appendToLast(QStringLiteral("lo"));
        QCOMPARE(changed.size(), 2);
        // Argument 2 of dataChanged is the list of roles. Growing the text names the content role
        // alone, so a view need not read the status or the error again.
        QCOMPARE(changed.last().at(2).value<QList<int>>(), QList<int>({ ChatModel::ContentRole }));
        // A plain QModelIndex may be kept here because no row is inserted or removed until clear
        // is called below.
        const QModelIndex last = model.index(1);
        QCOMPARE(last.data(ChatModel::ContentRole).toString(), QStringLiteral("Hello"));
        QCOMPARE(last.data(ChatModel::StatusRole).toInt(), int(ChatRow::Streaming));

        model.setLastStatus(ChatRow::Failed, QStringLiteral("HTTP 500"));
        QCOMPARE(changed.last().at(2).value<QList<int>>(), QList<int>({ ChatModel::StatusRole, ChatModel::ErrorRole }));
        QCOMPARE(last.data(ChatModel::ErrorRole).toString(), QStringLiteral("HTTP 500"));
        QCOMPARE(model.index(0).data(ChatModel::RoleRole).toString(), QStringLiteral("user"));
        QVERIFY(!model.index(0).data(Qt::DisplayRole).isValid());
        // Row 5 does not exist, so index returns an invalid index, and data must answer that with
        // an invalid QVariant.
        QVERIFY(!model.data(model.index(5), ChatModel::ContentRole).isValid());
        QCOMPARE(model.rowCount(model.index(0)), 0);

        model.clear();
        QCOMPARE(reset.size(), 1);
        // Unlike clear on an empty model, which stays silent above, setRows resets even when it
        // replaces nothing with nothing.
        model.setRows({});
        QCOMPARE(reset.size(), 2);
        model.setRows({ { QStringLiteral("user"), QStringLiteral("A"), ChatRow::Done, {} } });
        QCOMPARE(model.rowCount(), 1);
    }

    void sessionListAnswersIds()
    {
        ChatSessionListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QDateTime when = QDateTime::currentDateTime();
        model.setRows({ { QStringLiteral("a"), QStringLiteral("First"), when, true, 4 },
            { QStringLiteral("b"), QStringLiteral("Second"), when, false, 0 } });
        QCOMPARE(model.sessionCount(), 2);
        QCOMPARE(model.idAt(1), QStringLiteral("b"));
        // With two rows the valid range is 0 to 1. The positions just outside it, -1 and 2, give
        // an empty id.
        QCOMPARE(model.idAt(-1), QString());
        QCOMPARE(model.idAt(2), QString());
        const QHash<int, QByteArray> roles = model.roleNames();
        QCOMPARE(roles.value(257), QByteArray("sessionId"));
        QCOMPARE(roles.value(261), QByteArray("messageCount"));
        const QModelIndex first = model.index(0);
        QCOMPARE(first.data(ChatSessionListModel::SessionNameRole).toString(), QStringLiteral("First"));
        QCOMPARE(first.data(ChatSessionListModel::UpdatedAtRole).toDateTime(), when);
        QCOMPARE(first.data(ChatSessionListModel::IsActiveRole).toBool(), true);
        QCOMPARE(first.data(ChatSessionListModel::MessageCountRole).toInt(), 4);
    }

    // Rows added or taken away by id are inserted or removed, rows kept
    // announce the roles that changed; only other ids altogether reset.
    void sessionListChangesOnlyWhatDiffers_data()
    {
        QTest::addColumn<QString>("before"); // "id:name" or "id:name*" for the active one
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("expected"); // the announcements, in order

        QTest::newRow("nothing changed") << "a:A* b:B c:C"
                                         << "a:A* b:B c:C"
                                         << "";
        QTest::newRow("renamed") << "a:A* b:B c:C"
                                 << "a:A* b:Beta c:C"
                                 << "changed 1 name";
        QTest::newRow("switched") << "a:A* b:B c:C"
                                  << "a:A b:B c:C*"
                                  << "changed 0 active; changed 2 active";
        // Row numbers after an insertion or removal count in the new list. Here the row for c goes
        // in first, and then row 0 announces that it is no longer active.
        QTest::newRow("new at the end") << "a:A* b:B"
                                        << "a:A b:B c:C*"
                                        << "inserted 2-2; changed 0 active";
        // Once row 1 is gone, c has moved from row 2 to row 1, so its change is announced as row
        // 1.
        QTest::newRow("deleted in the middle") << "a:A b:B* c:C"
                                               << "a:A c:C*"
                                               << "removed 1-1; changed 1 active";
        QTest::newRow("deleted the first") << "a:A* b:B"
                                           << "b:B*"
                                           << "removed 0-0; changed 0 active";
        QTest::newRow("first list") << ""
                                    << "a:A* b:B"
                                    << "inserted 0-1";
        QTest::newRow("emptied") << "a:A* b:B"
                                 << ""
                                 << "removed 0-1";
        // The lists share no id, so nothing can be kept. An empty list on either side is
        // different: the rows above expect a plain insertion or removal there.
        QTest::newRow("another paper's") << "a:A* b:B"
                                         << "x:X* y:Y"
                                         << "reset";
        QTest::newRow("taken in before") << "a:A*"
                                         << "x:X y:Y a:A*"
                                         << "inserted 0-1";
    }

    // Fills the model with the first list, records what setRows announces for the second, then
    // reads the rows back, since correct signals alone would not prove that the data arrived.
    void sessionListChangesOnlyWhatDiffers()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, expected);
        // Turns "a:A* b:Beta" into two summaries: id a, name A, active, and id b, name Beta, not
        // active. The date and the message count are the same for every row, so they never cause
        // an announcement.
        const auto rows = [](const QString &spec) {
            QList<ChatSessionSummary> list;
            for (const QString &entry : spec.split(u' ', Qt::SkipEmptyParts)) {
                const QString name = entry.section(u':', 1);
                list.append(
                    { entry.section(u':', 0, 0), QString(name).remove(u'*'), QDateTime(), name.endsWith(u'*'), 0 });
            }
            return list;
        };
        ChatSessionListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The first list is set before the signals are connected, so filling the model is not
        // recorded.
        model.setRows(rows(before));
        QStringList said;
        connect(&model, &QAbstractItemModel::modelReset, this, [&] { said << QStringLiteral("reset"); });
        connect(&model, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int first, int last) {
            said << QStringLiteral("inserted %1-%2").arg(first).arg(last);
        });
        connect(&model, &QAbstractItemModel::rowsRemoved, this, [&](const QModelIndex &, int first, int last) {
            said << QStringLiteral("removed %1-%2").arg(first).arg(last);
        });
        connect(&model, &QAbstractItemModel::dataChanged, this,
            [&](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                // The recorded text names one row per change, so a signal that spans several rows
                // has to fail here. The failed comparison leaves the lambda, not the test
                // function.
                QCOMPARE(from, to);
                QStringList names;
                for (const int role : roles) {
                    names << (role == ChatSessionListModel::IsActiveRole    ? QStringLiteral("active")
                            : role == ChatSessionListModel::SessionNameRole ? QStringLiteral("name")
                                                                            : QString::number(role));
                }
                said << QStringLiteral("changed %1 %2").arg(from.row()).arg(names.join(u','));
            });
        model.setRows(rows(after));
        QCOMPARE(said.join(QStringLiteral("; ")), expected);
        const QList<ChatSessionSummary> wanted = rows(after);
        QCOMPARE(model.rowCount(), wanted.size());
        for (int i = 0; i < wanted.size(); ++i) {
            QCOMPARE(model.idAt(i), wanted.at(i).sessionId);
            QCOMPARE(model.index(i).data(ChatSessionListModel::SessionNameRole).toString(), wanted.at(i).sessionName);
            QCOMPARE(model.index(i).data(ChatSessionListModel::IsActiveRole).toBool(), wanted.at(i).isActive);
        }
    }
};

QTEST_MAIN(TestChatModels)
#include "tst_chatmodels.moc"
