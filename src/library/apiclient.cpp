#include "library/apiclient.h"

#include "core/workerrelease.h"
#include "library/transferrate.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <optional>
#include <utility>

struct ApiClient::Transfer
{
    // The answer as read, piece by piece: one buffer grown to tens of
    // megabytes was copied whole at each growth, on the GUI thread.
    QByteArrayList answer;
    qint64 answerBytes = 0;
    bool tooLarge = false;
    bool tooSlow = false;
    qint64 sent = 0;
    qint64 toSend = 0;
    qint64 received = 0;
    QElapsedTimer clock;
    std::optional<TransferRate> rate;

    // Sending the request, or receiving the answer: not the server's
    // thinking in between, which the silence time-out bounds.
    bool isMoving() const { return (toSend > 0 && sent < toSend) || received > 0; }

    // Takes what the reply holds, up to one byte past the cap: that byte
    // tells the answer is too large.
    void readFrom(QNetworkReply *reply, qint64 cap)
    {
        // QIODevice::read(n) allocates n bytes up front: ask only for what is there.
        const qint64 wanted = qMin(reply->bytesAvailable(), cap + 1 - answerBytes);
        if (wanted <= 0)
            return;
        QByteArray piece = reply->read(wanted);
        answerBytes += piece.size();
        answer.append(std::move(piece));
    }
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

void ApiClient::get(const QString &path, ReplyCallback callback, bool retryOn401, ProgressCallback progress)
{
    send({ QByteArrayLiteral("GET"), path, {}, std::move(callback), retryOn401, std::move(progress) });
}

void ApiClient::del(const QString &path, ReplyCallback callback, bool retryOn401)
{
    send({ QByteArrayLiteral("DELETE"), path, {}, std::move(callback), retryOn401, {} });
}

void ApiClient::post(
    const QString &path, const QJsonObject &body, ReplyCallback callback, bool retryOn401, ProgressCallback progress)
{
    send({ QByteArrayLiteral("POST"), path, QJsonDocument(body).toJson(QJsonDocument::Compact), std::move(callback),
        retryOn401, std::move(progress) });
}

void ApiClient::put(const QString &path, const QJsonObject &body, ReplyCallback callback, bool retryOn401)
{
    send({ QByteArrayLiteral("PUT"), path, QJsonDocument(body).toJson(QJsonDocument::Compact), std::move(callback),
        retryOn401, {} });
}

void ApiClient::patch(const QString &path, const QJsonObject &body, ReplyCallback callback, bool retryOn401)
{
    send({ QByteArrayLiteral("PATCH"), path, QJsonDocument(body).toJson(QJsonDocument::Compact), std::move(callback),
        retryOn401, {} });
}

void ApiClient::send(Request call)
{
    if (!isSecureServerUrl(m_baseUrl)) {
        // Refused before anything (a token, a refresh token in a body) goes
        // out in the clear. The answer still comes from the event loop.
        qWarning().noquote() << "api: refusing to contact a server that is neither https nor this computer";
        QTimer::singleShot(0, this, [this, callback = std::move(call.callback)] {
            callBack(callback, 0, QJsonDocument(), NoAnswer::Insecure);
        });
        return;
    }
    const QByteArray &method = call.method;
    const QByteArray &body = call.body;
    QNetworkRequest request(QUrl(m_baseUrl + call.path, QUrl::TolerantMode));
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
    // its small read buffer, and dropped at the cap; the rate window ends an
    // exchange that trickles without ever falling silent.
    auto transfer = std::make_shared<Transfer>();
    const qint64 cap = m_maxAnswerBytes;
    reply->setReadBufferSize(qMin(cap + 1, ReadBufferBytes));
    auto stop = [reply, transfer](bool tooLarge) {
        if (transfer->tooLarge || transfer->tooSlow)
            return;
        (tooLarge ? transfer->tooLarge : transfer->tooSlow) = true;
        // Tens of megabytes read so far: not the window's to free.
        WorkerRelease::release(std::exchange(transfer->answer, QByteArrayList()));
        transfer->answerBytes = 0;
        reply->abort();
    };
    connect(reply, &QNetworkReply::readyRead, reply, [reply, transfer, cap, stop] {
        if (transfer->tooLarge || transfer->tooSlow)
            return;
        transfer->readFrom(reply, cap);
        if (transfer->answerBytes > cap)
            stop(true);
    });
    const ProgressCallback progress = call.progress;
    connect(
        reply, &QNetworkReply::downloadProgress, reply, [transfer, cap, stop, progress](qint64 received, qint64 total) {
            transfer->received = received;
            if (total > cap)
                stop(true);
            if (progress)
                progress(transfer->sent + transfer->received);
        });
    connect(reply, &QNetworkReply::uploadProgress, reply, [transfer, progress](qint64 sent, qint64 total) {
        transfer->sent = sent;
        transfer->toSend = total;
        if (progress)
            progress(transfer->sent + transfer->received);
    });
    if (m_rateWindowMs > 0 && m_minimumBytesPerSecond > 0) {
        transfer->rate.emplace(m_minimumBytesPerSecond, m_rateWindowMs);
        transfer->clock.start();
        transfer->rate->tooSlow(0, 0, false);
        auto *window = new QTimer(reply);
        // A coarse timer may fire early, which would leave a window open
        // for another whole window.
        window->setTimerType(Qt::PreciseTimer);
        connect(window, &QTimer::timeout, reply, [transfer, stop] {
            if (transfer->rate->tooSlow(
                    transfer->clock.elapsed(), transfer->sent + transfer->received, transfer->isMoving()))
                stop(false);
        });
        window->start(m_rateWindowMs);
    }
    connect(reply, &QNetworkReply::finished, this, [this, reply, call = std::move(call), transfer]() mutable {
        onReplyFinished(reply, std::move(call), *transfer);
    });
}

void ApiClient::onReplyFinished(QNetworkReply *reply, Request call, Transfer &transfer)
{
    int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool stopped = transfer.tooLarge || transfer.tooSlow;
    if (!stopped)
        transfer.readFrom(reply, m_maxAnswerBytes);
    if (!stopped && transfer.answerBytes > m_maxAnswerBytes) {
        transfer.tooLarge = true;
        WorkerRelease::release(std::exchange(transfer.answer, QByteArrayList()));
        transfer.answerBytes = 0;
    }
    const qint64 answerBytes = std::exchange(transfer.answerBytes, 0);
    QByteArrayList answer = std::exchange(transfer.answer, QByteArrayList());
    reply->deleteLater();
    const QString shortPath = call.path.section(QLatin1Char('?'), 0, 0);
    NoAnswer why = NoAnswer::None;
    const QNetworkReply::NetworkError error = reply->error();
    if (transfer.tooLarge) {
        why = NoAnswer::TooLarge;
        qWarning().noquote() << QStringLiteral("api: %1 answered with more than %2 KB - dropped")
                                    .arg(shortPath)
                                    .arg(m_maxAnswerBytes / 1024);
        status = 0;
    } else if (transfer.tooSlow) {
        qWarning().noquote() << QStringLiteral("api: %1 moved fewer than %2 bytes a second for %3 s - abandoned")
                                    .arg(shortPath)
                                    .arg(m_minimumBytesPerSecond)
                                    .arg(m_rateWindowMs / 1000.0);
        why = NoAnswer::Trickle;
        status = 0;
    } else if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        why = NoAnswer::Silent;
        status = 0;
    } else if (error != QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError) {
        // Broken below HTTP: whatever status line came, the answer is not
        // whole and is no answer.
        const bool started = status != 0 || transfer.received > 0;
        why = started || error == QNetworkReply::RemoteHostClosedError ? NoAnswer::Cut : NoAnswer::Offline;
        qWarning().noquote() << QStringLiteral("api: %1 got no answer: %2").arg(shortPath, reply->errorString());
        status = 0;
    }

