#include "core/activitymarks.h"
#include "core/earlierwork.h"
#include "core/unsavedwork.h"
#include "paper/blockcache.h"

#include "messagecapture.h"
#include "testsupport.h"
#include "testwaits.h"
#include "unreadablefile.h"
#include "writesrefused.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString PaperA = u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"_s;
const QString PaperB = u"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"_s;

Block makeBlock(int id, const QString &text)
{
    Block b;
    b.id = id;
    b.ord = id;
    b.text = text;
    return b;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonObject readJson(const QString &path)
{
    return QJsonDocument::fromJson(readAll(path)).object();
}

bool writeRaw(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QString fileOf(const BlockCache &cache, const QString &paperId)
{
    return cache.directory() + u'/' + paperId + u".json"_s;
}

QJsonObject payloadOf(const BlockList &blocks)
{
    return QJsonObject { { u"paperId"_s, PaperA }, { u"blocks"_s, BlockCache::blocksToJson(blocks) } };
}

// The paper's split as the account finds it, read from the file afresh.
QStringList textsReadBy(const QString &account, const QString &paperId)
{
    BlockCache cache;
    cache.setReader(account);
    cache.switchTo(paperId);
    QStringList texts;
    for (const Block &b : cache.blocks())
        texts << b.text;
    return texts;
}

} // namespace

class TestBlockCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void writesOnce800msAfterTheFirstChange();
    void flushWritesAtOnce();
    void destructionWritesAWaitingChange();
    void switchWritesTheLeftPaperBeforeAnnouncing();
    void switchToSameOrEmptyId();
    void atomicReplace();
    void failedWriteKeepsStateAndOldFile();

    void paperIdValidation_data();
    void paperIdValidation();

    void roundTripOfEveryField();
    void fileFormat();
    void readingRules_data();
    void readingRules();
    void corruptFileIgnoredAndRebuilt_data();
    void corruptFileIgnoredAndRebuilt();

    void oversizedFileIsSetAside();
    void readingAndWritingAreMarked();
    void adoptShared();
    void originFollowsSetAndUpdate();
    void sharedRevisionFollowsTheSplit();
    void sharesMadeHereAreKnownAgain();
    void earlierVersionFileCannotTellWhatWasSeen();
    void eachAccountKeepsItsOwnSplit_data();
    void eachAccountKeepsItsOwnSplit();
    void splitOfNoAccountGoesWhereTheProfileSays_data();
    void splitOfNoAccountGoesWhereTheProfileSays();
    void earlierSplitStaysWhenAnotherAccountMendsIt_data();
    void earlierSplitStaysWhenAnotherAccountMendsIt();
    void earlierSplitIsTheAccountTheProfileLearns_data();
    void earlierSplitIsTheAccountTheProfileLearns();
    void removeDropsTheWaitingWrite();
    void readOffTheCacheInTwoSteps();
    void unreadFileIsNotWrittenOver_data();
    void unreadFileIsNotWrittenOver();
    void splitTheFileRefusesIsNotLost_data();
    void splitTheFileRefusesIsNotLost();
};

void TestBlockCache::initTestCase()
{
    QVERIFY2(TestSupport::isIsolated(), "the cache writes below the user's data folder");
}

void TestBlockCache::init()
{
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/cache/blocks"_s).removeRecursively();
}

void TestBlockCache::writesOnce800msAfterTheFirstChange()
{
    BlockCache cache;
    QVERIFY(QDir(cache.directory()).exists());
    cache.switchTo(PaperA);
    QSignalSpy written(&cache, &BlockCache::contentChanged);

    QElapsedTimer clock;
    clock.start();
    cache.setBlocks({ makeBlock(0, u"first"_s) });
    // Changes that keep coming, far sooner after one another than the delay,
    // do not push the write back: a timer restarted by each would never fire
    // while they come. The write holds the last of them.
    QString last;
    const QDeadlineTimer net(TestWaits::SlowMs);
    for (int i = 0; written.isEmpty() && !net.hasExpired(); ++i) {
        last = i % 2 ? u"second"_s : u"again"_s;
        cache.setBlocks({ makeBlock(0, last), makeBlock(1, u"more"_s) });
        QTest::qWait(20);
    }
    QCOMPARE(written.count(), 1);
    // Never sooner than the delay after the first change, less the coarse
    // timers' 5 %.
    QVERIFY2(clock.elapsed() >= 760, qPrintable(QString::number(clock.elapsed())));
    const QJsonArray blocks = readJson(cache.filePath()).value(u"blocks"_s).toArray();
    QCOMPARE(blocks.size(), 2);
    QCOMPARE(blocks.at(0).toObject().value(u"text"_s).toString(), last);

    QTest::qWait(1000);
    QCOMPARE(written.count(), 1);
}

void TestBlockCache::flushWritesAtOnce()
{
    BlockCache cache;
    cache.switchTo(PaperA);
    QSignalSpy written(&cache, &BlockCache::contentChanged);
    cache.flush(); // nothing waiting: nothing written
    QCOMPARE(written.count(), 0);
    QVERIFY(!QFile::exists(cache.filePath()));

    cache.setBlocks({ makeBlock(0, u"edited"_s) });
    QVERIFY(cache.hasPendingWrite());
    cache.flush();
    QVERIFY(!cache.hasPendingWrite());
    QCOMPARE(written.count(), 1);
    QCOMPARE(readJson(cache.filePath()).value(u"blocks"_s).toArray().size(), 1);

    QTest::qWait(BlockCache::WriteDelayMs + 300);
    QCOMPARE(written.count(), 1);
}

void TestBlockCache::destructionWritesAWaitingChange()
{
    QString path;
    {
        BlockCache cache;
        cache.switchTo(PaperA);
        cache.setBlocks({ makeBlock(3, u"last edit before quitting"_s) });
        path = cache.filePath();
    }
    const QJsonArray blocks = readJson(path).value(u"blocks"_s).toArray();
    QCOMPARE(blocks.size(), 1);
    QCOMPARE(blocks.at(0).toObject().value(u"id"_s).toInt(), 3);

    BlockCache reader;
    reader.switchTo(PaperA);
    QVERIFY(reader.isLoaded());
    QCOMPARE(reader.blocks().first().text, u"last edit before quitting"_s);
}

void TestBlockCache::switchWritesTheLeftPaperBeforeAnnouncing()
{
    BlockCache cache;
    cache.switchTo(PaperA);
    cache.setBlocks({ makeBlock(0, u"paper A"_s) });
    const QString fileA = cache.filePath();

    QStringList events;
    connect(&cache, &BlockCache::contentChanged, this, [&] { events << u"written"_s; });
    const auto connection = connect(&cache, &BlockCache::aboutToSwitch, this, [&](const QString &id) {
        events << u"leaving "_s + id;
        // Listeners still see the paper being left, and its file is on disk.
        QCOMPARE(cache.paperId(), PaperA);
        QCOMPARE(cache.blocks().first().text, u"paper A"_s);
        QVERIFY(QFile::exists(fileA));
    });

    cache.switchTo(PaperB);
    QCOMPARE(events, (QStringList { u"written"_s, u"leaving "_s + PaperA }));
    QCOMPARE(cache.paperId(), PaperB);
    QVERIFY(!cache.isLoaded());
    QVERIFY(cache.blocks().isEmpty());

    disconnect(connection);
    cache.switchTo(PaperA);
    QVERIFY(cache.isLoaded());
    QCOMPARE(cache.blocks().first().text, u"paper A"_s);
}

