#pragma once

#include "app/startup.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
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
