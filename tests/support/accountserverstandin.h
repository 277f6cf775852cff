#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <set>

class LoopbackHttpServer;
class QWebSocket;
class QWebSocketServer;

// A stand-in for the account server, speaking its REST interface and its
// change-notice WebSocket on 127.0.0.1, holding everything in memory. Tests
// drive it directly; the small program around it lets two instances of the
// application sign in and share projects on one machine.
//
// REST (JSON, bearer token): POST /auth/refresh, GET /auth/me, the browser
// sign-in pages GET /auth/cas/login and GET /auth/cas/submit, projects and
// members under /projects, the object sync GET /projects/<id>/sync and
// POST /projects/<id>/push, the account preferences GET and PUT /me/prefs,
// and the PDF blob store GET
// /projects/<id>/attachments/blob-status?sha256=, PUT and GET
// /projects/<id>/attachments/blob. WebSocket on the same port (any path):
// "auth", "subscribe" and "changed" notices, one compact JSON object per text
// frame.
class AccountServerStandIn : public QObject
{
    Q_OBJECT

public:
    struct User
    {
        QString id;
        QString email;
        QString displayName;
    };

    explicit AccountServerStandIn(QObject *parent = nullptr);
    ~AccountServerStandIn() override;

    // Listens on 127.0.0.1 (0: a port chosen by the system).
    bool listen(quint16 port = 0);
    QString baseUrl() const; // http://127.0.0.1:<port>
    QUrl webSocketUrl() const; // ws://127.0.0.1:<port>/ (the same port)

    User addUser(const QString &email, const QString &displayName);
    User userByEmail(const QString &email) const;

    // The callback address the sign-in page would send the browser to, after
    // the user with this e-mail signed in (the user is created when unknown).
    QUrl completeSignIn(const QUrl &signInUrl, const QString &email);
    // Tokens for a user, as a sign-in hands them out.
    QPair<QString, QString> issueTokens(const QString &userId);
    // Every access token stops working; refresh tokens stay valid.
    void expireAccessTokens();
    void revokeRefreshTokens();
    // A refresh token a renewal replaced is taken once more, as by a server
    // that forgives a client which lost the answer; off by default.
    void setReplacedRefreshTokensAccepted(bool on) { m_replacedAccepted = on; }
    // Answers every request with this status until reset with 0.
    void failAllWith(int status) { m_failStatus = status; }
    // Down: requests are answered 503 without a body, WebSocket connections
    // are closed and new ones refused, until switched back on.
    void setReachable(bool reachable);
    // Offline: the port refuses connections and the change-notice
    // connections are closed, until switched back on (on the same port).
    bool setOnline(bool online);
    // Closes every change-notice connection.
    void dropWebSockets();
    int webSocketCount() const { return int(m_socketUsers.size()); }
    // The change-notice connections that hear of this project's changes: a
    // change pushed before a connection subscribed is never announced on it.
    int subscriberCount(const QString &projectId) const;

