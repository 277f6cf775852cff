#pragma once

#include "library/librarymodel.h"
#include "libraryservices.h"
#include "loopbackhttpserver.h"
#include "memorysecretstore.h"
#include "testsupport.h"

#include <QTest>

#include <memory>

// The library services of one run, signed out, over a fresh store that
// caches the given projects (a store no account has adopted reads them all);
// the first becomes current. The account server is a loopback stand-in that
// answers nothing useful, so no request can leave the machine.
struct LibraryFixture : LibraryServices
{
    explicit LibraryFixture(const QStringList &projectIds = { QStringLiteral("p1"), QStringLiteral("p2") })
    {
        TestSupport::resetSettingsFile();
        removeDefaultStore();
        vault = MemorySecretStore::install();
        server.listen();
        const auto cacheProjects = [&](LibraryDb &store) {
            QList<ProjectRecord> records;
            for (const QString &id : projectIds)
                records.append({ id, QStringLiteral("Project ") + id, QString(), QStringLiteral("owner"), 1 });
            store.replaceProjects(records);
        };
        start(server.url(QString()).toString(), { .freeCallbackPorts = false, .prepareStore = cacheProjects });
        model = std::make_unique<LibraryModel>(db.get(), projects.get(), sync.get());
        // The list reads the project on a worker when it is made.
        if (!QTest::qWaitFor([this] { return model->itemsProjectId() == projects->currentId(); }))
            qWarning("LibraryFixture: the list did not read the project");
    }
    ~LibraryFixture()
    {
        model.reset();
        // The services go before the secret store they may still write to.
        LibraryServices::release();
        MemorySecretStore::uninstall();
    }

    std::shared_ptr<MemorySecretStore::Vault> vault;
    LoopbackHttpServer server;
    std::unique_ptr<LibraryModel> model;
};
