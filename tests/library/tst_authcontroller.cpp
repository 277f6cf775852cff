#include "library/authcontroller.h"

#include "accountserverstandin.h"
#include "library/apiclient.h"
#include "library/localhttpserver.h"
#include "loopbackhttpserver.h"
#include "memorysecretstore.h"
#include "messagecapture.h"
#include "signinhelper.h"
#include "testsupport.h"

#include "testwaits.h"
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString TokenKey = QStringLiteral("server/refreshToken");

// One run of the program's account services.
struct Session
{
    explicit Session(const QString &serverUrl)
    {
        QSettings().setValue(QStringLiteral("server/url"), serverUrl);
        api = std::make_unique<ApiClient>();
        auth = std::make_unique<AuthController>(api.get());
        const quint16 port = BrowserStandIn::freePort();
        auth->setCallbackPortRange(port, port + 20);
    }
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AuthController> auth;
};

} // namespace

class TestAuthController : public QObject
{
    Q_OBJECT

    std::shared_ptr<MemorySecretStore::Vault> m_vault;
    std::unique_ptr<AccountServerStandIn> m_server;

    // Signs in through the browser flow and waits for the user.
    bool signIn(Session &s, BrowserStandIn &browser, const QString &email)
    {
        QSignalSpy user(s.auth.get(), &AuthController::userChanged);
        s.auth->startCasLogin();
        if (!s.auth->isBusy())
            return false;
        browser.signInAs(email);
        // The stand-in browser's own event loop may have delivered it already.
        return (!user.isEmpty() || user.wait(TestWaits::SlowMs)) && s.auth->isAuthenticated();
    }

private Q_SLOTS:
    void init()
    {
        TestSupport::resetSettingsFile();
        m_vault = MemorySecretStore::install();
        m_server = std::make_unique<AccountServerStandIn>();
        QVERIFY(m_server->listen());
    }
    void cleanup()
    {
        m_server.reset();
        MemorySecretStore::uninstall();
    }

    void browserSignInAndResume()
    {
        MessageCapture capture;
        BrowserStandIn browser(m_server.get());
        QString refreshToken;
        {
            Session s(m_server->baseUrl());
            QSignalSpy auth(s.auth.get(), &AuthController::authenticatedChanged);
            QSignalSpy user(s.auth.get(), &AuthController::userChanged);
            s.auth->startCasLogin();
            QVERIFY(s.auth->isBusy());
            QCOMPARE(s.auth->status(), QStringLiteral("Continue sign-in in your browser…"));
            QCOMPARE(browser.opened.size(), 1);
            const QUrl opened = browser.opened.first();
            QCOMPARE(opened.path(), QStringLiteral("/auth/cas/login"));
            QCOMPARE(QUrlQuery(opened).queryItemValue(QStringLiteral("port")).toUShort(), s.auth->listener()->port());

            const QByteArray page = browser.signInAs(QStringLiteral("ann@example.org"));
            QVERIFY(page.contains("Signed in"));
            QVERIFY(s.auth->isAuthenticated());
            QVERIFY(!s.auth->isBusy());
            QCOMPARE(s.auth->status(), QStringLiteral("Signed in."));
            QCOMPARE(auth.size(), 1);
            // "/auth/me" comes after the signed-in state, perhaps already
            // within the stand-in browser's own event loop.
            QTRY_VERIFY_WITH_TIMEOUT(!user.isEmpty(), TestWaits::SlowMs);
            QCOMPARE(s.auth->userEmail(), QStringLiteral("ann@example.org"));
            QCOMPARE(s.auth->userId(), m_server->userByEmail(QStringLiteral("ann@example.org")).id);
            QVERIFY(!s.auth->listener()->isListening());
            QTRY_VERIFY_WITH_TIMEOUT(m_vault->secrets.contains(TokenKey), TestWaits::SlowMs);
            refreshToken = m_vault->secrets.value(TokenKey);
            QVERIFY(!refreshToken.isEmpty());
            QVERIFY(QSettings().value(QStringLiteral("server/sessionActive")).toBool());
        }
        // The next start resumes from the credential store: user first, then the state.
        Session next(m_server->baseUrl());
        QStringList order;
        connect(next.auth.get(), &AuthController::userChanged, this, [&] { order << QStringLiteral("user"); });
        connect(next.auth.get(), &AuthController::authenticatedChanged, this, [&] { order << QStringLiteral("auth"); });
        QTRY_VERIFY_WITH_TIMEOUT(next.auth->isAuthenticated(), TestWaits::SlowMs);
        QCOMPARE(order, (QStringList { QStringLiteral("user"), QStringLiteral("auth") }));
        QCOMPARE(next.auth->userEmail(), QStringLiteral("ann@example.org"));
        QVERIFY(next.auth->status().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(m_vault->secrets.value(TokenKey) != refreshToken, TestWaits::SlowMs); // rotated

        // Nothing secret reached the log.
        for (const auto &m : capture.messages()) {
            QVERIFY2(
                !m.text.contains(QStringLiteral("rt-")) && !m.text.contains(QStringLiteral("at-")), qPrintable(m.text));
            QVERIFY(!m.text.contains(QStringLiteral("/login/cas?")));
        }
        QFile file(QSettings().fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("rt-"));
    }

    void rejectedAnswers_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("status");
        QTest::newRow("no token") << QStringLiteral("access") << QString()
                                  << QStringLiteral("CAS sign-in returned no token.");
        QTest::newRow("server error") << QStringLiteral("error") << QStringLiteral("denied")
                                      << QStringLiteral("CAS sign-in failed: denied.");
    }
    void rejectedAnswers()
    {
        QFETCH(QString, item);
        QFETCH(QString, value);
        QFETCH(QString, status);
        BrowserStandIn browser(m_server.get());
        Session s(m_server->baseUrl());
        s.auth->startCasLogin();
        const QByteArray page = browser.signInAs(QStringLiteral("ann@example.org"), [&](QUrl &url) {
            QUrlQuery q(url);
            q.removeAllQueryItems(item);
            q.addQueryItem(item, value);
            url.setQuery(q);
        });
        QVERIFY(page.contains("Sign-in failed"));
        QCOMPARE(s.auth->status(), status);
        QVERIFY(!s.auth->isAuthenticated());
        QVERIFY(!s.auth->isBusy());
        QVERIFY(s.api->token().isEmpty());
        QVERIFY(!m_vault->secrets.contains(TokenKey));
    }

