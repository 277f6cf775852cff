/*
 * Catches the address the program would open in a browser, has the account server complete the
 * sign-in, then fetches the resulting callback itself.
 */
#include "browserstandin.h"

#include "library/authcontroller.h"
#include "testwaits.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

BrowserStandIn::BrowserStandIn(AccountServerStandIn *server)
    : m_server(server)
{
    AuthController::setBrowserOpener([this](const QUrl &url) {
        opened.append(url);
        return true;
    });
}

BrowserStandIn::~BrowserStandIn()
{
    // The opener captures this object, so it must not outlive it.
    AuthController::setBrowserOpener({});
}

QByteArray BrowserStandIn::signInAs(const QString &email, const std::function<void(QUrl &)> &tamper)
{
    if (opened.isEmpty())
        return {};
    QUrl callback = m_server->completeSignIn(opened.last(), email);
    if (tamper)
        tamper(callback);
    return get(callback);
}

bool BrowserStandIn::signIn(AuthController *auth, const QString &email)
{
    // Forgets earlier addresses, so that the wait below ends only on a newly opened one.
    opened.clear();
    auth->startCasLogin();
    if (!QTest::qWaitFor([&] { return !opened.isEmpty(); }, TestWaits::SlowMs))
        return false;
    signInAs(email);
    return QTest::qWaitFor([&] { return auth->isAuthenticated() && !auth->userId().isEmpty(); }, TestWaits::SlowMs);
}

QByteArray BrowserStandIn::get(const QUrl &url)
{
    QNetworkAccessManager nam;
    QNetworkReply *reply = nam.get(QNetworkRequest(url));
    QSignalSpy done(reply, &QNetworkReply::finished);
    // Waiting runs the event loop, so a listener on this thread can answer; after five seconds
    // whatever arrived is returned, possibly nothing.
    done.wait(5000);
    const QByteArray page = reply->readAll();
    delete reply;
    return page;
}

quint16 BrowserStandIn::freePort()
{
    QTcpServer probe;
    // Port 0 lets the system choose; the probe closes on return, releasing the port.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
