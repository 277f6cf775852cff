/*
 * Exercises SubtreeProxyModel, which shows the rows below one source index as a model of their
 * own. Most tests build the same small tree with makeTree(), pick a root by name with find(), and
 * compare the proxy with a one-line text from shape(). A QAbstractItemModelTester attached to the
 * proxy checks in many of them that its signals and indexes stay consistent through each change.
 * The last test puts a QFileSystemModel underneath, where rows arrive asynchronously.
 */
#include "ui/subtreeproxymodel.h"

#include "testwaits.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

namespace {

// a
// ├ a1
// │ ├ a1x
// │ └ a1y
// └ a2
// b
// └ b1
QStandardItemModel *makeTree(QObject *parent)
{
    // The parent is a safety net for checks that return early; otherwise the tests delete the
    // model themselves. Items belong to the model once they are appended.
    auto *model = new QStandardItemModel(parent);
    auto *a = new QStandardItem(QStringLiteral("a"));
    auto *a1 = new QStandardItem(QStringLiteral("a1"));
    a1->appendRow(new QStandardItem(QStringLiteral("a1x")));
    a1->appendRow(new QStandardItem(QStringLiteral("a1y")));
    a->appendRow(a1);
    a->appendRow(new QStandardItem(QStringLiteral("a2")));
    auto *b = new QStandardItem(QStringLiteral("b"));
    b->appendRow(new QStandardItem(QStringLiteral("b1")));
    model->appendRow(a);
    model->appendRow(b);
    return model;
}

QModelIndex find(const QAbstractItemModel *model, const QString &name, const QModelIndex &parent = {})
{
    // Looks at a row first and then at everything below it, in column 0 only, and returns the
    // first match or an invalid index. The result is a plain index that a change to the model may
    // invalidate, so the tests look names up again after each change.
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex i = model->index(r, 0, parent);
        if (i.data().toString() == name)
            return i;
        const QModelIndex below = find(model, name, i);
        if (below.isValid())
            return below;
    }
    return {};
}

