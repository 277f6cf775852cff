/*
 * Checks where PaperSource::fetch() gets the paragraphs of a library item: the paragraph cache, a
 * split shared by a project member, or the text of a local PDF, and which steps and failure
 * reasons it reports on the way. Each case builds a Program, fills it through addItem() and, where
 * needed, share(), attaches Spies and then calls fetch(), because a spy records nothing emitted
 * before it exists. Answers from the cache or a shared split are checked straight after the call,
 * while extraction finishes through the event loop, so those cases wait for a signal. The cases
 * share one cache directory, which init() empties before each of them.
 */
#include "core/paperid.h"
#include "library/apiclient.h"
#include "library/authcontroller.h"
#include "library/librarydb.h"
#include "library/librarymodel.h"
#include "library/projectcontroller.h"
#include "paper/blockcache.h"
#include "pdffixtures.h"
#include "research/papersource.h"
#include "sharing/filesyncservice.h"
#include "sharing/payloadcodec.h"
#include "testwaits.h"
#include "unreadablefile.h"

#include <QFile>
#include <QJsonArray>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Used for the project record, the remembered choice and each stored object alike, so what a
// Program holds belongs to the project that is current.
const QString Project = u"proj-1"_s;

// Gives an id of the accepted shape when the digit is lower-case hex. The same length in upper
// case is refused, as a row of cannotServe_data() shows.
QString fakePaperId(char digit)
{
    return QString(64, QLatin1Char(digit));
}

// Only the first paragraph carries firstText, so comparing the first text of an answer tells which
// split was served.
BlockList someBlocks(const QString &firstText, int count = 2)
{
    BlockList blocks;
    for (int i = 0; i < count; ++i) {
        Block b;
        b.id = i;
        b.ord = i;
        b.page = 0;
        b.text = i == 0 ? firstText : u"Paragraph %1."_s.arg(i);
        // The top edge moves down 20 for each paragraph of height 18, so boxes at y 72, 92 and 112
        // do not overlap.
        b.bbox = QRectF(72, 72 + 20 * i, 400, 18);
        blocks << b;
    }
    return blocks;
}

// One run of the library services a paper source needs, with one current project.
struct Program
{
    // The services are handed raw pointers to one another, so each is built after those it is
    // given.
    Program()
    {
        db = std::make_unique<LibraryDb>();
        api = std::make_unique<ApiClient>();
        auth = std::make_unique<AuthController>(api.get());
        // The project chosen in an earlier run is current again at start.
        ProjectRecord record;
        record.id = Project;
        record.name = u"Reading group"_s;
        record.role = u"owner"_s;
        db->replaceProjects({ record });
        // The record and this setting are both written before the ProjectController is built,
        // since nothing here selects a project later. fromCache() checks that currentId() is then
        // this project.
        QSettings().setValue(u"project/currentId"_s, Project);
        projects = std::make_unique<ProjectController>(api.get(), auth.get(), db.get());
        library = std::make_unique<LibraryModel>(db.get(), projects.get(), nullptr);
        files = std::make_unique<FileSyncService>(api.get(), db.get(), projects.get(), nullptr);
        source = std::make_unique<PaperSource>(db.get(), library.get(), projects.get(), files.get());
    }

    // An empty localPath means the entry names no PDF on this machine. Cases pass either a plain
    // path or a file URL.
    void addItem(const QString &itemId, const QString &paperId, const QString &localPath = {})
    {
        db->localUpsert(Project, itemId, u"item"_s,
            QJsonObject {
                { "paperId"_L1, paperId }, { "title"_L1, u"Title of "_s + itemId }, { "localPath"_L1, localPath } },
            false, u"u1"_s);
    }