    void secondSignInReplacesState()
    {
        BrowserStandIn browser(m_server.get());
        Session s(m_server->baseUrl());
        s.auth->startCasLogin();
        s.auth->startCasLogin();
        QCOMPARE(browser.opened.size(), 2);
        QCOMPARE(QUrlQuery(browser.opened[0]).queryItemValue(QStringLiteral("port")),
            QUrlQuery(browser.opened[1]).queryItemValue(QStringLiteral("port")));
        // The first sign-in's answer, or any answer without the current
        // state, is turned away and the current sign-in still waits.
        const QUrl first = m_server->completeSignIn(browser.opened[0], QStringLiteral("a@example.org"));
        QVERIFY(BrowserStandIn::get(first).contains("Sign-in failed"));
        QUrl forged = m_server->completeSignIn(browser.opened[1], QStringLiteral("a@example.org"));
        QUrlQuery query(forged);
        query.removeAllQueryItems(QStringLiteral("state"));
        query.addQueryItem(QStringLiteral("state"), QStringLiteral("forged"));
        forged.setQuery(query);
        QVERIFY(BrowserStandIn::get(forged).contains("Sign-in failed"));
        QVERIFY(!s.auth->isAuthenticated());
        QVERIFY(s.auth->isBusy());
        QSignalSpy user(s.auth.get(), &AuthController::userChanged);
        BrowserStandIn::get(m_server->completeSignIn(browser.opened[1], QStringLiteral("a@example.org")));
        // The stand-in browser's own event loop may have delivered it already.
        QTRY_VERIFY_WITH_TIMEOUT(!user.isEmpty(), TestWaits::SlowMs);
        QVERIFY(s.auth->isAuthenticated());
    }

