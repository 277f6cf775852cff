#include "library/itemrows.h"
#include "library/joinnote.h"
#include "library/libraryconnection.h"
#include "library/librarydb.h"

#include "messagecapture.h"
#include "smalldisk.h"
#include "sqlitestepcount.h"
#include "testwaits.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <thread>

namespace {

// A second connection to the same file, as another program would hold it.
class RawConnection
{
public:
    explicit RawConnection(const QString &path)
        : m_name(QStringLiteral("raw-%1").arg(++counter()))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    ~RawConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    bool exec(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        const bool ok = q.exec(sql);
        if (!ok)
            qWarning() << "raw:" << q.lastError().text() << sql;
        return ok;
    }
    QSqlDatabase database() const { return QSqlDatabase::database(m_name); }
    QVariant scalar(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        if (!q.exec(sql) || !q.next())
            return {};
        return q.value(0);
    }

private:
    static int &counter()
    {
        static int n = 0;
        return n;
    }
    QString m_name;
};

QJsonObject obj(std::initializer_list<QPair<QString, QJsonValue>> pairs)
{
    QJsonObject o;
    for (const auto &p : pairs)
        o.insert(p.first, p.second);
    return o;
}

SyncObject serverCopy(const QString &project, const QString &id, const QString &type, const QJsonObject &data,
    qint64 version, bool deleted = false)
{
    SyncObject o;
    o.id = id;
    o.projectId = project;
    o.type = type;
    o.data = data;
    o.version = version;
    o.deleted = deleted;
    o.updatedAt = QStringLiteral("2026-01-01T00:00:00Z");
    o.updatedBy = QStringLiteral("u-server");
    return o;
}

} // namespace

namespace {
constexpr char kChildSwitch[] = "--write-until-killed";
}

Q_DECLARE_METATYPE(WriteLanding)

class TestLibraryDb : public QObject
{
    Q_OBJECT

private:
    QString path() const { return m_dir->filePath(QStringLiteral("library/library.db")); }
    std::unique_ptr<QTemporaryDir> m_dir;

