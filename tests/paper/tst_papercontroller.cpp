#include "core/jsonsettingsformat.h"
#include "core/launchlog.h"
#include "paper/blockcache.h"
#include "paper/papercontroller.h"
#include "core/paperid.h"
#include "paper/paragraphsplitter.h"
#include "pdffixtures.h"
#include "testwaits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPdfDocument>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTranslator>

namespace {

// Records the controller's signals by name, in the order they came.
class SignalLog : public QObject
{
public:
    explicit SignalLog(PaperController *paper)
    {
        const auto record = [this](const char *name) { return [this, name] { names.append(QLatin1String(name)); }; };
        connect(paper, &PaperController::pdfSourceChanged, this, record("source"));
        connect(paper, &PaperController::pdfPasswordChanged, this, record("password"));
        connect(paper, &PaperController::blocksChanged, this, record("blocks"));
        connect(paper, &PaperController::statusChanged, this, record("status"));
        connect(paper, &PaperController::passwordRequired, this, record("passwordRequired"));
        connect(paper, &PaperController::paperCacheReady, this, record("cacheReady"));
        connect(paper, &PaperController::autoExtracted, this, record("autoExtracted"));
    }
    QStringList names;
};

// A split whose cache file is past BlockCache::ReadAtOnceBytes, so that
// opening its paper reads the file on the thread pool.
BlockList largeSplit()
{
    BlockList blocks;
    for (int i = 0; i < 1500; ++i) {
        Block b;
        b.id = i;
        b.ord = i;
        b.text = QStringLiteral("Paragraph %1 of a long paper. ").arg(i) + QString(240, u'w');
        blocks.append(b);
    }
    return blocks;
}

void writeCache(const QString &pdf, const BlockList &blocks)
{
    BlockCache cache;
    cache.switchTo(paperIdForFile(pdf));
    cache.setBlocks(blocks);
    cache.flush();
    QVERIFY(QFileInfo(cache.filePath()).size() > BlockCache::ReadAtOnceBytes);
}

// Lets a read still on the thread pool end and hands its result over.
void drainCacheReads()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QStringList texts(const BlockList &blocks)
{
    QStringList out;
    for (const Block &b : blocks)
        out.append(b.text);
    return out;
}

} // namespace

