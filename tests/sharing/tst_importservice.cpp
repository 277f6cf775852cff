/*
 * Runs the PDF importer against a loopback server and checks what it reports, what lands in the
 * local library and what reaches the server. Each case writes small PDFs to a temporary folder,
 * hands their paths to importFiles and lets the event loop run until finished arrives with the
 * added, skipped and failed counts. Import, upload and sync are separate steps here: a paper can
 * count as added while its PDF still waits for a later sync. The cases also break a run midway by
 * cancelling, switching project or signing out, mostly from inside a signal handler so that the
 * moment is exact.
 */
#include "sharing/importservice.h"

#include "core/paperid.h"
#include "loopbackhttpserver.h"
#include "memorysecretstore.h"
#include "messagecapture.h"
#include "pdffixtures.h"
#include "sharingprogram.h"

#include <QJsonObject>
#include <QTemporaryDir>

// The base class supplies the program under test, the server and the temporary folder as m_p,
// m_server and m_dir. Qt Test runs the private slots in the order they are declared.
class TestImportService : public QObject, private SignedInSharingCase
{
    Q_OBJECT

    QString writePdf(const QString &name, int seed, int pages = 1)
    {
        // The seed goes into the text of each page, as in "Paper 2 page 1". A copied file counts
        // as already in the library even under another name, so files meant to be new need
        // different seeds within one test.
        const QString path = m_dir->filePath(name);
        QList<PdfFixtures::Page> list;
        for (int i = 0; i < pages; ++i)
            list.append(PdfFixtures::Page { { 72, 100, 12, QStringLiteral("Paper %1 page %2").arg(seed).arg(i + 1) } });
        // A failed write gives an empty path. importFiles drops empty paths, so such a failure
        // shows up as a wrong total or count in the caller.
        return PdfFixtures::writeTextPdf(path, list) ? path : QString();
    }

    // Sorted, so expected lists must be in sorted order too and say nothing about the order of
    // import.
    QStringList itemTitles() const
    {
        QStringList titles;
        for (const SyncObject &o : m_p->objects(QStringLiteral("item")))
            titles << o.data.value(QStringLiteral("title")).toString();
        titles.sort();
        return titles;
    }

private Q_SLOTS:
    // Test mode sends the standard paths to separate test locations, away from the user's real
    // data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Qt Test calls init and cleanup around each test function and each data row, so both rows of
    // the upload test get their own start. If startCase fails, the test function is not run.
    void init() { QVERIFY(startCase()); }
    void cleanup() { stopCase(); }

    void threeNewFilesAreAddedAndUploaded()
    {
        const QStringList paths { writePdf(QStringLiteral("a.pdf"), 1), writePdf(QStringLiteral("b.pdf"), 2),
            writePdf(QStringLiteral("c.pdf"), 3) };
        ImportService *importer = m_p->importer.get();
        QSignalSpy finished(importer, &ImportService::finished);
        QStringList statuses;
        connect(importer, &ImportService::statusChanged, this, [&] { statuses << importer->status(); });

        // One path goes in as a file URL and two as plain paths; both forms must be accepted.
        importer->importFiles({ QUrl::fromLocalFile(paths[0]).toString(), paths[1], paths[2] });
        // importFiles returns with the run still under way and the total already set; the rest
        // happens in the event loop.
        QVERIFY(importer->isBusy());
        QCOMPARE(importer->total(), 3);
        QVERIFY(finished.wait(TestWaits::SlowMs));
        // The arguments are added, skipped and failed, in that order, the same numbers the final
        // status puts into words.
        QCOMPARE(finished.first(), (QList<QVariant> { 3, 0, 0 }));
        QCOMPARE(importer->status(), QStringLiteral("Added 3, skipped 0, failed 0."));
        QCOMPARE(importer->done(), importer->total());
        QVERIFY(!importer->isBusy());
        QVERIFY(importer->problems().isEmpty());
        QCOMPARE(statuses.first(), QStringLiteral("Adding a.pdf (1/3)…"));
        QVERIFY(statuses.contains(QStringLiteral("Adding c.pdf (3/3)…")));

        QCOMPARE(
            itemTitles(), (QStringList { QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("c.pdf") }));
        const SyncObject first = m_p->objects(QStringLiteral("item")).first();
        QVERIFY(first.data.value(QStringLiteral("localPath")).toString().startsWith(QLatin1String("file:///")));
        QCOMPARE(m_p->objects(QStringLiteral("attachment")).size(), 3);
        // Checked without a further wait, so a run must not emit finished before its uploads have
        // ended.
        QCOMPARE(m_server->blobCount(m_p->projects->currentId()), 3);
    }

