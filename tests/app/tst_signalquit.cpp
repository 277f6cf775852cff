#include "app/startup.h"
#include "memorysecretstore.h"
#include "paper/blockcache.h"
#include "tasks/taskmanager.h"
#include "tasks/taskstore.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QTimer>

#include <csignal>
#include <cstring>
#include <memory>

// The whole program gets a real SIGTERM, SIGINT or SIGHUP (named by the first
// argument) while a paragraph edit waits in the cache's debounce and a task
// runs: the run must end through the normal shut-down without asking, with the
// edit on disk and the task kept pending for the next run.
int main(int argc, char **argv)
{
    if (!TestSupport::isIsolated()) {
        fprintf(stderr, "FAIL: not run in isolated folders\n");
        return 1;
    }
    const char *name = argc > 1 ? argv[1] : "TERM";
    const int signal = std::strcmp(name, "INT") == 0 ? SIGINT : std::strcmp(name, "HUP") == 0 ? SIGHUP : SIGTERM;
    int childArgc = 1;

    const QString paperId = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    QString cacheFile;
    bool quitAnnounced = false;
    StartupHooks hooks;
    const auto vault = std::make_shared<MemorySecretStore::Vault>();
    hooks.secretStoreFactory = [vault](QObject *parent) { return new MemorySecretStore(vault, parent); };
    hooks.proxyLookup = [](const QNetworkProxyQuery &) { return QList<QNetworkProxy>(); };
    hooks.beforeEventLoop = [&](QQmlApplicationEngine &engine) {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [&] { quitAnnounced = true; });
        auto *cache = new BlockCache(&engine);
        cache->switchTo(paperId);
        Block block;
        block.text = QStringLiteral("An edit inside the write delay.");
        cache->setBlocks({ block });
        cacheFile = cache->filePath();
        // Work that runs would make closing the window ask first.
        auto *tasks = qobject_cast<TaskManager *>(
            engine.rootContext()->contextProperty(QStringLiteral("tasks")).value<QObject *>());
        if (tasks) {
            TaskSpec spec;
            spec.kind = Tasks::Kind::BatchInterpret;
            spec.title = QStringLiteral("Interpret 8 papers");
            spec.resume = QJsonObject { { QStringLiteral("itemIds"), QJsonArray { QStringLiteral("a") } } };
            tasks->submit(
                spec, [] {}, [] {});
        }
        // Once the window has shown its first frame: the panes are built
        // just after it, and on a loaded machine that holds the window for a
        // second or more. A signal that comes meanwhile is taken up once the
        // window is free, and the run still ends in order.
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        auto raised = std::make_shared<bool>(false);
        const auto raiseOnce = [signal, raised] {
            if (!*raised) {
                *raised = true;
                ::raise(signal);
            }
        };
        if (window)
            QObject::connect(window, &QQuickWindow::frameSwapped, &engine, raiseOnce, Qt::QueuedConnection);
        QTimer::singleShot(5000, &engine, raiseOnce);
        // Should the signal be lost, the run still ends, and fails below.
        QTimer::singleShot(60000, &engine, [] { QCoreApplication::exit(3); });
    };
    const int exitCode = runVellora(childArgc, argv, hooks);
    if (exitCode != 0) {
        fprintf(stderr, "FAIL: the program ended with exit code %d\n", exitCode);
        return 1;
    }
    if (!quitAnnounced) {
        fprintf(stderr, "FAIL: no orderly quit\n");
        return 1;
    }
    QFile file(cacheFile);
    if (cacheFile.isEmpty() || !file.open(QIODevice::ReadOnly)
        || !file.readAll().contains("An edit inside the write delay.")) {
        fprintf(stderr, "FAIL: the waiting edit was lost\n");
        return 1;
    }
    const QList<PendingTask> pending = TaskStore::load();
    if (pending.size() != 1 || pending.constFirst().spec.title != QStringLiteral("Interpret 8 papers")) {
        fprintf(stderr, "FAIL: the running task was not kept pending\n");
        return 1;
    }
    printf("PASS: %s ended the run in order\n", name);
    return 0;
}
