#include "app/settings.h"
#include "memorysecretstore.h"
#include "paper/blockcache.h"
#include "paper/paperid.h"
#include "pdffixtures.h"
#include "reading/translationcache.h"
#include "reading/translationservice.h"
#include "sharing/papersyncservice.h"
#include "sharingprogram.h"

#include <QAbstractItemModelTester>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

const QString Ann = u"ann@example.org"_s;
const QString Bob = u"bob@example.org"_s;

// One member's machine: the library, file and import services over a store
// file of its own, with paper sharing on top, all talking to one server.
struct Member
{
    Member(const QString &serverUrl, const QString &dbPath)
        : program(serverUrl, dbPath)
    {
        settings = std::make_unique<Settings>();
        translation = std::make_unique<TranslationService>(settings.get(), program.paper.get());
        paperSync = std::make_unique<PaperSyncService>(program.db.get(), program.projects.get(), program.sync.get(),
            program.auth.get(), program.paper.get(), translation.get(), settings.get());
        modelTester = std::make_unique<QAbstractItemModelTester>(
            program.libraryModel.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    ~Member()
    {
        modelTester.reset();
        paperSync.reset();
        translation.reset();
        settings.reset();
    }

    bool signIn(BrowserStandIn &browser, const QString &email)
    {
        program.auth->startCasLogin();
        browser.signInAs(email);
        return QTest::qWaitFor(
            [&] { return program.auth->isAuthenticated() && !program.auth->userId().isEmpty(); }, TestWaits::SlowMs);
    }
    bool open(const QString &path)
    {
        program.paper->openPdf(QUrl::fromLocalFile(path));
        return program.paper->status() == PaperController::Ready && !program.paper->paperId().isEmpty();
    }
    QString project() const { return program.projects->currentId(); }
    BlockCache *blocks() const { return program.paper->cache(); }
    TranslationCache *translations() const { return translation->cache(); }
    bool idle() const { return !program.sync->isSyncing() && program.db->dirtyCount(project()) == 0; }

    SharingProgram program;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<TranslationService> translation;
    std::unique_ptr<PaperSyncService> paperSync;
    std::unique_ptr<QAbstractItemModelTester> modelTester;
};

BlockList segmentation(int count)
{
    BlockList list;
    for (int i = 1; i <= count; ++i) {
        Block b;
        b.id = i;
        b.ord = i;
        b.text = u"Paragraph %1: sleep spindles and the consolidation of declarative memory."_s.arg(i);
        list.append(b);
    }
    return list;
}

void forgetPaperCaches()
{
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/cache"_s).removeRecursively();
}

} // namespace

// Two members, two machines, one account server: what one member does with a
// paper or the library reaches the other through the real object sync and
// its change notices.
class TestSharingEndToEnd : public QObject
{
    Q_OBJECT

    std::shared_ptr<MemorySecretStore::Vault> m_vault;
    std::unique_ptr<AccountServerStandIn> m_server;
    std::unique_ptr<BrowserStandIn> m_browser;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Member> m_ann;
    std::unique_ptr<Member> m_bob;

