#include "app/translators.h"
#include "core/jsonsettingsformat.h"
#include "core/launchlog.h"
#include "core/paperid.h"
#include "core/settings.h"
#include "otheruser.h"
#include "paper/blockcache.h"
#include "paper/papercontroller.h"
#include "paper/paragraphsplitter.h"
#include "pdffixtures.h"
#include "testwaits.h"
#include "unreadablefile.h"
#include "unwritablefile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>
#include <QPdfDocument>
#include <QPointer>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTranslator>

#include <atomic>
#include <memory>
#include <utility>

#include <pwd.h>
#include <unistd.h>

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

// A split of a long paper, whose cache file takes a while to read.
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

// What the paragraph pane's notice says of a saved split that could not be
// read from path, while the list shows no paragraphs or a fresh split.
QString noSplitNotice(const QString &path)
{
    return QStringLiteral("The saved paragraphs of this paper could not be read from %1 (Permission denied). They are "
                          "left as they are, and none are shown. Segmenting the paper shows a fresh split, which is "
                          "neither saved nor shared, so changes made to it are not kept; translations made meanwhile "
                          "are kept and shared.")
        .arg(QDir::toNativeSeparators(path));
}
QString freshSplitNotice(const QString &path)
{
    return QStringLiteral("The saved paragraphs of this paper could not be read from %1 (Permission denied). They are "
                          "left as they are; the paragraphs shown are a fresh split, which is neither saved nor "
                          "shared, so changes made to it are not kept. Translations made meanwhile are kept and "
                          "shared.")
        .arg(QDir::toNativeSeparators(path));
}

void writeCache(const QString &pdf, const BlockList &blocks)
{
    BlockCache cache;
    cache.switchTo(paperIdForFile(pdf));
    cache.setBlocks(blocks);
    cache.flush();
}

// Lets the work still on the thread pool end and hands its results over.
void drainPoolWork()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Opens a paper and waits until it has loaded or failed.
void openAndWait(PaperController &paper, const QString &path)
{
    paper.openPdf(QUrl::fromLocalFile(path));
    QTRY_VERIFY_WITH_TIMEOUT(paper.status() != PaperController::Loading, TestWaits::SlowMs);
}

// The PDF library serialises every call under one process-wide lock. A
// document loading from a GatedBuffer holds it while its first read waits
// at the gate: until the gate opens, or the safety net lapses.
struct LibraryHold
{
    QSemaphore holding;
    QSemaphore gate;
    std::atomic_bool openedInTime { false };
};