    // Duplicates, unreadable files and files that are no PDF are counted and
    // named; nothing stops the run.
    void badAndDuplicateFilesAreCounted()
    {
        const QString a = writePdf(QStringLiteral("a.pdf"), 1);
        const QString copy = m_dir->filePath(QStringLiteral("copy of a.pdf"));
        QVERIFY(QFile::copy(a, copy));
        const QString text = m_dir->filePath(QStringLiteral("notes.pdf"));
        // The name ends in .pdf but the content does not match, so a check of the extension alone
        // would let this file through.
        QVERIFY(PdfFixtures::writeBytes(text, "just some notes, not a PDF"));
        const QString missing = m_dir->filePath(QStringLiteral("missing.pdf"));
        const QString b = writePdf(QStringLiteral("b.pdf"), 2);

        ImportService *importer = m_p->importer.get();
        QSignalSpy finished(importer, &ImportService::finished);
        importer->importFiles({ a, QString(), a, copy, text, missing, b });
        // Seven entries go in and the empty one is dropped before counting. Of the six left, a and
        // b are added, the second a and its copy are skipped, and the text file and the missing
        // one fail: 2, 2, 2.
        QCOMPARE(importer->total(), 6);
        QVERIFY(finished.wait(TestWaits::SlowMs));
        QCOMPARE(finished.first(), (QList<QVariant> { 2, 2, 2 }));
        QCOMPARE(importer->status(), QStringLiteral("Added 2, skipped 2, failed 2."));
        // Skipped and failed files share one list, in the order they were given, each under its
        // file name without the folder.
        QCOMPARE(importer->problems(),
            (QStringList { QStringLiteral("a.pdf: already in the library."),
                QStringLiteral("copy of a.pdf: already in the library."),
                QStringLiteral("notes.pdf: this is not a PDF file."),
                QStringLiteral("missing.pdf: the file could not be read.") }));
        QCOMPARE(itemTitles(), (QStringList { QStringLiteral("a.pdf"), QStringLiteral("b.pdf") }));
    }

