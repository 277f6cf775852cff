#pragma once

#include "library/librarymodel.h"
#include "library/metadataservice.h"
#include "libraryservices.h"
#include "paper/papercontroller.h"
#include "sharing/filesyncservice.h"
#include "sharing/importservice.h"
#include "testsupport.h"
#include "testwaits.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

// One run of the program's library, file and import services against the
// account server stand-in, built in start-up order.
struct SharingProgram : LibraryServices
{
    explicit SharingProgram(const QString &serverUrl)
    {
        start(serverUrl);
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
    LibraryServices::removeDefaultStore();
    QDir(FileSyncService::blobDir()).removeRecursively();
}
