/*
 * Sends requests through managers made by LocalOnlyNetworkAccess and checks which are answered and
 * which are refused. Refused ones must end with ContentAccessDenied while a loopback Listener
 * counts no connection; file, data and qrc addresses must deliver their content. The last test
 * installs the factory on a QQmlEngine and watches an Image fail in the same way. Replies and
 * connections are reported through the event loop, so the tests wait on signals before they read
 * results.
 */
#include "testwaits.h"
#include "ui/localonlynetworkaccess.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestLocalOnlyNetworkAccess : public QObject
{
    Q_OBJECT

private:
    // Counts connections on a loopback port, so a test can show that a
    // refused request never reached the network.
    struct Listener
    {
        QTcpServer server;
        int connections = 0;
        Listener()
        {
            // Port 0 lets the system pick a free port. url() reads it back from the server, so it
            // gives a usable address only once listening has begun.
            QVERIFY(server.listen(QHostAddress::LocalHost, 0));
            QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
                // Drains the queue, since several clients may be pending by the time the slot
                // runs. The sockets are children of the server and go away with it.
                while (QTcpSocket *socket = server.nextPendingConnection()) {
                    ++connections;
                    socket->close();
                }
            });
        }
        QString url(const QString &scheme = QStringLiteral("http")) const
        {
            return QStringLiteral("%1://127.0.0.1:%2/logo.png").arg(scheme).arg(server.serverPort());
        }
    };

    // Starts a GET and hands the finished reply to the caller, who owns it. After 5 seconds
    // without a finish it returns the reply as it is, so callers compare the body as well as the
    // error.
    static std::unique_ptr<QNetworkReply> get(QNetworkAccessManager *manager, const QUrl &url)
    {
        std::unique_ptr<QNetworkReply> reply(manager->get(QNetworkRequest(url)));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        // A reply may report isFinished() while its signal is still queued, as happens with data:
        // addresses. Waiting in that case too means the signal has been delivered before the reply
        // is handed on.
        if (!reply->isFinished() || finished.isEmpty())
            finished.wait(5000);
        return reply;
    }

private slots:
    void refusesRemoteAddresses_data()
    {
        QTest::addColumn<QString>("url");
        // The listener's port is unknown when the rows are built. An empty value therefore stands
        // for its http address and "https" for the same address with that scheme; the other rows
        // are complete addresses.
        QTest::newRow("http") << QString();
        QTest::newRow("https") << QStringLiteral("https");
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/file.txt");
        QTest::newRow("file on another host") << QStringLiteral("file://fileserver/share/paper.pdf");
        QTest::newRow("unknown scheme") << QStringLiteral("gopher://127.0.0.1/");
    }

    void refusesRemoteAddresses()
    {
        QFETCH(QString, url);
        Listener listener;
        if (url.isEmpty())
            url = listener.url();
        else if (url == QLatin1String("https"))
            url = listener.url(url);

        LocalOnlyNetworkAccess factory;
        QObject owner;
        QNetworkAccessManager *manager = factory.create(&owner);
        QVERIFY(manager);
        // The owner deletes the manager. The reply is declared after the owner, so it is destroyed
        // before the manager that made it.
        QCOMPARE(manager->parent(), &owner);

        std::unique_ptr<QNetworkReply> reply(manager->get(QNetworkRequest(QUrl(url))));
        // The spies are attached after get() has returned, so they see the signals only if the
        // refusal is reported later from the event loop. A reply that emitted them inside get()
        // would fail here.
        QSignalSpy errors(reply.get(), &QNetworkReply::errorOccurred);
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(TestWaits::SlowMs));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(reply->error(), QNetworkReply::ContentAccessDenied);
        QVERIFY(reply->readAll().isEmpty());
        // The listener can only count while events are processed, so the loop runs a little longer
        // to let a stray connection show up.
        QTest::qWait(50);
        QCOMPARE(listener.connections, 0);
    }

    void refusesUploads()
    {
        Listener listener;
        LocalOnlyNetworkAccess factory;
        QObject owner;
        QNetworkAccessManager *manager = factory.create(&owner);
        std::unique_ptr<QNetworkReply> reply(
            manager->post(QNetworkRequest(QUrl(listener.url())), QByteArrayLiteral("secret")));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(TestWaits::SlowMs));
        QCOMPARE(reply->error(), QNetworkReply::ContentAccessDenied);
        // A refused reply still reports the kind of request it was made for.
        QCOMPARE(reply->operation(), QNetworkAccessManager::PostOperation);
        QCOMPARE(listener.connections, 0);
    }

    void servesLocalContent()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("note.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("local text");
        // Closing flushes the text to disk before the manager reads the file.
        file.close();

        LocalOnlyNetworkAccess factory;
        QObject owner;
        QNetworkAccessManager *manager = factory.create(&owner);

        auto local = get(manager, QUrl::fromLocalFile(file.fileName()));
        QCOMPARE(local->error(), QNetworkReply::NoError);
        QCOMPARE(local->readAll(), QByteArrayLiteral("local text"));

        auto inlineData = get(manager, QUrl(QStringLiteral("data:text/plain,inline")));
        QCOMPARE(inlineData->error(), QNetworkReply::NoError);
        QCOMPARE(inlineData->readAll(), QByteArrayLiteral("inline"));

        auto resource = get(manager, QUrl(QStringLiteral("qrc:/icons/app.svg")));
        QCOMPARE(resource->error(), QNetworkReply::NoError);
        QVERIFY(resource->readAll().contains("<svg"));
    }

    // The factory on a real engine: a remote image fails without any
    // connection being made.
    void engineLoadsNoRemoteImage()
    {
        Listener listener;
        // Declared before the engine so that it outlives it: the engine uses the factory without
        // taking ownership.
        LocalOnlyNetworkAccess factory;
        QQmlEngine engine;
        engine.setNetworkAccessManagerFactory(&factory);
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtQuick\nImage { source: \"%1\" }").arg(listener.url()).toUtf8(),
            QUrl(QStringLiteral("qrc:/test/Remote.qml")));
        std::unique_ptr<QObject> image(component.create());
        QVERIFY2(image, qPrintable(component.errorString()));
        // The Image object is created whether or not its source loads, so the failure shows only
        // in its status, which is polled until it changes.
        QTRY_COMPARE_WITH_TIMEOUT(image->property("status").toInt(), 3 /* Image.Error */, TestWaits::SlowMs);
        QCOMPARE(listener.connections, 0);
    }
};

QTEST_MAIN(TestLocalOnlyNetworkAccess)
#include "tst_localonlynetworkaccess.moc"
