#pragma once

#include "app/startup.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

// Runs a test object inside the whole program: the program starts with the
// given hooks, `before` sees the engine the program built, and the test runs
// once the event loop turns, after which the program quits.
inline int execInProgram(
    QObject &test, int argc, char **argv, StartupHooks hooks, std::function<void(QQmlApplicationEngine &)> before)
{
    int testResult = 1;
    hooks.beforeEventLoop = [&](QQmlApplicationEngine &engine) {
        before(engine);
        QTimer::singleShot(0, &engine, [&] {
            testResult = QTest::qExec(&test, argc, argv);
            QCoreApplication::exit(0);
        });
    };
    const int exitCode = runVellora(argc, argv, hooks);
    if (exitCode != 0) {
        fprintf(stderr, "FAIL: the program ended with exit code %d\n", exitCode);
        return 1;
    }
    return testResult;
}

// With VELLORA_SHOT_DIR set, saves the program's window there under name, for
// a person to look at what a test looked at (run under a virtual X display).
inline void shootProgramWindow(QQmlApplicationEngine &engine, const QString &name)
{
    const QString folder = qEnvironmentVariable("VELLORA_SHOT_DIR");
    auto *window
        = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!folder.isEmpty() && window)
        window->grabWindow().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}
