#pragma once

#include <QQmlNetworkAccessManagerFactory>

class QUrl;

// Network access of the QML engine. Screens load only what the program holds
// or the reader's own disk has: resources (qrc:), inline data (data:) and
// local files. Any other request (http:, https:, ftp:, a file on another
// host, ...) is answered at once with an access-denied error reply, so a
// text from outside that reaches an Image or a rich-text label can never
// make the engine contact a server.
class LocalOnlyNetworkAccess : public QQmlNetworkAccessManagerFactory
{
public:
    QNetworkAccessManager *create(QObject *parent) override;

    // Whether the engine may load the address.
    static bool isAllowed(const QUrl &url);
};
