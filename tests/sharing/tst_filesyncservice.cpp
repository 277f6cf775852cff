#include "sharing/filesyncservice.h"

#include "core/atomicjsonfile.h"
#include "core/paperid.h"
#include "filesizelimit.h"
#include "library/setasideedits.h"
#include "library/syncengine.h"
#include "loopbackhttpserver.h"
#include "memorysecretstore.h"
#include "messagecapture.h"
#include "pdffixtures.h"
#include "sharingprogram.h"
#include "sqlitestepcount.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

using R = LoopbackHttpServer::Response;

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

constexpr char KilledUploadSwitch[] = "--upload-killed-midway";

// The child of aCopyLeftByAKilledUploadGoes: sends a PDF up to a server that
// takes the request and never answers, and is killed while it waits.
class UploadKilledMidway : private SignedInSharingCase
{
public:
    int run()
    {
        if (!startCase())
            return 1;
        const QString projectId = m_p->projects->currentId();
        const QString blob = QStringLiteral("/projects/%1/attachments/blob").arg(projectId);
        m_server->http()->addResponse("PUT", blob, R::stall());
        const QString path = m_dir->filePath(QStringLiteral("killed.pdf"));
        if (!PdfFixtures::writeTextPdf(path, { PdfFixtures::bodyColumn(72, 100, 460, 20, 9) }))
            return 1;
        m_p->fileSync->uploadPaper(
            m_p->libraryModel->addPaper(QStringLiteral("killed.pdf"), paperIdForFile(path), path), path);
        const bool sending = QTest::qWaitFor(
            [&] {
                for (const LoopbackHttpServer::Request &r : m_server->http()->requests()) {
                    if (r.method == "PUT" && r.path == blob)
                        return true;
                }
                return false;
            },
            TestWaits::SlowMs);
        if (sending)
            ::raise(SIGKILL);
        return 1;
    }
};

QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

int countOf(const QStringList &log, const QString &entry)
{
    return int(std::count(log.begin(), log.end(), entry));
}

// Counts the statements run on any connection opened while it lives whose
// text holds the given words.
class StatementCount
{
public:
    explicit StatementCount(const char *words)
    {
        wanted() = words;
        counted() = 0;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&StatementCount::attach));
    }
    ~StatementCount() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&StatementCount::attach)); }
    int count() const { return counted().load(); }

private:
    static int attach(sqlite3 *db, char **, const void *)
    {
        sqlite3_trace_v2(
            db, SQLITE_TRACE_STMT,
            [](unsigned, void *, void *, void *sql) {
                if (std::strstr(static_cast<const char *>(sql), wanted()))
                    ++counted();
                return 0;
            },
            nullptr);
        return SQLITE_OK;
    }
    static const char *&wanted()
    {
        static const char *words = "";
        return words;
    }
    static std::atomic<int> &counted()
    {
        static std::atomic<int> n { 0 };
        return n;
    }
};

} // namespace

class TestFileSyncService : public QObject, private SignedInSharingCase
{
    Q_OBJECT

    QString writePdf(const QString &name, int seed)
    {
        const QString path = m_dir->filePath(name);
        PdfFixtures::Page page { { 72, 100, 14, QStringLiteral("Paper number %1").arg(seed) } };
        page += PdfFixtures::bodyColumn(72, 140, 460, 20, seed);
        if (!PdfFixtures::writeTextPdf(path, { page }))
            return {};
        return path;
    }

    // An item as another member's machine added it: its path names a file
    // that is not here, and its PDF is in storage with an attachment.
    QString remoteItemWithBlob(const QByteArray &bytes, const QString &title)
    {
        const QString projectId = m_p->projects->currentId();
        const QString sha = sha256Of(bytes);
        const QString itemId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        SyncObject item { itemId, projectId, QStringLiteral("item"),
            QJsonObject { { QStringLiteral("title"), title },
                { QStringLiteral("paperId"), QString(64, QLatin1Char('a')) },
                { QStringLiteral("localPath"), QStringLiteral("file:///elsewhere/paper.pdf") } },
            5 };
        m_p->db->upsertFromServer(item);
        SyncObject attachment { FileSyncService::attachmentId(projectId, itemId), projectId,
            QStringLiteral("attachment"),
            QJsonObject { { QStringLiteral("itemId"), itemId }, { QStringLiteral("sha256"), sha },
                { QStringLiteral("storageKey"), AccountServerStandIn::storageKeyFor(sha) },
                { QStringLiteral("contentType"), QStringLiteral("application/pdf") },
                { QStringLiteral("byteSize"), bytes.size() } },
            6 };
        m_p->db->upsertFromServer(attachment);
        m_server->setBlobBytes(projectId, sha, bytes);
        return itemId;
    }

    QStringList blobStoreEntries() const
    {
        return QDir(FileSyncService::blobDir()).entryList(QDir::Files | QDir::Hidden);
    }

    // The uploads of that content the server was sent.
    int putsOf(const QString &sha256) const
    {
        int puts = 0;
        for (const LoopbackHttpServer::Request &r : m_server->http()->requests()) {
            if (r.method == "PUT" && r.path.endsWith(QLatin1String("/attachments/blob"))
                && r.query.queryItemValue(QStringLiteral("sha256")) == sha256)
                ++puts;
        }
        return puts;
    }
    QString itemIdOf(const QString &title) const
    {
        for (const SyncObject &o : m_p->objects(QStringLiteral("item"))) {
            if (o.data.value(QStringLiteral("title")).toString() == title)
                return o.id;
        }
        return {};
    }
    bool hasPdf(const QString &title) const
    {
        const QString project = m_p->projects->currentId();
        SyncObject attachment;
        return m_p->db->getObject(project, FileSyncService::attachmentId(project, itemIdOf(title)), attachment)
            && !attachment.deleted;
    }
    // What the paper's row says of its PDF, and whether it offers to locate it.
    QPair<QString, bool> problemOf(const QString &title) const
    {
        const QVariantMap problem = m_p->fileSync->fileProblems().value(itemIdOf(title)).toMap();
        return { problem.value(QStringLiteral("text")).toString(), problem.value(QStringLiteral("missing")).toBool() };
    }
    // Imports the files while the server cannot be reached.
    bool importOffline(const QStringList &paths)
    {
        if (!m_server->setOnline(false))
            return false;
        QSignalSpy finished(m_p->importer.get(), &ImportService::finished);
        m_p->importer->importFiles(paths);
        return finished.wait(TestWaits::SlowMs) && m_p->objects(QStringLiteral("attachment")).isEmpty();
    }

    // As an editor, imports the files while the server cannot be reached;
    // once it answers, the papers go out and their PDFs fail in passing.
    // The project list is read only when the test asks.
    bool editorWhosePdfsFailedInPassing(const QStringList &paths)
    {
        const QString project = m_p->projects->currentId();
        m_p->sync->setPollIntervalMs(3600000);
        m_p->projects->setListRefreshMs(3600000);
        m_server->setRole(project, m_p->auth->userId(), QStringLiteral("editor"));
        m_p->projects->refresh();
        if (!QTest::qWaitFor([&] { return m_p->projects->currentRole() == QLatin1String("editor"); }, TestWaits::SlowMs)
            || !importOffline(paths) || !m_server->setOnline(true))
            return false;
        m_server->failUploadsWith(503);
        const bool synced = m_p->syncOnce()
            && QTest::qWaitFor(
                [&] {
                    return m_p->db->dirtyCount(project) == 0 && !m_p->sync->isSyncing() && !m_p->fileSync->isBusy();
                },
                TestWaits::SlowMs);
        m_server->failUploadsWith(0);
        return synced && m_p->objects(QStringLiteral("attachment")).isEmpty();
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QVERIFY(startCase()); }
    void cleanup() { stopCase(); }

