#pragma once

#include "accountserverstandin.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <functional>

class AuthController;

// Plays the browser of a sign-in against the account server stand-in: the
// address the program opens is signed in as the given user, and the callback
// goes to the program's loopback listener like a browser redirect would.
class BrowserStandIn
{
public:
    explicit BrowserStandIn(AccountServerStandIn *server);
    ~BrowserStandIn();
    BrowserStandIn(const BrowserStandIn &) = delete;
    BrowserStandIn &operator=(const BrowserStandIn &) = delete;

    // Finishes the last opened sign-in as the user; answers the page the
    // listener served. The callback URL can be altered on the way.
    QByteArray signInAs(const QString &email, const std::function<void(QUrl &)> &tamper = {});
    // Starts the program's sign-in, finishes it as the user and waits until
    // the program knows the user.
    bool signIn(AuthController *auth, const QString &email);

    static QByteArray get(const QUrl &url);

    // A free range of ports for the listener, away from the fixed ones.
    static quint16 freePort();

    QList<QUrl> opened;

private:
    AccountServerStandIn *m_server;
};
