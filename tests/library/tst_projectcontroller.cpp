#include "library/projectcontroller.h"

#include "accountserverstandin.h"
#include "library/apiclient.h"
#include "library/authcontroller.h"
#include "library/librarydb.h"
#include "libraryservices.h"
#include "loopbackhttpserver.h"
#include "memorysecretstore.h"
#include "testsupport.h"

#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include "testwaits.h"

namespace {

// One run of the program's library and account services, built in start-up order.
struct Program : LibraryServices
{
    // Sync is left off. Tests further down compare exact request counts and read the last request,
    // which works only while nothing but the account and project services talks to the server.
    explicit Program(const QString &serverUrl) { start(serverUrl, { .withSync = false }); }
    QStringList names() const
    {
        // Keeps the order of the controller's list, so comparing the result with a QStringList
        // checks order as well as content. An entry without a name would show up as an empty
        // string, not be skipped.
        QStringList list;
        for (const QVariant &v : projects->list())
            list << v.toMap().value(QStringLiteral("name")).toString();
        return list;
    }
};

using R = LoopbackHttpServer::Response;

} // namespace

// Each slot sets up its own server and Program. The server is declared first, so it is destroyed
// last and outlives the services that talk to it. The vault that init() installs is kept in a
// member so that a test can clear the secrets halfway and go on as a machine where nobody has
// signed in.
class TestProjectController : public QObject
{
    Q_OBJECT

    std::shared_ptr<MemorySecretStore::Vault> m_vault;

private Q_SLOTS:
    // Has to come before init() first runs: QStandardPaths then gives test locations instead of
    // the user's own data folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Qt Test runs this before every test function and before each data row, so no row of
    // failures() starts with the project or session of the row before.
    void init()
    {
        TestSupport::resetSettingsFile();
        LibraryServices::removeDefaultStore();
        m_vault = MemorySecretStore::install();
    }
    // Also runs after a failed check, since a failing QVERIFY only returns from the test function
    // itself.
    void cleanup() { MemorySecretStore::uninstall(); }

    // Sign in, create a project, invite a member, restart: still signed in,
    // the projects listed from the store before the server answers.
    void signInCreateInviteRestart()
    {
        AccountServerStandIn server;
        QVERIFY(server.listen());
        BrowserStandIn browser(&server);
        {
            // The inner scope ends the first run completely before the second one starts. Only the
            // settings, the store file and the vault carry over.
            Program p(server.baseUrl());
            QVERIFY(p.signIn(browser, QStringLiteral("ann@example.org")));
            QVERIFY(p.projects->list().isEmpty());
            // With nothing to list, no project may be current either.
            QVERIFY(p.projects->currentId().isEmpty());

            p.projects->createProject(QStringLiteral("Reading group"), QStringLiteral("Papers on sleep"));
            // The list and the current project are waited for one after the other, so the test
            // demands no order between the two updates.
            QTRY_COMPARE_WITH_TIMEOUT(p.names(), QStringList { QStringLiteral("Reading group") }, TestWaits::SlowMs);
            QTRY_VERIFY_WITH_TIMEOUT(!p.projects->currentId().isEmpty(), TestWaits::SlowMs);
            QCOMPARE(p.projects->currentName(), QStringLiteral("Reading group"));
            // Whoever creates a project owns it, and so can write to it and read its library.
            QCOMPARE(p.projects->currentRole(), QStringLiteral("owner"));
            QVERIFY(p.projects->canWrite());
            QVERIFY(p.projects->isLibraryReadable());
            QCOMPARE(p.projects->descriptionOf(p.projects->currentId()), QStringLiteral("Papers on sleep"));
            // The choice is saved as soon as the project is open; the next start reads it to know
            // which project to show.
            QCOMPARE(QSettings().value(QStringLiteral("project/currentId")).toString(), p.projects->currentId());

            p.projects->addMember(QStringLiteral("bob@example.org"), QStringLiteral("editor"));
            // Two members: Ann, who owns the project, and Bob.
            QTRY_COMPARE_WITH_TIMEOUT(p.projects->members().size(), 2, TestWaits::SlowMs);
            QStringList emails;
            for (const QVariant &m : p.projects->members())
                emails << m.toMap().value(QStringLiteral("email")).toString();
            QVERIFY(emails.contains(QStringLiteral("bob@example.org")));

            // The same address a second time. The refusal has to reach the user as a status text.
            p.projects->addMember(QStringLiteral("bob@example.org"), QStringLiteral("editor"));
            QTRY_COMPARE_WITH_TIMEOUT(p.projects->status(), QStringLiteral("Already a member"), TestWaits::SlowMs);
        }
        // Offline at the next start: the list comes from the store.
        server.failAllWith(503);
        Program again(server.baseUrl());
        // Compared without waiting: the projects must be there as soon as start-up is done, before
        // any answer can have been handled.
        QCOMPARE(again.names(), QStringList { QStringLiteral("Reading group") });
        QVERIFY(!again.projects->currentId().isEmpty());
        // Gives the 503 answers time to arrive. The comparison after it shows that a failed load
        // does not empty the list that came from the store.
        QTest::qWait(100);
        QCOMPARE(again.names(), QStringList { QStringLiteral("Reading group") });
    }