void TestBlockCache::switchToSameOrEmptyId()
{
    BlockCache cache;
    QSignalSpy leaving(&cache, &BlockCache::aboutToSwitch);
    QSignalSpy written(&cache, &BlockCache::contentChanged);
    cache.switchTo(QString()); // already empty
    cache.switchTo(PaperA);
    QCOMPARE(leaving.count(), 0); // nothing was left

    cache.setBlocks({ makeBlock(0, u"x"_s) });
    cache.switchTo(PaperA); // same id: no write, no signal, no re-read
    QCOMPARE(written.count(), 0);
    QCOMPARE(leaving.count(), 0);
    QVERIFY(cache.hasPendingWrite());

    cache.switchTo(QString());
    QCOMPARE(written.count(), 1);
    QCOMPARE(leaving.count(), 1);
    QVERIFY(cache.paperId().isEmpty());
    QVERIFY(cache.filePath().isEmpty());
    QVERIFY(!cache.isLoaded());
}

void TestBlockCache::atomicReplace()
{
    BlockCache cache;
    cache.switchTo(PaperA);
    cache.setBlocks({ makeBlock(0, u"old"_s) });
    cache.flush();
    const QString path = cache.filePath();
    const QByteArray oldBytes = readAll(path);

    // A second name for the old file: an in-place rewrite would change it too,
    // a replacement by a new file leaves it alone.
    const QString link
        = QDir::temp().filePath(u"vellora-blockcache-link-%1.json"_s.arg(QCoreApplication::applicationPid()));
    QFile::remove(link);
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);

    cache.setBlocks({ makeBlock(0, u"new"_s) });
    cache.flush();
    QCOMPARE(readAll(link), oldBytes);
    QVERIFY(readAll(path).contains("new"));
    QCOMPARE(QDir(cache.directory()).entryList(QDir::Files), QStringList { PaperA + u".json"_s });
    QFile::remove(link);
}

void TestBlockCache::failedWriteKeepsStateAndOldFile()
{
    BlockCache cache;
    cache.switchTo(PaperA);
    // A folder where the file should be: the save file cannot be committed
    // (one found there when the paper is read is moved aside). The split
    // waits beside it.
    QVERIFY(QDir().mkpath(fileOf(cache, PaperA)));
    QSignalSpy written(&cache, &BlockCache::contentChanged);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^BlockCache: (cannot open|commit failed for) .*"_s));
    cache.setBlocks({ makeBlock(0, u"kept in memory"_s) });
    cache.flush();
    QCOMPARE(written.count(), 1);
    QVERIFY(cache.isLoaded());
    QCOMPARE(cache.blocks().first().text, u"kept in memory"_s);
    QVERIFY(QFileInfo(fileOf(cache, PaperA)).isDir());
    QCOMPARE(cache.trouble().kind, HeldWork::Trouble::Kind::KeptBeside);
    QCOMPARE(BlockCache::blocksFromJson(readJson(fileOf(cache, PaperA) + u".held"_s).value(u"blocks"_s)).size(), 1);
}

void TestBlockCache::paperIdValidation_data()
{
    QTest::addColumn<QString>("paperId");
    QTest::newRow("upper case") << PaperB.toUpper();
    QTest::newRow("too short") << PaperB.left(63);
    QTest::newRow("too long") << PaperB + u'0';
    QTest::newRow("parent folder") << u"../../../../tmp/evil"_s;
    QTest::newRow("absolute path") << u"/tmp/evil"_s;
    QTest::newRow("uuid") << u"7f9c2ba4-e88f-4276-9c6a-3d1f8b0e5a21"_s;
}

void TestBlockCache::paperIdValidation()
{
    QFETCH(QString, paperId);
    BlockCache cache;
    cache.switchTo(PaperA);
    cache.setBlocks({ makeBlock(0, u"a"_s) });
    QSignalSpy leaving(&cache, &BlockCache::aboutToSwitch);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^BlockCache: refusing paper id"_s));
    cache.switchTo(paperId);
    QVERIFY(cache.paperId().isEmpty());
    QVERIFY(cache.filePath().isEmpty());
    QCOMPARE(leaving.count(), 1); // paper A was left, and written first
    QVERIFY(QFile::exists(fileOf(cache, PaperA)));

    // Pointed at no paper: nothing reaches the disk.
    cache.setBlocks({ makeBlock(0, u"b"_s) });
    cache.flush();
    QVERIFY(!cache.adoptShared(payloadOf({ makeBlock(0, u"c"_s) }), u"peer"_s, u"Peer"_s, u"1"_s));
    QCOMPARE(QDir(cache.directory()).entryList(QDir::Files), QStringList { PaperA + u".json"_s });
    QVERIFY(!QFile::exists(u"/tmp/evil.json"_s));
}

void TestBlockCache::roundTripOfEveryField()
{
    BlockList blocks;
    for (int kind = 0; kind <= 4; ++kind) {
        Block b;
        b.id = 10 + kind;
        b.ord = 3 - kind;
        b.page = kind * 2;
        b.kind = kind;
        b.text = u"Kind %1 — ünïcødé 𝐱"_s.arg(kind);
        b.bbox = QRectF(1.5 + kind, 2.25, 300.125, 12.5);
        b.sourceVisible = kind % 2 == 0;
        b.translationVisible = kind < 3;
        blocks.append(b);
    }
    Block blank = makeBlock(-7, u"   "_s); // white space only counts as text
    blank.ord = -7;
    blocks.append(blank);

    {
        BlockCache writer;
        writer.switchTo(PaperB);
        writer.setBlocks(blocks);
        writer.flush();
    }
    BlockCache reader;
    reader.switchTo(PaperB);
    QVERIFY(reader.isLoaded());
    QVERIFY(reader.isLocalWork());
    const BlockList read = reader.blocks();
    QCOMPARE(read.size(), blocks.size());
    for (int i = 0; i < blocks.size(); ++i) {
        const Block &want = blocks.at(i);
        const Block &got = read.at(i);
        QCOMPARE(got.id, want.id);
        QCOMPARE(got.ord, want.ord);
        QCOMPARE(got.page, want.page);
        QCOMPARE(got.kind, want.kind);
        QCOMPARE(got.text, want.text);
        QCOMPARE(got.bbox, want.bbox);
        QCOMPARE(got.sourceVisible, want.sourceVisible);
        QCOMPARE(got.translationVisible, want.translationVisible);
        QVERIFY(got.translation.isEmpty());
        QCOMPARE(got.translationStatus, int(Block::Idle));
    }
}