    // Files added while the server fails to take their PDFs, or cannot be
    // reached, are added: the report says so and names no file under "Not
    // added". Their PDFs go up after the first sync that reaches the server,
    // and not at every sync while it still fails.
    void pdfsThatDidNotGoUpFollowOnceTheServerAnswers_data()
    {
        QTest::addColumn<bool>("unreachable");
        QTest::newRow("uploads fail") << false;
        QTest::newRow("server unreachable") << true;
    }
    void pdfsThatDidNotGoUpFollowOnceTheServerAnswers()
    {
        QFETCH(bool, unreachable);
        const QString project = m_p->projects->currentId();
        const QStringList paths { writePdf(QStringLiteral("a.pdf"), 1), writePdf(QStringLiteral("b.pdf"), 2),
            writePdf(QStringLiteral("c.pdf"), 3) };
        // An hour is far longer than the test, so the timer starts no sync of its own and the
        // retries counted below come from known causes.
        m_p->sync->setPollIntervalMs(3600000);
        if (unreachable) {
            QVERIFY(m_server->setOnline(false));
        } else {
            // Sync goes on, but no PDF is taken. This machine hears of its
            // own pushes, as of any change.
            QTRY_COMPARE_WITH_TIMEOUT(m_server->subscriberCount(project), 1, TestWaits::SlowMs);
            m_server->failUploadsWith(503);
            // Refusing this client's sync as well keeps a retry from starting before the import
            // result has been checked; it is lifted further down.
            m_server->setSyncRefusedFor(m_p->api->token(), true);
        }

        ImportService *importer = m_p->importer.get();
        QSignalSpy finished(importer, &ImportService::finished);
        importer->importFiles(paths);
        QVERIFY(finished.wait(TestWaits::SlowMs));
        QCOMPARE(finished.first(), (QList<QVariant> { 3, 0, 0 }));
        QCOMPARE(importer->status(),
            QStringLiteral(
                "Added 3, skipped 0, failed 0. 3 PDF(s) could not be uploaded yet; they are uploaded after a "
                "later sync that reaches the server."));
        QVERIFY(importer->problems().isEmpty());
        QCOMPARE(
            itemTitles(), (QStringList { QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("c.pdf") }));
        // The item exists as soon as the paper is added, but its attachment object appears only
        // once the PDF has gone up.
        QVERIFY(m_p->objects(QStringLiteral("attachment")).isEmpty());

        if (unreachable) {
            QVERIFY(m_server->setOnline(true));
        } else {
            // A sync that reaches the server tries them again, and they fail
            // again; the next sync, which the notice of the papers it pushed
            // asks for, leaves them be.
            MessageCapture log;
            // The log capture starts before sync is allowed again, so the message awaited below
            // cannot slip past it.
            m_server->setSyncRefusedFor(m_p->api->token(), false);
            QVERIFY(m_p->syncOnce());
            QTRY_COMPARE_WITH_TIMEOUT(m_p->fileSync->status(),
                QStringLiteral("3 PDF(s) could not be uploaded yet: PDF upload failed (HTTP 503). They are tried again "
                               "after a later sync."),
                TestWaits::SlowMs);
            // Taken after the failed retry has been reported, as the baseline for showing that the
            // next sync sends no further upload request.
            const int puts
                = int(m_server->requestLog().count(QStringLiteral("PUT /projects/%1/attachments/blob").arg(project)));
            QTRY_COMPARE_WITH_TIMEOUT(
                log.texts(QtInfoMsg, QStringLiteral("files: the PDFs that did not go up wait")).size(), 1,
                TestWaits::SlowMs);
            // Both services must be idle before the requests are compared, or an upload still on
            // its way could be missed.
            QTRY_VERIFY_WITH_TIMEOUT(!m_p->sync->isSyncing() && !m_p->fileSync->isBusy(), TestWaits::SlowMs);
            QCOMPARE(
                m_server->requestLog().count(QStringLiteral("PUT /projects/%1/attachments/blob").arg(project)), puts);
            m_server->failUploadsWith(0);
        }
        // A failure the server answered makes the next syncs (one, or more
        // where a look the program made by itself met it too) pass them by;
        // the first sync after that sends them.
        QStringList said;
        // The statuses are collected because a later one may replace the upload message before the
        // test looks at it.
        connect(m_p->fileSync.get(), &FileSyncService::statusChanged, this,
            [&said, this] { said.append(m_p->fileSync->status()); });
        // Stops as soon as three blobs are stored. Six rounds leave room for syncs that pass the
        // PDFs by, and the check after the loop fails if they were not enough.
        for (int i = 0; i < 6 && m_server->blobCount(project) < 3; ++i) {
            QVERIFY(m_p->syncOnce());
            QTRY_VERIFY_WITH_TIMEOUT(!m_p->sync->isSyncing() && !m_p->fileSync->isBusy(), TestWaits::SlowMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_server->blobCount(project), 3, TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            said.contains(QStringLiteral("Uploaded 3 PDF(s) that had not gone up when they were added.")),
            TestWaits::SlowMs);
        // The handler writes to the local list, and the sync below could still change the status.
        disconnect(m_p->fileSync.get(), &FileSyncService::statusChanged, this, nullptr);
        QCOMPARE(m_p->objects(QStringLiteral("attachment")).size(), 3);
        // On the server, for every other member.
        QVERIFY(m_p->syncOnce());
        // Nothing may be left to push before the server's own copies are read.
        QCOMPARE(m_p->db->dirtyCount(project), 0);
        for (const SyncObject &item : m_p->objects(QStringLiteral("item"))) {
            // The attachment id is derived from the project and the item id, so the server's
            // object can be looked up without searching for it.
            const QJsonObject attachment
                = m_server->storedObject(project, FileSyncService::attachmentId(project, item.id));
            QCOMPARE(attachment.value(QStringLiteral("data")).toObject().value(QStringLiteral("paperId")).toString(),
                item.data.value(QStringLiteral("paperId")).toString());
        }
    }

    void runsOnlyWhenItCan()
    {
        ImportService *importer = m_p->importer.get();
        QSignalSpy progress(importer, &ImportService::progressChanged);
        QSignalSpy finished(importer, &ImportService::finished);
        // A list with nothing usable in it, whether empty or holding only empty strings, must not
        // start a run or report progress.
        importer->importFiles({});
        importer->importFiles({ QString(), QString() });
        QCOMPARE(progress.size(), 0);
        QVERIFY(!importer->isBusy());

        const QString a = writePdf(QStringLiteral("a.pdf"), 1);
        importer->importFiles({ a });
        importer->importFiles({ writePdf(QStringLiteral("b.pdf"), 2) }); // ignored while busy
        // The second call is dropped, not queued: the total stays 1 and b.pdf does not turn up in
        // the library afterwards.
        QCOMPARE(importer->total(), 1);
        QVERIFY(finished.wait(TestWaits::SlowMs));
        QCOMPARE(itemTitles(), QStringList { QStringLiteral("a.pdf") });

        m_p->auth->logout();
        QVERIFY(m_p->projects->currentId().isEmpty());
        importer->importFiles({ a });
        QCOMPARE(importer->status(), QStringLiteral("Pick a project first."));
        QVERIFY(!importer->isBusy());
        // Gives the event loop time to deliver a stray finished. The count stays at 1, from the
        // run before the logout.
        QTest::qWait(20);
        QCOMPARE(finished.size(), 1);
    }

    void cancelBetweenFilesAndDuringAnUpload()
    {
        QStringList paths;
        for (int i = 0; i < 4; ++i)
            paths << writePdf(QStringLiteral("p%1.pdf").arg(i), i);
        ImportService *importer = m_p->importer.get();
        QSignalSpy finished(importer, &ImportService::finished);

        // Cancelled while the first file's upload is under way.
        bool armed = true;
        // The flag is cleared before cancel is called, so a signal raised by the cancelling itself
        // cannot call it again. Setting it to true arms the same helper for the second half.
        auto once = [&] {
            if (std::exchange(armed, false))
                importer->cancel();
        };
        // busyChanged reports both the start and the end of an upload; only the start is wanted
        // here.
        QMetaObject::Connection c = connect(m_p->fileSync.get(), &FileSyncService::busyChanged, this, [&] {
            if (m_p->fileSync->isBusy())
                once();
        });
        importer->importFiles(paths);
        QVERIFY(finished.wait(TestWaits::SlowMs));
        QVERIFY(!armed);
        // The file whose upload was interrupted still counts as added. The other three are neither
        // skipped nor failed, as they were not reached.
        QCOMPARE(finished.first(), (QList<QVariant> { 1, 0, 0 }));
        QCOMPARE(importer->status(), QStringLiteral("Import cancelled."));
        QVERIFY(!importer->isBusy());
        disconnect(c);

        // Between files: right after the first (skipped) file is counted.
        armed = true;
        c = connect(importer, &ImportService::progressChanged, this, [&] {
            if (importer->done() == 1)
                once();
        });
        // paths[0] is in the library from the first run, so it is skipped and done becomes 1,
        // which triggers the cancel before paths[1] is taken up.
        importer->importFiles({ paths[0], paths[1] });
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, TestWaits::SlowMs);
        QCOMPARE(finished.last(), (QList<QVariant> { 0, 1, 0 }));
        QCOMPARE(importer->done(), 1);
        // Leaves time for a second finished or a late import of p1.pdf, neither of which may
        // happen.
        QTest::qWait(100);
        QCOMPARE(finished.size(), 2);
        QCOMPARE(itemTitles(), QStringList { QStringLiteral("p0.pdf") });
    }

