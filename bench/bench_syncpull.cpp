// Speed of taking in a large project: the sync engine pulls 10,000 items from
// the loopback account-server stand-in in pages of 25, stores them and builds
// their full-text documents. Each round starts from an empty store. Then the
// reader's writes while a pull is written: a page of 30,000 items is stored
// on the library's worker while the window adds a fixed number of papers,
// one every 100 ms, and each single write is reported (target: none over
// 50 ms).
//
// With "large", then the window's longest hold in a project of 95,000 items,
// the stand-in serving on a thread of its own: during a first pull of 90,000
// objects in pages, and during a pull of the last 30,000 of them while
// another program holds a read of the file for 6 s at a time. The window
// makes an edit every 100 ms meanwhile (target: no hold over 100 ms).
//
//   bench_syncpull [rounds] [large]

#include "accountserverstandin.h"
#include "benchprobes.h"
#include "library/apiclient.h"
#include "library/authcontroller.h"
#include "library/librarydb.h"
#include "library/librarymodel.h"
#include "library/projectcontroller.h"
#include "library/syncengine.h"
#include "memorysecretstore.h"
#include "standinthread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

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

constexpr int PulledWhileWriting = 30000;

// One answer holding the items at versions 1..count, and nothing after.
QByteArray pageOf(int first, int count)
{
    QJsonArray objects;
    for (int i = first; i < first + count; ++i) {
        QJsonObject element = item(i);
        element.insert(QStringLiteral("version"), QString::number(i + 1));
        objects.append(element);
    }
    return QJsonDocument(
        QJsonObject { { QStringLiteral("objects"), objects },
            { QStringLiteral("newVersion"), QString::number(first + count) }, { QStringLiteral("hasMore"), false } })
        .toJson(QJsonDocument::Compact);
}

// A signed-in session with a project of its own, on a store of its own.
struct Session
{
    AccountServerStandIn server;
    QTemporaryDir dir;
    std::unique_ptr<LibraryDb> db;
    ApiClient api;
    std::unique_ptr<AuthController> auth;
    std::unique_ptr<ProjectController> projects;
    std::unique_ptr<SyncEngine> sync;
    QUrl opened;

    bool start()
    {
        if (!server.listen())
            return false;
        QSettings().setValue(QStringLiteral("server/url"), server.baseUrl());
        db = std::make_unique<LibraryDb>(dir.filePath(QStringLiteral("library.db")), nullptr);
        AuthController::setBrowserOpener([this](const QUrl &url) {
            opened = url;
            return true;
        });
        auth = std::make_unique<AuthController>(&api);
        projects = std::make_unique<ProjectController>(&api, auth.get(), db.get());
        sync = std::make_unique<SyncEngine>(&api, auth.get(), projects.get(), db.get());
        auth->startCasLogin();
        if (!wait([&] { return opened.isValid(); }))
            return false;
        QNetworkAccessManager nam;
        std::unique_ptr<QNetworkReply> callback(
            nam.get(QNetworkRequest(server.completeSignIn(opened, QStringLiteral("bench@example.org")))));
        if (!wait([&] { return auth->isAuthenticated() && !auth->userId().isEmpty(); }))
            return false;
        projects->createProject(QStringLiteral("Bench"), QString());
        return wait([&] { return !projects->currentId().isEmpty() && !sync->isSyncing(); });
    }
};

constexpr int WindowWrites = 60;
constexpr int WindowWriteSpacingMs = 100;