    QString writePdf(const QString &path, const QString &title)
    {
        return PdfFixtures::writeTextPdf(
                   path, { { { 72, 100, 14, title }, { 72, 140, 10, u"Abstract. We study %1."_s.arg(title) } } })
            ? path
            : QString();
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        resetSharingState();
        forgetPaperCaches();
        m_vault = MemorySecretStore::install();
        m_dir = std::make_unique<QTemporaryDir>();
        m_server = std::make_unique<AccountServerStandIn>();
        QVERIFY(m_server->listen());
        m_browser = std::make_unique<BrowserStandIn>(m_server.get());

        m_ann = std::make_unique<Member>(m_server->baseUrl(), m_dir->filePath(u"ann.db"_s));
        QVERIFY(m_ann->program.signInWithProject(*m_browser, Ann, u"Reading group"_s));
        m_ann->program.projects->addMember(Bob, u"editor"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_ann->program.projects->members().size(), 2, TestWaits::SlowMs);

        // Bob's is another machine: no session of Ann's to resume there.
        m_vault->secrets.clear();
        QSettings().remove(u"server/sessionActive"_s);
        m_bob = std::make_unique<Member>(m_server->baseUrl(), m_dir->filePath(u"bob.db"_s));
        QVERIFY(m_bob->signIn(*m_browser, Bob));
        QTRY_VERIFY_WITH_TIMEOUT(!m_bob->program.projects->list().isEmpty(), TestWaits::SlowMs);
        m_bob->program.projects->selectProject(m_ann->project());
        QCOMPARE(m_bob->project(), m_ann->project());
        QTRY_COMPARE_WITH_TIMEOUT(m_server->webSocketCount(), 2, TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_ann->idle() && m_bob->idle(), TestWaits::SlowMs);
    }
    void cleanup()
    {
        m_bob.reset();
        m_ann.reset();
        m_browser.reset();
        m_server.reset();
        m_dir.reset();
        MemorySecretStore::uninstall();
    }

    // Bob has the paper open with nothing of his own when Ann segments and
    // translates it; her push's change notice brings both to his reader.
    void segmentationAndTranslationsReachTheOtherMember()
    {
        const QString pdf = writePdf(m_dir->filePath(u"spindles.pdf"_s), u"Sleep spindles"_s);
        QVERIFY(!pdf.isEmpty());
        QVERIFY(m_bob->open(pdf));
        QCOMPARE(m_bob->program.paper->blockCount(), 0);
        QStringList notices;
        connect(m_bob->paperSync.get(), &PaperSyncService::noticeChanged, this,
            [&] { notices << m_bob->paperSync->notice(); });

        m_ann->paperSync->setShareIntervalMs(200);
        QVERIFY(m_ann->open(pdf));
        QCOMPARE(m_ann->program.paper->paperId(), m_bob->program.paper->paperId());
        const BlockList split = segmentation(5);
        m_ann->blocks()->setBlocks(split);
        m_ann->blocks()->flush();
        for (int i = 0; i < 3; ++i)
            m_ann->translations()->put(
                split[i].id, split[i].text, u"tm"_s, u"p1"_s, u"de"_s, u"Absatz %1"_s.arg(i + 1));
        m_ann->translations()->flush();

        QTRY_COMPARE_WITH_TIMEOUT(m_bob->program.paper->blockCount(), 5, TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            notices.contains(u"Picked up 3 translated paragraphs already done in this project."_s), TestWaits::SlowMs);
        QVERIFY2(
            notices.contains(u"Using 5 paragraphs segmented by ann@example.org."_s), qPrintable(notices.join('|')));
        QCOMPARE(m_bob->paperSync->blocksOrigin(), m_ann->program.auth->userId());
        QCOMPARE(m_bob->paperSync->blocksOriginLabel(), Ann);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(m_bob->translations()->lookup(split[i].id, split[i].text, u"tm"_s, u"p1"_s, u"de"_s),
                u"Absatz %1"_s.arg(i + 1));
            QCOMPARE(m_bob->translations()->contributorOf(split[i].id, split[i].text, u"tm"_s, u"p1"_s, u"de"_s), Ann);
        }
        // Both objects went through the server, stamped with Ann as writer.
        const QString project = m_ann->project();
        const QString paperId = m_ann->program.paper->paperId();
        for (const QString &kind : { u"blocks"_s, u"translations"_s }) {
            const QJsonObject stored = m_server->storedObject(
                project, PaperSyncService::paperDataId(project, paperId, kind, m_ann->program.auth->userId()));
            QCOMPARE(stored.value("type"_L1).toString(), u"paper_data"_s);
            QCOMPARE(stored.value("updatedBy"_L1).toString(), m_ann->program.auth->userId());
        }
        // Another member's split is not Bob's to share back.
        m_bob->paperSync->flushPendingShares();
        QTRY_VERIFY_WITH_TIMEOUT(m_bob->idle(), TestWaits::SlowMs);
        QCOMPARE(m_bob->program.objects(u"paper_data"_s).size(), 2);
    }