    // Object sync. A push whose body exceeds the limit is refused with 413.
    void setPushLimitBytes(qint64 bytes) { m_pushLimitBytes = bytes; }
    // What pull answers name as the limit (by default the limit itself; 0
    // names none, as a server that does not tell).
    void setAdvertisedPushLimitBytes(qint64 bytes) { m_advertisedPushLimitBytes = bytes; }
    // The pulls and pushes sent with this access token (one machine's) are
    // answered 503, as when that machine cannot reach the server, until
    // switched back; other machines' go on.
    void setSyncRefusedFor(const QString &accessToken, bool refused);
    // The same for that machine's requests of PDF files (blob status, upload
    // and download).
    void setFilesRefusedFor(const QString &accessToken, bool refused);
    // Every PDF upload is answered with this status, as by a server whose
    // file storage fails, until reset with 0; the rest goes on.
    void failUploadsWith(int status) { m_uploadFailStatus = status; }
    // The uploads of the content with this hash are answered with this
    // status: the next `times` of them, or all (a negative count).
    void failUploadsOf(const QString &sha256, int status, int times = -1)
    {
        m_uploadFailures[sha256] = { status, times };
    }
    // The time stamped on each object a push stores (by default the current
    // time, with milliseconds).
    void setStampClock(std::function<QString()> clock) { m_stampClock = std::move(clock); }
    // The next push sent with this access token is applied, but its answer
    // never arrives: the connection closes before the body, and that
    // machine's pulls and pushes are refused from then on, as when its
    // network drops, until setSyncRefusedFor(accessToken, false).
    void dropNetworkAfterNextPushOf(const QString &accessToken) { m_dropAfterPush = accessToken; }
    // The pull answers to the machine with this access token are made when
    // their request arrives and then wait, unsent, under the tag until
    // http()->releaseHeld(tag) lets each go; an empty tag stops holding
    // them. A test decides so what a cycle of that machine has pulled
    // before another machine's change lands.
    void holdPullAnswersOf(const QString &accessToken, const QString &tag);
    // The same for the answers to that machine's questions about a project's
    // members: made when the question arrives, sent when released.
    void holdMembersAnswersOf(const QString &accessToken, const QString &tag);
    // Sync answers leave this long after their request was handled.
    void setSyncAnswerDelayMs(int ms) { m_syncAnswerDelayMs = ms; }
    // Session renewals (POST /auth/refresh) are answered this long after
    // the token was replaced.
    void setRefreshAnswerDelayMs(int ms) { m_refreshAnswerDelayMs = ms; }
    // Project-list answers leave this long after their request was handled
    // (they hold the list as it was then).
    void setListAnswerDelayMs(int ms) { m_listAnswerDelayMs = ms; }
    // The request naming the signed-in account (GET /auth/me) is answered
    // 503 while set, so a browser sign-in leaves the account unnamed.
    void setMeRefused(bool refused) { m_meRefused = refused; }
    // The next project-list requests (GET /projects) are answered with these
    // raw answers, in order, whoever asks: a fault, a list read before the
    // account's memberships are loaded, a stale copy on the way.
    void queueListAnswer(int status, const QByteArray &body) { m_listAnswers.append({ status, body }); }
    // The next requests for a project's members (GET /projects/<id>/members)
    // are answered with these raw answers, in order, whoever asks: a
    // proxy's page, or a server that is not this one.
    void queueMembersAnswer(int status, const QByteArray &body, const QByteArray &contentType)
    {
        m_membersAnswers.append({ status, body, {}, contentType });
    }
    // The next pull requests are answered with these raw answers, in order.
    void queuePullAnswer(int status, const QByteArray &body) { m_pullAnswers.append({ status, body }); }
    // Stores objects as if pushed (by the project's first member, or by the
    // writer given), perVersion of them sharing each new version as the
    // objects of one push do; an "updatedAt" given in an object is kept.
    void seedObjects(const QString &projectId, const QList<QJsonObject> &objects, int perVersion = 1,
        const QString &writer = QString());
    // `count` items of another member, each of a paper of its own, in wire
    // form for seedObjects: ids "theirs-<n>", paper ids padded with `fill`.
    static QList<QJsonObject> theirItems(int count, QChar fill);
    // Moves the server's version on to at least `version`, as changes in
    // other projects do, so that later objects come after copies a test
    // stored in the client as if pulled.
    void advanceVersion(qint64 version) { m_serverVersion = qMax(m_serverVersion, version); }
    // The largest page a pull is answered with, whatever limit it asks for:
    // more objects than any push of the tests gives one version, so that
    // paging by version always gets past it.
    static constexpr int MaxPullLimit = 100000;
    // The server's copy (wire form) of an object; empty when unknown.
    QJsonObject storedObject(const QString &projectId, const QString &id) const;
    int pushCount() const { return m_pushCount; }
    // The ids of the objects that pushes stored in a project, in order, one
    // entry per accepted write.
    QStringList pushedIds(const QString &projectId) const { return m_pushed.value(projectId); }
    // A "changed" notice to the project's subscribers, padded past any sane size.
    void sendOversizedNotice(const QString &projectId, qsizetype padding) { notifyChanged(projectId, padding); }

    int refreshCount() const { return m_refreshCount; }
    QStringList requestLog() const { return m_log; } // "METHOD target", tokens never included
    LoopbackHttpServer *http() const { return m_http; }
    // The user whose access token a recorded request carried (empty when none):
    // two programs share one server, and a test of one's requests reads its own.
    QString userOf(const QByteArray &authorizationHeader) const { return userForAuthorization(authorizationHeader); }

    QJsonArray projectsOf(const QString &userId) const;
    QString roleOf(const QString &projectId, const QString &userId) const;
    // Changes a member's role on the server side, as another owner would.
    void setRole(const QString &projectId, const QString &userId, const QString &role);