    // A list asked for before a project was created, answered after it: the
    // new project stays listed and open.
    void lateListAnswerKeepsTheNewProject()
    {
        AccountServerStandIn server;
        QVERIFY(server.listen());
        BrowserStandIn browser(&server);
        Program p(server.baseUrl());
        QVERIFY(p.signIn(browser, QStringLiteral("ann@example.org")));
        p.projects->createProject(QStringLiteral("First"), QString());
        QTRY_COMPARE_WITH_TIMEOUT(p.projects->currentName(), QStringLiteral("First"), TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(p.names(), QStringList { QStringLiteral("First") }, TestWaits::SlowMs);

        // Order of events: the list request is taken in at about 0 ms and held for 600 ms, the
        // delay is lifted at about 100 ms, "Second" is created with quick answers, and then the
        // old list, which knows only "First", arrives.
        server.setListAnswerDelayMs(600);
        p.projects->refresh();
        QTest::qWait(100); // the slow list request has been handled
        // Lifted only after the wait above. Sooner, the refresh could be answered at once and
        // nothing would come late; never, and the answers to later list requests would be slow
        // too.
        server.setListAnswerDelayMs(0);
        p.projects->createProject(QStringLiteral("Second"), QString());
        QTRY_COMPARE_WITH_TIMEOUT(p.projects->currentName(), QStringLiteral("Second"), TestWaits::SlowMs);
        // Twice the 600 ms delay, so the outdated answer has been handled before the checks. Taken
        // at its word, that answer would drop "Second" from the list and close it.
        QTest::qWait(1200); // the slow answer has come
        QCOMPARE(p.projects->currentName(), QStringLiteral("Second"));
        QCOMPARE(p.names().size(), 2);
    }

    // The second run never calls signIn(): it has to get its session back from what the first one
    // left in the vault and the settings.
    void restartResumesSession()
    {
        AccountServerStandIn server;
        QVERIFY(server.listen());
        BrowserStandIn browser(&server);
        QString projectId;
        {
            Program p(server.baseUrl());
            QVERIFY(p.signIn(browser, QStringLiteral("ann@example.org")));
            p.projects->createProject(QStringLiteral("Alpha"), QString());
            QTRY_COMPARE_WITH_TIMEOUT(p.names(), QStringList { QStringLiteral("Alpha") }, TestWaits::SlowMs);
            // Copied out of the scope, because the controller it comes from is gone when the
            // second run is compared with it.
            projectId = p.projects->currentId();
        }
        Program again(server.baseUrl());
        QCOMPARE(again.projects->currentId(), projectId); // offline list before the session resumes
        // The session comes back through the server, so this is waited for, unlike the project
        // above it.
        QTRY_VERIFY_WITH_TIMEOUT(again.auth->isAuthenticated(), TestWaits::SlowMs);
        // One member, the owner: nobody was invited in this test.
        QTRY_COMPARE_WITH_TIMEOUT(again.projects->members().size(), 1, TestWaits::SlowMs);
        QCOMPARE(again.projects->currentId(), projectId);
        // An empty reason means unlocked. The same account has come back to the library it left.
        QCOMPARE(again.projects->libraryLockReason(), QString());
    }

    // A second account on the same machine does not read the first one's library.
    void otherAccountIsLockedOut()
    {
        AccountServerStandIn server;
        QVERIFY(server.listen());
        BrowserStandIn browser(&server);
        Program p(server.baseUrl());
        QVERIFY(p.signIn(browser, QStringLiteral("ann@example.org")));
        p.projects->createProject(QStringLiteral("Alpha"), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!p.projects->currentId().isEmpty(), TestWaits::SlowMs);
        // Bob is made a member on purpose. He may see the project on the server, so what locks him
        // out further down is the local library and not a missing membership.
        p.projects->addMember(QStringLiteral("bob@example.org"), QStringLiteral("viewer"));
        QTRY_COMPARE_WITH_TIMEOUT(p.projects->members().size(), 2, TestWaits::SlowMs);

        // Set up before logout(), because the checks that follow do not wait and a signal sent
        // during the call would be missed otherwise.
        QSignalSpy lock(p.projects.get(), &ProjectController::lockChanged);
        p.auth->logout();
        // Signing out clears the project, the list and the members within the call itself; no
        // event loop runs between logout() and these checks.
        QVERIFY(p.projects->currentId().isEmpty());
        QVERIFY(p.projects->list().isEmpty());
        QVERIFY(p.projects->members().isEmpty());
        QCOMPARE(p.projects->libraryLockReason(), QStringLiteral("signed-out"));
        // The saved choice goes too, or the next account on this machine would start with Ann's
        // project.
        QVERIFY(!QSettings().contains(QStringLiteral("project/currentId")));
        // At least one signal: how many steps the lock takes to change is left open.
        QVERIFY(lock.size() >= 1);

        QVERIFY(p.signIn(browser, QStringLiteral("bob@example.org")));
        QTRY_COMPARE_WITH_TIMEOUT(p.names(), QStringList { QStringLiteral("Alpha") }, TestWaits::SlowMs);
        // Alpha is listed for Bob, yet not opened: its library on this machine was filled under
        // Ann's account.
        QVERIFY(p.projects->currentId().isEmpty());
        QVERIFY(!p.projects->isLibraryReadable());
        QVERIFY(!p.projects->canWrite());
        // A different reason from "signed-out" above, so that a reader who is signed in is not
        // told to sign in.
        QCOMPARE(p.projects->libraryLockReason(), QStringLiteral("other-account"));
    }

    // A refused token refresh ends the session with its user: the account
    // that signs in next has its own projects, claimed for it and not for
    // the account before.
    void refusedRefreshLeavesNothingOfTheUser()
    {
        AccountServerStandIn server;
        QVERIFY(server.listen());
        BrowserStandIn browser(&server);
        // Bob's machine gets a store file in a folder of its own, so the default store that Ann
        // uses below has never seen him or his project.
        QTemporaryDir elsewhere;
        QString beta;
        {
            // Bob made his project on another machine.
            LibraryServices bobs;
            bobs.start(server.baseUrl(), { .storeFile = elsewhere.filePath(QStringLiteral("bob.db")), .withSync = false });
            QVERIFY(bobs.signIn(browser, QStringLiteral("bob@example.org")));
            bobs.projects->createProject(QStringLiteral("Beta"), QString());
            QTRY_VERIFY_WITH_TIMEOUT(!bobs.projects->currentId().isEmpty(), TestWaits::SlowMs);
            // Beta's id is needed after Bob's services are gone, to select the project from Ann's
            // machine.
            beta = bobs.projects->currentId();
        }
        // Settings and vault are shared by all services in this process. Without emptying them
        // Ann's Program would start with Bob's session. His project itself lives on in the server.
        TestSupport::resetSettingsFile();
        m_vault->secrets.clear();

        Program p(server.baseUrl());
        QVERIFY(p.signIn(browser, QStringLiteral("ann@example.org")));
        p.projects->createProject(QStringLiteral("Alpha"), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!p.projects->currentId().isEmpty(), TestWaits::SlowMs);

        // Both calls are needed. An expired access token alone would be renewed with the refresh
        // token, and a revoked refresh token alone would go unnoticed while the access token still
        // works.
        server.expireAccessTokens();
        server.revokeRefreshTokens();
        QSignalSpy user(p.auth.get(), &AuthController::userChanged);
        // Any request would do here: it is turned down, the renewal is refused, and the session
        // ends without logout() having been called.
        p.projects->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!p.auth->isAuthenticated(), TestWaits::SlowMs);
        // The user's id and address must go together with the session, or the next sign-in could
        // be taken for the same user.
        QCOMPARE(p.auth->userId(), QString());
        QCOMPARE(p.auth->userEmail(), QString());
        QVERIFY(user.size() >= 1);
        // The user did not sign out, so the status has to say why the session is gone.
        QCOMPARE(p.auth->status(), QStringLiteral("Your session has ended. Sign in again."));

        QVERIFY(p.signIn(browser, QStringLiteral("bob@example.org")));
        QTRY_VERIFY_WITH_TIMEOUT(p.names().contains(QStringLiteral("Beta")), TestWaits::SlowMs);
        // Selected by hand, so the test does not depend on which project the controller opens by
        // itself after signing in.
        p.projects->selectProject(beta);
        QCOMPARE(p.projects->currentId(), beta);
        // Here Bob gets in, unlike in otherAccountIsLockedOut(), where the project he opens had
        // been Ann's on this machine. Beta was never open here under her account.
        QVERIFY(p.projects->isLibraryReadable());
        QCOMPARE(p.projects->libraryLockReason(), QString());
    }