    // The first upload stores the file; the second finds it in storage.
    void uploadThenDedupe()
    {
        const QString path = writePdf(QStringLiteral("a.pdf"), 1);
        const QString url = QUrl::fromLocalFile(path).toString();
        const QString itemId = m_p->libraryModel->addPaper(QStringLiteral("a.pdf"), paperIdForFile(path), url);
        QSignalSpy uploaded(m_p->fileSync.get(), &FileSyncService::paperUploaded);
        QSignalSpy busy(m_p->fileSync.get(), &FileSyncService::busyChanged);

        m_p->fileSync->uploadPaper(itemId, url);
        QVERIFY(m_p->fileSync->isBusy());
        QCOMPARE(m_p->fileSync->status(), QStringLiteral("Uploading PDF…"));
        QVERIFY(uploaded.wait(TestWaits::SlowMs));
        QCOMPARE(uploaded.first(), (QList<QVariant> { itemId, true }));
        QCOMPARE(m_p->fileSync->status(), QStringLiteral("PDF uploaded."));
        QVERIFY(!m_p->fileSync->isBusy());
        QCOMPARE(busy.size(), 2);

        const QByteArray bytes = readAll(path);
        const QString sha = sha256Of(bytes);
        const QString projectId = m_p->projects->currentId();
        QCOMPARE(m_server->blobBytes(projectId, sha), bytes);
        const QList<SyncObject> attachments = m_p->objects(QStringLiteral("attachment"));
        QCOMPARE(attachments.size(), 1);
        QCOMPARE(attachments.first().id, FileSyncService::attachmentId(projectId, itemId));
        const QJsonObject data = attachments.first().data;
        QCOMPARE(data.value(QStringLiteral("itemId")).toString(), itemId);
        QCOMPARE(data.value(QStringLiteral("paperId")).toString(), paperIdForFile(path));
        QCOMPARE(data.value(QStringLiteral("sha256")).toString(), sha);
        QCOMPARE(data.value(QStringLiteral("storageKey")).toString(), AccountServerStandIn::storageKeyFor(sha));
        QCOMPARE(data.value(QStringLiteral("contentType")).toString(), QStringLiteral("application/pdf"));
        QCOMPARE(data.value(QStringLiteral("byteSize")).toInteger(), bytes.size());

        // Another item whose file has the same bytes (a copy elsewhere, added
        // before its paper id was known, so the list keeps it apart): one
        // small request, no upload.
        const QString copyPath = QFileInfo(path).absolutePath() + QStringLiteral("/copy-of-paper.pdf");
        QVERIFY(QFile::copy(path, copyPath));
        const QString second = m_p->libraryModel->addPaper(QStringLiteral("copy"), QString(), copyPath);
        QVERIFY(second != itemId);
        const int puts
            = countOf(m_server->requestLog(), QStringLiteral("PUT /projects/%1/attachments/blob").arg(projectId));
        m_p->fileSync->uploadPaper(second, copyPath);
        QVERIFY(uploaded.wait(TestWaits::SlowMs));
        QCOMPARE(uploaded.last(), (QList<QVariant> { second, true }));
        QCOMPARE(m_p->fileSync->status(), QStringLiteral("PDF already in storage (deduped)."));
        QCOMPARE(
            countOf(m_server->requestLog(), QStringLiteral("PUT /projects/%1/attachments/blob").arg(projectId)), puts);
        QCOMPARE(m_server->blobCount(projectId), 1);
        QCOMPARE(m_p->objects(QStringLiteral("attachment")).size(), 2);
    }

    // The key comes from the upload's answer; an answer that names none is
    // followed by one more status request, now that the content is stored.
    void storageKeyAfterAnUploadWithoutOne()
    {
        m_server->setUploadAnswerNamesKey(false);
        const QString path = writePdf(QStringLiteral("nokey.pdf"), 3);
        const QString itemId = m_p->libraryModel->addPaper(QStringLiteral("nokey.pdf"), paperIdForFile(path), path);
        QSignalSpy uploaded(m_p->fileSync.get(), &FileSyncService::paperUploaded);
        m_p->fileSync->uploadPaper(itemId, path);
        QVERIFY(uploaded.wait(TestWaits::SlowMs));
        QCOMPARE(uploaded.first(), (QList<QVariant> { itemId, true }));
        const QString sha = sha256Of(readAll(path));
        const QString projectId = m_p->projects->currentId();
        QCOMPARE(
            countOf(m_server->requestLog(), QStringLiteral("GET /projects/%1/attachments/blob-status").arg(projectId)),
            2);
        const QList<SyncObject> attachments = m_p->objects(QStringLiteral("attachment"));
        QCOMPARE(attachments.size(), 1);
        QCOMPARE(attachments.first().data.value(QStringLiteral("storageKey")).toString(),
            AccountServerStandIn::storageKeyFor(sha));
    }

