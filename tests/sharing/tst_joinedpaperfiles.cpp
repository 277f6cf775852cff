#include "core/paperid.h"
#include "library/setasideedits.h"
#include "pdffixtures.h"
#include "sharingprogram.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

const QString Ann = u"ann@example.org"_s;
const QString Bob = u"bob@example.org"_s;

// The answer of FileSyncService::ensureLocalFile: the file's path, or the
// error with an empty path.
struct Opened
{
    QString path;
    QString error;
};

Opened open(SharingProgram &machine, const QString &itemId)
{
    const QString localPath = machine.libraryModel->itemFields(itemId).value(u"localPath"_s).toString();
    std::optional<Opened> answer;
    machine.fileSync->ensureLocalFile(itemId, localPath, [&](bool ok, const QString &path, const QString &error) {
        answer = ok ? Opened { path, {} } : Opened { {}, error };
    });
    if (!QTest::qWaitFor([&] { return answer.has_value(); }, TestWaits::SlowMs))
        return { {}, u"no answer"_s };
    return *answer;
}

// A folder of one computer, out of the others' sight while a test looks
// at another computer alone.
class Folder
{
public:
    explicit Folder(const QString &path)
        : m_path(path)
    {
        QDir().mkpath(path);
    }
    QString path() const { return m_path; }
    QString file(int i) const { return m_path + u"/paper%1.pdf"_s.arg(i); }
    bool hide() { return QDir().rename(m_path, m_path + u".away"_s); }
    bool show() { return QDir().rename(m_path + u".away"_s, m_path); }

private:
    QString m_path;
};

} // namespace

// One reader, two computers: the laptop adds four papers and uploads their
// PDFs; the desk, cut off from the server, adds the same four from a folder
// of its own and cannot upload them. Once both have synced, each paper is
// one item; for half of them the item kept is the desk's. Every computer,
// and a new one, opens every paper: each from its own file, the new one
// from the laptop's upload.
class TestJoinedPaperFiles : public QObject
{
    Q_OBJECT

    std::shared_ptr<MemorySecretStore::Vault> m_vault;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AccountServerStandIn> m_server;
    std::unique_ptr<BrowserStandIn> m_browser;

    // Another computer of the same reader, or of another member: no session
    // of hers to resume.
    std::unique_ptr<SharingProgram> anotherComputer(
        const QString &db, const QString &project, const QString &email = Ann)
    {
        m_vault->secrets.clear();
        QSettings().remove(u"server/sessionActive"_s);
        auto machine = std::make_unique<SharingProgram>(m_server->baseUrl(), m_dir->filePath(db));
        if (!machine->signIn(*m_browser, email))
            return nullptr;
        machine->projects->selectProject(project);
        if (machine->projects->currentId() != project || !machine->syncOnce())
            return nullptr;
        return machine;
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        resetSharingState();
        m_vault = MemorySecretStore::install();
        m_dir = std::make_unique<QTemporaryDir>();
        m_server = std::make_unique<AccountServerStandIn>();
        QVERIFY(m_server->listen());
        m_browser = std::make_unique<BrowserStandIn>(m_server.get());
    }
    void cleanup()
    {
        m_browser.reset();
        m_server.reset();
        m_dir.reset();
        MemorySecretStore::uninstall();
    }