    // A viewer sees the project but changes nothing, and each refused operation says so in words
    // of its own.
    void viewerCannotWrite()
    {
        AccountServerStandIn server;
        QVERIFY(server.listen());
        BrowserStandIn browser(&server);
        {
            // This run has to end before the store is deleted below, so that no open connection
            // holds the files.
            Program p(server.baseUrl());
            QVERIFY(p.signIn(browser, QStringLiteral("ann@example.org")));
            p.projects->createProject(QStringLiteral("Alpha"), QString());
            QTRY_VERIFY_WITH_TIMEOUT(!p.projects->currentId().isEmpty(), TestWaits::SlowMs);
            p.projects->addMember(QStringLiteral("vic@example.org"), QStringLiteral("viewer"));
            QTRY_COMPARE_WITH_TIMEOUT(p.projects->members().size(), 2, TestWaits::SlowMs);
        }
        // Vic works on another machine: a store of his own.
        QFile::remove(LibraryDb::defaultFilePath());
        // SQLite's write-ahead log lies beside the database. Left behind, it would no longer
        // belong to the new file created under the same name.
        QFile::remove(LibraryDb::defaultFilePath() + QStringLiteral("-wal"));
        TestSupport::resetSettingsFile();
        m_vault->secrets.clear();
        Program v(server.baseUrl());
        QVERIFY(v.signIn(browser, QStringLiteral("vic@example.org")));
        // No project was selected: the only one Vic belongs to is opened for him.
        QTRY_COMPARE_WITH_TIMEOUT(v.projects->currentRole(), QStringLiteral("viewer"), TestWaits::SlowMs);
        QVERIFY(!v.projects->canWrite());
        // The calls are made although canWrite() is false, since what counts is that the operation
        // itself is refused, whatever a window may hide.
        v.projects->deleteProject(v.projects->currentId());
        QTRY_COMPARE_WITH_TIMEOUT(v.projects->status(), QStringLiteral("Only the project owner can delete it."), TestWaits::SlowMs);
        v.projects->updateProject(v.projects->currentId(), QStringLiteral("Mine"), QString());
        QTRY_COMPARE_WITH_TIMEOUT(v.projects->status(), QStringLiteral("You don't have permission to edit this project."), TestWaits::SlowMs);
    }

