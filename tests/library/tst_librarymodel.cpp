#include "library/librarymodel.h"

#include "library/conflictmerge.h"
#include "library/librarydb.h"
#include "library/libraryreader.h"
#include "library/setasideedits.h"
#include "library/syncengine.h"
#include "libraryfixture.h"
#include "messagecapture.h"
#include "sqlitestepcount.h"
#include "testsupport.h"
#include "testwaits.h"

#include <QAbstractItemModelTester>
#include <QDeadlineTimer>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

QString role(const LibraryModel &model, int row, LibraryModel::Role r)
{
    return model.data(model.index(row), r).toString();
}

const QString PaperA = QString(64, QLatin1Char('a'));
const QString PaperB = QString(64, QLatin1Char('b'));

// The rows a list that reads every item of the file now shows.
QStringList rowsReadAfresh(LibraryFixture &f)
{
    LibraryModel fresh(f.db.get(), f.projects.get(), f.sync.get());
    fresh.reload();
    return TestSupport::shownRows(fresh);
}

// Items of project p1 as a pull answer brings them, written by the store's
// worker; `ended` turns true once the worker is done with them.
PullWriter::Job pullOfItems(const QJsonArray &objects, bool &ended)
{
    PullWriter::Job job;
    job.projectId = u"p1"_s;
    job.objects = std::make_shared<const QJsonArray>(objects);
    job.parse = [](const QJsonValue &element) { return SyncEngine::parseObject(u"p1"_s, element.toObject()); };
    job.ended = [&ended](PullWriter::Outcome) { ended = true; };
    return job;
}

// More items than the list shows in one turn of the event loop, written
// straight into the file.
QStringList storeItems(LibraryFixture &f, const QString &projectId, int n)
{
    QStringList ids;
    f.db->beginBatch();
    for (int i = 0; i < n; ++i) {
        ids << u"%1-item-%2"_s.arg(projectId).arg(i);
        f.db->localUpsert(projectId, ids.last(), u"item"_s,
            QJsonObject {
                { u"title"_s, u"Paper %1"_s.arg(i) }, { u"paperId"_s, u"%1-paper-%2"_s.arg(projectId).arg(i) } },
            false, u"u1"_s);
    }
    f.db->commitBatch();
    return ids;
}

// Rows inserted while their project is not the current one, or not the one
// the list says it holds.
struct ForeignRows
{
    ForeignRows(const LibraryModel &model, const ProjectController &projects)
    {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &context,
            [&model, &projects, this](const QModelIndex &, int first, int last) {
                for (int row = first; row <= last; ++row) {
                    const QString of = model.items().at(row).projectId;
                    if (of != projects.currentId() || of != model.itemsProjectId())
                        seen << model.items().at(row).id;
                }
            });
    }
    QObject context;
    QStringList seen;
};

// An item as a pull stores it.
SyncObject pulledItem(const QString &id, const QString &title, qint64 version, bool deleted = false)
{
    SyncObject o;
    o.id = id;
    o.projectId = QStringLiteral("p1");
    o.type = QStringLiteral("item");
    o.data = QJsonObject { { QStringLiteral("title"), title },
        { QStringLiteral("paperId"), QStringLiteral("paper-") + id } };
    o.version = version;
    o.deleted = deleted;
    return o;
}

// What the model told its views.
struct ModelSignals
{
    explicit ModelSignals(const QAbstractItemModel &model)
        : changed(&model, &QAbstractItemModel::dataChanged)
        , removed(&model, &QAbstractItemModel::rowsRemoved)
        , inserted(&model, &QAbstractItemModel::rowsInserted)
        , reset(&model, &QAbstractItemModel::modelReset)
    { }
    // The first row of each signal's range.
    static QList<int> firstRows(const QSignalSpy &spy, int at)
    {
        QList<int> rows;
        for (const QList<QVariant> &emission : spy)
            rows << (at == 0 ? emission.at(0).value<QModelIndex>().row() : emission.at(at).toInt());
        return rows;
    }
    QSignalSpy changed;
    QSignalSpy removed;
    QSignalSpy inserted;
    QSignalSpy reset;
};

// Watches a list's reads of every item: the projects they were of, in the
// order they began. The first one it sees it holds, as a read of a library
// far too large to wait for would go on, until it is told to stop or let go.
// Made before the list, so that it outlives every read of it.
struct ReadLog
{
    void watch(LibraryModel &model)
    {
        model.setReadWatch([this](const QString &projectId, const std::atomic_bool &stop) {
            {
                QMutexLocker locked(&lock);
                projects << projectId;
                if (projects.size() > 1)
                    return;
            }
            held.release();
            const QDeadlineTimer safetyNet(TestWaits::SlowMs);
            while (!stop && !letGo && !safetyNet.hasExpired())
                QThread::msleep(1);
            stopped = stop.load();
        });
    }
    QStringList read() const
    {
        QMutexLocker locked(&lock);
        return projects;
    }
    bool isHolding() const { return held.available() > 0; }

    mutable QMutex lock;
    QStringList projects;
    QSemaphore held;
    std::atomic_bool letGo { false };
    std::atomic_bool stopped { false }; // the held read was told to stop
};

// Makes reads of items fail right after the row of one item, as a file that
// cannot be read further (a disk error, no memory left) does: the statement
// ends on an error, not at its last row. Watches every connection opened
// while it lives, the store's own and its workers'.
class CutShortReads
{
public:
    CutShortReads() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&CutShortReads::attach)); }
    ~CutShortReads()
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&CutShortReads::attach));
        arm({}, 0);
    }
    // The next `times` reads that come to the item fail after it; cut()
    // counts them from here.
    static void arm(const QString &itemId, int times)
    {
        QMutexLocker locked(&lock());
        after() = itemId.toUtf8();
        left() = times;
        done() = 0;
    }
    static int cut() { return done().load(); }

