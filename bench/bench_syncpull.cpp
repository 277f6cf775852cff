// Speed of taking in a large project: the sync engine pulls 10,000 items from
// the loopback account-server stand-in in pages of 25, stores them and builds
// their full-text documents. Each round starts from an empty store.
//
//   bench_syncpull [rounds]

#include "accountserverstandin.h"
#include "library/apiclient.h"
#include "library/authcontroller.h"
#include "library/librarydb.h"
#include "library/projectcontroller.h"
#include "library/syncengine.h"
#include "memorysecretstore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Items = 10000;

QJsonObject item(int i)
{
    return QJsonObject { { QStringLiteral("id"), QStringLiteral("item-%1").arg(i) },
        { QStringLiteral("type"), QStringLiteral("item") },
        { QStringLiteral("data"),
            QJsonObject {
                { QStringLiteral("title"), QStringLiteral("A study of attention in long documents, part %1").arg(i) },
                { QStringLiteral("abstract"),
                    QStringLiteral("We read long papers with machines and measure what they keep. ").repeated(4) },
                { QStringLiteral("creators"),
                    QJsonArray { QStringLiteral("Ada Lovelace"), QStringLiteral("Alan Turing") } },
                { QStringLiteral("publication"), QStringLiteral("Journal of Reading Machines") },
                { QStringLiteral("tags"), QJsonArray { QStringLiteral("attention"), QStringLiteral("reading") } },
            } },
        { QStringLiteral("deleted"), false } };
}

bool wait(const std::function<bool()> &done)
{
    return QTest::qWaitFor(done, 120000);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    MemorySecretStore::install();
    AuthController::setBrowserOpener([](const QUrl &) { return true; });

    QList<double> pullMs;
    for (int round = 0; round < rounds; ++round) {
        AccountServerStandIn server;
        if (!server.listen())
            return 1;
        QSettings().setValue(QStringLiteral("server/url"), server.baseUrl());
        QTemporaryDir dir;
        LibraryDb db(dir.filePath(QStringLiteral("library.db")), nullptr);
        ApiClient api;
        QUrl opened;
        AuthController::setBrowserOpener([&opened](const QUrl &url) {
            opened = url;
            return true;
        });
        AuthController auth(&api);
        ProjectController projects(&api, &auth, &db);
        SyncEngine sync(&api, &auth, &projects, &db);

        auth.startCasLogin();
        if (!wait([&] { return opened.isValid(); }))
            return 2;
        QNetworkAccessManager nam;
        std::unique_ptr<QNetworkReply> callback(
            nam.get(QNetworkRequest(server.completeSignIn(opened, QStringLiteral("bench@example.org")))));
        if (!wait([&] { return auth.isAuthenticated() && !auth.userId().isEmpty(); }))
            return 3;
        projects.createProject(QStringLiteral("Bench"), QString());
        if (!wait([&] { return !projects.currentId().isEmpty() && !sync.isSyncing(); }))
            return 4;

        QList<QJsonObject> objects;
        objects.reserve(Items);
        for (int i = 0; i < Items; ++i)
            objects.append(item(i));
        server.seedObjects(projects.currentId(), objects);

        QSignalSpy synced(&sync, &SyncEngine::projectSynced);
        QElapsedTimer clock;
        clock.start();
        // A plain event loop, as in the program: the test helpers' waits
        // sleep between rounds of events and would be measured instead.
        QEventLoop loop;
        QObject::connect(&sync, &SyncEngine::syncingChanged, &loop, [&] {
            if (!sync.isSyncing())
                loop.quit();
        });
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        sync.syncNow();
        loop.exec();
        if (sync.isSyncing()) {
            std::fprintf(stderr, "round %d: the sync did not end within 120 s\n", round + 1);
            return 5;
        }
        const double ms = clock.nsecsElapsed() / 1e6;
        const qsizetype stored = db.objectsOfType(projects.currentId(), QStringLiteral("item"), false).size();
        if (stored != Items || synced.size() != 1) {
            std::fprintf(stderr, "round %d: %lld items stored\n", round, static_cast<long long>(stored));
            return 6;
        }
        pullMs.append(ms);
        std::printf("round %d: %d items pulled in pages of %d, stored and indexed in %.0f ms (full text %s)\n",
            round + 1, Items, SyncEngine::PageSize, ms, db.isFtsAvailable() ? "on" : "unavailable");
    }
    std::sort(pullMs.begin(), pullMs.end());
    std::printf("median: %.0f ms (target under 5000 ms)\n", pullMs.at(pullMs.size() / 2));
    MemorySecretStore::uninstall();
    return 0;
}