// The window adds a paper every 100 ms while the pull of one large page is
// written, as many as it will during the pull up to a fixed number: the
// pull is not slowed by more writes the faster they are. Each addPaper is
// timed whole (the look-up, the item, its index rows and full text, each
// waiting for the lock the worker holds between its slices).
int windowWritesDuringPull()
{
    Session session;
    if (!session.start())
        return 7;
    LibraryModel model(session.db.get(), session.projects.get(), session.sync.get());
    session.sync->setPollIntervalMs(4 * 3600 * 1000);
    session.server.queuePullAnswer(200, pageOf(0, PulledWhileWriting));
    session.server.queuePullAnswer(200, pageOf(PulledWhileWriting - 1, 1));

    QList<double> writesMs;
    bool landing = false;
    QObject::connect(session.db.get(), &LibraryDb::serverObjectsStored, [&] { landing = true; });
    QTimer writes;
    writes.setInterval(WindowWriteSpacingMs);
    int added = 0;
    QObject::connect(&writes, &QTimer::timeout, [&] {
        if (!landing || added == WindowWrites)
            return;
        QElapsedTimer one;
        one.start();
        const QString id = model.addPaper(QStringLiteral("Added during the pull %1").arg(added),
            QString(64, QLatin1Char('a' + added % 6)) + QString::number(added),
            QStringLiteral("/tmp/added-%1.pdf").arg(added));
        writesMs.append(one.nsecsElapsed() / 1e6);
        ++added;
        if (id.isEmpty())
            std::fprintf(stderr, "a write during the pull failed\n");
    });
    QEventLoop loop;
    // Read as the cycle ends: the window's adds during it may start the next
    // cycle before the loop has returned.
    bool ended = false;
    QObject::connect(session.sync.get(), &SyncEngine::syncingChanged, &loop, [&] {
        if (session.sync->isSyncing())
            return;
        ended = true;
        loop.quit();
    });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    writes.start();
    session.sync->syncNow();
    loop.exec();
    writes.stop();
    QStringList each;
    for (const double ms : std::as_const(writesMs))
        each.append(QString::number(ms, 'f', 1));
    std::printf("each write, in order (ms): %s\n", qPrintable(each.join(QLatin1Char(' '))));
    std::sort(writesMs.begin(), writesMs.end());
    const auto over = [&](double ms) {
        return int(std::count_if(writesMs.cbegin(), writesMs.cend(), [ms](double w) { return w > ms; }));
    };
    std::printf("%d items pulled in one page in %.0f ms while the window added %d papers: median %.1f ms, "
                "longest %.1f ms, %d over 50 ms, %d over 200 ms (target: none over 50 ms)\n",
        PulledWhileWriting, clock.nsecsElapsed() / 1e6, int(writesMs.size()),
        writesMs.isEmpty() ? 0.0 : writesMs.at(writesMs.size() / 2), writesMs.isEmpty() ? 0.0 : writesMs.last(),
        over(50), over(200));
    const LibraryWal::Counts log = session.db->logCounts();
    std::printf("log: %lld commits, longest %lld pages, largest commit %lld, %lld checkpoints\n",
        static_cast<long long>(log.commits), static_cast<long long>(log.longestLog),
        static_cast<long long>(log.largestCommit), static_cast<long long>(log.checkpoints));
    const qsizetype stored
        = session.db->objectsOfType(session.projects->currentId(), QStringLiteral("item"), false).size();
    if (!ended || stored != PulledWhileWriting + added) {
        std::fprintf(stderr, "the pull during the writes did not end whole (%lld items, %d added, ended %d, %.0f ms)\n",
            static_cast<long long>(stored), added, int(ended), clock.nsecsElapsed() / 1e6);
        return 8;
    }
    return 0;
}

constexpr int LargeLibrary = 95000;
constexpr int FirstPull = 90000;
constexpr int ReadHeldMs = 6000;
constexpr int BetweenReadsMs = 500;

// A signed-in session with a project of its own, on a store of its own,
// whose stand-in serves on a thread of its own.
struct ThreadedSession
{
    StandInThread standIn;
    QTemporaryDir dir;
    std::unique_ptr<LibraryDb> db;
    ApiClient api;
    std::unique_ptr<AuthController> auth;
    std::unique_ptr<ProjectController> projects;
    std::unique_ptr<SyncEngine> sync;
    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> callback;
    QString projectId;
    int seeded = 0;

    bool start()
    {
        const QString baseUrl
            = standIn.call([](AccountServerStandIn &server) { return server.listen() ? server.baseUrl() : QString(); });
        if (baseUrl.isEmpty())
            return false;
        QSettings().setValue(QStringLiteral("server/url"), baseUrl);
        db = std::make_unique<LibraryDb>(dir.filePath(QStringLiteral("library.db")), nullptr);
        AuthController::setBrowserOpener([this](const QUrl &url) {
            const QUrl signedIn = standIn.call([url](AccountServerStandIn &server) {
                return server.completeSignIn(url, QStringLiteral("bench@example.org"));
            });
            callback.reset(nam.get(QNetworkRequest(signedIn)));
            return true;
        });
        auth = std::make_unique<AuthController>(&api);
        projects = std::make_unique<ProjectController>(&api, auth.get(), db.get());
        sync = std::make_unique<SyncEngine>(&api, auth.get(), projects.get(), db.get());
        sync->setPollIntervalMs(4 * 3600 * 1000);
        auth->startCasLogin();
        if (!wait([&] { return auth->isAuthenticated() && !auth->userId().isEmpty(); }))
            return false;
        projects->createProject(QStringLiteral("Bench"), QString());
        if (!wait([&] { return !projects->currentId().isEmpty() && !sync->isSyncing(); }))
            return false;
        projectId = projects->currentId();
        return true;
    }

    // The next count items onto the stand-in, one version each.
    void seed(int count)
    {
        QList<QJsonObject> objects;
        objects.reserve(count);
        for (int i = seeded; i < seeded + count; ++i)
            objects.append(item(i));
        seeded += count;
        standIn.call([&](AccountServerStandIn &server) {
            server.seedObjects(projectId, objects);
            return true;
        });
    }

    // One sync, in a plain event loop as in the program; false when it did
    // not end within ten minutes or failed.
    bool syncOnce()
    {
        QEventLoop loop;
        // Read as the cycle ends: the window's edits during it start the
        // next cycle at once, before the loop has returned.
        bool ok = false;
        const auto ended = QObject::connect(sync.get(), &SyncEngine::syncingChanged, &loop, [&] {
            if (sync->isSyncing())
                return;
            ok = sync->lastError().isEmpty();
            loop.quit();
        });
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        sync->syncNow();
        loop.exec();
        QObject::disconnect(ended);
        return ok;
    }
};

