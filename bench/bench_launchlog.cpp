// Cost of one launch-log line: every message opens, appends to and closes
// the file, so that the line is on disk when the handler returns.
#include "core/launchlog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

void silentHandler(QtMsgType, const QMessageLogContext &, const QString &) { }

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dataHome;
    if (!dataHome.isValid())
        return 1;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    QCoreApplication app(argc, argv);

    // Qt's console output would dominate; only the launch log is measured.
    qInstallMessageHandler(silentHandler);
    installLaunchLog();

    constexpr int warmUp = 200;
    constexpr int lines = 20000;
    for (int i = 0; i < warmUp; ++i)
        qInfo("warm-up line %d", i);

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < lines; ++i)
        qInfo("LibraryDb: opened /home/reader/.local/share/Orvane/Vellora/library.sqlite (%d papers)", i);
    const qint64 ns = timer.nsecsElapsed();

    std::printf("launch log: %d lines in %.1f ms: %.2f us per line (file now %lld bytes)\n", lines, ns / 1e6,
        ns / 1e3 / lines, static_cast<long long>(QFileInfo(launchLogPath()).size()));
    return 0;
}
