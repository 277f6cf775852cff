#pragma once

#include "library/apiclient.h"
#include "library/authcontroller.h"
#include "library/librarydb.h"
#include "library/librarymodel.h"
#include "library/projectcontroller.h"
#include "library/syncengine.h"
#include "loopbackhttpserver.h"
#include "memorysecretstore.h"
#include "testsupport.h"

#include <QFile>
#include <QSettings>

#include <memory>

// The library services of one run, signed out, over a fresh store that
// caches the given projects (a store no account has adopted reads them all);
// the first becomes current. The account server is a loopback stand-in that
// answers nothing useful, so no request can leave the machine.
struct LibraryFixture
{
    explicit LibraryFixture(const QStringList &projectIds = { QStringLiteral("p1"), QStringLiteral("p2") })
    {
        TestSupport::resetSettingsFile();
        for (const char *suffix : { "", "-wal", "-shm" })
            QFile::remove(LibraryDb::defaultFilePath() + QLatin1String(suffix));
        vault = MemorySecretStore::install();
        server.listen();
        QSettings().setValue(QStringLiteral("server/url"), server.url(QString()).toString());

        db = std::make_unique<LibraryDb>();
        QList<ProjectRecord> records;
        for (const QString &id : projectIds)
            records.append({ id, QStringLiteral("Project ") + id, QString(), QStringLiteral("owner"), 1 });
        db->replaceProjects(records);

        api = std::make_unique<ApiClient>();
        auth = std::make_unique<AuthController>(api.get());
        projects = std::make_unique<ProjectController>(api.get(), auth.get(), db.get());
        sync = std::make_unique<SyncEngine>(api.get(), auth.get(), projects.get(), db.get());
        model = std::make_unique<LibraryModel>(db.get(), projects.get(), sync.get());
    }
    ~LibraryFixture()
    {
        model.reset();
        sync.reset();
        projects.reset();
        auth.reset();
        api.reset();
        db.reset();
        MemorySecretStore::uninstall();
    }

    std::shared_ptr<MemorySecretStore::Vault> vault;
    LoopbackHttpServer server;
    std::unique_ptr<LibraryDb> db;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AuthController> auth;
    std::unique_ptr<ProjectController> projects;
    std::unique_ptr<SyncEngine> sync;
    std::unique_ptr<LibraryModel> model;
};