    // A start without network keeps the stored session and tries it again,
    // each time a little later, until the server answers.
    void offlineStartResumesWhenTheServerIsBack()
    {
        const quint16 port = BrowserStandIn::freePort();
        AccountServerStandIn server;
        const QString userId = server.addUser(QStringLiteral("ann@example.org"), QStringLiteral("Ann")).id;
        m_vault->storeBound(TokenKey, server.issueTokens(userId).second,
            SecretStore::originOf(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        QSettings().setValue(QStringLiteral("server/sessionActive"), true);
        Session s(QStringLiteral("http://127.0.0.1:%1").arg(port));
        s.auth->setResumeBackoffMs(100, 400);
        QTest::qWait(700);
        QVERIFY(!s.auth->isAuthenticated());
        QVERIFY(server.listen(port));
        QTRY_VERIFY_WITH_TIMEOUT(s.auth->isAuthenticated(), 10000);
        QCOMPARE(s.auth->userId(), userId);
    }

    void signInTimesOut()
    {
        BrowserStandIn browser(m_server.get());
        Session s(m_server->baseUrl());
        s.auth->setSignInTimeoutMs(200);
        s.auth->startCasLogin();
        QVERIFY(s.auth->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!s.auth->isBusy(), TestWaits::SlowMs);
        QCOMPARE(s.auth->status(), QStringLiteral("Sign-in timed out. Try again."));
        QVERIFY(!s.auth->listener()->isListening());
        QVERIFY(browser.signInAs(QStringLiteral("a@example.org")).isEmpty()); // nobody listens any more
        QVERIFY(!s.auth->isAuthenticated());
    }

    void browserThatCannotOpen()
    {
        AuthController::setBrowserOpener([](const QUrl &) { return false; });
        Session s(m_server->baseUrl());
        s.auth->startCasLogin();
        AuthController::setBrowserOpener({});
        QVERIFY(!s.auth->isBusy());
        QCOMPARE(s.auth->status(), QStringLiteral("Could not open a browser for CAS sign-in."));
    }

    // Requests that meet a 401 together wait for one refresh, then replay.
    void oneRefreshForManyUnauthorized()
    {
        BrowserStandIn browser(m_server.get());
        Session s(m_server->baseUrl());
        QVERIFY(signIn(s, browser, QStringLiteral("ann@example.org")));
        m_server->expireAccessTokens();
        const int before = m_server->refreshCount();
        int ok = 0;
        for (int i = 0; i < 3; ++i)
            s.api->get(QStringLiteral("/auth/me"), [&ok](bool success, int, const QJsonDocument &) { ok += success; });
        QTRY_COMPARE_WITH_TIMEOUT(ok, 3, TestWaits::SlowMs);
        QCOMPARE(m_server->refreshCount() - before, 1);
        QVERIFY(s.auth->isAuthenticated());
    }

    void signOutDuringRefreshStaysSignedOut()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        using R = LoopbackHttpServer::Response;
        const QByteArray session = R"({"accessToken":"a1","refreshToken":"r1","user":{"id":"u1"}})";
        server.addResponse("POST", QStringLiteral("/auth/refresh"), R::json(200, session));
        // The second refresh answers late, after the user signed out.
        server.addResponse("POST", QStringLiteral("/auth/refresh"), R::chunked({ session }, 400, "application/json"));
        server.addResponse("GET", QStringLiteral("/auth/me"), R::json(401, "{}"));
        m_vault->storeBound(TokenKey, QStringLiteral("r0"), SecretStore::originOf(server.url().toString()));
        QSettings().setValue(QStringLiteral("server/sessionActive"), true);
        Session s(server.url().toString());
        QTRY_VERIFY_WITH_TIMEOUT(s.auth->isAuthenticated(), TestWaits::SlowMs);
        int status = -1;
        s.api->get(QStringLiteral("/auth/me"), [&status](bool, int st, const QJsonDocument &) { status = st; });
        QVERIFY(server.waitForRequests(3));
        s.auth->logout();
        QTRY_COMPARE_WITH_TIMEOUT(status, 401, TestWaits::SlowMs);
        QTest::qWait(100);
        QCOMPARE(server.requestCount(), 3); // no replay
        QVERIFY(!s.auth->isAuthenticated());
        QVERIFY(s.api->token().isEmpty());
        QVERIFY(s.auth->userId().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!m_vault->secrets.contains(TokenKey), TestWaits::SlowMs);
        QCOMPARE(s.auth->status(), QStringLiteral("Signed out."));
    }

    void refreshFailures_data()
    {
        QTest::addColumn<bool>("stall"); // no answer at all: status 0
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("staysSignedIn");
        // Only the token's refusal ends a session; a fault of the network,
        // a proxy or the server passes.
        QTest::newRow("network failure is transient") << true << 0 << true;
        QTest::newRow("refused 401") << false << 401 << false;
        QTest::newRow("refused 400") << false << 400 << false;
        QTest::newRow("refused 403") << false << 403 << false;
        QTest::newRow("server error 500") << false << 500 << true;
        QTest::newRow("proxy 502") << false << 502 << true;
        QTest::newRow("deploy 503") << false << 503 << true;
        QTest::newRow("ok but not a session") << false << 200 << true;
    }
    void refreshFailures()
    {
        QFETCH(bool, stall);
        QFETCH(int, status);
        QFETCH(bool, staysSignedIn);
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        using R = LoopbackHttpServer::Response;
        server.addResponse("POST", QStringLiteral("/auth/refresh"),
            R::json(200, R"({"accessToken":"a1","refreshToken":"r1","user":{"id":"u1"}})"));
        server.addResponse(
            "POST", QStringLiteral("/auth/refresh"), stall ? R::stall() : R::json(status, R"({"unexpected":true})"));
        server.addResponse("GET", QStringLiteral("/projects"), R::json(401, "{}"));
        m_vault->storeBound(TokenKey, QStringLiteral("r0"), SecretStore::originOf(server.url().toString()));
        QSettings().setValue(QStringLiteral("server/sessionActive"), true);
        Session s(server.url().toString());
        s.api->setTimeoutMs(300);
        QTRY_VERIFY_WITH_TIMEOUT(s.auth->isAuthenticated(), TestWaits::SlowMs);
        QCOMPARE(s.auth->userId(), QStringLiteral("u1"));
        int answered = -1;
        s.api->get(QStringLiteral("/projects"), [&](bool, int st, const QJsonDocument &) { answered = st; });
        QTRY_COMPARE_WITH_TIMEOUT(answered, 401, 5000);
        QCOMPARE(s.auth->isAuthenticated(), staysSignedIn);
        QCOMPARE(s.auth->userId().isEmpty(), !staysSignedIn);
        QCOMPARE(s.auth->status().isEmpty(), staysSignedIn);
        if (!staysSignedIn)
            QCOMPARE(s.auth->status(), QStringLiteral("Your session has ended. Sign in again."));
        // The stored session survives for the next start either way.
        QVERIFY(QSettings().value(QStringLiteral("server/sessionActive")).toBool());
    }

    // A start whose refresh meets a server fault keeps the stored session
    // and is signed in once the server is back; a refused token stays
    // signed out and is not tried again.
    void resumeAfterAServerFault_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("resumes");
        QTest::newRow("503") << 503 << true;
        QTest::newRow("500") << 500 << true;
        QTest::newRow("401") << 401 << false;
        QTest::newRow("400") << 400 << false;
    }
    void resumeAfterAServerFault()
    {
        QFETCH(int, status);
        QFETCH(bool, resumes);
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        using R = LoopbackHttpServer::Response;
        server.addResponse("POST", QStringLiteral("/auth/refresh"), R::json(status, R"({"message":"no"})"));
        server.addResponse("POST", QStringLiteral("/auth/refresh"), R::json(status, R"({"message":"no"})"));
        server.addResponse("POST", QStringLiteral("/auth/refresh"),
            R::json(200, R"({"accessToken":"a1","refreshToken":"r1","user":{"id":"u1"}})"));
        m_vault->storeBound(TokenKey, QStringLiteral("r0"), SecretStore::originOf(server.url().toString()));
        QSettings().setValue(QStringLiteral("server/sessionActive"), true);
        Session s(server.url().toString());
        s.auth->setResumeBackoffMs(100, 200);
        if (resumes) {
            QTRY_VERIFY_WITH_TIMEOUT(s.auth->isAuthenticated(), 5000);
            QCOMPARE(s.auth->userId(), QStringLiteral("u1"));
            QCOMPARE(server.requestCount(), 3);
            QVERIFY(s.auth->status().isEmpty());
        } else {
            QVERIFY(server.waitForRequests(1));
            QTest::qWait(600);
            QCOMPARE(server.requestCount(), 1);
            QVERIFY(!s.auth->isAuthenticated());
        }
    }

