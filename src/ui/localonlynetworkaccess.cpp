/*
 * Filters the requests of a network manager by address. A permitted request goes on to the
 * ordinary implementation; any other gets a reply object that is finished with an error from the
 * start, so the caller handles it like a failed load. The decision rests on the scheme and, for
 * file addresses, the host.
 */
#include "ui/localonlynetworkaccess.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

namespace {

// A reply that has already failed; its signals arrive from the event loop,
// as those of a real reply do.
class DeniedReply : public QNetworkReply
{
public:
    DeniedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        open(QIODevice::ReadOnly);
        const QString message
            = QStringLiteral("Network access is not allowed here: %1").arg(request.url().toDisplayString());
        // Error and finished state are set before any signal, so a caller that inspects the reply
        // at once already sees the refusal.
        setError(QNetworkReply::ContentAccessDenied, message);
        setFinished(true);
        // The caller can connect only after it has been given the reply, so signals sent from the
        // constructor would be lost. With this object as context, the call is dropped if the reply
        // is deleted first.
        QTimer::singleShot(0, this, [this] {
            Q_EMIT errorOccurred(QNetworkReply::ContentAccessDenied);
            Q_EMIT finished();
        });
    }

    void abort() override { }
    qint64 bytesAvailable() const override { return 0; }
    bool isSequential() const override { return true; }

protected:
    // -1 tells the reader that no data will come, where 0 would mean none for now.
    qint64 readData(char *data, qint64 maxSize) override
    {
        Q_UNUSED(data);
        Q_UNUSED(maxSize);
        return -1;
    }
};

class LocalOnlyManager : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    // The manager's get, post and other calls meet here, so one test covers them. The manager is
    // the parent of a denied reply.
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *outgoingData) override
    {
        if (!LocalOnlyNetworkAccess::isAllowed(request.url()))
            return new DeniedReply(operation, request, this);
        return QNetworkAccessManager::createRequest(operation, request, outgoingData);
    }
};

} // namespace

QNetworkAccessManager *LocalOnlyNetworkAccess::create(QObject *parent)
{
    return new LocalOnlyManager(parent);
}

// A list of what may pass: an unlisted scheme is refused, and so is a relative address, whose
// scheme is empty.
bool LocalOnlyNetworkAccess::isAllowed(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("qrc") || scheme == QLatin1String("data"))
        return true;
    if (scheme == QLatin1String("file")) {
        // A file URL with a host names a share on another machine.
        const QString host = url.host().toLower();
        return host.isEmpty() || host == QLatin1String("localhost");
    }
    return false;
}