void TestBlockCache::fileFormat()
{
    BlockCache cache;
    cache.switchTo(PaperA);
    Block shown = makeBlock(0, u"both on"_s);
    Block hidden = makeBlock(1, u"source off"_s);
    hidden.sourceVisible = false;
    Block translated = makeBlock(2, u"translated"_s);
    translated.translation = u"traduit"_s;
    translated.translationStatus = Block::Translated;
    cache.setBlocks({ shown, hidden, translated });
    cache.flush();

    const QByteArray bytes = readAll(cache.filePath());
    const QJsonObject o = QJsonDocument::fromJson(bytes).object();
    QCOMPARE(bytes, QJsonDocument(o).toJson(QJsonDocument::Compact));
    QVERIFY(!bytes.contains("traduit"));
    QCOMPARE(o.value(u"paperId"_s).toString(), PaperA);
    QVERIFY(!o.contains(u"origin"_s));
    const QJsonArray blocks = o.value(u"blocks"_s).toArray();
    QCOMPARE(blocks.at(0).toObject().keys(),
        (QStringList { u"bbox"_s, u"id"_s, u"kind"_s, u"ord"_s, u"page"_s, u"text"_s }));
    QCOMPARE(blocks.at(1).toObject().value(u"srcVis"_s), QJsonValue(false));
    QVERIFY(!blocks.at(1).toObject().contains(u"transVis"_s));
    QCOMPARE(blocks.at(0).toObject().value(u"bbox"_s).toArray(), (QJsonArray { 0, 0, 0, 0 }));
    QCOMPARE(cache.toJson(), (QJsonObject { { u"paperId"_s, PaperA }, { u"blocks"_s, blocks } }));
}

void TestBlockCache::readingRules_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("ord");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QRectF>("bbox");
    QTest::addColumn<bool>("srcVis");

    const QByteArray text = R"("text":"t")";
    QTest::newRow("kind 0") << R"({"id":1,"ord":2,"page":3,"kind":0,)" + text << 1 << 2 << 3 << 0 << QRectF() << true;
    QTest::newRow("kind 1") << R"({"id":1,"kind":1,)" + text << 1 << 1 << 0 << 1 << QRectF() << true;
    QTest::newRow("kind 2") << R"({"kind":2,)" + text << 0 << 0 << 0 << 2 << QRectF() << true;
    QTest::newRow("kind 3 is kept") << R"({"kind":3,)" + text << 0 << 0 << 0 << 3 << QRectF() << true;
    QTest::newRow("kind 4") << R"({"kind":4,)" + text << 0 << 0 << 0 << 4 << QRectF() << true;
    QTest::newRow("kind 9 reads 0") << R"({"kind":9,)" + text << 0 << 0 << 0 << 0 << QRectF() << true;
    QTest::newRow("kind -1 reads 0") << R"({"kind":-1,)" + text << 0 << 0 << 0 << 0 << QRectF() << true;
    QTest::newRow("kind 1.5 reads 0") << R"({"kind":1.5,)" + text << 0 << 0 << 0 << 0 << QRectF() << true;
    QTest::newRow("kind as text reads 0") << R"({"kind":"2",)" + text << 0 << 0 << 0 << 0 << QRectF() << true;
    QTest::newRow("ord missing reads id") << R"({"id":12,)" + text << 12 << 12 << 0 << 0 << QRectF() << true;
    QTest::newRow("ord not an integer reads id")
        << R"({"id":12,"ord":"x",)" + text << 12 << 12 << 0 << 0 << QRectF() << true;
    QTest::newRow("id out of int range reads 0")
        << R"({"id":1e12,"page":-2,)" + text << 0 << 0 << -2 << 0 << QRectF() << true;
    QTest::newRow("bbox of four") << R"({"bbox":[1,2,3,4],)" + text << 0 << 0 << 0 << 0 << QRectF(1, 2, 3, 4) << true;
    QTest::newRow("bbox entry not a number reads 0")
        << R"({"bbox":[1,"2",null,4],)" + text << 0 << 0 << 0 << 0 << QRectF(1, 0, 0, 4) << true;
    QTest::newRow("bbox of three is null") << R"({"bbox":[1,2,3],)" + text << 0 << 0 << 0 << 0 << QRectF() << true;
    QTest::newRow("bbox not an array is null") << R"({"bbox":{"x":1},)" + text << 0 << 0 << 0 << 0 << QRectF() << true;
    QTest::newRow("srcVis false") << R"({"srcVis":false,)" + text << 0 << 0 << 0 << 0 << QRectF() << false;
    QTest::newRow("srcVis not a bool") << R"({"srcVis":0,)" + text << 0 << 0 << 0 << 0 << QRectF() << true;
}

void TestBlockCache::readingRules()
{
    QFETCH(QByteArray, block);
    QFETCH(int, id);
    QFETCH(int, ord);
    QFETCH(int, page);
    QFETCH(int, kind);
    QFETCH(QRectF, bbox);
    QFETCH(bool, srcVis);

    // Around the block: an empty text, a missing text and a non-object, all dropped.
    const QByteArray file
        = R"({"paperId":")" + PaperA.toLatin1() + R"(","blocks":[{"id":5,"text":""},{"id":6},42,)" + block + "}]}";
    BlockCache cache;
    QVERIFY(writeRaw(fileOf(cache, PaperA), file));
    cache.switchTo(PaperA);
    QVERIFY(cache.isLoaded());
    QCOMPARE(cache.blocks().size(), 1);
    const Block b = cache.blocks().first();
    QCOMPARE(b.id, id);
    QCOMPARE(b.ord, ord);
    QCOMPARE(b.page, page);
    QCOMPARE(b.kind, kind);
    QCOMPARE(b.bbox, bbox);
    QCOMPARE(b.sourceVisible, srcVis);
    QCOMPARE(b.translationVisible, true);
    QCOMPARE(b.text, u"t"_s);
}

void TestBlockCache::corruptFileIgnoredAndRebuilt_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("loaded");
    QTest::newRow("not JSON") << QByteArray("this is not json") << false;
    QTest::newRow("truncated") << QByteArray(R"({"paperId":"x","blocks":[{"id":1,"text":"abc"})") << false;
    QTest::newRow("top level array") << QByteArray(R"([{"id":1,"text":"abc"}])") << false;
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe{\x01", 5) << false;
    QTest::newRow("empty file") << QByteArray() << false;
    QTest::newRow("another paper's file")
        << QByteArray(R"({"paperId":")" + PaperB.toLatin1() + R"(","blocks":[{"id":1,"text":"abc"}]})") << false;
    // JSON of another shape is read and not understood, as much as a file
    // that is no JSON at all.
    QTest::newRow("blocks not an array") << QByteArray(R"({"blocks":"abc"})") << false;
    QTest::newRow("blocks an object") << QByteArray(R"({"blocks":{"id":1,"text":"abc"}})") << false;
    QTest::newRow("blocks of numbers") << QByteArray(R"({"blocks":[1,2]})") << false;
    QTest::newRow("blocks of texts") << QByteArray(R"({"blocks":["abc"]})") << false;
    // An object without blocks holds no split of another shape: it is a
    // present, empty one.
    QTest::newRow("no blocks") << QByteArray(R"({"paperId":")" + PaperA.toLatin1() + R"("})") << true;
}

