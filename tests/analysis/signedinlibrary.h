#pragma once

#include "../library/signinhelper.h"
#include "accountserverstandin.h"
#include "analysis/analysisids.h"
#include "analysis/analysisstore.h"
#include "analysis/projectprofilecontroller.h"
#include "library/apiclient.h"
#include "library/authcontroller.h"
#include "library/librarydb.h"
#include "library/projectcontroller.h"
#include "library/syncengine.h"
#include "memorysecretstore.h"
#include "sharing/payloadcodec.h"
#include "testsupport.h"

#include <QDateTime>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The interpretation store as start-up builds it, over a library in a file
// of the test's own, signed in against the account server stand-in.
struct SignedInLibrary
{
    SignedInLibrary(AccountServerStandIn &server, const QString &dbPath)
    {
        QSettings().setValue(QStringLiteral("server/url"), server.baseUrl());
        db = std::make_unique<LibraryDb>(dbPath, nullptr);
        api = std::make_unique<ApiClient>();
        auth = std::make_unique<AuthController>(api.get());
        const quint16 port = BrowserStandIn::freePort();
        auth->setCallbackPortRange(port, port + 20);
        projects = std::make_unique<ProjectController>(api.get(), auth.get(), db.get());
        sync = std::make_unique<SyncEngine>(api.get(), auth.get(), projects.get(), db.get());
        store = std::make_unique<AnalysisStore>(db.get(), projects.get(), sync.get(), auth.get());
        profile = std::make_unique<ProjectProfileController>(store.get());
    }
    ~SignedInLibrary()
    {
        profile.reset();
        store.reset();
        sync.reset();
        projects.reset();
        auth.reset();
        api.reset();
        db.reset();
    }

    bool signIn(BrowserStandIn &browser, const QString &email)
    {
        QSignalSpy lists(projects.get(), &ProjectController::listChanged);
        auth->startCasLogin();
        browser.signInAs(email);
        return QTest::qWaitFor([&] { return auth->isAuthenticated() && !auth->userId().isEmpty(); }, 10000)
            && QTest::qWaitFor([&] { return lists.size() >= 2; }, 10000);
    }

    bool createProject(const QString &name)
    {
        projects->createProject(name, QString());
        return QTest::qWaitFor([&] { return !projects->currentId().isEmpty() && projects->canWrite(); }, 10000);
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

    std::unique_ptr<LibraryDb> db;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AuthController> auth;
    std::unique_ptr<ProjectController> projects;
    std::unique_ptr<SyncEngine> sync;
    std::unique_ptr<AnalysisStore> store;
    std::unique_ptr<ProjectProfileController> profile;
    qint64 serverVersion = 100;
};
