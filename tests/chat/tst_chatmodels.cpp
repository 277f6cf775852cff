#include "chat/chatmodel.h"
#include "chat/chatsessionlistmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

class TestChatModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chatRowsGrowAndEnd()
    {
        ChatModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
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
        model.appendToLast(QString());
        QCOMPARE(changed.size(), 0);
        model.appendToLast(QStringLiteral("Hel"));
        model.appendToLast(QStringLiteral("lo"));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.last().at(2).value<QList<int>>(), QList<int>({ ChatModel::ContentRole }));
        const QModelIndex last = model.index(1);
        QCOMPARE(last.data(ChatModel::ContentRole).toString(), QStringLiteral("Hello"));
        QCOMPARE(last.data(ChatModel::StatusRole).toInt(), int(ChatRow::Streaming));

        model.setLastStatus(ChatRow::Failed, QStringLiteral("HTTP 500"));
        QCOMPARE(changed.last().at(2).value<QList<int>>(), QList<int>({ ChatModel::StatusRole, ChatModel::ErrorRole }));
        QCOMPARE(last.data(ChatModel::ErrorRole).toString(), QStringLiteral("HTTP 500"));
        QCOMPARE(model.index(0).data(ChatModel::RoleRole).toString(), QStringLiteral("user"));
        QVERIFY(!model.index(0).data(Qt::DisplayRole).isValid());
        QVERIFY(!model.data(model.index(5), ChatModel::ContentRole).isValid());
        QCOMPARE(model.rowCount(model.index(0)), 0);

        model.clear();
        QCOMPARE(reset.size(), 1);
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
};

QTEST_MAIN(TestChatModels)
#include "tst_chatmodels.moc"