    // The PDF reaches the server but its attachment cannot be written to the
    // library file: the upload is not reported as done, and the reader is
    // told what to do, which is not the same for a file another program
    // holds as for a disk that takes no more.
    void uploadWhoseRecordIsNotSaved_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("status");
        QTest::newRow("file not writable") << false
                                           << QStringLiteral("The PDF is on the server, but the library file could "
                                                             "not record it. Free some disk space, then upload it "
                                                             "again.");
        QTest::newRow("file held by another program")
            << true
            << QStringLiteral("The PDF is on the server, but the library file could not record it: another program "
                              "is using the library file. Close any other Vellora window, then upload it again.");
    }
    void uploadWhoseRecordIsNotSaved()
    {
        QFETCH(bool, busy);
        QFETCH(QString, status);
        const QString path = writePdf(QStringLiteral("unsaved.pdf"), 5);
        const QString itemId = m_p->libraryModel->addPaper(QStringLiteral("unsaved"), paperIdForFile(path), path);
        QVERIFY(!itemId.isEmpty());
        QSignalSpy uploaded(m_p->fileSync.get(), &FileSyncService::paperUploaded);
        {
            // Another connection to the file, as another program has it.
            QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
            holder.setDatabaseName(m_p->db->filePath());
            QVERIFY(holder.open());
            QSqlQuery hold(holder);
            QSqlQuery pragma(QSqlDatabase::database(m_p->db->connectionName()));
            QVERIFY(busy ? hold.exec(QStringLiteral("BEGIN IMMEDIATE"))
                         : pragma.exec(QStringLiteral("PRAGMA query_only=1")));
            pragma.finish();
            m_p->fileSync->uploadPaper(itemId, path);
            QVERIFY(uploaded.wait(TestWaits::SlowMs));
            QVERIFY(busy ? hold.exec(QStringLiteral("ROLLBACK")) : pragma.exec(QStringLiteral("PRAGMA query_only=0")));
            hold.finish();
            holder.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        QCOMPARE(uploaded.first(), (QList<QVariant> { itemId, false }));
        QCOMPARE(m_server->blobCount(m_p->projects->currentId()), 1);
        QCOMPARE(m_p->fileSync->status(), status);
        QVERIFY(m_p->objects(QStringLiteral("attachment")).isEmpty());
    }

    void uploadWithoutProjectOrPathFails()
    {
        QSignalSpy uploaded(m_p->fileSync.get(), &FileSyncService::paperUploaded);
        m_p->fileSync->uploadPaper(QStringLiteral("item"), QString());
        QCOMPARE(uploaded.size(), 1);
        QCOMPARE(uploaded.first().at(1).toBool(), false);
        QCOMPARE(m_p->fileSync->status(), QStringLiteral("Uploading PDF…"));
        QVERIFY(!m_p->fileSync->isBusy());

        m_p->fileSync->uploadPaper(QStringLiteral("item"), m_dir->filePath(QStringLiteral("missing.pdf")));
        QVERIFY(uploaded.wait(TestWaits::SlowMs));
        QCOMPARE(uploaded.size(), 2);
        QCOMPARE(m_p->fileSync->status(), QStringLiteral("Could not read the PDF to upload."));
        QVERIFY(m_p->objects(QStringLiteral("attachment")).isEmpty());
    }

    // An upload whose project is left before the server answers writes
    // nothing into the project that is current then.
    void projectSwitchStopsTheUpload()
    {
        const QString first = m_p->projects->currentId();
        const QString path = writePdf(QStringLiteral("a.pdf"), 2);
        const QString itemId = m_p->libraryModel->addPaper(QStringLiteral("a"), paperIdForFile(path), path);
        m_p->projects->createProject(QStringLiteral("Beta"), QString());
        QTRY_COMPARE_WITH_TIMEOUT(m_p->projects->list().size(), 2, TestWaits::SlowMs);
        m_p->projects->selectProject(first);
        QCOMPARE(m_p->projects->currentId(), first);
        QString second;
        for (const QVariant &v : m_p->projects->list()) {
            if (v.toMap().value(QStringLiteral("id")).toString() != first)
                second = v.toMap().value(QStringLiteral("id")).toString();
        }

        QSignalSpy uploaded(m_p->fileSync.get(), &FileSyncService::paperUploaded);
        m_p->fileSync->uploadPaper(itemId, path);
        m_p->projects->selectProject(second);
        QVERIFY(uploaded.wait(TestWaits::SlowMs));
        QCOMPARE(uploaded.first().at(1).toBool(), false);
        QVERIFY(m_p->objects(QStringLiteral("attachment")).isEmpty());
        m_p->projects->selectProject(first);
        QVERIFY(m_p->objects(QStringLiteral("attachment")).isEmpty());
    }

    // The line under the library tells of the project the transfer ran in:
    // the next project's library starts without it.
    void finishedTransferLineStaysWithItsProject()
    {
        const QString first = m_p->projects->currentId();
        m_p->projects->createProject(QStringLiteral("Beta"), QString());
        QTRY_COMPARE_WITH_TIMEOUT(m_p->projects->list().size(), 2, TestWaits::SlowMs);
        m_p->projects->selectProject(first);
        const QString path = writePdf(QStringLiteral("a.pdf"), 1);
        const QString itemId = m_p->libraryModel->addPaper(QStringLiteral("a"), paperIdForFile(path), path);
        QSignalSpy uploaded(m_p->fileSync.get(), &FileSyncService::paperUploaded);
        m_p->fileSync->uploadPaper(itemId, path);
        QVERIFY(uploaded.wait(TestWaits::SlowMs));
        QCOMPARE(m_p->fileSync->status(), QStringLiteral("PDF uploaded."));
        // A refresh of the project list, with the same project open, is no
        // switch: the line stays.
        QSignalSpy listed(m_p->projects.get(), &ProjectController::listChanged);
        m_p->projects->refresh();
        QVERIFY(listed.wait(TestWaits::SlowMs));
        QCOMPARE(m_p->projects->currentId(), first);
        QCOMPARE(m_p->fileSync->status(), QStringLiteral("PDF uploaded."));

        for (const QVariant &v : m_p->projects->list()) {
            if (v.toMap().value(QStringLiteral("id")).toString() != first)
                m_p->projects->selectProject(v.toMap().value(QStringLiteral("id")).toString());
        }
        QVERIFY(m_p->projects->currentId() != first);
        QCOMPARE(m_p->fileSync->status(), QString());
    }

    // The item's own file wins; a file at another member's path that is not
    // this paper is passed over for the attachment.
    void openUsesTheLocalFileOnlyWhenItIsThePaper()
    {
        const QString path = writePdf(QStringLiteral("mine.pdf"), 3);
        const QString itemId = m_p->libraryModel->addPaper(
            QStringLiteral("mine"), paperIdForFile(path), QUrl::fromLocalFile(path).toString());
        QSignalSpy ready(m_p->fileSync.get(), &FileSyncService::openReady);
        m_p->fileSync->openItem(itemId, QUrl::fromLocalFile(path).toString());
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready.first().first().toString(), QUrl::fromLocalFile(path).toString());
        m_p->fileSync->openItem(itemId, path);
        QCOMPARE(ready.size(), 2);

        // Not this paper, the item's own file gone and no attachment: not
        // available.
        const QString stranger = writePdf(QStringLiteral("stranger.pdf"), 4);
        QVERIFY(QFile::remove(path));
        m_p->fileSync->openItem(itemId, stranger);
        QCOMPARE(ready.size(), 2);
        QCOMPARE(m_p->fileSync->status(), QStringLiteral("This paper's PDF isn't available yet."));
    }

    // A member who does not have the file downloads it once; later opens use
    // the blob store without a request.
    void downloadOnceThenFromTheBlobStore()
    {
        const QByteArray bytes = readAll(writePdf(QStringLiteral("remote.pdf"), 5));
        const QString itemId = remoteItemWithBlob(bytes, QStringLiteral("Remote paper"));
        const QString sha = sha256Of(bytes);
        const QString blobGet = QStringLiteral("GET /projects/%1/attachments/blob").arg(m_p->projects->currentId());

        QSignalSpy ready(m_p->fileSync.get(), &FileSyncService::openReady);
        m_p->fileSync->openItem(itemId, QStringLiteral("file:///elsewhere/paper.pdf"));
        QCOMPARE(m_p->fileSync->status(), QStringLiteral("Downloading PDF…"));
        QVERIFY(m_p->fileSync->isBusy());
        QVERIFY(ready.wait(TestWaits::SlowMs));
        const QString blob = FileSyncService::blobDir() + QLatin1Char('/') + sha + QStringLiteral(".pdf");
        QCOMPARE(ready.first().first().toString(), QUrl::fromLocalFile(blob).toString());
        QCOMPARE(readAll(blob), bytes);
        QCOMPARE(m_p->fileSync->status(), QStringLiteral("PDF downloaded."));
        QCOMPARE(blobStoreEntries(), QStringList { sha + QStringLiteral(".pdf") });
        QCOMPARE(countOf(m_server->requestLog(), blobGet), 1);

        m_p->fileSync->openItem(itemId, QStringLiteral("/elsewhere/paper.pdf"));
        QCOMPARE(ready.size(), 2);
        QCOMPARE(countOf(m_server->requestLog(), blobGet), 1);

        // The blob file is known by its title.
        QCOMPARE(m_p->fileSync->titleForFile(blob), QStringLiteral("Remote paper"));
    }

    // Whatever arrives, only a complete file with the right hash is kept, and
    // only when it is whole on disk.
    void badDownloadsLeaveNothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("status");
        QTest::newRow("other bytes") << "wrong"
                                     << "The downloaded PDF is damaged or incomplete; it was not kept.";
        QTest::newRow("truncated by the server") << "short"
                                                 << "The downloaded PDF is damaged or incomplete; it was not kept.";
        QTest::newRow("connection cut") << "cut"
                                        << "PDF download failed (HTTP 200)";
        QTest::newRow("empty body") << "empty"
                                    << "PDF download failed (HTTP 200)";
        QTest::newRow("missing from storage") << "gone"
                                              << "This paper's PDF isn't in storage yet.";
        QTest::newRow("server error") << "error"
                                      << "PDF download failed (HTTP 500)";
        QTest::newRow("endless body past the attachment's size")
            << "endless"
            << "The downloaded PDF is damaged or incomplete; it was not kept.";
        QTest::newRow("a disk that fills") << "full"
                                           << "Could not save the downloaded PDF.";
    }
    void badDownloadsLeaveNothing()
    {
        QFETCH(QString, fault);
        QFETCH(QString, status);
        const QByteArray bytes = readAll(writePdf(QStringLiteral("remote.pdf"), 6));
        const QString itemId = remoteItemWithBlob(bytes, QStringLiteral("Remote"));
        const QString projectId = m_p->projects->currentId();
        const QString sha = sha256Of(bytes);
        const QString blobPath = QStringLiteral("/projects/%1/attachments/blob").arg(projectId);
        if (fault == QLatin1String("wrong"))
            m_server->setBlobBytes(projectId, sha, bytes + "tail");
        else if (fault == QLatin1String("short"))
            m_server->setBlobBytes(projectId, sha, bytes.left(bytes.size() / 2));
        else if (fault == QLatin1String("cut"))
            m_server->http()->addResponse("GET", blobPath, R::whole(200, bytes, "application/pdf").cutAfter(100));
        else if (fault == QLatin1String("empty"))
            m_server->http()->addResponse("GET", blobPath, R::whole(200, QByteArray(), "application/pdf"));
        else if (fault == QLatin1String("gone"))
            m_server->setBlobBytes(projectId, sha, QByteArray());
        else if (fault == QLatin1String("endless"))
            m_server->http()->addResponse(
                "GET", blobPath, R::chunked(QList<QByteArray>(2000, QByteArray(64 * 1024, '%')), 1, "application/pdf"));
        else if (fault == QLatin1String("error"))
            m_server->http()->addResponse("GET", blobPath, R::whole(500, "oops"));

        MessageCapture log;
        bool called = false;
        bool ok = true;
        QString error;
        {
            // Half the file fits on the disk.
            const bool diskFull = fault == QLatin1String("full");
            const FileSizeLimit full(diskFull ? rlim_t(bytes.size() / 2) : RLIM_INFINITY);
            QVERIFY(!diskFull || full.isSet());
            m_p->fileSync->ensureLocalFile(
                itemId, QString(), [&](bool success, const QString &path, const QString &text) {
                    called = true;
                    ok = success;
                    error = text;
                    QVERIFY(path.isEmpty());
                });
            QTRY_VERIFY_WITH_TIMEOUT(called, TestWaits::SlowMs);
        }
        QVERIFY(!ok);
        QCOMPARE(error, status);
        QCOMPARE(m_p->fileSync->status(), status);
        QVERIFY(!m_p->fileSync->isBusy());
        QCOMPARE(blobStoreEntries(), QStringList());
        // Bytes past the attachment's size are not read on.
        const QStringList cut
            = log.texts(QtWarningMsg, QStringLiteral("files: the download of")).filter(QStringLiteral("grew past"));
        const bool pastSize = fault == QLatin1String("endless") || fault == QLatin1String("wrong");
        QCOMPARE(cut.size(), pastSize ? 1 : 0);
    }

    // A hash from shared data never becomes a path or a request.
    void malformedHashIsRefused()
    {
        const QString projectId = m_p->projects->currentId();
        m_p->db->upsertFromServer(SyncObject { QStringLiteral("att-1"), projectId, QStringLiteral("attachment"),
            QJsonObject { { QStringLiteral("itemId"), QStringLiteral("item-1") },
                { QStringLiteral("sha256"), QStringLiteral("../../x") },
                { QStringLiteral("storageKey"), QStringLiteral("k") } },
            3 });
        QSignalSpy ready(m_p->fileSync.get(), &FileSyncService::openReady);
        m_p->fileSync->openItem(QStringLiteral("item-1"), QString());
        QCOMPARE(ready.size(), 0);
        QCOMPARE(m_p->fileSync->status(), QStringLiteral("This paper's PDF isn't available yet."));
        QTest::qWait(50);
        QCOMPARE(m_server->requestLog().filter(QStringLiteral("/attachments/")), QStringList());
    }

    void titleOfALocalFile()
    {
        const QString path = writePdf(QStringLiteral("local.pdf"), 7);
        m_p->libraryModel->addPaper(
            QStringLiteral("Local title"), paperIdForFile(path), QUrl::fromLocalFile(path).toString());
        QCOMPARE(m_p->fileSync->titleForFile(path), QStringLiteral("Local title"));
        QCOMPARE(m_p->fileSync->titleForFile(m_dir->filePath(QStringLiteral("other.pdf"))), QString());
        QCOMPARE(m_p->fileSync->titleForFile(QString()), QString());
    }

    // A tab's title is looked up by its file, not by reading every item: the
    // work does not grow with the library (counted in SQLite's steps on
    // every connection, which no load changes).
    void titleOfALocalFileDoesNotGrowWithTheLibrary()
    {
        stopCase();
        StepCount count;
        QVERIFY(startCase());
        const QString path = writePdf(QStringLiteral("local.pdf"), 7);
        m_p->libraryModel->addPaper(
            QStringLiteral("Local title"), paperIdForFile(path), QUrl::fromLocalFile(path).toString());
        const QString projectId = m_p->projects->currentId();
        const auto stepsOfTheTitle = [&] {
            StepCount::take();
            const QString title = m_p->fileSync->titleForFile(path);
            const qint64 steps = StepCount::take();
            return title == QStringLiteral("Local title") ? steps : -1;
        };
        const auto addItems = [&](int from, int to) {
            QVERIFY(m_p->db->beginBatch());
            for (int i = from; i < to; ++i) {
                m_p->db->localUpsert(projectId, QStringLiteral("other-%1").arg(i), QStringLiteral("item"),
                    QJsonObject { { QStringLiteral("title"), QStringLiteral("Other %1").arg(i) },
                        { QStringLiteral("paperId"), QString::number(i).rightJustified(64, QLatin1Char('0')) },
                        { QStringLiteral("localPath"), QStringLiteral("/elsewhere/other-%1.pdf").arg(i) } },
                    false, QStringLiteral("u1"));
            }
            QVERIFY(m_p->db->commitBatch());
        };
        addItems(0, 20);
        const qint64 small = stepsOfTheTitle();
        addItems(20, 2000);
        const qint64 large = stepsOfTheTitle();
        QVERIFY2(small > 0 && large > 0, "the title was not found");
        QVERIFY2(large < 2 * small + 100,
            qPrintable(QStringLiteral("%1 steps among 20 items, %2 among 2,000").arg(small).arg(large)));
    }

    // Three attachments: one in storage, one re-uploaded from the local
    // file, one whose file is gone and which becomes a deleted object.
    void repairChecksEveryAttachment()
    {
        const QString projectId = m_p->projects->currentId();
        QStringList items;
        QStringList paths;
        for (int i = 0; i < 3; ++i) {
            paths << writePdf(QStringLiteral("r%1.pdf").arg(i), 10 + i);
            items << m_p->libraryModel->addPaper(QStringLiteral("r%1").arg(i), paperIdForFile(paths.last()),
                QUrl::fromLocalFile(paths.last()).toString());
            QSignalSpy uploaded(m_p->fileSync.get(), &FileSyncService::paperUploaded);
            m_p->fileSync->uploadPaper(items.last(), paths.last());
            QVERIFY(uploaded.wait(TestWaits::SlowMs));
        }
        m_server->setBlobBytes(projectId, sha256Of(readAll(paths[1])), QByteArray());
        m_server->setBlobBytes(projectId, sha256Of(readAll(paths[2])), QByteArray());
        QFile::remove(paths[2]);

        QStringList statuses;
        connect(
            m_p->fileSync.get(), &FileSyncService::statusChanged, this, [&] { statuses << m_p->fileSync->status(); });
        m_p->fileSync->repairAttachments();
        QVERIFY(m_p->fileSync->isBusy());
        m_p->fileSync->repairAttachments(); // already checking
        QTRY_VERIFY_WITH_TIMEOUT(!m_p->fileSync->isBusy(), TestWaits::SlowMs);
        QCOMPARE(statuses.filter(QStringLiteral("Checking PDFs")),
            (QStringList { QStringLiteral("Checking PDFs… (3 left)"), QStringLiteral("Checking PDFs… (2 left)"),
                QStringLiteral("Checking PDFs… (1 left)") }));
        QCOMPARE(m_p->fileSync->status(),
            QStringLiteral("Checked 3 PDF(s): 1 already in storage, 1 uploaded, 1 unavailable, 0 failed."));
        QCOMPARE(m_server->blobBytes(projectId, sha256Of(readAll(paths[1]))), readAll(paths[1]));
        SyncObject gone;
        QVERIFY(m_p->db->getObject(projectId, FileSyncService::attachmentId(projectId, items[2]), gone));
        QVERIFY(gone.deleted);
        QCOMPARE(m_p->objects(QStringLiteral("attachment")).size(), 2);
    }

    // Another member's path that holds some other file here is not uploaded
    // under the attachment's hash.
    void repairUploadsOnlyTheSameContent()
    {
        const QByteArray bytes = readAll(writePdf(QStringLiteral("theirs.pdf"), 20));
        const QString itemId = remoteItemWithBlob(bytes, QStringLiteral("Theirs"));
        const QString projectId = m_p->projects->currentId();
        m_server->setBlobBytes(projectId, sha256Of(bytes), QByteArray());
        // The item's path names a file that exists here with other content.
        const QString decoy = writePdf(QStringLiteral("decoy.pdf"), 21);
        SyncObject item;
        QVERIFY(m_p->db->getObject(projectId, itemId, item));
        item.data.insert(QStringLiteral("localPath"), decoy);
        item.version = 7;
        m_p->db->upsertFromServer(item);

        m_p->fileSync->repairAttachments();
        QTRY_VERIFY_WITH_TIMEOUT(!m_p->fileSync->isBusy(), TestWaits::SlowMs);
        QCOMPARE(m_p->fileSync->status(),
            QStringLiteral("Checked 1 PDF(s): 0 already in storage, 0 uploaded, 1 unavailable, 0 failed."));
        QCOMPARE(m_server->blobCount(projectId), 0);
    }

    // Items whose PDF never went up have no attachment: the check uploads
    // those whose file is on this computer and counts the others as
    // unavailable, without writing anything for them.
    void repairUploadsPdfsThatNeverWentUp()
    {
        const QString projectId = m_p->projects->currentId();
        // The check alone: no sync reaches the server, so nothing else looks
        // for these PDFs meanwhile.
        m_server->setSyncRefusedFor(m_p->api->token(), true);
        const QString here = writePdf(QStringLiteral("here.pdf"), 30);
        const QString gone = writePdf(QStringLiteral("gone.pdf"), 31);
        const QString hereId = m_p->libraryModel->addPaper(
            QStringLiteral("here"), paperIdForFile(here), QUrl::fromLocalFile(here).toString());
        const QString goneId = m_p->libraryModel->addPaper(
            QStringLiteral("gone"), paperIdForFile(gone), QUrl::fromLocalFile(gone).toString());
        QVERIFY(!hereId.isEmpty() && !goneId.isEmpty());
        QVERIFY(QFile::remove(gone));

        m_p->fileSync->repairAttachments();
        QVERIFY(m_p->fileSync->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!m_p->fileSync->isBusy(), TestWaits::SlowMs);
        QCOMPARE(m_p->fileSync->status(),
            QStringLiteral("Checked 2 PDF(s): 0 already in storage, 1 uploaded, 1 unavailable, 0 failed."));
        QCOMPARE(m_server->blobBytes(projectId, sha256Of(readAll(here))), readAll(here));
        SyncObject attachment;
        QVERIFY(m_p->db->getObject(projectId, FileSyncService::attachmentId(projectId, hereId), attachment));
        QVERIFY(!attachment.deleted);
        QVERIFY(!m_p->db->getObject(projectId, FileSyncService::attachmentId(projectId, goneId), attachment));
    }

    // Imported while the server could not be reached; once it answers, it
    // refuses one PDF for good (413) and fails another once (503). Each goes
    // on its own: the third goes up at once, the one that failed at a later
    // sync, and the refused one is said on its paper and not sent again
    // until something changes (here, the role).
    void aRefusedPdfHoldsBackNoOther()
    {
        const QString project = m_p->projects->currentId();
        m_p->sync->setPollIntervalMs(3600000);
        const QString big = writePdf(QStringLiteral("big.pdf"), 40);
        const QString flaky = writePdf(QStringLiteral("flaky.pdf"), 41);
        const QString plain = writePdf(QStringLiteral("plain.pdf"), 42);
        const QString bigHash = sha256Of(readAll(big));
        m_server->failUploadsOf(bigHash, 413);
        m_server->failUploadsOf(sha256Of(readAll(flaky)), 503, 1);
        QVERIFY(importOffline({ big, flaky, plain }));

        const QString refused = QStringLiteral("The server refused the PDF of “big.pdf”: the file is larger than the "
                                               "server accepts. It is not sent again until the file, your role or "
                                               "Vellora changes.");
        QVERIFY(m_server->setOnline(true));
        QVERIFY(m_p->syncOnce());
        QTRY_COMPARE_WITH_TIMEOUT(m_p->fileSync->status(),
            QStringLiteral("Uploaded 1 PDF(s) that had not gone up when they were added. 1 PDF(s) could not be "
                           "uploaded yet: PDF upload failed (HTTP 503). They are tried again after a later sync. ")
                + refused,
            TestWaits::SlowMs);
        QVERIFY(hasPdf(QStringLiteral("plain.pdf")));
        QVERIFY(!hasPdf(QStringLiteral("flaky.pdf")));
        QCOMPARE(putsOf(bigHash), 1);
        QCOMPARE(problemOf(QStringLiteral("big.pdf")),
            qMakePair(QStringLiteral("PDF refused by the server: the file is larger than the server accepts."), false));
        QCOMPARE(problemOf(QStringLiteral("flaky.pdf")).first, QString());

        // The sync that sends the new attachment lets the failed one wait
        // once; the next takes it up. The refused one is not sent again.
        QTRY_VERIFY_WITH_TIMEOUT(m_p->db->dirtyCount(project) == 0 && !m_p->sync->isSyncing(), TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_p->fileSync->status(), refused, TestWaits::SlowMs);
        QVERIFY(m_p->syncOnce());
        QTRY_COMPARE_WITH_TIMEOUT(m_p->fileSync->status(),
            QStringLiteral("Uploaded 1 PDF(s) that had not gone up when they were added. ") + refused,
            TestWaits::SlowMs);
        QVERIFY(hasPdf(QStringLiteral("flaky.pdf")));
        for (int i = 0; i < 3; ++i)
            QVERIFY(m_p->syncOnce());
        QCOMPARE(putsOf(bigHash), 1);
        QVERIFY(!m_p->fileSync->isBusy());

        // Another role may be let through: it is sent once more.
        m_server->setRole(project, m_p->auth->userId(), QStringLiteral("editor"));
        m_p->projects->refresh();
        QTRY_COMPARE_WITH_TIMEOUT(m_p->projects->currentRole(), QStringLiteral("editor"), TestWaits::SlowMs);
        QVERIFY(m_p->syncOnce());
        QTRY_COMPARE_WITH_TIMEOUT(putsOf(bigHash), 2, TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_p->fileSync->status(), refused, TestWaits::SlowMs);
        QVERIFY(!hasPdf(QStringLiteral("big.pdf")));
    }

    // Imported while the server could not be reached, then one file moved
    // to another folder and one deleted: the third goes up, and the two are
    // said, on their papers too. Added again from its new folder, or
    // pointed at from the paper, the file gives the paper its PDF.
    void pdfsMovedOrDeletedBeforeTheyWentUp()
    {
        const QString project = m_p->projects->currentId();
        m_p->sync->setPollIntervalMs(3600000);
        const QString moved = writePdf(QStringLiteral("moved.pdf"), 50);
        const QString deleted = writePdf(QStringLiteral("deleted.pdf"), 51);
        const QString kept = writePdf(QStringLiteral("kept.pdf"), 52);
        const QByteArray deletedBytes = readAll(deleted);
        QVERIFY(importOffline({ moved, deleted, kept }));
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("elsewhere")));
        const QString movedTo = m_dir->filePath(QStringLiteral("elsewhere/moved.pdf"));
        QVERIFY(QFile::rename(moved, movedTo));
        QVERIFY(QFile::remove(deleted));

        QVERIFY(m_server->setOnline(true));
        QVERIFY(m_p->syncOnce());
        QTRY_COMPARE_WITH_TIMEOUT(m_p->fileSync->status(),
            QStringLiteral("Uploaded 1 PDF(s) that had not gone up when they were added. 2 PDF(s) did not go up "
                           "because the file is no longer where it was added: “moved.pdf”, “deleted.pdf”. Choose "
                           "“Locate the PDF…” on the paper, or add the file again."),
            TestWaits::SlowMs);
        QVERIFY(hasPdf(QStringLiteral("kept.pdf")));
        const auto gone
            = qMakePair(QStringLiteral("PDF not uploaded: its file is no longer where it was added."), true);
        QCOMPARE(problemOf(QStringLiteral("moved.pdf")), gone);
        QCOMPARE(problemOf(QStringLiteral("deleted.pdf")), gone);
        QCOMPARE(problemOf(QStringLiteral("kept.pdf")).first, QString());

        // Imported again from where it is now.
        QSignalSpy finished(m_p->importer.get(), &ImportService::finished);
        m_p->importer->importFiles({ movedTo });
        QVERIFY(finished.wait(TestWaits::SlowMs));
        QCOMPARE(finished.last(), (QList<QVariant> { 0, 1, 0 }));
        QCOMPARE(m_p->importer->problems(),
            QStringList { QStringLiteral(
                "moved.pdf: already in the library without its PDF; the PDF is uploaded from this file.") });
        QVERIFY(hasPdf(QStringLiteral("moved.pdf")));
        QCOMPARE(m_server->blobBytes(project, sha256Of(readAll(movedTo))), readAll(movedTo));
        QCOMPARE(problemOf(QStringLiteral("moved.pdf")).first, QString());
        // It opens from there, without a download.
        const QString movedItem = itemIdOf(QStringLiteral("moved.pdf"));
        QString opened;
        m_p->fileSync->ensureLocalFile(movedItem,
            m_p->libraryModel->itemFields(movedItem).value(u"localPath"_s).toString(),
            [&](bool ok, const QString &path, const QString &) { opened = ok ? path : u"failed"_s; });
        QTRY_COMPARE_WITH_TIMEOUT(opened, movedTo, TestWaits::SlowMs);

        // Pointed at from its paper: a file of another paper is not taken.
        const QString deletedItem = itemIdOf(QStringLiteral("deleted.pdf"));
        m_p->fileSync->locatePdf(deletedItem, QUrl::fromLocalFile(kept).toString());
        QTRY_COMPARE_WITH_TIMEOUT(m_p->fileSync->status(),
            QStringLiteral("kept.pdf is not the PDF of “deleted.pdf”; nothing was changed."), TestWaits::SlowMs);
        QVERIFY(!hasPdf(QStringLiteral("deleted.pdf")));
        const QString copy = m_dir->filePath(QStringLiteral("elsewhere/a copy.pdf"));
        QVERIFY(PdfFixtures::writeBytes(copy, deletedBytes));
        QSignalSpy uploaded(m_p->fileSync.get(), &FileSyncService::paperUploaded);
        m_p->fileSync->locatePdf(deletedItem, QUrl::fromLocalFile(copy).toString());
        QVERIFY(uploaded.wait(TestWaits::SlowMs));
        QCOMPARE(uploaded.first(), (QList<QVariant> { deletedItem, true }));
        QVERIFY(hasPdf(QStringLiteral("deleted.pdf")));
        QVERIFY(m_p->fileSync->fileProblems().isEmpty());
    }

    // A member who added papers while the server took no PDFs is made a
    // reader of the project: his computer says which PDFs only it holds,
    // on the papers too, and sends none.
    void aReaderIsToldWhichPdfsOnlyHisComputerHolds()
    {
        const QString project = m_p->projects->currentId();
        m_p->sync->setPollIntervalMs(3600000);
        m_server->failUploadsWith(503);
        QSignalSpy finished(m_p->importer.get(), &ImportService::finished);
        m_p->importer->importFiles({ writePdf(QStringLiteral("a.pdf"), 60), writePdf(QStringLiteral("b.pdf"), 61) });
        QVERIFY(finished.wait(TestWaits::SlowMs));
        // The papers are on the server, their PDFs are not.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_p->db->dirtyCount(project) == 0 && !m_p->sync->isSyncing() && !m_p->fileSync->isBusy(),
            TestWaits::SlowMs);
        QVERIFY(m_p->objects(QStringLiteral("attachment")).isEmpty());
        m_server->failUploadsWith(0);

        m_server->setRole(project, m_p->auth->userId(), QStringLiteral("viewer"));
        m_p->projects->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!m_p->projects->canWrite(), TestWaits::SlowMs);
        QVERIFY(m_p->syncOnce());
        QTRY_COMPARE_WITH_TIMEOUT(m_p->fileSync->status(),
            QStringLiteral("Only this computer holds the PDF of 2 paper(s): “a.pdf”, “b.pdf”. You can only read this "
                           "project, so they were not uploaded; an owner or editor can add them."),
            TestWaits::SlowMs);
        const auto onlyHere = qMakePair(
            QStringLiteral(
                "Only this computer holds this PDF: you can only read this project, so it was not uploaded."),
            false);
        QCOMPARE(problemOf(QStringLiteral("a.pdf")), onlyHere);
        QCOMPARE(problemOf(QStringLiteral("b.pdf")), onlyHere);
        QCOMPARE(m_server->blobCount(project), 0);
    }

    // The folder of a PDF imported offline goes away (a drive unmounted)
    // and comes back: at the next sync that reaches the server it goes up,
    // and its paper no longer says its file is gone.
    void aFileThatComesBackGoesUp()
    {
        const QString project = m_p->projects->currentId();
        m_p->sync->setPollIntervalMs(3600000);
        QVERIFY(QDir(m_dir->path()).mkdir(u"drive"_s));
        const QString pdf = writePdf(u"drive/back.pdf"_s, 70);
        const QByteArray bytes = readAll(pdf);
        QVERIFY(importOffline({ pdf }));
        QVERIFY(QDir(m_dir->path()).rename(u"drive"_s, u"unmounted"_s));
        QVERIFY(m_server->setOnline(true));
        const auto gone = qMakePair(u"PDF not uploaded: its file is no longer where it was added."_s, true);
        for (int i = 0; i < 2; ++i) {
            QVERIFY(m_p->syncOnce());
            QTRY_COMPARE_WITH_TIMEOUT(problemOf(u"back.pdf"_s), gone, TestWaits::SlowMs);
            QTRY_VERIFY_WITH_TIMEOUT(!m_p->fileSync->isBusy(), TestWaits::SlowMs);
        }
        QCOMPARE(m_server->blobCount(project), 0);

        QVERIFY(QDir(m_dir->path()).rename(u"unmounted"_s, u"drive"_s));
        QVERIFY(m_p->syncOnce());
        QTRY_VERIFY_WITH_TIMEOUT(hasPdf(u"back.pdf"_s), TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_p->fileSync->status(),
            u"Uploaded 1 PDF(s) that had not gone up when they were added."_s, TestWaits::SlowMs);
        QCOMPARE(problemOf(u"back.pdf"_s).first, QString());
        QCOMPARE(m_server->blobBytes(project, sha256Of(bytes)), bytes);
    }

    // A paper whose row says why its PDF is not in the project gets it from
    // another computer: at the next sync its row and the strip say nothing
    // of it any more.
    void aRowsLineGoesOnceTheProjectHasThePdf_data()
    {
        QTest::addColumn<bool>("reader");
        QTest::newRow("only this computer holds it, as a reader") << true;
        QTest::newRow("refused by the server") << false;
    }
    void aRowsLineGoesOnceTheProjectHasThePdf()
    {
        QFETCH(bool, reader);
        const QString project = m_p->projects->currentId();
        m_p->sync->setPollIntervalMs(3600000);
        const QString pdf = writePdf(u"given.pdf"_s, 71);
        const QByteArray bytes = readAll(pdf);
        const QString sha = sha256Of(bytes);
        if (reader)
            m_server->failUploadsWith(503);
        else
            m_server->failUploadsOf(sha, 413);
        QSignalSpy finished(m_p->importer.get(), &ImportService::finished);
        m_p->importer->importFiles({ pdf });
        QVERIFY(finished.wait(TestWaits::SlowMs));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_p->db->dirtyCount(project) == 0 && !m_p->sync->isSyncing() && !m_p->fileSync->isBusy(),
            TestWaits::SlowMs);
        QString said = u"PDF refused by the server: the file is larger than the server accepts."_s;
        if (reader) {
            m_server->failUploadsWith(0);
            m_server->setRole(project, m_p->auth->userId(), u"viewer"_s);
            m_p->projects->refresh();
            QTRY_VERIFY_WITH_TIMEOUT(!m_p->projects->canWrite(), TestWaits::SlowMs);
            said = u"Only this computer holds this PDF: you can only read this project, so it was not uploaded."_s;
        }
        QVERIFY(m_p->syncOnce());
        QTRY_COMPARE_WITH_TIMEOUT(problemOf(u"given.pdf"_s).first, said, TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_p->fileSync->status().contains(u"“given.pdf”"_s), TestWaits::SlowMs);

        // Another computer of the project uploads the paper's PDF.
        const QString itemId = itemIdOf(u"given.pdf"_s);
        m_server->setBlobBytes(project, sha, bytes);
        m_server->seedObjects(project,
            { QJsonObject { { u"id"_s, FileSyncService::attachmentId(project, itemId) }, { u"type"_s, u"attachment"_s },
                { u"data"_s,
                    QJsonObject { { u"itemId"_s, itemId }, { u"sha256"_s, sha },
                        { u"storageKey"_s, AccountServerStandIn::storageKeyFor(sha) },
                        { u"contentType"_s, u"application/pdf"_s }, { u"byteSize"_s, bytes.size() } } },
                { u"deleted"_s, false } } });
        QVERIFY(m_p->syncOnce());
        QTRY_VERIFY_WITH_TIMEOUT(hasPdf(u"given.pdf"_s), TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(problemOf(u"given.pdf"_s).first, QString(), TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_p->fileSync->status(), QString(), TestWaits::SlowMs);
    }

    // The server stops answering as PDFs imported offline are about to go
    // up: the strip says so in words, and once a sync reaches the server
    // again they go up and the strip says that.
    void uploadsThatMetNoAnswerGoUpOnceTheServerAnswers()
    {
        const QString project = m_p->projects->currentId();
        m_p->sync->setPollIntervalMs(3600000);
        QVERIFY(importOffline({ writePdf(u"unanswered.pdf"_s, 72) }));
        QVERIFY(m_server->setOnline(true));
        connect(
            m_p->sync.get(), &SyncEngine::cycleEnded, this, [this] { QVERIFY(m_server->setOnline(false)); },
            Qt::SingleShotConnection);
        QVERIFY(m_p->syncOnce());
        QTRY_COMPARE_WITH_TIMEOUT(m_p->fileSync->status(),
            u"1 PDF(s) could not be uploaded yet: Upload check failed (the server could not be reached). They are "
            u"tried again after a later sync."_s,
            TestWaits::SlowMs);
        QVERIFY(!hasPdf(u"unanswered.pdf"_s));

        // The first sync that reaches the server sends it: nothing waits
        // after a failure that met no answer.
        MessageCapture log;
        QVERIFY(m_server->setOnline(true));
        QVERIFY(m_p->syncOnce());
        QTRY_VERIFY_WITH_TIMEOUT(hasPdf(u"unanswered.pdf"_s), TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_p->fileSync->status(),
            u"Uploaded 1 PDF(s) that had not gone up when they were added."_s, TestWaits::SlowMs);
        QCOMPARE(m_server->blobCount(project), 1);
        QCOMPARE(log.texts(QtInfoMsg, u"files: the PDFs that did not go up wait"_s), QStringList());
    }

    // An editor imported PDFs offline and was made a reader before his
    // papers went out: they are set aside. Made an editor again, he
    // restores them: at the next sync their PDFs go up.
    void restoredPapersGetTheirPdfs()
    {
        const QString project = m_p->projects->currentId();
        m_p->sync->setPollIntervalMs(3600000);
        QVERIFY(importOffline({ writePdf(u"r1.pdf"_s, 73), writePdf(u"r2.pdf"_s, 74) }));
        m_server->setRole(project, m_p->auth->userId(), u"viewer"_s);
        QVERIFY(m_server->setOnline(true));
        QVERIFY(m_p->syncOnce());
        SetAsideEdits *edits = m_p->sync->setAside();
        QTRY_COMPARE_WITH_TIMEOUT(edits->count(), 2, TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!m_p->fileSync->isBusy() && !m_p->sync->isSyncing(), TestWaits::SlowMs);
        QVERIFY(itemIdOf(u"r1.pdf"_s).isEmpty());

        m_server->setRole(project, m_p->auth->userId(), u"editor"_s);
        m_p->projects->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(m_p->projects->canWrite(), TestWaits::SlowMs);
        QVERIFY(m_p->syncOnce());
        QTRY_VERIFY_WITH_TIMEOUT(!m_p->fileSync->isBusy() && !m_p->sync->isSyncing(), TestWaits::SlowMs);
        // Those the program did not send back by itself, the reader does.
        for (const QVariant &entry : edits->entries()) {
            const QVariantMap e = entry.toMap();
            QVERIFY(edits->restore(e.value(u"key"_s).toString(), e.value(u"objectId"_s).toString()));
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            !itemIdOf(u"r1.pdf"_s).isEmpty() && !itemIdOf(u"r2.pdf"_s).isEmpty(), TestWaits::SlowMs);
        QVERIFY(m_p->syncOnce());
        QTRY_VERIFY_WITH_TIMEOUT(hasPdf(u"r1.pdf"_s) && hasPdf(u"r2.pdf"_s), TestWaits::SlowMs);
        QCOMPARE(m_server->blobCount(project), 2);
    }

    // A first pull that takes many cycles is looked at for PDFs once it has
    // brought every item: each cycle of a long pull writes more items than
    // the change log keeps, and a look after each read the whole project
    // again. This computer's own PDF still goes up.
    void aLongPullIsLookedAtOnceItHasEnded()
    {
        const QString project = m_p->projects->currentId();
        m_p->sync->setPollIntervalMs(3600000);
        QVERIFY(importOffline({ writePdf(u"mine.pdf"_s, 75) }));
        QList<QJsonObject> theirs;
        for (int i = 0; i < 300; ++i) {
            theirs.append(QJsonObject { { u"id"_s, u"theirs-%1"_s.arg(i) }, { u"type"_s, u"item"_s },
                { u"data"_s,
                    QJsonObject { { u"title"_s, u"Their paper %1"_s.arg(i) },
                        { u"paperId"_s, QString::number(i).rightJustified(64, u'b') } } },
                { u"deleted"_s, false } });
        }
        m_server->seedObjects(project, theirs, 1, u"someone-else"_s);
        m_p->sync->setPullPagesPerCycle(1);
        // Each look reads the items that have no PDF in the project.
        const StatementCount looks("type='attachment'");
        QSignalSpy cycles(m_p->sync.get(), &SyncEngine::cycleEnded);
        QVERIFY(m_server->setOnline(true));
        m_p->sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(m_p->objects(u"item"_s).size() == 301 && !m_p->sync->isSyncing(), TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(hasPdf(u"mine.pdf"_s), TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!m_p->fileSync->isBusy() && !m_p->sync->isSyncing(), TestWaits::SlowMs);
        QVERIFY2(cycles.size() >= 12, qPrintable(u"%1 cycles"_s.arg(cycles.size())));
        QVERIFY2(looks.count() <= 2, qPrintable(u"%1 looks in %2 cycles"_s.arg(looks.count()).arg(cycles.size())));
    }

    // Several PDFs wait to go up; while the first goes, another paper's PDF
    // is saved over a later one's file. What goes up is only what the
    // upload's own read shows to be the paper's: that file is said as
    // changed, on its paper too, and nothing is recorded for it.
    void onlyThePapersOwnContentGoesUp()
    {
        const QString project = m_p->projects->currentId();
        m_p->sync->setPollIntervalMs(3600000);
        const QString first = writePdf(QStringLiteral("first.pdf"), 70);
        const QString second = writePdf(QStringLiteral("second.pdf"), 71);
        const QString third = writePdf(QStringLiteral("third.pdf"), 72);
        const QString other = writePdf(QStringLiteral("other.pdf"), 73);
        const QByteArray otherBytes = readAll(other);
        QVERIFY(importOffline({ first, second, third }));

        bool replaced = false;
        connect(m_server->http(), &LoopbackHttpServer::requestReceived, this, [&] {
            if (!replaced && m_server->http()->requestCount() > 0
                && m_server->http()->requests().constLast().path.endsWith(u"/attachments/blob-status"_s)) {
                replaced = true;
                QVERIFY(PdfFixtures::writeBytes(third, otherBytes));
            }
        });
        QVERIFY(m_server->setOnline(true));
        QVERIFY(m_p->syncOnce());
        QTRY_COMPARE_WITH_TIMEOUT(m_p->fileSync->status(),
            QStringLiteral("Uploaded 2 PDF(s) that had not gone up when they were added. 1 PDF(s) did not go up "
                           "because the file changed since it was added: “third.pdf”. If it is still the same paper, "
                           "choose “Upload this file” on the paper."),
            TestWaits::SlowMs);
        QVERIFY(replaced);
        QVERIFY(hasPdf(QStringLiteral("first.pdf")));
        QVERIFY(hasPdf(QStringLiteral("second.pdf")));
        QVERIFY(!hasPdf(QStringLiteral("third.pdf")));
        QCOMPARE(putsOf(sha256Of(otherBytes)), 0);
        QCOMPARE(m_server->blobCount(project), 2);
        const QVariantMap problem = m_p->fileSync->fileProblems().value(itemIdOf(QStringLiteral("third.pdf"))).toMap();
        QCOMPARE(problem.value(u"text"_s).toString(),
            QStringLiteral("The PDF at %1 changed since it was added, so it was not uploaded. If it is still this "
                           "paper, upload this file as its PDF.")
                .arg(QDir::toNativeSeparators(third)));
        QCOMPARE(problem.value(u"changedFile"_s).toString(), third);
        QVERIFY(!problem.value(u"missing"_s).toBool());
        // The blob the server was sent for each is that file's own content.
        for (const SyncObject &a : m_p->objects(QStringLiteral("attachment"))) {
            const QString sha = a.data.value(u"sha256"_s).toString();
            SyncObject item;
            QVERIFY(m_p->db->getObject(project, a.data.value(u"itemId"_s).toString(), item));
            QCOMPARE(a.data.value(u"paperId"_s).toString(), item.data.value(u"paperId"_s).toString());
            QCOMPARE(sha256Of(m_server->blobBytes(project, sha)), sha);
        }
    }

    // An attachment recorded with another file's content (as an upload that
    // read the wrong file once did): the check notices it where this
    // computer holds that content, takes it off the paper and says so.
    void theCheckNoticesContentThatIsNotThePapers_data()
    {
        QTest::addColumn<bool>("inBlobStore");
        QTest::newRow("the file at the paper's place") << false;
        QTest::newRow("the blob store") << true;
    }
    void theCheckNoticesContentThatIsNotThePapers()
    {
        QFETCH(bool, inBlobStore);
        const QString project = m_p->projects->currentId();
        m_server->setSyncRefusedFor(m_p->api->token(), true);
        const QString path = writePdf(QStringLiteral("paper.pdf"), 80);
        const QString itemId = m_p->libraryModel->addPaper(
            QStringLiteral("paper.pdf"), paperIdForFile(path), QUrl::fromLocalFile(path).toString());
        const QString right = writePdf(QStringLiteral("right.pdf"), 82);
        m_p->libraryModel->addPaper(
            QStringLiteral("right.pdf"), paperIdForFile(right), QUrl::fromLocalFile(right).toString());
        m_p->fileSync->uploadPaper(itemIdOf(QStringLiteral("right.pdf")), right);
        QTRY_VERIFY_WITH_TIMEOUT(hasPdf(QStringLiteral("right.pdf")), TestWaits::SlowMs);

        const QByteArray wrong = readAll(writePdf(QStringLiteral("wrong.pdf"), 81));
        const QString sha = sha256Of(wrong);
        if (inBlobStore)
            QVERIFY(PdfFixtures::writeBytes(FileSyncService::blobDir() + u'/' + sha + u".pdf"_s, wrong));
        else
            QVERIFY(PdfFixtures::writeBytes(path, wrong));
        m_server->setBlobBytes(project, sha, wrong);
        QVERIFY(
            m_p->sync->putObject(project, QStringLiteral("attachment"), FileSyncService::attachmentId(project, itemId),
                QJsonObject { { u"itemId"_s, itemId },
                    { u"paperId"_s, m_p->libraryModel->itemFields(itemId).value(u"paperId"_s).toString() },
                    { u"sha256"_s, sha }, { u"storageKey"_s, AccountServerStandIn::storageKeyFor(sha) },
                    { u"contentType"_s, u"application/pdf"_s }, { u"byteSize"_s, wrong.size() } },
                false));

        m_p->fileSync->repairAttachments();
        QTRY_VERIFY_WITH_TIMEOUT(!m_p->fileSync->isBusy(), TestWaits::SlowMs);
        QCOMPARE(m_p->fileSync->status(),
            QStringLiteral("Checked 2 PDF(s): 1 already in storage, 0 uploaded, 0 unavailable, 0 failed. 1 PDF(s) in "
                           "storage held another file's content, not their paper's: “paper.pdf”. Each paper says "
                           "what became of it."));
        QVERIFY(!hasPdf(QStringLiteral("paper.pdf")));
        QVERIFY(hasPdf(QStringLiteral("right.pdf")));
        QCOMPARE(problemOf(QStringLiteral("paper.pdf")).first,
            QStringLiteral("The PDF in storage was another file's content, not this paper's; it was taken off the "
                           "paper."));
    }

    // A PDF imported while the server could not be reached is annotated in
    // place (the save appends to it) before it goes up: it is said as
    // changed, not gone, and she can take that very file as the paper's PDF,
    // from the paper's row or by locating it; no second paper is made.
    void aPdfChangedInPlaceIsNotGone_data()
    {
        QTest::addColumn<bool>("fromTheRow");
        QTest::newRow("from the row") << true;
        QTest::newRow("Locate the PDF… on that file") << false;
    }
    void aPdfChangedInPlaceIsNotGone()
    {
        QFETCH(bool, fromTheRow);
        const QString project = m_p->projects->currentId();
        m_p->sync->setPollIntervalMs(3600000);
        const QString annotated = writePdf(QStringLiteral("a0.pdf"), 90);
        const QString untouched = writePdf(QStringLiteral("b0.pdf"), 91);
        QVERIFY(importOffline({ annotated, untouched }));
        {
            QFile file(annotated);
            QVERIFY(file.open(QIODevice::Append));
            QVERIFY(file.write("\n% an annotation saved into the file\n%%EOF\n") > 0);
        }
        QVERIFY(m_server->setOnline(true));
        QVERIFY(m_p->syncOnce());
        QTRY_COMPARE_WITH_TIMEOUT(m_p->fileSync->status(),
            QStringLiteral("Uploaded 1 PDF(s) that had not gone up when they were added. 1 PDF(s) did not go up "
                           "because the file changed since it was added: “a0.pdf”. If it is still the same paper, "
                           "choose “Upload this file” on the paper."),
            TestWaits::SlowMs);
        const QString itemId = itemIdOf(QStringLiteral("a0.pdf"));
        const QVariantMap problem = m_p->fileSync->fileProblems().value(itemId).toMap();
        QCOMPARE(problem.value(u"changedFile"_s).toString(), annotated);
        QVERIFY(!problem.value(u"missing"_s).toBool());
        QVERIFY(!hasPdf(QStringLiteral("a0.pdf")));

        QSignalSpy uploaded(m_p->fileSync.get(), &FileSyncService::paperUploaded);
        m_p->fileSync->locatePdf(itemId,
            fromTheRow ? problem.value(u"changedFile"_s).toString() : QUrl::fromLocalFile(annotated).toString());
        QVERIFY(uploaded.wait(TestWaits::SlowMs));
        QCOMPARE(uploaded.first(), (QList<QVariant> { itemId, true }));
        QVERIFY(hasPdf(QStringLiteral("a0.pdf")));
        QCOMPARE(m_server->blobBytes(project, sha256Of(readAll(annotated))), readAll(annotated));
        SyncObject attachment;
        QVERIFY(m_p->db->getObject(project, FileSyncService::attachmentId(project, itemId), attachment));
        QCOMPARE(attachment.data.value(u"paperId"_s).toString(), paperIdForFile(annotated));
        QCOMPARE(m_p->objects(QStringLiteral("item")).size(), 2);
        QVERIFY(m_p->fileSync->fileProblems().isEmpty());
    }

    // The server made him a viewer while his computer still believed him an
    // editor: the 403 his upload meets stands for the role the server names,
    // he is told that only his computer holds the PDF, and once he is an
    // editor again it goes up.
    void aRefusalStandsOnlyForTheRoleItWasGivenTo()
    {
        const QString project = m_p->projects->currentId();
        const QString me = m_p->auth->userId();
        const QString path = writePdf(QStringLiteral("mine.pdf"), 100);
        const QString sha = sha256Of(readAll(path));
        QVERIFY(editorWhosePdfsFailedInPassing({ path }));

        m_server->setRole(project, me, QStringLiteral("viewer"));
        const QString itemId = itemIdOf(QStringLiteral("mine.pdf"));
        const auto refusedFor = [&] {
            const auto files = m_p->db->pdfFilesOf(project, { itemId });
            return files && files->value(itemId).refusedStatus != 0 ? files->value(itemId).refusedUnless : QString();
        };
        for (int i = 0; i < 6 && refusedFor().isEmpty(); ++i) {
            QVERIFY(m_p->syncOnce());
            QTRY_VERIFY_WITH_TIMEOUT(!m_p->fileSync->isBusy(), TestWaits::SlowMs);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!refusedFor().isEmpty(), TestWaits::SlowMs);
        QCOMPARE(m_p->projects->currentRole(), QStringLiteral("viewer"));
        QVERIFY(m_p->syncOnce());
        QTRY_COMPARE_WITH_TIMEOUT(m_p->fileSync->status(),
            QStringLiteral("Only this computer holds the PDF of 1 paper(s): “mine.pdf”. You can only read this "
                           "project, so they were not uploaded; an owner or editor can add them."),
            TestWaits::SlowMs);
        QCOMPARE(problemOf(QStringLiteral("mine.pdf")).first,
            QStringLiteral(
                "Only this computer holds this PDF: you can only read this project, so it was not uploaded."));
        const int puts = putsOf(sha);

        m_server->setRole(project, me, QStringLiteral("editor"));
        m_p->projects->refresh();
        QTRY_COMPARE_WITH_TIMEOUT(m_p->projects->currentRole(), QStringLiteral("editor"), TestWaits::SlowMs);
        QVERIFY(m_p->syncOnce());
        QTRY_VERIFY_WITH_TIMEOUT(hasPdf(QStringLiteral("mine.pdf")), TestWaits::SlowMs);
        QCOMPARE(putsOf(sha), puts + 1);
        QTRY_VERIFY_WITH_TIMEOUT(m_p->fileSync->fileProblems().isEmpty(), TestWaits::SlowMs);
    }

    // An editor imported papers while the server could not be reached; the
    // papers went out, their PDFs failed in passing; then he is made a
    // viewer. However his computer learns it (its own read of the project
    // list, or an upload the server refuses), he is told which PDFs only
    // his computer holds, and nothing is sent.
    void aViewerIsToldHowEverHeBecameOne_data()
    {
        QTest::addColumn<bool>("byTheList");
        QTest::newRow("the project list") << true;
        QTest::newRow("a refused upload") << false;
    }
    void aViewerIsToldHowEverHeBecameOne()
    {
        QFETCH(bool, byTheList);
        const QString project = m_p->projects->currentId();
        const QString me = m_p->auth->userId();
        QVERIFY(editorWhosePdfsFailedInPassing(
            { writePdf(QStringLiteral("c.pdf"), 110), writePdf(QStringLiteral("d.pdf"), 111) }));

        m_server->setRole(project, me, QStringLiteral("viewer"));
        if (byTheList) {
            m_p->projects->setListRefreshMs(100);
            QTRY_VERIFY_WITH_TIMEOUT(!m_p->projects->canWrite(), TestWaits::SlowMs);
        }
        const QString told = QStringLiteral("Only this computer holds the PDF of 2 paper(s): “c.pdf”, “d.pdf”. You can "
                                            "only read this project, so they were not uploaded; an owner or editor "
                                            "can add them.");
        for (int i = 0; i < 8 && m_p->fileSync->status() != told; ++i) {
            QVERIFY(m_p->syncOnce());
            QTRY_VERIFY_WITH_TIMEOUT(!m_p->fileSync->isBusy() && !m_p->sync->isSyncing(), TestWaits::SlowMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_p->fileSync->status(), told, TestWaits::SlowMs);
        QVERIFY(!m_p->projects->canWrite());
        const auto onlyHere = qMakePair(
            QStringLiteral(
                "Only this computer holds this PDF: you can only read this project, so it was not uploaded."),
            false);
        QCOMPARE(problemOf(QStringLiteral("c.pdf")), onlyHere);
        QCOMPARE(problemOf(QStringLiteral("d.pdf")), onlyHere);
        QCOMPARE(m_server->blobCount(project), 0);
    }

    // A kill while a PDF goes up leaves the private copy of it that was being
    // sent; the next start removes it.
    void aCopyLeftByAKilledUploadGoes()
    {
        // The child runs the services on this profile alone.
        stopCase();
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(KilledUploadSwitch) });
        QVERIFY(child.waitForFinished(TestWaits::SlowMs));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QDir scratch(AtomicJsonFile::scratchDirectory());
        const QStringList left = scratch.entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left.size(), 1);
        QVERIFY(left.first().endsWith(u".pdf"_s));

        const QStringList removed = AtomicJsonFile::removeLeftoverTemporaries(QDateTime::currentDateTimeUtc());
        QCOMPARE(removed, QStringList { scratch.filePath(left.first()) });
        QCOMPARE(scratch.entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void repairWithNothingToCheck()
    {
        m_p->fileSync->repairAttachments();
        QTRY_COMPARE_WITH_TIMEOUT(
            m_p->fileSync->status(), QStringLiteral("No PDFs to check in this project."), TestWaits::SlowMs);
        QVERIFY(!m_p->fileSync->isBusy());
    }
};

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], KilledUploadSwitch) == 0) {
        QGuiApplication app(argc, argv);
        QStandardPaths::setTestModeEnabled(true);
        return UploadKilledMidway().run();
    }
    QTEST_MAIN_SETUP()
    QTEST_SET_MAIN_SOURCE_PATH
    TestFileSyncService test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_filesyncservice.moc"
