#include "app/startup.h"
#include "core/settingsfilewrites.h"
#include "memorysecretstore.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

// The whole program runs on her settings; while it runs, another program
// cuts the settings file short or empties it (named by the first argument:
// "cut" or "emptied"). She then quits without changing a setting, by a
// SIGTERM or by closing the window (the second argument: "TERM" or
// "window"). Her settings are in the file when the program has ended, and
// for a file cut short, what it held is kept beside it.
//
// With the first argument "killed", the program (a child process) is killed
// during that quit over a file cut short: in the steps after her settings
// went back ("quit"), or at the very rename that puts them back ("rename"),
// after which the next start takes them in and says so.
namespace {

// The rename onto this file kills the process, as a power cut would there.
QByteArray killAtRenameOnto;

QString settingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Orvane/Vellora.json");
}

const QJsonObject hers {
    { "fonts", QJsonObject { { "chat", 17 }, { "paragraph", 15 } } },
    { "llm",
        QJsonObject {
            { "baseUrl", "http://127.0.0.1:9/v1" }, { "model", "her-model" }, { "provider", "openai-compatible" } } },
    { "prompts", QJsonObject { { "translation", "Her own prompt" } } },
    { "ui", QJsonObject { { "language", "en" } } },
};

int fail(const char *why)
{
    fprintf(stderr, "FAIL: %s\n", why);
    return 1;
}

// Another program's write: not this process's.
bool truncateElsewhere(qint64 size)
{
    return QProcess::execute(
               QStringLiteral("truncate"), { QStringLiteral("-s"), QString::number(size), settingsPath() })
        == 0;
}

bool holdsHers(const QByteArray &bytes, QString *lost)
{
    const QJsonObject held = QJsonDocument::fromJson(bytes).object();
    for (const char *group : { "fonts", "llm", "prompts", "ui" }) {
        const QJsonObject expected = hers.value(QLatin1String(group)).toObject();
        const QJsonObject found = held.value(QLatin1String(group)).toObject();
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            if (found.value(it.key()) != it.value()) {
                *lost
                    = QStringLiteral("%1/%2 is lost: %3").arg(QLatin1String(group), it.key(), QString::fromUtf8(bytes));
                return false;
            }
        }
    }
    return true;
}

QStringList besideSettings(const QString &pattern)
{
    const QFileInfo info(settingsPath());
    return info.dir().entryList({ info.fileName() + pattern }, QDir::Files | QDir::Hidden);
}