void TestBlockCache::corruptFileIgnoredAndRebuilt()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, loaded);
    BlockCache cache;
    QVERIFY(writeRaw(fileOf(cache, PaperA), content));
    cache.switchTo(PaperA);
    QCOMPARE(cache.isLoaded(), loaded);
    QVERIFY(cache.blocks().isEmpty());

    cache.setBlocks({ makeBlock(0, u"rebuilt"_s) });
    cache.flush();
    BlockCache reader;
    reader.switchTo(PaperA);
    QVERIFY(reader.isLoaded());
    QCOMPARE(reader.blocks().first().text, u"rebuilt"_s);

    // A file that was not understood was moved aside whole before the
    // write, which did not replace it.
    const QDir dir(cache.directory());
    const QStringList aside = dir.entryList({ PaperA + u".json.*.corrupt"_s }, QDir::Files);
    QCOMPARE(aside.size(), loaded ? 0 : 1);
    if (!loaded) {
        QFile copy(dir.filePath(aside.first()));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), content);
    }
}

void TestBlockCache::oversizedFileIsSetAside()
{
    BlockCache cache;
    const QString path = fileOf(cache, PaperA);
    QByteArray content = R"({"paperId":")" + PaperA.toLatin1() + R"(","blocks":[{"id":1,"text":"abc"}]})";
    content.append(QByteArray(BlockCache::MaxFileBytes, ' '));
    QVERIFY(writeRaw(path, content));
    cache.switchTo(PaperA);
    QVERIFY(!cache.isLoaded());
    QVERIFY(!QFile::exists(path));
    const QStringList aside = QDir(cache.directory()).entryList({ PaperA + u".json.too-large-*"_s }, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(QFileInfo(QDir(cache.directory()).filePath(aside.first())).size(), content.size());
}

void TestBlockCache::readingAndWritingAreMarked()
{
    // Only marks that took a millisecond or more are counted: a long paper.
    BlockList blocks;
    for (int i = 0; i < 20000; ++i)
        blocks.append(makeBlock(i, u"A paragraph of a long paper, number %1."_s.arg(i)));
    {
        BlockCache writer;
        writer.switchTo(PaperA);
        writer.setBlocks(blocks);
    }
    resetMarkTotals();
    {
        BlockCache cache;
        cache.switchTo(PaperA);
        QCOMPARE(cache.blocks().size(), blocks.size());
        blocks.removeFirst();
        cache.setBlocks(blocks);
        cache.flush();
    }
    QStringList names;
    for (const auto &total : takeMarkTotals())
        names.append(QString::fromLatin1(total.first));
    QVERIFY2(names.contains(u"reading the paragraph cache"_s), qPrintable(names.join(u", ")));
    QVERIFY2(names.contains(u"writing the paragraph cache"_s), qPrintable(names.join(u", ")));
}

void TestBlockCache::adoptShared()
{
    BlockCache cache;
    const QJsonObject shared = payloadOf({ makeBlock(0, u"shared one"_s), makeBlock(1, u"shared two"_s) });
    QVERIFY(!cache.adoptShared(shared, u"peer"_s, u"Peer"_s, u"r1"_s)); // no paper

    cache.switchTo(PaperA);
    QSignalSpy written(&cache, &BlockCache::contentChanged);
    QVERIFY(!cache.adoptShared(QJsonObject(), u"peer"_s, u"Peer"_s, u"r1"_s));
    QVERIFY(!cache.adoptShared(payloadOf({}), u"peer"_s, u"Peer"_s, u"r1"_s));

    // Into an empty cache: taken and written at once, with its origin.
    QVERIFY(cache.adoptShared(shared, u"peer"_s, u"Peer"_s, u"r1"_s));
    QCOMPARE(written.count(), 1);
    QVERIFY(!cache.hasPendingWrite());
    QVERIFY(!cache.isLocalWork());
    QJsonObject file = readJson(cache.filePath());
    QCOMPARE(file.value(u"origin"_s).toString(), u"peer"_s);
    QCOMPARE(file.value(u"originLabel"_s).toString(), u"Peer"_s);
    QCOMPARE(file.value(u"originRev"_s).toString(), u"r1"_s);

    // The same revision again: refused. Another revision or origin: taken.
    QVERIFY(!cache.adoptShared(shared, u"peer"_s, u"Peer"_s, u"r1"_s));
    QVERIFY(cache.adoptShared(shared, u"peer"_s, u"Peer"_s, u"r2"_s));
    QVERIFY(cache.adoptShared(shared, u"other"_s, u"Other"_s, u"r2"_s));
    QCOMPARE(cache.origin(), u"other"_s);

    // Reloaded from disk, the origin comes back.
    BlockCache reader;
    reader.switchTo(PaperA);
    QCOMPARE(reader.origin(), u"other"_s);
    QCOMPARE(reader.originLabel(), u"Other"_s);
    QCOMPARE(reader.originRev(), u"r2"_s);
    QVERIFY(!reader.isLocalWork());
    QCOMPARE(reader.blocks().size(), 2);

    // The reader's own split always wins.
    cache.setBlocks({ makeBlock(0, u"mine"_s) });
    QVERIFY(!cache.adoptShared(shared, u"third"_s, u"Third"_s, u"r9"_s));
    QCOMPARE(cache.blocks().first().text, u"mine"_s);

    // After remove the cache is empty again and takes a shared split.
    cache.remove();
    QVERIFY(cache.adoptShared(shared, u"third"_s, u"Third"_s, u"r9"_s));
}

void TestBlockCache::originFollowsSetAndUpdate()
{
    BlockCache cache;
    cache.switchTo(PaperA);
    QVERIFY(cache.adoptShared(payloadOf({ makeBlock(0, u"shared"_s) }), u"peer"_s, u"Peer"_s, u"r1"_s));

    Block hidden = makeBlock(0, u"shared"_s);
    hidden.translationVisible = false;
    cache.updateBlocks({ hidden });
    cache.flush();
    QCOMPARE(readJson(cache.filePath()).value(u"origin"_s).toString(), u"peer"_s);
    QVERIFY(!cache.isLocalWork());

    cache.setBlocks({ makeBlock(0, u"mine"_s) });
    cache.flush();
    const QJsonObject file = readJson(cache.filePath());
    QVERIFY(!file.contains(u"origin"_s));
    QVERIFY(!file.contains(u"originLabel"_s));
    QVERIFY(!file.contains(u"originRev"_s));
    QVERIFY(cache.isLocalWork());
    QVERIFY(cache.origin().isEmpty());
}

// What the cache has seen of the reader's own split in the project: the
// revision it was last taken from or shared as, kept through the reader's
// edits and on disk, and whether the split is still that revision as it is.
// The reader's own split from the project may replace her split held here,
// but not one in a file left unread. A file without the record saw none.
void TestBlockCache::sharedRevisionFollowsTheSplit()
{
    const auto seen = [](const QString &paperId) {
        BlockCache reader;
        reader.switchTo(paperId);
        return qMakePair(reader.sharedRev(), reader.isAsShared());
    };
    using Seen = QPair<QString, bool>;
    BlockCache cache;
    cache.switchTo(PaperA);
    cache.setBlocks({ makeBlock(0, u"mine"_s) });
    cache.flush();
    QCOMPARE(seen(PaperA), Seen(QString(), false));

    cache.markShared(u"r1"_s);
    QVERIFY(!cache.hasPendingWrite());
    QCOMPARE(seen(PaperA), Seen(u"r1"_s, true));
    Block hidden = makeBlock(0, u"mine"_s);
    hidden.sourceVisible = false;
    cache.updateBlocks({ hidden });
    cache.flush();
    QCOMPARE(seen(PaperA), Seen(u"r1"_s, false));
    cache.markShared(u"r2"_s);
    cache.setBlocks({ makeBlock(0, u"mine, again"_s) });
    cache.flush();
    QCOMPARE(seen(PaperA), Seen(u"r2"_s, false));

    // The reader's own from the project takes the place of hers held here.
    const BlockList project { makeBlock(0, u"mended"_s), makeBlock(1, u"in the project"_s) };
    QVERIFY(!cache.adoptShared(payloadOf(project), QString(), QString(), u"r3"_s));
    QSignalSpy written(&cache, &BlockCache::contentChanged);
    QVERIFY(cache.takeOwnShared(payloadOf(project), u"r3"_s));
    QCOMPARE(written.count(), 1);
    QCOMPARE(cache.blocks().size(), 2);
    QVERIFY(cache.isLocalWork());
    QVERIFY(cache.origin().isEmpty());
    QCOMPARE(seen(PaperA), Seen(u"r3"_s, true));
    QCOMPARE(BlockCache::blocksFromJson(readJson(cache.filePath()).value(u"blocks"_s)).size(), 2);
    // Made from the split taken in, it descends from r3; made from what the
    // cache held before r3 came (a split on opening, an answer asked on the
    // rows shown then), from no revision seen here.
    const quint64 fromR3 = cache.generation();
    cache.setBlocks({ makeBlock(0, u"made from r3"_s) }, fromR3);
    cache.flush();
    QCOMPARE(seen(PaperA), Seen(u"r3"_s, false));
    QVERIFY(cache.takeOwnShared(payloadOf(project), u"r3"_s));
    cache.setBlocks({ makeBlock(0, u"made before r3 came"_s) }, fromR3);
    cache.flush();
    QCOMPARE(seen(PaperA), Seen(QString(), false));
    // A collaborator's taken in was seen too.
    cache.remove();
    QVERIFY(cache.adoptShared(payloadOf(project), u"peer"_s, u"Peer"_s, u"r4"_s));
    QCOMPARE(seen(PaperA), Seen(u"r4"_s, true));

    // Written by an older version, or not read.
    const QString older = fileOf(cache, PaperB);
    QVERIFY(writeRaw(older,
        QJsonDocument(QJsonObject { { u"paperId"_s, PaperB },
                          { u"blocks"_s, BlockCache::blocksToJson({ makeBlock(0, u"old"_s) }) } })
            .toJson()));
    QCOMPARE(seen(PaperB), Seen(QString(), false));
    const QByteArray before = readAll(older);
    BlockCache unread;
    {
        const UnreadableFile unreadable(older, UnreadableFile::Cause::NoPermission);
        QVERIFY(unreadable.isActive());
        unread.switchTo(PaperB);
    }
    QVERIFY(!unread.unreadError().isEmpty());
    QVERIFY(!unread.takeOwnShared(payloadOf(project), u"r5"_s));
    QCOMPARE(readAll(older), before);
}

// A split shared from here and met again as the project's copy, its
// answer lost, is this machine's own, also read from the file; one taken in
// from the project makes the earlier ones old news.
void TestBlockCache::sharesMadeHereAreKnownAgain()
{
    const BlockList four { makeBlock(0, u"one"_s), makeBlock(1, u"two"_s), makeBlock(2, u"three"_s),
        makeBlock(3, u"four"_s) };
    const BlockList three { makeBlock(0, u"one two"_s), makeBlock(1, u"three"_s), makeBlock(2, u"four"_s) };
    BlockCache cache;
    cache.setReader(u"ann"_s);
    cache.switchTo(PaperA);
    cache.setBlocks(four);
    cache.markShared(u"r1"_s);
    cache.setBlocks(three);
    QVERIFY(!cache.wasSharedFromHere(three));
    cache.markShared(u"r2"_s);
    cache.flush();
    QVERIFY(cache.wasSharedFromHere(four));
    QVERIFY(cache.wasSharedFromHere(three));
    QVERIFY(BlockCache::wasSharedFrom(cache.directory(), PaperA, u"ann"_s, four));
    QVERIFY(!BlockCache::wasSharedFrom(cache.directory(), PaperA, u"ann"_s, { makeBlock(0, u"elsewhere"_s) }));
    // Another account shared nothing of it from here.
    QVERIFY(!BlockCache::wasSharedFrom(cache.directory(), PaperA, u"bob"_s, four));

    QVERIFY(cache.takeOwnShared(payloadOf({ makeBlock(0, u"mended"_s) }), u"r3"_s));
    QVERIFY(!cache.wasSharedFromHere(four));
    QVERIFY(!BlockCache::wasSharedFrom(cache.directory(), PaperA, u"ann"_s, three));
}

// A file an earlier version wrote does not say which shared split this
// machine saw; its time is what it can say. This version's files say it,
// also where nothing was seen.
void TestBlockCache::earlierVersionFileCannotTellWhatWasSeen()
{
    const QString path = fileOf(BlockCache(), PaperA);
    QVERIFY(writeRaw(path,
        QJsonDocument(QJsonObject { { u"paperId"_s, PaperA },
                          { u"blocks"_s, BlockCache::blocksToJson({ makeBlock(0, u"old"_s) }) } })
            .toJson()));
    // Long before any clock this test runs by.
    const QDateTime written(QDate(2000, 3, 4), QTime(5, 6, 7), Qt::UTC);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(written, QFileDevice::FileModificationTime));
    }
    BlockCache cache;
    cache.switchTo(PaperA);
    QVERIFY(!cache.recordsShared());
    QCOMPARE(cache.savedAt(), written);
    // Edited here: newer, still unable to say what was seen.
    cache.setBlocks({ makeBlock(0, u"old, edited"_s) });
    cache.flush();
    QVERIFY(cache.savedAt() > written);
    BlockCache again;
    again.switchTo(PaperA);
    QVERIFY(!again.recordsShared());
    QCOMPARE(again.savedAt(), QFileInfo(path).lastModified().toUTC());

    BlockCache fresh;
    fresh.switchTo(PaperB);
    fresh.setBlocks({ makeBlock(0, u"new"_s) });
    fresh.flush();
    BlockCache reader;
    reader.switchTo(PaperB);
    QVERIFY(reader.recordsShared());
    QVERIFY(reader.sharedRev().isEmpty());
}