    // A split is stored in two places that must agree: a paper_data object with the encoded
    // paragraphs, and an index row that describes it without them.
    void share(const QString &objectId, const QString &paperId, const QString &author, const QString &updatedAt,
        const BlockList &blocks, bool deleted = false)
    {
        const QJsonObject payload { { "paperId"_L1, paperId }, { "blocks"_L1, BlockCache::blocksToJson(blocks) } };
        const QJsonObject data { { "paperId"_L1, paperId }, { "kind"_L1, u"blocks"_s }, { "author"_L1, author },
            { "authorEmail"_L1, author + u"@example.org"_s }, { "codec"_L1, u"zlib-b64"_s }, { "n"_L1, blocks.size() },
            { "payload"_L1, encodePayload(payload) }, { "updatedAt"_L1, updatedAt } };
        db->localUpsert(Project, objectId, u"paper_data"_s, deleted ? QJsonObject() : data, deleted, author);
        // The row is indexed for a deleted object too, so the index can still name a split whose
        // data is empty. sharedSplits() relies on this to see the next older split taken.
        PaperDataIndexRow row;
        row.objectId = objectId;
        row.projectId = Project;
        row.paperId = paperId;
        row.kind = u"blocks"_s;
        row.author = author;
        row.authorEmail = author + u"@example.org"_s;
        row.n = int(blocks.size());
        row.updatedAt = updatedAt;
        db->indexPaperData(row);
    }

    // Declared in the order of construction. Members are destroyed in reverse, so source goes
    // first and db last, and no service outlives one it was given.
    std::unique_ptr<LibraryDb> db;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AuthController> auth;
    std::unique_ptr<ProjectController> projects;
    std::unique_ptr<LibraryModel> library;
    std::unique_ptr<FileSyncService> files;
    std::unique_ptr<PaperSource> source;
};

struct Spies
{
    explicit Spies(PaperSource *source)
        : ready(source, &PaperSource::ready)
        , failed(source, &PaperSource::failed)
        , progress(source, &PaperSource::progress)
    { }
    // The step text is the second argument of progress. The texts come back in the order of
    // emission, so a case can compare the whole path of a fetch at once.
    QStringList steps() const
    {
        QStringList list;
        for (const QList<QVariant> &args : progress)
            list << args.at(1).toString();
        return list;
    }
    QSignalSpy ready;
    QSignalSpy failed;
    QSignalSpy progress;
};

// Reads the file itself instead of asking the cache object that wrote it, so the checks see what
// reached the disk. A file that is missing, cannot be opened or does not parse gives a default
// Content, not an error.
BlockCache::Content cacheFile(const QString &paperId)
{
    BlockCache cache;
    QFile f(cache.directory() + u'/' + paperId + u".json"_s);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return BlockCache::parse(f.readAll()).value_or(BlockCache::Content());
}

// Tests presence only: a cache file without paragraphs counts as well.
bool hasCacheFile(const QString &paperId)
{
    BlockCache cache;
    return QFile::exists(cache.directory() + u'/' + paperId + u".json"_s);
}

} // namespace

// Qt Test runs a slot that has a _data twin once for each row, and init() before each row, so rows
// do not see each other's cache files.
class TestPaperSource : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void fromCache();
    void sharedSplits_data();
    void sharedSplits();
    void cannotServe_data();
    void cannotServe();
    void fromLocalPdf();
    void scannedPdf();
    void localPathOfAnotherPaper();
    void cancelledExtractionIsDropped();
    void splitSavedDuringExtractionIsKept_data();
    void splitSavedDuringExtractionIsKept();

private:
    // Holds the PDFs of the running case. Replacing it in init() deletes the previous directory
    // with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPaperSource::initTestCase()
{
    // Test mode redirects the standard locations away from the user's own data, so it must be on
    // before the first Program or BlockCache is made.
    QStandardPaths::setTestModeEnabled(true);
    // QSignalSpy keeps arguments as QVariant, and the fourth argument of ready is read back as a
    // QList<Block>.
    qRegisterMetaType<QList<Block>>();
}