    // Nothing of a run lands in the project that becomes current during it.
    void projectSwitchStopsTheRun()
    {
        const QString first = m_p->projects->currentId();
        // The list read again after the creation lands too, before the switch.
        QSignalSpy lists(m_p->projects.get(), &ProjectController::listChanged);
        // Creating a project also makes it current, so the test has to go back to the first one
        // before the run starts.
        m_p->projects->createProject(QStringLiteral("Beta"), QString());
        QTRY_COMPARE_WITH_TIMEOUT(m_p->projects->currentName(), QStringLiteral("Beta"), TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!lists.isEmpty(), TestWaits::SlowMs);
        const QString second = m_p->projects->currentId();
        m_p->projects->selectProject(first);

        QStringList paths;
        for (int i = 0; i < 3; ++i)
            paths << writePdf(QStringLiteral("p%1.pdf").arg(i), i);
        QSignalSpy finished(m_p->importer.get(), &ImportService::finished);
        m_p->importer->importFiles(paths);
        // The switch comes before control returns to the event loop, so no file has been counted
        // yet and all 3 are reported as not imported.
        m_p->projects->selectProject(second);
        QVERIFY(finished.wait(TestWaits::SlowMs));
        QCOMPARE(m_p->importer->status(),
            QStringLiteral(
                "Import stopped: the project changed. Added 0, skipped 0, failed 0. 3 file(s) not imported."));
        // The second project is current here; the same check follows for the first one after
        // switching back.
        QVERIFY(m_p->objects(QStringLiteral("item")).isEmpty());
        QVERIFY(m_p->objects(QStringLiteral("attachment")).isEmpty());
        // The switch came while the first file was being read: nothing was
        // written into the first project either.
        m_p->projects->selectProject(first);
        QVERIFY(m_p->objects(QStringLiteral("item")).isEmpty());
    }

