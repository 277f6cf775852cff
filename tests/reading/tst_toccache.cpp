#include "core/unsavedwork.h"
#include "messagecapture.h"
#include "reading/toccache.h"
#include "testsupport.h"
#include "testwaits.h"
#include "unreadablefile.h"
#include "writesrefused.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

const QString PaperA = QString(64, u'a');
const QString PaperB = QString(64, u'b');

QList<Section> outline(const QString &title, int count = 2)
{
    QList<Section> list;
    for (int i = 0; i < count; ++i)
        list.append(Section { QStringLiteral("s%1").arg(i + 1), 1 + i % 2, title + QString::number(i), i, i / 2 });
    return list;
}

QJsonObject fileOf(const TocCache &cache, const QString &paperId)
{
    QFile file(cache.directory() + u'/' + paperId + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool writeRaw(const TocCache &cache, const QString &paperId, const QByteArray &bytes)
{
    QFile file(cache.directory() + u'/' + paperId + QStringLiteral(".json"));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestTocCache : public QObject
{
    Q_OBJECT

private:
    // The paper's file holds its structure and an outline "Old" of m1; a run
    // that could not read it held "Held" outlines of m1 and m2 beside it.
    static void outlinesHeldBesideTheFile(const QString &path)
    {
        const QString p = QStringLiteral("p");
        {
            TocCache earlier;
            earlier.setPaper(PaperA);
            earlier.put(TocCache::StructuralModel, TocCache::StructuralPrompt, outline(QStringLiteral("Structure"), 3));
            earlier.put(QStringLiteral("m1"), p, outline(QStringLiteral("Old")));
        }
        const UnreadableFile unreadable(path, UnreadableFile::Cause::NoPermission);
        QVERIFY(unreadable.isActive());
        TocCache earlier;
        earlier.setPaper(PaperA);
        earlier.put(QStringLiteral("m1"), p, outline(QStringLiteral("Held"), 4));
        earlier.put(QStringLiteral("m2"), p, outline(QStringLiteral("Held")));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(TestSupport::isIsolated()); }

    void init() { QDir(TocCache().directory()).removeRecursively(); }

    void writesAfterTheDebounceAndReadsBack()
    {
        TocCache cache;
        cache.setPaper(PaperA);
        cache.put(QStringLiteral("m1"), QStringLiteral("p1"), outline(QStringLiteral("A")));
        QVERIFY(cache.hasUnsavedChanges());
        QVERIFY(fileOf(cache, PaperA).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!cache.hasUnsavedChanges(), 2000);

        const QJsonObject file = fileOf(cache, PaperA);
        QCOMPARE(file.value(QStringLiteral("paperId")).toString(), PaperA);
        const QJsonObject entry = file.value(QStringLiteral("entries")).toArray().first().toObject();
        QCOMPARE(entry.value(QStringLiteral("model")).toString(), QStringLiteral("m1"));
        const QJsonObject second = entry.value(QStringLiteral("sections")).toArray().at(1).toObject();
        QCOMPARE(second.keys(), (QStringList { "id", "level", "startBlockId", "startPage", "title" }));
        QCOMPARE(second.value(QStringLiteral("level")).toInt(), 2);

        TocCache again;
        again.setPaper(PaperA);
        const QList<Section> back = again.sectionsFor(QStringLiteral("m1"), QStringLiteral("p1"));
        QCOMPARE(back.size(), 2);
        QCOMPARE(back.at(1).title, QStringLiteral("A1"));
        QCOMPARE(back.at(1).startBlockId, 1);
        QVERIFY(again.sectionsFor(QStringLiteral("m1"), QStringLiteral("p2")).isEmpty());
    }

    void entriesReplaceInPlaceOrAppend()
    {
        TocCache cache;
        cache.setPaper(PaperA);
        cache.put(QStringLiteral("m1"), QStringLiteral("p"), outline(QStringLiteral("A")));
        cache.put(QStringLiteral("m2"), QStringLiteral("p"), outline(QStringLiteral("B")));
        cache.put(QStringLiteral("m1"), QStringLiteral("p"), outline(QStringLiteral("C"), 3));
        cache.put(QStringLiteral("m3"), QStringLiteral("p"), {});
        cache.flush();
        const QJsonArray entries = fileOf(cache, PaperA).value(QStringLiteral("entries")).toArray();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0).toObject().value(QStringLiteral("model")).toString(), QStringLiteral("m1"));
        QCOMPARE(entries.at(0).toObject().value(QStringLiteral("sections")).toArray().size(), 3);

        // The structure's outline after clearAll is the only entry left.
        cache.clearAll();
        cache.put(TocCache::StructuralModel, TocCache::StructuralPrompt, outline(QStringLiteral("G")));
        cache.flush();
        const QJsonArray left = fileOf(cache, PaperA).value(QStringLiteral("entries")).toArray();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.at(0).toObject().value(QStringLiteral("model")).toString(), QStringLiteral("grobid"));
        QCOMPARE(left.at(0).toObject().value(QStringLiteral("prompt")).toString(), QStringLiteral("tei-outline"));
    }

    void switchingPapersWritesTheOneLeft()
    {
        TocCache cache;
        cache.setPaper(PaperA);
        cache.put(QStringLiteral("m"), QStringLiteral("p"), outline(QStringLiteral("A")));
        cache.setPaper(PaperB);
        QVERIFY(!cache.hasUnsavedChanges());
        QCOMPARE(fileOf(cache, PaperA).value(QStringLiteral("entries")).toArray().size(), 1);
        QVERIFY(cache.sectionsFor(QStringLiteral("m"), QStringLiteral("p")).isEmpty());
        // clearAll with nothing stored writes nothing.
        cache.clearAll();
        QVERIFY(!cache.hasUnsavedChanges());
    }

    void leniencyOfTheFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("block");
        QTest::newRow("not json") << QByteArray("{nope") << 0 << 0 << 0;
        QTest::newRow("top level array") << QByteArray("[]") << 0 << 0 << 0;
        QTest::newRow("entry without sections")
            << QByteArray(R"({"entries":[{"model":"m","prompt":"p"}]})") << 0 << 0 << 0;
        QTest::newRow("section without level or block")
            << QByteArray(R"({"entries":[{"model":"m","prompt":"p","sections":[{"title":"T","startPage":2}]}]})") << 1
            << 1 << -1;
        QTest::newRow("section not an object")
            << QByteArray(R"({"entries":[{"model":"m","prompt":"p","sections":[7]}]})") << 1 << 1 << -1;
    }

    void leniencyOfTheFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, count);
        QFETCH(int, level);
        QFETCH(int, block);
        TocCache cache;
        QVERIFY(writeRaw(cache, PaperA, bytes));
        cache.setPaper(PaperA);
        const QList<Section> sections = cache.sectionsFor(QStringLiteral("m"), QStringLiteral("p"));
        QCOMPARE(sections.size(), count);
        if (count > 0) {
            QCOMPARE(sections.first().level, level);
            QCOMPARE(sections.first().startBlockId, block);
        }
    }

    void refusesIdsThatAreNoPaperIds()
    {
        TocCache cache;
        cache.setPaper(QStringLiteral("../../escape"));
        QCOMPARE(cache.paperId(), QString());
        cache.put(QStringLiteral("m"), QStringLiteral("p"), outline(QStringLiteral("A")));
        QVERIFY(!cache.hasUnsavedChanges());
        QVERIFY(QDir(cache.directory()).entryList(QDir::Files).isEmpty());
        cache.setPaper(PaperA.toUpper());
        QCOMPARE(cache.paperId(), QString());
    }

    void aFailedWriteStaysDueAndIsRetried()
    {
        TocCache cache;
        cache.setPaper(PaperA);
        // Folders where the file and its side file should be make the write
        // fail, and the write kept beside it as well (one found there when
        // the paper is set is moved aside).
        const QString blocked = cache.directory() + u'/' + PaperA + QStringLiteral(".json");
        QVERIFY(QDir().mkpath(blocked));
        QVERIFY(QDir().mkpath(blocked + QStringLiteral(".held")));
        cache.put(QStringLiteral("m"), QStringLiteral("p"), outline(QStringLiteral("A")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^TocCache: ")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^TocCache: ")));
        cache.flush();
        QVERIFY(cache.hasUnsavedChanges());

        QVERIFY(QDir(blocked).removeRecursively());
        QVERIFY(QDir(blocked + QStringLiteral(".held")).removeRecursively());
        // Leaving the paper writes it after all.
        cache.setPaper(PaperB);
        QCOMPARE(fileOf(cache, PaperA).value(QStringLiteral("entries")).toArray().size(), 1);
    }

    // A file that is there but cannot be read when the paper is set holds
    // outlines the reader has not seen: no write replaces it while unread,
    // and the outlines made meanwhile wait beside it. Each write reads it
    // first; once it reads, in the run or at the next start, the outlines
    // made meanwhile join it, each replacing the one of its own model and
    // prompt.
    void fileThatCannotBeReadIsNotWrittenOver_data()
    {
        QTest::addColumn<UnreadableFile::Cause>("cause");
        QTest::addColumn<int>("unreadableWrites"); // writes that still find it unreadable
        QTest::addColumn<bool>("readableBeforeLeaving");
        const auto noDescriptor = UnreadableFile::Cause::NoDescriptorLeft;
        const auto noPermission = UnreadableFile::Cause::NoPermission;
        QTest::newRow("no descriptor at the read") << noDescriptor << 0 << true;
        QTest::newRow("no permission at the read") << noPermission << 0 << true;
        QTest::newRow("no permission at the first write too") << noPermission << 1 << true;
        QTest::newRow("no permission until the paper is left") << noPermission << 2 << false;
    }

    void fileThatCannotBeReadIsNotWrittenOver()
    {
        QFETCH(UnreadableFile::Cause, cause);
        QFETCH(int, unreadableWrites);
        QFETCH(bool, readableBeforeLeaving);
        const QString path = TocCache().directory() + u'/' + PaperA + QStringLiteral(".json");
        {
            TocCache earlier;
            earlier.setPaper(PaperA);
            earlier.put(TocCache::StructuralModel, TocCache::StructuralPrompt, outline(QStringLiteral("Structure"), 3));
            earlier.put(QStringLiteral("m1"), QStringLiteral("p"), outline(QStringLiteral("Old")));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        MessageCapture log;
        TocCache cache;
        // Taken in through the event loop: the sanitizers check a receiver
        // with descriptors of their own, which the famine below takes away.
        QList<QStringList> told;
        connect(
            &cache, &TocCache::fileUnread, &cache,
            [&told](const QString &paperId, const QString &error) {
                told.append({ paperId, error });
            },
            Qt::QueuedConnection);
        {
            const UnreadableFile unreadable(path, cause);
            QVERIFY(unreadable.isActive());
            cache.setPaper(PaperA);
        }
        QCoreApplication::sendPostedEvents();
        QVERIFY(!cache.unreadError().isEmpty());
        QCOMPARE(told, (QList<QStringList> { { PaperA, cache.unreadError() } }));
        QVERIFY(cache.sectionsFor(TocCache::StructuralModel, TocCache::StructuralPrompt).isEmpty());
        QVERIFY(
            !log.texts(QtWarningMsg, QStringLiteral("TocCache: cannot read %1 now (%2)").arg(path, cache.unreadError()))
                 .isEmpty());

        // The reader's work: a new model's outline, and one of a model the
        // file has an outline of.
        cache.put(QStringLiteral("m2"), QStringLiteral("p"), outline(QStringLiteral("New")));
        cache.put(QStringLiteral("m1"), QStringLiteral("p"), outline(QStringLiteral("Newer"), 4));
        const QString held = path + QStringLiteral(".held");
        if (unreadableWrites > 0) {
            const UnreadableFile unreadable(path, cause);
            cache.flush();
            QCoreApplication::sendPostedEvents();
            QVERIFY(!cache.hasUnsavedChanges());
            QVERIFY(QFile::exists(held));
            QCOMPARE(told.size(), 2);
            if (unreadableWrites > 1)
                cache.setPaper(PaperB);
            else
                // A change once the file reads again takes it in.
                cache.put(QStringLiteral("m2"), QStringLiteral("p"), outline(QStringLiteral("New")));
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();
        if (readableBeforeLeaving) {
            cache.setPaper(PaperB);
            QVERIFY(!QFile::exists(held));
        }

        TocCache after;
        after.setPaper(PaperA);
        QVERIFY(after.unreadError().isEmpty());
        // The outlines held beside the file join it at the next start.
        after.flush();
        QVERIFY(!QFile::exists(held));
        QCOMPARE(after.sectionsFor(TocCache::StructuralModel, TocCache::StructuralPrompt).size(), 3);
        const QJsonArray entries = fileOf(after, PaperA).value(QStringLiteral("entries")).toArray();
        QStringList models;
        for (const QJsonValue &entry : entries)
            models << entry.toObject().value(QStringLiteral("model")).toString();
        QCOMPARE(models, (QStringList { TocCache::StructuralModel, QStringLiteral("m1"), QStringLiteral("m2") }));
        QCOMPARE(after.sectionsFor(QStringLiteral("m1"), QStringLiteral("p")).size(), 4);
        QCOMPARE(after.sectionsFor(QStringLiteral("m2"), QStringLiteral("p")).first().title, QStringLiteral("New0"));
    }

    // A run in which the file cannot be read from start to end (a permission
    // taken away) keeps its outlines beside it, without a flush: the one the
    // debounce wrote and one made just before the quit. A second such run
    // keeps the first's too. Once the file reads, the next start finds its
    // old outlines and the runs' work, and the side file goes once that is in
    // the file.
    void workOfRunsWithTheFileUnreadableIsKept_data()
    {
        QTest::addColumn<int>("runs");
        QTest::newRow("one run") << 1;
        QTest::newRow("two runs") << 2;
    }

    void workOfRunsWithTheFileUnreadableIsKept()
    {
        QFETCH(int, runs);
        const QString path = TocCache().directory() + u'/' + PaperA + QStringLiteral(".json");
        const QString held = path + QStringLiteral(".held");
        {
            TocCache earlier;
            earlier.setPaper(PaperA);
            earlier.put(TocCache::StructuralModel, TocCache::StructuralPrompt, outline(QStringLiteral("Structure"), 3));
            earlier.put(QStringLiteral("m0"), QStringLiteral("p"), outline(QStringLiteral("Old")));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        const auto model = [](int run, int which) { return QStringLiteral("m%1").arg(2 * run + which); };
        {
            const UnreadableFile unreadable(path, UnreadableFile::Cause::NoPermission);
            QVERIFY(unreadable.isActive());
            for (int run = 0; run < runs; ++run) {
                TocCache cache;
                cache.setPaper(PaperA);
                QVERIFY(!cache.unreadError().isEmpty());
                if (run > 0)
                    QCOMPARE(cache.sectionsFor(model(0, 1), QStringLiteral("p")).size(), 4);
                // The first run's outline takes the place of the file's of
                // the same model and prompt.
                cache.put(model(run, 0), QStringLiteral("p"), outline(QStringLiteral("New"), 4));
                QTRY_VERIFY_WITH_TIMEOUT(!cache.hasUnsavedChanges(), TestWaits::SlowMs);
                QVERIFY(QFile::exists(held));
                cache.put(model(run, 1), QStringLiteral("p"), outline(QStringLiteral("Last"), 4));
            }
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();

        TocCache next;
        next.setPaper(PaperA);
        QVERIFY(next.unreadError().isEmpty());
        const auto holdsItAll = [&](const TocCache &cache) {
            QCOMPARE(cache.sectionsFor(TocCache::StructuralModel, TocCache::StructuralPrompt).size(), 3);
            QCOMPARE(cache.sectionsFor(model(0, 0), QStringLiteral("p")).first().title, QStringLiteral("New0"));
            for (int run = 0; run < runs; ++run) {
                QCOMPARE(cache.sectionsFor(model(run, 0), QStringLiteral("p")).size(), 4);
                QCOMPARE(cache.sectionsFor(model(run, 1), QStringLiteral("p")).first().title, QStringLiteral("Last0"));
            }
        };
        holdsItAll(next);
        if (QTest::currentTestFailed())
            return;
        // Into the file by itself, and the side file gone.
        QTRY_VERIFY_WITH_TIMEOUT(!next.hasUnsavedChanges(), TestWaits::SlowMs);
        QVERIFY(!QFile::exists(held));
        QCOMPARE(fileOf(next, PaperA).value(QStringLiteral("entries")).toArray().size(), 1 + 2 * runs);
        TocCache after;
        after.setPaper(PaperA);
        holdsItAll(after);
        QVERIFY(!after.hasUnsavedChanges());
    }

    // A file that stops taking writes while its paper is open loses no
    // outline: it goes beside the file where the folder allows, and the file
    // is left as it is; else it stays in memory, also once the reader moved
    // to another paper, the cache says so, and it is named as unsaved until
    // a try after the folder is freed writes it. The next start finds it.
    void workOfAFileThatStopsTakingWritesIsKept_data() { WritesRefused::addRows(); }

    void workOfAFileThatStopsTakingWritesIsKept()
    {
        QFETCH(Refusal, refusal);
        QFETCH(bool, beside);
        QFETCH(bool, leave);
        const QString path = TocCache().directory() + u'/' + PaperA + QStringLiteral(".json");
        const QString held = path + QStringLiteral(".held");
        {
            TocCache earlier;
            earlier.setPaper(PaperA);
            earlier.put(TocCache::StructuralModel, TocCache::StructuralPrompt, outline(QStringLiteral("Structure"), 3));
            earlier.put(QStringLiteral("m1"), QStringLiteral("p"), outline(QStringLiteral("Old")));
        }
        const QByteArray before = TestSupport::bytesIn(path);

        UnsavedWork unsaved;
        auto cache = std::make_unique<TocCache>();
        cache->setUnsavedWork(&unsaved);
        cache->setPaper(PaperA);
        {
            const WritesRefused refused(refusal, path);
            QVERIFY(refused.isActive());
            cache->put(QStringLiteral("m1"), QStringLiteral("p"), outline(QStringLiteral("New"), 4));
            cache->flush();
            QCOMPARE(cache->trouble().path, path);
            QVERIFY(!cache->trouble().error.isEmpty());
            if (beside) {
                QCOMPARE(cache->trouble().kind, HeldWork::Trouble::Kind::KeptBeside);
                QVERIFY(!cache->hasUnsavedChanges());
                QVERIFY(QFile::exists(held));
                QVERIFY(unsaved.isEmpty());
                // The program ends while the file still refuses.
                cache.reset();
            } else {
                QCOMPARE(cache->trouble().kind, HeldWork::Trouble::Kind::InMemory);
                if (leave)
                    cache->setPaper(PaperB);
                QVERIFY(cache->hasUnsavedChanges());
                QVERIFY(!QFile::exists(held));
                QCOMPARE(unsaved.lines(), QStringList { QStringLiteral("The outline of paper aaaaaaaa") });
                // Closing the window tries again first: still unsaved.
                QVERIFY(unsaved.retry());
                if (leave) {
                    // Back on the paper, its unsaved outline is shown again.
                    cache->setPaper(PaperA);
                    QCOMPARE(cache->sectionsFor(QStringLiteral("m1"), QStringLiteral("p")).size(), 4);
                    QVERIFY(unsaved.retry());
                    QCOMPARE(unsaved.lines(), QStringList { QStringLiteral("The outline of paper aaaaaaaa") });
                }
            }
        }
        QCOMPARE(TestSupport::bytesIn(path), before);
        if (cache) {
            QVERIFY(!unsaved.retry());
            QVERIFY(unsaved.lines().isEmpty());
            QVERIFY(!cache->hasUnsavedChanges());
            cache.reset();
        }

        TocCache next;
        next.setPaper(PaperA);
        QCOMPARE(next.sectionsFor(QStringLiteral("m1"), QStringLiteral("p")).size(), 4);
        QCOMPARE(next.sectionsFor(QStringLiteral("m1"), QStringLiteral("p")).first().title, QStringLiteral("New0"));
        QCOMPARE(next.sectionsFor(TocCache::StructuralModel, TocCache::StructuralPrompt).size(), 3);
        next.flush();
        QVERIFY(!QFile::exists(held));
    }

    // A kill after the file took in held outlines and before the side file
    // went leaves both: the side file is in the file already and is dropped
    // unapplied, by every later start. A new outline of the same model and
    // prompt, or outlines cleared for the paper's own structure, made before
    // that write, stay.
    void heldWorkTakenInIsNotAppliedAgain_data()
    {
        QTest::addColumn<bool>("cleared");
        QTest::newRow("a new outline of the held one's model and prompt") << false;
        QTest::newRow("outlines cleared for the paper's structure") << true;
    }

    void heldWorkTakenInIsNotAppliedAgain()
    {
        QFETCH(bool, cleared);
        const QString path = TocCache().directory() + u'/' + PaperA + QStringLiteral(".json");
        const QString held = path + QStringLiteral(".held");
        const QString m1 = QStringLiteral("m1");
        const QString p = QStringLiteral("p");
        {
            TocCache earlier;
            earlier.setPaper(PaperA);
            earlier.put(QStringLiteral("m0"), p, outline(QStringLiteral("Old")));
        }
        {
            // A run that could not read the file keeps its outline beside it.
            const UnreadableFile unreadable(path, UnreadableFile::Cause::NoPermission);
            QVERIFY(unreadable.isActive());
            TocCache earlier;
            earlier.setPaper(PaperA);
            earlier.put(m1, p, outline(QStringLiteral("Held")));
        }
        QFile heldFile(held);
        QVERIFY(heldFile.open(QIODevice::ReadOnly));
        const QByteArray heldBytes = heldFile.readAll();
        heldFile.close();
        const auto killedBeforeTheSideFileWent = [&] {
            QVERIFY(heldFile.open(QIODevice::WriteOnly));
            heldFile.write(heldBytes);
            heldFile.close();
        };
        const auto check = [&](const TocCache &cache) {
            if (cleared) {
                QVERIFY(cache.sectionsFor(m1, p).isEmpty());
                QVERIFY(cache.sectionsFor(QStringLiteral("m0"), p).isEmpty());
                QCOMPARE(cache.sectionsFor(TocCache::StructuralModel, TocCache::StructuralPrompt).size(), 2);
            } else {
                QCOMPARE(cache.sectionsFor(m1, p).size(), 4);
                QCOMPARE(cache.sectionsFor(m1, p).first().title, QStringLiteral("Newer0"));
            }
        };

        {
            TocCache first;
            first.setPaper(PaperA);
            QCOMPARE(first.sectionsFor(m1, p).first().title, QStringLiteral("Held0"));
            if (cleared) {
                first.clearAll();
                first.put(TocCache::StructuralModel, TocCache::StructuralPrompt, outline(QStringLiteral("Own")));
            } else {
                first.put(m1, p, outline(QStringLiteral("Newer"), 4));
            }
            first.flush();
            QVERIFY(!QFile::exists(held));
        }
        killedBeforeTheSideFileWent();
        {
            TocCache second;
            second.setPaper(PaperA);
            QVERIFY(!QFile::exists(held));
            check(second);
            // A later write of the file still says what it took in.
            second.put(QStringLiteral("m2"), p, outline(QStringLiteral("Later")));
            second.flush();
        }
        killedBeforeTheSideFileWent();
        TocCache third;
        third.setPaper(PaperA);
        QVERIFY(!QFile::exists(held));
        check(third);
        QCOMPARE(third.sectionsFor(QStringLiteral("m2"), p).size(), 2);
        QVERIFY(!third.hasUnsavedChanges());
    }

    // Held outlines that cannot be read beside a file that can: the file is
    // shown, and an outline made meanwhile is written after them, not named
    // as unsaved; it never goes into the file before the held outlines,
    // which are older. Once they read, the next write takes them into the
    // file, each replacing the one of its pair, and the outline made
    // meanwhile replaces theirs.
    void workMadeWhileTheHeldWorkCannotBeReadJoinsAfterIt()
    {
        const QString path = TocCache().directory() + u'/' + PaperA + QStringLiteral(".json");
        const QString held = path + QStringLiteral(".held");
        const QString p = QStringLiteral("p");
        outlinesHeldBesideTheFile(path);
        if (QTest::currentTestFailed())
            return;
        const QByteArray fileBytes = TestSupport::bytesIn(path);
        const QByteArray heldBytes = TestSupport::bytesIn(held);

        UnsavedWork unsaved;
        TocCache cache;
        cache.setUnsavedWork(&unsaved);
        {
            const UnreadableFile heldLocked(held, UnreadableFile::Cause::NoPermission);
            QVERIFY(heldLocked.isActive());
            cache.setPaper(PaperA);
            QCOMPARE(cache.sectionsFor(TocCache::StructuralModel, TocCache::StructuralPrompt).size(), 3);
            QCOMPARE(cache.sectionsFor(QStringLiteral("m1"), p).first().title, QStringLiteral("Old0"));
            QCOMPARE(cache.trouble().kind, HeldWork::Trouble::Kind::HeldUnread);
            QCOMPARE(cache.trouble().path, held);
            cache.put(QStringLiteral("m2"), p, outline(QStringLiteral("Mine")));
            cache.flush();
            QVERIFY(!cache.hasUnsavedChanges());
            QVERIFY(unsaved.isEmpty());
            QVERIFY(QFile::exists(held + QStringLiteral("-2")));
        }
        QCOMPARE(TestSupport::bytesIn(held), heldBytes);
        QCOMPARE(TestSupport::bytesIn(path), fileBytes);
        cache.put(QStringLiteral("m3"), p, outline(QStringLiteral("Later")));
        cache.flush();
        QVERIFY(!cache.hasUnsavedChanges());
        QVERIFY(!QFile::exists(held));
        QVERIFY(!QFile::exists(held + QStringLiteral("-2")));
        QCOMPARE(cache.sectionsFor(QStringLiteral("m1"), p).first().title, QStringLiteral("Held0"));
        QCOMPARE(cache.trouble().kind, HeldWork::Trouble::Kind::None);

        TocCache after;
        after.setPaper(PaperA);
        QCOMPARE(after.sectionsFor(TocCache::StructuralModel, TocCache::StructuralPrompt).size(), 3);
        QCOMPARE(after.sectionsFor(QStringLiteral("m1"), p).first().title, QStringLiteral("Held0"));
        QCOMPARE(after.sectionsFor(QStringLiteral("m2"), p).first().title, QStringLiteral("Mine0"));
    }

    // Outlines cleared while older held ones cannot be read: the clearing is
    // written after them, and when they read, in this run or at the next
    // start, neither the file's outlines nor the held ones come back; an
    // outline made after the clearing stays.
    void outlinesClearedWhileTheHeldWorkCannotBeReadStayCleared_data()
    {
        QTest::addColumn<bool>("nextStart");
        QTest::newRow("read in this run") << false;
        QTest::newRow("read at the next start") << true;
    }

    void outlinesClearedWhileTheHeldWorkCannotBeReadStayCleared()
    {
        QFETCH(bool, nextStart);
        const QString path = TocCache().directory() + u'/' + PaperA + QStringLiteral(".json");
        const QString held = path + QStringLiteral(".held");
        const QString p = QStringLiteral("p");
        outlinesHeldBesideTheFile(path);
        if (QTest::currentTestFailed())
            return;

        auto cache = std::make_unique<TocCache>();
        {
            const UnreadableFile heldLocked(held, UnreadableFile::Cause::NoPermission);
            QVERIFY(heldLocked.isActive());
            cache->setPaper(PaperA);
            QCOMPARE(cache->sectionsFor(QStringLiteral("m1"), p).first().title, QStringLiteral("Old0"));
            cache->clearAll();
            cache->put(QStringLiteral("m3"), p, outline(QStringLiteral("Since")));
            cache->flush();
            QVERIFY(!cache->hasUnsavedChanges());
            QVERIFY(QFile::exists(held + QStringLiteral("-2")));
            if (nextStart)
                cache.reset();
        }
        if (nextStart) {
            cache = std::make_unique<TocCache>();
            cache->setPaper(PaperA);
        }
        cache->flush();
        QVERIFY(!QFile::exists(held));
        QVERIFY(!QFile::exists(held + QStringLiteral("-2")));
        QCOMPARE(cache->trouble().kind, HeldWork::Trouble::Kind::None);

        TocCache after;
        after.setPaper(PaperA);
        QVERIFY(after.sectionsFor(TocCache::StructuralModel, TocCache::StructuralPrompt).isEmpty());
        QVERIFY(after.sectionsFor(QStringLiteral("m1"), p).isEmpty());
        QVERIFY(after.sectionsFor(QStringLiteral("m2"), p).isEmpty());
        QCOMPARE(after.sectionsFor(QStringLiteral("m3"), p).first().title, QStringLiteral("Since0"));
    }

    // JSON of another shape is read and not understood: it is moved aside
    // whole, the cache starts empty, and the next write makes a new file
    // without replacing it. A list understood in part is read as it is.
    void fileOfAnotherShapeIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("setAside");
        QTest::addColumn<int>("read"); // sections read under "x" / "y"
        QTest::addColumn<int>("written"); // entries in the file after a new outline
        QTest::newRow("entries a number") << QByteArray(R"({"entries":5})") << true << 0 << 1;
        QTest::newRow("entries a text") << QByteArray(R"({"entries":"toc"})") << true << 0 << 1;
        QTest::newRow("entries an object")
            << QByteArray(R"({"entries":{"model":"x","prompt":"y","sections":[{"title":"T"}]}})") << true << 0 << 1;
        QTest::newRow("entries of numbers") << QByteArray(R"({"entries":[1,2,3]})") << true << 0 << 1;
        QTest::newRow("entries of texts") << QByteArray(R"({"entries":["x","y"]})") << true << 0 << 1;
        QTest::newRow("an entry among numbers")
            << QByteArray(R"({"entries":[1,{"model":"x","prompt":"y","sections":[{"title":"T"}]}]})") << false << 1
            << 3;
        QTest::newRow("no entries") << QByteArray(R"({"paperId":"x"})") << false << 0 << 1;
    }

    void fileOfAnotherShapeIsSetAside()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, setAside);
        QFETCH(int, read);
        QFETCH(int, written);
        TocCache cache;
        QVERIFY(writeRaw(cache, PaperA, bytes));
        const QDir dir(cache.directory());
        const QString copies = PaperA + QStringLiteral(".json.*.corrupt");
        if (setAside)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^TocCache: .*it is set aside as ")));
        cache.setPaper(PaperA);
        QCOMPARE(dir.entryList({ copies }, QDir::Files).size(), setAside ? 1 : 0);
        QCOMPARE(QFile::exists(cache.filePath()), !setAside);
        QCOMPARE(cache.sectionsFor(QStringLiteral("x"), QStringLiteral("y")).size(), read);

        cache.put(QStringLiteral("m"), QStringLiteral("p"), outline(QStringLiteral("A")));
        cache.flush();
        QVERIFY(!cache.hasUnsavedChanges());
        QCOMPARE(fileOf(cache, PaperA).value(QStringLiteral("entries")).toArray().size(), written);
        const QStringList kept = dir.entryList({ copies }, QDir::Files);
        QCOMPARE(kept.size(), setAside ? 1 : 0);
        if (setAside) {
            QFile copy(dir.filePath(kept.first()));
            QVERIFY(copy.open(QIODevice::ReadOnly));
            QCOMPARE(copy.readAll(), bytes);
        }
    }

    void pendingChangesAreWrittenAtDestruction()
    {
        {
            TocCache cache;
            cache.setPaper(PaperA);
            cache.put(QStringLiteral("m"), QStringLiteral("p"), outline(QStringLiteral("A")));
        }
        TocCache again;
        again.setPaper(PaperA);
        QCOMPARE(again.sectionsFor(QStringLiteral("m"), QStringLiteral("p")).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestTocCache)

#include "tst_toccache.moc"
