#pragma once

#include "accountserverstandin.h"
#include "library/authcontroller.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

// Plays the browser of a sign-in against the account server stand-in: the
// address the program opens is signed in as the given user, and the callback
// goes to the program's loopback listener like a browser redirect would.
class BrowserStandIn
{
public:
    explicit BrowserStandIn(AccountServerStandIn *server)
        : m_server(server)
    {
        AuthController::setBrowserOpener([this](const QUrl &url) {
            opened.append(url);
            return true;
        });
    }
    ~BrowserStandIn() { AuthController::setBrowserOpener({}); }

    // Finishes the last opened sign-in as the user; answers the page the
    // listener served. The callback URL can be altered on the way.
    QByteArray signInAs(const QString &email, const std::function<void(QUrl &)> &tamper = {})
    {
        if (opened.isEmpty())
            return {};
        QUrl callback = m_server->completeSignIn(opened.last(), email);
        if (tamper)
            tamper(callback);
        return get(callback);
    }

    static QByteArray get(const QUrl &url)
    {
        QNetworkAccessManager nam;
        QNetworkReply *reply = nam.get(QNetworkRequest(url));
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(5000);
        const QByteArray page = reply->readAll();
        delete reply;
        return page;
    }

    // A free range of ports for the listener, away from the fixed ones.
    static quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    QList<QUrl> opened;

private:
    AccountServerStandIn *m_server;
};