private:
    static int attach(sqlite3 *db, char **, const void *)
    {
        sqlite3_trace_v2(db, SQLITE_TRACE_ROW, &CutShortReads::onRow, nullptr);
        return SQLITE_OK;
    }
    static int onRow(unsigned, void *, void *statement, void *)
    {
        auto *stmt = static_cast<sqlite3_stmt *>(statement);
        const char *sql = sqlite3_sql(stmt);
        // The reads of the list: every item, or those of some ids.
        if (!sql || !std::strstr(sql, ", rowid FROM sync_objects"))
            return 0;
        const auto *id = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        QMutexLocker locked(&lock());
        if (left() > 0 && id && after() == id) {
            --left();
            ++done();
            sqlite3_interrupt(sqlite3_db_handle(stmt));
        }
        return 0;
    }
    static QMutex &lock()
    {
        static QMutex m;
        return m;
    }
    static QByteArray &after()
    {
        static QByteArray id;
        return id;
    }
    static int &left()
    {
        static int n = 0;
        return n;
    }
    static std::atomic<int> &done()
    {
        static std::atomic<int> n { 0 };
        return n;
    }
};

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

    // An edit that changes nothing writes nothing: a written one would go
    // out as this member's change and stand against another's. One that
    // changes something keeps every key it does not name.
    void onlyChangesAreWritten_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QVariantMap>("fields");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("title");
        QTest::newRow("the same title") << false << QVariantMap { { u"title"_s, u"Pulled"_s } } << false << u"Pulled"_s;
        QTest::newRow("no fields") << false << QVariantMap() << false << u"Pulled"_s;
        QTest::newRow("a new title") << false << QVariantMap { { u"title"_s, u"Mine"_s } } << true << u"Mine"_s;
        QTest::newRow("a new key") << false << QVariantMap { { u"year"_s, 2020 } } << true << u"Pulled"_s;
        QTest::newRow("a removed item, no fields") << true << QVariantMap() << false << u"Pulled"_s;
        // Written back, it is listed again.
        QTest::newRow("a removed item, the same title")
            << true << QVariantMap { { u"title"_s, u"Pulled"_s } } << true << u"Pulled"_s;
    }
    void onlyChangesAreWritten()
    {
        QFETCH(bool, removed);
        QFETCH(QVariantMap, fields);
        QFETCH(bool, written);
        QFETCH(QString, title);
        LibraryFixture f;
        const QString id = u"pulled-item"_s;
        QVERIFY(f.db->upsertFromServer(pulledItem(id, u"Pulled"_s, 4, removed)));
        Q_EMIT f.sync->projectSynced(u"p1"_s);
        QTRY_COMPARE(f.model->hasItem(id), !removed);

        QVERIFY(f.model->updateItem(id, fields));
        QCOMPARE(f.db->isDirty(u"p1"_s, id), written);
        SyncObject stored;
        QVERIFY(f.db->getObject(u"p1"_s, id, stored));
        QCOMPARE(stored.deleted, removed && !written);
        QCOMPARE(stored.data.value("title"_L1).toString(), title);
        QCOMPARE(stored.data.value("paperId"_L1).toString(), u"paper-"_s + id);
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            QCOMPARE(stored.data.value(it.key()), QJsonValue::fromVariant(it.value()));
        QTRY_COMPARE(f.model->hasItem(id), !stored.deleted);
    }

    // A form's write goes over the item as it is now. What it replaces that
    // is not what the form loaded (another writer's value, or a removal,
    // stored since) is kept aside with it, the reader's values as what it
    // lost to; a value the form had, one that holds nothing, or the one the
    // reader typed is not.
    void aFormWriteKeepsAsideWhatItNeverShowed_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QVariantMap>("loaded");
        QTest::addColumn<QVariantMap>("sends");
        QTest::addColumn<QString>("listed");
        const QVariantMap mine { { u"title"_s, u"Mine"_s } };
        const QVariantMap loadedTitle { { u"title"_s, u"Loaded"_s } };
        QTest::newRow("a title stored since") << false << loadedTitle << mine << u"replaced:title=Pulled>title=Mine"_s;
        QTest::newRow("a title the form loaded none of")
            << false << QVariantMap() << mine << u"replaced:title=Pulled>title=Mine"_s;
        QTest::newRow("the title as loaded")
            << false << QVariantMap { { u"title"_s, u"Pulled"_s } } << mine << QString();
        QTest::newRow("the reader typed the title stored since")
            << false << loadedTitle << QVariantMap { { u"title"_s, u"Pulled"_s } } << QString();
        QTest::newRow("another field") << false << loadedTitle << QVariantMap { { u"year"_s, 2020 } } << QString();
        QTest::newRow("a field emptied since") << false << QVariantMap { { u"doi"_s, u"10.1/old"_s } }
                                               << QVariantMap { { u"doi"_s, u"10.1/new"_s } } << QString();
        QTest::newRow("removed since") << true << QVariantMap { { u"title"_s, u"Pulled"_s } } << mine
                                       << u"replaced:removal>title=Mine"_s;
    }
    void aFormWriteKeepsAsideWhatItNeverShowed()
    {
        QFETCH(bool, removed);
        QFETCH(QVariantMap, loaded);
        QFETCH(QVariantMap, sends);
        QFETCH(QString, listed);
        LibraryFixture f;
        const QString id = u"pulled-item"_s;
        QVERIFY(f.db->upsertFromServer(pulledItem(id, u"Pulled"_s, 4, removed)));
        Q_EMIT f.sync->projectSynced(u"p1"_s);
        QTRY_COMPARE(f.model->hasItem(id), !removed);

        QVERIFY(f.model->updateItemFromForm(id, sends, loaded));
        SyncObject stored;
        QVERIFY(f.db->getObject(u"p1"_s, id, stored));
        QVERIFY(!stored.deleted);
        for (auto it = sends.cbegin(); it != sends.cend(); ++it)
            QCOMPARE(stored.data.value(it.key()), QJsonValue::fromVariant(it.value()));
        const auto fields = [](const QJsonObject &data) {
            QStringList list;
            for (auto it = data.constBegin(); it != data.constEnd(); ++it)
                list << it.key() + u'=' + it.value().toVariant().toString();
            return list.join(u',');
        };
        QStringList kept;
        for (const SetAsideEntry &e : f.db->setAsideEntries(u"p1"_s)) {
            kept << e.reason + u':' + (e.deleted ? u"removal"_s : fields(e.data)) + u'>'
                    + (e.lostTo ? fields(e.lostTo->data) : QString());
        }
        QCOMPARE(kept, listed.isEmpty() ? QStringList() : QStringList { listed });
        // The list the reader sees has it at once.
        QCOMPARE(f.sync->setAside()->count(), kept.size());
    }

    // An edit of many papers at once (tagging, starring) costs as much with
    // entries under "Edits not saved" as without: the list is read again
    // once after the change, and only when it wrote what an entry shows.
    // Counted in the store's steps, not in time.
    void aManyPaperEditCostsTheSameWithEditsNotSavedListed()
    {
        // Counts on the connections opened while it lives: the store's too.
        StepCount steps;
        LibraryFixture f;
        const QStringList all = storeItems(f, u"p1"_s, 600);
        const QStringList edited = all.mid(0, 500);
        Q_EMIT f.sync->projectSynced(u"p1"_s);
        QTRY_COMPARE(f.model->rowCount(), 600);
        const auto tagAll = [&](const QString &tag) {
            StepCount::take();
            if (f.model->updateItems(edited, { { u"tags"_s, QStringList { tag } } }) != edited.size())
                return qint64(-1);
            QCoreApplication::sendPostedEvents();
            return StepCount::take();
        };
        const qint64 alone = tagAll(u"first"_s);
        QVERIFY(alone > 0);

        // A hundred entries of the project's other papers.
        for (const QString &id : all.mid(500)) {
            SyncObject copy;
            QVERIFY(f.db->getObject(u"p1"_s, id, copy));
            QVERIFY(
                f.db->keepAside(copy, ConflictMerge::LostHere, LostTo { QJsonObject { { u"title"_s, u"Kept"_s } } }));
        }
        f.sync->setAside()->reload();
        QCOMPARE(f.sync->setAside()->count(), 100);
        const qint64 listed = tagAll(u"second"_s);
        QVERIFY2(
            listed <= alone * 3 / 2, qPrintable(u"%1 steps with entries listed, %2 without"_s.arg(listed).arg(alone)));
    }

    // What an entry shows follows the writes of this machine: the values
    // in the project that a restore replaces, and the paper's name.
    void writesOfWhatAnEntryShowsReachIt_data()
    {
        QTest::addColumn<QList<int>>("edited");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("sharedTitle");
        const QString before = u"Shared paragraph split of “Paper 1”"_s;
        const QString after = u"Shared paragraph split of “Renamed”"_s;
        QTest::newRow("the listed paper") << QList<int> { 0 } << u"Title: Renamed"_s << before;
        QTest::newRow("the paper an entry names") << QList<int> { 1 } << QString() << after;
        QTest::newRow("both, among others, in one change") << QList<int> { 0, 1, 2 } << u"Title: Renamed"_s << after;
    }
    void writesOfWhatAnEntryShowsReachIt()
    {
        QFETCH(QList<int>, edited);
        QFETCH(QString, now);
        QFETCH(QString, sharedTitle);
        LibraryFixture f;
        const QStringList items = storeItems(f, u"p1"_s, 3);
        Q_EMIT f.sync->projectSynced(u"p1"_s);
        QTRY_COMPARE(f.model->rowCount(), 3);
        SyncObject item;
        QVERIFY(f.db->getObject(u"p1"_s, items.at(0), item));
        QVERIFY(f.db->keepAside(item, ConflictMerge::LostHere, LostTo { QJsonObject { { u"title"_s, u"Kept"_s } } }));
        SyncObject shared;
        shared.projectId = u"p1"_s;
        shared.id = u"shared-split"_s;
        shared.type = u"paper_data"_s;
        shared.data = QJsonObject { { u"paperId"_s, u"p1-paper-1"_s }, { u"kind"_s, u"blocks"_s } };
        QVERIFY(f.db->keepAside(shared, ConflictMerge::LostHere, std::nullopt));
        SetAsideEdits *list = f.sync->setAside();
        list->reload();
        const auto shown = [list](const QString &objectId, const char *key) {
            for (const QVariant &entry : list->entries()) {
                if (entry.toMap().value(u"objectId"_s).toString() == objectId)
                    return entry.toMap().value(QLatin1String(key)).toString();
            }
            return QString();
        };
        QCOMPARE(shown(items.at(0), "now"), QString());
        QCOMPARE(shown(u"shared-split"_s, "title"), u"Shared paragraph split of “Paper 1”"_s);

        QStringList ids;
        for (int i : edited)
            ids << items.at(i);
        QSignalSpy changed(list, &SetAsideEdits::changed);
        QCOMPARE(f.model->updateItems(ids, { { u"title"_s, u"Renamed"_s } }), ids.size());
        QVERIFY(changed.wait(TestWaits::SlowMs));
        QCOMPARE(shown(items.at(0), "now"), now);
        QCOMPARE(shown(u"shared-split"_s, "title"), sharedTitle);
        // Read once, after the change.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(changed.size(), 1);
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
    // A paper already in the project is not added a second time, whether
    // the list holds it, or it was pulled behind the list's back (the list
    // still shows what it read before, or is being read anew): the answer is
    // what a full read of the file would find.
    void duplicateAdd_data()
    {
        QTest::addColumn<QString>("firstPaper");
        QTest::addColumn<QString>("firstPath");
        QTest::addColumn<QString>("secondPaper");
        QTest::addColumn<QString>("secondPath");
        QTest::addColumn<bool>("same");
        QTest::addColumn<QString>("first");
        const QString url = QUrl::fromLocalFile(QStringLiteral("/papers/a.pdf")).toString();
        for (const QString &first : { u"added"_s, u"pulled, list behind"_s, u"pulled, list being read"_s }) {
            const auto row = [&first](const char *name) -> QTestData & {
                return QTest::addRow("%s, %s", name, qPrintable(first));
            };
            row("same paper, same url") << PaperA << url << PaperA << url << true << first;
            row("same paper, moved file")
                << PaperA << url << PaperA << QStringLiteral("/elsewhere/a.pdf") << true << first;
            row("no paper id, url then path")
                << QString() << url << QString() << QStringLiteral("/papers/a.pdf") << true << first;
            row("no paper id, path then url")
                << QString() << QStringLiteral("/papers/./x/../a.pdf") << QString() << url << true << first;
            row("known paper, then same file without id") << PaperA << url << QString() << url << true << first;
            row("file without id, then the same file as a known paper")
                << QString() << url << PaperA << QStringLiteral("/papers/a.pdf") << true << first;
            row("same file, changed content") << PaperA << url << PaperB << url << false << first;
            row("other paper") << PaperA << url << PaperB << QStringLiteral("/papers/b.pdf") << false << first;
            row("paper id with quotes and a backslash")
                << u"a \"b\" \\ c"_s << url << u"a \"b\" \\ c"_s << QStringLiteral("/elsewhere/a.pdf") << true << first;
            row("paper id inside another one")
                << PaperA << url << PaperA.left(20) << QStringLiteral("/b.pdf") << false << first;
        }
    }
    void duplicateAdd()
    {
        QFETCH(QString, firstPaper);
        QFETCH(QString, firstPath);
        QFETCH(QString, secondPaper);
        QFETCH(QString, secondPath);
        QFETCH(bool, same);
        QFETCH(QString, first);
        LibraryFixture f;
        QAbstractItemModelTester tester(f.model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QString firstId;
        if (first == u"added"_s) {
            firstId = f.model->addPaper(QStringLiteral("First"), firstPaper, firstPath);
        } else {
            SyncObject pulled = pulledItem(u"pulled-item"_s, u"First"_s, 4);
            pulled.data = QJsonObject { { u"title"_s, u"First"_s }, { u"paperId"_s, firstPaper },
                { u"localPath"_s, firstPath } };
            QVERIFY(f.db->upsertFromServer(pulled));
            firstId = pulled.id;
            if (first == u"pulled, list being read"_s) {
                f.projects->selectProject(u"p2"_s);
                f.projects->selectProject(u"p1"_s);
                QCOMPARE(f.model->itemsProjectId(), QString());
            } else {
                QVERIFY(!f.model->hasItem(firstId));
            }
        }
        const QString second = f.model->addPaper(QStringLiteral("Second"), secondPaper, secondPath);
        QCOMPARE(second == firstId, same);
        QCOMPARE(f.db->objectsOfType(QStringLiteral("p1"), QStringLiteral("item"), true).size(), same ? 1 : 2);
        Q_EMIT f.sync->projectSynced(u"p1"_s);
        QTRY_COMPARE_WITH_TIMEOUT(f.model->count(), same ? 1 : 2, TestWaits::SlowMs);
        QCOMPARE(TestSupport::shownRows(*f.model), rowsReadAfresh(f));
        QCOMPARE(f.model->itemFields(firstId).value(QStringLiteral("title")).toString(), QStringLiteral("First"));
        f.model->reload();
        QCOMPARE(f.model->addPaper(QStringLiteral("Third"), secondPaper, secondPath), second);
        QCOMPARE(f.model->addPaper(QStringLiteral("Fourth"), firstPaper, firstPath), firstId);
        QCOMPARE(f.model->count(), same ? 1 : 2);
        if (!firstPaper.isEmpty())
            QCOMPARE(f.model->findByPaperId(firstPaper), firstId);
    }

    // An added paper joins the list at once as one new row, without reading
    // every item again; an item written behind the list's back since its
    // last read joins it with the next catch-up, not inside the write.
    void addGrowsTheList_data()
    {
        QTest::addColumn<bool>("pulledBefore");
        QTest::newRow("only the list's own writes") << false;
        QTest::newRow("an item pulled since the last read") << true;
    }
    void addGrowsTheList()
    {
        QFETCH(bool, pulledBefore);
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
        ModelSignals told(model);
        QSignalSpy counts(&model, &LibraryModel::countChanged);
        const QString id = model.addPaper(QStringLiteral("Three"), QString(64, QLatin1Char('c')), QString());
        QVERIFY(!id.isEmpty());
        QCOMPARE(told.reset.size(), 0);
        QCOMPARE(told.inserted.size(), 1);
        QCOMPARE(counts.size(), 1);
        QCOMPARE(model.count(), 3);
        QVERIFY(model.hasItem(id));
        QCOMPARE(model.itemFields(id).value(QStringLiteral("title")).toString(), QStringLiteral("Three"));
        Q_EMIT f.sync->projectSynced(u"p1"_s);
        QCOMPARE(model.count(), pulledBefore ? 4 : 3);
        QCOMPARE(told.reset.size(), 0);
        // The list read from the file holds the same items, in its order.
        QCOMPARE(TestSupport::shownRows(model), rowsReadAfresh(f));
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

    // A look-up that fails says nothing about whether the paper is there:
    // the add is refused and the reader told, rather than the paper written
    // a second time.
    void failedLookUpIsNotAbsent_data()
    {
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("paperId");
        QTest::addColumn<QString>("localPath");
        QTest::newRow("by paper") << u"idx_item_paper"_s << PaperA << u"/papers/a.pdf"_s;
        QTest::newRow("by file") << u"idx_item_file"_s << QString() << u"/papers/a.pdf"_s;
    }
    void failedLookUpIsNotAbsent()
    {
        QFETCH(QString, index);
        QFETCH(QString, paperId);
        QFETCH(QString, localPath);
        LibraryFixture f;
        const QString first = f.model->addPaper(u"First"_s, paperId, localPath);
        QVERIFY(!first.isEmpty());
        QSqlQuery drop(QSqlDatabase::database(f.db->connectionName()));
        QVERIFY(drop.exec(u"DROP INDEX "_s + index));
        drop.finish();
        QSignalSpy notices(f.sync.get(), &SyncEngine::noticeChanged);

        MessageCapture capture;
        QCOMPARE(f.model->addPaper(u"Again"_s, paperId, localPath), QString());
        QCOMPARE(f.db->objectsOfType(u"p1"_s, u"item"_s, true).size(), 1);
        QCOMPARE(f.model->count(), 1);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(f.sync->notice(),
            u"The paper was not added: the library file could not be read to see whether it holds the paper "
            "already. Start Vellora again, then add the paper again."_s);
        QVERIFY(!capture.texts(QtWarningMsg, u"LibraryDb::itemsThatMayBePaper:"_s).isEmpty());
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

    // Another project's items cannot be read, changed or removed through
    // the list.
    void projectsAreApart()
    {
        LibraryFixture f;
        LibraryModel &model = *f.model;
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
        QTRY_COMPARE_WITH_TIMEOUT(model.itemsProjectId(), QStringLiteral("p2"), TestWaits::SlowMs);
        QCOMPARE(model.count(), 1);

        f.projects->selectProject(QStringLiteral("p1"));
        QTRY_COMPARE_WITH_TIMEOUT(model.count(), 1, TestWaits::SlowMs);
        QCOMPARE(role(model, 0, LibraryModel::ItemIdRole), inP1);
        QCOMPARE(role(model, 0, LibraryModel::TitleRole), QStringLiteral("One"));
    }

    // Each change of the file changes only the rows of the items written:
    // the list then shows what a list reading every item shows, in the same
    // order, and it said so to its views row by row, never by a reset.
    void rowsFollowEachChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QList<int>>("changedRows");
        QTest::addColumn<QList<int>>("removedRows");
        QTest::addColumn<QList<int>>("insertedRows");
        QTest::newRow("one edit") << u"edit"_s << QList<int> { 2 } << QList<int> {} << QList<int> {};
        QTest::newRow("an edit that changes nothing") << u"same"_s << QList<int> {} << QList<int> {} << QList<int> {};
        QTest::newRow("one removal") << u"remove"_s << QList<int> {} << QList<int> { 2 } << QList<int> {};
        QTest::newRow("a removed item written back takes its old place")
            << u"restore"_s << QList<int> {} << QList<int> {} << QList<int> { 2 };
        QTest::newRow("a sync landing: two edits, a removal, two new items")
            << u"sync"_s << QList<int> { 1, 4 } << QList<int> { 3 } << QList<int> { 5 };
        QTest::newRow("a sync landing more new papers than the runs taken in place")
            << u"many"_s << QList<int> {} << QList<int> {} << QList<int> { 6 };
        QTest::newRow("a sync of another project") << u"other"_s << QList<int> {} << QList<int> {} << QList<int> {};
        QTest::newRow("a sync that brought no item") << u"note"_s << QList<int> {} << QList<int> {} << QList<int> {};
    }
    void rowsFollowEachChange()
    {
        QFETCH(QString, change);
        QFETCH(QList<int>, changedRows);
        QFETCH(QList<int>, removedRows);
        QFETCH(QList<int>, insertedRows);
        LibraryFixture f;
        LibraryModel &model = *f.model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList ids;
        for (int i = 0; i < 6; ++i)
            ids << model.addPaper(u"Paper %1"_s.arg(i), QString(64, QLatin1Char('0' + i)), QString());
        if (change == u"restore"_s)
            model.removeItem(ids.at(2));
        QCOMPARE(TestSupport::shownRows(model), rowsReadAfresh(f));
        ModelSignals told(model);

        if (change == u"edit"_s) {
            QVERIFY(model.updateItem(ids.at(2), { { u"title"_s, u"Edited"_s }, { u"year"_s, 2024 } }));
        } else if (change == u"same"_s) {
            QVERIFY(model.updateItem(ids.at(2), { { u"title"_s, u"Paper 2"_s } }));
        } else if (change == u"remove"_s) {
            model.removeItem(ids.at(2));
        } else if (change == u"restore"_s) {
            QVERIFY(model.updateItem(ids.at(2), { { u"year"_s, 1999 } }));
        } else if (change == u"sync"_s) {
            QVERIFY(f.db->upsertFromServer(pulledItem(ids.at(1), u"Renamed"_s, 10)));
            QVERIFY(f.db->upsertFromServer(pulledItem(ids.at(4), u"Renamed too"_s, 11)));
            QVERIFY(f.db->upsertFromServer(pulledItem(ids.at(3), u"Paper 3"_s, 12, true)));
            QVERIFY(f.db->upsertFromServer(pulledItem(u"new-1"_s, u"New one"_s, 13)));
            QVERIFY(f.db->upsertFromServer(pulledItem(u"new-2"_s, u"New two"_s, 14)));
            // Nothing shows before the sync has landed.
            QVERIFY(told.changed.isEmpty() && told.removed.isEmpty() && told.inserted.isEmpty());
            Q_EMIT f.sync->projectSynced(u"p1"_s);
            // The two new ones as one run.
            QCOMPARE(told.inserted.size(), 1);
            QCOMPARE(told.inserted.first().at(2).toInt(), 6);
        } else if (change == u"many"_s) {
            // New papers all go at the end: one run, however many they are.
            storeItems(f, u"p1"_s, LibraryModel::MostRunsInPlace * 3);
            Q_EMIT f.sync->projectSynced(u"p1"_s);
        } else if (change == u"other"_s) {
            QVERIFY(f.db->upsertFromServer(pulledItem(ids.at(1), u"Renamed"_s, 10)));
            Q_EMIT f.sync->projectSynced(u"p2"_s);
        } else if (change == u"note"_s) {
            SyncObject note = pulledItem(u"a-note"_s, u"Note"_s, 10);
            note.type = u"analysis_note"_s;
            QVERIFY(f.db->upsertFromServer(note));
            Q_EMIT f.sync->projectSynced(u"p1"_s);
        }

        QCOMPARE(ModelSignals::firstRows(told.changed, 0), changedRows);
        QCOMPARE(ModelSignals::firstRows(told.removed, 1), removedRows);
        QCOMPARE(ModelSignals::firstRows(told.inserted, 1), insertedRows);
        QCOMPARE(told.reset.size(), 0);
        if (change == u"other"_s) {
            QVERIFY(TestSupport::shownRows(model) != rowsReadAfresh(f));
            return;
        }
        QCOMPARE(TestSupport::shownRows(model), rowsReadAfresh(f));
        // The list that follows the file row by row finds papers as one read
        // afresh does.
        for (const QString &id : std::as_const(ids)) {
            const QString paperId = model.itemFields(id).value(u"paperId"_s).toString();
            QCOMPARE(model.hasItem(id), model.findByPaperId(paperId) == id);
        }
    }

    // What a pull writes shows slice by slice, before its cycle ends.
    void pulledSlicesShowBeforeTheCycleEnds()
    {
        LibraryFixture f;
        LibraryModel &model = *f.model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.addPaper(u"Here before"_s, PaperA, QString());
        ModelSignals told(model);
        QSignalSpy synced(f.sync.get(), &SyncEngine::projectSynced);
        QJsonArray objects;
        for (int i = 0; i < 40; ++i) {
            objects.append(QJsonObject { { u"id"_s, u"pulled-%1"_s.arg(i) }, { u"type"_s, u"item"_s },
                { u"data"_s, QJsonObject { { u"title"_s, u"Pulled %1"_s.arg(i) } } },
                { u"version"_s, u"%1"_s.arg(i + 1) } });
        }
        bool ended = false;
        PullWriter::Job job = pullOfItems(objects, ended);
        f.db->applyFromServer(std::move(job));
        QTRY_VERIFY_WITH_TIMEOUT(ended, TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(model.count(), 41, TestWaits::SlowMs);
        QCOMPARE(synced.size(), 0);
        QCOMPARE(told.reset.size(), 0);
        QCOMPARE(ModelSignals::firstRows(told.inserted, 1).value(0), 1);
        QCOMPARE(TestSupport::shownRows(model), rowsReadAfresh(f));
    }

    // The window adds papers while a pull is written: one the pull brought
    // already is found although the list has not taken it in, and is not
    // added again; a new one shows at once, between the pull's rows.
    void addsDuringAPull()
    {
        LibraryFixture f;
        LibraryModel &model = *f.model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QJsonArray objects;
        for (int i = 0; i < 200; ++i) {
            objects.append(QJsonObject { { u"id"_s, u"pulled-%1"_s.arg(i) }, { u"type"_s, u"item"_s },
                { u"data"_s,
                    QJsonObject { { u"title"_s, u"Pulled %1"_s.arg(i) }, { u"paperId"_s, u"paper-%1"_s.arg(i) } } },
                { u"version"_s, u"%1"_s.arg(i + 1) } });
        }
        bool ended = false;
        PullWriter::Job job = pullOfItems(objects, ended);
        QString again;
        QString added;
        QObject context;
        connect(f.db.get(), &LibraryDb::serverObjectsStored, &context, [&] {
            if (!added.isEmpty())
                return;
            // The list takes the slice in at the next turn, not before.
            QVERIFY(!model.hasItem(u"pulled-0"_s));
            again = model.addPaper(u"Pulled again"_s, u"paper-0"_s, QString());
            added = model.addPaper(u"New"_s, PaperA, QString());
            QVERIFY(model.hasItem(added));
        });
        f.db->applyFromServer(std::move(job));
        QTRY_VERIFY_WITH_TIMEOUT(ended, TestWaits::SlowMs);
        QCOMPARE(again, u"pulled-0"_s);
        QVERIFY(!added.isEmpty() && added != again);
        QTRY_COMPARE_WITH_TIMEOUT(model.count(), 201, TestWaits::SlowMs);
        QCOMPARE(TestSupport::shownRows(model), rowsReadAfresh(f));
    }

    // Another project's papers are read on a worker: the list is empty until
    // they are in, then shows what a full read shows. A read that another
    // overtook is dropped.
    void projectSwitchReadsOffTheWindowsThread()
    {
        LibraryFixture f;
        LibraryModel &model = *f.model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QString inP1 = model.addPaper(u"One"_s, PaperA, QString());
        model.addPaper(u"Two"_s, PaperB, QString());
        f.projects->selectProject(u"p2"_s);
        QCOMPARE(model.count(), 0);
        const QString inP2 = model.addPaper(u"In two"_s, PaperA, QString());
        QVERIFY(!inP2.isEmpty() && inP2 != inP1);

        f.projects->selectProject(u"p1"_s);
        QCOMPARE(model.count(), 0);
        QCOMPARE(model.itemsProjectId(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(model.itemsProjectId(), u"p1"_s, TestWaits::SlowMs);
        QCOMPARE(TestSupport::shownRows(model), rowsReadAfresh(f));
        QCOMPARE(model.findByPaperId(PaperA), inP1);

        // Written while the read is on its way: shown once it is in.
        f.projects->selectProject(u"p2"_s);
        QVERIFY(f.db->upsertFromServer(pulledItem(u"late"_s, u"Late"_s, 20)));
        f.projects->selectProject(u"p1"_s);
        f.projects->selectProject(u"p2"_s);
        QTRY_COMPARE_WITH_TIMEOUT(model.itemsProjectId(), u"p2"_s, TestWaits::SlowMs);
        QTest::qWait(100);
        QCOMPARE(model.itemsProjectId(), u"p2"_s);
        QCOMPARE(TestSupport::shownRows(model), rowsReadAfresh(f));
        f.projects->selectProject(u"p1"_s);
        QTRY_COMPARE_WITH_TIMEOUT(model.itemsProjectId(), u"p1"_s, TestWaits::SlowMs);
        QCOMPARE(model.count(), 3);
        QCOMPARE(TestSupport::shownRows(model), rowsReadAfresh(f));
    }

    // A library too large for one turn of the event loop is read on a
    // worker, at start as at a switch, and comes into the empty list one
    // bounded slice per turn, as inserted rows: then it is what a full read
    // shows.
    void aLargeLibraryComesInSlices_data()
    {
        QTest::addColumn<bool>("atStart");
        QTest::newRow("the program starts") << true;
        QTest::newRow("the project is chosen") << false;
    }
    void aLargeLibraryComesInSlices()
    {
        QFETCH(bool, atStart);
        LibraryFixture f;
        constexpr int Slice = int(LibraryModel::RowsPerSlice);
        const QStringList ids = storeItems(f, u"p1"_s, 2 * Slice + 10);
        std::unique_ptr<LibraryModel> started;
        LibraryModel *model = f.model.get();
        if (atStart) {
            started = std::make_unique<LibraryModel>(f.db.get(), f.projects.get(), f.sync.get());
            model = started.get();
        } else {
            f.projects->selectProject(u"p2"_s);
            QTRY_COMPARE_WITH_TIMEOUT(model->itemsProjectId(), u"p2"_s, TestWaits::SlowMs);
        }
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        ModelSignals told(*model);
        ForeignRows foreign(*model, *f.projects);
        if (!atStart) {
            f.projects->selectProject(u"p1"_s);
            QCOMPARE(told.reset.size(), 1);
        }
        // Nothing is read in the turn that asked.
        QCOMPARE(model->count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(model->count(), ids.size(), TestWaits::SlowMs);
        QCOMPARE(ModelSignals::firstRows(told.inserted, 1), (QList<int> { 0, Slice, 2 * Slice }));
        QCOMPARE(told.reset.size(), atStart ? 0 : 1);
        QCOMPARE(foreign.seen, QStringList());
        QCOMPARE(TestSupport::shownRows(*model), rowsReadAfresh(f));
        QVERIFY(model->hasItem(ids.last()));
        QCOMPARE(model->findByPaperId(u"p1-paper-%1"_s.arg(2 * Slice + 9)), ids.last());
    }

    // What happens while the slices come in: another project chosen wins
    // at once, and no slice of the one left shows after it; the items
    // written meanwhile show once the last slice is in.
    void changesWhileSlicesComeIn_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("another project") << u"switch"_s;
        QTest::newRow("an edit and a removal") << u"write"_s;
    }
    void changesWhileSlicesComeIn()
    {
        QFETCH(QString, change);
        LibraryFixture f;
        LibraryModel &model = *f.model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        f.projects->selectProject(u"p2"_s);
        QTRY_COMPARE_WITH_TIMEOUT(model.itemsProjectId(), u"p2"_s, TestWaits::SlowMs);
        const QString inP2 = model.addPaper(u"In two"_s, PaperA, QString());
        const QStringList ids = storeItems(f, u"p1"_s, 2 * int(LibraryModel::RowsPerSlice) + 10);
        ForeignRows foreign(model, *f.projects);
        // Once the first slice is in, before the next.
        QObject context;
        QMetaObject::Connection once;
        once = connect(&model, &QAbstractItemModel::rowsInserted, &context, [&] {
            disconnect(once);
            QVERIFY(model.count() < ids.size());
            QTimer::singleShot(0, &context, [&] {
                if (change == u"switch"_s) {
                    f.projects->selectProject(u"p2"_s);
                    return;
                }
                QVERIFY(f.db->upsertFromServer(pulledItem(ids.first(), u"Edited"_s, 50)));
                QVERIFY(f.db->upsertFromServer(pulledItem(ids.last(), u"Gone"_s, 51, true)));
                Q_EMIT f.sync->projectSynced(u"p1"_s);
            });
        });
        f.projects->selectProject(u"p1"_s);
        if (change == u"switch"_s) {
            QTRY_COMPARE_WITH_TIMEOUT(model.itemsProjectId(), u"p2"_s, TestWaits::SlowMs);
            QCOMPARE(model.count(), 1);
            QCOMPARE(model.items().first().id, inP2);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(model.count(), ids.size() - 1, TestWaits::SlowMs);
            QCOMPARE(role(model, 0, LibraryModel::TitleRole), u"Edited"_s);
        }
        QCOMPARE(foreign.seen, QStringList());
        QCOMPARE(TestSupport::shownRows(model), rowsReadAfresh(f));
    }

    // After a change the store can no longer tell item by item (a batch
    // rolled back, the project list written again) every item is read again
    // on a worker, and only the rows that differ change.
    void untoldChangesReadEverything()
    {
        LibraryFixture f;
        LibraryModel &model = *f.model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.addPaper(u"One"_s, PaperA, QString());
        model.addPaper(u"Two"_s, PaperB, QString());
        ModelSignals told(model);
        QVERIFY(f.db->beginBatch());
        f.db->rollbackBatch();
        Q_EMIT f.sync->projectSynced(u"p1"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!model.itemsProjectId().isEmpty() && model.count() == 2, TestWaits::SlowMs);
        QTest::qWait(50);
        QVERIFY(told.changed.isEmpty() && told.removed.isEmpty() && told.inserted.isEmpty());

        QVERIFY(f.db->upsertFromServer(pulledItem(u"pulled"_s, u"Pulled"_s, 30)));
        f.db->replaceProjects(f.db->projects());
        Q_EMIT f.sync->projectSynced(u"p1"_s);
        QTRY_COMPARE_WITH_TIMEOUT(model.count(), 3, TestWaits::SlowMs);
        QCOMPARE(ModelSignals::firstRows(told.inserted, 1), QList<int> { 2 });
        QCOMPARE(told.reset.size(), 0);
        QCOMPARE(TestSupport::shownRows(model), rowsReadAfresh(f));
    }

    // At a start the list is read once, however often the project is
    // announced again while that read is on its way; a change the store
    // cannot tell item by item is read once, after it. Projects chosen one
    // after another while a read runs stop it, and only the last is read.
    void theListIsReadOncePerChange()
    {
        LibraryFixture f;
        const QStringList inP1 = storeItems(f, u"p1"_s, 20);
        storeItems(f, u"p2"_s, 10);
        ReadLog reads;
        LibraryModel model(f.db.get(), f.projects.get(), f.sync.get());
        // Its first read is on its way, not watched.
        reads.watch(model);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        std::optional<QStringList> readWhenShown;
        QObject context;
        connect(&model, &QAbstractItemModel::rowsInserted, &context, [&] {
            if (!readWhenShown)
                readWhenShown = reads.read();
        });
        for (int i = 0; i < 3; ++i) {
            Q_EMIT f.projects->currentChanged();
            Q_EMIT f.projects->lockChanged();
        }
        f.db->replaceProjects(f.db->projects());
        Q_EMIT f.sync->projectSynced(u"p1"_s);
        QTRY_VERIFY_WITH_TIMEOUT(readWhenShown.has_value(), TestWaits::SlowMs);
        QCOMPARE(*readWhenShown, QStringList());
        QCOMPARE(model.count(), inP1.size());

        QTRY_VERIFY_WITH_TIMEOUT(reads.isHolding(), TestWaits::SlowMs);
        f.projects->selectProject(u"p2"_s);
        f.projects->selectProject(u"p1"_s);
        f.projects->selectProject(u"p2"_s);
        reads.letGo = true;
        QTRY_COMPARE_WITH_TIMEOUT(model.itemsProjectId(), u"p2"_s, TestWaits::SlowMs);
        QCOMPARE(reads.read(), (QStringList { u"p1"_s, u"p2"_s }));
        QVERIFY(reads.stopped);
        QCOMPARE(TestSupport::shownRows(model), rowsReadAfresh(f));
    }

    // A read of every item that has become of no use stops without being
    // waited for: when the program quits (the list is destroyed), or when
    // another project is chosen, whose items then show.
    void aReadOfNoUseStops_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::newRow("the program quits") << true;
        QTest::newRow("another project is chosen") << false;
    }
    void aReadOfNoUseStops()
    {
        QFETCH(bool, quit);
        LibraryFixture f;
        storeItems(f, u"p1"_s, 20);
        storeItems(f, u"p2"_s, 10);
        ReadLog reads;
        auto model = std::make_unique<LibraryModel>(f.db.get(), f.projects.get(), f.sync.get());
        reads.watch(*model);
        // Read once the first read has ended, and held.
        f.projects->selectProject(u"p2"_s);
        QTRY_VERIFY_WITH_TIMEOUT(reads.isHolding(), TestWaits::SlowMs);
        if (quit) {
            model.reset();
        } else {
            f.projects->selectProject(u"p1"_s);
            QTRY_COMPARE_WITH_TIMEOUT(model->itemsProjectId(), u"p1"_s, TestWaits::SlowMs);
            QCOMPARE(reads.read(), (QStringList { u"p2"_s, u"p1"_s }));
            QCOMPARE(TestSupport::shownRows(*model), rowsReadAfresh(f));
        }
        QVERIFY(reads.stopped);
    }

    // The read itself stops between rows once told to.
    void aStoppedReadReadsNoFurther()
    {
        LibraryFixture f;
        storeItems(f, u"p1"_s, 20);
        const LibraryReader reader(f.db->filePath());
        std::atomic_bool stop { true };
        QCOMPARE(reader.liveItems(u"p1"_s, &stop).value().objects.size(), 0);
        stop = false;
        QCOMPARE(reader.liveItems(u"p1"_s, &stop).value().objects.size(), 20);
    }

    // An item that leaves the file and is written again takes a new place
    // in the store's order (a paper set aside, then the server's copy of
    // it). Found by a read of every item (more changes than are read one by
    // one, or changes the store can no longer tell), it shows once, at its
    // new place, and no neighbour goes.
    void aRewrittenItemShowsOnce_data()
    {
        QTest::addColumn<bool>("landing");
        QTest::newRow("in a landing of more changes than are read by id") << true;
        QTest::newRow("after changes the store can no longer tell") << false;
    }
    void aRewrittenItemShowsOnce()
    {
        QFETCH(bool, landing);
        LibraryFixture f;
        LibraryModel &model = *f.model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList ids;
        for (const QString &name : { u"a"_s, u"b"_s, u"c"_s, u"x"_s })
            ids << model.addPaper(name, name.repeated(64), QString());
        ModelSignals told(model);

        QStringList landed;
        if (landing)
            landed = storeItems(f, u"p1"_s, int(LibraryModel::MostChangesInPlace) + 1);
        // b leaves the file, and its server copy comes under a new row.
        SyncObject b;
        QVERIFY(f.db->getObject(u"p1"_s, ids.at(1), b));
        QSqlQuery drop(QSqlDatabase::database(f.db->connectionName()));
        QVERIFY(drop.prepare(u"DELETE FROM sync_objects WHERE id=?"_s));
        drop.addBindValue(b.id);
        QVERIFY(drop.exec() && drop.numRowsAffected() == 1);
        drop.finish();
        b.version = 7;
        QVERIFY(f.db->upsertFromServer(b));
        if (!landing) {
            QVERIFY(f.db->beginBatch());
            f.db->rollbackBatch();
        }
        Q_EMIT f.sync->projectSynced(u"p1"_s);

        // Once the read of every item is in, with the item at its new place.
        QTRY_VERIFY_WITH_TIMEOUT(!told.inserted.isEmpty(), TestWaits::SlowMs);
        QCOMPARE(TestSupport::shownRows(model), rowsReadAfresh(f));
        QCOMPARE(model.count(), ids.size() + landed.size());
        QCOMPARE(model.items().last().id, b.id);
        for (const QString &id : std::as_const(ids)) {
            QVERIFY2(model.hasItem(id), qPrintable(id));
            QCOMPARE(model.findByPaperId(model.itemFields(id).value(u"paperId"_s).toString()), id);
        }
        QCOMPARE(told.reset.size(), 0);
    }

    // A read of items that fails part-way is not the end of the list: the
    // rows shown stay (none go), the failure is logged, and the items are
    // read again without another change to ask for it.
    void aFailedReadKeepsTheRows_data()
    {
        QTest::addColumn<QString>("read");
        QTest::newRow("every item, on the worker") << u"whole"_s;
        QTest::newRow("every item, at a project switch") << u"switch"_s;
        QTest::newRow("every item, on the window's thread") << u"reload"_s;
        QTest::newRow("the items written, by id") << u"byId"_s;
    }
    void aFailedReadKeepsTheRows()
    {
        QFETCH(QString, read);
        CutShortReads cutting;
        LibraryFixture f;
        LibraryModel &model = *f.model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList ids;
        for (const QString &name : { u"a"_s, u"b"_s, u"c"_s, u"x"_s })
            ids << model.addPaper(name, name.repeated(64), QString());
        const QStringList before = TestSupport::shownRows(model);
        if (read == u"switch"_s) {
            f.projects->selectProject(u"p2"_s);
            QTRY_COMPARE_WITH_TIMEOUT(model.itemsProjectId(), u"p2"_s, TestWaits::SlowMs);
        }
        // Two items change behind the list's back; the read fails after
        // the first of them.
        QVERIFY(f.db->upsertFromServer(pulledItem(ids.at(2), u"c, edited"_s, 10)));
        QVERIFY(f.db->upsertFromServer(pulledItem(ids.at(3), u"x, edited"_s, 11)));
        ModelSignals told(model);
        MessageCapture capture;
        CutShortReads::arm(ids.at(2), 1);

        if (read == u"whole"_s) {
            QVERIFY(f.db->beginBatch());
            f.db->rollbackBatch();
            Q_EMIT f.sync->projectSynced(u"p1"_s);
        } else if (read == u"switch"_s) {
            f.projects->selectProject(u"p1"_s);
        } else if (read == u"reload"_s) {
            model.reload();
            QCOMPARE(CutShortReads::cut(), 1);
            QCOMPARE(TestSupport::shownRows(model), before);
        } else {
            Q_EMIT f.sync->projectSynced(u"p1"_s);
            QCOMPARE(CutShortReads::cut(), 1);
            QCOMPARE(TestSupport::shownRows(model), before);
        }

        // The first change the views are told of (a switch's reset aside)
        // brings the list in line with the file.
        QTRY_VERIFY_WITH_TIMEOUT(
            !told.changed.isEmpty() || !told.removed.isEmpty() || !told.inserted.isEmpty(), TestWaits::SlowMs);
        QCOMPARE(CutShortReads::cut(), 1);
        QCOMPARE(TestSupport::shownRows(model), rowsReadAfresh(f));
        QCOMPARE(model.count(), ids.size());
        QCOMPARE(role(model, 3, LibraryModel::TitleRole), u"x, edited"_s);
        if (read != u"switch"_s)
            QCOMPARE(told.removed.size() + told.reset.size(), 0);
        QCOMPARE(capture.texts(QtWarningMsg, u"LibraryDb::"_s).size(), 1);
    }

    // A paper added before the list is in is not read with every item on
    // the window's thread: the read on its way takes it in, once, whether
    // it began before the paper was written or after.
    void anAddBeforeTheListIsIn_data()
    {
        QTest::addColumn<bool>("readAfter");
        QTest::newRow("the read is on its way") << false;
        QTest::newRow("the read begins after the add") << true;
    }
    void anAddBeforeTheListIsIn()
    {
        QFETCH(bool, readAfter);
        LibraryFixture f;
        const QStringList ids = storeItems(f, u"p1"_s, 20);
        ReadLog reads;
        LibraryModel model(f.db.get(), f.projects.get(), f.sync.get());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        if (readAfter) {
            reads.watch(model);
            f.projects->selectProject(u"p2"_s);
            f.projects->selectProject(u"p1"_s);
            QTRY_VERIFY_WITH_TIMEOUT(reads.isHolding(), TestWaits::SlowMs);
        }
        const QString added = model.addPaper(u"Early"_s, PaperA, QString());
        QVERIFY(!added.isEmpty());
        QCOMPARE(model.count(), 0);
        QCOMPARE(model.itemsProjectId(), QString());
        reads.letGo = true;
        QTRY_COMPARE_WITH_TIMEOUT(model.count(), ids.size() + 1, TestWaits::SlowMs);
        QCOMPARE(TestSupport::shownRows(model), rowsReadAfresh(f));
        QCOMPARE(model.findByPaperId(PaperA), added);
        QCOMPARE(model.addPaper(u"Early again"_s, PaperA, QString()), added);
        QCOMPARE(model.count(), ids.size() + 1);
    }
};

QTEST_MAIN(TestLibraryModel)
#include "tst_librarymodel.moc"
