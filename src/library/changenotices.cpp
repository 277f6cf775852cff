/*
 * Keeps a WebSocket to the account server and turns its messages into syncWanted().
 * connectSocket() opens it; once connected, the access token goes out first, and only an accepting
 * answer leads to a subscription to the current project and a first request for a sync. The
 * authenticated flag and the subscribed project belong to one connection and are reset for the
 * next. When a connection is lost while the session is authenticated, a single-shot timer leads
 * back to connectSocket().
 */
#include "library/changenotices.h"

#include "library/apiclient.h"
#include "library/authcontroller.h"
#include "library/projectcontroller.h"

#include <QJsonDocument>
#include <QUrl>
#include <QWebSocket>

ChangeNotices::ChangeNotices(ApiClient *api, AuthController *auth, ProjectController *projects, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_auth(auth)
    , m_projects(projects)
{
    m_reconnectTimer.setSingleShot(true);
    m_reconnectTimer.setInterval(ReconnectMs);
    m_socketOpenTimeout.setSingleShot(true);
    m_socketOpenTimeout.setInterval(SocketOpenTimeoutMs);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &ChangeNotices::connectSocket);
    // Drops an attempt that is still looking up the host or connecting when its time is up.
    connect(&m_socketOpenTimeout, &QTimer::timeout, this, [this] {
        if (m_socket && m_socket->state() != QAbstractSocket::ConnectedState)
            m_socket->abort();
    });
}

void ChangeNotices::makeSocket()
{
    // Made on the first connection, not at start: making one loads the TLS
    // backend, which the window's first frame should not wait for.
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Notices are a few dozen bytes; a server sending more is not buffered.
    m_socket->setMaxAllowedIncomingFrameSize(MaxNoticeBytes);
    m_socket->setMaxAllowedIncomingMessageSize(MaxNoticeBytes);
    m_socket->setReadBufferSize(MaxNoticeBytes);
    connect(m_socket, &QWebSocket::connected, this, &ChangeNotices::onSocketConnected);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &ChangeNotices::onSocketMessage);
    connect(m_socket, &QWebSocket::disconnected, this, &ChangeNotices::onSocketDisconnected);
    // A connection refused while opening may end without a disconnected
    // signal; it is tried again all the same.
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] {
        if (m_auth->isAuthenticated() && socketIdle() && !m_reconnectTimer.isActive())
            m_reconnectTimer.start();
    });
}

ChangeNotices::~ChangeNotices()
{
    // The socket is a child, destroyed by the QObject base after this class's own members; with
    // its signals cut here, no slot can run on members already gone.
    if (m_socket)
        m_socket->disconnect(this);
}

QString ChangeNotices::webSocketUrl() const
{
    QUrl url(m_api->baseUrl(), QUrl::TolerantMode);
    // An https base becomes wss and any other scheme ws; host, port and an existing path stay as
    // they are.
    url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    return url.toString();
}

bool ChangeNotices::socketIdle() const
{
    if (!m_socket)
        return true;
    const auto state = m_socket->state();
    // A socket that is closing counts as idle too.
    return state != QAbstractSocket::ConnectedState && state != QAbstractSocket::ConnectingState
        && state != QAbstractSocket::HostLookupState;
}

void ChangeNotices::close()
{
    // A retry already waiting must not reopen the connection. The disconnected signal that follows
    // starts a new one only if the session is still authenticated by then.
    m_reconnectTimer.stop();
    m_socketOpenTimeout.stop();
    if (m_socket)
        m_socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
    m_subscribedProjectId.clear();
    m_socketAuthenticated = false;
}

void ChangeNotices::connectSocket()
{
    if (!m_auth->isAuthenticated() || !socketIdle())
        return;
    // The first notice carries the access token: never over a plain
    // connection to another machine.
    if (!ApiClient::isSecureServerUrl(m_api->baseUrl())) {
        // No retry is started here; the address is checked again at the next call.
        qWarning().noquote() << "sync: change notices off: the server address is neither https nor this machine";
        return;
    }
    if (!m_socket)
        makeSocket();
    m_socketOpenTimeout.start();
    m_socket->open(QUrl(webSocketUrl()));
}

void ChangeNotices::onSocketConnected()
{
    m_socketOpenTimeout.stop();
    m_socketAuthenticated = false;
    // A new connection has no subscription yet, even for the same project; with the id cleared,
    // subscribeCurrentProject() sends it again.
    m_subscribedProjectId.clear();
    sendNotice(QStringLiteral("auth"), QJsonObject { { QStringLiteral("token"), m_api->token() } });
}

void ChangeNotices::onSocketMessage(const QString &text)
{
    // Text that is not a JSON object is ignored, and an auth answer without a true "ok" counts as
    // refused.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return;
    const QJsonObject notice = doc.object();
    const QString event = notice.value(QLatin1String("event")).toString();
    const QJsonObject data = notice.value(QLatin1String("data")).toObject();
    if (event == QLatin1String("auth")) {
        m_socketAuthenticated = data.value(QLatin1String("ok")).toBool();
        if (m_socketAuthenticated) {
            subscribeCurrentProject();
            // Notices sent while the connection was down are lost: catch up
            // once now instead of waiting for the poll.
            Q_EMIT syncWanted();
        }
    } else if (event == QLatin1String("changed")) {
        // No unsubscribe is sent when the project changes, so a notice may still name an earlier
        // one.
        const QString projectId = data.value(QLatin1String("projectId")).toString();
        if (!projectId.isEmpty() && projectId == m_projects->currentId())
            Q_EMIT syncWanted();
    }
}

void ChangeNotices::subscribeCurrentProject()
{
    // A call before the auth answer does nothing and loses nothing: onSocketMessage() calls again
    // once the token is accepted, with the project current then.
    if (!m_socketAuthenticated || !m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    const QString projectId = m_projects->currentId();
    if (projectId.isEmpty() || projectId == m_subscribedProjectId)
        return;
    m_subscribedProjectId = projectId;
    sendNotice(QStringLiteral("subscribe"), QJsonObject { { QStringLiteral("projectId"), projectId } });
}

void ChangeNotices::onSocketDisconnected()
{
    m_socketOpenTimeout.stop();
    m_socketAuthenticated = false;
    // If the error handler has already started the timer, this restarts it, so both signals
    // together lead to one attempt.
    if (m_auth->isAuthenticated())
        m_reconnectTimer.start();
}

// The socket is used unchecked, so callers must run only once makeSocket() has made it.
void ChangeNotices::sendNotice(const QString &event, const QJsonObject &data)
{
    const QJsonObject notice { { QStringLiteral("event"), event }, { QStringLiteral("data"), data } };
    m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(notice).toJson(QJsonDocument::Compact)));
}
