/*
 * Checks the tab row against a real paper controller, real PDF files and the settings store:
 * opening, closing, naming, restoring a session and switching during a load. Each test builds a
 * PaperController and a Tabs that drives it, then compares the row, the active index, the paper
 * shown and what was stored. Stored values change a moment after an action, or when the Tabs
 * object is destroyed, so tests either wait for them or end a block first. A second Tabs built on
 * the same store stands for the next start of the program.
 */
#include "app/tabs.h"
#include "core/jsonsettingsformat.h"
#include "core/paperid.h"
#include "paper/papercontroller.h"
#include "pdffixtures.h"
#include "testwaits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPdfDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

// The PDF files are shared by the tests, while the settings are cleared between them, so a test
// may add files to the folder but must leave the shared three in place.
class TestTabs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before the first QSettings() of the run, which init() makes. A failed check
        // in this function makes Qt Test skip the tests, so none runs without its papers.
        configureSettingsStore();
        QVERIFY(m_dir.isValid());
        for (const char *name : { "a.pdf", "b.pdf", "c.pdf" }) {
            const QString path = m_dir.filePath(QLatin1String(name));
            QVERIFY(PdfFixtures::writeTextPdf(path, PdfFixtures::twoColumnDocument(1)));
            m_urls.append(QUrl::fromLocalFile(path));
        }
    }

    // Runs before each test and each data row. Without it, a row stored by one test would be
    // restored by the next, and checks that a key is still absent would fail.
    void init() { QSettings().clear(); }

    void followsTheOpenPaper()
    {
        // The controller is declared before the tabs that point to it, so it is destroyed after
        // them and is still there while Tabs ends. The other tests keep the same order.
        PaperController paper;
        Tabs tabs(&paper);
        for (const QUrl &url : std::as_const(m_urls))
            tabs.openPaper(url);
        QCOMPARE(tabs.count(), 3);
        // Opening a paper also activates its tab, so after three openings the last one, index 2,
        // is active.
        QCOMPARE(tabs.activeIndex(), 2);
        // The settings file is written a moment after the clicks, not in them.
        QVERIFY(!QSettings().contains(QStringLiteral("tabs/urls")));
        QTRY_COMPARE_WITH_TIMEOUT(QSettings().value(QStringLiteral("tabs/active"), -1).toInt(), 2, TestWaits::SlowMs);
        // The spy starts after the three openings, so it counts only what follows. Opening a paper
        // that already has a tab must move the active index from 2 to 0 without adding a tab or
        // reporting a changed row.
        QSignalSpy changed(&tabs, &Tabs::tabsChanged);
        tabs.openPaper(m_urls.at(0));
        QCOMPARE(tabs.count(), 3);
        QCOMPARE(tabs.activeIndex(), 0);
        QCOMPARE(changed.count(), 0);
        // The value 2 was seen in the store above, so reading 0 here proves a second write and not
        // a missing key, which would also read as 0.
        QTRY_COMPARE_WITH_TIMEOUT(QSettings().value(QStringLiteral("tabs/active")).toInt(), 0, TestWaits::SlowMs);

        // Clearing the controller directly, not through Tabs, must leave the row as it is with no
        // tab active.
        paper.clear();
        QCOMPARE(tabs.count(), 3);
        QCOMPARE(tabs.activeIndex(), -1);
    }

    void closingPicksTheNextActiveTab_data()
    {
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("closed");
        QTest::addColumn<int>("expectedActive");
        QTest::addColumn<int>("expectedOpen"); // index into the remaining tabs, -1 when none is open
        // The row is a, b, c. Closing c while it is active leaves a, b, and with no tab to its
        // right the one on its left, b at index 1, takes over.
        QTest::newRow("active last") << 2 << 2 << 1 << 1;
        // Closing b leaves a, c. The active index stays 1 but now means c, the right-hand
        // neighbour that moved into the gap.
        QTest::newRow("active middle") << 1 << 1 << 1 << 1;
        // Closing a shifts c from index 2 to 1. The same paper stays active under a smaller index,
        // so it must not be opened again.
        QTest::newRow("before active") << 2 << 0 << 1 << 1;
        QTest::newRow("after active") << 0 << 2 << 0 << 0;
    }

    void closingPicksTheNextActiveTab()
    {
        QFETCH(int, active);
        QFETCH(int, closed);
        QFETCH(int, expectedActive);
        QFETCH(int, expectedOpen);
        PaperController paper;
        Tabs tabs(&paper);
        for (const QUrl &url : std::as_const(m_urls))
            tabs.openPaper(url);
        tabs.activatePaper(active);
        // Both spies are made after the row is set up and the tab chosen, so they count only what
        // closing causes.
        QSignalSpy opened(&paper, &PaperController::pdfSourceChanged);
        QSignalSpy closedSpy(&tabs, &Tabs::paperClosed);
        // Taken before closing, because afterwards the same index names another tab or none.
        const QUrl closedUrl = tabs.urlAt(closed);
        tabs.closePaper(closed);
        QCOMPARE(tabs.count(), 2);
        QCOMPARE(tabs.activeIndex(), expectedActive);
        QCOMPARE(paper.pdfSource(), tabs.urlAt(expectedOpen));
        // The paper shown changes once when its own tab is closed, and not at all when another tab
        // goes, even if the active index shifts.
        QCOMPARE(opened.count(), closed == active ? 1 : 0);
        QCOMPARE(closedSpy.count(), 1);
        QCOMPARE(closedSpy.first().first().toUrl(), closedUrl);
    }

    void closingTheLastTabClearsThePaper()
    {
        PaperController paper;
        Tabs tabs(&paper);
        tabs.openPaper(m_urls.at(0));
        QSignalSpy closed(&tabs, &Tabs::paperClosed);
        tabs.closePaper(0);
        QCOMPARE(tabs.activeIndex(), -1);
        QCOMPARE(paper.status(), PaperController::Empty);
        QCOMPARE(closed.count(), 1);
    }

    void closeOthersAndCloseAll()
    {
        PaperController paper;
        Tabs tabs(&paper);
        for (const QUrl &url : std::as_const(m_urls))
            tabs.openPaper(url);
        QSignalSpy opened(&paper, &PaperController::pdfSourceChanged);
        QSignalSpy closed(&tabs, &Tabs::paperClosed);
        // The third paper was active, so keeping only the first changes the paper once and reports
        // two closed tabs.
        tabs.closeOthers(0);
        QCOMPARE(tabs.count(), 1);
        QCOMPARE(tabs.activeIndex(), 0);
        QCOMPARE(paper.pdfSource(), m_urls.at(0));
        QCOMPARE(opened.count(), 1);
        QCOMPARE(closed.count(), 2);
        // With a single tab left there is nothing to close, so the count of closed papers must
        // stay at 2; closeAll() then brings it to 3.
        tabs.closeOthers(0);
        QCOMPARE(closed.count(), 2);
        tabs.closeAll();
        QCOMPARE(tabs.count(), 0);
        QCOMPARE(paper.status(), PaperController::Empty);
        QCOMPARE(closed.count(), 3);
    }

    void namesTabs_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("resolved");
        QTest::addColumn<QString>("expected");
        const QString hex64(64, QLatin1Char('a'));
        QTest::newRow("plain") << "paper.pdf"
                               << ""
                               << "paper.pdf";
        // An answer of nothing but spaces counts as no title, so the file name is used; the next
        // row shows that a real title is trimmed.
        QTest::newRow("blank resolver answer") << "paper.pdf"
                                               << "   "
                                               << "paper.pdf";
        QTest::newRow("library title") << "paper.pdf"
                                       << " Attention "
                                       << "Attention";
        // A file name of 64 hex digits tells a reader nothing, so a fixed text replaces it, in
        // lower or upper case. A name of 31 such digits is kept as it is.
        QTest::newRow("checksum") << hex64 + ".pdf"
                                  << ""
                                  << "Untitled paper";
        QTest::newRow("upper-case checksum") << hex64.toUpper() + ".pdf"
                                             << ""
                                             << "Untitled paper";
        QTest::newRow("31 hex digits") << QString(31, QLatin1Char('b')) + ".pdf"
                                       << "" << QString(31, QLatin1Char('b')) + ".pdf";
    }

    void namesTabs()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, resolved);
        QFETCH(QString, expected);
        const QString path = m_dir.filePath(fileName);
        QVERIFY(PdfFixtures::writeTextPdf(path, PdfFixtures::twoColumnDocument(1)));
        PaperController paper;
        Tabs tabs(&paper);
        // The resolver captures the local string by reference, which holds because that string is
        // declared before the tabs and outlives them.
        tabs.setTitleResolver([&](const QUrl &) { return resolved; });
        tabs.openPaper(QUrl::fromLocalFile(path));
        QCOMPARE(tabs.nameAt(0), expected);
        // An index past the end of the row gives an empty name instead of failing.
        QCOMPARE(tabs.nameAt(5), QString());
    }

    // A file deleted since gives no tab; a file an older version stored
    // twice in the row gives one.
    void restoresTheRowAndDropsGoneFiles_data()
    {
        QTest::addColumn<bool>("storedTwice");
        QTest::newRow("the active tab's file deleted") << false;
        QTest::newRow("the active tab's file stored twice") << true;
    }

    void restoresTheRowAndDropsGoneFiles()
    {
        QFETCH(bool, storedTwice);
        if (storedTwice) {
            // The row a, b, a with index 2 active becomes a, b. The active entry was the second a,
            // so the index has to follow it to the remaining a, at 0.
            QSettings().setValue(QStringLiteral("tabs/urls"),
                QStringList { m_urls.at(0).toString(), m_urls.at(1).toString(), m_urls.at(0).toString() });
            QSettings().setValue(QStringLiteral("tabs/active"), 2);
        } else {
            // The file is deleted but its folder stays, which marks it as gone and not merely out
            // of reach. The row a, gone, b with index 1 active becomes a, b with index 0 active,
            // the tab to the left.
            const QString gone = m_dir.filePath(QStringLiteral("gone.pdf"));
            QVERIFY(PdfFixtures::writeTextPdf(gone, PdfFixtures::twoColumnDocument(1)));
            {
                PaperController paper;
                Tabs tabs(&paper);
                tabs.openPaper(m_urls.at(0));
                tabs.openPaper(QUrl::fromLocalFile(gone));
                tabs.openPaper(m_urls.at(1));
                tabs.activatePaper(1);
            }
            QVERIFY(QFile::remove(gone));
        }
        PaperController paper;
        Tabs tabs(&paper);
        QVERIFY(tabs.restoreSession());
        QCOMPARE(tabs.count(), 2);
        QCOMPARE(tabs.activeIndex(), 0);
        QCOMPARE(paper.pdfSource(), m_urls.at(0));
        // The shortened row must also replace the stored one, so the dropped entry does not return
        // at the next start.
        QTRY_COMPARE_WITH_TIMEOUT(QSettings().value(QStringLiteral("tabs/urls")).toStringList().size(), 2, TestWaits::SlowMs);
    }

    // A tab on a drive that is not mounted at the next start (its folder is
    // missing, or may not be looked into) stays in the stored row and comes
    // back in its place, active if it was, once the file is there again.
    void aTabOutOfReachComesBackWithItsFile_data()
    {
        QTest::addColumn<bool>("wasActive");
        QTest::addColumn<bool>("unreadable"); // the folder is there but closed, else moved away
        QTest::addColumn<bool>("otherChosen"); // the reader picks another tab meanwhile
        QTest::newRow("active, folder moved away") << true << false << false;
        QTest::newRow("not active, folder moved away") << false << false << false;
        QTest::newRow("active, folder closed") << true << true << false;
        QTest::newRow("active, another tab chosen meanwhile") << true << false << true;
    }

    void aTabOutOfReachComesBackWithItsFile()
    {
        QFETCH(bool, wasActive);
        QFETCH(bool, unreadable);
        QFETCH(bool, otherChosen);
        QTemporaryDir mount;
        QVERIFY(mount.isValid());
        // The papers lie one folder below the one that is renamed, so both the file's folder and
        // that folder's parent are missing, as with an unmounted drive.
        const QString drive = mount.filePath(QStringLiteral("drive"));
        const QString folder = drive + QStringLiteral("/papers");
        const QUrl away = runWithATabIn(folder, wasActive);
        QVERIFY(!away.isEmpty());
        const QStringList row { m_urls.at(0).toString(), away.toString(), m_urls.at(1).toString() };
        QCOMPARE(QSettings().value(QStringLiteral("tabs/urls")).toStringList(), row);

        if (unreadable) {
            // Without the read and execute rights the folder still exists but files in it cannot
            // be looked up. A user such as root is not held by the mode, so the row is skipped
            // when the file can still be seen.
            QVERIFY(QFile::setPermissions(folder, QFileDevice::WriteOwner));
            if (QFileInfo::exists(away.toLocalFile()))
                QSKIP("This user reads folders whatever their mode says.");
        } else {
            QVERIFY(QDir().rename(drive, drive + QStringLiteral(".away")));
        }
        {
            PaperController paper;
            Tabs tabs(&paper);
            QVERIFY(tabs.restoreSession());
            QCOMPARE(tabs.count(), 2);
            QCOMPARE(tabs.urlAt(0), m_urls.at(0));
            QCOMPARE(tabs.urlAt(1), m_urls.at(1));
            // The held tab is left out of the visible row a, b. If it was active, its left
            // neighbour a stands in at 0; otherwise b stays active, now at index 1 instead of 2.
            QCOMPARE(tabs.activeIndex(), wasActive ? 0 : 1);
            QCOMPARE(paper.pdfSource(), tabs.urlAt(tabs.activeIndex()));
            // Said once, with the file's place.
            QVERIFY2(tabs.notice().contains(QStringLiteral("d.pdf")), qPrintable(tabs.notice()));
            QVERIFY2(tabs.notice().contains(QDir::toNativeSeparators(folder)), qPrintable(tabs.notice()));
            if (otherChosen)
                tabs.activatePaper(1);
        }
        QCOMPARE(QSettings().value(QStringLiteral("tabs/urls")).toStringList(), row);
        QCOMPARE(QSettings().value(QStringLiteral("tabs/active")).toInt(), wasActive && !otherChosen ? 1 : 2);

        if (unreadable)
            QVERIFY(QFile::setPermissions(
                folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        else
            QVERIFY(QDir().rename(drive + QStringLiteral(".away"), drive));
        PaperController paper;
        Tabs tabs(&paper);
        QVERIFY(tabs.restoreSession());
        QCOMPARE(tabs.count(), 3);
        QCOMPARE(tabs.urlAt(1), away);
        QCOMPARE(tabs.activeIndex(), wasActive && !otherChosen ? 1 : 2);
        QCOMPARE(paper.pdfSource(), tabs.urlAt(tabs.activeIndex()));
        QCOMPARE(tabs.notice(), QString());
    }

    // Only out of reach: with nothing else to show, the row is still kept
    // for the start that finds the file, and the reader is told.
    void aRowOnlyOutOfReachIsKept()
    {
        // The folder "unmounted" is never made, so the file counts as out of reach; a missing file
        // in an existing folder would count as deleted.
        const QString missing = m_dir.filePath(QStringLiteral("unmounted/p.pdf"));
        const QStringList stored { QUrl::fromLocalFile(missing).toString() };
        QSettings().setValue(QStringLiteral("tabs/urls"), stored);
        QSettings().setValue(QStringLiteral("tabs/active"), 0);
        {
            PaperController paper;
            Tabs tabs(&paper);
            QVERIFY(!tabs.restoreSession());
            QVERIFY(tabs.notice().contains(QStringLiteral("p.pdf")));
            // A paper opened now joins the row; the held one keeps its place.
            tabs.openPaper(m_urls.at(2));
            QCOMPARE(tabs.count(), 1);
        }
        QCOMPARE(QSettings().value(QStringLiteral("tabs/urls")).toStringList(),
            (QStringList { stored.first(), m_urls.at(2).toString() }));
    }

    // The drive comes back while the program runs and the reader opens the
    // held tab's file by hand: it is one tab, now and at the next start, and
    // no longer said to be out of reach.
    void aHeldTabOpenedByHandIsOneTab_data()
    {
        QTest::addColumn<bool>("wasActive");
        QTest::newRow("it was the active tab") << true;
        QTest::newRow("another tab was active") << false;
    }

    void aHeldTabOpenedByHandIsOneTab()
    {
        QFETCH(bool, wasActive);
        QTemporaryDir mount;
        QVERIFY(mount.isValid());
        const QString drive = mount.filePath(QStringLiteral("drive"));
        const QUrl away = runWithATabIn(drive, wasActive);
        QVERIFY(!away.isEmpty());
        QVERIFY(QDir().rename(drive, drive + QStringLiteral(".away")));
        {
            PaperController paper;
            Tabs tabs(&paper);
            QVERIFY(tabs.restoreSession());
            QCOMPARE(tabs.count(), 2);
            QVERIFY(!tabs.notice().isEmpty());

            QVERIFY(QDir().rename(drive + QStringLiteral(".away"), drive));
            // Made after the restore, which sets the notice, so the single change counted is the
            // one that clears it.
            QSignalSpy noticeChanged(&tabs, &Tabs::noticeChanged);
            tabs.openPaper(away);
            QCOMPARE(tabs.count(), 3);
            QCOMPARE(tabs.urlAt(tabs.activeIndex()), away);
            QCOMPARE(noticeChanged.count(), 1);
            QCOMPARE(tabs.notice(), QString());
        }
        // The paper opened by hand goes to the end of the row, and its held place between the
        // other two is given up. Were both kept, the file would be stored twice.
        const QStringList row { m_urls.at(0).toString(), m_urls.at(1).toString(), away.toString() };
        QCOMPARE(QSettings().value(QStringLiteral("tabs/urls")).toStringList(), row);

        PaperController paper;
        Tabs tabs(&paper);
        QVERIFY(tabs.restoreSession());
        QCOMPARE(tabs.count(), 3);
        // Opening the paper made it active, so the next start shows it whichever tab was active in
        // the first run.
        QCOMPARE(tabs.urlAt(tabs.activeIndex()), away);
        QCOMPARE(tabs.notice(), QString());
    }

    // A web address, dropped or left in the store by an older version, never
    // becomes a tab.
    void refusesWebAddresses()
    {
        PaperController paper;
        Tabs tabs(&paper);
        tabs.openPaper(QUrl(QStringLiteral("https://127.0.0.1/paper.pdf")));
        QCOMPARE(tabs.count(), 0);
        QCOMPARE(paper.pdfSource(), QUrl());

        // The stored active index points at the refused address, so the one local paper left has
        // to become active in its place.
        QSettings().setValue(QStringLiteral("tabs/urls"),
            QStringList { QStringLiteral("https://127.0.0.1/paper.pdf"), m_urls.at(1).toString() });
        QSettings().setValue(QStringLiteral("tabs/active"), 0);
        QVERIFY(tabs.restoreSession());
        QCOMPARE(tabs.count(), 1);
        QCOMPARE(paper.pdfSource(), m_urls.at(1));
    }

    void switchesWhileLoadingShowTheLastTab_data()
    {
        QTest::addColumn<QList<int>>("switches");
        QTest::newRow("to the other tab and back") << QList<int> { 0, 1 };
        QTest::newRow("away, back and away again") << QList<int> { 0, 1, 0 };
        QTest::newRow("across all three") << QList<int> { 0, 2, 1 };
    }

    // Papers load away from the window's thread. Whatever the reader
    // switched through while they loaded, the paper shown, with its
    // document and its id, is the one of the tab shown last.
    void switchesWhileLoadingShowTheLastTab()
    {
        QFETCH(QList<int>, switches);
        // Each paper has its own number of pages, so that a document shown
        // in the wrong tab is seen.
        QList<QUrl> urls;
        for (int pages = 1; pages <= 3; ++pages) {
            const QString path = m_dir.filePath(QStringLiteral("pages-%1.pdf").arg(pages));
            if (!QFile::exists(path))
                QVERIFY(PdfFixtures::writeTextPdf(path, PdfFixtures::twoColumnDocument(pages)));
            urls.append(QUrl::fromLocalFile(path));
        }
        PaperController paper;
        Tabs tabs(&paper);
        for (const QUrl &url : std::as_const(urls))
            tabs.openPaper(url);
        // Waits until the third paper is fully loaded, so that the switches start from a settled
        // state and the loads that follow are their own.
        QTRY_COMPARE_WITH_TIMEOUT(paper.status(), PaperController::Ready, TestWaits::SlowMs);

        for (int index : std::as_const(switches))
            tabs.activatePaper(index);
        const int last = switches.last();
        QCOMPARE(tabs.activeIndex(), last);
        // No events are processed between the switches and this check, so the last load cannot
        // have been handed over yet.
        QCOMPARE(paper.status(), PaperController::Loading);
        QTRY_COMPARE_WITH_TIMEOUT(paper.status(), PaperController::Ready, TestWaits::SlowMs);
        // Openings left behind end, and are handed over, after this one.
        QThreadPool::globalInstance()->waitForDone();
        // Results of abandoned loads may still be queued for this thread. Delivering them now lets
        // a late one that wrongly replaces the paper show up in the checks below.
        QCoreApplication::processEvents();
        QCOMPARE(tabs.activeIndex(), last);
        QCOMPARE(paper.pdfSource(), urls.at(last));
        QCOMPARE(paper.paperId(), paperIdForFile(urls.at(last).toLocalFile()));
        // The paper at index n has n + 1 pages: after the switches 0, 2, 1 the document must have
        // 2 pages.
        QCOMPARE(paper.document()->pageCount(), last + 1);
    }

    void restoringNothingLeavesTheStoreAlone()
    {
        const QStringList stored { QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("none.pdf"))).toString() };
        QSettings().setValue(QStringLiteral("tabs/urls"), stored);
        PaperController paper;
        Tabs tabs(&paper);
        QVERIFY(!tabs.restoreSession());
        QCOMPARE(QSettings().value(QStringLiteral("tabs/urls")).toStringList(), stored);
        QCOMPARE(tabs.count(), 0);
    }

