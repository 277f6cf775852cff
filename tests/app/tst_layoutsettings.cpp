#include "app/layoutsettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTest>

class TestLayoutSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QSettings().clear();
        QSettings().sync();
    }

    void paneWidthsAreWrittenOnceAfterTheDragStops()
    {
        LayoutSettings layout;
        QSettings().setValue(QStringLiteral("panes/toc/width"), 250);
        for (int width = 280; width <= 300; width += 5)
            layout.setPaneWidth(QStringLiteral("toc"), width);
        // Pending widths are not consulted: the stored value is still served.
        QCOMPARE(layout.paneWidth(QStringLiteral("toc"), 220), 250);
        QCOMPARE(layout.paneWidth(QStringLiteral("chat"), 360), 360);
        QTRY_COMPARE(QSettings().value(QStringLiteral("panes/toc/width")).toInt(), 300);
        QCOMPARE(layout.paneWidth(QStringLiteral("toc"), 220), 300);

        layout.setPaneWidth(QStringLiteral("toc"), 0);
        layout.setPaneWidth(QString(), 100);
        QTest::qWait(LayoutSettings::WidthDebounceMs + 50);
        QCOMPARE(layout.paneWidth(QStringLiteral("toc"), 220), 300);
    }

    void readingPositionsServePendingValues()
    {
        LayoutSettings layout;
        layout.setReadingPosition(QStringLiteral("p1"), 512.5);
        QCOMPARE(layout.readingPosition(QStringLiteral("p1")), 512.5);
        QVERIFY(!QSettings().contains(QStringLiteral("reading/p1")));
        QTRY_COMPARE(QSettings().value(QStringLiteral("reading/p1")).toDouble(), 512.5);
        QCOMPARE(layout.readingPosition(QString()), 0.0);
    }

    void pendingWritesSurviveQuitting()
    {
        {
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
        const QByteArray state("\x00\x01\xff", 3);
        layout.setSplitterState(state);
        QCOMPARE(layout.splitterState(), state);
        layout.setLastSeenVersion(QStringLiteral("1.3.29"));
        layout.setWizardSeenVersion(QStringLiteral("1.3.29"));
        QCOMPARE(layout.lastSeenVersion(), QStringLiteral("1.3.29"));
        QCOMPARE(layout.wizardSeenVersion(), QStringLiteral("1.3.29"));
    }

    void changelogIsFoundBesideTheExecutable()
    {
        const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/CHANGELOG.fr.md");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("journal des modifications\n");
        file.close();
        LayoutSettings layout;
        QCOMPARE(layout.readChangelog(QStringLiteral(" fr ")), QStringLiteral("journal des modifications\n"));
        QFile::remove(path);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationName(QStringLiteral("VelloraLayoutSettingsTest"));
    TestLayoutSettings test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_layoutsettings.moc"
