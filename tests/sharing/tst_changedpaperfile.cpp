#include "chat/chatservice.h"
#include "core/paperid.h"
#include "core/settings.h"
#include "loopbackhttpserver.h"
#include "pdffixtures.h"
#include "reading/tocservice.h"
#include "sharingprogram.h"
#include "translationstandin.h"

#include <QFile>
#include <QJsonObject>

using namespace Qt::StringLiterals;

// A paper added offline is split and chatted with; then she saves an
// annotation into its PDF and uploads that file as the paper's PDF. The
// paper stays the same paper: opened again from the library, also after a
// restart, it shows her split and her chat.
class TestChangedPaperFile : public QObject, private SignedInSharingCase
{
    Q_OBJECT

    std::unique_ptr<LoopbackHttpServer> m_model;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<TocService> m_toc;
    std::unique_ptr<ChatService> m_chat;

    // The reading services of the program over its paper, with a model that
    // answers every question alike.
    void startReading()
    {
        m_settings = std::make_unique<Settings>();
        m_settings->setProvider(TranslationStandIn::provider(TranslationStandIn::Dialect::Anthropic));
        m_settings->setModel(u"cm"_s);
        m_settings->setBaseUrl(m_model->url(u"/"_s).toString());
        m_settings->setApiKey(u"key"_s);
        m_toc = std::make_unique<TocService>(m_settings.get(), m_p->paper.get());
        m_chat = std::make_unique<ChatService>(m_settings.get(), m_p->paper.get(), m_toc.get());
    }
    void stopReading()
    {
        if (m_chat)
            m_chat->flushHistory();
        m_chat.reset();
        m_toc.reset();
        m_settings.reset();
    }

    bool chatRead() const { return m_chat->paperId() == m_p->paper->paperId() && !m_chat->isReadingHistory(); }

    // Opens the paper's file as the reader does, and waits for its chat.
    bool open(const QUrl &url)
    {
        m_p->paper->openPdf(url);
        return QTest::qWaitFor(
                   [&] { return m_p->paper->status() != PaperController::Loading && chatRead(); }, TestWaits::SlowMs)
            && m_p->paper->status() == PaperController::Ready;
    }

    // Opens the item from the library: the file the service gives opens.
    QString openFromTheLibrary(const QString &itemId)
    {
        m_p->paper->clear();
        QSignalSpy ready(m_p->fileSync.get(), &FileSyncService::openReady);
        m_p->fileSync->openItem(itemId, m_p->libraryModel->itemFields(itemId).value(u"localPath"_s).toString());
        if ((ready.isEmpty() && !ready.wait(TestWaits::SlowMs)) || !open(QUrl(ready.first().first().toString())))
            return {};
        return m_p->paper->pdfSource().toLocalFile();
    }

    QStringList chatRows() const
    {
        QStringList rows;
        for (const ChatRow &row : m_chat->messages()->rows())
            rows << row.role + u": "_s + row.content;
        return rows;
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        QVERIFY(startCase());
        m_model = std::make_unique<LoopbackHttpServer>();
        QVERIFY(m_model->listen());
        m_model->setHandler("POST", TranslationStandIn::path(TranslationStandIn::Dialect::Anthropic),
            [](const LoopbackHttpServer::Request &) {
                return TranslationStandIn::stream(
                    TranslationStandIn::Dialect::Anthropic, { u"It measures sleep and memory."_s });
            });
        startReading();
    }
    void cleanup()
    {
        stopReading();
        m_model.reset();
        stopCase();
    }