void TestBlockCache::eachAccountKeepsItsOwnSplit_data()
{
    QTest::addColumn<QString>("how"); // Bob's split came
    QTest::newRow("made here") << u"made"_s;
    QTest::newRow("his own from the project") << u"own"_s;
    QTest::newRow("a collaborator's") << u"collaborator"_s;
}

// Two accounts on one profile: each finds their own split of the paper,
// kept in its one file, whatever reader had it last.
void TestBlockCache::eachAccountKeepsItsOwnSplit()
{
    QFETCH(QString, how);
    const BlockList anns { makeBlock(0, u"Ann 1"_s), makeBlock(1, u"Ann 2"_s) };
    const BlockList bobs { makeBlock(0, u"Bob"_s) };
    const auto textsFor = [](const QString &account) { return textsReadBy(account, PaperA); };
    {
        BlockCache cache;
        cache.setReader(u"ann"_s);
        cache.switchTo(PaperA);
        cache.setBlocks(anns);
        // Her last edit is still waiting when she leaves.
        QVERIFY(cache.hasPendingWrite());
        QVERIFY(!cache.setReader(QString()));
        QCOMPARE(cache.blocks().size(), 2);
        QVERIFY(cache.setReader(u"bob"_s));
        QVERIFY(cache.blocks().isEmpty());
        QCOMPARE(cache.account(), u"bob"_s);
        if (how == "made"_L1)
            cache.setBlocks(bobs);
        else if (how == "own"_L1)
            QVERIFY(cache.takeOwnShared(payloadOf(bobs), u"r1"_s));
        else
            QVERIFY(cache.adoptShared(payloadOf(bobs), u"carol"_s, u"Carol"_s, u"r1"_s));
    }
    QCOMPARE(textsFor(u"ann"_s), (QStringList { u"Ann 1"_s, u"Ann 2"_s }));
    QCOMPARE(textsFor(u"bob"_s), QStringList { u"Bob"_s });
    // Read by each in turn, neither's goes.
    QCOMPARE(textsFor(u"ann"_s), (QStringList { u"Ann 1"_s, u"Ann 2"_s }));
}

