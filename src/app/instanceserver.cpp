#include "app/instanceserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWindow>

#ifdef Q_OS_UNIX
#include <sys/un.h>
#endif

namespace {

constexpr char Request[] = "bring-forward\n";
constexpr char AnswerLine[] = "brought-forward\n";
// Longer than either line: anything else is no request of ours.
constexpr qint64 MaxLine = 64;

void bringForward(QWindow *window)
{
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    if (!window->isVisible())
        window->show();
    window->raise();
    window->requestActivate();
}

} // namespace

InstanceServer::InstanceServer(QObject *parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
{
    // Read and write for the user alone: another user can neither ask nor
    // answer in this user's place. On Unix the socket is then made in a
    // folder of its own and renamed into place, which also replaces the one
    // a killed run left behind.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::listen(const QString &name)
{
    if (m_server->listen(name)) {
        // From here on the profile is only given back: a second start that
        // finds nobody listening waits for the quit to end instead of
        // asking a run that will never answer.
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, m_server, &QLocalServer::close);
        return true;
    }
    qWarning("InstanceServer: cannot listen on %s (%s); a second start on this profile will find no answer",
        qUtf8Printable(name), qUtf8Printable(m_server->errorString()));
    return false;
}

void InstanceServer::serve(QWindow *window)
{
    m_window = window;
    connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::takeConnections, Qt::UniqueConnection);
    takeConnections();
}

void InstanceServer::takeConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        read(socket);
    }
}

void InstanceServer::read(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > MaxLine)
            socket->abort();
        return;
    }
    if (socket->readLine(MaxLine) != Request || !m_window) {
        socket->abort();
        return;
    }
    bringForward(m_window);
    qInfo("InstanceServer: a second start on this profile asked for the window; brought it forward");
    socket->write(AnswerLine);
    socket->disconnectFromServer();
}

InstanceServer::Answer InstanceServer::askToBringForward(const QString &name, QString *failure)
{
    const QDeadlineTimer deadline(AnswerTimeoutMs);
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(int(deadline.remainingTime()))) {
        *failure = socket.errorString();
        return Answer::NotListening;
    }
    socket.write(Request);
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime()))) {
            if (socket.state() == QLocalSocket::ConnectedState) {
                *failure = QStringLiteral("no answer within %1 ms").arg(AnswerTimeoutMs);
                return Answer::NoAnswer;
            }
            // A holder that closes the request unanswered as it stops
            // listening has begun to quit (a run busy for a moment when the
            // reader quit it); one that still listens refused it.
            *failure = socket.errorString();
            if (isListening(name))
                return Answer::NoAnswer;
            *failure += QLatin1String(", and it no longer listens");
            return Answer::NotListening;
        }
    }
    if (socket.readLine(MaxLine) == AnswerLine)
        return Answer::BroughtForward;
    *failure = QStringLiteral("an answer that is not ours");
    return Answer::NoAnswer;
}

bool InstanceServer::isListening(const QString &name)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    return socket.waitForConnected(AnswerTimeoutMs);
}

bool InstanceServer::canListenOn(const QString &name)
{
#ifdef Q_OS_UNIX
    // Where QLocalSocket puts a bare name.
    const QString path = name.startsWith(QLatin1Char('/')) ? name : QDir::tempPath() + QLatin1Char('/') + name;
    return size_t(QFile::encodeName(path).size()) < sizeof(sockaddr_un::sun_path);
#else
    Q_UNUSED(name);
    return true;
#endif
}
