/*
 * Drives the real settings, task queue and file system from QML, and answers HTTP requests from a
 * small server inside the test process. The constructor only wires the server up; it starts
 * listening at the first serveManifest().
 */
#include "testhelper.h"

#include "core/settings.h"
#include "tasks/taskmanager.h"
#include "tasks/taskstore.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonObject>
#include <QPalette>
#include <QTcpSocket>

TestHelper::TestHelper(Settings *settings, TaskManager *tasks, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_tasks(tasks)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal may stand for several waiting sockets, so all are taken.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // One GET without a body: answer once the header is complete.
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                    + QByteArray::number(m_manifest.size()) + "\r\nConnection: close\r\n\r\n" + m_manifest);
                socket->disconnectFromHost();
            });
        }
    });
}

void TestHelper::setDarkPalette(bool dark)
{
    QGuiApplication::setPalette(
        dark ? QPalette(QColor("#353535"), QColor("#2b2b2b")) : QPalette(QColor("#efefef"), QColor("#f5f5f5")));
}

QString TestHelper::submitEndlessTask(const QString &title, bool resumable)
{
    TaskSpec spec;
    spec.title = title;
    spec.exclusiveKey = title;
    if (resumable)
        spec.resume = QJsonObject { { QStringLiteral("title"), title } };
    // The work returns at once without reporting an end, so the task stays unfinished.
    return m_tasks->submit(spec, [] {});
}

void TestHelper::blockPendingFile(bool blocked)
{
    const QString path = TaskStore::filePath();
    if (blocked) {
        // The file has to go first: mkpath cannot create a folder where a file of that name
        // exists.
        QFile::remove(path);
        QDir().mkpath(path);
    } else {
        QDir(path).removeRecursively();
    }
}

void TestHelper::serveManifest(const QString &manifest)
{
    m_manifest = manifest.toUtf8();
    if (!m_server.isListening())
        m_server.listen(QHostAddress::LocalHost, 0);
    m_settings->setUpdateManifestUrl(QStringLiteral("http://127.0.0.1:%1/manifest.json").arg(m_server.serverPort()));
}
