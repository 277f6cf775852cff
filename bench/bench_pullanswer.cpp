// How long the GUI thread is held while the account-server client takes in a
// very large pull answer: a whole one of about 60 MB, and an endless one that
// is cut at the answer cap. The loopback server runs on a thread of its own,
// so that the figures are the client's. The caller keeps the document until
// its callback returns, as the sync engine does. Then the same through a
// sync cycle of the library: a first pull that stores the 60 MB page, a poll
// that gets it again (nothing new in it) and a poll cut at the cap.
//
//   bench_pullanswer [rounds]

#include "accountserverstandin.h"
#include "benchprobes.h"
#include "library/apiclient.h"
#include "library/authcontroller.h"
#include "library/librarydb.h"
#include "library/librarymodel.h"
#include "library/projectcontroller.h"
#include "library/syncengine.h"
#include "loopbackhttpserver.h"
#include "memorysecretstore.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>

namespace {

using Response = LoopbackHttpServer::Response;

constexpr int PageObjects = 90000;

// About 60 MB of sync objects, as the server sends a page of them, in its
// wire form (versions as decimal strings).
QByteArray largePage()
{
    QJsonArray objects;
    const QString abstract
        = QStringLiteral("We read long papers with machines and measure what they keep. ").repeated(8);
    for (int i = 0; objects.size() < PageObjects; ++i) {
        objects.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("item-%1").arg(i) },
            { QStringLiteral("type"), QStringLiteral("item") }, { QStringLiteral("version"), QString::number(i + 1) },
            { QStringLiteral("deleted"), false },
            { QStringLiteral("data"),
                QJsonObject { { QStringLiteral("title"), QStringLiteral("Paper %1").arg(i) },
                    { QStringLiteral("abstract"), abstract } } } });
    }
    return QJsonDocument(
        QJsonObject { { QStringLiteral("objects"), objects },
            { QStringLiteral("newVersion"), QString::number(PageObjects) }, { QStringLiteral("hasMore"), false } })
        .toJson(QJsonDocument::Compact);
}

struct Figures
{
    double gapMs = 0;
    double cpuMs = 0;
    double totalMs = 0;
    int freezes = 0;
    int status = -1;
};

void print(const char *what, const Figures &f)
{
    std::printf("%s: %d in %.0f ms; GUI thread longest gap %.1f ms (own work %.1f ms), %d over %d ms\n", what, f.status,
        f.totalMs, f.gapMs, f.cpuMs, f.freezes, StallProbe::FreezeMs);
}

// The library's services signed in to the stand-in, which runs on the thread
// of `anchor`, with a project of the bench user's open.
struct Library
{
    QTemporaryDir dir;
    LibraryDb db { dir.filePath(QStringLiteral("library.db")), nullptr };
    ApiClient api;
    AuthController auth { &api };
    ProjectController projects { &api, &auth, &db };
    SyncEngine sync { &api, &auth, &projects, &db };
    LibraryModel model { &db, &projects, &sync };

    bool open(AccountServerStandIn *server, QObject *anchor)
    {
        QUrl signIn;
        AuthController::setBrowserOpener([&](const QUrl &url) {
            signIn = url;
            return true;
        });
        auth.startCasLogin();
        if (!waitFor([&] { return signIn.isValid(); }, 30000))
            return false;
        QUrl callback;
        QMetaObject::invokeMethod(
            anchor, [&] { callback = server->completeSignIn(signIn, QStringLiteral("bench@example.org")); },
            Qt::BlockingQueuedConnection);
        QNetworkAccessManager nam;
        std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(callback)));
        if (!waitFor([&] { return auth.isAuthenticated() && !auth.userId().isEmpty(); }, 30000))
            return false;
        projects.createProject(QStringLiteral("Bench"), QString());
        return waitFor([&] { return projects.canWrite() && !sync.isSyncing(); }, 30000);
    }
};

