/*
 * Checks how LayoutSettings keeps window layout, reading positions and the file chooser's folder
 * in QSettings. Debounced values are set, looked for in the store before or after the delay, and
 * read back through the object, while the immediate ones are expected there at once. The tests
 * open the default QSettings beside the object under test, so both sides share one store, which
 * main() names and init() empties. The chooser and changelog tests work on real folders and files
 * as well.
 */
#include "app/layoutsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include "testwaits.h"

class TestLayoutSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and before each data row, so a folder remembered
    // in one chooser row can't decide the next.
    void init()
    {
        QSettings().clear();
        QSettings().sync();
    }

    void paneWidthsAreWrittenOnceAfterTheDragStops()
    {
        LayoutSettings layout;
        // Written past the object, so 250 can be told from the fallback 220 and from the widths
        // still pending.
        QSettings().setValue(QStringLiteral("panes/toc/width"), 250);
        // Five calls, 280 to 300. The store must end at the last width, 300.
        for (int width = 280; width <= 300; width += 5)
            layout.setPaneWidth(QStringLiteral("toc"), width);
        // Pending widths are not consulted: the stored value is still served.
        QCOMPARE(layout.paneWidth(QStringLiteral("toc"), 220), 250);
        // No key exists for this pane, so the caller's fallback comes back.
        QCOMPARE(layout.paneWidth(QStringLiteral("chat"), 360), 360);
        QTRY_COMPARE_WITH_TIMEOUT(QSettings().value(QStringLiteral("panes/toc/width")).toInt(), 300, TestWaits::SlowMs);
        QCOMPARE(layout.paneWidth(QStringLiteral("toc"), 220), 300);

        // A zero width and an empty pane id must both be dropped, leaving 300 in place.
        layout.setPaneWidth(QStringLiteral("toc"), 0);
        layout.setPaneWidth(QString(), 100);
        // A wrong write would land only once the debounce has run out, so the check waits 50 ms
        // longer than that.
        QTest::qWait(LayoutSettings::WidthDebounceMs + 50);
        QCOMPARE(layout.paneWidth(QStringLiteral("toc"), 220), 300);
    }

    void readingPositionsServePendingValues()
    {
        LayoutSettings layout;
        layout.setReadingPosition(QStringLiteral("p1"), 512.5);
        QCOMPARE(layout.readingPosition(QStringLiteral("p1")), 512.5);
        // No event loop has run since the call, so no timer can have written yet: the 512.5 just
        // read came from memory.
        QVERIFY(!QSettings().contains(QStringLiteral("reading/p1")));
        QTRY_COMPARE_WITH_TIMEOUT(QSettings().value(QStringLiteral("reading/p1")).toDouble(), 512.5, TestWaits::SlowMs);
        QCOMPARE(layout.readingPosition(QString()), 0.0);
    }

    void pendingWritesSurviveQuitting()
    {
        {
            // The inner scope destroys the object before the store is read. No events are
            // processed in between, so the values can't have come from a debounce timer.
            LayoutSettings layout;
            layout.setPaneWidth(QStringLiteral("chat"), 410);
            layout.setReadingPosition(QStringLiteral("p2"), 77.0);
        }
        QSettings store;
        QCOMPARE(store.value(QStringLiteral("panes/chat/width")).toInt(), 410);
        QCOMPARE(store.value(QStringLiteral("reading/p2")).toDouble(), 77.0);
    }

    void immediateWritersSkipUnchangedValues()
    {
        LayoutSettings layout;
        // False is already what an empty store means, so no key may appear.
        layout.setWizardSeen(false);
        QVERIFY(!QSettings().contains(QStringLiteral("wizard/seen")));
        layout.setWizardSeen(true);
        QVERIFY(layout.wizardSeen());

        QVERIFY(layout.paneVisible(QStringLiteral("chat"), true));
        layout.setPaneVisible(QStringLiteral("chat"), false);
        QVERIFY(QSettings().contains(QStringLiteral("panes/chat/visible")));
        QVERIFY(!layout.paneVisible(QStringLiteral("chat"), true));
        // The first call for a pane creates its key even when it equals the default.
        layout.setPaneVisible(QStringLiteral("pdf"), false);
        QVERIFY(QSettings().contains(QStringLiteral("panes/pdf/visible")));

        layout.setPaneOrder(QStringLiteral("pdf,blocks"));
        QCOMPARE(layout.paneOrder(), QStringLiteral("pdf,blocks"));
        // The length is given because the first byte is zero: read as a C string, the state would
        // be empty.
        const QByteArray state("\x00\x01\xff", 3);
        layout.setSplitterState(state);
        QCOMPARE(layout.splitterState(), state);
        layout.setLastSeenVersion(QStringLiteral("1.3.29"));
        layout.setWizardSeenVersion(QStringLiteral("1.3.29"));
        QCOMPARE(layout.lastSeenVersion(), QStringLiteral("1.3.29"));
        QCOMPARE(layout.wizardSeenVersion(), QStringLiteral("1.3.29"));
    }

    // A file chooser starts in the folder the reader last used while it
    // exists, else beside the open paper unless the program keeps that file
    // itself, else at home.
    void chooserFolder_data()
    {
        QTest::addColumn<QString>("remembered"); // "" none, "gone" a folder since removed, "used" one that exists
        QTest::addColumn<QString>("paper"); // "" none, "own" a copy in the data folder, "local" a reader's file
        QTest::addColumn<QString>("expected"); // "home", "used" or "local"
        const auto row = [](const char *tag, const char *remembered, const char *paper, const char *expected) {
            QTest::newRow(tag) << QString::fromLatin1(remembered) << QString::fromLatin1(paper)
                               << QString::fromLatin1(expected);
        };
        row("nothing used, no paper", "", "", "home");
        row("nothing used, the reader's file", "", "local", "local");
        row("nothing used, a project paper's copy", "", "own", "home");
        row("used, a project paper's copy", "used", "own", "used");
        row("used, the reader's file", "used", "local", "used");
        row("used folder gone, the reader's file", "gone", "local", "local");
        row("used folder gone, a project paper's copy", "gone", "own", "home");
    }
    void chooserFolder()
    {
        QFETCH(QString, remembered);
        QFETCH(QString, paper);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString used = dir.filePath(QStringLiteral("used"));
        const QString local = dir.filePath(QStringLiteral("papers"));
        // Lies under the data folder, which depends on the names set in main().
        const QString own
            = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/library/blobs");
        QVERIFY(QDir().mkpath(used) && QDir().mkpath(local) && QDir().mkpath(own));
        LayoutSettings layout;
        // Takes the URL of a chosen file and must keep its folder. The file itself is never
        // created.
        if (!remembered.isEmpty())
            layout.rememberChooserFolder(QUrl::fromLocalFile(used + QStringLiteral("/saved.txt")));
        // Removed only after being remembered, so the store names a folder that no longer exists.
        if (remembered == QLatin1String("gone"))
            QVERIFY(QDir(used).removeRecursively());
        // Stays empty for the rows without a paper.
        QUrl source;
        if (paper == QLatin1String("own"))
            source = QUrl::fromLocalFile(own + QStringLiteral("/0123456789abcdef0123456789abcdef.pdf"));
        else if (paper == QLatin1String("local"))
            source = QUrl::fromLocalFile(local + QStringLiteral("/paper.pdf"));
        const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
        const QString want = expected == QLatin1String("used") ? used
            : expected == QLatin1String("local")               ? local
                                                               : home;
        QCOMPARE(layout.chooserFolder(source).toLocalFile(), want);
        // The folder is kept across runs.
        if (remembered == QLatin1String("used"))
            QCOMPARE(LayoutSettings().chooserFolder(QUrl()).toLocalFile(), used);
    }

    void changelogIsFoundBesideTheExecutable()
    {
        const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/CHANGELOG.fr.md");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("journal des modifications\n");
        file.close();
        LayoutSettings layout;
        // The spaces around the language code must be trimmed for CHANGELOG.fr.md to be found.
        QCOMPARE(layout.readChangelog(QStringLiteral(" fr ")), QStringLiteral("journal des modifications\n"));
        QFile::remove(path);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Both names must be set before the tests run, since a default QSettings finds its store by
    // them. The test's own application name keeps init() from clearing another program's settings.
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationName(QStringLiteral("VelloraLayoutSettingsTest"));
    TestLayoutSettings test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_layoutsettings.moc"
