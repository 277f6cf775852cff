/*
 * Checks SnippetModel both as a Qt list model and as the store of snippets that are addressed by
 * id. Each test attaches a QAbstractItemModelTester before the first add, so a breach of the model
 * rules during later changes fails the test as well. add hands out the id that the text, status
 * and removal calls take, whereas the role reads go by row. The spies are made after the set-up,
 * so their counts cover only the changes under test.
 */
#include "reading/snippetmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

// A blockRow of 0 or more makes a paragraph's snippet; the default -1 makes one tied to no row.
Snippet make(const QString &source, int blockRow = -1, const QString &status = Snippet::Translating)
{
    Snippet s;
    s.source = source;
    s.status = status;
    s.paragraph = blockRow >= 0;
    s.blockRow = blockRow;
    return s;
}

} // namespace

class TestSnippetModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rolesAndIds()
    {
        SnippetModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QHash<int, QByteArray> roles = model.roleNames();
        // Pins the first and the seventh role to their numbers, so moving a role in the enum shows
        // up here.
        QCOMPARE(roles.value(Qt::UserRole + 1), QByteArray("snippetId"));
        QCOMPARE(roles.value(Qt::UserRole + 7), QByteArray("blockRow"));

        QCOMPARE(model.add(make(QStringLiteral("a"))), 1);
        QCOMPARE(model.add(make(QStringLiteral("b"), 4)), 2);
        const QModelIndex second = model.index(1);
        QCOMPARE(model.data(second, SnippetModel::SnippetIdRole).toInt(), 2);
        QCOMPARE(model.data(second, SnippetModel::SourceRole).toString(), QStringLiteral("b"));
        QCOMPARE(model.data(second, SnippetModel::ParagraphRole).toBool(), true);
        QCOMPARE(model.data(second, SnippetModel::BlockRowRole).toInt(), 4);
        QVERIFY(!model.data(second, Qt::DisplayRole).isValid());
        // With two snippets there is no row 5, so data is asked with an invalid index and has to
        // answer with an invalid value.
        QVERIFY(!model.data(model.index(0).sibling(5, 0), SnippetModel::SourceRole).isValid());
        QCOMPARE(model.rowCount(second), 0);

        // Ids are never reused, also after clearing.
        model.remove(1);
        // An id that was never given out is ignored.
        model.remove(42);
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        // Ids 1 and 2 were given out, so the next is 3 although the model is empty.
        QCOMPARE(model.add(make(QStringLiteral("c"))), 3);
    }

    void changesAreAnnouncedOnlyWhenSomethingChanged()
    {
        SnippetModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const int id = model.add(make(QStringLiteral("a")));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.appendText(id, QStringLiteral("Hal"));
        model.appendText(id, QString());
        model.appendText(99, QStringLiteral("x"));
        model.appendText(id, QStringLiteral("lo"));
        // Four calls, two signals: the empty text and the unknown id 99 change nothing and stay
        // silent.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.last().at(2).value<QList<int>>(), QList<int> { SnippetModel::TextRole });
        QCOMPARE(model.snippet(id)->text, QStringLiteral("Hallo"));
        // Setting the text and status the snippet already has must not be announced either.
        model.setText(id, QStringLiteral("Hallo"));
        model.setStatus(id, Snippet::Translating, QString());
        QCOMPARE(changed.count(), 2);
        model.setStatus(id, Snippet::Failed, QStringLiteral("why"));
        QCOMPARE(changed.count(), 3);
        QCOMPARE(model.data(model.index(0), SnippetModel::ErrorRole).toString(), QStringLiteral("why"));
    }

    void detachingCutsEveryTie()
    {
        SnippetModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const int withText = model.add(make(QStringLiteral("a"), 2));
        const int withoutText = model.add(make(QStringLiteral("b"), 2));
        const int failed = model.add(make(QStringLiteral("c"), 3, Snippet::Failed));
        const int alone = model.add(make(QStringLiteral("d")));
        model.appendText(withText, QStringLiteral("text"));
        model.setStatus(failed, Snippet::Failed, QStringLiteral("kept"));
        QCOMPARE(model.idsForRow(2), (QList<int> { withText, withoutText }));
        QVERIFY(model.hasRowTie(3));
        // The snippet without a paragraph carries -1 as its row, which means no tie and must not
        // match as if it were one.
        QVERIFY(!model.hasRowTie(-1));
        QVERIFY(model.idsForRow(-1).isEmpty());

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.detachParagraphs();
        // One signal for each of the three tied snippets; the one without a row is left alone.
        QCOMPARE(changed.count(), 3);
        // A translation cut off by detaching counts as done if some text had arrived, and as
        // failed with no error text if none had. One that had failed before keeps its error.
        QCOMPARE(model.snippet(withText)->status, Snippet::Done);
        QCOMPARE(model.snippet(withoutText)->status, Snippet::Failed);
        QVERIFY(model.snippet(withoutText)->error.isEmpty());
        QCOMPARE(model.snippet(failed)->error, QStringLiteral("kept"));
        QCOMPARE(model.snippet(alone)->status, Snippet::Translating);
        QVERIFY(!model.hasRowTie(2) && !model.hasRowTie(3));
        // It is still a paragraph's snippet, only without a row.
        QVERIFY(model.snippet(withText)->paragraph);
    }
};

QTEST_GUILESS_MAIN(TestSnippetModel)
#include "tst_snippetmodel.moc"