    // Signed out while the second of eight files is uploading: the run
    // stops and says why, the file being uploaded counts as added, and the
    // files not reached are counted as such.
    void signOutStopsTheRunAndSaysWhatHappened()
    {
        QStringList paths;
        for (int i = 0; i < 8; ++i)
            paths << writePdf(QStringLiteral("p%1.pdf").arg(i), i);
        ImportService *importer = m_p->importer.get();
        QSignalSpy finished(importer, &ImportService::finished);
        bool armed = true;
        connect(m_p->fileSync.get(), &FileSyncService::busyChanged, this, [&] {
            // With done at 1 the first file is finished, so this upload belongs to the second. The
            // flag is tested last so that earlier busy signals do not use it up.
            if (m_p->fileSync->isBusy() && importer->done() == 1 && std::exchange(armed, false))
                m_p->auth->logout();
        });
        importer->importFiles(paths);
        QVERIFY(finished.wait(TestWaits::SlowMs));
        QVERIFY(!armed);
        // Of eight files, p0 and p1 are added, which leaves 6 not imported. Only the PDF of p1 was
        // cut off, hence the 1 still to be uploaded.
        QCOMPARE(finished.first(), (QList<QVariant> { 2, 0, 0 }));
        QCOMPARE(importer->done(), 2);
        QCOMPARE(importer->status(),
            QStringLiteral(
                "Import stopped: you signed out. Added 2, skipped 0, failed 0. 6 file(s) not imported. 1 "
                "PDF(s) could not be uploaded yet; they are uploaded after a later sync that reaches the server."));
        QVERIFY(importer->problems().isEmpty());
    }

    void headTextTakesAtMostTwoPages()
    {
        QCOMPARE(ImportService::headText(writePdf(QStringLiteral("one.pdf"), 1)).trimmed(),
            QStringLiteral("Paper 1 page 1"));
        // The file has three pages. The line break before "Paper 2 page 2" shows that page texts
        // are kept apart, and the third page must be absent.
        const QString two = ImportService::headText(writePdf(QStringLiteral("two.pdf"), 2, 3));
        QVERIFY2(two.contains(QStringLiteral("page 1")) && two.contains(QStringLiteral("\nPaper 2 page 2")),
            qPrintable(two));
        QVERIFY(!two.contains(QStringLiteral("page 3")));
        // The second argument caps the number of characters: the first page alone, "Paper 3 page
        // 1", has 14, so the result is cut to exactly 5.
        QCOMPARE(ImportService::headText(writePdf(QStringLiteral("cap.pdf"), 3, 2), 5).size(), 5);
        const QString junk = m_dir->filePath(QStringLiteral("junk.pdf"));
        // The header looks like a PDF but no document follows, so the text comes back empty
        // instead of the call failing.
        QVERIFY(PdfFixtures::writeBytes(junk, "%PDF-1.4 but nothing else"));
        QCOMPARE(ImportService::headText(junk), QString());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// here, after the class.
QTEST_MAIN(TestImportService)
#include "tst_importservice.moc"
