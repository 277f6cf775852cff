#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

class ApiClient;
class AuthController;
class ProjectController;
class QWebSocket;

// The account server's change-notice connection, a WebSocket beside its
// HTTP API. While the reader is signed in it stays open, authenticates with
// the session's token and follows the current project; it asks for a sync
// when the server announces a change of that project, and once each time it
// is authenticated again, because notices sent while it was down are lost.
// A dropped connection is tried again; one that does not open in time is
// dropped.
class ChangeNotices : public QObject
{
    Q_OBJECT

public:
    static constexpr int ReconnectMs = 5000;
    // A connection that has not opened by then is dropped and tried again,
    // so that a silent network does not leave it hanging.
    static constexpr int SocketOpenTimeoutMs = 15000;
    static constexpr quint64 MaxNoticeBytes = 64 * 1024;

    ChangeNotices(ApiClient *api, AuthController *auth, ProjectController *projects, QObject *parent = nullptr);
    ~ChangeNotices() override;

    // The address derived from the account server's base URL.
    QString webSocketUrl() const;

    // Opens the connection unless it is open or opening (signed in only).
    void connectSocket();
    // Closes the connection and forgets the subscription (at sign-out).
    void close();
    // Follows the current project, once the connection is authenticated.
    void subscribeCurrentProject();

Q_SIGNALS:
    void syncWanted();

private:
    void makeSocket();
    void onSocketConnected();
    void onSocketMessage(const QString &text);
    void onSocketDisconnected();
    void sendNotice(const QString &event, const QJsonObject &data);
    bool socketIdle() const;

    ApiClient *m_api = nullptr;
    AuthController *m_auth = nullptr;
    ProjectController *m_projects = nullptr;
    QWebSocket *m_socket = nullptr;
    QTimer m_reconnectTimer;
    QTimer m_socketOpenTimeout;
    bool m_socketAuthenticated = false;
    QString m_subscribedProjectId;
};
