// Batch import of 200 generated PDFs (a few pages of text each) into a
// project, with paper ids, library items, attachments and uploads through the
// account-server stand-in; metadata look-ups are not made (the service that
// would start them is a no-op here). The stand-in runs on a thread of its
// own, so that the GUI thread's figures are the program's. Reports the time
// of the whole run and the longest stretch the GUI thread was held, then the
// time of each of [writes] more items added one by one to the same project,
// as the pane's "+ Add" and the import add them.
//
//   bench_import [files] [writes]

#include "accountserverstandin.h"
#include "benchprobes.h"
#include "library/apiclient.h"
#include "library/authcontroller.h"
#include "library/librarydb.h"
#include "library/librarymodel.h"
#include "library/metadataservice.h"
#include "library/projectcontroller.h"
#include "library/syncengine.h"
#include "memorysecretstore.h"
#include "paper/papercontroller.h"
#include "pdffixtures.h"
#include "sharing/filesyncservice.h"
#include "sharing/importservice.h"

#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    const int files = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    const int writes = argc > 2 ? std::max(1, atoi(argv[2])) : 500;
    auto vault = MemorySecretStore::install();

    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        const QString path = dir.filePath(QStringLiteral("paper-%1.pdf").arg(i, 3, 10, QLatin1Char('0')));
        QList<PdfFixtures::Page> pages = PdfFixtures::twoColumnDocument(3);
        pages.first().prepend({ 72, 60, 9, QStringLiteral("Generated paper %1").arg(i) });
        if (!PdfFixtures::writeTextPdf(path, pages))
            return 1;
        paths << path;
    }

    QThread serverThread;
    serverThread.start();
    QObject anchor;
    anchor.moveToThread(&serverThread);
    AccountServerStandIn *server = nullptr;
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            server = new AccountServerStandIn;
            server->listen();
        },
        Qt::BlockingQueuedConnection);

    QSettings().setValue(QStringLiteral("server/url"), server->baseUrl());
    LibraryDb db;
    ApiClient api;
    AuthController auth(&api);
    QUrl signIn;
    AuthController::setBrowserOpener([&](const QUrl &url) {
        signIn = url;
        return true;
    });
    ProjectController projects(&api, &auth, &db);
    SyncEngine sync(&api, &auth, &projects, &db);
    LibraryModel model(&db, &projects, &sync);
    PaperController paper;
    MetadataService metadata(&model, &paper);
    FileSyncService fileSync(&api, &db, &projects, &sync);
    ImportService importer(&model, &fileSync, &metadata, &projects);

    auth.startCasLogin();
    QUrl callback;
    QMetaObject::invokeMethod(
        &anchor, [&] { callback = server->completeSignIn(signIn, QStringLiteral("bench@example.org")); },
        Qt::BlockingQueuedConnection);
    QNetworkAccessManager nam;
    QNetworkReply *reply = nam.get(QNetworkRequest(callback));
    waitUntil([&] { return auth.isAuthenticated() && !auth.userId().isEmpty(); }, &auth, SIGNAL(userChanged()));
    reply->deleteLater();
    projects.createProject(QStringLiteral("Bench"), QString());
    waitUntil([&] { return projects.canWrite(); }, &projects, SIGNAL(currentChanged()));

    StallProbe probe;
    QElapsedTimer clock;
    probe.start();
    clock.start();
    importer.importFiles(paths);
    waitUntil([&] { return !importer.isBusy(); }, &importer, SIGNAL(progressChanged()));
    const double ms = clock.nsecsElapsed() / 1e6;
    const double stall = probe.stopMs();
    int blobs = 0;
    QMetaObject::invokeMethod(
        &anchor, [&] { blobs = server->blobCount(projects.currentId()); }, Qt::BlockingQueuedConnection);
    std::printf("%d PDFs imported in %.0f ms (%s); %d blobs on the server; GUI thread longest gap %.1f ms "
                "(own work %.1f ms)\n",
        files, ms, qPrintable(importer.status()), blobs, stall, probe.longestCpuMs());

    double slowest = 0;
    QElapsedTimer writesClock;
    writesClock.start();
    for (int i = 0; i < writes; ++i) {
        QElapsedTimer one;
        one.start();
        const QString id = model.addPaper(QStringLiteral("Added paper %1").arg(i),
            QString(64, QLatin1Char('a' + i % 6)) + QString::number(i), QStringLiteral("/tmp/added-%1.pdf").arg(i));
        slowest = std::max(slowest, one.nsecsElapsed() / 1e6);
        if (id.isEmpty())
            return 1;
    }
    const double writesMs = writesClock.nsecsElapsed() / 1e6;
    std::printf("%d items added one by one to %d: %.2f ms a write, slowest %.2f ms\n", writes, files, writesMs / writes,
        slowest);

    QMetaObject::invokeMethod(
        &anchor, [&] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    AuthController::setBrowserOpener({});
    MemorySecretStore::uninstall();
    return 0;
}
