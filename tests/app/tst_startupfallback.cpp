#include "app/startup.h"
#include "core/launchlog.h"
#include "programtest.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

// The program starts even when its AppData folder cannot be made: no launch
// log, no crash. Being root in the test environment, a read-only folder
// would not stop writes, so a plain file stands where the folders must go.
class TestStartupFallback : public QObject
{
    Q_OBJECT

public:
    QQmlApplicationEngine *engine = nullptr;

private Q_SLOTS:
    void startsWithoutALaunchLog()
    {
        QVERIFY(engine);
        auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().value(0));
        QVERIFY(window && window->isVisible());
        const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(appData.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/'));
        QVERIFY(!QFileInfo(appData).isDir());
        QVERIFY(!QFile::exists(launchLogPath()));
        qWarning("a message with nowhere to be written");
    }
};

int main(int argc, char **argv)
{
    if (!TestSupport::isIsolated()) {
        fprintf(stderr, "FAIL: not run in isolated folders\n");
        return 1;
    }
    // The data folder of the test run is a plain file.
    const QString blocker = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QDir().mkpath(QFileInfo(blocker).absolutePath());
    QDir(blocker).removeRecursively();
    QFile file(blocker);
    if (!file.open(QIODevice::WriteOnly)) {
        fprintf(stderr, "FAIL: cannot create %s\n", qPrintable(blocker));
        return 1;
    }
    file.close();

    TestStartupFallback test;
    StartupHooks hooks;
    hooks.proxyLookup = [](const QNetworkProxyQuery &) { return QList<QNetworkProxy>(); };
    return execInProgram(test, argc, argv, hooks, [&](QQmlApplicationEngine &engine) { test.engine = &engine; });
}

#include "tst_startupfallback.moc"
