#include "messagecapture.h"
#include "reading/toccache.h"
#include "testsupport.h"
#include "unreadablefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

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
        // A folder where the file should be makes the write fail (one found
        // there when the paper is set is moved aside).
        const QString blocked = cache.directory() + u'/' + PaperA + QStringLiteral(".json");
        QVERIFY(QDir().mkpath(blocked));
        cache.put(QStringLiteral("m"), QStringLiteral("p"), outline(QStringLiteral("A")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^TocCache: ")));
        cache.flush();
        QVERIFY(cache.hasUnsavedChanges());

        QVERIFY(QDir(blocked).removeRecursively());
        // Leaving the paper writes it after all.
        cache.setPaper(PaperB);
        QCOMPARE(fileOf(cache, PaperA).value(QStringLiteral("entries")).toArray().size(), 1);
    }

    // A file that is there but cannot be read when the paper is set holds
    // outlines the reader has not seen: no write replaces it while unread.
    // Each write reads it first; once it reads, the outlines made meanwhile
    // join it, each replacing the one of its own model and prompt.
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
            &cache, &TocCache::fileUnread, this,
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
        if (unreadableWrites > 0) {
            const UnreadableFile unreadable(path, cause);
            cache.flush();
            QCoreApplication::sendPostedEvents();
            QVERIFY(cache.hasUnsavedChanges());
            QCOMPARE(told.size(), 2);
            if (unreadableWrites > 1)
                cache.setPaper(PaperB);
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();
        if (readableBeforeLeaving)
            cache.setPaper(PaperB);

        TocCache after;
        after.setPaper(PaperA);
        QVERIFY(after.unreadError().isEmpty());
        QCOMPARE(after.sectionsFor(TocCache::StructuralModel, TocCache::StructuralPrompt).size(), 3);
        if (!readableBeforeLeaving) {
            QCOMPARE(
                after.sectionsFor(QStringLiteral("m1"), QStringLiteral("p")).first().title, QStringLiteral("Old0"));
            QVERIFY(after.sectionsFor(QStringLiteral("m2"), QStringLiteral("p")).isEmpty());
            return;
        }
        const QJsonArray entries = fileOf(after, PaperA).value(QStringLiteral("entries")).toArray();
        QStringList models;
        for (const QJsonValue &entry : entries)
            models << entry.toObject().value(QStringLiteral("model")).toString();
        QCOMPARE(models, (QStringList { TocCache::StructuralModel, QStringLiteral("m1"), QStringLiteral("m2") }));
        QCOMPARE(after.sectionsFor(QStringLiteral("m1"), QStringLiteral("p")).size(), 4);
        QCOMPARE(after.sectionsFor(QStringLiteral("m2"), QStringLiteral("p")).first().title, QStringLiteral("New0"));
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