// One sync cycle after `prepare` has set the stand-in's answer on its thread.
Figures syncWith(Library &library, QObject *anchor, const std::function<void()> &prepare)
{
    QMetaObject::invokeMethod(anchor, prepare, Qt::BlockingQueuedConnection);
    StallProbe probe;
    QElapsedTimer clock;
    probe.start();
    clock.start();
    library.sync.syncNow();
    waitFor([&] { return !library.sync.isSyncing(); }, 600000);
    // What the landing starts (the list read on a worker) is the cycle's too.
    waitFor([&] { return library.model.count() > 0 || clock.elapsed() > 5000; }, 600000);
    waitFor([&] { return false; }, 500);
    Figures f;
    f.totalMs = clock.nsecsElapsed() / 1e6;
    f.gapMs = probe.stopMs();
    f.cpuMs = probe.longestCpuMs();
    f.freezes = probe.freezes();
    f.status = int(library.db.objectsOfType(library.projects.currentId(), QStringLiteral("item"), false).size());
    return f;
}

Figures measure(ApiClient &api, const QString &path)
{
    StallProbe probe;
    QElapsedTimer clock;
    bool done = false;
    int status = -1;
    probe.start();
    clock.start();
    api.get(path, [&](bool, int code, const QJsonDocument &body) {
        status = code;
        done = true;
        Q_UNUSED(body);
    });
    waitFor([&] { return done; }, 300000);
    Figures f;
    f.totalMs = clock.nsecsElapsed() / 1e6;
    f.gapMs = probe.stopMs();
    f.cpuMs = probe.longestCpuMs();
    f.freezes = probe.freezes();
    f.status = status;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    const QByteArray page = largePage();
    QList<QByteArray> endless;
    for (int i = 0; i < 80; ++i)
        endless.append(QByteArray(1024 * 1024, ' '));

    QThread serverThread;
    serverThread.start();
    QObject anchor;
    anchor.moveToThread(&serverThread);
    LoopbackHttpServer *server = nullptr;
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            server = new LoopbackHttpServer;
            server->listen();
            server->addResponse("GET", QStringLiteral("/large"), Response::json(200, page));
            server->addResponse("GET", QStringLiteral("/endless"), Response::chunked(endless, 0, "application/json"));
        },
        Qt::BlockingQueuedConnection);

    ApiClient api;
    api.setBaseUrl(server->url().toString());
    std::printf("client alone, a %.1f MB answer and an endless one cut at %lld MB (status)\n", page.size() / 1e6,
        static_cast<long long>(ApiClient::DefaultMaxAnswerBytes / (1024 * 1024)));
    for (int round = 0; round < rounds; ++round) {
        print("  large answer", measure(api, QStringLiteral("/large")));
        print("  endless answer", measure(api, QStringLiteral("/endless")));
    }

    auto vault = MemorySecretStore::install();
    AccountServerStandIn *accounts = nullptr;
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            accounts = new AccountServerStandIn;
            accounts->listen();
        },
        Qt::BlockingQueuedConnection);
    QSettings().setValue(QStringLiteral("server/url"), accounts->baseUrl());
    std::printf("sync cycles (items stored)\n");
    for (int round = 0; round < rounds; ++round) {
        Library library;
        if (!library.open(accounts, &anchor)) {
            std::fprintf(stderr, "could not sign in to the stand-in\n");
            return 1;
        }
        const auto large = [&] { accounts->queuePullAnswer(200, page); };
        print("  first pull of the large page", syncWith(library, &anchor, large));
        print("  a poll that gets it again", syncWith(library, &anchor, large));
        const QString pullPath = QStringLiteral("/projects/%1/sync").arg(library.projects.currentId());
        print("  a poll cut at the cap", syncWith(library, &anchor, [&] {
            accounts->http()->addResponse("GET", pullPath, Response::chunked(endless, 0, "application/json"));
        }));
    }
    AuthController::setBrowserOpener({});

    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            delete server;
            delete accounts;
        },
        Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    MemorySecretStore::uninstall();
    return 0;
}
