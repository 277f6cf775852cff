// Runs the whole program, waits until its window (or the small window of a
// start that waits or does not run) has drawn, saves a picture of it and
// quits: a way to look at the real window under Xvfb.
//   vellora_screenshot <output.png> [delay in ms] [dark]
// With "dark", the window palette turns dark once the window is shown, as a
// dark desktop's would (this machine's platform has no dark theme to follow).
#include "darkpalette.h"

#include "app/startup.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: vellora_screenshot <output.png> [delay in ms] [dark]\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    const int delayMs = argc > 2 ? std::atoi(argv[2]) : 1500;
    const bool dark = argc > 3 && std::strcmp(argv[3], "dark") == 0;
    int appArgc = 1;
    StartupHooks hooks;
    hooks.beforeEventLoop = [&](QQmlApplicationEngine &engine) {
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        if (dark)
            ScreenshotApp::applyDarkPalette(*qApp);
        QTimer::singleShot(delayMs, qApp, [window, output] {
            const bool saved = window && window->grabWindow().save(output);
            if (!saved)
                std::fprintf(stderr, "could not save %s\n", qPrintable(output));
            QCoreApplication::exit(saved ? 0 : 1);
        });
    };
    // A start that waits for the run before it shows a window of its own.
    hooks.waitShown = hooks.beforeEventLoop;
    return runVellora(appArgc, argv, hooks);
}