    void theKeptItemCarriesThePdf()
    {
        constexpr int Papers = 4;
        Folder laptopFolder(m_dir->filePath(u"laptop"_s));
        Folder deskFolder(m_dir->filePath(u"desk"_s));
        for (int i = 0; i < Papers; ++i) {
            QVERIFY(PdfFixtures::writeTextPdf(
                laptopFolder.file(i), { { { 72, 100, 14, u"Sleep and memory, part %1"_s.arg(i) } } }));
            QVERIFY(QFile::copy(laptopFolder.file(i), deskFolder.file(i)));
        }

        auto laptop = std::make_unique<SharingProgram>(m_server->baseUrl(), m_dir->filePath(u"laptop.db"_s));
        QVERIFY(laptop->signInWithProject(*m_browser, Ann, u"Alpha"_s));
        const QString project = laptop->projects->currentId();
        auto desk = anotherComputer(u"desk.db"_s, project);
        QVERIFY(desk);
        m_server->setSyncRefusedFor(desk->api->token(), true);
        m_server->setFilesRefusedFor(desk->api->token(), true);

        // The laptop adds each paper as the library pane does and uploads it.
        // Its ids are chosen so that which item a join keeps is known: the
        // smallest id stays, the laptop's for even papers, the desk's (any
        // random id) for odd ones.
        QStringList onLaptop;
        for (int i = 0; i < Papers; ++i) {
            const QString id = i % 2 == 0 ? u"00000000-0000-4000-8000-00000000000%1"_s.arg(i)
                                          : u"ffffffff-ffff-4fff-bfff-fffffffffff%1"_s.arg(i);
            const QString url = QUrl::fromLocalFile(laptopFolder.file(i)).toString();
            QVERIFY(laptop->sync->putObject(u"item"_s, id,
                { { u"itemType"_s, u"journalArticle"_s }, { u"title"_s, u"paper%1.pdf"_s.arg(i) },
                    { u"paperId"_s, paperIdForFile(laptopFolder.file(i)) }, { u"localPath"_s, url },
                    { u"dateAdded"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODate) } }));
            QSignalSpy uploaded(laptop->fileSync.get(), &FileSyncService::paperUploaded);
            laptop->fileSync->uploadPaper(id, url);
            QVERIFY(uploaded.wait(TestWaits::SlowMs));
            QCOMPARE(uploaded.first().at(1).toBool(), true);
            onLaptop << id;
        }
        QVERIFY(laptop->syncOnce());
        QCOMPARE(m_server->blobCount(project), Papers);

        QStringList deskPaths;
        for (int i = 0; i < Papers; ++i)
            deskPaths << deskFolder.file(i);
        QSignalSpy imported(desk->importer.get(), &ImportService::finished);
        desk->importer->importFiles(deskPaths);
        QVERIFY(imported.wait(TestWaits::SlowMs));
        QStringList onDesk;
        for (int i = 0; i < Papers; ++i)
            onDesk << desk->libraryModel->findByPaperId(paperIdForFile(deskFolder.file(i)));
        QVERIFY(!onDesk.contains(QString()));

        m_server->setSyncRefusedFor(desk->api->token(), false);
        m_server->setFilesRefusedFor(desk->api->token(), false);
        for (int round = 0; round < 3; ++round)
            QVERIFY(desk->syncOnce() && laptop->syncOnce());
        QTRY_VERIFY_WITH_TIMEOUT(!desk->fileSync->isBusy() && !laptop->fileSync->isBusy(), TestWaits::SlowMs);

        QStringList kept;
        for (int i = 0; i < Papers; ++i) {
            kept << qMin(onLaptop[i], onDesk[i]);
            QCOMPARE(kept[i], i % 2 == 0 ? onLaptop[i] : onDesk[i]);
            const QString gone = qMax(onLaptop[i], onDesk[i]);
            QVERIFY(m_server->storedObject(project, gone).value("deleted"_L1).toBool());
            QVERIFY(!m_server->storedObject(project, kept[i]).value("deleted"_L1).toBool());
        }
        for (SharingProgram *machine : { laptop.get(), desk.get() })
            QTRY_COMPARE_WITH_TIMEOUT(machine->libraryModel->rowCount(), Papers, TestWaits::SlowMs);

