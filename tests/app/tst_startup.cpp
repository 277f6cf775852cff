#include "app/startup.h"
#include "testsupport.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void startsOffscreenAndQuits()
    {
        QVERIFY(TestSupport::isIsolated());
        int argc = 1;
        char name[] = "vellora";
        char *argv[] = {name, nullptr};
        bool windowShown = false;
        StartupHooks hooks;
        hooks.beforeEventLoop = [&](QQmlApplicationEngine &engine) {
            auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
            windowShown = window && window->isVisible();
            QTimer::singleShot(50, qApp, [] { QCoreApplication::exit(0); });
        };
        QCOMPARE(runVellora(argc, argv, hooks), 0);
        QVERIFY(windowShown);
    }
};

QTEST_APPLESS_MAIN(TestStartup)
#include "tst_startup.moc"
