/*
 * Builds the library services around one store and one server address, then drives sign-in and
 * sync from outside. Each service receives raw pointers to those built before it, which fixes the
 * order in start() and release(). The waits run the event loop until signals and states show the
 * end, so start() must come before signIn() and syncOnce(), and syncOnce() also needs withSync.
 */
#include "libraryservices.h"

#include "testwaits.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

LibraryServices::~LibraryServices()
{
    release();
}

void LibraryServices::release()
{
    sync.reset();
    projects.reset();
    auth.reset();
    api.reset();
    db.reset();
}

void LibraryServices::start(const QString &serverUrl, const Options &options)
{
    QSettings().setValue(QStringLiteral("server/url"), serverUrl);
    db = options.storeFile.isEmpty() ? std::make_unique<LibraryDb>()
                                     : std::make_unique<LibraryDb>(options.storeFile, nullptr);
    if (options.prepareStore)
        options.prepareStore(*db);
    api = std::make_unique<ApiClient>();
    auth = std::make_unique<AuthController>(api.get());
    if (options.freeCallbackPorts) {
        const quint16 port = BrowserStandIn::freePort();
        auth->setCallbackPortRange(port, port + 20);
    }
    projects = std::make_unique<ProjectController>(api.get(), auth.get(), db.get());
    if (options.withSync)
        sync = std::make_unique<SyncEngine>(api.get(), auth.get(), projects.get(), db.get());
}

bool LibraryServices::signIn(BrowserStandIn &browser, const QString &email)
{
    // Watches from before the login starts, so that neither of the two list changes awaited below
    // slips by.
    QSignalSpy lists(projects.get(), &ProjectController::listChanged);
    auth->startCasLogin();
    browser.signInAs(email);
    return QTest::qWaitFor([&] { return auth->isAuthenticated() && !auth->userId().isEmpty(); }, TestWaits::SlowMs)
        && QTest::qWaitFor([&] { return lists.size() >= 2; }, TestWaits::SlowMs);
}

bool LibraryServices::syncOnce(int waitMs)
{
    if (!QTest::qWaitFor([&] { return !sync->isSyncing(); }, waitMs))
        return false;
    // Created only once the engine is idle, so the two changes counted belong to this cycle: one
    // as it starts, one as it ends.
    QSignalSpy ended(sync.get(), &SyncEngine::syncingChanged);
    sync->syncNow();
    return QTest::qWaitFor([&] { return ended.size() >= 2 && !sync->isSyncing(); }, waitMs);
}

void LibraryServices::removeDefaultStore()
{
    for (const char *suffix : { "", "-wal", "-shm" })
        QFile::remove(LibraryDb::defaultFilePath() + QLatin1String(suffix));
}