// Another program that reads the library file: it holds a read for
// ReadHeldMs at a time, with BetweenReadsMs between its reads.
class ForeignReader
{
public:
    explicit ForeignReader(const QString &filePath)
        : m_thread([this, filePath] { run(filePath); })
    { }
    ~ForeignReader()
    {
        m_stop = true;
        m_thread.join();
    }
    ForeignReader(const ForeignReader &) = delete;
    ForeignReader &operator=(const ForeignReader &) = delete;

    int reads() const { return m_reads.load(); }

private:
    void run(const QString &filePath)
    {
        const QString name = QStringLiteral("bench-foreign-reader");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(filePath);
            if (db.open()) {
                QSqlQuery q(db);
                while (!m_stop) {
                    q.exec(QStringLiteral("BEGIN"));
                    // The read takes its snapshot of the file here and keeps it.
                    if (q.exec(QStringLiteral("SELECT COUNT(*) FROM sync_objects")) && q.next())
                        ++m_reads;
                    q.finish();
                    sleepUnlessStopped(ReadHeldMs);
                    q.exec(QStringLiteral("COMMIT"));
                    sleepUnlessStopped(BetweenReadsMs);
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    void sleepUnlessStopped(int ms)
    {
        for (int slept = 0; slept < ms && !m_stop; slept += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::atomic<bool> m_stop { false };
    std::atomic<int> m_reads { 0 };
    std::thread m_thread;
};

// The window's holds while `pulled` items come in on top of `held` ones
// (brought in before, not measured), the window making an edit every 100 ms,
// and with `reading` another program reading the file all along.
int windowHoldsDuringPull(int held, int pulled, bool reading)
{
    ThreadedSession session;
    if (!session.start())
        return 9;
    if (held > 0) {
        session.seed(held);
        if (!session.syncOnce()) {
            std::fprintf(stderr, "the %d items before the figures were not pulled\n", held);
            return 10;
        }
    }
    session.seed(pulled);
    std::unique_ptr<ForeignReader> reader;
    if (reading)
        reader = std::make_unique<ForeignReader>(session.db->filePath());
    const LibraryWal::Counts logBefore = session.db->logCounts();

    QList<double> editsMs;
    QTimer edits;
    edits.setInterval(WindowWriteSpacingMs);
    QObject::connect(&edits, &QTimer::timeout, [&] {
        QElapsedTimer one;
        one.start();
        const int n = int(editsMs.size());
        if (!session.sync->putObject(QStringLiteral("item"), QStringLiteral("edit-%1").arg(n),
                QJsonObject { { QStringLiteral("title"), QStringLiteral("Edited during the pull %1").arg(n) } }))
            std::fprintf(stderr, "an edit during the pull failed\n");
        editsMs.append(one.nsecsElapsed() / 1e6);
    });
    StallProbe probe;
    QElapsedTimer clock;
    clock.start();
    probe.start();
    edits.start();
    const bool synced = session.syncOnce();
    edits.stop();
    const double longestHold = probe.stopMs();
    const double pullMs = clock.nsecsElapsed() / 1e6;
    const int reads = reader ? reader->reads() : 0;
    reader.reset();

    const LibraryWal::Counts log = session.db->logCounts();
    std::printf("%d items pulled in pages of %d on top of %d in %.0f ms%s\n", pulled, SyncEngine::PageSize, held,
        pullMs,
        reading ? qPrintable(QStringLiteral(", another program holding %1 reads of %2 ms").arg(reads).arg(ReadHeldMs))
                : "");
    std::printf("  window: longest hold %.1f ms (its own work %.1f ms), %d holds over %d ms (target: none over "
                "100 ms)\n",
        longestHold, probe.longestCpuMs(), probe.freezes(), StallProbe::FreezeMs);
    std::printf("  %lld edits of the window: median %.1f ms, longest %.1f ms\n", static_cast<long long>(editsMs.size()),
        median(editsMs), percentile(editsMs, 1.0));
    std::printf("  log: %lld commits, longest %lld pages, largest commit %lld, %lld checkpoints\n",
        static_cast<long long>(log.commits - logBefore.commits), static_cast<long long>(log.longestLog),
        static_cast<long long>(log.largestCommit), static_cast<long long>(log.checkpoints - logBefore.checkpoints));
    const qsizetype stored = session.db->objectsOfType(session.projectId, QStringLiteral("item"), false).size();
    if (!synced || stored != held + pulled + editsMs.size()) {
        std::fprintf(stderr, "the pull did not end whole (%lld items, %lld edits, error \"%s\")\n",
            static_cast<long long>(stored), static_cast<long long>(editsMs.size()),
            qPrintable(session.sync->lastError()));
        return 11;
    }
    return 0;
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
    int failed = windowWritesDuringPull();
    if (!failed && argc > 2 && qstrcmp(argv[2], "large") == 0) {
        failed = windowHoldsDuringPull(0, FirstPull, false);
        if (!failed)
            failed = windowHoldsDuringPull(LargeLibrary - PulledWhileWriting, PulledWhileWriting, true);
    }
    AuthController::setBrowserOpener({});
    MemorySecretStore::uninstall();
    return failed;
}
