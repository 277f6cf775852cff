#include "app/startup.h"
#include "memorysecretstore.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>

// SIGTERM reaches the whole program while its window is held (as by a long
// layout): the program must end within about a second of the signal, not
// when the window is free again. The run happens in a child process, since
// it does not return.
namespace {

constexpr int HoldMs = 20000;

int runHeldChild(char **argv)
{
    StartupHooks hooks;
    const auto vault = std::make_shared<MemorySecretStore::Vault>();
    hooks.secretStoreFactory = [vault](QObject *parent) { return new MemorySecretStore(vault, parent); };
    hooks.proxyLookup = [](const QNetworkProxyQuery &) { return QList<QNetworkProxy>(); };
    hooks.beforeEventLoop = [](QQmlApplicationEngine &engine) {
        QTimer::singleShot(0, &engine, [] {
            std::printf("held\n");
            std::fflush(stdout);
            ::raise(SIGTERM);
            QElapsedTimer hold;
            hold.start();
            while (hold.elapsed() < HoldMs)
                QThread::msleep(10);
            QCoreApplication::exit(3);
        });
    };
    int childArgc = 1;
    return runVellora(childArgc, argv, hooks);
}

} // namespace

int main(int argc, char **argv)
{
    if (!TestSupport::isIsolated()) {
        std::fprintf(stderr, "FAIL: not run in isolated folders\n");
        return 1;
    }
    if (argc > 1 && std::strcmp(argv[1], "child") == 0)
        return runHeldChild(argv);

    QCoreApplication app(argc, argv);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("child") });
    QElapsedTimer sinceSignal;
    QByteArray out;
    while (!out.contains("held\n")) {
        if (!child.waitForReadyRead(120000)) {
            std::fprintf(stderr, "FAIL: the program did not start: %s\n", out.constData());
            return 1;
        }
        out += child.readAllStandardOutput();
    }
    sinceSignal.start();
    if (!child.waitForFinished(HoldMs + 10000)) {
        child.kill();
        std::fprintf(stderr, "FAIL: the program did not end\n");
        return 1;
    }
    const qint64 ms = sinceSignal.elapsed();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 128 + SIGTERM) {
        std::fprintf(stderr, "FAIL: ended with status %d, code %d\n", int(child.exitStatus()), child.exitCode());
        return 1;
    }
    // A second of grace, and some room for a loaded machine.
    if (ms > 2500) {
        std::fprintf(stderr, "FAIL: the program ended %lld ms after the signal\n", static_cast<long long>(ms));
        return 1;
    }
    std::printf("PASS: the held program ended %lld ms after SIGTERM\n", static_cast<long long>(ms));
    return 0;
}