    if (answerBytes < LargeAnswerBytes) {
        QJsonDocument document;
        if (answerBytes > 0)
            document = QJsonDocument::fromJson(answer.size() == 1 ? answer.first() : answer.join());
        this->answer(std::move(call), status, document, why);
        return;
    }
    qInfo("api: %s answered with %lld KB", shortPath.toUtf8().constData(), static_cast<long long>(answerBytes / 1024));
    // Parsing tens of megabytes held the window for a third of a second at
    // every poll. The answer's bytes are let go on the worker as well, and
    // so is the document once the caller is done with it: freeing one
    // container per object of it held the window too.
    auto *parse = new QFutureWatcher<QJsonDocument>(this);
    connect(parse, &QFutureWatcher<QJsonDocument>::finished, this,
        [this, parse, call = std::move(call), status, why]() mutable {
            parse->deleteLater();
            QFuture<QJsonDocument> future = parse->future();
            QJsonDocument document = future.takeResult();
            this->answer(std::move(call), status, document, why);
            WorkerRelease::release(std::move(document));
        });
    parse->setFuture(QtConcurrent::run([pieces = std::move(answer)]() mutable {
        QByteArray bytes = pieces.join();
        pieces = QByteArrayList();
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        bytes = QByteArray();
        return document;
    }));
}

void ApiClient::answer(Request call, int status, const QJsonDocument &document, NoAnswer why)
{
    if (status == 401 && call.retryOn401 && m_unauthorized) {
        QPointer<ApiClient> self(this);
        m_unauthorized([self, call, document](bool fresh) mutable {
            if (!self)
                return;
            if (fresh) {
                call.retryOn401 = false;
                self->send(std::move(call));
            } else if (call.callback) {
                call.callback(false, 401, document);
            }
        });
        return;
    }
    callBack(call.callback, status, document, why);
}

void ApiClient::callBack(const ReplyCallback &callback, int status, const QJsonDocument &document, NoAnswer why)
{
    if (!callback)
        return;
    const NoAnswer outer = std::exchange(m_noAnswer, status == 0 ? why : NoAnswer::None);
    callback(status >= 200 && status <= 299, status, document);
    m_noAnswer = outer;
}
