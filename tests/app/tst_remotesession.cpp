/*
 * Checks how a stored mode string and the platform's own report combine into remote rendering,
 * first as a pure decision and then through its effect on the process. The decision test passes
 * both inputs directly. The others write the mode to QSettings, call applyRemoteSessionMode() and
 * read back the flag and two environment variables. Those outlive a test function, so init()
 * clears the variables before the next one.
 */
#include "app/remotesession.h"
#include "testsupport.h"

#include <QSettings>
#include <QTest>

class TestRemoteSession : public QObject
{
    Q_OBJECT

private:
    static void storeMode(const QString &mode)
    {
        QSettings settings;
        settings.setValue(QStringLiteral("ui/remoteMode"), mode);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes first because a failure here makes Qt Test skip the test functions, so no mode is
        // written to settings outside the isolated folders.
        QVERIFY(TestSupport::isIsolated());
        QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
        QCoreApplication::setApplicationName(QStringLiteral("Vellora"));
    }

    void init()
    {
        qunsetenv("QT_QUICK_BACKEND");
        qunsetenv("QSG_RENDER_LOOP");
    }

    void modeDecides_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("platformRemote");
        QTest::addColumn<bool>("remote");
        for (const bool platform : { false, true }) {
            const QByteArray suffix = platform ? " (platform remote)" : " (platform local)";
            QTest::newRow("on" + suffix) << QStringLiteral("on") << platform << true;
            QTest::newRow("off" + suffix) << QStringLiteral("off") << platform << false;
            QTest::newRow("auto" + suffix) << QStringLiteral("auto") << platform << platform;
            // Matching is exact: with a local platform "on" gives true, but "On" gives false,
            // since an unknown spelling follows the platform just as "auto" does.
            QTest::newRow("On" + suffix) << QStringLiteral("On") << platform << platform;
            QTest::newRow("OFF" + suffix) << QStringLiteral("OFF") << platform << platform;
            QTest::newRow("empty" + suffix) << QString() << platform << platform;
        }
    }

    void modeDecides()
    {
        QFETCH(QString, mode);
        QFETCH(bool, platformRemote);
        QFETCH(bool, remote);
        QCOMPARE(isRemoteSessionMode(mode, platformRemote), remote);
    }

    void linuxIsNeverRemote()
    {
        QVERIFY(!platformReportsRemoteSession());
        storeMode(QStringLiteral("auto"));
        applyRemoteSessionMode();
        QVERIFY(!remoteRenderingActive());
        QVERIFY(!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"));
        QVERIFY(!qEnvironmentVariableIsSet("QSG_RENDER_LOOP"));
    }

    void forcedRemoteSetsTheRenderingEnvironment()
    {
        storeMode(QStringLiteral("on"));
        applyRemoteSessionMode();
        QVERIFY(remoteRenderingActive());
        QCOMPARE(qgetenv("QT_QUICK_BACKEND"), QByteArray("software"));
        QCOMPARE(qgetenv("QSG_RENDER_LOOP"), QByteArray("basic"));
    }

    // A variable that is present, even empty, is the user's choice.
    void presentVariablesAreLeftAlone()
    {
        qputenv("QT_QUICK_BACKEND", "");
        storeMode(QStringLiteral("on"));
        applyRemoteSessionMode();
        QVERIFY(qEnvironmentVariableIsSet("QT_QUICK_BACKEND"));
        // qgetenv() returns an empty array for an unset variable too, so only the check above
        // tells the two apart.
        QCOMPARE(qgetenv("QT_QUICK_BACKEND"), QByteArray());
        QCOMPARE(qgetenv("QSG_RENDER_LOOP"), QByteArray("basic"));
    }

    void forcedLocalClearsTheFlag()
    {
        storeMode(QStringLiteral("on"));
        applyRemoteSessionMode();
        // Removes what the "on" pass exported but leaves the flag, so the checks below show that
        // the "off" pass resets the flag and exports no backend.
        init();
        storeMode(QStringLiteral("off"));
        applyRemoteSessionMode();
        QVERIFY(!remoteRenderingActive());
        QVERIFY(!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"));
    }
};

QTEST_GUILESS_MAIN(TestRemoteSession)
#include "tst_remotesession.moc"