    // Follows one project from its new name to its end, including local work that was never sent.
    void renameAndDelete()
    {
        AccountServerStandIn server;
        QVERIFY(server.listen());
        BrowserStandIn browser(&server);
        Program p(server.baseUrl());
        QVERIFY(p.signIn(browser, QStringLiteral("ann@example.org")));
        p.projects->createProject(QStringLiteral("Alpha"), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!p.projects->currentId().isEmpty(), TestWaits::SlowMs);
        // Kept because currentId() is empty once the project is deleted, and the store is still
        // asked about this id afterwards.
        const QString id = p.projects->currentId();
        p.projects->updateProject(id, QStringLiteral("Beta"), QStringLiteral("d"));
        QTRY_COMPARE_WITH_TIMEOUT(p.names(), QStringList { QStringLiteral("Beta") }, TestWaits::SlowMs);
        QCOMPARE(p.projects->status(), QStringLiteral("Project updated."));

        // Written straight into the store. With sync off nothing sends it, so it stays the one
        // unsynced object of this project.
        p.db->localUpsert(id, QStringLiteral("o1"), QStringLiteral("item"), {}, false, {});
        QCOMPARE(p.projects->unsyncedCount(id), 1);
        // An empty project id counts as nothing to send, not as all projects together.
        QCOMPARE(p.projects->unsyncedCount(QString()), 0);
        p.projects->deleteProject(id);
        QTRY_COMPARE_WITH_TIMEOUT(p.projects->status(), QStringLiteral("Project deleted."), TestWaits::SlowMs);
        // Read without waiting: by the time the status reports the deletion, the project must
        // already be closed.
        QVERIFY(p.projects->currentId().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(p.projects->list().isEmpty(), TestWaits::SlowMs);
        SyncObject o;
        // The object goes with its project, even though the server never had it.
        QVERIFY(!p.db->getObject(id, QStringLiteral("o1"), o));
    }

    // Scripted answers: messages and what a bad answer must leave alone.
    void failures_data()
    {
        // "operation" picks the call failures() makes, "status" and "body" are what the server
        // answers, and "message" is the exact status text expected.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("list refused") << QStringLiteral("refresh") << 500 << QByteArray()
                                      << QStringLiteral("Could not load projects (HTTP 500)");
        // Valid JSON and a success code, but the top level is an object. Only an array counts as a
        // list, so this is reported as a failure with HTTP 200.
        QTest::newRow("list not an array") << QStringLiteral("refresh") << 200 << QByteArray("{\"projects\":[]}")
                                           << QStringLiteral("Could not load projects (HTTP 200)");
        QTest::newRow("list not json") << QStringLiteral("refresh") << 200 << QByteArray("<html>")
                                       << QStringLiteral("Could not load projects (HTTP 200)");
        QTest::newRow("create") << QStringLiteral("create") << 500 << QByteArray()
                                << QStringLiteral("Create failed (HTTP 500)");
        // A success code is not enough: the id is the number 7 and not a text, so there is no
        // project to open.
        QTest::newRow("create without id") << QStringLiteral("create") << 201 << QByteArray("{\"id\":7}")
                                           << QStringLiteral("Create failed (HTTP 201)");
        QTest::newRow("update 404") << QStringLiteral("update") << 404 << QByteArray()
                                    << QStringLiteral("Save failed (HTTP 404)");
        QTest::newRow("delete 404") << QStringLiteral("delete") << 404 << QByteArray()
                                    << QStringLiteral("Delete failed (HTTP 404)");
        // A text sent by the server takes the place of the general message.
        QTest::newRow("invite with message")
            << QStringLiteral("invite") << 400 << QByteArray("{\"message\":\"No such user\"}")
            << QStringLiteral("No such user");
        QTest::newRow("invite without body")
            << QStringLiteral("invite") << 400 << QByteArray() << QStringLiteral("Invite failed (HTTP 400)");
        // The message is a number, so it is passed over and the general text with the code is
        // used, as for an empty body.
        QTest::newRow("invite message not text") << QStringLiteral("invite") << 400 << QByteArray("{\"message\":5}")
                                                 << QStringLiteral("Invite failed (HTTP 400)");
    }
    void failures()
    {
        QFETCH(QString, operation);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        // The good list every row starts from. One version is the text "12", the other the bare
        // number 12.
        server.addResponse("GET", QStringLiteral("/projects"),
            R::json(200,
                "[{\"id\":\"p1\",\"name\":\"Kept\",\"role\":\"owner\",\"version\":\"12\"},"
                "{\"id\":\"p2\",\"name\":\"Numeric\",\"role\":\"viewer\",\"version\":12}]"));
        server.addResponse("GET", QStringLiteral("/projects/p1/members"), R::json(200, "[]"));
        Program p(server.url().toString());
        p.projects->refresh();
        // The extra parentheses keep the macro from taking the comma between the two names as the
        // start of another argument.
        QTRY_COMPARE_WITH_TIMEOUT(p.names(), (QStringList { QStringLiteral("Kept"), QStringLiteral("Numeric") }), TestWaits::SlowMs);
        QCOMPARE(p.projects->list().at(0).toMap().value(QStringLiteral("version")).toString(), QStringLiteral("12"));
        // Only a version sent as text is taken over; the number 12 ends up as "0".
        QCOMPARE(p.projects->list().at(1).toMap().value(QStringLiteral("version")).toString(), QStringLiteral("0"));
        // The first project of the list is opened without being selected.
        QCOMPARE(p.projects->currentId(), QStringLiteral("p1"));

        // From here the bad answer is given for everything. /projects is set once more by name,
        // because the good list was registered for that path.
        server.addDefaultResponse(R::whole(status, body, "application/json"));
        server.addResponse("GET", QStringLiteral("/projects"), R::whole(status, body, "application/json"));
        if (operation == QLatin1String("refresh"))
            p.projects->refresh();
        else if (operation == QLatin1String("create"))
            p.projects->createProject(QStringLiteral("New"), QString());
        else if (operation == QLatin1String("update"))
            p.projects->updateProject(QStringLiteral("p1"), QStringLiteral("X"), QString());
        else if (operation == QLatin1String("delete"))
            p.projects->deleteProject(QStringLiteral("p1"));
        else
            p.projects->addMember(QStringLiteral("x@example.org"), QStringLiteral("editor"));
        QTRY_COMPARE_WITH_TIMEOUT(p.projects->status(), message, TestWaits::SlowMs);
        // Whatever failed, the projects shown, their copy in the store and the open project stay
        // as they were. For "delete" this means p1 is not dropped before the server has agreed.
        QCOMPARE(p.names(), (QStringList { QStringLiteral("Kept"), QStringLiteral("Numeric") }));
        QCOMPARE(p.db->projects().size(), 2); // the offline copy too
        QCOMPARE(p.projects->currentId(), QStringLiteral("p1"));
    }

    // Put into a path as it is, a "/" in an id would add a segment, a "?" would start the query
    // and a "#" would cut off the rest. Encoded, the id stays a single segment.
    void idsArePercentEncoded()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.addDefaultResponse(R::json(200, "[]"));
        server.addResponse("GET", QStringLiteral("/projects"),
            R::json(200, "[{\"id\":\"a/b?c#d\",\"name\":\"Odd\",\"role\":\"owner\",\"version\":\"1\"}]"));
        Program p(server.url().toString());
        p.projects->refresh();
        QTRY_COMPARE_WITH_TIMEOUT(p.projects->currentId(), QStringLiteral("a/b?c#d"), TestWaits::SlowMs);
        // Two requests: the list, then the members of the project it opened.
        QVERIFY(server.waitForRequests(2));
        QCOMPARE(server.lastRequest().target, QByteArray("/projects/a%2Fb%3Fc%23d/members"));
        // The slashes become %2F while the dots stay, so the target remains below this project's
        // members instead of climbing up the path.
        p.projects->removeMember(QStringLiteral("../../x"));
        QVERIFY(server.waitForRequests(3));
        QCOMPARE(server.lastRequest().target, QByteArray("/projects/a%2Fb%3Fc%23d/members/..%2F..%2Fx"));
        // Removing the member reloads the member list, so the deletion need
        // not be the last request the server saw.
        p.projects->deleteProject(QStringLiteral("a/b?c#d"));
        // Picks out the DELETE requests in the order they arrived, so that reloads in between do
        // not matter.
        const auto deletions = [&server] {
            QList<QByteArray> targets;
            for (const auto &request : server.requests()) {
                if (request.method == "DELETE")
                    targets.append(request.target);
            }
            return targets;
        };
        // Two deletions: the member's first, then the project's.
        QTRY_COMPARE_WITH_TIMEOUT(deletions().size(), 2, TestWaits::SlowMs);
        QCOMPARE(deletions().last(), QByteArray("/projects/a%2Fb%3Fc%23d"));
    }