// A file with no account: one an earlier version wrote. The split is the
// account the profile names for that version's work; where it names none, a
// reader with no split of her own here is shown it, as nobody's, and one who
// takes her own in keeps it beside for the next. A split made while no
// account was known is taken up by the first reader.
void TestBlockCache::splitOfNoAccountGoesWhereTheProfileSays_data()
{
    QTest::addColumn<QString>("earlierAccount"); // as the profile names it
    QTest::addColumn<bool>("accountKey"); // the file has an "account", empty
    QTest::newRow("earlier version, the profile cannot tell") << QString() << false;
    QTest::newRow("earlier version, its session was Ann's") << u"ann"_s << false;
    QTest::newRow("made while no account was known") << QString() << true;
}
void TestBlockCache::splitOfNoAccountGoesWhereTheProfileSays()
{
    QFETCH(QString, earlierAccount);
    QFETCH(bool, accountKey);
    QSettings().setValue(u"paper/earlierVersionAccount"_s, earlierAccount);
    const auto cleanUp = qScopeGuard([] { QSettings().remove(u"paper/earlierVersionAccount"_s); });
    QJsonObject file { { u"paperId"_s, PaperB },
        { u"blocks"_s, BlockCache::blocksToJson({ makeBlock(0, u"mine"_s) }) } };
    if (accountKey)
        file.insert(u"account"_s, QString());
    QVERIFY(writeRaw(fileOf(BlockCache(), PaperB), QJsonDocument(file).toJson()));
    const auto textsFor = [](const QString &account) { return textsReadBy(account, PaperB); };

    BlockCache bob;
    bob.setReader(u"bob"_s);
    bob.switchTo(PaperB);
    const bool nobodys = earlierAccount.isEmpty() && !accountKey;
    QCOMPARE(bob.isUnowned(), nobodys);
    QCOMPARE(bob.blocks().size(), earlierAccount.isEmpty() ? 1 : 0);
    QCOMPARE(bob.account(), nobodys ? QString() : u"bob"_s);
    // His own split from his group takes its place on screen.
    if (nobodys) {
        QVERIFY(bob.takeOwnShared(payloadOf({ makeBlock(0, u"Bob's"_s) }), u"r1"_s));
        QVERIFY(!bob.isUnowned());
    }
    if (accountKey)
        return;
    bob.flush();
    QCOMPARE(textsFor(u"ann"_s), QStringList { u"mine"_s });
    QCOMPARE(textsFor(u"bob"_s), nobodys ? QStringList { u"Bob's"_s } : QStringList());
}

// An earlier version's file holds Bob's hand-mended split (5), naming no
// account, on a profile that cannot tell whose it is. Ann, with none of her
// own, is shown it; she joins two paragraphs or splits the paper anew: that
// split is hers. Bob's stays in the file: he is shown it as before, and so is
// anyone else with none of their own, unless the profile has learned since
// that the earlier version's session was his. Ann then finds hers.
void TestBlockCache::earlierSplitStaysWhenAnotherAccountMendsIt_data()
{
    QTest::addColumn<bool>("splitAgain"); // Ann splits anew instead of joining two
    QTest::addColumn<QString>("learned"); // whose the profile learns the earlier work is, after her edit
    QTest::newRow("joined") << false << QString();
    QTest::newRow("split again") << true << QString();
    QTest::newRow("joined, then the profile learns it was Bob's") << false << u"bob"_s;
}
void TestBlockCache::earlierSplitStaysWhenAnotherAccountMendsIt()
{
    QFETCH(bool, splitAgain);
    QFETCH(QString, learned);
    QSettings().setValue(u"paper/earlierVersionAccount"_s, QString());
    const auto cleanUp = qScopeGuard([] { QSettings().remove(u"paper/earlierVersionAccount"_s); });
    BlockList bobs;
    QStringList bobsTexts;
    for (int i = 0; i < 5; ++i) {
        bobs.append(makeBlock(i, u"Bob's mended %1"_s.arg(i)));
        bobsTexts << bobs.last().text;
    }
    QVERIFY(writeRaw(fileOf(BlockCache(), PaperB),
        QJsonDocument(QJsonObject { { u"paperId"_s, PaperB }, { u"blocks"_s, BlockCache::blocksToJson(bobs) } })
            .toJson()));

    BlockList anns;
    {
        BlockCache cache;
        cache.setReader(u"ann"_s);
        cache.switchTo(PaperB);
        QVERIFY(cache.isUnowned());
        QCOMPARE(cache.blocks().size(), 5);
        anns = cache.blocks();
        if (splitAgain) {
            anns = { makeBlock(0, u"fresh one"_s), makeBlock(1, u"fresh two"_s) };
        } else {
            anns[0].text += u" "_s + anns[1].text;
            anns.removeAt(1);
        }
        cache.setBlocks(anns);
        QVERIFY(!cache.isUnowned());
        QCOMPARE(cache.account(), u"ann"_s);
    }
    if (!learned.isEmpty())
        QSettings().setValue(u"paper/earlierVersionAccount"_s, learned);
    QStringList annsTexts;
    for (const Block &b : anns)
        annsTexts << b.text;
    QCOMPARE(textsReadBy(u"bob"_s, PaperB), bobsTexts);
    QCOMPARE(textsReadBy(u"carol"_s, PaperB), learned.isEmpty() ? bobsTexts : QStringList());
    QCOMPARE(textsReadBy(u"ann"_s, PaperB), annsTexts);
    QCOMPARE(textsReadBy(u"bob"_s, PaperB), bobsTexts);
}