        // Each computer alone opens every paper from its own file.
        const auto opened = [&](SharingProgram &machine, Folder &other) {
            QStringList answers;
            if (!other.hide())
                return answers;
            for (int i = 0; i < Papers; ++i) {
                const Opened answer = open(machine, kept[i]);
                answers << (answer.error.isEmpty() ? answer.path : answer.error);
            }
            return other.show() ? answers : QStringList();
        };
        QStringList laptopFiles;
        QStringList deskFiles;
        for (int i = 0; i < Papers; ++i) {
            laptopFiles << laptopFolder.file(i);
            deskFiles << deskFolder.file(i);
        }
        QCOMPARE(opened(*laptop, deskFolder), laptopFiles);
        QCOMPARE(opened(*desk, laptopFolder), deskFiles);
        // Where each computer keeps its file is nothing that lost.
        QVERIFY(laptop->db->setAsideEntries(project).isEmpty());
        QVERIFY(desk->db->setAsideEntries(project).isEmpty());
        // Nothing went up twice: the desk's copies are the laptop's.
        QCOMPARE(m_server->blobCount(project), Papers);

        // A new computer has neither folder: it downloads the laptop's upload.
        QStringList uploaded;
        for (int i = 0; i < Papers; ++i)
            uploaded << FileSyncService::sha256OfFile(laptopFolder.file(i));
        laptop.reset();
        desk.reset();
        auto fresh = anotherComputer(u"new.db"_s, project);
        QVERIFY(fresh);
        QTRY_COMPARE_WITH_TIMEOUT(fresh->libraryModel->rowCount(), Papers, TestWaits::SlowMs);
        QVERIFY(laptopFolder.hide() && deskFolder.hide());
        for (int i = 0; i < Papers; ++i) {
            const Opened opened = open(*fresh, kept[i]);
            QVERIFY2(opened.error.isEmpty(), qPrintable(u"paper %1: %2"_s.arg(i).arg(opened.error)));
            QCOMPARE(QFileInfo(opened.path).absolutePath(), QFileInfo(FileSyncService::blobDir()).absoluteFilePath());
            QCOMPARE(FileSyncService::sha256OfFile(opened.path), uploaded[i]);
        }
        QVERIFY(laptopFolder.show() && deskFolder.show());
    }

    // Two members add the same paper while the server has neither's item.
    // He annotates his copy and uploads that file as the paper's PDF; the
    // join then keeps her item and removes his. The PDF he uploaded is the
    // paper's: it opens for him, and for her where she has no copy, as the
    // same paper.
    void anAnnotatedCopyJoinedAwayOpens_data()
    {
        QTest::addColumn<bool>("byThePreviousVersion");
        QTest::newRow("uploaded now") << false;
        // It recorded the upload under the content's own paper id, and did
        // not keep that the file is still the paper.
        QTest::newRow("uploaded by the previous version") << true;
    }
    void anAnnotatedCopyJoinedAwayOpens()
    {
        QFETCH(bool, byThePreviousVersion);
        Folder herFolder(m_dir->filePath(u"hers"_s));
        Folder hisFolder(m_dir->filePath(u"his"_s));
        QVERIFY(PdfFixtures::writeTextPdf(herFolder.file(0), { { { 72, 100, 14, u"Dreams and recall"_s } } }));
        QVERIFY(QFile::copy(herFolder.file(0), hisFolder.file(0)));
        const QString paperId = paperIdForFile(herFolder.file(0));

        auto hers = std::make_unique<SharingProgram>(m_server->baseUrl(), m_dir->filePath(u"hers.db"_s));
        QVERIFY(hers->signInWithProject(*m_browser, Ann, u"Alpha"_s));
        const QString project = hers->projects->currentId();
        hers->projects->addMember(Bob, u"editor"_s);
        QTRY_COMPARE_WITH_TIMEOUT(hers->projects->members().size(), 2, TestWaits::SlowMs);
        auto his = anotherComputer(u"his.db"_s, project, Bob);
        QVERIFY(his);
        for (SharingProgram *member : { hers.get(), his.get() })
            m_server->setSyncRefusedFor(member->api->token(), true);
        m_server->setFilesRefusedFor(hers->api->token(), true);

        // Her item is the smaller id: the join keeps it.
        const QString herItem = u"00000000-0000-4000-8000-000000000001"_s;
        const QString hisItem = u"ffffffff-ffff-4fff-bfff-ffffffffffff"_s;
        for (const auto &[member, id, file] : { std::tuple { hers.get(), herItem, herFolder.file(0) },
                 std::tuple { his.get(), hisItem, hisFolder.file(0) } }) {
            QVERIFY(member->sync->putObject(u"item"_s, id,
                { { u"itemType"_s, u"journalArticle"_s }, { u"title"_s, u"paper0.pdf"_s }, { u"paperId"_s, paperId },
                    { u"localPath"_s, QUrl::fromLocalFile(file).toString() },
                    { u"dateAdded"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODate) } }));
        }
        {
            QFile pdf(hisFolder.file(0));
            QVERIFY(pdf.open(QIODevice::Append));
            QVERIFY(pdf.write("\n% his annotation\n%%EOF\n") > 0);
        }
        const QString annotated = contentIdForFile(hisFolder.file(0));
        QSignalSpy uploaded(his->fileSync.get(), &FileSyncService::paperUploaded);
        his->fileSync->locatePdf(hisItem, hisFolder.file(0));
        QVERIFY(uploaded.wait(TestWaits::SlowMs));
        QCOMPARE(uploaded.first(), (QList<QVariant> { hisItem, true }));
        if (byThePreviousVersion) {
            SyncObject attachment;
            QVERIFY(his->db->getObject(project, FileSyncService::attachmentId(project, hisItem), attachment));
            attachment.data.insert(u"paperId"_s, annotated);
            attachment.data.remove(u"filePaperId"_s);
            QVERIFY(his->sync->putObject(project, u"attachment"_s, attachment.id, attachment.data, false));
            QVERIFY(QFile::remove(contentsFile()));
        }

        // Each folder is on its own computer from here on: his does not see hers.
        QVERIFY(herFolder.hide());
        for (SharingProgram *member : { hers.get(), his.get() })
            m_server->setSyncRefusedFor(member->api->token(), false);
        for (int round = 0; round < 3; ++round)
            QVERIFY(his->syncOnce() && hers->syncOnce());
        QTRY_VERIFY_WITH_TIMEOUT(
            m_server->storedObject(project, hisItem).value("deleted"_L1).toBool(), TestWaits::SlowMs);
        QVERIFY(his->syncOnce());
        QTRY_COMPARE_WITH_TIMEOUT(his->libraryModel->rowCount(), 1, TestWaits::SlowMs);

        // He opens the paper: his annotated file, as the paper.
        const Opened onHis = open(*his, herItem);
        QVERIFY2(onHis.error.isEmpty(), qPrintable(onHis.error));
        QCOMPARE(contentIdForFile(onHis.path), annotated);
        QCOMPARE(paperIdForFile(onHis.path), paperId);

        // She, without her copy, on her own computer: his upload, as the paper.
        QFile::remove(contentsFile());
        m_server->setFilesRefusedFor(hers->api->token(), false);
        QVERIFY(hisFolder.hide());
        const Opened onHers = open(*hers, herItem);
        QVERIFY(herFolder.show() && hisFolder.show());
        QVERIFY2(onHers.error.isEmpty(), qPrintable(onHers.error));
        QCOMPARE(QFileInfo(onHers.path).absolutePath(), QFileInfo(FileSyncService::blobDir()).absoluteFilePath());
        QCOMPARE(contentIdForFile(onHers.path), annotated);
        QCOMPARE(paperIdForFile(onHers.path), paperId);
        QCOMPARE(hers->fileSync->titleForFile(onHers.path), u"paper0.pdf"_s);
    }
};

QTEST_MAIN(TestJoinedPaperFiles)
#include "tst_joinedpaperfiles.moc"
