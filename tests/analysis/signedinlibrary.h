#pragma once

#include "accountserverstandin.h"
#include "analysis/analysisids.h"
#include "analysis/analysisstore.h"
#include "analysis/projectprofilecontroller.h"
#include "browserstandin.h"
#include "libraryservices.h"
#include "memorysecretstore.h"
#include "sharing/payloadcodec.h"
#include "testsupport.h"
#include "testwaits.h"

#include <QDateTime>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The interpretation store as start-up builds it, over a library in a file
// of the test's own, signed in against the account server stand-in.
struct SignedInLibrary : LibraryServices
{
    SignedInLibrary(AccountServerStandIn &server, const QString &dbPath)
    {
        start(server.baseUrl(), { .storeFile = dbPath });
        store = std::make_unique<AnalysisStore>(db.get(), projects.get(), sync.get(), auth.get());
        profile = std::make_unique<ProjectProfileController>(store.get());
    }
    ~SignedInLibrary()
    {
        profile.reset();
        store.reset();
    }

    bool createProject(const QString &name)
    {
        // The new project becomes current when the server has answered, and
        // the list read again after that must have landed too: a late list
        // answer would otherwise pick the current project anew. A list that
        // lands before it is an earlier one.
        const QString before = projects->currentId();
        QSignalSpy lists(projects.get(), &ProjectController::listChanged);
        projects->createProject(name, QString());
        if (!QTest::qWaitFor(
                [&] { return !projects->currentId().isEmpty() && projects->currentId() != before; }, 10000))
            return false;
        lists.clear();
        return QTest::qWaitFor([&] { return projects->canWrite() && !lists.isEmpty(); }, 10000);
    }

    // A copy of another member's object as the pull stores it, stamped by the
    // server with the writer's id, and its side-index row.
    void receive(const QString &id, const QString &type, const QJsonObject &data, const QString &writer)
    {
        SyncObject o;
        o.id = id;
        o.projectId = projects->currentId();
        o.type = type;
        o.data = data;
        o.version = ++serverVersion;
        o.updatedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        o.updatedBy = writer;
        db->upsertFromServer(o);
        PaperAnalysisIndexRow row;
        if (LibraryDb::paperAnalysisRowFor(o, row))
            db->indexPaperAnalysis(row);
    }

    // Another member's interpretation, written as that member's client does.
    QString receiveInterpretation(const QString &paperId, const QString &kind, const QString &writer,
        const QJsonObject &result, const QString &updatedAt, const QString &author = {})
    {
        const QString id = AnalysisIds::interpretationObjectId(projects->currentId(), paperId, kind, writer);
        receive(id, QStringLiteral("paper_analysis"),
            QJsonObject { { "paperId", paperId }, { "kind", kind }, { "author", author.isEmpty() ? writer : author },
                { "authorEmail", writer + "@example.org" }, { "model", "m-other" }, { "inputHash", "h" },
                { "status", "ok" }, { "title", "T" }, { "codec", "zlib-b64" }, { "payload", encodePayload(result) },
                { "updatedAt", updatedAt }, { "history", QJsonArray() } },
            writer);
        return id;
    }

    std::unique_ptr<AnalysisStore> store;
    std::unique_ptr<ProjectProfileController> profile;
    qint64 serverVersion = 100;
};

// The same reader's second machine: a library file of its own at dbPath,
// signed in afresh (not through the first machine's saved session) and on
// the first machine's project; null if a step failed.
inline std::unique_ptr<SignedInLibrary> secondMachine(AccountServerStandIn &server, BrowserStandIn &browser,
    MemorySecretStore::Vault &vault, const QString &dbPath, const QString &email, const QString &projectId)
{
    vault.secrets.clear();
    QSettings().remove(QStringLiteral("server/sessionActive"));
    auto lib = std::make_unique<SignedInLibrary>(server, dbPath);
    if (!lib->signIn(browser, email)
        || !QTest::qWaitFor([&] { return !lib->projects->list().isEmpty(); }, TestWaits::SlowMs))
        return {};
    lib->projects->selectProject(projectId);
    if (!QTest::qWaitFor([&] { return lib->store->canWrite() && !lib->sync->isSyncing(); }, TestWaits::SlowMs))
        return {};
    return lib;
}

// What a test's signed-in libraries stand on, made afresh for each test
// function: a clean settings file, an in-memory secret store, a folder of the
// test's own and the account server stand-in with a browser that signs in
// through it. Taken down in the reverse order.
struct AccountStage
{
    bool start()
    {
        TestSupport::resetSettingsFile();
        vault = MemorySecretStore::install();
        server = std::make_unique<AccountServerStandIn>();
        if (!dir.isValid() || !server->listen())
            return false;
        browser = std::make_unique<BrowserStandIn>(server.get());
        return true;
    }
    ~AccountStage()
    {
        browser.reset();
        server.reset();
        if (vault)
            MemorySecretStore::uninstall();
    }

    QString dbPath() const { return dir.filePath(QStringLiteral("library.db")); }

    std::shared_ptr<MemorySecretStore::Vault> vault;
    QTemporaryDir dir;
    std::unique_ptr<AccountServerStandIn> server;
    std::unique_ptr<BrowserStandIn> browser;
};