// The names of the proxy's tree, depth first, children in brackets.
QString shape(const QAbstractItemModel *model, const QModelIndex &parent = {})
{
    QStringList parts;
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex i = model->index(r, 0, parent);
        QString part = i.data().toString();
        // Leaves get no brackets, so item a with its children reads "a[a1[a1x a1y] a2]". An empty
        // model gives an empty string.
        if (model->rowCount(i) > 0)
            part += QLatin1Char('[') + shape(model, i) + QLatin1Char(']');
        parts.append(part);
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestSubtreeProxyModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsTheSubtreeOfItsRoot_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no root: the whole model") << QString() << "a[a1[a1x a1y] a2] b[b1]";
        QTest::newRow("top-level root") << "a"
                                        << "a1[a1x a1y] a2";
        QTest::newRow("nested root") << "a1"
                                     << "a1x a1y";
        QTest::newRow("leaf root") << "b1"
                                   << "";
    }
    void showsTheSubtreeOfItsRoot()
    {
        QFETCH(QString, root);
        QFETCH(QString, expected);
        auto *source = makeTree(this);
        SubtreeProxyModel proxy;
        // Attached before the source is set, so the resets caused by the source and the root are
        // checked too.
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setSourceModel(source);
        if (!root.isEmpty())
            proxy.setRootIndex(find(source, root));
        QCOMPARE(shape(&proxy), expected);
        // Top-level rows have no parent; the mapping goes both ways.
        for (int r = 0; r < proxy.rowCount(); ++r) {
            const QModelIndex top = proxy.index(r, 0);
            QVERIFY(!top.parent().isValid());
            const QModelIndex source = proxy.mapToSource(top);
            // With root a, proxy row 1 is a2: its source parent is a, although its proxy parent is
            // invalid, and mapping it back gives row 1 again.
            QCOMPARE(source.parent(), root.isEmpty() ? QModelIndex() : proxy.rootIndex());
            QCOMPARE(proxy.mapFromSource(source), top);
        }
        // The proxy and the tester are still alive here, so they also go through the loss of their
        // source.
        delete source;
    }

    void outsideIndexesMapToNothing()
    {
        QStandardItemModel *source = makeTree(this);
        SubtreeProxyModel proxy;
        proxy.setSourceModel(source);
        proxy.setRootIndex(find(source, "a"));
        QVERIFY(!proxy.mapFromSource(find(source, "b1")).isValid());
        // The root itself has no index in the proxy; it is what the invalid parent index stands
        // for.
        QVERIFY(!proxy.mapFromSource(find(source, "a")).isValid());
        QVERIFY(proxy.mapFromSource(find(source, "a1x")).isValid());
        // An index of another model is not taken as a root.
        QStandardItemModel other;
        other.appendRow(new QStandardItem(QStringLiteral("x")));
        proxy.setRootIndex(other.index(0, 0));
        // A refused root counts as no root, so the whole model shows. This differs from a root
        // that was set and then lost, which leaves the proxy empty.
        QVERIFY(!proxy.rootIndex().isValid());
        QCOMPARE(shape(&proxy), QStringLiteral("a[a1[a1x a1y] a2] b[b1]"));
        delete source;
    }

    // Declarative code may set the root before the model.
    void rootSetBeforeTheModelIsKept()
    {
        QStandardItemModel *source = makeTree(this);
        SubtreeProxyModel proxy;
        // The proxy has no source yet to compare the index with, so it has to hold on to the root
        // until setSourceModel() supplies the model it belongs to.
        proxy.setRootIndex(find(source, "a1"));
        proxy.setSourceModel(source);
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(shape(&proxy), QStringLiteral("a1x a1y"));
        // A root of another model does not survive a change of model.
        QStandardItemModel other;
        proxy.setSourceModel(&other);
        QVERIFY(!proxy.rootIndex().isValid());
        // The other model is declared after the proxy and so destroyed before it; detaching first
        // leaves the proxy with no source at that point.
        proxy.setSourceModel(nullptr);
        delete source;
    }

    // Inserts and removals below the root reach the proxy at the right
    // place; those elsewhere do not reach it at all.
    void forwardsChangesInsideOnly()
    {
        QStandardItemModel *source = makeTree(this);
        SubtreeProxyModel proxy;
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setSourceModel(source);
        proxy.setRootIndex(find(source, "a"));
        // The spies start after the root is set, so their counts cover only the edits below.
        QSignalSpy inserted(&proxy, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&proxy, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&proxy, &QAbstractItemModel::dataChanged);

        // Neither b nor b1 lies under root a, so the new row and the new text must cause no signal
        // from the proxy.
        source->itemFromIndex(find(source, "b"))->appendRow(new QStandardItem(QStringLiteral("b2")));
        source->itemFromIndex(find(source, "b1"))->setText(QStringLiteral("b1!"));
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(changed.size(), 0);

        source->itemFromIndex(find(source, "a"))->insertRow(0, new QStandardItem(QStringLiteral("a0")));
        QCOMPARE(inserted.size(), 1);
        // A row inserted directly under the root is reported with an invalid parent, because the
        // root is the proxy's top level. The row number is the same as in the source.
        QVERIFY(!inserted.at(0).at(0).value<QModelIndex>().isValid());
        QCOMPARE(inserted.at(0).at(1).toInt(), 0);
        source->itemFromIndex(find(source, "a1"))->appendRow(new QStandardItem(QStringLiteral("a1z")));
        QCOMPARE(inserted.size(), 2);
        // Deeper down, the parent is the proxy's own index for a1, not an invalid one.
        QCOMPARE(inserted.at(1).at(0).value<QModelIndex>().data().toString(), QStringLiteral("a1"));
        QCOMPARE(shape(&proxy), QStringLiteral("a0 a1[a1x a1y a1z] a2"));

        source->itemFromIndex(find(source, "a1x"))->setText(QStringLiteral("a1x!"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>().data().toString(), QStringLiteral("a1x!"));

        const QModelIndex a1 = find(source, "a1");
        // Row 0 of a1 is the item just renamed to "a1x!", so a1y and a1z remain.
        source->removeRow(0, a1);
        QCOMPARE(removed.size(), 1);
        source->removeRow(0, find(source, "b"));
        // Removing b1 from b happens outside the root, so the count stays at 1.
        QCOMPARE(removed.size(), 1);
        QCOMPARE(shape(&proxy), QStringLiteral("a0 a1[a1y a1z] a2"));
        delete source;
    }

    // When the root or one of its ancestors leaves the source, the proxy is
    // empty (not the whole model) until a new root is set.
    void losingTheRootEmptiesTheProxy_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("removed");
        QTest::newRow("the root") << "a1"
                                  << "a1";
        QTest::newRow("an ancestor") << "a1"
                                     << "a";
    }
    void losingTheRootEmptiesTheProxy()
    {
        QFETCH(QString, root);
        QFETCH(QString, removed);
        QStandardItemModel *source = makeTree(this);
        SubtreeProxyModel proxy;
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setSourceModel(source);
        proxy.setRootIndex(find(source, root));
        // Created after setRootIndex(), so only the reset caused by the removal is counted.
        QSignalSpy resets(&proxy, &QAbstractItemModel::modelReset);
        const QModelIndex gone = find(source, removed);
        source->removeRow(gone.row(), gone.parent());
        QCOMPARE(resets.size(), 1);
        // The source still has rows at this point: a and b when a1 was removed, b alone when a
        // was. A proxy that took its lost root for no root would show them.
        QCOMPARE(proxy.rowCount(), 0);
        QVERIFY(!proxy.hasChildren());
        proxy.setRootIndex(find(source, "b"));
        QCOMPARE(shape(&proxy), QStringLiteral("b1"));
        // A reset of the source drops a root the same way.
        source->clear();
        QCOMPARE(proxy.rowCount(), 0);
        delete source;
    }

    // Sorting the source keeps the proxy's persistent indexes on their items.
    void followsLayoutChanges()
    {
        QStandardItemModel *source = makeTree(this);
        // A third child makes the order telling: a1x, a1y, a10 becomes a1y, a1x, a10 when sorted
        // downwards, as "y" is above "x" and letters are above digits.
        source->itemFromIndex(find(source, "a1"))->appendRow(new QStandardItem(QStringLiteral("a10")));
        SubtreeProxyModel proxy;
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setSourceModel(source);
        proxy.setRootIndex(find(source, "a1"));
        const QPersistentModelIndex y(proxy.index(1, 0));
        QCOMPARE(y.data().toString(), QStringLiteral("a1y"));
        // The sort reaches every level, so the root moves as well: a1 goes from row 0 to row 1
        // under a. The proxy must follow its root and also remap the persistent index, whose row
        // changes from 1 to 0.
        source->sort(0, Qt::DescendingOrder);
        QCOMPARE(shape(&proxy), QStringLiteral("a1y a1x a10"));
        QVERIFY(y.isValid());
        QCOMPARE(y.row(), 0);
        QCOMPARE(y.data().toString(), QStringLiteral("a1y"));
        delete source;
    }

    // The case it exists for: one folder of a file-system model, filled as
    // the model reads the disk.
    void showsOneFolderOfTheDisk()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("inner/deeper")));
        for (const char *name : { "one.pdf", "inner/two.pdf" }) {
            QFile f(dir.filePath(QLatin1String(name)));
            // Opening for writing is enough to create an empty file; it is closed when f goes out
            // of scope.
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QFileSystemModel fs;
        fs.setNameFilters({ QStringLiteral("*.pdf") });
        // Files that do not match the filter are hidden rather than shown disabled. Folders are
        // listed in spite of the name filter, which is why inner is expected below.
        fs.setNameFilterDisables(false);
        SubtreeProxyModel proxy;
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setSourceModel(&fs);
        const QModelIndex root = fs.setRootPath(dir.path());
        proxy.setRootIndex(root);
        // setRootPath() returns before the folder has been read, so the proxy may start empty and
        // fill up as the source inserts rows.
        QVERIFY(QTest::qWaitFor([&] { return proxy.rowCount() == 2; }, TestWaits::SlowMs));
        QStringList names;
        for (int r = 0; r < proxy.rowCount(); ++r)
            names.append(proxy.index(r, 0).data().toString());
        // The order of the rows is not under test, so the names are sorted before the comparison.
        names.sort();
        QCOMPARE(names, (QStringList { QStringLiteral("inner"), QStringLiteral("one.pdf") }));
        const QModelIndex inner = proxy.mapFromSource(fs.index(dir.filePath(QStringLiteral("inner"))));
        QVERIFY(inner.isValid());
        // In the source, inner sits under the temporary folder; in the proxy it is a top-level
        // row.
        QVERIFY(!inner.parent().isValid());
        QCOMPARE(fs.filePath(proxy.mapToSource(inner)), dir.filePath(QStringLiteral("inner")));
        // The file-system model reads a folder on demand, and the proxy has to pass the request
        // on. The two rows awaited next are deeper and two.pdf.
        if (proxy.canFetchMore(inner))
            proxy.fetchMore(inner);
        QVERIFY(QTest::qWaitFor([&] { return proxy.rowCount(inner) == 2; }, TestWaits::SlowMs));
        // A file that appears later shows under its folder.
        QFile late(dir.filePath(QStringLiteral("inner/three.pdf")));
        QVERIFY(late.open(QIODevice::WriteOnly));
        late.close();
        // Nothing is fetched again here: the source notices the new file by watching the folder,
        // and the proxy forwards the insertion.
        QVERIFY(QTest::qWaitFor([&] { return proxy.rowCount(inner) == 3; }, TestWaits::SlowMs));
    }
};

QTEST_MAIN(TestSubtreeProxyModel)
#include "tst_subtreeproxymodel.moc"
