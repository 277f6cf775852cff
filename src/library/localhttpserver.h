#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

// The loopback listener that receives the browser's answer to a sign-in: one
// request to /login/cas carrying the tokens and the state. It listens on
// 127.0.0.1 only, takes exactly one answer per sign-in (the one expected
// state is cleared by it), caps what a client may send and logs nothing of
// what arrives, since the query holds the tokens.
class LocalHttpServer : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype MaxRequestBytes = 16 * 1024;

    explicit LocalHttpServer(QObject *parent = nullptr);

    bool isListening() const;
    bool listenOnRange(quint16 firstPort, quint16 lastPort);
    quint16 port() const { return m_port; }
    // Stops listening; open connections are dropped.
    void close();

    // Arms the listener for one answer carrying this state.
    void expectState(const QString &state) { m_expectedState = state; }
    bool isExpecting() const { return !m_expectedState.isEmpty(); }

    static QByteArray signInResultPage(const QString &error, const QString &name);

Q_SIGNALS:
    void loginResult(const QString &access, const QString &refresh, const QString &state, const QString &error);

public Q_SLOTS:
    void onNewConnection();

private:
    void handleRequest(QTcpSocket *socket);
    static void writeResponse(QTcpSocket *socket, int status, const QByteArray &body);

    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
    QString m_expectedState;
};