// Runs this program as the child that is killed in the quit, and waits for its end.
bool runKilledChild(const char *where)
{
    const pid_t child = ::fork();
    if (child == 0) {
        char role[] = "killed-child";
        std::string at(where);
        char *arguments[] = { role, role, at.data(), nullptr };
        ::execv("/proc/self/exe", arguments);
        ::_exit(127);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

int killedQuit(int argc, char **argv)
{
    const bool atRename = argc > 2 && std::strcmp(argv[2], "rename") == 0;
    if (!runKilledChild(atRename ? "rename" : "quit"))
        return fail("the quit was not killed");
    const QByteArray left = TestSupport::bytesIn(settingsPath());
    QString lost;
    if (!atRename) {
        if (!holdsHers(left, &lost))
            return fail(qPrintable(QStringLiteral("her settings were not back before the kill: ") + lost));
        printf("PASS: her settings went back before the rest of the quit was killed\n");
        return 0;
    }
    const QStringList temporaries = besideSettings(QStringLiteral(".vellora-write-*"));
    if (holdsHers(left, &lost) || temporaries.size() != 1)
        return fail("the kill did not stop the put-back at its rename");

    // The next start.
    QString notice;
    StartupHooks hooks;
    const auto vault = std::make_shared<MemorySecretStore::Vault>();
    hooks.secretStoreFactory = [vault](QObject *parent) { return new MemorySecretStore(vault, parent); };
    hooks.proxyLookup = [](const QNetworkProxyQuery &) { return QList<QNetworkProxy>(); };
    hooks.beforeEventLoop = [&](QQmlApplicationEngine &engine) {
        notice = SettingsFileWrites::instance().notice();
        QTimer::singleShot(0, &engine, [] { QCoreApplication::exit(0); });
    };
    int childArgc = 1;
    if (runVellora(childArgc, argv, hooks) != 0)
        return fail("the next start did not end in order");
    if (!holdsHers(TestSupport::bytesIn(settingsPath()), &lost))
        return fail(qPrintable(QStringLiteral("the next start did not take her settings in: ") + lost));
    if (!notice.contains(QStringLiteral("the whole settings that Vellora was writing when it was last stopped")))
        return fail(qPrintable(QStringLiteral("the next start did not say so: ") + notice));
    if (!besideSettings(QStringLiteral(".vellora-write-*")).isEmpty())
        return fail("the temporary taken in stayed");
    const QStringList copies = besideSettings(QStringLiteral(".*.corrupt"));
    if (copies.size() != 1 || TestSupport::bytesIn(QFileInfo(settingsPath()).dir().filePath(copies.first())) != left)
        return fail("what the cut file held is not kept beside it");
    printf("PASS: the put-back killed at its rename is taken in by the next start\n");
    return 0;
}

} // namespace

// A rename onto the file named, in the child that is to be killed there.
extern "C" int rename(const char *from, const char *to)
{
    if (!killAtRenameOnto.isEmpty() && killAtRenameOnto == to)
        ::kill(::getpid(), SIGKILL);
    static const auto next = reinterpret_cast<int (*)(const char *, const char *)>(::dlsym(RTLD_NEXT, "rename"));
    return next(from, to);
}

int main(int argc, char **argv)
{
    if (!TestSupport::isIsolated())
        return fail("not run in isolated folders");
    if (argc > 1 && std::strcmp(argv[1], "killed") == 0)
        return killedQuit(argc, argv);
    const bool killed = argc > 1 && std::strcmp(argv[1], "killed-child") == 0;
    const bool cut = argc < 2 || std::strcmp(argv[1], "emptied") != 0;
    const bool byWindow = argc > 2 && std::strcmp(argv[2], "window") == 0;
    const bool killAtRename = killed && argc > 2 && std::strcmp(argv[2], "rename") == 0;
    int childArgc = 1;

    QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
    const QByteArray whole = QJsonDocument(hers).toJson();
    {
        QFile file(settingsPath());
        if (!file.open(QIODevice::WriteOnly) || file.write(whole) != whole.size())
            return fail("cannot lay out her settings");
    }
    const qint64 cutSize = cut ? whole.size() / 2 : 0;

    bool spoilt = false;
    StartupHooks hooks;
    const auto vault = std::make_shared<MemorySecretStore::Vault>();
    hooks.secretStoreFactory = [vault](QObject *parent) { return new MemorySecretStore(vault, parent); };
    hooks.proxyLookup = [](const QNetworkProxyQuery &) { return QList<QNetworkProxy>(); };
    hooks.beforeEventLoop = [&](QQmlApplicationEngine &engine) {
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        auto done = std::make_shared<bool>(false);
        const auto spoilAndQuit = [&, window, done] {
            if (*done)
                return;
            *done = true;
            spoilt = truncateElsewhere(cutSize);
            if (killAtRename)
                killAtRenameOnto = QFile::encodeName(settingsPath());
            else if (killed)
                QObject::connect(
                    QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { ::kill(::getpid(), SIGKILL); });
            if (byWindow && window)
                window->close();
            else
                ::raise(SIGTERM);
        };
        // Later on, as she would quit: once the start's own writes (the
        // window's geometry among them) are in the file and it has stopped
        // changing, so that no write of the start puts her settings back.
        auto *idle = new QTimer(&engine);
        auto last = std::make_shared<QByteArray>();
        auto steady = std::make_shared<int>(0);
        QObject::connect(idle, &QTimer::timeout, &engine, [=] {
            const QByteArray now = TestSupport::bytesIn(settingsPath());
            *steady = now == *last ? *steady + 1 : 0;
            *last = now;
            if (now.contains("\"window\"") && *steady >= 5) {
                idle->stop();
                spoilAndQuit();
            }
        });
        if (window)
            QObject::connect(
                window, &QQuickWindow::frameSwapped, idle, [idle] { idle->start(200); }, Qt::SingleShotConnection);
        else
            idle->start(200);
        QTimer::singleShot(60000, &engine, [] { QCoreApplication::exit(3); });
    };
    const int exitCode = runVellora(childArgc, argv, hooks);
    if (exitCode != 0)
        return fail("the program did not end in order");
    if (!spoilt)
        return fail("the file could not be spoilt");

    if (killed)
        return fail("the quit was not killed");
    QString lost;
    if (!holdsHers(TestSupport::bytesIn(settingsPath()), &lost))
        return fail(qPrintable(lost));
    const QFileInfo info(settingsPath());
    const QStringList copies = info.dir().entryList({ info.fileName() + QStringLiteral(".*.corrupt") }, QDir::Files);
    if (cut && (copies.size() != 1 || TestSupport::bytesIn(info.dir().filePath(copies.first())) != whole.left(cutSize)))
        return fail("what the cut file held is not kept beside it");
    if (!cut && !copies.isEmpty())
        return fail("an emptied file left a copy");
    printf("PASS: her settings are on disk after a quit by %s over a file %s\n", byWindow ? "the window" : "SIGTERM",
        cut ? "cut short" : "emptied");
    return 0;
}
