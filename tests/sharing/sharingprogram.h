#pragma once

#include "../library/signinhelper.h"
#include "accountserverstandin.h"
#include "library/apiclient.h"
#include "library/authcontroller.h"
#include "library/librarydb.h"
#include "library/librarymodel.h"
#include "library/metadataservice.h"
#include "library/projectcontroller.h"
#include "library/syncengine.h"
#include "paper/papercontroller.h"
#include "sharing/filesyncservice.h"
#include "sharing/importservice.h"
#include "testsupport.h"
#include "testwaits.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

// One run of the program's library, file and import services against the
// account server stand-in, built in start-up order.
struct SharingProgram
{
    // dbPath: the store file; the profile's default one when empty.
    explicit SharingProgram(const QString &serverUrl, const QString &dbPath = {})
    {
        QSettings().setValue(QStringLiteral("server/url"), serverUrl);
        db = dbPath.isEmpty() ? std::make_unique<LibraryDb>() : std::make_unique<LibraryDb>(dbPath, nullptr);
        api = std::make_unique<ApiClient>();
        auth = std::make_unique<AuthController>(api.get());
        const quint16 port = BrowserStandIn::freePort();
        auth->setCallbackPortRange(port, port + 20);
        projects = std::make_unique<ProjectController>(api.get(), auth.get(), db.get());
        sync = std::make_unique<SyncEngine>(api.get(), auth.get(), projects.get(), db.get());
        libraryModel = std::make_unique<LibraryModel>(db.get(), projects.get(), sync.get());
        paper = std::make_unique<PaperController>();
        metadata = std::make_unique<MetadataService>(libraryModel.get(), paper.get());
        fileSync = std::make_unique<FileSyncService>(api.get(), db.get(), projects.get(), sync.get());
        importer = std::make_unique<ImportService>(libraryModel.get(), fileSync.get(), metadata.get(), projects.get());
    }
    ~SharingProgram()
    {
        importer.reset();
        fileSync.reset();
        metadata.reset();
        paper.reset();
        libraryModel.reset();
        sync.reset();
        projects.reset();
        auth.reset();
        api.reset();
        db.reset();
    }

    // Signs in through the stand-in's browser page and makes a project current.
    bool signInWithProject(BrowserStandIn &browser, const QString &email, const QString &projectName)
    {
        auth->startCasLogin();
        browser.signInAs(email);
        if (!QTest::qWaitFor([&] { return auth->isAuthenticated() && !auth->userId().isEmpty(); }, TestWaits::SlowMs))
            return false;
        projects->createProject(projectName, QString());
        return QTest::qWaitFor([&] { return projects->currentName() == projectName; }, TestWaits::SlowMs);
    }

    QList<SyncObject> objects(const QString &type, bool withDeleted = false) const
    {
        return db->objectsOfType(projects->currentId(), type, withDeleted);
    }

    std::unique_ptr<LibraryDb> db;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AuthController> auth;
    std::unique_ptr<ProjectController> projects;
    std::unique_ptr<SyncEngine> sync;
    std::unique_ptr<LibraryModel> libraryModel;
    std::unique_ptr<PaperController> paper;
    std::unique_ptr<MetadataService> metadata;
    std::unique_ptr<FileSyncService> fileSync;
    std::unique_ptr<ImportService> importer;
};

// Starts each case from an empty store, settings file and blob store.
inline void resetSharingState()
{
    TestSupport::resetSettingsFile();
    for (const QString &suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") })
        QFile::remove(LibraryDb::defaultFilePath() + suffix);
    QDir(FileSyncService::blobDir()).removeRecursively();
}