    // The server invalidates the old refresh token as it answers; the new one
    // must be in the credential store before the session is used at all, even
    // when the store is slow, or a kill in between signs the user out.
    void rotatedTokenIsStoredBeforeUse()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        using R = LoopbackHttpServer::Response;
        server.addResponse("POST", QStringLiteral("/auth/refresh"),
            R::json(200, R"({"accessToken":"a1","refreshToken":"r1","user":{"id":"u1"}})"));
        server.addResponse("POST", QStringLiteral("/auth/refresh"),
            R::json(200, R"({"accessToken":"a2","refreshToken":"r2","user":{"id":"u1"}})"));
        server.addResponse("GET", QStringLiteral("/projects"), R::json(401, "{}"));
        server.addResponse("GET", QStringLiteral("/projects"), R::json(200, "[]"));
        m_vault->storeBound(TokenKey, QStringLiteral("r0"), SecretStore::originOf(server.url().toString()));
        m_vault->answerDelayMs = 300;
        QSettings().setValue(QStringLiteral("server/sessionActive"), true);

        QStringList storedWhenUsed;
        connect(&server, &LoopbackHttpServer::requestReceived, this, [&] {
            if (server.lastRequest().path == QStringLiteral("/projects"))
                storedWhenUsed << m_vault->secrets.value(TokenKey);
        });
        Session s(server.url().toString());
        connect(s.auth.get(), &AuthController::authenticatedChanged, this,
            [&] { storedWhenUsed << m_vault->secrets.value(TokenKey); });
        QTRY_VERIFY_WITH_TIMEOUT(s.auth->isAuthenticated(), 5000);

