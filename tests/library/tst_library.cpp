/*
 * Builds folder trees in temporary directories and checks how Library opens them, walks them for
 * PDFs, caches the counts and ticks files. Walks land through the event loop, so a count of -1
 * means "not known yet", and a test lets settledCount or a QTRY macro spin the loop before it
 * relies on a number. Signal spies then tell whether a call announced a change or passed silently.
 * The state that outlasts a Library object is in QSettings, so the settings are reset before every
 * test function.
 */
#include "library/library.h"

#include "testsupport.h"
#include "testwaits.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// Makes the parent folders first, since opening a file for writing does not create them. The same
// PDF header goes into .txt files too, so a test that leaves those out shows that content alone
// does not make a PDF. A failed QVERIFY leaves only this helper, and the calling test runs on.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4\n");
}

QModelIndex indexOf(Library &lib, const QString &path)
{
    // The cast is unchecked: it holds only while Library hands out the file system model itself. A
    // proxy model put in between would make this undefined behaviour.
    return static_cast<QFileSystemModel *>(lib.model())->index(path);
}

// Waits until the folder's count is known, asking again after each landed scan
// as the pane does.
int settledCount(Library &lib, const QModelIndex &index)
{
    // The first ask comes before any waiting, so a count that is already cached returns without a
    // turn of the event loop.
    int count = lib.pdfCountUnder(index);
    QSignalSpy revisions(&lib, &Library::scanRevisionChanged);
    QElapsedTimer clock;
    clock.start();
    // A negative count means the scan has not landed. When time runs out the negative value is
    // returned, and the caller's QCOMPARE fails showing it.
    while (count < 0 && clock.elapsed() < TestWaits::SlowMs) {
        // The result is ignored on purpose: with or without a signal the count is asked for again,
        // so a missed signal costs at most about a second.
        revisions.wait(1000);
        count = lib.pdfCountUnder(index);
    }
    return count;
}

} // namespace

class TestLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Runs before each test function and each data row. Without it a Library built in one test
    // could reopen the folder remembered from the test before.
    void init() { TestSupport::resetSettingsFile(); }

    void openFolderIgnoresWhatIsNoFolder()
    {
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("a.pdf")));
        Library lib;
        // Checks the model's consistency through all the opening and closing below and reports a
        // breach as a test failure.
        QAbstractItemModelTester tester(lib.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(&lib, &Library::currentFolderChanged);

        // A file, a missing path and a URL that is not local are each refused without a signal and
        // leave no folder open.
        lib.openFolder(QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.pdf"))));
        lib.openFolder(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing"))));
        lib.openFolder(QUrl(QStringLiteral("https://example.org/folder")));
        QCOMPARE(changed.size(), 0);
        QVERIFY(!lib.rootIndex().isValid());
        // With no folder open the count is 0, not -1: there is no walk to wait for.
        QCOMPARE(lib.pdfCountUnder(QModelIndex()), 0);

        lib.openFolder(QUrl::fromLocalFile(dir.path()));
        // Opening the folder that is already open is not a change, so the two calls give one
        // signal.
        lib.openFolder(QUrl::fromLocalFile(dir.path()));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(lib.currentFolder(), dir.path());
        QVERIFY(lib.rootIndex().isValid());
        // A fresh QSettings object sees the value at once, because objects for the same settings
        // share their data within a process.
        QCOMPARE(QSettings().value(QStringLiteral("library/lastFolder")).toString(), dir.path());
        // A path without a scheme is taken as it is.
        QTemporaryDir other;
        lib.openFolder(QUrl(other.path()));
        QCOMPARE(lib.currentFolder(), other.path());

        lib.close();
        QCOMPARE(lib.currentFolder(), QString());
        // Closing removes the remembered folder, unlike merely destroying the Library.
        QVERIFY(!QSettings().contains(QStringLiteral("library/lastFolder")));
        // Three changes: the first folder, the switch to the other one, and the close.
        QCOMPARE(changed.size(), 3);
    }

    void lastFolderComesBackWhileItExists()
    {
        // Held by pointer so that reset() can delete the folder from disk in the middle of the
        // test.
        auto dir = std::make_unique<QTemporaryDir>();
        const QString path = dir->path();
        {
            Library lib;
            // The object is destroyed without close(), so the setting stays behind for the next
            // one to read in its constructor.
            lib.openFolder(QUrl::fromLocalFile(path));
        }
        {
            Library again;
            QCOMPARE(again.currentFolder(), path);
        }
        dir.reset();
        Library gone;
        QCOMPARE(gone.currentFolder(), QString());
        // A vanished folder is not opened, but the setting is kept, so the folder can come back
        // once it exists again.
        QCOMPARE(QSettings().value(QStringLiteral("library/lastFolder")).toString(), path);
    }

    void countsLandAfterTheScan()
    {
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("top.pdf")));
        touch(dir.filePath(QStringLiteral("paper.PDF")));
        touch(dir.filePath(QStringLiteral("notes.txt")));
        touch(dir.filePath(QStringLiteral("sub/one.pdf")));
        touch(dir.filePath(QStringLiteral("sub/deep/two.Pdf")));
        touch(dir.filePath(QStringLiteral("sub/deep/three.pdf")));
        touch(dir.filePath(QStringLiteral(".hidden/secret.pdf")));
        // A sibling whose name begins with another's.
        touch(dir.filePath(QStringLiteral("sub-2/four.pdf")));
        QDir().mkpath(dir.filePath(QStringLiteral("empty")));

        Library lib;
        QSignalSpy scanned(&lib, &Library::scanned);
        lib.openFolder(QUrl::fromLocalFile(dir.path()));
        // No event has been processed since the folder was opened, so no result can have landed.
        QCOMPARE(lib.pdfCountUnder(QModelIndex()), -1);
        // Six are top.pdf, paper.PDF, sub/one.pdf, two.Pdf, three.pdf and sub-2/four.pdf. The
        // suffix matches in any case; notes.txt and the hidden folder are left out.
        QCOMPARE(settledCount(lib, QModelIndex()), 6);
        QCOMPARE(scanned.first().first().toString(), Library::cleanPath(dir.path()));
        QVERIFY(!lib.scanTruncated(QModelIndex()));

        // A file's own index counts as one PDF, and the answer is there without waiting.
        QCOMPARE(lib.pdfCountUnder(indexOf(lib, dir.filePath(QStringLiteral("paper.PDF")))), 1);
        // Other files are not listed, so the pane never asks about them. (Asking
        // the model for a filtered file's index by path would list it.)
        const QModelIndex root = indexOf(lib, dir.path());
        // The model lists folders in the background, so its rows have to be waited for separately
        // from the count.
        QTRY_VERIFY_WITH_TIMEOUT(lib.model()->rowCount(root) == 5, TestWaits::SlowMs);
        QStringList listed;
        for (int row = 0; row < lib.model()->rowCount(root); ++row)
            listed << lib.model()->index(row, 0, root).data().toString();
        // Sorted here so that the comparison does not depend on the model's row order.
        listed.sort();
        QCOMPARE(listed,
            (QStringList { QStringLiteral("empty"), QStringLiteral("paper.PDF"), QStringLiteral("sub"),
                QStringLiteral("sub-2"), QStringLiteral("top.pdf") }));
        const QModelIndex upper = indexOf(lib, dir.filePath(QStringLiteral("paper.PDF")));
        QVERIFY(!lib.isDir(upper));
        QCOMPARE(lib.fileUrl(upper), QUrl::fromLocalFile(dir.filePath(QStringLiteral("paper.PDF"))));
        QCOMPARE(lib.localFile(lib.fileUrl(upper)), dir.filePath(QStringLiteral("paper.PDF")));
        QCOMPARE(lib.localFile(QUrl(QStringLiteral("https://example.org/a.pdf"))), QString());
        QCOMPARE(lib.pdfsUnderCached(indexOf(lib, dir.filePath(QStringLiteral("top.pdf")))),
            QStringList { dir.filePath(QStringLiteral("top.pdf")) });

        // A sub-folder is answered from the cached scan of the open folder on
        // the next turn of the event loop.
        const QModelIndex sub = indexOf(lib, dir.filePath(QStringLiteral("sub")));
        QCOMPARE(lib.pdfCountUnder(sub), -1);
        QTRY_COMPARE_WITH_TIMEOUT(lib.pdfCountUnder(sub), 3, TestWaits::SlowMs);
        // The list is in path order: "deep" sorts before "one.pdf", and "three" before "two".
        QCOMPARE(lib.pdfsUnderCached(sub),
            (QStringList { dir.filePath(QStringLiteral("sub/deep/three.pdf")),
                dir.filePath(QStringLiteral("sub/deep/two.Pdf")), dir.filePath(QStringLiteral("sub/one.pdf")) }));
        const QModelIndex deep = indexOf(lib, dir.filePath(QStringLiteral("sub/deep")));
        const QModelIndex sibling = indexOf(lib, dir.filePath(QStringLiteral("sub-2")));
        // Both folders are asked about before either answer is awaited, so two requests are
        // pending at once.
        QCOMPARE(lib.pdfCountUnder(deep), -1);
        QCOMPARE(lib.pdfCountUnder(sibling), -1);
        QTRY_COMPARE_WITH_TIMEOUT(lib.pdfCountUnder(deep), 2, TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(lib.pdfCountUnder(sibling), 1, TestWaits::SlowMs);
        // Paths have to be matched up to a separator: a bare prefix test for "sub" would also take
        // in sub-2/four.pdf and make the count above 4 instead of 3.
        QCOMPARE(lib.pdfsUnderCached(sibling), QStringList { dir.filePath(QStringLiteral("sub-2/four.pdf")) });
        // A folder without PDFs is walked, and its count is 0.
        QCOMPARE(settledCount(lib, indexOf(lib, dir.filePath(QStringLiteral("empty")))), 0);
        // Walked at once on the caller's thread when asked for the list.
        lib.close();
        // No event loop turn lies between opening and asking, so the list cannot come from a
        // background walk of this opening.
        lib.openFolder(QUrl::fromLocalFile(dir.path()));
        QCOMPARE(lib.pdfsUnder(indexOf(lib, dir.filePath(QStringLiteral("sub")))).size(), 3);
    }

    void walkStopsAtTheLimit_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<bool>("truncated");
        QTest::newRow("one below the limit") << Library::MaxPdfsPerScan - 1 << false;
        QTest::newRow("exactly the limit") << Library::MaxPdfsPerScan << false;
        QTest::newRow("one past the limit") << Library::MaxPdfsPerScan + 1 << true;
    }
    // Only more PDFs than the limit make the count "more than" it; the count
    // then stops at the limit.
    void walkStopsAtTheLimit()
    {
        QFETCH(int, files);
        QFETCH(bool, truncated);
        // std::min needs both arguments of one type, hence the cast. One file past the limit gives
        // a count equal to the limit, with the truncated flag set.
        const int counted = std::min(files, int(Library::MaxPdfsPerScan));
        QTemporaryDir dir;
        for (int i = 0; i < files; ++i) {
            // A thousand files go into each folder, so i = 2500 gives d2/p2500.pdf. The files stay
            // empty and are counted all the same.
            QFile f(dir.filePath(QStringLiteral("d%1/p%2.pdf").arg(i / 1000).arg(i)));
            // The first file of each thousand creates the folder, which must exist before the open
            // below.
            if (i % 1000 == 0)
                QDir().mkpath(QFileInfo(f).path());
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // First the walk on its own, called directly and without a cancel flag; the same numbers
        // must then come out of Library's background scan.
        const Library::Scan scan = Library::scanFolderForPdfs(dir.path(), 0, nullptr);
        QCOMPARE(scan.truncated, truncated);
        QCOMPARE(scan.pdfs.size(), counted);

        Library lib;
        lib.openFolder(QUrl::fromLocalFile(dir.path()));
        QCOMPARE(settledCount(lib, QModelIndex()), counted);
        QCOMPARE(lib.scanTruncated(QModelIndex()), truncated);
        QCOMPARE(lib.pdfsUnderCached(QModelIndex()).size(), counted);
    }

    void linksAreNotFollowed()
    {
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("a/one.pdf")));
        touch(dir.filePath(QStringLiteral("outside/two.pdf")));
        // A loop back to the top, a link to a folder in the tree, a link to
        // a folder outside it, a link to a file and a dangling link.
        QVERIFY(QFile::link(dir.path(), dir.filePath(QStringLiteral("a/loop"))));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("again"))));
        QVERIFY(
            QFile::link(dir.filePath(QStringLiteral("outside/two.pdf")), dir.filePath(QStringLiteral("a/link.pdf"))));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(QStringLiteral("a/dangling.pdf"))));

        // The link to a file counts under its own path, the dangling one does not, and the loop is
        // not entered.
        const Library::Scan scan = Library::scanFolderForPdfs(dir.filePath(QStringLiteral("a")), 3, nullptr);
        QCOMPARE(scan.pdfs,
            (QStringList { dir.filePath(QStringLiteral("a/link.pdf")), dir.filePath(QStringLiteral("a/one.pdf")) }));
        // The number passed in comes back unchanged in the result.
        QCOMPARE(scan.generation, 3);
        QVERIFY(!scan.truncated && !scan.canceled);
        // Following "again" would list the two PDFs of "a" a second time and give 5.
        const Library::Scan whole = Library::scanFolderForPdfs(dir.path(), 0, nullptr);
        QCOMPARE(whole.pdfs.size(), 3); // a/link.pdf, a/one.pdf, outside/two.pdf

        // The flag is already set when the walk begins, so the result must report itself as
        // canceled.
        auto cancel = std::make_shared<std::atomic_bool>(true);
        QVERIFY(Library::scanFolderForPdfs(dir.path(), 0, cancel).canceled);
    }

    void changesDropCachedCounts()
    {
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("top.pdf")));
        touch(dir.filePath(QStringLiteral("sub/one.pdf")));
        touch(dir.filePath(QStringLiteral("sub/inner/two.pdf")));
        touch(dir.filePath(QStringLiteral("side/three.pdf")));
        Library lib;
        auto *model = static_cast<QFileSystemModel *>(lib.model());
        QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
        lib.openFolder(QUrl::fromLocalFile(dir.path()));
        const QModelIndex sub = indexOf(lib, dir.filePath(QStringLiteral("sub")));
        const QModelIndex inner = indexOf(lib, dir.filePath(QStringLiteral("sub/inner")));
        const QModelIndex side = indexOf(lib, dir.filePath(QStringLiteral("side")));
        // QFileSystemModel watches the folders it has listed. Unless "sub" is fetched, the file
        // added later would go unnoticed.
        model->fetchMore(sub);
        // The two rows are "inner" and one.pdf. The listing must be in before the folder is
        // changed.
        QTRY_VERIFY_WITH_TIMEOUT(lib.model()->rowCount(sub) == 2, TestWaits::SlowMs);
        // All four counts are cached first, so a -1 further down can only mean that a count was
        // dropped.
        QCOMPARE(settledCount(lib, QModelIndex()), 4);
        QCOMPARE(settledCount(lib, sub), 2);
        QCOMPARE(settledCount(lib, inner), 1);
        QCOMPARE(settledCount(lib, side), 1);

        QSignalSpy revisions(&lib, &Library::scanRevisionChanged);
        touch(dir.filePath(QStringLiteral("sub/new.pdf")));
        QVERIFY(revisions.wait(TestWaits::SlowMs));
        // The folder, its ancestors and its sub-folders are counted again;
        // a sibling keeps its count.
        QCOMPARE(lib.pdfCountUnder(side), 1);
        // Asked once, without waiting, to catch the dropped count before a new one lands.
        QCOMPARE(lib.pdfCountUnder(inner), -1);
        // The new file raises "sub" from 2 to 3 and the open folder from 4 to 5.
        QCOMPARE(settledCount(lib, sub), 3);
        QCOMPARE(settledCount(lib, QModelIndex()), 5);
    }

    // A folder's box shows whether none, some or all of its PDFs are ticked;
    // a PDF ticked elsewhere does not count for it.
    void folderBoxFollowsItsPdfs_data()
    {
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<int>("root");
        QTest::addColumn<int>("sub");
        QTest::addColumn<int>("file");
        // Stored as int because the data columns are int and are compared directly with what
        // tickState returns.
        const int off = Qt::Unchecked;
        const int some = Qt::PartiallyChecked;
        const int on = Qt::Checked;
        QTest::newRow("none") << QStringList() << off << off << off;
        // An absolute path is used as it stands; the relative names in the other rows are resolved
        // against the temporary folder in the test.
        QTest::newRow("elsewhere") << QStringList { QStringLiteral("/elsewhere/a.pdf") } << off << off << off;
        QTest::newRow("one file") << QStringList { QStringLiteral("a.pdf") } << some << off << on;
        // Both PDFs of "sub" are ticked, so its box is full, while the open folder has 2 of 3 and
        // is partial.
        QTest::newRow("a whole sub-folder")
            << QStringList { QStringLiteral("sub/c.pdf"), QStringLiteral("sub/deep/d.pdf") } << some << on << off;
        QTest::newRow("part of a sub-folder")
            << QStringList { QStringLiteral("sub/deep/d.pdf") } << some << some << off;
        QTest::newRow("all") << QStringList { QStringLiteral("a.pdf"), QStringLiteral("sub/c.pdf"),
            QStringLiteral("sub/deep/d.pdf") }
                             << on << on << on;
    }

    void folderBoxFollowsItsPdfs()
    {
        QFETCH(QStringList, ticked);
        QFETCH(int, root);
        QFETCH(int, sub);
        QFETCH(int, file);
        QTemporaryDir dir;
        for (const char *name : { "a.pdf", "notes.txt", "sub/c.pdf", "sub/deep/d.pdf" })
            touch(dir.filePath(QLatin1String(name)));
        Library lib;
        lib.openFolder(QUrl::fromLocalFile(dir.path()));
        const QString subPath = dir.filePath(QStringLiteral("sub"));
        // Both scans land before anything is ticked, so the folder states are compared against
        // known lists of 3 and 2 PDFs.
        QCOMPARE(settledCount(lib, QModelIndex()), 3);
        QCOMPARE(settledCount(lib, indexOf(lib, subPath)), 2);
        for (QString &path : ticked) {
            if (!path.startsWith(u'/'))
                path = dir.filePath(path);
        }
        lib.tickPaths(ticked, true);
        QCOMPARE(lib.tickState(dir.path(), true), root);
        QCOMPARE(lib.tickState(subPath, true), sub);
        QCOMPARE(lib.tickState(dir.filePath(QStringLiteral("a.pdf")), false), file);
        // A file that is no PDF stays unticked even in the row that ticks everything, and does not
        // keep the folder's box from being full.
        QCOMPARE(lib.tickState(dir.filePath(QStringLiteral("notes.txt")), false), int(Qt::Unchecked));
    }

    // A box ticks what its row stands for in one call, announced once; the
    // list keeps the order of the ticks, and what the disk no longer holds
    // no longer counts for a folder.
    void tickingAFolderIsOneChange()
    {
        QTemporaryDir dir;
        for (const char *name : { "a.pdf", "b.pdf", "sub/c.pdf", "sub/d.pdf", "big/scan.txt" })
            touch(dir.filePath(QLatin1String(name)));
        Library lib;
        QSignalSpy changed(&lib, &Library::ticksChanged);
        lib.openFolder(QUrl::fromLocalFile(dir.path()));
        const QString sub = dir.filePath(QStringLiteral("sub"));
        // Nothing to tick before the folder's walk has landed.
        lib.tick(sub, true, true);
        QCOMPARE(lib.tickedCount(), 0);
        QCOMPARE(changed.size(), 0);
        // The early tick was dropped, not queued: the walks land here, and the later signal counts
        // include nothing from it.
        QCOMPARE(settledCount(lib, QModelIndex()), 4);
        QCOMPARE(settledCount(lib, indexOf(lib, sub)), 2);

        lib.tick(dir.filePath(QStringLiteral("b.pdf")), false, true);
        lib.tick(sub, true, true);
        QCOMPARE(changed.size(), 2);
        // Neither call changes the list: the PDFs of "sub" are already ticked, and scan.txt is no
        // PDF. So no signal follows.
        lib.tick(sub, true, true);
        lib.tick(dir.filePath(QStringLiteral("big/scan.txt")), false, true);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(lib.tickedPaths(),
            QStringList({ dir.filePath(QStringLiteral("b.pdf")), dir.filePath(QStringLiteral("sub/c.pdf")),
                dir.filePath(QStringLiteral("sub/d.pdf")) }));
        QCOMPARE(lib.tickState(dir.path(), true), int(Qt::PartiallyChecked));
        // Three of the four PDFs are ticked already, so only a.pdf is added, at the end of the
        // list; the others keep their places.
        lib.tick(dir.path(), true, true);
        QCOMPARE(changed.size(), 3);
        QCOMPARE(lib.tickedCount(), 4);
        QCOMPARE(lib.tickState(dir.path(), true), int(Qt::Checked));
        QCOMPARE(lib.tickedPaths().constLast(), dir.filePath(QStringLiteral("a.pdf")));

        // Unticked, a folder's PDFs go together; its sibling stays ticked.
        lib.tick(sub, true, false);
        QCOMPARE(changed.size(), 4);
        // b.pdf and a.pdf remain.
        QCOMPARE(lib.tickedCount(), 2);
        QCOMPARE(lib.tickState(sub, true), int(Qt::Unchecked));
        QCOMPARE(lib.tickState(dir.path(), true), int(Qt::PartiallyChecked));

        // A ticked PDF deleted stays ticked, but its folder counts only what
        // it holds now.
        lib.tick(dir.filePath(QStringLiteral("sub/d.pdf")), false, true);
        QCOMPARE(lib.tickState(sub, true), int(Qt::PartiallyChecked));
        // The folder is listed, as when shown: a change in it is heard.
        static_cast<QFileSystemModel *>(lib.model())->fetchMore(indexOf(lib, sub));
        QTRY_COMPARE_WITH_TIMEOUT(lib.model()->rowCount(indexOf(lib, sub)), 2, TestWaits::SlowMs);
        QSignalSpy revisions(&lib, &Library::scanRevisionChanged);
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("sub/d.pdf"))));
        QVERIFY(revisions.wait(TestWaits::SlowMs));
        QCOMPARE(settledCount(lib, indexOf(lib, sub)), 1);
        // Only c.pdf is left on disk and it is not ticked, so the box is empty, although d.pdf is
        // still among the three ticked paths.
        QCOMPARE(lib.tickState(sub, true), int(Qt::Unchecked));
        QCOMPARE(lib.tickedCount(), 3);

        lib.clearTicks();
        lib.clearTicks();
        QCOMPARE(lib.tickedCount(), 0);
        // Four signals up to the unticking, one for d.pdf and one for the first clear. The
        // deletion and the second clear, on an empty list, add none.
        QCOMPARE(changed.size(), 6);
    }

    void switchingFoldersDiscardsTheRunningWalk()
    {
        QTemporaryDir first;
        // Thousands of files over 30 folders give the first walk enough work to be overtaken by
        // the switch.
        for (int i = 0; i < 3000; ++i)
            touch(first.filePath(QStringLiteral("f%1/p%2.pdf").arg(i / 100).arg(i)));
        QTemporaryDir second;
        touch(second.filePath(QStringLiteral("only.pdf")));
        Library lib;
        QSignalSpy scanned(&lib, &Library::scanned);
        lib.openFolder(QUrl::fromLocalFile(first.path()));
        QTest::qWait(0); // the walk of the first folder starts
        lib.openFolder(QUrl::fromLocalFile(second.path()));
        QCOMPARE(settledCount(lib, QModelIndex()), 1);
        // No result for the first folder may have been announced. as_const keeps the loop from
        // detaching the spy's list.
        for (const QList<QVariant> &args : std::as_const(scanned))
            QVERIFY(!args.first().toString().startsWith(first.path()));
    }
};

// Supplies main() with an application object, which the event loop waits above need. The moc file
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestLibrary)
#include "tst_library.moc"
