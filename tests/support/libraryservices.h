#pragma once

#include "browserstandin.h"
#include "library/apiclient.h"
#include "library/authcontroller.h"
#include "library/librarydb.h"
#include "library/projectcontroller.h"
#include "library/syncengine.h"
#include "testwaits.h"

#include <QString>

#include <functional>
#include <memory>

// The library, account and sync services of one run of the program, built in
// start-up order and torn down in reverse. A test's own program adds the
// services it needs on top: it builds them after start() and resets them in
// its destructor, before these go.
struct LibraryServices
{
    struct Options
    {
        // The store's file; empty for the default one of the run.
        QString storeFile;
        // A free range for the sign-in listener, so that programs of one test
        // never collide on the fixed ports.
        bool freeCallbackPorts = true;
        bool withSync = true;
        // Runs on the opened store before any service reads it.
        std::function<void(LibraryDb &)> prepareStore;
    };

    LibraryServices() = default;
    ~LibraryServices();
    LibraryServices(const LibraryServices &) = delete;
    LibraryServices &operator=(const LibraryServices &) = delete;

    void start(const QString &serverUrl, const Options &options);
    void start(const QString &serverUrl) { start(serverUrl, Options {}); }

    // Signs in through the browser stand-in and waits for the user and for
    // the project list, which loads once on the signed-in state and once the
    // user is known.
    bool signIn(BrowserStandIn &browser, const QString &email);

    // Runs one whole sync cycle now, once any running one has ended, and
    // waits for its end; false when either did not come within waitMs (a
    // pull of thousands of objects under the sanitizers on a loaded machine
    // needs more than the usual wait).
    bool syncOnce(int waitMs = TestWaits::SlowMs);

    // Tears the services down in reverse start-up order; the destructor does
    // this too, for a program that needs nothing gone before them.
    void release();

    // Removes the default store file of the run and its journal files.
    static void removeDefaultStore();

    std::unique_ptr<LibraryDb> db;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AuthController> auth;
    std::unique_ptr<ProjectController> projects;
    std::unique_ptr<SyncEngine> sync;
};