private:
    // A run whose row is the first paper, a paper "d.pdf" in folder, and the
    // second paper, with the one in folder active or the last one; answers
    // that paper's URL, or an empty one when it could not be written.
    QUrl runWithATabIn(const QString &folder, bool activeInFolder)
    {
        // An existing "d.pdf" is not expected: callers pass a folder inside a fresh temporary one,
        // which this function creates along with the file.
        const QUrl url = QUrl::fromLocalFile(folder + QStringLiteral("/d.pdf"));
        if (!QDir().mkpath(folder) || !PdfFixtures::writeTextPdf(url.toLocalFile(), PdfFixtures::twoColumnDocument(1)))
            return {};
        PaperController paper;
        Tabs tabs(&paper);
        tabs.openPaper(m_urls.at(0));
        tabs.openPaper(url);
        tabs.openPaper(m_urls.at(1));
        // The row reaches the store when the tabs are destroyed on return, so callers can read it
        // or move the folder at once without waiting.
        tabs.activatePaper(activeInFolder ? 1 : 2);
        return url;
    }

    QTemporaryDir m_dir;
    // Filled once in the order a, b, c, so an index here equals the tab index after they are
    // opened in turn into an empty row.
    QList<QUrl> m_urls;
};

// Supplies main() with the application object, which the timed waits and queued results need, and
// runs the private slots as tests.
QTEST_MAIN(TestTabs)
#include "tst_tabs.moc"