    // Account preferences: one document per user, with a version that every
    // accepted write moves on. A write whose expected version is not the
    // current one is refused with 409 and the current document.
    QJsonObject prefsOf(const QString &userId) const { return m_prefs.value(userId).data; }
    QString prefsVersionOf(const QString &userId) const;
    // Another machine of the user writes the document.
    void writePrefs(const QString &userId, const QJsonObject &data);
    // Runs before each PUT /me/prefs is judged, e.g. to let another machine
    // write in between.
    void setPrefsWriteHook(std::function<void(const QString &userId)> hook) { m_prefsWriteHook = std::move(hook); }
    // PDF blobs of a project, by SHA-256.
    int blobCount(const QString &projectId) const { return int(m_blobs.value(projectId).size()); }
    QByteArray blobBytes(const QString &projectId, const QString &sha256) const;
    // Stores bytes under a hash as they are (a damaged blob when they do not
    // match it); empty bytes remove the blob.
    void setBlobBytes(const QString &projectId, const QString &sha256, const QByteArray &bytes);
    static QString storageKeyFor(const QString &sha256);
    // The upload's answer names the key (the default) or is an empty object,
    // as the contract allows: success is the status alone.
    void setUploadAnswerNamesKey(bool on) { m_uploadNamesKey = on; }

Q_SIGNALS:
    void webSocketAuthenticated(bool ok);

private:
    struct Project
    {
        QString id;
        QString name;
        QString description;
        qint64 version = 1;
        QList<QPair<QString, QString>> members; // userId, role
    };
    struct StoredObject
    {
        QJsonObject wire; // id, type, data, version (string), deleted, updatedAt, updatedBy
        qint64 version = 0;
    };
    StoredObject *findObject(const QString &projectId, const QString &id);
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray location; // redirect target
        QByteArray contentType = QByteArrayLiteral("application/json");
    };

    Reply handle(
        const QByteArray &method, const QByteArray &target, const QByteArray &authorization, const QByteArray &body);
    StoredObject store(const QString &projectId, const QJsonObject &object, qint64 version, const QString &userId);
    Reply handleProjects(const QByteArray &method, const QStringList &segments, const QString &userId,
        const QJsonObject &body, const QUrlQuery &query);
    Reply handlePrefs(const QByteArray &method, const QString &userId, const QJsonObject &body);
    Reply handleAttachments(const QByteArray &method, const QStringList &segments, const QString &userId,
        const QUrlQuery &query, const QByteArray &body);
    QString userForAuthorization(const QByteArray &authorization) const;
    QJsonObject projectJson(const Project &p, const QString &userId) const;
    static Reply json(int status, const QJsonValue &value);
    static Reply message(int status, const QString &text);
    // padding: characters of a key no client reads, for an oversized notice.
    void notifyChanged(const QString &projectId, qsizetype padding = 0);
    void onSocketMessage(QWebSocket *socket, const QString &text);

    LoopbackHttpServer *m_http = nullptr;
    QWebSocketServer *m_ws = nullptr;
    QHash<QString, User> m_users; // by id
    QHash<QString, QString> m_accessTokens; // token -> user id
    QHash<QString, QString> m_refreshTokens; // token -> user id
    QHash<QString, QString> m_replacedRefreshTokens; // token -> user id
    bool m_replacedAccepted = false;
    QList<Project> m_projects;
    QHash<QString, QList<StoredObject>> m_objects; // by project id
    struct PrefsDocument
    {
        QJsonObject data;
        qint64 version = 0;
    };
    QHash<QString, PrefsDocument> m_prefs; // by user id
    std::function<void(const QString &)> m_prefsWriteHook;
    QSet<QString> m_syncRefused;
    QSet<QString> m_filesRefused;
    QHash<QString, QString> m_heldPulls; // access token -> tag
    QHash<QString, QString> m_heldMembers; // access token -> tag
    int m_uploadFailStatus = 0;
    QHash<QString, QPair<int, int>> m_uploadFailures; // sha256 -> status, times left (negative: always)
    std::function<QString()> m_stampClock;
    QHash<QString, QHash<QString, QByteArray>> m_blobs; // project id -> sha256 -> bytes
    QHash<QString, QHash<QString, qsizetype>> m_objectIndex; // project id -> object id -> index in m_objects
    // project id -> (version, index in m_objects), in the order pulls give
    QHash<QString, std::set<std::pair<qint64, qsizetype>>> m_versionIndex;
    qint64 m_serverVersion = 0;
    QHash<QWebSocket *, QString> m_socketUsers;
    QHash<QWebSocket *, QSet<QString>> m_subscriptions;
    QStringList m_log;
    int m_refreshCount = 0;
    int m_failStatus = 0;
    bool m_reachable = true;
    quint16 m_port = 0; // the port to listen on again when back online
    bool m_uploadNamesKey = true;
    qint64 m_pushLimitBytes = 4 * 1024 * 1024;
    std::optional<qint64> m_advertisedPushLimitBytes;
    int m_syncAnswerDelayMs = 0;
    QString m_dropAfterPush;
    int m_listAnswerDelayMs = 0;
    int m_refreshAnswerDelayMs = 0;
    bool m_meRefused = false;
    QList<QPair<int, QByteArray>> m_pullAnswers;
    QList<QPair<int, QByteArray>> m_listAnswers;
    QList<Reply> m_membersAnswers;
    int m_pushCount = 0;
    QHash<QString, QStringList> m_pushed; // project id -> ids of accepted writes
    qint64 m_pushRequestBytes = 0;
};