    // Projects "small" of 20 live items and "large" of 1,980, each with a
    // removed item and a note besides.
    static void writeSmallAndLarge(LibraryDb &db)
    {
        db.beginBatch();
        for (int i = 0; i < 2000; ++i) {
            const QString project = i < 20 ? QStringLiteral("small") : QStringLiteral("large");
            db.localUpsert(project, QStringLiteral("%1-%2").arg(project).arg(i), QStringLiteral("item"),
                obj({ { "title", QStringLiteral("Item %1").arg(i) } }), false, {});
        }
        for (const QString project : { QStringLiteral("small"), QStringLiteral("large") }) {
            db.localUpsert(project, project + QStringLiteral("-gone"), QStringLiteral("item"), {}, true, {});
            db.localUpsert(project, project + QStringLiteral("-note"), QStringLiteral("note"), {}, false, {});
        }
        db.commitBatch();
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    void opensDefaultLocationWithSchema()
    {
        LibraryDb db;
        QVERIFY(db.isReady());
        QVERIFY(db.isFtsAvailable());
        QVERIFY(db.openError().isEmpty());
        QCOMPARE(db.filePath(),
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/library/library.db"));
        QVERIFY(QFile::exists(db.filePath()));
        RawConnection raw(db.filePath());
        QCOMPARE(raw.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
        for (const char *name : { "sync_objects", "sync_state", "projects", "paper_data_index", "paper_analysis_index",
                 "store_meta", "fts_docs", "idx_obj_project_type", "idx_obj_dirty", "idx_paper_data_lookup",
                 "idx_paper_analysis_lookup" })
            QVERIFY2(
                raw.scalar(
                       QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='%1'").arg(QLatin1String(name)))
                        .toInt()
                    == 1,
                name);
    }

    void secondStartIsQuietAndReady()
    {
        {
            LibraryDb first(path(), nullptr);
        }
        MessageCapture capture;
        LibraryDb second(path(), nullptr);
        QVERIFY(second.isReady());
        QVERIFY(capture.texts(QtWarningMsg).isEmpty());
    }

    void localAndServerWrites()
    {
        LibraryDb db(path(), nullptr);
        const QString p = QStringLiteral("p1");
        db.localUpsert(
            p, QStringLiteral("a"), QStringLiteral("item"), obj({ { "title", "A" } }), false, QStringLiteral("u1"));
        SyncObject a;
        QVERIFY(db.getObject(p, QStringLiteral("a"), a));
        QCOMPARE(a.version, 0);
        QCOMPARE(a.baseVersion, 0);
        QVERIFY(db.isDirty(p, QStringLiteral("a")));
        QVERIFY(QDateTime::fromString(a.updatedAt, Qt::ISODate).secsTo(QDateTime::currentDateTimeUtc()) < 5);
        QVERIFY(a.updatedAt.endsWith(QLatin1Char('Z')));
        QCOMPARE(a.updatedBy, QStringLiteral("u1"));

        // A clean row with version 7, changed twice locally, keeps its project
        // and the version it started from.
        db.upsertFromServer(serverCopy(p, QStringLiteral("b"), QStringLiteral("item"), {}, 7));
        QVERIFY(!db.isDirty(p, QStringLiteral("b")));
        db.localUpsert(QStringLiteral("other"), QStringLiteral("b"), QStringLiteral("item"), obj({ { "x", 1 } }), false,
            QStringLiteral("u1"));
        db.markPushed(p, { QStringLiteral("missing") }, 99);
        db.localUpsert(
            p, QStringLiteral("b"), QStringLiteral("item"), obj({ { "x", 2 } }), false, QStringLiteral("u1"));
        SyncObject b;
        QVERIFY(db.getObject(p, QStringLiteral("b"), b));
        QCOMPARE(b.version, 7);
        QCOMPARE(b.baseVersion, 7);
        QCOMPARE(b.data.value(QLatin1String("x")).toInt(), 2);
        QVERIFY(db.isDirty(p, QStringLiteral("b")));

        // The server copy wins over a dirty row when the caller stores it.
        db.upsertFromServer(serverCopy(QStringLiteral("p2"), QStringLiteral("b"), QStringLiteral("item"), {}, 9));
        QVERIFY(!db.isDirty(QStringLiteral("p2"), QStringLiteral("b")));
        QVERIFY(db.getObject(QStringLiteral("p2"), QStringLiteral("b"), b));
        QCOMPARE(b.baseVersion, 9);

        db.markPushed(p, { QStringLiteral("a") }, 12);
        QVERIFY(db.getObject(p, QStringLiteral("a"), a));
        QCOMPARE(a.version, 12);
        QCOMPARE(a.baseVersion, 12);
        QCOMPARE(db.dirtyCount(p), 0);

        // Tombstones stay readable by id and are left out of listings on request.
        db.upsertFromServer(serverCopy(p, QStringLiteral("c"), QStringLiteral("item"), {}, 3, true));
        QCOMPARE(db.objectsOfType(p, QStringLiteral("item"), false).size(), 1);
        QCOMPARE(db.objectsOfType(p, QStringLiteral("item"), true).size(), 2);
        SyncObject c;
        QVERIFY(db.getObject(p, QStringLiteral("c"), c));
        QVERIFY(c.deleted);

        db.setLastVersion(p, 41);
        QCOMPARE(db.lastVersion(p), 41);
        QCOMPARE(db.lastVersion(QStringLiteral("none")), 0);
    }

    void hostileTextIsStoredAsData()
    {
        LibraryDb db(path(), nullptr);
        const QString evil = QStringLiteral("x'); DROP TABLE sync_objects; --");
        db.localUpsert(evil, evil, evil, obj({ { "t", evil } }), false, evil);
        SyncObject o;
        QVERIFY(db.getObject(evil, evil, o));
        QCOMPARE(o.type, evil);
        QCOMPARE(o.data.value(QLatin1String("t")).toString(), evil);
        QCOMPARE(db.objectsOfType(evil, evil, false).size(), 1);
    }

    void invalidJsonReadsAsEmptyObject()
    {
        {
            LibraryDb db(path(), nullptr);
            db.localUpsert(
                QStringLiteral("p"), QStringLiteral("a"), QStringLiteral("item"), obj({ { "k", 1 } }), false, {});
        }
        {
            RawConnection raw(path());
            QVERIFY(raw.exec(QStringLiteral("UPDATE sync_objects SET data='{not json' WHERE id='a'")));
        }
        LibraryDb db(path(), nullptr);
        SyncObject o;
        QVERIFY(db.getObject(QStringLiteral("p"), QStringLiteral("a"), o));
        QVERIFY(o.data.isEmpty());
    }

    void dirtyBatches_data()
    {
        QTest::addColumn<QList<int>>("sizes"); // data text lengths of the dirty rows, in write order
        QTest::addColumn<int>("maxRows");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<int>("expected");
        QTest::newRow("first row over budget comes alone") << QList<int> { 500, 10, 10 } << 100 << 100 << 1;
        QTest::newRow("stops at first row that does not fit") << QList<int> { 30, 30, 30, 50, 5 } << 100 << 100 << 3;
        QTest::newRow("row limit") << QList<int> { 10, 10, 10, 10 } << 2 << 0 << 2;
        QTest::newRow("no limits") << QList<int> { 900, 900, 900 } << 0 << 0 << 3;
    }
    void dirtyBatches()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(int, maxRows);
        QFETCH(int, maxChars);
        QFETCH(int, expected);
        LibraryDb db(path(), nullptr);
        const QString p = QStringLiteral("p");
        QStringList order;
        for (int i = 0; i < sizes.size(); ++i) {
            // {"v":"..."} is 8 characters of framing.
            const QString id = QStringLiteral("o%1").arg(sizes.size() - i); // ids against rowid order
            db.localUpsert(
                p, id, QStringLiteral("item"), obj({ { "v", QString(sizes[i] - 8, QLatin1Char('x')) } }), false, {});
            order.append(id);
        }
        // A later change keeps the row's place in the queue.
        db.localUpsert(p, order.first(), QStringLiteral("item"),
            obj({ { "v", QString(sizes.first() - 8, QLatin1Char('y')) } }), false, {});
        const QList<SyncObject> batch = db.dirtyObjects(p, maxRows, maxChars);
        QCOMPARE(batch.size(), expected);
        for (int i = 0; i < batch.size(); ++i)
            QCOMPARE(batch[i].id, order[i]);
    }

    void sideIndexesAndBackfill()
    {
        const QString p = QStringLiteral("p");
        {
            LibraryDb db(path(), nullptr);
            db.localUpsert(p, QStringLiteral("d1"), QStringLiteral("paper_data"),
                obj({ { "paperId", "P" }, { "kind", "blocks" }, { "n", 4 }, { "author", "A" } }), false, {});
            db.localUpsert(
                p, QStringLiteral("d2"), QStringLiteral("paper_data"), obj({ { "paperId", "P" } }), false, {});
            db.localUpsert(p, QStringLiteral("d3"), QStringLiteral("paper_data"),
                obj({ { "paperId", "P" }, { "kind", "blocks" } }), true, {});
            db.localUpsert(p, QStringLiteral("a1"), QStringLiteral("paper_analysis"),
                obj({ { "paperId", "P" }, { "kind", "quick" }, { "title", "T" }, { "status", "done" } }), false, {});
            QVERIFY(db.paperDataIndex(p, QStringLiteral("P"), QStringLiteral("blocks")).isEmpty());
        }
        // As the previous version left it: no record of a fill.
        QVERIFY(RawConnection(path()).exec(QStringLiteral("DELETE FROM store_meta WHERE key LIKE 'filled:%'")));
        LibraryDb db(path(), nullptr);
        const QList<PaperDataIndexRow> rows = db.paperDataIndex(p, QStringLiteral("P"), QStringLiteral("blocks"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].objectId, QStringLiteral("d1"));
        QCOMPARE(rows[0].n, 4);
        QVERIFY(!rows[0].updatedAt.isEmpty()); // from the row's column
        const QList<PaperAnalysisIndexRow> analyses = db.paperAnalysisIndex(p, QStringLiteral("quick"));
        QCOMPARE(analyses.size(), 1);
        QCOMPARE(analyses[0].title, QStringLiteral("T"));
        QVERIFY(db.paperDataIndex(p, QString(), QStringLiteral("blocks")).isEmpty());
        db.removePaperDataIndex(QStringLiteral("d1"));
        QVERIFY(db.paperDataIndex(p, QStringLiteral("P"), QStringLiteral("blocks")).isEmpty());
    }

    // A fill of the side indexes cut short, by the previous version (rows
    // written one by one, failures ignored) or by another program holding
    // the file, is completed at the next start: every object is found.
    void sideIndexFillCutShortIsCompleted_data()
    {
        QTest::addColumn<bool>("lockedFirst");
        QTest::newRow("left partial by an earlier start") << false;
        QTest::newRow("another program holds the file") << true;
    }
    void sideIndexFillCutShortIsCompleted()
    {
        QFETCH(bool, lockedFirst);
        const QString p = QStringLiteral("p");
        {
            LibraryDb db(path(), nullptr);
            for (const char *id : { "d1", "d2", "d3" }) {
                db.localUpsert(p, QLatin1String(id), QStringLiteral("paper_data"),
                    obj({ { "paperId", "P" }, { "kind", "blocks" }, { "n", 2 }, { "author", id } }), false, {});
            }
            db.localUpsert(p, QStringLiteral("a1"), QStringLiteral("paper_analysis"),
                obj({ { "paperId", "P" }, { "kind", "quick" }, { "title", "T" } }), false, {});
        }
        RawConnection other(path());
        // One row of three, and no record of a finished fill.
        QVERIFY(other.exec(QStringLiteral("INSERT INTO paper_data_index(object_id, project_id, paper_id, kind, n) "
                                          "VALUES('d1', 'p', 'P', 'blocks', 2)")));
        QVERIFY(other.exec(QStringLiteral("DELETE FROM store_meta WHERE key LIKE 'filled:%'")));
        if (lockedFirst) {
            QVERIFY(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
            {
                MessageCapture capture;
                LibraryDb db(path(), nullptr);
                QVERIFY(!db.isReady());
                QVERIFY2(db.openError().contains(QStringLiteral("another program")), qPrintable(db.openError()));
            }
            QVERIFY(other.exec(QStringLiteral("COMMIT")));
            // Nothing of the fill was kept half done.
            QCOMPARE(other.scalar(QStringLiteral("SELECT COUNT(*) FROM paper_data_index")).toInt(), 1);
        }
        {
            LibraryDb db(path(), nullptr);
            QVERIFY2(db.isReady(), qPrintable(db.openError()));
            QCOMPARE(db.paperDataIndex(p, QStringLiteral("P"), QStringLiteral("blocks")).size(), 3);
            QCOMPARE(db.paperAnalysisIndex(p, QStringLiteral("quick")).size(), 1);
        }
        // Done once: the next start reads no object to fill them.
        QCOMPARE(other.scalar(QStringLiteral("SELECT COUNT(*) FROM store_meta WHERE key LIKE 'filled:%'")).toInt(), 2);
    }

    // A column that an older layout lacks is added at the next start; one
    // that could not be added (another program holding the file) leaves the
    // file unused with the reason, not a store that fails later.
    void missingColumnIsAddedOrTheFileIsRefused()
    {
        {
            LibraryDb db(path(), nullptr);
            QVERIFY(db.isReady());
        }
        RawConnection other(path());
        QVERIFY(other.exec(QStringLiteral("ALTER TABLE sync_state DROP COLUMN owner_id")));
        QVERIFY(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
        {
            MessageCapture capture;
            LibraryDb db(path(), nullptr);
            QVERIFY(!db.isReady());
            QVERIFY2(db.openError().contains(QStringLiteral("another program")), qPrintable(db.openError()));
        }
        QVERIFY(other.exec(QStringLiteral("COMMIT")));
        LibraryDb db(path(), nullptr);
        QVERIFY2(db.isReady(), qPrintable(db.openError()));
        db.setSessionUser(QStringLiteral("A"));
        QVERIFY(db.isProjectClaimedBySession(QStringLiteral("p")));
    }

    // What a set-aside edit lost to is kept with it, a removal too; a
    // library from before that was kept gains the place for it, and its
    // entries read as not knowing.
    void setAsideEntriesKeepWhatTheyLostTo()
    {
        {
            LibraryDb db(path(), nullptr);
            QVERIFY(db.isReady());
        }
        {
            RawConnection older(path());
            QVERIFY(older.exec(QStringLiteral("ALTER TABLE set_aside DROP COLUMN lost_to")));
            QVERIFY(older.exec(QStringLiteral("ALTER TABLE set_aside DROP COLUMN lost_to_removed")));
            QVERIFY(older.exec(QStringLiteral("INSERT INTO set_aside(object_id, project_id, type, data, reason) "
                                              "VALUES('old', 'p', 'item', '{\"title\":\"Old\"}', 'conflict')")));
        }
        LibraryDb db(path(), nullptr);
        QVERIFY2(db.isReady(), qPrintable(db.openError()));
        db.setSessionUser(QStringLiteral("A"));
        SyncObject lost;
        lost.id = QStringLiteral("edited");
        lost.projectId = QStringLiteral("p");
        lost.type = QStringLiteral("item");
        lost.data = QJsonObject { { QStringLiteral("title"), QStringLiteral("Mine") } };
        QVERIFY(db.keepAside(lost, QStringLiteral("conflict"),
            LostTo { QJsonObject { { QStringLiteral("title"), QStringLiteral("Theirs") } } }));
        lost.id = QStringLiteral("removed");
        QVERIFY(db.keepAside(lost, QStringLiteral("conflict"), LostTo { {}, true }));

        const QList<SetAsideEntry> entries = db.setAsideEntries(QStringLiteral("p"));
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries.at(0).objectId, QStringLiteral("removed"));
        QVERIFY(entries.at(0).lostTo && entries.at(0).lostTo->removed);
        QCOMPARE(entries.at(1).objectId, QStringLiteral("edited"));
        QVERIFY(entries.at(1).lostTo && !entries.at(1).lostTo->removed);
        QCOMPARE(entries.at(1).lostTo->data, (QJsonObject { { QStringLiteral("title"), QStringLiteral("Theirs") } }));
        QCOMPARE(entries.at(2).objectId, QStringLiteral("old"));
        QVERIFY(!entries.at(2).lostTo);
    }

    // A library with nothing yet of a side index's type leaves that index
    // empty, so each start looks for objects to fill it from: that look must
    // not read every stored object. Opening a library of 2,000 items costs
    // about what opening one of 20 does, the integrity check aside.
    void startDoesNotGrowWithTheLibrary()
    {
        const auto stepsToOpen = [this](int items) {
            QFile::remove(path());
            QFile::remove(path() + QStringLiteral("-wal"));
            {
                LibraryDb db(path(), nullptr);
                db.beginBatch();
                for (int i = 0; i < items; ++i)
                    db.localUpsert(QStringLiteral("p%1").arg(i % 3), QStringLiteral("item-%1").arg(i),
                        QStringLiteral("item"), obj({ { "title", QStringLiteral("Item %1").arg(i) } }), false, {});
                db.commitBatch();
            }
            StepCount count;
            StepCount::take();
            LibraryDb db(path(), nullptr);
            const qint64 steps = StepCount::take();
            return db.isReady() ? steps : -1;
        };
        const qint64 small = stepsToOpen(20);
        const qint64 large = stepsToOpen(2000);
        QVERIFY(small > 0);
        QVERIFY2(large < small + 200, qPrintable(QStringLiteral("%1 steps, against %2").arg(large).arg(small)));
    }

    // Items read by id are looked up by their key: the work does not grow
    // with the items of the project around them. Counted in SQLite's own
    // steps, which are the same on a busy machine as on a quiet one.
    void itemsByIdCostTheirRows()
    {
        const QString small = QStringLiteral("small");
        const QString large = QStringLiteral("large");
        {
            LibraryDb db(path(), nullptr);
            writeSmallAndLarge(db);
        }
        RawConnection raw(path());
        sqlite3 *handle = LibrarySql::handle(raw.database());
        QVERIFY(handle);
        qint64 steps = 0;
        sqlite3_progress_handler(
            handle, 1,
            [](void *count) {
                ++*static_cast<qint64 *>(count);
                return 0;
            },
            &steps);
        const auto stepsToRead = [&](const QString &project, const QStringList &ids, QStringList &read) {
            steps = 0;
            const OrderedItems items = ItemRows::readByIds(raw.database(), project, ids).value();
            read.clear();
            for (const SyncObject &o : items.objects)
                read.append(o.id);
            read.sort();
            return steps;
        };

        QStringList read;
        const qint64 fromSmall = stepsToRead(small,
            { QStringLiteral("small-3"), QStringLiteral("small-7"), QStringLiteral("large-30"),
                QStringLiteral("small-none") },
            read);
        QCOMPARE(read, QStringList({ QStringLiteral("small-3"), QStringLiteral("small-7") }));
        // A removed item is read, another project's item and another type are not.
        const qint64 fromLarge = stepsToRead(large,
            { QStringLiteral("large-1500"), QStringLiteral("large-gone"), QStringLiteral("small-3"),
                QStringLiteral("large-note") },
            read);
        QCOMPARE(read, QStringList({ QStringLiteral("large-1500"), QStringLiteral("large-gone") }));
        sqlite3_progress_handler(handle, 0, nullptr, nullptr);
        // A walk over the large project's items would take thousands of steps.
        QVERIFY2(fromLarge < 2 * fromSmall, qPrintable(QStringLiteral("%1 / %2").arg(fromLarge).arg(fromSmall)));
    }

    // Whether a project is larger than a bound is told from at most that
    // many of its items: removed items count, another project's items and
    // other objects do not, and a large project costs no more to ask than a
    // small one (counted in SQLite's own steps).
    void holdsMoreItemsThanGoesOverAtMostThatMany()
    {
        const QString small = QStringLiteral("small");
        const QString large = QStringLiteral("large");
        const StepCount count;
        LibraryDb db(path(), nullptr);
        writeSmallAndLarge(db);

        const struct
        {
            QString project;
            qsizetype count;
            bool more;
        } cases[] = {
            { QStringLiteral("none"), 0, false },
            { small, 20, true }, // 20 live items and a removed one
            { small, 21, false }, // the note is not an item
            { large, 1980, true },
            { large, 1981, false },
            { small, 5, true },
            { large, 5, true },
        };
        QHash<QString, qint64> stepsOfFive;
        for (const auto &c : cases) {
            StepCount::take();
            QCOMPARE(db.holdsMoreItemsThan(c.project, c.count), std::optional<bool>(c.more));
            if (c.count == 5)
                stepsOfFive.insert(c.project, StepCount::take());
        }
        QVERIFY2(stepsOfFive.value(large) < 2 * stepsOfFive.value(small),
            qPrintable(QStringLiteral("%1 / %2").arg(stepsOfFive.value(large)).arg(stepsOfFive.value(small))));
    }

    // The notes held here that carry an account's replaced values to it are
    // listed for it once, in the projects it may read: a note to another
    // member, a join's note (told only where the removed item was held) and
    // a note already listed are left alone. The look goes over the removed
    // items alone: a large project costs no more than a small one (counted
    // in SQLite's own steps).
    void heldNotesAreListedOnce()
    {
        const StepCount count;
        LibraryDb db(path(), nullptr);
        writeSmallAndLarge(db);
        const auto carry
            = [&](const QString &project, const QString &id, const QString &author, const QString &reason) {
                  JoinNote note;
                  note.keptId = project + QStringLiteral("-1");
                  note.author = author;
                  note.keptAuthor = QStringLiteral("bob");
                  note.lost = obj({ { "title", QStringLiteral("%1's title").arg(author) } });
                  note.kept = obj({ { "title", QStringLiteral("Bob's title") } });
                  note.reason = reason;
                  QVERIFY(db.localUpsert(project, id, QStringLiteral("item"), JoinNote::carrying({}, note), true, {}));
              };
        const QString replaced = QStringLiteral("replaced");
        carry(QStringLiteral("small"), QStringLiteral("to-ann"), QStringLiteral("ann"), replaced);
        carry(QStringLiteral("small"), QStringLiteral("to-carol"), QStringLiteral("carol"), replaced);
        carry(QStringLiteral("small"), QStringLiteral("joined"), QStringLiteral("ann"), QString());
        carry(QStringLiteral("large"), QStringLiteral("to-ann-too"), QStringLiteral("ann"), replaced);
        db.setSessionUser(QStringLiteral("ann"));
        db.claimProjects({ QStringLiteral("elsewhere") }, QStringLiteral("dave"));
        carry(QStringLiteral("elsewhere"), QStringLiteral("unread"), QStringLiteral("ann"), replaced);

        QCOMPARE(db.listHeldNotes(QStringLiteral("ann")), std::optional<int>(2));
        QStringList listed;
        for (const QString project : { QStringLiteral("small"), QStringLiteral("large") }) {
            for (const SetAsideEntry &entry : db.setAsideEntries(project))
                listed << entry.source + QLatin1Char(' ') + entry.reason + QLatin1Char(' ')
                        + entry.data.value(QLatin1String("title")).toString();
        }
        listed.sort();
        QCOMPARE(listed,
            QStringList(
                { QStringLiteral("to-ann replaced ann's title"), QStringLiteral("to-ann-too replaced ann's title") }));
        StepCount::take();
        QCOMPARE(db.listHeldNotes(QStringLiteral("ann")), std::optional<int>(0));
        // A step or more for each of the large project's 1,980 items, were
        // they read.
        const qint64 steps = StepCount::take();
        QVERIFY2(steps < 1000, qPrintable(QString::number(steps)));
        QCOMPARE(db.listHeldNotes(QString()), std::optional<int>(0));
    }

    // Which interpretation-index rows changed since a mark: the objects in
    // the order written; nothing to go on once a batch was rolled back, a
    // project purged, or the log has let go of that mark.
    void interpretationIndexChanges()
    {
        LibraryDb db(path(), nullptr);
        const QString p = QStringLiteral("p");
        const auto row = [&](const QString &id) {
            PaperAnalysisIndexRow r;
            r.objectId = id;
            r.projectId = p;
            r.paperId = QStringLiteral("P");
            r.kind = QStringLiteral("quick");
            return r;
        };
        const quint64 start = db.paperAnalysisIndexMark();
        QCOMPARE(db.paperAnalysisIndexChangesSince(start), std::optional<QStringList>(QStringList()));
        db.indexPaperAnalysis(row(QStringLiteral("a")));
        db.indexPaperAnalysis(row(QStringLiteral("b")));
        const quint64 afterB = db.paperAnalysisIndexMark();
        db.removePaperAnalysisIndex(QStringLiteral("a"));
        QCOMPARE(db.paperAnalysisIndexChangesSince(start),
            std::optional<QStringList>(QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a") }));
        QCOMPARE(
            db.paperAnalysisIndexChangesSince(afterB), std::optional<QStringList>(QStringList { QStringLiteral("a") }));
        PaperAnalysisIndexRow read;
        QVERIFY(db.paperAnalysisIndexRow(p, QStringLiteral("b"), read));
        QCOMPARE(read.objectId, QStringLiteral("b"));
        QVERIFY(!db.paperAnalysisIndexRow(p, QStringLiteral("a"), read));
        QVERIFY(!db.paperAnalysisIndexRow(QStringLiteral("other"), QStringLiteral("b"), read));

        QVERIFY(db.beginBatch());
        const quint64 inBatch = db.paperAnalysisIndexMark();
        db.indexPaperAnalysis(row(QStringLiteral("c")));
        db.rollbackBatch();
        QVERIFY(!db.paperAnalysisIndexChangesSince(inBatch));
        QVERIFY(!db.paperAnalysisIndexChangesSince(start));

        const quint64 beforePurge = db.paperAnalysisIndexMark();
        db.purgeProject(p);
        QVERIFY(!db.paperAnalysisIndexChangesSince(beforePurge));

        const quint64 beforeMany = db.paperAnalysisIndexMark();
        for (int i = 0; i < 5000; ++i)
            db.indexPaperAnalysis(row(QStringLiteral("o%1").arg(i)));
        QVERIFY(!db.paperAnalysisIndexChangesSince(beforeMany));
        const quint64 late = db.paperAnalysisIndexMark();
        db.indexPaperAnalysis(row(QStringLiteral("last")));
        QCOMPARE(db.paperAnalysisIndexChangesSince(late),
            std::optional<QStringList>(QStringList { QStringLiteral("last") }));
    }

    void ownershipLifecycle()
    {
        auto store = std::make_unique<LibraryDb>(path(), nullptr);
        LibraryDb *db = store.get();
        QCOMPARE(db->lockReason(), QString());
        QVERIFY(db->isProjectClaimedBySession(QStringLiteral("p1")));
        QVERIFY(!db->isProjectClaimedBySession(QString()));

        db->localUpsert(QStringLiteral("p1"), QStringLiteral("o1"), QStringLiteral("item"), {}, false, {});
        db->localUpsert(QStringLiteral("p2"), QStringLiteral("o2"), QStringLiteral("item"), {}, false, {});
        db->setLastVersion(QStringLiteral("p2"), 12);
        {
            MessageCapture capture;
            db->setSessionUser(QStringLiteral("A"));
            db->setSessionUser(QStringLiteral("A"));
            QCOMPARE(capture.texts(QtInfoMsg, QStringLiteral("LibraryDb: store adopted by")).size(), 1);
        }
        QCOMPARE(db->lastVersion(QStringLiteral("p2")), 12);
        QCOMPARE(db->lockReason(), QString());

        db->clearSessionUser();
        QCOMPARE(db->lockReason(), QStringLiteral("signed-out"));
        QVERIFY(!db->isProjectClaimedBySession(QStringLiteral("p1")));
        QCOMPARE(db->dirtyCount(QStringLiteral("p1")), 0);
        QVERIFY(db->isDirty(QStringLiteral("p1"), QStringLiteral("o1"))); // not gated

        db->setSessionUser(QStringLiteral("B"));
        db->claimProjects({ QStringLiteral("p1"), QStringLiteral("p3") }, QStringLiteral("B"));
        ProjectRecord r1 { QStringLiteral("p1"), QStringLiteral("One"), {}, QStringLiteral("owner"), 1 };
        ProjectRecord r3 { QStringLiteral("p3"), QStringLiteral("Three"), {}, QStringLiteral("editor"), 2 };
        db->replaceProjects({ r1, r3 });
        QCOMPARE(db->lockReason(), QStringLiteral("other-account"));
        QVERIFY(db->isProjectClaimedBySession(QStringLiteral("p3")));
        QVERIFY(!db->isProjectClaimedBySession(QStringLiteral("p1")));
        QVERIFY(!db->isProjectClaimedBySession(QStringLiteral("p2")));
        QCOMPARE(db->projects().size(), 1);
        QCOMPARE(db->projects().first().id, QStringLiteral("p3"));
        QCOMPARE(db->dirtyObjects(QStringLiteral("p1"), 0, 0).size(), 0);

        // Ownership and the session survive a restart.
        store.reset();
        store = std::make_unique<LibraryDb>(path(), nullptr);
        db = store.get();
        QCOMPARE(db->storeOwner(), QStringLiteral("A"));
        QCOMPARE(db->sessionUser(), QStringLiteral("B"));
        QVERIFY(db->isProjectClaimedBySession(QStringLiteral("p3")));

        db->purgeProject(QStringLiteral("p3"));
        // Unclaimed now: the store owner's rule applies, and B is not the owner.
        QVERIFY(!db->isProjectClaimedBySession(QStringLiteral("p3")));
        db->replaceProjects({});
        QVERIFY(db->allProjectIds().contains(QStringLiteral("p1")));
        QVERIFY(!db->allProjectIds().contains(QStringLiteral("p3")));
    }

    void claimKeepsCursorOfUnownedRow()
    {
        LibraryDb db(path(), nullptr);
        db.setSessionUser(QStringLiteral("A"));
        db.setLastVersion(QStringLiteral("p9"), 12);
        db.claimProjects({ QStringLiteral("p9") }, QStringLiteral("B"));
        QCOMPARE(db.lastVersion(QStringLiteral("p9")), 12);
        db.claimProjects({ QStringLiteral("p9") }, QStringLiteral("C")); // first owner wins
        RawConnection raw(path());
        QCOMPARE(raw.scalar(QStringLiteral("SELECT owner_id FROM sync_state WHERE project_id='p9'")).toString(),
            QStringLiteral("B"));
    }

    void projectsOrderedByName()
    {
        LibraryDb db(path(), nullptr);
        db.replaceProjects({ { QStringLiteral("1"), QStringLiteral("beta"), {}, {}, 0 },
            { QStringLiteral("2"), QStringLiteral("Alpha"), {}, {}, 0 },
            { QStringLiteral("3"), QStringLiteral("alpha"), {}, {}, 0 } });
        QStringList names;
        for (const ProjectRecord &r : db.projects())
            names << r.name;
        QCOMPARE(names, (QStringList { QStringLiteral("Alpha"), QStringLiteral("alpha"), QStringLiteral("beta") }));
    }

    // Files the store must not use are left byte for byte as they were.
    void unusableFileIsLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a database") << QStringLiteral("garbage") << QStringLiteral("is not a library");
        QTest::newRow("newer layout") << QStringLiteral("newer") << QStringLiteral("newer version");
        QTest::newRow("damaged pages behind an intact header")
            << QStringLiteral("damaged") << QStringLiteral("is damaged");
        QTest::newRow("read-only file") << QStringLiteral("read-only") << QStringLiteral("cannot be written");
        QTest::newRow("a full disk") << QStringLiteral("full") << QStringLiteral("free space on it");
    }
    void unusableFileIsLeftAlone()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QDir().mkpath(QFileInfo(path()).absolutePath());
        std::optional<SmallDisk> disk;
        if (kind == QLatin1String("full")) {
            disk.emplace(QFileInfo(path()).absolutePath(), 16 * 1024 * 1024);
            if (!disk->isActive())
                QSKIP(qPrintable(QStringLiteral("no small disk can be mounted here: ") + disk->problem()));
        }
        if (kind == QLatin1String("garbage")) {
            QFile f(path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(8192, '\x5a'));
        } else {
            {
                LibraryDb db(path(), nullptr);
                const QJsonObject data { { QStringLiteral("title"), QString(400, QLatin1Char('t')) } };
                for (int i = 0; i < 200; ++i)
                    db.localUpsert(
                        QStringLiteral("p"), QStringLiteral("keep-%1").arg(i), QStringLiteral("item"), data, false, {});
            }
            RawConnection raw(path());
            if (kind == QLatin1String("newer"))
                QVERIFY(raw.exec(QStringLiteral("PRAGMA user_version=99")));
            QVERIFY(raw.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
        }
        if (kind == QLatin1String("damaged")) {
            QFile f(path());
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.size() > 12 * 4096);
            f.seek(6 * 4096);
            f.write(QByteArray(4 * 4096, '\x5a'));
        }
        if (kind == QLatin1String("read-only")) {
            if (::geteuid() == 0)
                QSKIP("the file permissions do not bind root");
            QVERIFY(QFile::setPermissions(path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        if (disk)
            QVERIFY(disk->fill());
        QFile before(path());
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();

        MessageCapture capture;
        LibraryDb db(path(), nullptr);
        QVERIFY(!db.isReady());
        QVERIFY2(db.openError().contains(message), qPrintable(db.openError()));
        QVERIFY(db.openError().contains(path()));
        db.localUpsert(QStringLiteral("p"), QStringLiteral("new"), QStringLiteral("item"), {}, false, {});
        db.setSessionUser(QStringLiteral("A"));
        db.replaceProjects({ { QStringLiteral("x"), QStringLiteral("X"), {}, {}, 0 } });
        QVERIFY(db.projects().isEmpty());
        QVERIFY(!capture.texts(QtWarningMsg, QStringLiteral("LibraryDb: ")).isEmpty());

        QFile after(path());
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), bytes);
    }

    // Replacing a document looks it up through an index on the table in
    // which FTS5 keeps its columns: that rests on FTS5 naming the table
    // <name>_content and the first column c0, which this pins down.
    void ftsContentLayoutIsAsReliedOn()
    {
        LibraryDb db(path(), nullptr);
        if (!db.isFtsAvailable())
            QSKIP("this SQLite has no FTS5");
        db.indexDoc(QStringLiteral("o1"), QStringLiteral("p"), QStringLiteral("item"), QStringLiteral("alpha"));
        db.indexDoc(QStringLiteral("o2"), QStringLiteral("p"), QStringLiteral("item"), QStringLiteral("beta"));
        db.indexDoc(QStringLiteral("o1"), QStringLiteral("p"), QStringLiteral("item"), QStringLiteral("gamma"));
        QSqlQuery q(QSqlDatabase::database(db.connectionName()));
        QVERIFY(
            q.exec(QStringLiteral("SELECT c.c0, f.content FROM fts_docs_content c JOIN fts_docs f ON f.rowid = c.id "
                                  "ORDER BY c.c0")));
        QStringList rows;
        while (q.next())
            rows << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
        QCOMPARE(rows, (QStringList { QStringLiteral("o1=gamma"), QStringLiteral("o2=beta") }));
        QVERIFY(q.exec(QStringLiteral("EXPLAIN QUERY PLAN SELECT id FROM fts_docs_content WHERE c0='o1'")));
        QString plan;
        while (q.next())
            plan += q.value(3).toString();
        QVERIFY2(plan.contains(QStringLiteral("idx_fts_docs_obj")), qPrintable(plan));
    }

    // A run killed in the middle of a stream of writes leaves a file that
    // opens, passes the integrity check and holds every committed write.
    void survivesKillNine()
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(kChildSwitch), path() });
        QVERIFY(child.waitForStarted());
        QByteArray said;
        QVERIFY(QTest::qWaitFor(
            [&] {
                said += child.readAllStandardOutput();
                return said.count('\n') >= 3;
            },
            TestWaits::SlowMs));
        child.kill();
        QVERIFY(child.waitForFinished());
        said += child.readAllStandardOutput();
        const QList<QByteArray> lines = said.split('\n');
        // The child says how many writes had been committed before each line.
        const int committed = lines.at(lines.size() - 2).toInt();
        QVERIFY(committed > 0);

        MessageCapture capture;
        LibraryDb db(path(), nullptr);
        QVERIFY2(db.isReady(), qPrintable(db.openError()));
        for (int i = 0; i < committed; ++i)
            QVERIFY(db.isDirty(QStringLiteral("p"), QStringLiteral("edit-%1").arg(i)));
    }

    void lockedFileIsReportedAndKept()
    {
        QDir().mkpath(QFileInfo(path()).absolutePath());
        RawConnection other(path());
        // A store of an earlier layout: no ownership, no side indexes.
        QVERIFY(other.exec(QStringLiteral(
            "CREATE TABLE sync_objects ( id TEXT PRIMARY KEY, project_id TEXT NOT NULL, type TEXT NOT NULL, data "
            "TEXT NOT NULL, version INTEGER NOT NULL DEFAULT 0, deleted INTEGER NOT NULL DEFAULT 0, updated_at TEXT, "
            "updated_by TEXT, dirty INTEGER NOT NULL DEFAULT 0, base_version INTEGER NOT NULL DEFAULT 0)")));
        QVERIFY(other.exec(QStringLiteral(
            "CREATE TABLE sync_state ( project_id TEXT PRIMARY KEY, last_version INTEGER NOT NULL DEFAULT 0)")));
        QVERIFY(other.exec(QStringLiteral("INSERT INTO sync_state VALUES('p', 33)")));
        QVERIFY(other.exec(
            QStringLiteral("INSERT INTO sync_objects(id, project_id, type, data) VALUES('keep','p','paper_data',"
                           "'{\"paperId\":\"P\",\"kind\":\"blocks\"}')")));
        QVERIFY(other.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QVERIFY(other.exec(
            QStringLiteral("INSERT INTO sync_objects(id, project_id, type, data) VALUES('mine','p','item','{}')")));
        {
            MessageCapture capture;
            LibraryDb db(path(), nullptr);
            QVERIFY(!db.isReady());
            QVERIFY2(db.openError().contains(QStringLiteral("locked")), qPrintable(db.openError()));
        }
        QVERIFY(other.exec(QStringLiteral("COMMIT")));
        LibraryDb db(path(), nullptr);
        QVERIFY(db.isReady()); // an older layout gains what it lacks
        SyncObject o;
        QVERIFY(db.getObject(QStringLiteral("p"), QStringLiteral("keep"), o));
        QVERIFY(db.getObject(QStringLiteral("p"), QStringLiteral("mine"), o));
        QCOMPARE(db.lastVersion(QStringLiteral("p")), 33);
        QCOMPARE(db.paperDataIndex(QStringLiteral("p"), QStringLiteral("P"), QStringLiteral("blocks")).size(), 1);
        db.setSessionUser(QStringLiteral("A")); // the new ownership column works
        QVERIFY(db.isProjectClaimedBySession(QStringLiteral("p")));
    }

    // A file of the previous layout, opened while another program holds its
    // write lock past the busy wait: the indexes it lacks cannot be made.
    // The store says why and takes nothing it could not find again; the
    // next start completes the update.
    void updateThatCannotTakeTheLockLeavesTheFileUnused()
    {
        const QString p = QStringLiteral("p");
        const QString paper = QString(64, QLatin1Char('a'));
        {
            LibraryDb db(path(), nullptr);
            QVERIFY(db.localUpsert(p, QStringLiteral("first"), QStringLiteral("item"),
                obj({ { "paperId", paper }, { "localPath", "/papers/a.pdf" } }), false, {}));
        }
        RawConnection other(path());
        // What the previous version wrote: the same tables, without the
        // indexes of items by paper and by file.
        QVERIFY(other.exec(QStringLiteral("DROP INDEX idx_item_paper")));
        QVERIFY(other.exec(QStringLiteral("DROP INDEX idx_item_file")));
        QVERIFY(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
        QVERIFY(other.exec(QStringLiteral("INSERT INTO projects(id, name) VALUES('held', 'Held')")));
        {
            MessageCapture capture;
            LibraryDb db(path(), nullptr);
            QVERIFY(!db.isReady());
            QVERIFY2(db.openError().contains(QStringLiteral("another program")), qPrintable(db.openError()));
            QVERIFY(db.openError().contains(path()));
            // Each further step would have waited out the lock again.
            QCOMPARE(capture.texts(QtWarningMsg, QStringLiteral("LibraryDb migrate failed:")).size(), 1);
            // Once the other program is done, the file could be written to,
            // but not searched as this program searches it.
            QVERIFY(other.exec(QStringLiteral("COMMIT")));
            QVERIFY(!db.itemsThatMayBePaper(p, paper, {}));
            QVERIFY(!db.localUpsert(p, QStringLiteral("second"), QStringLiteral("item"),
                obj({ { "paperId", paper }, { "localPath", "/papers/a.pdf" } }), false, {}));
        }
        QCOMPARE(other.scalar(QStringLiteral("SELECT COUNT(*) FROM sync_objects")).toInt(), 1);

        MessageCapture capture;
        LibraryDb db(path(), nullptr);
        QVERIFY2(db.isReady(), qPrintable(db.openError()));
        QVERIFY(db.openError().isEmpty());
        QVERIFY(capture.texts(QtWarningMsg).isEmpty());
        const std::optional<OrderedItems> found = db.itemsThatMayBePaper(p, paper, {});
        QVERIFY(found);
        QCOMPARE(found->objects.size(), 1);
        QCOMPARE(found->objects.first().id, QStringLiteral("first"));
        QCOMPARE(db.projects().size(), 1);
    }

    void fullDiskFailsWriteAndKeepsData()
    {
        LibraryDb db(path(), nullptr);
        db.localUpsert(
            QStringLiteral("p"), QStringLiteral("keep"), QStringLiteral("item"), obj({ { "v", 1 } }), false, {});
        QSqlQuery limit(QSqlDatabase::database(db.connectionName()));
        QVERIFY(limit.exec(QStringLiteral("PRAGMA page_count")) && limit.next());
        const int pages = limit.value(0).toInt();
        QVERIFY(limit.exec(QStringLiteral("PRAGMA max_page_count=%1").arg(pages)));
        MessageCapture capture;
        db.localUpsert(QStringLiteral("p"), QStringLiteral("big"), QStringLiteral("item"),
            obj({ { "v", QString(200000, QLatin1Char('x')) } }), false, {});
        QCOMPARE(capture.texts(QtWarningMsg, QStringLiteral("LibraryDb::localUpsert:")).size(), 1);
        QVERIFY(capture.texts(QtWarningMsg).first().contains(QStringLiteral("full")));
        SyncObject o;
        QVERIFY(!db.getObject(QStringLiteral("p"), QStringLiteral("big"), o));
        QVERIFY(db.getObject(QStringLiteral("p"), QStringLiteral("keep"), o));
        QCOMPARE(o.data.value(QLatin1String("v")).toInt(), 1);
    }

    // A write built on a look at a row lands only while the row still holds
    // what the look saw. Another connection (the store's worker writing a
    // pull) holds its transaction open across the look, and commits only
    // once the write waits for the lock: the write finds the row changed and
    // writes nothing. Without a change meanwhile it lands, and a write made
    // without a look goes over what came (the old way).
    void aWriteHoldsOnlyOverTheVersionItSaw_data()
    {
        QTest::addColumn<bool>("seenRow");
        QTest::addColumn<bool>("changedMeanwhile");
        QTest::addColumn<bool>("conditional");
        QTest::addColumn<WriteLanding>("landing");
        QTest::addColumn<QString>("holds");
        QTest::newRow("a row seen, unchanged") << true << false << true << WriteLanding::Written << "mine";
        QTest::newRow("a row seen, a new version came") << true << true << true << WriteLanding::Moved << "pulled";
        QTest::newRow("no row seen, none came") << false << false << true << WriteLanding::Written << "mine";
        QTest::newRow("no row seen, one came") << false << true << true << WriteLanding::Moved << "pulled";
        QTest::newRow("without a look, over what came") << true << true << false << WriteLanding::Written << "mine";
    }
    void aWriteHoldsOnlyOverTheVersionItSaw()
    {
        QFETCH(bool, seenRow);
        QFETCH(bool, changedMeanwhile);
        QFETCH(bool, conditional);
        QFETCH(WriteLanding, landing);
        QFETCH(QString, holds);
        LibraryDb db(path(), nullptr);
        QVERIFY(db.isReady());
        const QString p = QStringLiteral("p");
        const QString id = QStringLiteral("split");
        if (seenRow)
            QVERIFY(db.upsertFromServer(
                serverCopy(p, id, QStringLiteral("paper_data"), obj({ { "split", "older" } }), 3)));
        SyncObject looked;
        const std::optional<SyncObject> seen
            = db.getObject(p, id, looked) ? std::optional(looked) : std::nullopt;
        QCOMPARE(seen.has_value(), seenRow);

        std::atomic<bool> holding { false };
        std::atomic<bool> committed { false };
        std::thread pull;
        if (changedMeanwhile) {
            const quint64 triesBefore = db.windowLockTries();
            pull = std::thread([&, triesBefore, file = path()] {
                bool ok = false;
                {
                    RawConnection worker(file);
                    ok = worker.exec(QStringLiteral("PRAGMA busy_timeout=30000"))
                        && worker.exec(QStringLiteral("BEGIN IMMEDIATE"))
                        && worker.exec(QStringLiteral(
                            "INSERT INTO sync_objects(id, project_id, type, data, version, dirty, base_version) "
                            "VALUES('split', 'p', 'paper_data', '{\"split\":\"pulled\"}', 8, 0, 8) ON "
                            "CONFLICT(id) DO UPDATE SET data=excluded.data, version=8, base_version=8"));
                    holding = true;
                    // Committed once the window's write waits for the lock.
                    QDeadlineTimer deadline(TestWaits::SlowMs);
                    while (ok && db.windowLockTries() == triesBefore && !deadline.hasExpired())
                        QThread::usleep(100);
                    ok = ok && worker.exec(QStringLiteral("COMMIT"));
                }
                committed = ok;
            });
            QTRY_VERIFY_WITH_TIMEOUT(holding.load(), TestWaits::SlowMs);
        }
        const QJsonObject mine = obj({ { "split", "mine" } });
        const WriteLanding landed = conditional
            ? db.localUpsertIf(RowLook::of(seen), p, id, QStringLiteral("paper_data"), mine, false, QStringLiteral("u"))
            : (db.localUpsert(p, id, QStringLiteral("paper_data"), mine, false, QStringLiteral("u"))
                    ? WriteLanding::Written
                    : WriteLanding::Failed);
        if (pull.joinable())
            pull.join();
        QVERIFY(!changedMeanwhile || committed.load());
        QCOMPARE(landed, landing);
        SyncObject now;
        QVERIFY(db.getObject(p, id, now));
        QCOMPARE(now.data.value(QLatin1String("split")).toString(), holds);
        QCOMPARE(db.isDirty(p, id), holds == QLatin1String("mine"));
        if (holds == QLatin1String("mine") && changedMeanwhile)
            QCOMPARE(now.baseVersion, 8);
    }

    // A read held open on another connection (the list's read of the whole
    // library, another program) keeps the pages it reads in the log. The
    // window's commits past the log's bound go on without waiting for it,
    // and the log starts over once the reader lets go.
    void windowCommitsDoNotWaitForAReader()
    {
        LibraryDb db(path(), nullptr);
        QVERIFY(db.isReady());
        // Every wait of the window's connection goes through its busy
        // handler: this one counts them and waits none, so that a commit
        // that would wait says so at once.
        std::atomic<int> waits { 0 };
        sqlite3 *window = LibrarySql::handle(QSqlDatabase::database(db.connectionName()));
        QVERIFY(window);
        sqlite3_busy_handler(
            window,
            [](void *count, int) {
                ++*static_cast<std::atomic<int> *>(count);
                return 0;
            },
            &waits);
        const QString p = QStringLiteral("p");
        QVERIFY(db.localUpsert(p, QStringLiteral("before"), QStringLiteral("item"), obj({ { "v", 1 } }), false, {}));

        RawConnection reader(path());
        const qint64 pageBytes = reader.scalar(QStringLiteral("PRAGMA page_size")).toLongLong();
        QVERIFY(pageBytes > 0);
        QVERIFY(reader.exec(QStringLiteral("BEGIN")));
        QCOMPARE(reader.scalar(QStringLiteral("SELECT COUNT(*) FROM sync_objects")).toInt(), 1);
        // One commit takes the log past its bound at once (the store's
        // worker is never asked to look), then a few more edits follow.
        QVERIFY(db.localUpsert(p, QStringLiteral("large"), QStringLiteral("item"),
            obj({ { "v", QString(int(pageBytes * (LibraryWal::LongLogPages + 100)), QLatin1Char('x')) } }), false, {}));
        QVERIFY(db.logCounts().longestLog >= LibraryWal::LongLogPages);
        for (int i = 0; i < 3; ++i)
            QVERIFY(db.localUpsert(
                p, QStringLiteral("edit-%1").arg(i), QStringLiteral("item"), obj({ { "v", i } }), false, {}));
        QCOMPARE(waits.load(), 0);
        SyncObject o;
        QVERIFY(db.getObject(p, QStringLiteral("edit-2"), o));
        // The reader still sees what it saw.
        QCOMPARE(reader.scalar(QStringLiteral("SELECT COUNT(*) FROM sync_objects")).toInt(), 1);
        const QString log = path() + QStringLiteral("-wal");
        QVERIFY(QFileInfo(log).size() > LibraryWal::LongLogPages * pageBytes);

        QVERIFY(reader.exec(QStringLiteral("COMMIT")));
        // The first commit after it copies the log, the next starts it over
        // and cuts its file back.
        for (int i = 0; i < 2; ++i)
            QVERIFY(db.localUpsert(
                p, QStringLiteral("after-%1").arg(i), QStringLiteral("item"), obj({ { "v", i } }), false, {}));
        QCOMPARE(waits.load(), 0);
        QVERIFY2(QFileInfo(log).size() <= LibraryWal::KeptLogBytes, qPrintable(QString::number(QFileInfo(log).size())));
        QVERIFY(db.getObject(p, QStringLiteral("large"), o));
    }
};

// The child of survivesKillNine: writes local edits until it is killed,
// saying after every tenth how many are committed.
int runWriter(const QString &file)
{
    LibraryDb db(file, nullptr);
    if (!db.isReady())
        return 2;
    const QJsonObject data { { QStringLiteral("title"), QString(300, QLatin1Char('w')) } };
    for (int i = 0;; ++i) {
        db.localUpsert(QStringLiteral("p"), QStringLiteral("edit-%1").arg(i), QStringLiteral("item"), data, false,
            QStringLiteral("u"));
        if ((i + 1) % 10 == 0) {
            printf("%d\n", i + 1);
            fflush(stdout);
        }
    }
}

int main(int argc, char **argv)
{
    if (argc > 2 && qstrcmp(argv[1], kChildSwitch) == 0) {
        QCoreApplication app(argc, argv);
        return runWriter(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    TestLibraryDb test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_librarydb.moc"