    void herWorkStaysWithThePaper_data()
    {
        QTest::addColumn<bool>("byThePreviousVersion");
        QTest::newRow("uploaded now") << false;
        // It recorded the upload under the content's own paper id and did
        // not keep that the file is still the paper.
        QTest::newRow("uploaded by the previous version") << true;
    }
    void herWorkStaysWithThePaper()
    {
        QFETCH(bool, byThePreviousVersion);
        const QString project = m_p->projects->currentId();
        m_p->sync->setPollIntervalMs(3600000);
        const QString file = m_dir->filePath(u"sleep.pdf"_s);
        PdfFixtures::Page page { { 72, 100, 14, u"Sleep and memory"_s } };
        page += PdfFixtures::bodyColumn(72, 140, 460, 20, 7);
        QVERIFY(PdfFixtures::writeTextPdf(file, { page, PdfFixtures::bodyColumn(72, 100, 460, 24, 8) }));
        const QString paperId = paperIdForFile(file);
        QVERIFY(m_server->setOnline(false));
        QSignalSpy imported(m_p->importer.get(), &ImportService::finished);
        m_p->importer->importFiles({ file });
        QVERIFY(imported.wait(TestWaits::SlowMs));
        const QString itemId = m_p->libraryModel->findByPaperId(paperId);
        QVERIFY(!itemId.isEmpty());

        // Split and chatted with.
        QVERIFY(open(QUrl::fromLocalFile(file)));
        m_p->paper->rebuildBlocks();
        QTRY_VERIFY_WITH_TIMEOUT(m_p->paper->blockCount() > 0 && !m_p->paper->isExtracting(), TestWaits::SlowMs);
        const int split = m_p->paper->blockCount();
        m_chat->sendMessage(u"What does it measure?"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!m_chat->isBusy(), TestWaits::SlowMs);
        const QStringList chat = chatRows();
        QCOMPARE(
            chat, (QStringList { u"user: What does it measure?"_s, u"assistant: It measures sleep and memory."_s }));

        // An annotation saved into the file; once online, she uploads it as
        // the paper's PDF.
        {
            QFile pdf(file);
            QVERIFY(pdf.open(QIODevice::Append));
            QVERIFY(pdf.write("\n% an annotation saved into the file\n%%EOF\n") > 0);
        }
        QVERIFY(m_server->setOnline(true));
        QVERIFY(m_p->syncOnce());
        QTRY_COMPARE_WITH_TIMEOUT(
            m_p->fileSync->fileProblems().value(itemId).toMap().value(u"changedFile"_s).toString(), file,
            TestWaits::SlowMs);
        QSignalSpy uploaded(m_p->fileSync.get(), &FileSyncService::paperUploaded);
        m_p->fileSync->locatePdf(itemId, file);
        QVERIFY(uploaded.wait(TestWaits::SlowMs));
        QCOMPARE(uploaded.first(), (QList<QVariant> { itemId, true }));
        QCOMPARE(m_p->fileSync->status(), u"PDF uploaded."_s);
        QCOMPARE(paperIdForFile(file), paperId);
        if (byThePreviousVersion) {
            SyncObject attachment;
            QVERIFY(m_p->db->getObject(project, FileSyncService::attachmentId(project, itemId), attachment));
            attachment.data.insert(u"paperId"_s, contentIdForFile(file));
            attachment.data.remove(u"filePaperId"_s);
            QVERIFY(m_p->sync->putObject(project, u"attachment"_s, attachment.id, attachment.data, false));
            QVERIFY(QFile::remove(contentsFile()));
            QCOMPARE(paperIdForFile(file), contentIdForFile(file));
        }

        // Opened again from the library: her split and her chat. What the
        // previous version uploaded comes from storage the first time.
        const QString opened = openFromTheLibrary(itemId);
        QCOMPARE(opened.isEmpty() ? QString() : contentIdForFile(opened), contentIdForFile(file));
        QCOMPARE(opened == file, !byThePreviousVersion);
        QCOMPARE(m_p->paper->paperId(), paperId);
        QCOMPARE(m_p->paper->blockCount(), split);
        QCOMPARE(chatRows(), chat);

        // After a restart, from her own file.
        stopReading();
        m_p.reset();
        m_p = std::make_unique<SharingProgram>(m_server->baseUrl());
        QTRY_COMPARE_WITH_TIMEOUT(m_p->projects->currentId(), project, TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_p->libraryModel->rowCount() == 1, TestWaits::SlowMs);
        startReading();
        QCOMPARE(openFromTheLibrary(itemId), file);
        QCOMPARE(m_p->paper->paperId(), paperId);
        QCOMPARE(m_p->paper->blockCount(), split);
        QCOMPARE(chatRows(), chat);
    }
};

QTEST_MAIN(TestChangedPaperFile)
#include "tst_changedpaperfile.moc"