class GatedBuffer : public QBuffer
{
public:
    GatedBuffer(const QByteArray &bytes, LibraryHold *hold)
        : m_hold(hold)
    {
        setData(bytes);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (LibraryHold *hold = std::exchange(m_hold, nullptr)) {
            hold->holding.release();
            hold->openedInTime = hold->gate.tryAcquire(1, TestWaits::SlowMs);
        }
        return QBuffer::readData(data, maxSize);
    }

private:
    LibraryHold *m_hold;
};

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
        // The PDF loads away from the window's thread.
        QCOMPARE(paper.status(), PaperController::Loading);
        QVERIFY(!paper.document());
        QTRY_COMPARE_WITH_TIMEOUT(paper.status(), PaperController::Ready, TestWaits::SlowMs);
        QCOMPARE(
            log.names, (QStringList { "source", "password", "blocks", "status", "cacheReady", "blocks", "status" }));
        QCOMPARE(paper.document()->pageCount(), 2);
        QCOMPARE(paper.paperId().size(), 64);
        QVERIFY(paper.isExtracting());
        QTRY_VERIFY_WITH_TIMEOUT(paper.blockCount() > 0, TestWaits::SlowMs);
        QVERIFY(!paper.isExtracting());
        QCOMPARE(log.names.last(), QStringLiteral("autoExtracted"));
        QTRY_COMPARE_WITH_TIMEOUT(QSettings().value(QStringLiteral("paper/lastUrl")).toUrl(),
            QUrl::fromLocalFile(m_first), TestWaits::SlowMs);
        const int blocks = paper.blockCount();

        // Opening the open paper again does nothing.
        log.names.clear();
        paper.openPdf(QUrl::fromLocalFile(m_first));
        QVERIFY(log.names.isEmpty());

        // The split was cached: another controller shows it without splitting.
        paper.clear();
        PaperController again;
        again.setAutoSegment(true);
        openAndWait(again, m_first);
        QCOMPARE(again.blockCount(), blocks);
        QVERIFY(!again.isExtracting());
    }

    void secondPaperAnnouncesTheOldIdFirst()
    {
        PaperController paper;
        openAndWait(paper, m_first);
        const QString firstId = paper.paperId();
        QStringList idsAtBlocksChanged;
        connect(&paper, &PaperController::blocksChanged, this, [&] { idsAtBlocksChanged.append(paper.paperId()); });
        QSignalSpy cacheReady(&paper, &PaperController::paperCacheReady);
        openAndWait(paper, m_second);
        QCOMPARE(idsAtBlocksChanged.size(), 2);
        QCOMPARE(idsAtBlocksChanged.first(), firstId);
        QCOMPARE(idsAtBlocksChanged.last(), paper.paperId());
        QCOMPARE(cacheReady.count(), 1);
        QCOMPARE(cacheReady.first().first().toString(), paper.paperId());
        // Without automatic segmentation a paper without a cached split stays empty.
        QCOMPARE(paper.blockCount(), 0);
        QVERIFY(!paper.isExtracting());
    }

    void openingLeavesTheWindowThreadFree_data()
    {
        QTest::addColumn<int>("paragraphs");
        QTest::newRow("a short cached split") << 3;
        QTest::newRow("a long cached split") << 1500;
    }

    // Opening hands the document, the paper id and the cached split to the
    // thread pool and returns: an event posted as the paper starts loading
    // is served before any of them has arrived. They then arrive with the
    // signals of an open made at once, in their order, and the document
    // lives on this thread, with every object it holds.
    void openingLeavesTheWindowThreadFree()
    {
        QFETCH(int, paragraphs);
        const BlockList split = largeSplit().mid(0, paragraphs);
        writeCache(m_first, split);
        PaperController paper;
        paper.setAutoSegment(true);
        SignalLog log(&paper);
        bool loadedAtEvent = true;
        connect(&paper, &PaperController::statusChanged, this, [&] {
            if (paper.status() != PaperController::Loading)
                return;
            QMetaObject::invokeMethod(
                this,
                [&] {
                    log.names.append(QStringLiteral("event"));
                    loadedAtEvent = paper.document() || !paper.paperId().isEmpty() || paper.blockCount() > 0;
                },
                Qt::QueuedConnection);
        });
        paper.openPdf(QUrl::fromLocalFile(m_first));
        QCOMPARE(paper.status(), PaperController::Loading);
        QCOMPARE(paper.blockCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(paper.status(), PaperController::Ready, TestWaits::SlowMs);
        QCOMPARE(log.names,
            (QStringList { "source", "password", "blocks", "status", "event", "cacheReady", "blocks", "status" }));
        QVERIFY(!loadedAtEvent);
        QCOMPARE(texts(paper.blocks()->blocks()), texts(split));
        QVERIFY(!paper.isExtracting());
        QVERIFY(paper.cache()->isLoaded());
        QVERIFY(paper.cache()->isLocalWork());

        QPdfDocument *document = paper.document();
        QCOMPARE(document->pageCount(), 2);
        QCOMPARE(document->thread(), thread());
        const QList<QObject *> held = document->findChildren<QObject *>();
        QVERIFY(!held.isEmpty());
        for (const QObject *object : held)
            QVERIFY2(object->thread() == thread(), object->metaObject()->className());
        QVERIFY(!paper.renderPage(1, 300).isNull());
    }

    // What the reader did while a paper was still loading wins over that
    // paper's opening: nothing of it (document, id, split) shows in the
    // paper shown afterwards.
    // Also once its page is shown and its paragraphs are still to follow.
    void lateOpeningIsDropped_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("pageShown");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("showsSecond");
        QTest::newRow("another paper opened") << "open second" << false << int(PaperController::Ready) << true;
        QTest::newRow("paper closed") << "clear" << false << int(PaperController::Empty) << false;
        QTest::newRow("a file that fails to open") << "open missing" << false << int(PaperController::Error) << false;
        QTest::newRow("another paper opened after the page")
            << "open second" << true << int(PaperController::Ready) << true;
        QTest::newRow("paper closed after the page") << "clear" << true << int(PaperController::Empty) << false;
    }

    void lateOpeningIsDropped()
    {
        QFETCH(QString, then);
        QFETCH(bool, pageShown);
        QFETCH(int, status);
        QFETCH(bool, showsSecond);
        const BlockList split = largeSplit();
        writeCache(m_first, split);
        Block own;
        own.text = QStringLiteral("The second paper's only paragraph.");
        {
            BlockCache cache;
            cache.switchTo(paperIdForFile(m_second));
            cache.setBlocks({ own });
        }
        PaperController paper;
        QSignalSpy cacheReady(&paper, &PaperController::paperCacheReady);
        const auto leave = [&] {
            if (then == QLatin1String("clear")) {
                paper.clear();
            } else if (then == QLatin1String("open second")) {
                paper.openPdf(QUrl::fromLocalFile(m_second));
            } else {
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Paper: cannot open ")));
                paper.openPdf(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("nowhere.pdf"))));
            }
        };
        bool left = false;
        if (pageShown) {
            // Right after the turn that hands the viewer the first paper.
            connect(&paper, &PaperController::documentChanged, this, [&] {
                if (left || !paper.document() || paper.document()->pageCount() != 2)
                    return;
                left = true;
                QCOMPARE(paper.blockCount(), 0);
                QMetaObject::invokeMethod(this, leave, Qt::QueuedConnection);
            });
        }
        paper.openPdf(QUrl::fromLocalFile(m_first));
        QCOMPARE(paper.status(), PaperController::Loading);
        if (!pageShown)
            leave();
        else
            QTRY_VERIFY_WITH_TIMEOUT(left, TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(int(paper.status()), status, TestWaits::SlowMs);
        drainPoolWork();
        QCOMPARE(int(paper.status()), status);
        QCOMPARE(paper.paperId(), showsSecond ? paperIdForFile(m_second) : QString());
        QCOMPARE(texts(paper.blocks()->blocks()), showsSecond ? QStringList { own.text } : QStringList());
        QCOMPARE(paper.document() ? paper.document()->pageCount() : 0, showsSecond ? 1 : 0);
        for (const QList<QVariant> &announced : std::as_const(cacheReady))
            QVERIFY(announced.first().toString() != paperIdForFile(m_first));

        // The first paper opened again shows its split.
        openAndWait(paper, m_first);
        QCOMPARE(paper.status(), PaperController::Ready);
        QCOMPARE(paper.blockCount(), int(split.size()));
        QCOMPARE(paper.document()->pageCount(), 2);
    }

    void leavingAPaperWaitsForNoWorkerInThePdfLibrary_data()
    {
        QTest::addColumn<bool>("closedFirst");
        QTest::addColumn<bool>("openAnother");
        QTest::newRow("another paper opened") << false << true;
        QTest::newRow("paper closed") << false << false;
        // The closed paper's document is let go of as the next one opens.
        QTest::newRow("a paper opened after one was closed") << true << true;
    }

    // Another thread holds the PDF library busy (a paper loading) while the
    // reader leaves the open paper: the window's thread lets the paper's
    // document go without waiting for it, and serves its next event while
    // that thread still holds the library. The document is closed all the
    // same, and freed once nothing holds it.
    void leavingAPaperWaitsForNoWorkerInThePdfLibrary()
    {
        QFETCH(bool, closedFirst);
        QFETCH(bool, openAnother);
        PaperController paper;
        openAndWait(paper, m_first);
        QCOMPARE(paper.status(), PaperController::Ready);
        const QPointer<QPdfDocument> left = paper.document();
        QVERIFY(left);
        if (closedFirst) {
            paper.clear();
            drainPoolWork();
            QVERIFY(left);
        }

        QFile source(m_second);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        LibraryHold hold;
        const std::unique_ptr<QThread> worker(QThread::create([&] {
            GatedBuffer buffer(bytes, &hold);
            buffer.open(QIODevice::ReadOnly);
            QPdfDocument document;
            document.load(&buffer);
        }));
        worker->start();
        const auto joinWorker = qScopeGuard([&] {
            hold.gate.release();
            worker->wait();
        });
        QVERIFY(hold.holding.tryAcquire(1, TestWaits::SlowMs));

        // The window's next event opens the gate.
        QObject window;
        QMetaObject::invokeMethod(
            &window, [&] { hold.gate.release(); }, Qt::QueuedConnection);
        if (openAnother)
            paper.openPdf(QUrl::fromLocalFile(m_second));
        else
            paper.clear();
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), TestWaits::SlowMs);
        QVERIFY2(hold.openedInTime, "the window's thread waited for the PDF library while it let a paper go");

        if (openAnother) {
            QTRY_COMPARE_WITH_TIMEOUT(paper.status(), PaperController::Ready, TestWaits::SlowMs);
            QCOMPARE(paper.document()->pageCount(), 1);
            QCOMPARE(paper.document()->thread(), thread());
        } else {
            QCOMPARE(paper.status(), PaperController::Empty);
        }
        drainPoolWork();
        if (openAnother)
            QVERIFY(left.isNull());
        else
            QCOMPARE(left->status(), QPdfDocument::Status::Null);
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
        openAndWait(paper, path);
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
        QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 1, TestWaits::SlowMs);
        QCOMPARE(paper.status(), PaperController::Loading);
        paper.setPassword(QStringLiteral("wrong"));
        QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 2, TestWaits::SlowMs);
        // The same wrong password once more must not leave the paper waiting.
        paper.setPassword(QStringLiteral("wrong"));
        QCOMPARE(asked.count(), 3);
        // A password replaced while it was being tried is not asked for
        // again once its answer comes.
        paper.setPassword(QStringLiteral("also wrong"));
        paper.setPassword(QStringLiteral("secret"));
        QTRY_COMPARE_WITH_TIMEOUT(paper.status(), PaperController::Ready, TestWaits::SlowMs);
        drainPoolWork();
        QCOMPARE(asked.count(), 3);
        QCOMPARE(paper.status(), PaperController::Ready);
        QCOMPARE(paper.document()->pageCount(), 1);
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
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), TestWaits::SlowMs);
            const int before = paper.blockCount();
            QVERIFY(paper.blocks()->removeBlock(0));
            edited = paper.blockCount();
            QCOMPARE(edited, before - 1);
            paper.clear(); // inside the 800 ms debounce
        }
        PaperController reopened;
        openAndWait(reopened, m_first);
        QCOMPARE(reopened.blockCount(), edited);
    }

    // The reader's saved split, mended and with a paragraph hidden, in a
    // cache file that cannot be read as the paper opens: a fresh split is
    // shown, and the reader is told why and that it is not kept. Neither it
    // nor an edit of it is written over the file, also once the file can be
    // read again; opening the paper again shows the saved split.
    void unreadSavedSplitIsNotWrittenOver()
    {
        const QString pdf = m_dir.filePath(QStringLiteral("mended.pdf"));
        QFile::remove(pdf);
        QVERIFY(QFile::copy(m_first, pdf));
        Block mended;
        mended.text = QStringLiteral("One paragraph the reader mended from two pieces.");
        Block hidden = mended;
        hidden.id = hidden.ord = 1;
        hidden.text = QStringLiteral("A running header the reader hid.");
        hidden.sourceVisible = false;
        writeCache(pdf, { mended, hidden });
        const QString path = BlockCache().directory() + u'/' + paperIdForFile(pdf) + QStringLiteral(".json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        file.close();

        Settings settings;
        PaperController paper(&settings);
        paper.setAutoSegment(true);
        {
            const UnreadableFile unreadable(path, UnreadableFile::Cause::NoPermission);
            QVERIFY(unreadable.isActive());
            openAndWait(paper, pdf);
            QTRY_VERIFY_WITH_TIMEOUT(paper.blockCount() > 1 && !paper.isExtracting(), TestWaits::SlowMs);
            QVERIFY(paper.blocks()->removeBlock(0));
            QVERIFY(!paper.cache()->hasPendingWrite());
        }
        QSignalSpy told(&paper, &PaperController::noticeChanged);
        QCOMPARE(paper.notice(), freshSplitNotice(path));
        QVERIFY(paper.isShowingStandIn());
        QVERIFY(paper.blocks()->removeBlock(0));
        QVERIFY(!paper.cache()->hasPendingWrite());

        // The strip stays while the paper is open: a live switch of the
        // interface language reaches it, as the window installs the new
        // catalogue when the language changes.
        const QString english = paper.notice();
        Translators translators;
        connect(&settings, &Settings::uiLanguageChanged, this, [&] { translators.install(settings.uiLanguage()); });
        settings.setUiLanguage(QStringLiteral("zh_CN"));
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, TestWaits::SlowMs);
        QVERIFY2(paper.notice().startsWith(QStringLiteral("这篇论文已保存的段落无法从 ")), qPrintable(paper.notice()));
        QVERIFY(paper.notice().contains(QDir::toNativeSeparators(path)));
        settings.setUiLanguage(QStringLiteral("en"));
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 2, TestWaits::SlowMs);
        QCOMPARE(paper.notice(), english);
        paper.clear();
        QVERIFY(paper.notice().isEmpty());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), saved);
        file.close();

        PaperController again;
        again.setAutoSegment(true);
        openAndWait(again, pdf);
        QCOMPARE(texts(again.blocks()->blocks()), texts({ mended, hidden }));
        QVERIFY(!again.blocks()->blocks().last().sourceVisible);
        QVERIFY(again.notice().isEmpty());
        QVERIFY(!again.isShowingStandIn());
    }

    // The paper's split file is another user's after a run with sudo, or
    // read-only: two paragraphs the reader joins are kept beside it, the
    // strip names the file, whose it is and what to do, and the change is
    // announced for sharing. The next start shows the joined split, takes it
    // into the file once the file is hers again, and says nothing.
    void splitTheFileRefusesWaitsBesideIt_data()
    {
        QTest::addColumn<bool>("otherUser");
        QTest::newRow("another user's file") << true;
        QTest::newRow("read-only file") << false;
    }

    void splitTheFileRefusesWaitsBesideIt()
    {
        QFETCH(bool, otherUser);
        if (otherUser && ::geteuid() != 0)
            QSKIP("files cannot be given to another user here (the tests need root)");
        const QString pdf = m_dir.filePath(QStringLiteral("refused.pdf"));
        QFile::remove(pdf);
        QVERIFY(QFile::copy(m_first, pdf));
        Block one;
        one.text = QStringLiteral("One.");
        Block two = one;
        two.id = two.ord = 1;
        two.text = QStringLiteral("Two.");
        Block three = one;
        three.id = three.ord = 2;
        three.text = QStringLiteral("Three.");
        writeCache(pdf, { one, two, three });
        const QString path = BlockCache().directory() + u'/' + paperIdForFile(pdf) + QStringLiteral(".json");
        const QString held = path + QStringLiteral(".held");
        const QByteArray saved = bytesOf(path);
        QStringList joined;
        // Opened before: the paragraph file is read as it opens, whoever's it is.
        Settings settings;
        Translators translators;
        PaperController paper(&settings);
        openAndWait(paper, pdf);
        QCOMPARE(paper.blockCount(), 3);
        {
            if (otherUser)
                QVERIFY(OtherUser::give(path));
            const auto giveBack = qScopeGuard([&] {
                if (otherUser)
                    OtherUser::takeBack(path);
            });
            const UnwritableFile unwritable(path,
                otherUser
                    ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther
                    : QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
            QVERIFY(unwritable.isActive());
            QSignalSpy shared(paper.cache(), &BlockCache::contentChanged);
            QVERIFY(paper.blocks()->mergeWithNext(0));
            joined = texts(paper.blocks()->blocks());
            paper.cache()->flush();
            QCOMPARE(shared.size(), 1);
            QCOMPARE(bytesOf(path), saved);
            QVERIFY(QFile::exists(held));
            const QString said = paper.notice();
            const QString obstacle = otherUser
                ? QStringLiteral("It belongs to the user %1 (perhaps since a run with sudo), and only that user may "
                                 "change it: give it back to your user with sudo chown %2 \"%3\".")
                      .arg(OtherUser::name(path), QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name), path)
                : QStringLiteral("It is read-only: make it writable with chmod u+w \"%1\".").arg(path);
            QVERIFY2(
                said.startsWith(QStringLiteral("The paragraphs of this paper could not be saved to %1 (").arg(path)),
                qPrintable(said));
            QVERIFY2(said.endsWith(QStringLiteral("They are kept beside that file, and join it once it can be "
                                                  "written again. ")
                         + obstacle),
                qPrintable(said));
            QSignalSpy told(&paper, &PaperController::noticeChanged);
            connect(&settings, &Settings::uiLanguageChanged, this, [&] { translators.install(settings.uiLanguage()); });
            settings.setUiLanguage(QStringLiteral("zh_CN"));
            QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty(), TestWaits::SlowMs);
            QVERIFY2(
                paper.notice().startsWith(QStringLiteral("这篇论文的段落无法保存到 ")), qPrintable(paper.notice()));
            settings.setUiLanguage(QStringLiteral("en"));
            QTRY_COMPARE_WITH_TIMEOUT(paper.notice(), said, TestWaits::SlowMs);
        }
        QCOMPARE(bytesOf(path), saved);

        PaperController again;
        openAndWait(again, pdf);
        QCOMPARE(texts(again.blocks()->blocks()), joined);
        QVERIFY(again.notice().isEmpty());
        again.cache()->flush();
        QVERIFY(!QFile::exists(held));
        QCOMPARE(texts(BlockCache::readFile(again.cache()->directory(), paperIdForFile(pdf)).content.blocks), joined);
    }

    // While the saved split cannot be read, the notice says what the list
    // shows: no paragraphs yet, then the fresh split once the reader (or
    // automatic splitting) has segmented the paper, and each time the list
    // changes between the two, it is announced.
    void unreadSplitNoticeFollowsTheList_data()
    {
        QTest::addColumn<bool>("autoSegment");
        QTest::newRow("the reader segments") << false;
        QTest::newRow("automatic splitting") << true;
    }
    void unreadSplitNoticeFollowsTheList()
    {
        QFETCH(bool, autoSegment);
        const QString pdf = m_dir.filePath(QStringLiteral("unread.pdf"));
        QFile::remove(pdf);
        QVERIFY(QFile::copy(m_first, pdf));
        Block saved;
        saved.text = QStringLiteral("The reader's own paragraph.");
        writeCache(pdf, { saved });
        const QString path = BlockCache().directory() + u'/' + paperIdForFile(pdf) + QStringLiteral(".json");

        PaperController paper;
        paper.setAutoSegment(autoSegment);
        QStringList told;
        connect(&paper, &PaperController::noticeChanged, this, [&] { told << paper.notice(); });
        const UnreadableFile unreadable(path, UnreadableFile::Cause::NoPermission);
        QVERIFY(unreadable.isActive());
        openAndWait(paper, pdf);
        if (!autoSegment) {
            QCOMPARE(paper.blockCount(), 0);
            QVERIFY(!paper.isExtracting());
            QCOMPARE(told, QStringList { noSplitNotice(path) });
            paper.rebuildBlocks();
        }
        QTRY_VERIFY_WITH_TIMEOUT(paper.blockCount() > 0 && !paper.isExtracting(), TestWaits::SlowMs);
        QCOMPARE(told, (QStringList { noSplitNotice(path), freshSplitNotice(path) }));

        // Segmented again: the list empties while the split is made, and fills again.
        paper.rebuildBlocks();
        QCOMPARE(paper.notice(), noSplitNotice(path));
        QTRY_VERIFY_WITH_TIMEOUT(paper.blockCount() > 0 && !paper.isExtracting(), TestWaits::SlowMs);
        QCOMPARE(told.size(), 4);
        QCOMPARE(told.last(), freshSplitNotice(path));
        // An edit of the fresh split changes nothing of what the notice says.
        QVERIFY(paper.blocks()->removeBlock(0));
        QCOMPARE(told.size(), 4);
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
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(paper.cache()->filePath()), TestWaits::SlowMs);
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
        QCOMPARE(paper.structuredBlocksVerdict(paper.shownSplit()), PaperController::StructuredVerdict::Edited);
        Block block;
        block.text = QStringLiteral("A structured paragraph.");
        QVERIFY(!paper.applyStructuredBlocks(paper.paperId(), { block }));
        QCOMPARE(paper.blockCount(), blocks);
    }

    // One profile, two accounts: Ann signs in where Bob kept his mended
    // split, and asks for the paper to be segmented again; Bob signs in
    // before that split is made. It is Ann's: Bob's own stays, on screen and
    // in the file.
    void splitUnderWayStaysWithTheReaderWhoAskedForIt()
    {
        PaperController paper;
        openWithMendedSplit(paper, QStringLiteral("lab.pdf"), QStringLiteral("bob"));
        if (QTest::currentTestFailed())
            return;
        const QJsonArray bobs = BlockCache::blocksToJson(paper.cache()->blocks());

        QVERIFY(paper.cache()->setReader(QStringLiteral("ann")));
        QVERIFY(paper.showCachedBlocks());
        QCOMPARE(paper.blockCount(), 0);
        paper.rebuildBlocks();
        QVERIFY(paper.isExtracting());
        QVERIFY(paper.cache()->setReader(QStringLiteral("bob")));
        QVERIFY(paper.showCachedBlocks());
        QTRY_VERIFY_WITH_TIMEOUT(!paper.isExtracting(), TestWaits::SlowMs);
        QCOMPARE(BlockCache::blocksToJson(paper.blocks()->blocks()), bobs);
        QCOMPARE(BlockCache::blocksToJson(paper.cache()->blocks()), bobs);
    }

    // Ann asks for her split to be made again and Bob, who has none of this
    // paper, signs in before it is made: he gets a split of his own, made
    // as on opening the paper himself, and Ann's stays as it was.
    void splitUnderWayForALeavingReaderIsMadeAgainForTheNext()
    {
        PaperController paper;
        openWithMendedSplit(paper, QStringLiteral("lab2.pdf"), QStringLiteral("ann"));
        if (QTest::currentTestFailed())
            return;
        const qsizetype anns = paper.cache()->blocks().size();

        paper.rebuildBlocks();
        QVERIFY(paper.isExtracting());
        QVERIFY(paper.cache()->setReader(QStringLiteral("bob")));
        QVERIFY(paper.showCachedBlocks());
        QTRY_VERIFY_WITH_TIMEOUT(paper.blockCount() > 0 && !paper.isExtracting(), TestWaits::SlowMs);
        QCOMPARE(paper.blockCount(), anns + 1);
        QCOMPARE(paper.cache()->account(), QStringLiteral("bob"));
        QCOMPARE(paper.cache()->blocks().size(), anns + 1);
        QVERIFY(paper.cache()->setReader(QStringLiteral("ann")));
        QCOMPARE(paper.cache()->blocks().size(), anns);
    }

    void structuredBlocksRespectTranslations()
    {
        PaperController paper;
        openAndWait(paper, m_second);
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
        openAndWait(paper, path);
        QCoreApplication::removeTranslator(&translator);
        QCOMPARE(paper.errorString(), QStringLiteral("PDF 格式无效。"));
    }

    void answersAboutTheOpenPaper()
    {
        PaperController paper;
        openAndWait(paper, m_second);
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
        QTRY_VERIFY_WITH_TIMEOUT(!QSettings().contains(QStringLiteral("paper/lastUrl")), TestWaits::SlowMs);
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
            openAndWait(paper, m_first);
            openAndWait(paper, m_second);
            QCOMPARE(view->property("source").toUrl(), QUrl::fromLocalFile(m_second));
            paper.clear();
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Paper: cannot open broken-file")));
            openAndWait(paper, bad);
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
    // A copy of the first paper under name, opened with reader signed in,
    // split on opening and mended by hand (its first paragraph removed);
    // the split is saved.
    void openWithMendedSplit(PaperController &paper, const QString &name, const QString &reader)
    {
        const QString copy = m_dir.filePath(name);
        QFile::remove(copy);
        QVERIFY(QFile::copy(m_first, copy));
        paper.setAutoSegment(true);
        paper.cache()->setReader(reader);
        paper.openPdf(QUrl::fromLocalFile(copy));
        QTRY_VERIFY_WITH_TIMEOUT(paper.blockCount() > 1 && !paper.isExtracting(), TestWaits::SlowMs);
        QVERIFY(paper.blocks()->removeBlock(0));
        paper.cache()->flush();
    }

    QTemporaryDir m_dir;
    QString m_first;
    QString m_second;
};

QTEST_MAIN(TestPaperController)
#include "tst_papercontroller.moc"