void TestPaperSource::init()
{
    // Every case starts without paragraph caches.
    QDir(BlockCache().directory()).removeRecursively();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestPaperSource::fromCache()
{
    Program p;
    const QString paperId = fakePaperId('a');
    {
        // This cache is flushed and gone before the fetch, so the source has to find the split
        // through the file.
        BlockCache cache;
        cache.switchTo(paperId);
        cache.setBlocks(someBlocks(u"Cached."_s));
        cache.flush();
    }
    p.addItem(u"item-a"_s, paperId);
    // A shared split is not needed and not adopted.
    p.share(u"obj-1"_s, paperId, u"u2"_s, u"2026-12-01T00:00:00Z"_s, someBlocks(u"Shared."_s));
    Spies spies(p.source.get());
    p.source->fetch(u"item-a"_s);
    // There is no wait here: a cache hit is answered inside fetch(), without any progress step.
    QCOMPARE(spies.ready.count(), 1);
    QCOMPARE(spies.progress.count(), 0);
    const QList<QVariant> args = spies.ready.takeFirst();
    QCOMPARE(args.at(0).toString(), u"item-a"_s);
    QCOMPARE(args.at(1).toString(), paperId);
    QCOMPARE(args.at(2).toString(), u"Title of item-a"_s);
    QCOMPARE(p.projects->currentId(), Project);
    QCOMPARE(args.at(3).value<QList<Block>>().first().text, u"Cached."_s);
    // An empty origin marks the reader's own split. Adopting the shared one would have left u2
    // here.
    QCOMPARE(cacheFile(paperId).origin, QString());
}

void TestPaperSource::sharedSplits_data()
{
    QTest::addColumn<bool>("emptyCacheFile");
    QTest::addColumn<bool>("newestDeleted");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<QString>("expectedOrigin");
    QTest::newRow("newest of two members") << false << false << u"By u3."_s << u"u3"_s;
    QTest::newRow("newest deleted: the older one") << false << true << u"By u2."_s << u"u2"_s;
    QTest::newRow("empty cache file is no hit") << true << false << u"By u3."_s << u"u3"_s;
}

void TestPaperSource::sharedSplits()
{
    QFETCH(bool, emptyCacheFile);
    QFETCH(bool, newestDeleted);
    QFETCH(QString, expectedText);
    QFETCH(QString, expectedOrigin);

    Program p;
    const QString paperId = fakePaperId('b');
    if (emptyCacheFile) {
        BlockCache cache;
        cache.switchTo(paperId);
        cache.setBlocks({});
        cache.flush();
        // Without this check the row could pass with no file at all, and would then only repeat
        // the first row.
        QVERIFY(hasCacheFile(paperId));
    }
    p.addItem(u"item-b"_s, paperId);
    p.share(u"obj-2"_s, paperId, u"u2"_s, u"2026-12-01T00:00:00Z"_s, someBlocks(u"By u2."_s));
    // In the "newest deleted" row this object loses its data, so the expected text falls back from
    // "By u3." to "By u2.". The split of the other paper below has the latest time of the three,
    // so choosing by time alone would serve "Other.".
    p.share(u"obj-3"_s, paperId, u"u3"_s, u"2026-12-02T00:00:00Z"_s, someBlocks(u"By u3."_s), newestDeleted);
    // Another paper's split is never taken.
    p.share(u"obj-4"_s, fakePaperId('c'), u"u4"_s, u"2026-12-03T00:00:00Z"_s, someBlocks(u"Other."_s));

    Spies spies(p.source.get());
    p.source->fetch(u"item-b"_s);
    QCOMPARE(spies.ready.count(), 1);
    QCOMPARE(spies.progress.count(), 0);
    QCOMPARE(spies.ready.first().at(3).value<QList<Block>>().first().text, expectedText);
    const BlockCache::Content stored = cacheFile(paperId);
    // A shared split is written to the cache when it is served, with the author as origin and the
    // author's mail address as label.
    QCOMPARE(stored.origin, expectedOrigin);
    QCOMPARE(stored.originLabel, expectedOrigin + u"@example.org"_s);
    QCOMPARE(stored.blocks.first().text, expectedText);
}

// The steps column shows how far a fetch gets: a missing or malformed id fails before any step,
// while a well-formed one first reports that the PDF is being fetched.
void TestPaperSource::cannotServe_data()
{
    QTest::addColumn<QString>("paperId");
    QTest::addColumn<bool>("localFileMissing");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no paper id") << QString() << false << QStringList() << u"This library entry has no PDF attached."_s;
    // The id becomes part of the cache file's name, so text that would lead out of the directory
    // has to be refused.
    QTest::newRow("paper id that is no file name")
        << u"../../escape"_s << false << QStringList()
        << u"This library entry's paper id is not valid, so its PDF cannot be read."_s;
    QTest::newRow("upper-case paper id") << QString(64, u'A') << false << QStringList()
                                         << u"This library entry's paper id is not valid, so its PDF cannot be read."_s;
    QTest::newRow("neither local nor stored") << fakePaperId('d') << false << QStringList { u"fetching the PDF"_s }
                                              << u"This paper's PDF isn't available yet."_s;
    QTest::newRow("local path to a missing file") << fakePaperId('d') << true << QStringList { u"fetching the PDF"_s }
                                                  << u"This paper's PDF isn't available yet."_s;
}

void TestPaperSource::cannotServe()
{
    QFETCH(QString, paperId);
    QFETCH(bool, localFileMissing);
    QFETCH(QStringList, steps);
    QFETCH(QString, reason);
    Program p;
    // No case creates gone.pdf, so the entry names a path inside a real directory with no file
    // behind it.
    p.addItem(u"item-x"_s, paperId, localFileMissing ? m_dir->filePath(u"gone.pdf"_s) : QString());
    Spies spies(p.source.get());
    p.source->fetch(u"item-x"_s);
    QCOMPARE(spies.ready.count(), 0);
    QCOMPARE(spies.failed.count(), 1);
    QCOMPARE(spies.failed.first().at(0).toString(), u"item-x"_s);
    QCOMPARE(spies.failed.first().at(1).toString(), reason);
    QCOMPARE(spies.steps(), steps);
    // A failed fetch must leave no cache file under any name, which is why the whole directory is
    // listed.
    QVERIFY(QDir(BlockCache().directory()).entryList(QDir::Files).isEmpty());
}

void TestPaperSource::fromLocalPdf()
{
    const QString path = m_dir->filePath(u"paper.pdf"_s);
    QVERIFY(PdfFixtures::writeTextPdf(path, PdfFixtures::twoColumnDocument(2)));
    // The entry must carry the id computed from this very file. With another id the PDF is not
    // read, as localPathOfAnotherPaper() shows.
    const QString paperId = paperIdForFile(path);
    QVERIFY(isValidPaperId(paperId));

    Program p;
    p.addItem(u"item-pdf"_s, paperId, QUrl::fromLocalFile(path).toString());
    Spies spies(p.source.get());
    p.source->fetch(u"item-pdf"_s);
    // Waiting for either signal lets a failure end the wait at once and show up in the next
    // comparison, not as a timeout.
    QTRY_VERIFY_WITH_TIMEOUT(spies.ready.count() + spies.failed.count() > 0, TestWaits::SlowMs);
    QCOMPARE(spies.failed.count(), 0);
    QCOMPARE(spies.steps(), (QStringList { u"fetching the PDF"_s, u"reading the PDF"_s }));
    const BlockList blocks = spies.ready.first().at(3).value<QList<Block>>();
    QVERIFY(blocks.size() > 4);
    // Written as the reader's own split, so the reader and later runs find it.
    const BlockCache::Content stored = cacheFile(paperId);
    QCOMPARE(stored.blocks.size(), blocks.size());
    QCOMPARE(stored.origin, QString());

    // The next fetch is served from the cache.
    spies.ready.clear();
    spies.progress.clear();
    p.source->fetch(u"item-pdf"_s);
    QCOMPARE(spies.ready.count(), 1);
    QCOMPARE(spies.progress.count(), 0);
}

void TestPaperSource::scannedPdf()
{
    const QString path = m_dir->filePath(u"scan.pdf"_s);
    // Two default pages carry no text, which stands for a scan.
    QVERIFY(PdfFixtures::writeTextPdf(path, { PdfFixtures::Page(), PdfFixtures::Page() }));
    const QString paperId = paperIdForFile(path);

    Program p;
    p.addItem(u"item-scan"_s, paperId, path);
    Spies spies(p.source.get());
    p.source->fetch(u"item-scan"_s);
    QTRY_VERIFY_WITH_TIMEOUT(spies.ready.count() + spies.failed.count() > 0, TestWaits::SlowMs);
    QCOMPARE(spies.ready.count(), 0);
    QCOMPARE(spies.failed.first().at(1).toString(),
        u"Nothing could be extracted from this PDF — it may be a scan with no text layer."_s);
    QCOMPARE(spies.steps(), (QStringList { u"fetching the PDF"_s, u"reading the PDF"_s }));
    // The empty result is not cached.
    QVERIFY(!hasCacheFile(paperId));
}

void TestPaperSource::localPathOfAnotherPaper()
{
    // A synced local path pointing at some other PDF is not read as this paper.
    const QString path = m_dir->filePath(u"other.pdf"_s);
    QVERIFY(PdfFixtures::writeTextPdf(path, PdfFixtures::twoColumnDocument(1)));
    const QString paperId = fakePaperId('e');
    // Makes sure the made-up id really differs from that of the file, since the case rests on the
    // mismatch.
    QVERIFY(paperIdForFile(path) != paperId);

    Program p;
    p.addItem(u"item-other"_s, paperId, path);
    Spies spies(p.source.get());
    p.source->fetch(u"item-other"_s);
    QTRY_VERIFY_WITH_TIMEOUT(spies.ready.count() + spies.failed.count() > 0, TestWaits::SlowMs);
    QCOMPARE(spies.ready.count(), 0);
    // The project's stored copy is asked for next; there is none.
    QCOMPARE(spies.failed.first().at(1).toString(), u"This paper's PDF isn't available yet."_s);
    // The text must not be stored under the entry's id, nor under the id of the file it came from.
    QVERIFY(!hasCacheFile(paperId));
    QVERIFY(!hasCacheFile(paperIdForFile(path)));
}

void TestPaperSource::cancelledExtractionIsDropped()
{
    const QString path = m_dir->filePath(u"long.pdf"_s);
    QVERIFY(PdfFixtures::writeTextPdf(path, PdfFixtures::twoColumnDocument(6)));
    const QString paperId = paperIdForFile(path);

    Program p;
    p.addItem(u"item-long"_s, paperId, path);
    p.addItem(u"item-none"_s, fakePaperId('f'));
    Spies spies(p.source.get());
    p.source->fetch(u"item-long"_s);
    // When fetch() returns the extraction is already under way, so cancel() below meets a running
    // one.
    QCOMPARE(spies.steps(), (QStringList { u"fetching the PDF"_s, u"reading the PDF"_s }));
    p.source->cancel();
    p.source->fetch(u"item-none"_s);
    // This entry fails inside fetch(), and the count of one shows that cancelling item-long
    // reported no failure of its own.
    QCOMPARE(spies.failed.count(), 1);
    QCOMPARE(spies.failed.first().at(0).toString(), u"item-none"_s);

    // Fetching the same item again must not take the earlier run's answer twice.
    p.source->fetch(u"item-long"_s);
    QTRY_VERIFY_WITH_TIMEOUT(spies.ready.count() > 0, TestWaits::SlowMs);
    // Both runs have the same item and paper id, so the count shows that only one answer got
    // through.
    QCOMPARE(spies.ready.count(), 1);

    // A cancelled run reports nothing, even when it ends while nothing else runs.
    QDir(BlockCache().directory()).removeRecursively();
    // With the cache files just removed, item-long2 has to extract again. Left in place, they
    // would answer its fetch at once and leave nothing to cancel.
    spies.ready.clear();
    spies.failed.clear();
    p.addItem(u"item-long2"_s, paperId, path);
    p.source->fetch(u"item-long2"_s);
    p.source->cancel();
    p.source.reset(); // waits for the extraction
    // No extraction is left by now, so the counts and the cache directory can be checked without a
    // wait.
    QCOMPARE(spies.ready.count(), 0);
    QCOMPARE(spies.failed.count(), 0);
    QVERIFY(!hasCacheFile(paperId));
}

void TestPaperSource::splitSavedDuringExtractionIsKept_data()
{
    QTest::addColumn<QString>("saved");
    QTest::newRow("the reader's, mended and with a paragraph hidden") << u"own"_s;
    QTest::newRow("a shared one taken in") << u"shared"_s;
    QTest::newRow("the reader's, unreadable when the extraction ends") << u"unreadable"_s;
}

void TestPaperSource::splitSavedDuringExtractionIsKept()
{
    QFETCH(QString, saved);
    const QString path = m_dir->filePath(u"paper.pdf"_s);
    QVERIFY(PdfFixtures::writeTextPdf(path, PdfFixtures::twoColumnDocument(2)));
    const QString paperId = paperIdForFile(path);

    Program p;
    p.addItem(u"item-pdf"_s, paperId, QUrl::fromLocalFile(path).toString());
    // Three paragraphs, the first with its own text and the last hidden: marks by which the saved
    // split can be told from a fresh extraction.
    BlockList readers = someBlocks(u"Mended by the reader."_s, 3);
    readers[2].sourceVisible = false;
    std::optional<UnreadableFile> unreadable;
    // The split is saved once the PDF is being read: the extraction has
    // started, and its answer comes later through the event loop.
    connect(p.source.get(), &PaperSource::progress, this, [&](const QString &, const QString &what) {
        // The earlier step "fetching the PDF" is passed over, because a split saved then would be
        // there before the extraction starts.
        if (what != u"reading the PDF"_s)
            return;
        BlockCache cache;
        cache.switchTo(paperId);
        if (saved == u"shared"_s) {
            // A failed QVERIFY in here marks the case as failed but returns only from the lambda,
            // so the fetch still runs on.
            QVERIFY(cache.adoptShared(QJsonObject { { "blocks"_L1, BlockCache::blocksToJson(readers) } }, u"u2"_s,
                u"b@example.org"_s, u"2026-12-01T00:00:00Z"_s));
        } else {
            cache.setBlocks(readers);
            cache.flush();
        }
        if (saved == u"unreadable"_s) {
            // The split is already flushed at this point, so the file exists with its contents and
            // only reading it fails.
            unreadable.emplace(cache.filePath(), UnreadableFile::Cause::NoPermission);
            QVERIFY(unreadable->isActive());
        }
    });
    Spies spies(p.source.get());
    p.source->fetch(u"item-pdf"_s);
    QTRY_VERIFY_WITH_TIMEOUT(spies.ready.count() + spies.failed.count() > 0, TestWaits::SlowMs);
    QCOMPARE(spies.failed.count(), 0);
    const BlockList served = spies.ready.first().at(3).value<QList<Block>>();
    // Must come before cacheFile(), which could not open the file otherwise and would return a
    // default Content.
    unreadable.reset();

    // The saved split stays in the file as it was saved.
    const BlockCache::Content stored = cacheFile(paperId);
    QCOMPARE(stored.blocks.size(), readers.size());
    QCOMPARE(stored.blocks.first().text, u"Mended by the reader."_s);
    QVERIFY(!stored.blocks.at(2).sourceVisible);
    // adoptShared() records the member as origin, while setBlocks() leaves it empty, so the origin
    // shows that neither kind was turned into the other.
    QCOMPARE(stored.origin, saved == u"shared"_s ? u"u2"_s : QString());
    if (saved == u"unreadable"_s) {
        // It could not be read: the run works on with the fresh split.
        QVERIFY(served.size() > 4);
    } else {
        // Three paragraphs mean the saved split was served. A fresh one of this document has more
        // than four, as fromLocalPdf() checks.
        QCOMPARE(served.size(), readers.size());
        QCOMPARE(served.first().text, u"Mended by the reader."_s);
    }
}

// Supplies main() with the application object that the waits above need. The moc output is
// included below because the class with Q_OBJECT is declared in a source file, not a header.
QTEST_MAIN(TestPaperSource)
#include "tst_papersource.moc"
