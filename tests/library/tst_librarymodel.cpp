#include "library/librarymodel.h"

#include "libraryfixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

namespace {

QString role(const LibraryModel &model, int row, LibraryModel::Role r)
{
    return model.data(model.index(row), r).toString();
}

const QString PaperA = QString(64, QLatin1Char('a'));
const QString PaperB = QString(64, QLatin1Char('b'));

} // namespace

class TestLibraryModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void addUpdateRemove()
    {
        LibraryFixture f;
        LibraryModel &model = *f.model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy counts(&model, &LibraryModel::countChanged);
        QCOMPARE(model.count(), 0);

        const QString id = model.addPaper(QString(), PaperA, QStringLiteral("file:///papers/a.pdf"));
        QVERIFY(!id.isEmpty());
        QCOMPARE(model.count(), 1);
        QCOMPARE(counts.size(), 1);
        QCOMPARE(role(model, 0, LibraryModel::ItemIdRole), id);
        QCOMPARE(role(model, 0, LibraryModel::TitleRole), QStringLiteral("(untitled)"));
        QCOMPARE(role(model, 0, LibraryModel::ItemTypeRole), QStringLiteral("journalArticle"));
        QCOMPARE(role(model, 0, LibraryModel::PaperIdRole), PaperA);
        QCOMPARE(role(model, 0, LibraryModel::LocalPathRole), QStringLiteral("file:///papers/a.pdf"));
        QVERIFY(f.db->isDirty(QStringLiteral("p1"), id));
        QVERIFY(QDateTime::fromString(model.itemFields(id).value(QStringLiteral("dateAdded")).toString(), Qt::ISODate)
                    .isValid());

        QVERIFY(model.updateItem(id,
            { { QStringLiteral("title"), QStringLiteral("Sleep and memory") },
                { QStringLiteral("creators"), QStringList { QStringLiteral("Ann Lee"), QStringLiteral("Bo Chen") } },
                { QStringLiteral("year"), 2021 }, { QStringLiteral("tags"), QStringList { QStringLiteral("x") } } }));
        QCOMPARE(role(model, 0, LibraryModel::TitleRole), QStringLiteral("Sleep and memory"));
        QCOMPARE(role(model, 0, LibraryModel::CreatorsRole), QStringLiteral("Ann Lee, Bo Chen"));
        QCOMPARE(role(model, 0, LibraryModel::YearRole), QStringLiteral("2021"));

        // A change replaces only the keys it names.
        QVERIFY(model.updateItem(id, { { QStringLiteral("tags"), QVariantList() } }));
        const QVariantMap fields = model.itemFields(id);
        QCOMPARE(fields.value(QStringLiteral("tags")).toList(), QVariantList());
        QCOMPARE(fields.value(QStringLiteral("title")).toString(), QStringLiteral("Sleep and memory"));
        QCOMPARE(fields.value(QStringLiteral("paperId")).toString(), PaperA);

        model.removeItem(id);
        QCOMPARE(model.count(), 0);
        QVERIFY(!model.hasItem(id));
        // The tombstone keeps the last data.
        QCOMPARE(model.itemFields(id).value(QStringLiteral("title")).toString(), QStringLiteral("Sleep and memory"));
        SyncObject stored;
        QVERIFY(f.db->getObject(QStringLiteral("p1"), id, stored));
        QVERIFY(stored.deleted);

        // Writing a removed item brings it back.
        QVERIFY(model.updateItem(id, { { QStringLiteral("year"), QStringLiteral("2020") } }));
        QCOMPARE(model.count(), 1);
        QCOMPARE(role(model, 0, LibraryModel::YearRole), QStringLiteral("2020"));

        QVERIFY(
            !model.updateItem(QStringLiteral("no-such-item"), { { QStringLiteral("title"), QStringLiteral("x") } }));
        QVERIFY(model.itemFields(QStringLiteral("no-such-item")).isEmpty());
    }

    void yearText_data()
    {
        QTest::addColumn<QVariant>("year");
        QTest::addColumn<QString>("shown");
        QTest::newRow("whole number") << QVariant(1998.0) << QStringLiteral("1998");
        QTest::newRow("fraction") << QVariant(1998.5) << QStringLiteral("0");
        QTest::newRow("text") << QVariant(QStringLiteral("in press")) << QStringLiteral("in press");
        QTest::newRow("absent") << QVariant() << QString();
    }
    void yearText()
    {
        QFETCH(QVariant, year);
        QFETCH(QString, shown);
        LibraryFixture f;
        const QString id = f.model->addPaper(QStringLiteral("T"), PaperA, QString());
        if (year.isValid())
            f.model->updateItem(id, { { QStringLiteral("year"), year } });
        QCOMPARE(role(*f.model, 0, LibraryModel::YearRole), shown);
    }

    // A paper already in the project is not added a second time, whether
    // the list grew by it or read it from the file; stored paths are
    // compared as paths, whether written as file URLs or not.
    void duplicateAdd_data()
    {
        QTest::addColumn<QString>("firstPaper");
        QTest::addColumn<QString>("firstPath");
        QTest::addColumn<QString>("secondPaper");
        QTest::addColumn<QString>("secondPath");
        QTest::addColumn<bool>("same");
        const QString url = QUrl::fromLocalFile(QStringLiteral("/papers/a.pdf")).toString();
        QTest::newRow("same paper, same url") << PaperA << url << PaperA << url << true;
        QTest::newRow("same paper, moved file")
            << PaperA << url << PaperA << QStringLiteral("/elsewhere/a.pdf") << true;
        QTest::newRow("no paper id, url then path")
            << QString() << url << QString() << QStringLiteral("/papers/a.pdf") << true;
        QTest::newRow("no paper id, path then url")
            << QString() << QStringLiteral("/papers/./x/../a.pdf") << QString() << url << true;
        QTest::newRow("known paper, then same file without id") << PaperA << url << QString() << url << true;
        QTest::newRow("file without id, then the same file as a known paper")
            << QString() << url << PaperA << QStringLiteral("/papers/a.pdf") << true;
        QTest::newRow("same file, changed content") << PaperA << url << PaperB << url << false;
        QTest::newRow("other paper") << PaperA << url << PaperB << QStringLiteral("/papers/b.pdf") << false;
    }
    void duplicateAdd()
    {
        QFETCH(QString, firstPaper);
        QFETCH(QString, firstPath);
        QFETCH(QString, secondPaper);
        QFETCH(QString, secondPath);
        QFETCH(bool, same);
        LibraryFixture f;
        QAbstractItemModelTester tester(f.model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QString first = f.model->addPaper(QStringLiteral("First"), firstPaper, firstPath);
        const QString second = f.model->addPaper(QStringLiteral("Second"), secondPaper, secondPath);
        QCOMPARE(second == first, same);
        QCOMPARE(f.model->count(), same ? 1 : 2);
        QCOMPARE(f.db->objectsOfType(QStringLiteral("p1"), QStringLiteral("item"), true).size(), same ? 1 : 2);
        QCOMPARE(f.model->itemFields(first).value(QStringLiteral("title")).toString(), QStringLiteral("First"));
        f.model->reload();
        QCOMPARE(f.model->addPaper(QStringLiteral("Third"), secondPaper, secondPath), second);
        QCOMPARE(f.model->addPaper(QStringLiteral("Fourth"), firstPaper, firstPath), first);
        QCOMPARE(f.model->count(), same ? 1 : 2);
        if (!firstPaper.isEmpty())
            QCOMPARE(f.model->findByPaperId(firstPaper), first);
    }

    // An added paper joins the list as one new row, without reading every
    // item again; an item written behind the list's back since its last read
    // makes it read them all.
    void addGrowsTheList_data()
    {
        QTest::addColumn<bool>("pulledBefore");
        QTest::addColumn<int>("resets");
        QTest::addColumn<int>("count");
        QTest::newRow("only the list's own writes") << false << 0 << 3;
        QTest::newRow("an item pulled since the last read") << true << 1 << 4;
    }
    void addGrowsTheList()
    {
        QFETCH(bool, pulledBefore);
        QFETCH(int, resets);
        QFETCH(int, count);
        LibraryFixture f;
        LibraryModel &model = *f.model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.addPaper(QStringLiteral("One"), PaperA, QString());
        model.addPaper(QStringLiteral("Two"), PaperB, QString());
        if (pulledBefore) {
            SyncObject pulled;
            pulled.id = QStringLiteral("pulled-item");
            pulled.projectId = QStringLiteral("p1");
            pulled.type = QStringLiteral("item");
            pulled.data = QJsonObject { { QStringLiteral("title"), QStringLiteral("From a colleague") } };
            pulled.version = 4;
            QVERIFY(f.db->upsertFromServer(pulled));
        }
        QSignalSpy resetSpy(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy counts(&model, &LibraryModel::countChanged);
        const QString id = model.addPaper(QStringLiteral("Three"), QString(64, QLatin1Char('c')), QString());
        QVERIFY(!id.isEmpty());
        QCOMPARE(resetSpy.size(), resets);
        QCOMPARE(inserted.size(), 1 - resets);
        QCOMPARE(counts.size(), 1);
        QCOMPARE(model.count(), count);
        QVERIFY(model.hasItem(id));
        QCOMPARE(model.itemFields(id).value(QStringLiteral("title")).toString(), QStringLiteral("Three"));
        // The list read from the file holds the same items.
        model.reload();
        QCOMPARE(model.count(), count);
    }

    // The folder pane compares this with file paths.
    void localPathIsAPath()
    {
        LibraryFixture f;
        f.model->addPaper(
            QStringLiteral("A"), PaperA, QUrl::fromLocalFile(QStringLiteral("/papers/my a.pdf")).toString());
        f.model->addPaper(QStringLiteral("B"), PaperB, QStringLiteral("/papers/b.pdf"));
        QCOMPARE(f.model->localPathForPaperId(PaperA), QStringLiteral("/papers/my a.pdf"));
        QCOMPARE(f.model->localPathForPaperId(PaperB), QStringLiteral("/papers/b.pdf"));
        QCOMPARE(f.model->localPathForPaperId(QString()), QString());
        QCOMPARE(f.model->findByPaperId(QString()), QString());
        QVERIFY(!f.model->findByPaperId(PaperB).isEmpty());
    }

    // A full disk: what could not be written is reported as not written,
    // the list shows what the file holds, and the reader is told.
    void fullDiskWritesAreReported()
    {
        LibraryFixture f;
        LibraryModel &model = *f.model;
        const QString first = model.addPaper(QStringLiteral("First"), PaperA, QString());
        const QString second = model.addPaper(QStringLiteral("Second"), PaperB, QString());
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        QSqlQuery pragma(QSqlDatabase::database(f.db->connectionName()));
        QVERIFY(pragma.exec(QStringLiteral("PRAGMA page_count")) && pragma.next());
        const qint64 pages = pragma.value(0).toLongLong();
        QVERIFY(pragma.exec(QStringLiteral("PRAGMA max_page_count=%1").arg(pages)));
        pragma.finish();
        const QString unsaved = QStringLiteral("A change could not be saved: the library file could not be written. "
                                               "Free some disk space, then make the change again.");
        const QString abstract(300 * 1024, QLatin1Char('x'));

        QVERIFY(!model.updateItem(first, { { QStringLiteral("abstract"), abstract } }));
        QVERIFY(!model.itemFields(first).contains(QStringLiteral("abstract")));
        QCOMPARE(f.sync->notice(), unsaved);
        f.sync->dismissNotice();

        // Several items at once: all of them or none.
        QCOMPARE(model.updateItems({ first, second }, { { QStringLiteral("abstract"), abstract } }), 0);
        QVERIFY(!model.itemFields(first).contains(QStringLiteral("abstract")));
        QVERIFY(!model.itemFields(second).contains(QStringLiteral("abstract")));
        QCOMPARE(f.sync->notice(), unsaved);
        f.sync->dismissNotice();

        QCOMPARE(model.addPaper(abstract, QString(64, QLatin1Char('c')), QString()), QString());
        QCOMPARE(model.count(), 2);
        QCOMPARE(f.sync->notice(), unsaved);

        QVERIFY(pragma.exec(QStringLiteral("PRAGMA max_page_count=1073741823")));
        QVERIFY(model.updateItem(first, { { QStringLiteral("abstract"), abstract } }));
        QCOMPARE(model.itemFields(first).value(QStringLiteral("abstract")).toString(), abstract);
    }

    void noCurrentProject()
    {
        LibraryFixture f(QStringList {});
        QVERIFY(f.projects->currentId().isEmpty());
        QSignalSpy counts(f.model.get(), &LibraryModel::countChanged);
        QCOMPARE(f.model->addPaper(QStringLiteral("A"), PaperA, QStringLiteral("/a.pdf")), QString());
        QCOMPARE(counts.size(), 0);
        QCOMPARE(f.db->allProjectIds(), QStringList {});
    }

    void projectSwitchAndSync()
    {
        LibraryFixture f;
        LibraryModel &model = *f.model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QString inP1 = model.addPaper(QStringLiteral("One"), PaperA, QString());

        f.projects->selectProject(QStringLiteral("p2"));
        QCOMPARE(model.count(), 0);
        QCOMPARE(model.findByPaperId(PaperA), QString());
        QVERIFY(model.itemFields(inP1).isEmpty());
        QVERIFY(!model.updateItem(inP1, { { QStringLiteral("title"), QStringLiteral("leak") } }));
        model.removeItem(inP1);
        // Adding the same paper here is no duplicate: it is another project.
        const QString inP2 = model.addPaper(QStringLiteral("Two"), PaperA, QString());
        QVERIFY(inP2 != inP1);
        QCOMPARE(model.count(), 1);

        f.projects->selectProject(QStringLiteral("p1"));
        QCOMPARE(model.count(), 1);
        QCOMPARE(role(model, 0, LibraryModel::ItemIdRole), inP1);
        QCOMPARE(role(model, 0, LibraryModel::TitleRole), QStringLiteral("One"));

        // A pulled object shows after the sync of its own project only.
        SyncObject pulled;
        pulled.id = QStringLiteral("pulled-item");
        pulled.projectId = QStringLiteral("p1");
        pulled.type = QStringLiteral("item");
        pulled.data = QJsonObject { { QStringLiteral("title"), QStringLiteral("From a colleague") },
            { QStringLiteral("paperId"), PaperB } };
        pulled.version = 4;
        f.db->upsertFromServer(pulled);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        Q_EMIT f.sync->projectSynced(QStringLiteral("p2"));
        QCOMPARE(resets.size(), 0);
        QCOMPARE(model.count(), 1);
        // The items are read on a worker thread; the list shows them after.
        Q_EMIT f.sync->projectSynced(QStringLiteral("p1"));
        QCOMPARE(resets.size(), 0);
        QTRY_COMPARE(resets.size(), 1);
        QCOMPARE(model.count(), 2);
        QCOMPARE(role(model, 1, LibraryModel::TitleRole), QStringLiteral("From a colleague"));
        // The list read there knows its papers: none is added twice.
        QCOMPARE(model.findByPaperId(PaperB), pulled.id);
        QCOMPARE(model.addPaper(QStringLiteral("Again"), PaperB, QString()), pulled.id);
        QCOMPARE(model.addPaper(QStringLiteral("Again"), PaperA, QString()), inP1);
        QCOMPARE(model.count(), 2);

        // A sync that brought only objects of other kinds leaves the list
        // alone; an item removed by the server, or a batch rolled back, does not.
        SyncObject note = pulled;
        note.id = QStringLiteral("pulled-note");
        note.type = QStringLiteral("analysis_note");
        f.db->upsertFromServer(note);
        Q_EMIT f.sync->projectSynced(QStringLiteral("p1"));
        QCOMPARE(resets.size(), 1);
        pulled.deleted = true;
        pulled.version = 5;
        f.db->upsertFromServer(pulled);
        Q_EMIT f.sync->projectSynced(QStringLiteral("p1"));
        QTRY_COMPARE(resets.size(), 2);
        QCOMPARE(model.count(), 1);
        QVERIFY(f.db->beginBatch());
        f.db->rollbackBatch();
        Q_EMIT f.sync->projectSynced(QStringLiteral("p1"));
        QTRY_COMPARE(resets.size(), 3);

        // A read in the background that another read overtook is dropped.
        pulled.id = QStringLiteral("pulled-later");
        pulled.deleted = false;
        f.db->upsertFromServer(pulled);
        Q_EMIT f.sync->projectSynced(QStringLiteral("p1"));
        QCOMPARE(model.count(), 1);
        f.projects->selectProject(QStringLiteral("p2"));
        QCOMPARE(model.count(), 1);
        QTest::qWait(200);
        QCOMPARE(model.itemsProjectId(), QStringLiteral("p2"));
        QCOMPARE(role(model, 0, LibraryModel::ItemIdRole), inP2);
    }
};

QTEST_MAIN(TestLibraryModel)
#include "tst_librarymodel.moc"
