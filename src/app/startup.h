#pragma once

#include <functional>

class QQmlApplicationEngine;

// What a caller may replace in start-up. The program passes defaults; tests
// pass hooks so that the whole program can be started offscreen and stopped.
struct StartupHooks
{
    // Called after the scene is built and the window shown, just before the
    // event loop runs. A test uses it to schedule its checks and the quit.
    std::function<void(QQmlApplicationEngine &)> beforeEventLoop;
};

// Runs the whole program and returns its exit code. No argument is read;
// argc and argv only go to the application object.
int runVellora(int &argc, char **argv, const StartupHooks &hooks);
