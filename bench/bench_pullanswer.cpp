// How long the GUI thread is held while the account-server client takes in a
// very large pull answer: a whole one of about 60 MB, and an endless one that
// is cut at the answer cap. The loopback server runs on a thread of its own,
// so that the figures are the client's. The caller keeps the document until
// its callback returns, as the sync engine does.
//
//   bench_pullanswer [rounds]

#include "benchprobes.h"
#include "library/apiclient.h"
#include "loopbackhttpserver.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>
#include <memory>

namespace {

using Response = LoopbackHttpServer::Response;

// About 60 MB of sync objects, as the server sends a page of them.
QByteArray largePage()
{
    QJsonArray objects;
    const QString abstract
        = QStringLiteral("We read long papers with machines and measure what they keep. ").repeated(8);
    for (int i = 0; objects.size() < 90000; ++i) {
        objects.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("item-%1").arg(i) },
            { QStringLiteral("type"), QStringLiteral("item") }, { QStringLiteral("version"), i + 1 },
            { QStringLiteral("data"),
                QJsonObject { { QStringLiteral("title"), QStringLiteral("Paper %1").arg(i) },
                    { QStringLiteral("abstract"), abstract } } } });
    }
    return QJsonDocument(QJsonObject { { QStringLiteral("objects"), objects }, { QStringLiteral("newVersion"), 90000 },
                             { QStringLiteral("hasMore"), false } })
        .toJson(QJsonDocument::Compact);
}

struct Figures
{
    double gapMs = 0;
    double cpuMs = 0;
    double totalMs = 0;
    int status = -1;
};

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
    for (int round = 0; round < rounds; ++round) {
        const Figures large = measure(api, QStringLiteral("/large"));
        std::printf("%.1f MB answer: status %d in %.0f ms; GUI thread longest gap %.1f ms (own work %.1f ms)\n",
            page.size() / 1e6, large.status, large.totalMs, large.gapMs, large.cpuMs);
        const Figures cut = measure(api, QStringLiteral("/endless"));
        std::printf("endless answer cut at %lld MB: status %d in %.0f ms; GUI thread longest gap %.1f ms "
                    "(own work %.1f ms)\n",
            static_cast<long long>(ApiClient::DefaultMaxAnswerBytes / (1024 * 1024)), cut.status, cut.totalMs,
            cut.gapMs, cut.cpuMs);
    }

    QMetaObject::invokeMethod(
        &anchor, [&] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
