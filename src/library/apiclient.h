#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// The one client of the account server's JSON REST interface. It joins the
// base URL and a path, sends the bearer token, parses the answer and calls
// back exactly once with (ok, HTTP status, JSON document); a 401 asks the
// sign-in for a fresh token through the unauthorized handler and replays the
// request once. Callers word their own messages.
//
// Credentials never leave the account server's origin: redirects are followed
// only within it, and a base URL that is neither https nor this machine is
// refused outright (every request then ends with status 0).
class ApiClient : public QObject
{
    Q_OBJECT

public:
    using ReplyCallback = std::function<void(bool ok, int status, const QJsonDocument &body)>;
    using Continuation = std::function<void(bool freshToken)>;
    using UnauthorizedHandler = std::function<void(Continuation)>;
    // Told the bytes a request has sent and received so far, each time
    // they move; a replayed request counts again from 0.
    using ProgressCallback = std::function<void(qint64 moved)>;

    static constexpr int DefaultTimeoutMs = 60000;
    static constexpr qint64 DefaultMaxAnswerBytes = 64 * 1024 * 1024;
    // Answers from this size on are logged and read off the GUI thread.
    static constexpr qint64 LargeAnswerBytes = 512 * 1024;
    // Once bytes move, an exchange that moves fewer than this many a second
    // over a whole window ends: a slow uplink still finishes a large push,
    // a server that trickles does not hold the sync for minutes.
    static constexpr qint64 DefaultMinimumBytesPerSecond = 1024;
    static constexpr int DefaultRateWindowMs = 15000;
    // What Qt may hold of an answer before it is read out.
    static constexpr qint64 ReadBufferBytes = 1024 * 1024;

    // What became of a request that got no HTTP answer (status 0).
    enum class NoAnswer {
        None, // it was answered, or it failed for another reason
        Offline, // no connection to the server could be made
        Cut, // the connection broke before the answer was whole
        Silent, // nothing moved for the silence time-out
        Trickle, // bytes moved, slower than the minimum rate
        TooLarge, // the answer passed the size cap
        Insecure, // refused before sending: neither https nor this computer
    };

    explicit ApiClient(QObject *parent = nullptr);

    void setBaseUrl(const QString &url);
    QString baseUrl() const { return m_baseUrl; }
    void setAccessToken(const QString &token);
    QString token() const { return m_token; }
    void setUnauthorizedHandler(UnauthorizedHandler handler);

    // Whether credentials may be sent to this address: https, or plain http
    // to a loopback host.
    static bool isSecureServerUrl(const QString &url);

    // Time without any byte moving after which a request is aborted (status 0).
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    // Answers larger than this are dropped unread (status 0).
    void setMaxAnswerBytes(qint64 bytes) { m_maxAnswerBytes = bytes; }
    // A request whose bytes, once they move, move slower than this over a
    // window is aborted (status 0).
    void setMinimumRate(qint64 bytesPerSecond, int windowMs)
    {
        m_minimumBytesPerSecond = bytesPerSecond;
        m_rateWindowMs = windowMs;
    }

    void get(const QString &path, ReplyCallback callback, bool retryOn401 = true, ProgressCallback progress = {});
    void del(const QString &path, ReplyCallback callback, bool retryOn401 = true);
    void post(const QString &path, const QJsonObject &body, ReplyCallback callback, bool retryOn401 = true,
        ProgressCallback progress = {});
    void put(const QString &path, const QJsonObject &body, ReplyCallback callback, bool retryOn401 = true);
    void patch(const QString &path, const QJsonObject &body, ReplyCallback callback, bool retryOn401 = true);

    QNetworkAccessManager *networkAccessManager() const { return m_nam; }
    // Why the request whose callback runs now got no HTTP answer; None at
    // any other time.
    NoAnswer noAnswer() const { return m_noAnswer; }

private:
    // What a request is, kept for its replay after a fresh token.
    struct Request
    {
        QByteArray method;
        QString path;
        QByteArray body;
        ReplyCallback callback;
        bool retryOn401 = true;
        ProgressCallback progress;
    };
    void send(Request request);
    struct Transfer;
    void onReplyFinished(QNetworkReply *reply, Request request, Transfer &transfer);
    void answer(Request request, int status, const QJsonDocument &document, NoAnswer why = NoAnswer::None);
    void callBack(const ReplyCallback &callback, int status, const QJsonDocument &document, NoAnswer why);

    QNetworkAccessManager *m_nam = nullptr;
    QString m_baseUrl;
    QString m_token;
    UnauthorizedHandler m_unauthorized;
    int m_timeoutMs = DefaultTimeoutMs;
    qint64 m_maxAnswerBytes = DefaultMaxAnswerBytes;
    qint64 m_minimumBytesPerSecond = DefaultMinimumBytesPerSecond;
    int m_rateWindowMs = DefaultRateWindowMs;
    NoAnswer m_noAnswer = NoAnswer::None;
};
