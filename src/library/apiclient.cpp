#include "library/apiclient.h"

#include "core/activitymarks.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <utility>

struct ApiClient::Transfer
{
    QByteArray answer;
    bool tooLarge = false;
    bool timedOut = false;
};

ApiClient::ApiClient(QObject *parent)
    : QObject(parent)
    , m_nam(new QNetworkAccessManager(this))
{ }

void ApiClient::setBaseUrl(const QString &url)
{
    QString trimmed = url.trimmed();
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    m_baseUrl = trimmed;
}

void ApiClient::setAccessToken(const QString &token)
{
    m_token = token;
}

void ApiClient::setUnauthorizedHandler(UnauthorizedHandler handler)
{
    m_unauthorized = std::move(handler);
}

bool ApiClient::isSecureServerUrl(const QString &url)
{
    const QUrl u(url.trimmed(), QUrl::TolerantMode);
    if (!u.isValid() || u.host().isEmpty())
        return false;
    const QString scheme = u.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    if (u.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(u.host());
    return !address.isNull() && address.isLoopback();
}

void ApiClient::get(const QString &path, ReplyCallback callback, bool retryOn401)
{
    send(QByteArrayLiteral("GET"), path, {}, std::move(callback), retryOn401);
}

void ApiClient::del(const QString &path, ReplyCallback callback, bool retryOn401)
{
    send(QByteArrayLiteral("DELETE"), path, {}, std::move(callback), retryOn401);
}

void ApiClient::post(const QString &path, const QJsonObject &body, ReplyCallback callback, bool retryOn401)
{
    send(QByteArrayLiteral("POST"), path, QJsonDocument(body).toJson(QJsonDocument::Compact), std::move(callback),
        retryOn401);
}

void ApiClient::put(const QString &path, const QJsonObject &body, ReplyCallback callback, bool retryOn401)
{
    send(QByteArrayLiteral("PUT"), path, QJsonDocument(body).toJson(QJsonDocument::Compact), std::move(callback),
        retryOn401);
}

void ApiClient::patch(const QString &path, const QJsonObject &body, ReplyCallback callback, bool retryOn401)
{
    send(QByteArrayLiteral("PATCH"), path, QJsonDocument(body).toJson(QJsonDocument::Compact), std::move(callback),
        retryOn401);
}

void ApiClient::send(
    const QByteArray &method, const QString &path, const QByteArray &body, ReplyCallback callback, bool retryOn401)
{
    if (!isSecureServerUrl(m_baseUrl)) {
        // Refused before anything (a token, a refresh token in a body) goes
        // out in the clear. The answer still comes from the event loop.
        qWarning().noquote() << "api: refusing to contact a server that is neither https nor this computer";
        QTimer::singleShot(0, this, [callback = std::move(callback)] {
            if (callback)
                callback(false, 0, QJsonDocument());
        });
        return;
    }
    QNetworkRequest request(QUrl(m_baseUrl + path, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!m_token.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + m_token.toUtf8());
    // The bearer token must never be replayed to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(m_timeoutMs);

    QNetworkReply *reply = nullptr;
    if (method == "GET")
        reply = m_nam->get(request);
    else if (method == "POST")
        reply = m_nam->post(request, body);
    else if (method == "PUT")
        reply = m_nam->put(request, body);
    else if (method == "DELETE")
        reply = m_nam->deleteResource(request);
    else
        reply = m_nam->sendCustomRequest(request, method, body);

    // The answer is read out as it comes, so that Qt never holds more than
    // its small read buffer, and dropped at the cap; the deadline ends an
    // exchange that trickles without ever falling silent.
    auto transfer = std::make_shared<Transfer>();
    const qint64 cap = m_maxAnswerBytes;
    reply->setReadBufferSize(qMin(cap + 1, ReadBufferBytes));
    auto stop = [reply, transfer](bool tooLarge) {
        if (transfer->tooLarge || transfer->timedOut)
            return;
        (tooLarge ? transfer->tooLarge : transfer->timedOut) = true;
        transfer->answer = QByteArray();
        reply->abort();
    };
    connect(reply, &QNetworkReply::readyRead, reply, [reply, transfer, cap, stop] {
        if (transfer->tooLarge || transfer->timedOut)
            return;
        // QIODevice::read(n) allocates n bytes up front: ask only for what is there.
        transfer->answer += reply->read(qMin(reply->bytesAvailable(), cap + 1 - transfer->answer.size()));
        if (transfer->answer.size() > cap)
            stop(true);
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [cap, stop](qint64, qint64 total) {
        if (total > cap)
            stop(true);
    });
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [stop] { stop(false); });
    deadline->start(m_deadlineMs);
    connect(reply, &QNetworkReply::finished, this,
        [this, reply, method, path, body, callback = std::move(callback), retryOn401, transfer]() mutable {
            onReplyFinished(reply, method, path, body, std::move(callback), retryOn401, *transfer);
        });
}

void ApiClient::onReplyFinished(QNetworkReply *reply, const QByteArray &method, const QString &path,
    const QByteArray &body, ReplyCallback callback, bool retryOn401, Transfer &transfer)
{
    int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool stopped = transfer.tooLarge || transfer.timedOut;
    if (!stopped)
        transfer.answer += reply->read(qMin(reply->bytesAvailable(), m_maxAnswerBytes + 1 - transfer.answer.size()));
    if (!stopped && transfer.answer.size() > m_maxAnswerBytes) {
        transfer.tooLarge = true;
        transfer.answer = QByteArray();
    }
    const QByteArray answer = std::exchange(transfer.answer, QByteArray());
    reply->deleteLater();
    const QString shortPath = path.section(QLatin1Char('?'), 0, 0);
    if (transfer.tooLarge) {
        qWarning().noquote()
            << QStringLiteral("api: %1 answered with more than %2 KB - dropped").arg(shortPath).arg(m_maxAnswerBytes / 1024);
        status = 0;
    } else if (transfer.timedOut) {
        qWarning().noquote() << QStringLiteral("api: %1 took longer than %2 s - abandoned")
                                    .arg(shortPath)
                                    .arg(m_deadlineMs / 1000);
        status = 0;
    } else if (reply->error() == QNetworkReply::OperationCanceledError
        || reply->error() == QNetworkReply::TimeoutError) {
        status = 0;
    }

    QJsonDocument document;
    {
        ScopedMark mark("reading a reply from the server");
        if (!answer.isEmpty())
            document = QJsonDocument::fromJson(answer);
    }
    if (answer.size() >= LargeAnswerBytes)
        qInfo("api: %s answered with %lld KB", path.section(QLatin1Char('?'), 0, 0).toUtf8().constData(),
            static_cast<long long>(answer.size() / 1024));

    if (status == 401 && retryOn401 && m_unauthorized) {
        QPointer<ApiClient> self(this);
        m_unauthorized([self, method, path, body, callback, document](bool fresh) {
            if (!self)
                return;
            if (fresh)
                self->send(method, path, body, callback, false);
            else if (callback)
                callback(false, 401, document);
        });
        return;
    }
    if (callback)
        callback(status >= 200 && status <= 299, status, document);
}