    // Choosing the project that is already open must not load its members again.
    void selectingTheCurrentProjectKeepsMembers()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.addDefaultResponse(R::json(200, "[]"));
        server.addResponse("GET", QStringLiteral("/projects"),
            R::json(200,
                "[{\"id\":\"p1\",\"name\":\"A\",\"role\":\"owner\"},{\"id\":\"p2\",\"name\":\"B\",\"role\":\"editor\"}"
                "]"));
        Program p(server.url().toString());
        p.projects->refresh();
        QTRY_COMPARE_WITH_TIMEOUT(p.projects->currentId(), QStringLiteral("p1"), TestWaits::SlowMs);
        QVERIFY(server.waitForRequests(2));
        // Taken once the list and p1's members have been asked for, so that any further request
        // comes from the selection.
        const int before = server.requestCount();
        p.projects->selectProject(QStringLiteral("p1"));
        // Leaves a needless request time to arrive; without the pause the comparison would pass
        // before one could be seen.
        QTest::qWait(50);
        QCOMPARE(server.requestCount(), before);
        p.projects->selectProject(QStringLiteral("p2"));
        // A real change of project sends a request for the new project's members and saves the
        // choice.
        QVERIFY(server.waitForRequests(before + 1));
        QCOMPARE(server.lastRequest().path, QStringLiteral("/projects/p2/members"));
        QCOMPARE(QSettings().value(QStringLiteral("project/currentId")).toString(), QStringLiteral("p2"));
    }
};

// The test class with Q_OBJECT is declared in this source file, so moc's output has to be included
// here, after the class.
QTEST_MAIN(TestProjectController)
#include "tst_projectcontroller.moc"