    // Bob adds a folder of papers; Ann sees them after the sync and opens one
    // on her machine, where only the server has its PDF.
    void importedFolderReachesTheOtherMember()
    {
        QDir folder(m_dir->filePath(u"bobs-folder"_s));
        QVERIFY(folder.mkpath(u"."_s));
        const QStringList titles { u"Memory replay"_s, u"Slow oscillations"_s, u"Spindle density"_s };
        for (const QString &title : titles)
            QVERIFY(!writePdf(folder.filePath(title + u".pdf"_s), title).isEmpty());
        QStringList paths;
        for (const QString &name : folder.entryList({ u"*.pdf"_s }, QDir::Files, QDir::Name))
            paths << folder.filePath(name);
        QCOMPARE(paths.size(), 3);

        ImportService *importer = m_bob->program.importer.get();
        QSignalSpy finished(importer, &ImportService::finished);
        importer->importFiles(paths);
        QVERIFY(finished.wait(TestWaits::SlowMs));
        QCOMPARE(finished.first(), (QList<QVariant> { 3, 0, 0 }));
        const QString project = m_bob->project();
        QCOMPARE(m_server->blobCount(project), 3);

        LibraryModel *annList = m_ann->program.libraryModel.get();
        QTRY_COMPARE_WITH_TIMEOUT(annList->rowCount(), 3, TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_ann->program.objects(u"attachment"_s).size(), 3, TestWaits::SlowMs);
        QStringList seen;
        for (int row = 0; row < 3; ++row)
            seen << annList->index(row, 0).data(LibraryModel::TitleRole).toString();
        seen.sort();
        QCOMPARE(seen, (QStringList { u"Memory replay.pdf"_s, u"Slow oscillations.pdf"_s, u"Spindle density.pdf"_s }));

        // Ann's machine has neither Bob's folder nor a downloaded copy.
        const QModelIndex first = annList->index(0, 0);
        const QString itemId = first.data(LibraryModel::ItemIdRole).toString();
        const QString localPath = first.data(LibraryModel::LocalPathRole).toString();
        const QString paperId = first.data(LibraryModel::PaperIdRole).toString();
        QVERIFY(!paperId.isEmpty());
        QVERIFY(folder.removeRecursively());
        QVERIFY(QDir(FileSyncService::blobDir()).removeRecursively());

        SyncObject attachment;
        QVERIFY(m_ann->program.db->getObject(project, FileSyncService::attachmentId(project, itemId), attachment));
        const QString sha256 = attachment.data.value("sha256"_L1).toString();
        QCOMPARE(sha256.size(), 64);

        const auto blobDownloads = [&] {
            const QStringList log = m_server->requestLog();
            return std::count_if(log.cbegin(), log.cend(), [](const QString &line) {
                return line.startsWith("GET "_L1) && line.endsWith("/attachments/blob"_L1);
            });
        };
        QCOMPARE(blobDownloads(), 0);
        QSignalSpy opened(m_ann->program.fileSync.get(), &FileSyncService::openReady);
        m_ann->program.fileSync->openItem(itemId, localPath);
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, TestWaits::SlowMs);
        const QString path = QUrl(opened.first().first().toString()).toLocalFile();
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(FileSyncService::blobDir()).absoluteFilePath());
        QCOMPARE(blobDownloads(), 1);
        QCOMPARE(FileSyncService::sha256OfFile(path), sha256);
        QCOMPARE(paperIdForFile(path), paperId);
        QVERIFY(m_ann->open(path));
        QCOMPARE(m_ann->program.paper->paperId(), paperId);
    }
};

QTEST_MAIN(TestSharingEndToEnd)
#include "tst_sharingendtoend.moc"
