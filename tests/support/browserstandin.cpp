#include "browserstandin.h"

#include "library/authcontroller.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>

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

QByteArray BrowserStandIn::get(const QUrl &url)
{
    QNetworkAccessManager nam;
    QNetworkReply *reply = nam.get(QNetworkRequest(url));
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(5000);
    const QByteArray page = reply->readAll();
    delete reply;
    return page;
}

quint16 BrowserStandIn::freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
