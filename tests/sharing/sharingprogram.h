#pragma once

#include "core/paperid.h"
#include "library/librarymodel.h"
#include "library/metadataservice.h"
#include "libraryservices.h"
#include "memorysecretstore.h"
#include "paper/papercontroller.h"
#include "sharing/filesyncservice.h"
#include "sharing/importservice.h"
#include "testsupport.h"
#include "testwaits.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// One run of the program's library, file and import services against the
// account server stand-in, built in start-up order.
struct SharingProgram : LibraryServices
{
    // dbPath: the store file; the profile's default one when empty.
    explicit SharingProgram(const QString &serverUrl, const QString &dbPath = {})
    {
        LibraryServices::Options options;
        options.storeFile = dbPath;
        start(serverUrl, options);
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

// Starts each case from an empty store, settings file and blob store, with
// no file given to a paper it is not the content of.
inline void resetSharingState()
{
    TestSupport::resetSettingsFile();
    LibraryServices::removeDefaultStore();
    QDir(FileSyncService::blobDir()).removeRecursively();
    QFile::remove(contentsFile());
}

// The set-up of the tests of one signed-in program: for each case a fresh
// state, an in-memory secret store, a folder of the case's own, the account
// server stand-in, and the program signed in as ann@example.org with the
// project "Alpha" current. A test class derives from this next to QObject.
class SignedInSharingCase
{
protected:
    bool startCase()
    {
        resetSharingState();
        m_vault = MemorySecretStore::install();
        m_dir = std::make_unique<QTemporaryDir>();
        m_server = std::make_unique<AccountServerStandIn>();
        if (!m_server->listen())
            return false;
        m_browser = std::make_unique<BrowserStandIn>(m_server.get());
        m_p = std::make_unique<SharingProgram>(m_server->baseUrl());
        return m_p->signInWithProject(*m_browser, QStringLiteral("ann@example.org"), QStringLiteral("Alpha"));
    }
    void stopCase()
    {
        m_p.reset();
        m_browser.reset();
        m_server.reset();
        m_dir.reset();
        MemorySecretStore::uninstall();
    }

    std::shared_ptr<MemorySecretStore::Vault> m_vault;
    std::unique_ptr<AccountServerStandIn> m_server;
    std::unique_ptr<BrowserStandIn> m_browser;
    std::unique_ptr<SharingProgram> m_p;
    std::unique_ptr<QTemporaryDir> m_dir;
};
