#include "app/startup.h"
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

// The whole program runs on her settings; while it runs, another program
// cuts the settings file short or empties it (named by the first argument:
// "cut" or "emptied"). She then quits without changing a setting, by a
// SIGTERM or by closing the window (the second argument: "TERM" or
// "window"). Her settings are in the file when the program has ended, and
// for a file cut short, what it held is kept beside it.
namespace {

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

} // namespace

int main(int argc, char **argv)
{
    if (!TestSupport::isIsolated())
        return fail("not run in isolated folders");
    const bool cut = argc < 2 || std::strcmp(argv[1], "emptied") != 0;
    const bool byWindow = argc > 2 && std::strcmp(argv[2], "window") == 0;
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

    const QByteArray after = TestSupport::bytesIn(settingsPath());
    const QJsonObject held = QJsonDocument::fromJson(after).object();
    for (const char *group : { "fonts", "llm", "prompts", "ui" }) {
        const QJsonObject expected = hers.value(QLatin1String(group)).toObject();
        const QJsonObject found = held.value(QLatin1String(group)).toObject();
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            if (found.value(it.key()) != it.value())
                return fail(qPrintable(
                    QStringLiteral("%1/%2 is lost: %3").arg(QLatin1String(group), it.key(), QString::fromUtf8(after))));
        }
    }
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