// The first start found a session stored without its account (an earlier
// version kept none) and the paper open shows the earlier version's split,
// nobody's yet. Once that session names its account, the split is that
// account's, in the open cache and in the file; a start that found no
// session stored cannot tell, and nothing later makes it.
void TestBlockCache::earlierSplitIsTheAccountTheProfileLearns_data()
{
    QTest::addColumn<bool>("sessionStored");
    QTest::newRow("a session stored without its account") << true;
    QTest::newRow("no session stored") << false;
}
void TestBlockCache::earlierSplitIsTheAccountTheProfileLearns()
{
    QFETCH(bool, sessionStored);
    QSettings().remove(u"paper/earlierVersionAccount"_s);
    const auto cleanUp = qScopeGuard([] {
        QSettings settings;
        settings.remove(u"paper/earlierVersionAccount"_s);
        settings.remove(u"paper/earlierVersionAccountAwaited"_s);
    });
    QVERIFY(writeRaw(fileOf(BlockCache(), PaperB),
        QJsonDocument(
            QJsonObject { { u"paperId"_s, PaperB },
                { u"blocks"_s, BlockCache::blocksToJson({ makeBlock(0, u"hers"_s), makeBlock(1, u"too"_s) }) } })
            .toJson()));
    EarlierWork::recordAccount(QString(), sessionStored);
    QCOMPARE(EarlierWork::awaitsAccount(), sessionStored);
    // A later start finds the same: still waiting, or still nobody's.
    EarlierWork::recordAccount(QString(), sessionStored);
    QCOMPARE(EarlierWork::awaitsAccount(), sessionStored);

    BlockCache cache;
    cache.switchTo(PaperB);
    QVERIFY(cache.isUnowned());
    EarlierWork::settleAccount(u"ann"_s);
    EarlierWork::recordAccount(u"bob"_s, true);
    QVERIFY(!EarlierWork::awaitsAccount());
    QCOMPARE(EarlierWork::account(), sessionStored ? u"ann"_s : QString());
    cache.setReader(u"ann"_s);
    QCOMPARE(cache.isUnowned(), !sessionStored);
    QCOMPARE(cache.account(), sessionStored ? u"ann"_s : QString());
    QCOMPARE(cache.blocks().size(), 2);
    cache.setBlocks(cache.blocks());
    cache.flush();
    QCOMPARE(textsReadBy(u"ann"_s, PaperB), (QStringList { u"hers"_s, u"too"_s }));
    // Nobody's stays for a reader with none of her own; hers does not.
    QCOMPARE(textsReadBy(u"bob"_s, PaperB), sessionStored ? QStringList() : (QStringList { u"hers"_s, u"too"_s }));
}

void TestBlockCache::removeDropsTheWaitingWrite()
{
    BlockCache cache;
    cache.switchTo(PaperA);
    cache.setBlocks({ makeBlock(0, u"saved"_s) });
    cache.flush();
    QVERIFY(QFile::exists(cache.filePath()));

    QSignalSpy written(&cache, &BlockCache::contentChanged);
    cache.setBlocks({ makeBlock(0, u"waiting"_s) });
    cache.remove();
    QVERIFY(!QFile::exists(cache.filePath()));
    QCOMPARE(cache.paperId(), PaperA);
    QVERIFY(!cache.isLoaded());
    QTest::qWait(BlockCache::WriteDelayMs + 300);
    QCOMPARE(written.count(), 0);
    QVERIFY(!QFile::exists(cache.filePath()));
}

// The open paper reads a large file on the thread pool: meanwhile the cache
// holds nothing, must not let a shared split overwrite the unread file, and
// takes the read only for the paper it still points at.
void TestBlockCache::readOffTheCacheInTwoSteps()
{
    const BlockList own { makeBlock(0, u"own one"_s), makeBlock(1, u"own two"_s) };
    {
        BlockCache writer;
        writer.switchTo(PaperA);
        writer.setBlocks(own);
        writer.flush();
    }
    BlockCache cache;
    const QString path = fileOf(cache, PaperA);
    const QByteArray onDisk = readAll(path);
    QCOMPARE(cache.fileSize(PaperA), qint64(onDisk.size()));
    QCOMPARE(cache.fileSize(PaperB), qint64(0));

    QVERIFY(cache.beginSwitch(PaperA));
    QVERIFY(cache.isAwaitingRead());
    QVERIFY(!cache.isLoaded());
    QVERIFY(cache.blocks().isEmpty());
    QVERIFY(!cache.adoptShared(payloadOf({ makeBlock(0, u"shared"_s) }), u"peer"_s, u"Peer"_s, u"r1"_s));
    QCOMPARE(readAll(path), onDisk);
    // Asked again before the read ends: still waiting for it.
    QVERIFY(cache.beginSwitch(PaperA));

    const BlockCache::FileRead read = BlockCache::readFile(cache.directory(), PaperA);
    QVERIFY(read.isRead());
    QVERIFY(!cache.finishSwitch(PaperB, read));
    QVERIFY(cache.finishSwitch(PaperA, read));
    QVERIFY(!cache.isAwaitingRead());
    QVERIFY(cache.isLoaded());
    QVERIFY(cache.isLocalWork());
    QCOMPARE(cache.blocks().size(), own.size());
    QCOMPARE(cache.blocks().last().text, own.last().text);
    // A second hand-over of the same read changes nothing.
    QVERIFY(!cache.finishSwitch(PaperA, read));
    QVERIFY(!cache.beginSwitch(PaperA));

    // Leaving for another paper before its read ends: the read is not taken.
    QVERIFY(cache.beginSwitch(PaperB));
    cache.switchTo(QString());
    QVERIFY(!cache.isAwaitingRead());
    QVERIFY(!cache.finishSwitch(PaperB, read));
    QVERIFY(!cache.isLoaded());

    // A split given while the file is read is newer than the file.
    QVERIFY(cache.beginSwitch(PaperA));
    cache.setBlocks({ makeBlock(0, u"newer"_s) });
    QVERIFY(!cache.finishSwitch(PaperA, read));
    QCOMPARE(cache.blocks().size(), 1);
    QCOMPARE(cache.blocks().first().text, u"newer"_s);

    // A file that names another paper is set aside; an id that is none reads nothing.
    QVERIFY(writeRaw(
        fileOf(cache, PaperB), R"({"paperId":")" + PaperA.toLatin1() + R"(","blocks":[{"id":1,"text":"x"}]})"));
    QCOMPARE(BlockCache::readFile(cache.directory(), PaperB).state, AtomicJsonFile::ReadState::Damaged);
    QVERIFY(!QFile::exists(fileOf(cache, PaperB)));
    QCOMPARE(BlockCache::readFile(cache.directory(), u"not-an-id"_s).state, AtomicJsonFile::ReadState::Absent);
}

// The reader's saved split, with a mended paragraph and a hidden one, in a
// file that is there but cannot be read when the paper is: neither a fresh
// split nor a collaborator's is written over it while it is unread. Each
// write, and each shared split offered, reads it first; once it reads, the
// saved split stays and takes the place of the one given meanwhile.
void TestBlockCache::unreadFileIsNotWrittenOver_data()
{
    QTest::addColumn<UnreadableFile::Cause>("cause");
    QTest::addColumn<bool>("shared"); // the first write is a collaborator's split, not a fresh one
    QTest::addColumn<bool>("unreadableAtFirstWrite");
    const auto noDescriptor = UnreadableFile::Cause::NoDescriptorLeft;
    const auto noPermission = UnreadableFile::Cause::NoPermission;
    QTest::newRow("no descriptor at the read, a fresh split") << noDescriptor << false << false;
    QTest::newRow("no descriptor at the read, a shared split") << noDescriptor << true << false;
    QTest::newRow("no permission at the read, a fresh split") << noPermission << false << false;
    QTest::newRow("no permission at the write too, a fresh split") << noPermission << false << true;
    QTest::newRow("no permission at the write too, a shared split") << noPermission << true << true;
}