class TestPaperController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        configureSettingsStore();
        QVERIFY(m_dir.isValid());
        m_first = m_dir.filePath(QStringLiteral("first.pdf"));
        m_second = m_dir.filePath(QStringLiteral("second.pdf"));
        QVERIFY(PdfFixtures::writeTextPdf(m_first, PdfFixtures::twoColumnDocument(2)));
        QVERIFY(PdfFixtures::writeTextPdf(m_second, PdfFixtures::twoColumnDocument(1)));
    }

    void init()
    {
        QSettings().clear();
        QDir(BlockCache().directory()).removeRecursively();
    }

    void opensAPaperAndSplitsItOnce()
    {
        PaperController paper;
        paper.setAutoSegment(true);
        SignalLog log(&paper);
        paper.openPdf(QUrl::fromLocalFile(m_first));
        QCOMPARE(
            log.names, (QStringList { "source", "password", "blocks", "status", "cacheReady", "blocks", "status" }));
        QCOMPARE(paper.status(), PaperController::Ready);
        QCOMPARE(paper.paperId().size(), 64);
        QVERIFY(paper.isExtracting());
        QTRY_VERIFY_WITH_TIMEOUT(paper.blockCount() > 0, TestWaits::SlowMs);
        QVERIFY(!paper.isExtracting());
        QCOMPARE(log.names.last(), QStringLiteral("autoExtracted"));
        QCOMPARE(QSettings().value(QStringLiteral("paper/lastUrl")).toUrl(), QUrl::fromLocalFile(m_first));
        const int blocks = paper.blockCount();

        // Opening the open paper again does nothing.
        log.names.clear();
        paper.openPdf(QUrl::fromLocalFile(m_first));
        QVERIFY(log.names.isEmpty());

        // The split was cached: another controller shows it without splitting.
        paper.clear();
        PaperController again;
        again.setAutoSegment(true);
        again.openPdf(QUrl::fromLocalFile(m_first));
        QCOMPARE(again.blockCount(), blocks);
        QVERIFY(!again.isExtracting());
    }

    void secondPaperAnnouncesTheOldIdFirst()
    {
        PaperController paper;
        paper.openPdf(QUrl::fromLocalFile(m_first));
        const QString firstId = paper.paperId();
        QStringList idsAtBlocksChanged;
        connect(&paper, &PaperController::blocksChanged, this, [&] { idsAtBlocksChanged.append(paper.paperId()); });
        QSignalSpy cacheReady(&paper, &PaperController::paperCacheReady);
        paper.openPdf(QUrl::fromLocalFile(m_second));
        QCOMPARE(idsAtBlocksChanged.size(), 2);
        QCOMPARE(idsAtBlocksChanged.first(), firstId);
        QCOMPARE(idsAtBlocksChanged.last(), paper.paperId());
        QCOMPARE(cacheReady.count(), 1);
        QCOMPARE(cacheReady.first().first().toString(), paper.paperId());
        // Without automatic segmentation a paper without a cached split stays empty.
        QCOMPARE(paper.blockCount(), 0);
        QVERIFY(!paper.isExtracting());
    }

    // A large cached split is read on the thread pool: the paper shows as
    // loading, events keep being handled, and the split then arrives with
    // the signals of an open that reads its cache at once, in their order.
    void largeCacheIsReadInTheBackground()
    {
        const BlockList split = largeSplit();
        writeCache(m_first, split);
        PaperController paper;
        paper.setAutoSegment(true);
        SignalLog log(&paper);
        // Posted when the paper starts loading, before its cache is read.
        connect(&paper, &PaperController::statusChanged, this, [&] {
            if (paper.status() == PaperController::Loading)
                QMetaObject::invokeMethod(
                    this, [&] { log.names.append(QStringLiteral("event")); }, Qt::QueuedConnection);
        });
        paper.openPdf(QUrl::fromLocalFile(m_first));
        QCOMPARE(paper.status(), PaperController::Loading);
        QCOMPARE(paper.blockCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(paper.status(), PaperController::Ready, TestWaits::SlowMs);
        QCOMPARE(log.names,
            (QStringList { "source", "password", "blocks", "status", "event", "cacheReady", "blocks", "status" }));
        QCOMPARE(texts(paper.blocks()->blocks()), texts(split));
        QVERIFY(!paper.isExtracting());
        QVERIFY(paper.cache()->isLoaded());
        QVERIFY(paper.cache()->isLocalWork());
    }

    // What the reader did after opening a paper with a large cached split
    // wins over that split's read, still under way.
    void lateCacheReadIsDropped_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("another paper opened") << "open second";
        QTest::newRow("paper closed") << "clear";
        QTest::newRow("a file that fails to open") << "open missing";
    }

    void lateCacheReadIsDropped()
    {
        QFETCH(QString, then);
        const BlockList split = largeSplit();
        writeCache(m_first, split);
        PaperController paper;
        QSignalSpy cacheReady(&paper, &PaperController::paperCacheReady);
        QSignalSpy blocksChanged(&paper, &PaperController::blocksChanged);
        paper.openPdf(QUrl::fromLocalFile(m_first));
        QCOMPARE(paper.status(), PaperController::Loading);

        if (then == QLatin1String("clear")) {
            paper.clear();
        } else if (then == QLatin1String("open second")) {
            paper.openPdf(QUrl::fromLocalFile(m_second));
        } else {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Paper: cannot open ")));
            paper.openPdf(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("nowhere.pdf"))));
        }
        const PaperController::Status status = paper.status();
        const QString paperId = paper.paperId();
        const int cacheReadyBefore = int(cacheReady.count());
        const int blocksChangedBefore = int(blocksChanged.count());
        drainCacheReads();
        QCOMPARE(paper.status(), status);
        QCOMPARE(paper.paperId(), paperId);
        QCOMPARE(paper.blockCount(), 0);
        QCOMPARE(cacheReady.count(), cacheReadyBefore);
        QCOMPARE(blocksChanged.count(), blocksChangedBefore);
        for (const QList<QVariant> &announced : std::as_const(cacheReady))
            QVERIFY(announced.first().toString() != paperIdForFile(m_first));

        // The first paper opened again shows its split.
        paper.openPdf(QUrl::fromLocalFile(m_first));
        QTRY_COMPARE_WITH_TIMEOUT(paper.status(), PaperController::Ready, TestWaits::SlowMs);
        QCOMPARE(paper.blockCount(), int(split.size()));
    }

    void reportsLoadFailures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << QByteArray() << false << "File not found.";
        QTest::newRow("not a pdf") << QByteArray("hello, world") << true << "Invalid PDF format.";
        QTest::newRow("zero bytes") << QByteArray() << true << "";
        QTest::newRow("truncated") << QByteArray("%PDF-1.4\n1 0 obj <<") << true << "";
    }

    void reportsLoadFailures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, exists);
        QFETCH(QString, message);
        const QString path = m_dir.filePath(QStringLiteral("bad-%1.pdf").arg(QTest::currentDataTag()));
        if (exists)
            QVERIFY(PdfFixtures::writeBytes(path, bytes));
        PaperController paper;
        paper.setAutoSegment(true);
        // The launch log says which paper failed, and why.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("^Paper: cannot open bad-%1\\.pdf: .*\\(error \\d+\\)$")
                                   .arg(QRegularExpression::escape(QString::fromLatin1(QTest::currentDataTag())))));
        paper.openPdf(QUrl::fromLocalFile(path));
        QCOMPARE(paper.status(), PaperController::Error);
        QVERIFY(!paper.errorString().isEmpty());
        if (!message.isEmpty())
            QCOMPARE(paper.errorString(), message);
        QCOMPARE(paper.blockCount(), 0);
        QVERIFY(QDir(BlockCache().directory()).entryList(QDir::Files).isEmpty());
    }

    void asksAgainForARejectedPassword()
    {
        const QString encrypted = m_dir.filePath(QStringLiteral("locked.pdf"));
        const int rc = QProcess::execute(QStringLiteral("qpdf"),
            { QStringLiteral("--encrypt"), QStringLiteral("secret"), QStringLiteral("owner"), QStringLiteral("256"),
                QStringLiteral("--"), m_second, encrypted });
        if (rc != 0)
            QSKIP("qpdf is not available to make an encrypted file");
        PaperController paper;
        QSignalSpy asked(&paper, &PaperController::passwordRequired);
        paper.openPdf(QUrl::fromLocalFile(encrypted));
        QCOMPARE(asked.count(), 1);
        QCOMPARE(paper.status(), PaperController::Loading);
        paper.setPassword(QStringLiteral("wrong"));
        QCOMPARE(asked.count(), 2);
        // The same wrong password once more must not leave the paper waiting.
        paper.setPassword(QStringLiteral("wrong"));
        QCOMPARE(asked.count(), 3);
        paper.setPassword(QStringLiteral("secret"));
        QCOMPARE(paper.status(), PaperController::Ready);
    }

    void editsReachTheCacheBeforeTheDebounceEnds()
    {
        QString path;
        int edited = 0;
        {
            PaperController paper;
            paper.setAutoSegment(true);
            paper.openPdf(QUrl::fromLocalFile(m_first));
            QTRY_VERIFY_WITH_TIMEOUT(paper.blockCount() > 1, TestWaits::SlowMs);
            path = paper.cache()->filePath();
            QTRY_VERIFY(QFile::exists(path));
            const int before = paper.blockCount();
            QVERIFY(paper.blocks()->removeBlock(0));
            edited = paper.blockCount();
            QCOMPARE(edited, before - 1);
            paper.clear(); // inside the 800 ms debounce
        }
        PaperController reopened;
        reopened.openPdf(QUrl::fromLocalFile(m_first));
        QCOMPARE(reopened.blockCount(), edited);
    }

    void failedResegmentationKeepsTheSplit()
    {
        const QString copy = m_dir.filePath(QStringLiteral("copy.pdf"));
        QFile::remove(copy);
        QVERIFY(QFile::copy(m_first, copy));
        PaperController paper;
        paper.setAutoSegment(true);
        paper.openPdf(QUrl::fromLocalFile(copy));
        QTRY_VERIFY_WITH_TIMEOUT(paper.blockCount() > 0, TestWaits::SlowMs);
        QTRY_VERIFY(QFile::exists(paper.cache()->filePath()));
        // The reader's own edit.
        QVERIFY(paper.blocks()->removeBlock(0));
        const int blocks = paper.blockCount();

        // The file vanishes: the new split cannot be made.
        QVERIFY(QFile::remove(copy));
        paper.rebuildBlocks();
        QCOMPARE(paper.blockCount(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!paper.isExtracting(), TestWaits::SlowMs);
        QCOMPARE(paper.blockCount(), blocks);
        QVERIFY(QFile::exists(paper.cache()->filePath()));
        // The split given back is still the reader's: a later split made elsewhere does not replace it.
        QCOMPARE(paper.structuredBlocksVerdict(paper.paperId()), PaperController::StructuredVerdict::Edited);
        Block block;
        block.text = QStringLiteral("A structured paragraph.");
        QVERIFY(!paper.applyStructuredBlocks(paper.paperId(), { block }));
        QCOMPARE(paper.blockCount(), blocks);
    }

    void structuredBlocksRespectTranslations()
    {
        PaperController paper;
        paper.openPdf(QUrl::fromLocalFile(m_second));
        Block block;
        block.text = QStringLiteral("A structured paragraph.");
        QVERIFY(!paper.applyStructuredBlocks(QStringLiteral("other"), { block }));
        QVERIFY(paper.applyStructuredBlocks(paper.paperId(), { block }));
        QCOMPARE(paper.blockCount(), 1);
        paper.blocks()->setTranslationStatus(0, Block::Translated, QString());
        QVERIFY(!paper.applyStructuredBlocks(paper.paperId(), { block, block }));
        QCOMPARE(paper.blockCount(), 1);
    }

    void loadErrorsAreTranslated()
    {
        QTranslator translator;
        QVERIFY(translator.load(QLocale(QStringLiteral("zh_CN")), QStringLiteral("vellora"), QStringLiteral("_"),
            QStringLiteral(":/i18n")));
        QVERIFY(QCoreApplication::installTranslator(&translator));
        const QString path = m_dir.filePath(QStringLiteral("not-a-pdf.pdf"));
        QVERIFY(PdfFixtures::writeBytes(path, "hello, world"));
        PaperController paper;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Paper: cannot open not-a-pdf")));
        paper.openPdf(QUrl::fromLocalFile(path));
        QCoreApplication::removeTranslator(&translator);
        QCOMPARE(paper.errorString(), QStringLiteral("PDF 格式无效。"));
    }

    void answersAboutTheOpenPaper()
    {
        PaperController paper;
        paper.openPdf(QUrl::fromLocalFile(m_second));
        QCOMPARE(paper.fileName(), QStringLiteral("second.pdf"));
        QCOMPARE(paper.renderPage(0, 1280).size(), QSize(1280, 1656));
        QVERIFY(paper.renderPage(5, 1280).isNull());
        QVERIFY(paper.isCurrentFile(QDir(m_dir.path()).filePath(QStringLiteral("./second.pdf"))));
        QVERIFY(!paper.isCurrentFile(m_first));
        // The library records files added from the reader as URLs.
        QVERIFY(paper.isCurrentFile(QUrl::fromLocalFile(m_second).toString()));
        QVERIFY(!paper.isCurrentFile(QUrl::fromLocalFile(m_first).toString()));

        Block a;
        a.text = QStringLiteral("abcdef");
        Block b;
        b.text = QStringLiteral("ghij");
        QVERIFY(paper.applyStructuredBlocks(paper.paperId(), { a, b }));
        QCOMPARE(paper.headText(10), QStringLiteral("abcdef\nghi"));

        paper.clear();
        QVERIFY(!QSettings().contains(QStringLiteral("paper/lastUrl")));
        QSignalSpy source(&paper, &PaperController::pdfSourceChanged);
        paper.restoreLast();
        QCOMPARE(source.count(), 0);
    }

    void preparedSplitServesOnlyItsPaper_data()
    {
        QTest::addColumn<bool>("reopensTheLastPaper");
        QTest::newRow("the last paper reopens") << true;
        QTest::newRow("another paper opens first") << false;
    }

    // Start-up starts the last paper's split early; whichever paper opens,
    // it gets its own split.
    void preparedSplitServesOnlyItsPaper()
    {
        QFETCH(bool, reopensTheLastPaper);
        QSettings().setValue(QStringLiteral("paper/lastUrl"), QUrl::fromLocalFile(m_first));
        PaperController paper;
        paper.setAutoSegment(true);
        paper.prepareLastPaper();
        const QString path = reopensTheLastPaper ? m_first : m_second;
        paper.openPdf(QUrl::fromLocalFile(path));
        QTRY_VERIFY_WITH_TIMEOUT(paper.blockCount() > 0 && !paper.isExtracting(), TestWaits::SlowMs);
        QCOMPARE(texts(paper.blocks()->blocks()), texts(ParagraphSplitter::extractFile(path, QString(), 0).blocks));
        QCOMPARE(texts(paper.cache()->blocks()), texts(paper.blocks()->blocks()));
    }

    // The page view's document follows the paper's source as the window
    // binds it. Qt PDF's complaint about a null receiver at each change
    // stays out of the launch log; a paper that fails to open is in it.
    void launchLogKeepsFailuresWithoutQtPdfNoise()
    {
        const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(testHandler);
        installLaunchLog();
        const QString logPath = launchLogPath();
        QVERIFY(!logPath.isEmpty());
        const QString bad = m_dir.filePath(QStringLiteral("broken-file.pdf"));
        QVERIFY(PdfFixtures::writeBytes(bad, "not a PDF at all"));
        {
            PaperController paper;
            QQmlEngine engine;
            engine.rootContext()->setContextProperty(QStringLiteral("paper"), &paper);
            QQmlComponent component(&engine);
            component.setData("import QtQuick.Pdf\nPdfDocument { source: paper.pdfSource }", QUrl());
            std::unique_ptr<QObject> view(component.create());
            QVERIFY2(view, qPrintable(component.errorString()));
            paper.openPdf(QUrl::fromLocalFile(m_first));
            paper.openPdf(QUrl::fromLocalFile(m_second));
            QCOMPARE(view->property("source").toUrl(), QUrl::fromLocalFile(m_second));
            paper.clear();
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Paper: cannot open broken-file")));
            paper.openPdf(QUrl::fromLocalFile(bad));
            // The same line from anywhere else still reaches the log.
            QCoreApplication::postEvent(nullptr, new QEvent(QEvent::User));
        }
        qInstallMessageHandler(testHandler);
        QFile file(logPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(file.readAll());
        QCOMPARE(log.count(QStringLiteral("Unexpected null receiver")), 1);
        QVERIFY2(log.contains(QStringLiteral("Paper: cannot open broken-file.pdf: ")), qPrintable(log));
    }

private:
    QTemporaryDir m_dir;
    QString m_first;
    QString m_second;
};

QTEST_MAIN(TestPaperController)
#include "tst_papercontroller.moc"