        // A 401 makes the session refresh again; the replay waits for the store.
        bool ok = false;
        bool answered = false;
        s.api->get(QStringLiteral("/projects"), [&](bool success, int, const QJsonDocument &) {
            ok = success;
            answered = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 5000);
        QVERIFY(ok);
        QCOMPARE(storedWhenUsed, (QStringList { QStringLiteral("r1"), QStringLiteral("r1"), QStringLiteral("r2") }));
        QVERIFY(s.auth->status().isEmpty());
    }

    // A store that refuses the rotated token cannot keep the session for the
    // next start; this run goes on, and says so.
    void rotatedTokenThatCannotBeStored()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.addResponse("POST", QStringLiteral("/auth/refresh"),
            LoopbackHttpServer::Response::json(200, R"({"accessToken":"a1","refreshToken":"r1","user":{"id":"u1"}})"));
        m_vault->storeBound(TokenKey, QStringLiteral("r0"), SecretStore::originOf(server.url().toString()));
        m_vault->failWrites = true;
        QSettings().setValue(QStringLiteral("server/sessionActive"), true);
        Session s(server.url().toString());
        QTRY_VERIFY_WITH_TIMEOUT(s.auth->isAuthenticated(), TestWaits::SlowMs);
        QCOMPARE(s.auth->status(),
            QStringLiteral("Your session could not be saved in the system's credential store. You will have to sign "
                           "in again at the next start."));
    }

    // A renewal whose token did not reach the credential store, though the
    // record beside it did: at the next start the token still stored goes
    // to the server that made it, as before the renewal, and is not taken
    // for a session whose server is unknown.
    void aHalfStoredRenewalStaysWithItsServer()
    {
        BrowserStandIn browser(m_server.get());
        {
            Session s(m_server->baseUrl());
            QVERIFY(signIn(s, browser, QStringLiteral("ann@example.org")));
            QTRY_VERIFY_WITH_TIMEOUT(!m_vault->boundTo(TokenKey).isEmpty(), TestWaits::SlowMs);
            m_vault->failWritesTo = { TokenKey };
            bool renewed = false;
            s.auth->refresh([&renewed](bool) { renewed = true; });
            QTRY_VERIFY_WITH_TIMEOUT(renewed, TestWaits::SlowMs);
        }
        m_vault->failWritesTo.clear();
        m_server->setReplacedRefreshTokensAccepted(true);
        const int refreshes = m_server->refreshCount();
        Session next(m_server->baseUrl());
        QTRY_VERIFY_WITH_TIMEOUT(next.auth->isAuthenticated(), TestWaits::SlowMs);
        QCOMPARE(m_server->refreshCount(), refreshes + 1);
        QVERIFY(next.auth->sessionNotice().isEmpty());
    }

    void changingServerSignsOut()
    {
        BrowserStandIn browser(m_server.get());
        Session s(m_server->baseUrl());
        QVERIFY(signIn(s, browser, QStringLiteral("ann@example.org")));
        QSignalSpy urlChanged(s.auth.get(), &AuthController::serverUrlChanged);
        s.auth->setServerUrl(m_server->baseUrl());
        QCOMPARE(urlChanged.size(), 0);
        QVERIFY(s.auth->isAuthenticated());

        s.auth->setServerUrl(QStringLiteral("http://127.0.0.1:9"));
        QCOMPARE(urlChanged.size(), 1);
        QVERIFY(!s.auth->isAuthenticated());
        QVERIFY(s.api->token().isEmpty());
        QCOMPARE(s.api->baseUrl(), QStringLiteral("http://127.0.0.1:9"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_vault->secrets.contains(TokenKey), TestWaits::SlowMs);
        QFile file(QSettings().fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("http://127.0.0.1:9"));
    }

    // Her settings file names another account server than the one she
    // signed in with (edited with the program closed, or replaced): the
    // start sends her session nowhere and says why, at every start, until
    // she signs in there or sets the address back. Signed out, nothing is
    // sent and nothing said; unchanged, the session resumes where it was
    // made. A session stored by an older version does not say where it was
    // made, and goes nowhere either.
    void aSessionGoesOnlyToTheServerThatMadeIt_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("another server, signed in") << QStringLiteral("other server");
        QTest::newRow("another server, signed out") << QStringLiteral("signed out");
        QTest::newRow("the same server") << QString();
        QTest::newRow("a session stored by an older version") << QStringLiteral("older version");
    }
    void aSessionGoesOnlyToTheServerThatMadeIt()
    {
        QFETCH(QString, change);
        AccountServerStandIn other;
        QVERIFY(other.listen());
        BrowserStandIn browser(m_server.get());
        {
            Session s(m_server->baseUrl());
            QVERIFY(signIn(s, browser, QStringLiteral("ann@example.org")));
            QTRY_COMPARE_WITH_TIMEOUT(
                m_vault->boundTo(TokenKey), SecretStore::originOf(m_server->baseUrl()), TestWaits::SlowMs);
            if (change == QLatin1String("signed out"))
                s.auth->logout();
        }
        if (change == QLatin1String("older version"))
            m_vault->secrets.remove(SecretStore::bindingKey(TokenKey));
        const bool moved = change == QLatin1String("other server") || change == QLatin1String("signed out");
        const QString url = moved ? other.baseUrl() : m_server->baseUrl();
        QString notice;
        if (change == QLatin1String("other server")) {
            notice = QStringLiteral("The account server is now %1, but your session was made with %2, so it was not "
                                    "sent to %1. Sign in there, or set the server address back to %2 and start "
                                    "Vellora again.")
                         .arg(url, SecretStore::originOf(m_server->baseUrl()));
        } else if (change == QLatin1String("older version")) {
            notice = QStringLiteral("Your saved session does not record which account server signed you in, so it "
                                    "was not sent to %1. Sign in again.")
                         .arg(url);
        }
        const int refreshes = m_server->refreshCount();
        // Two starts, as the file stays so.
        for (int start = 0; start < 2; ++start) {
            Session next(url);
            if (change.isEmpty()) {
                QTRY_VERIFY_WITH_TIMEOUT(next.auth->isAuthenticated(), TestWaits::SlowMs);
            } else if (!notice.isEmpty()) {
                QTRY_COMPARE_WITH_TIMEOUT(next.auth->sessionNotice(), notice, TestWaits::SlowMs);
                QCOMPARE(next.auth->status(), notice);
            }
            QVERIFY(next.auth->isAuthenticated() == change.isEmpty());
            QCOMPARE(next.auth->sessionNotice(), notice);
            QCOMPARE(other.requestLog(), QStringList());
            QCOMPARE(m_server->refreshCount() - refreshes, change.isEmpty() ? start + 1 : 0);
        }
        if (change != QLatin1String("other server"))
            return;
        // She sets the address back: the session goes on where it was made.
        Session back(m_server->baseUrl());
        QTRY_VERIFY_WITH_TIMEOUT(back.auth->isAuthenticated(), TestWaits::SlowMs);
        QCOMPARE(back.auth->userEmail(), QStringLiteral("ann@example.org"));
        QVERIFY(back.auth->sessionNotice().isEmpty());
        QCOMPARE(other.requestLog(), QStringList());
    }

    void insecureServerIsRefused()
    {
        BrowserStandIn browser(m_server.get());
        Session s(m_server->baseUrl());
        s.auth->setServerUrl(QStringLiteral("http://accounts.example.org"));
        QVERIFY(s.auth->status().contains(QStringLiteral("https://")));
        s.auth->startCasLogin();
        QVERIFY(browser.opened.isEmpty());
        QVERIFY(!s.auth->isBusy());
    }

    // The account of a stored session is kept with it as the server last
    // named it, so that a start without network knows whose session it
    // resumes before the session is live.
    void storedAccountFollowsTheServer()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        using R = LoopbackHttpServer::Response;
        server.addResponse("POST", QStringLiteral("/auth/refresh"),
            R::json(200,
                R"({"accessToken":"a1","refreshToken":"r1","user":{"id":"u1","email":"ann@example.org","displayName":"Ann"}})"));
        server.addResponse("GET", QStringLiteral("/projects"), R::json(401, "{}"));
        server.addResponse("POST", QStringLiteral("/auth/refresh"),
            R::json(200,
                R"({"accessToken":"a2","refreshToken":"r2","user":{"id":"u1","email":"ann@uni.example.org","displayName":"Ann B."}})"));
        server.addResponse("GET", QStringLiteral("/projects"), R::json(200, "[]"));
        m_vault->storeBound(TokenKey, QStringLiteral("r0"), SecretStore::originOf(server.url().toString()));
        QSettings().setValue(QStringLiteral("server/sessionActive"), true);
        {
            Session s(server.url().toString());
            QTRY_VERIFY_WITH_TIMEOUT(s.auth->isAuthenticated(), TestWaits::SlowMs);
            // A later refresh names the account anew.
            bool answered = false;
            s.api->get(QStringLiteral("/projects"), [&](bool, int, const QJsonDocument &) { answered = true; });
            QTRY_VERIFY_WITH_TIMEOUT(answered, TestWaits::SlowMs);
            QCOMPARE(s.auth->userEmail(), QStringLiteral("ann@uni.example.org"));
        }
        // The next start finds no server: the account is known all the same,
        // and the session waits for the server.
        Session offline(QStringLiteral("http://127.0.0.1:%1").arg(BrowserStandIn::freePort()));
        QCOMPARE(offline.auth->userId(), QStringLiteral("u1"));
        QCOMPARE(offline.auth->userEmail(), QStringLiteral("ann@uni.example.org"));
        QCOMPARE(offline.auth->userDisplayName(), QStringLiteral("Ann B."));
        QVERIFY(!offline.auth->isAuthenticated());
        // No secret goes into the settings file with it.
        QFile file(QSettings().fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray settings = file.readAll();
        QVERIFY(settings.contains("ann@uni.example.org"));
        QVERIFY(!settings.contains("\"r2\"") && !settings.contains("\"a2\""));
    }

    // The stored account goes with the session it named: at sign-out, when
    // the server refuses the session for good, and at a browser sign-in,
    // which may be into another account and names none until the server
    // does. The next start, without network, then knows no account.
    void storedAccountIsForgotten_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("signed out") << QStringLiteral("sign out");
        QTest::newRow("session refused") << QStringLiteral("refused");
        QTest::newRow("signed in anew through the browser") << QStringLiteral("browser");
    }
    void storedAccountIsForgotten()
    {
        QFETCH(QString, how);
        BrowserStandIn browser(m_server.get());
        const QString ann = m_server->addUser(QStringLiteral("ann@example.org"), QStringLiteral("Ann")).id;
        m_vault->storeBound(TokenKey, m_server->issueTokens(ann).second, SecretStore::originOf(m_server->baseUrl()));
        QSettings().setValue(QStringLiteral("server/sessionActive"), true);
        {
            Session s(m_server->baseUrl());
            QTRY_VERIFY_WITH_TIMEOUT(s.auth->isAuthenticated(), TestWaits::SlowMs);
            QCOMPARE(s.auth->userId(), ann);
            if (how == QLatin1String("sign out")) {
                s.auth->logout();
            } else if (how == QLatin1String("refused")) {
                m_server->revokeRefreshTokens();
                s.auth->refresh({});
                QTRY_VERIFY_WITH_TIMEOUT(!s.auth->isAuthenticated(), TestWaits::SlowMs);
            } else {
                m_server->setMeRefused(true);
                s.auth->startCasLogin();
                browser.signInAs(QStringLiteral("bob@example.org"));
                QTRY_VERIFY_WITH_TIMEOUT(
                    m_server->requestLog().contains(QStringLiteral("GET /auth/me")), TestWaits::SlowMs);
                QVERIFY(s.auth->isAuthenticated());
            }
            QVERIFY(s.auth->userId().isEmpty());
            QVERIFY(s.auth->userEmail().isEmpty());
        }
        Session offline(QStringLiteral("http://127.0.0.1:%1").arg(BrowserStandIn::freePort()));
        QVERIFY(offline.auth->userId().isEmpty());
        QVERIFY(offline.auth->userEmail().isEmpty());
        QFile file(QSettings().fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("ann@example.org"));
    }

    // A browser sign-in whose GET /auth/me fails asks again, each time a
    // little later, until the server names the account; a sign-out stops
    // the asking.
    void unnamedSignInAsksAgain()
    {
        BrowserStandIn browser(m_server.get());
        Session s(m_server->baseUrl());
        s.auth->setResumeBackoffMs(10, 40);
        const auto asked = [&] { return m_server->requestLog().count(QStringLiteral("GET /auth/me")); };
        m_server->setMeRefused(true);
        s.auth->startCasLogin();
        browser.signInAs(QStringLiteral("ann@example.org"));
        QTRY_VERIFY_WITH_TIMEOUT(asked() >= 3, TestWaits::SlowMs);
        QVERIFY(s.auth->isAuthenticated());
        QVERIFY(s.auth->userId().isEmpty());

        QSignalSpy named(s.auth.get(), &AuthController::userChanged);
        m_server->setMeRefused(false);
        QVERIFY(named.wait(TestWaits::SlowMs));
        QCOMPARE(s.auth->userId(), m_server->userByEmail(QStringLiteral("ann@example.org")).id);
        QCOMPARE(s.auth->userEmail(), QStringLiteral("ann@example.org"));
        // Named: nothing more is asked.
        const int afterNamed = asked();
        QTest::qWait(200);
        QCOMPARE(asked(), afterNamed);

        // Signed in again, unnamed, and out: the asking ends with the session.
        m_server->setMeRefused(true);
        s.auth->startCasLogin();
        browser.signInAs(QStringLiteral("bob@example.org"));
        QTRY_VERIFY_WITH_TIMEOUT(asked() >= afterNamed + 2, TestWaits::SlowMs);
        s.auth->logout();
        // A question sent just before the sign-out may reach the server after
        // it; none is sent once signed out, where the back-off would have
        // sent several in this time.
        const int atSignOut = asked();
        QTest::qWait(200);
        QVERIFY2(asked() <= atSignOut + 1, qPrintable(QString::number(asked() - atSignOut)));
        QVERIFY(s.auth->userId().isEmpty());
    }

    void logoutWhileSignedOut()
    {
        Session s(m_server->baseUrl());
        QSignalSpy auth(s.auth.get(), &AuthController::authenticatedChanged);
        QSignalSpy user(s.auth.get(), &AuthController::userChanged);
        s.auth->logout();
        QCOMPARE(auth.size(), 0);
        QCOMPARE(user.size(), 1);
        QCOMPARE(s.auth->status(), QStringLiteral("Signed out."));
        QVERIFY(!QSettings().value(QStringLiteral("server/sessionActive"), true).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(m_vault->operations.contains(QStringLiteral("delete ") + TokenKey), TestWaits::SlowMs);
    }
};

QTEST_MAIN(TestAuthController)
#include "tst_authcontroller.moc"