void TestBlockCache::unreadFileIsNotWrittenOver()
{
    QFETCH(UnreadableFile::Cause, cause);
    QFETCH(bool, shared);
    QFETCH(bool, unreadableAtFirstWrite);
    Block hidden = makeBlock(1, u"A footnote the reader hid."_s);
    hidden.sourceVisible = false;
    const BlockList saved { makeBlock(0, u"One sentence, mended back from two pieces."_s), hidden };
    {
        BlockCache writer;
        writer.switchTo(PaperA);
        writer.setBlocks(saved);
        writer.flush();
    }
    BlockCache cache;
    const QString path = fileOf(cache, PaperA);
    const QByteArray before = readAll(path);
    QVERIFY(!before.isEmpty());

    MessageCapture log;
    {
        const UnreadableFile unreadable(path, cause);
        QVERIFY(unreadable.isActive());
        cache.switchTo(PaperA);
    }
    QVERIFY(!cache.unreadError().isEmpty());
    QVERIFY(!cache.isLoaded());
    QVERIFY(cache.blocks().isEmpty());
    QVERIFY(
        !log.texts(QtWarningMsg, u"BlockCache: cannot read %1 now (%2)"_s.arg(path, cache.unreadError())).isEmpty());

    const BlockList fresh { makeBlock(0, u"One sentence,"_s), makeBlock(1, u"mended back from two pieces."_s),
        makeBlock(2, u"A footnote the reader hid."_s) };
    const QJsonObject payload = payloadOf({ makeBlock(0, u"A collaborator's paragraph."_s) });
    QSignalSpy written(&cache, &BlockCache::contentChanged);
    const auto work = [&] {
        if (shared)
            return !cache.adoptShared(payload, u"peer"_s, u"Peer"_s, u"r1"_s);
        cache.setBlocks(fresh);
        cache.flush();
        return true;
    };
    if (unreadableAtFirstWrite) {
        const UnreadableFile unreadable(path, cause);
        QVERIFY(work());
        QVERIFY(!cache.unreadError().isEmpty());
    }
    QCOMPARE(readAll(path), before);

    // Readable again: what it holds stays, and is what the cache holds now.
    QVERIFY(work());
    QCOMPARE(readAll(path), before);
    QCOMPARE(written.count(), 0);
    QVERIFY(cache.unreadError().isEmpty());
    QVERIFY(cache.isLoaded());
    QVERIFY(cache.isLocalWork());
    QVERIFY(!cache.hasPendingWrite());
    QCOMPARE(cache.blocks().size(), saved.size());
    QCOMPARE(cache.blocks().first().text, saved.first().text);
    QVERIFY(!cache.blocks().last().sourceVisible);
    // From here on it is the reader's split, as after any read.
    QVERIFY(!cache.adoptShared(payload, u"peer"_s, u"Peer"_s, u"r2"_s));
    QCOMPARE(readAll(path), before);
}

QTEST_GUILESS_MAIN(TestBlockCache)
// A split the paper's file refuses (read-only, a folder that takes no new
// file, or a full disk): the file stays as it was. Where the folder takes a file beside it,
// the split waits there, is announced, and a later start shows it and takes
// it into the file once the file takes writes; else it is named as unsaved,
// and a retry once the folder is freed writes it. Another user's file is
// tried in the window's test, where the tests' user may give files away.
void TestBlockCache::splitTheFileRefusesIsNotLost_data()
{
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<bool>("beside");
    QTest::addColumn<bool>("leave");
    QTest::newRow("the file may not be written") << Refusal::FileReadOnly << true << false;
    QTest::newRow("the folder takes no new file") << Refusal::FolderReadOnly << false << false;
    QTest::newRow("the folder takes no new file, the reader moves on") << Refusal::FolderReadOnly << false << true;
    QTest::newRow("the disk is full") << Refusal::DiskFull << false << false;
}

void TestBlockCache::splitTheFileRefusesIsNotLost()
{
    QFETCH(Refusal, refusal);
    QFETCH(bool, beside);
    QFETCH(bool, leave);
    const BlockList whole { makeBlock(0, u"One."_s), makeBlock(1, u"Two."_s), makeBlock(2, u"Three."_s) };
    const BlockList joined { makeBlock(0, u"One. Two."_s), makeBlock(2, u"Three."_s) };
    const auto textsOf = [](const BlockList &blocks) {
        QStringList texts;
        for (const Block &b : blocks)
            texts.append(b.text);
        return texts;
    };
    UnsavedWork unsaved;
    BlockCache cache;
    cache.setUnsavedWork(&unsaved);
    cache.switchTo(PaperA);
    cache.setBlocks(whole);
    cache.flush();
    const QString path = fileOf(cache, PaperA);
    const QString held = path + u".held"_s;
    const QByteArray saved = readAll(path);
    QSignalSpy written(&cache, &BlockCache::contentChanged);
    {
        const WritesRefused refused(refusal, path);
        QVERIFY(refused.isActive());
        cache.setBlocks(joined);
        cache.flush();
        QCOMPARE(readAll(path), saved);
        QCOMPARE(QFile::exists(held), beside);
        QCOMPARE(
            cache.trouble().kind, beside ? HeldWork::Trouble::Kind::KeptBeside : HeldWork::Trouble::Kind::InMemory);
        QCOMPARE(cache.trouble().path, path);
        QCOMPARE(written.count(), beside ? 1 : 0);
        QCOMPARE(unsaved.lines(), beside ? QStringList() : QStringList { u"The paragraphs of paper aaaaaaaa"_s });
        if (beside) {
            // The next start, the file still refusing.
            BlockCache next;
            next.switchTo(PaperA);
            QCOMPARE(textsOf(next.blocks()), textsOf(joined));
        } else {
            if (leave)
                cache.switchTo(PaperB);
            QVERIFY(unsaved.retry());
            QCOMPARE(unsaved.lines(), QStringList { u"The paragraphs of paper aaaaaaaa"_s });
        }
    }
    if (beside) {
        BlockCache next;
        next.switchTo(PaperA);
        QCOMPARE(textsOf(next.blocks()), textsOf(joined));
        next.flush();
        QVERIFY(!QFile::exists(held));
        QCOMPARE(next.trouble().kind, HeldWork::Trouble::Kind::None);
    } else {
        QVERIFY(!unsaved.retry());
        QCOMPARE(cache.trouble().kind, HeldWork::Trouble::Kind::None);
        // The open paper's write is announced; a paper left has nobody to share it.
        QCOMPARE(written.count(), leave ? 0 : 1);
    }
    QCOMPARE(textsOf(BlockCache::readFile(cache.directory(), PaperA).content.blocks), textsOf(joined));
    QVERIFY(!QFile::exists(held));
}

#include "tst_blockcache.moc"
