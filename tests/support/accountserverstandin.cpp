/*
 * Serves an account service over HTTP and WebSocket on one loopback port, with users, tokens,
 * projects, objects and files held in memory. A request first meets the switches in the default
 * handler, which can refuse, delay or hold it. handle() then routes it by path to sign-in,
 * preferences, projects or attachments. Pushed and seeded objects both go through store(), which
 * keeps an object list and two indexes in step, and pulls read them back by version from a counter
 * that all projects share. A WebSocket client must send an auth frame and then subscribe to a
 * project before notifyChanged() reaches it.
 */
#include "accountserverstandin.h"

#include "loopbackhttpserver.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The match is exact and case-sensitive. It guards roles that arrive by request; setRole() does
// not pass through it.
bool validRole(const QString &role)
{
    return role == QLatin1String("owner") || role == QLatin1String("editor") || role == QLatin1String("viewer");
}

QString htmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

AccountServerStandIn::AccountServerStandIn(QObject *parent)
    : QObject(parent)
    , m_http(new LoopbackHttpServer(this))
    , m_ws(new QWebSocketServer(QStringLiteral("account-standin"), QWebSocketServer::NonSecureMode, this))
{
    // The refusals below return before handle(), so a refused request changes no stored state and,
    // apart from /auth/me, leaves no entry in the log.
    m_http->setDefaultHandler([this](const LoopbackHttpServer::Request &request) {
        if (!m_reachable)
            return LoopbackHttpServer::Response::whole(503, {});
        // Logged: a test counts how often the account was asked for.
        if (m_meRefused && request.path == QLatin1String("/auth/me")) {
            // handle() normally writes the log entry, but this branch returns before reaching it,
            // so the entry is written here in the same "METHOD path" form.
            m_log.append(QString::fromLatin1(request.method + ' ' + request.path.toLatin1()));
            return LoopbackHttpServer::Response::whole(503, {});
        }
        // Covers pulls and pushes alike, for the refusal just below and for the choice of delay
        // further down.
        const bool sync
            = request.path.endsWith(QLatin1String("/sync")) || request.path.endsWith(QLatin1String("/push"));
        // mid(7) cuts off the seven characters of "Bearer ", so "Bearer at-1" is looked up as
        // "at-1". The refusal belongs to one access token: the same user is served again under a
        // freshly issued one.
        if (sync && !m_syncRefused.isEmpty()
            && m_syncRefused.contains(QString::fromUtf8(request.header("Authorization").mid(7))))
            return LoopbackHttpServer::Response::whole(503, {});
        if (request.path.contains(QLatin1String("/attachments/")) && !m_filesRefused.isEmpty()
            && m_filesRefused.contains(QString::fromUtf8(request.header("Authorization").mid(7))))
            return LoopbackHttpServer::Response::whole(503, {});
        const Reply reply = handle(request.method, request.target, request.header("Authorization"), request.body);
        // The check comes after handle(), so the push has already been applied and announced when
        // its answer is cut at 0 bytes. The client cannot tell this from a push that was lost.
        if (!m_dropAfterPush.isEmpty() && request.method == "POST" && request.path.endsWith(QLatin1String("/push"))
            && QString::fromUtf8(request.header("Authorization").mid(7)) == m_dropAfterPush) {
            // The exchange empties m_dropAfterPush, so the drop happens once. The token moves to
            // the refused set, and its later pulls and pushes get 503 until setSyncRefusedFor()
            // lifts that.
            m_syncRefused.insert(std::exchange(m_dropAfterPush, QString()));
            return LoopbackHttpServer::Response::whole(reply.status, reply.body, reply.contentType).cutAfter(0);
        }
        const bool list = request.method == "GET" && request.path == QLatin1String("/projects");
        const bool refresh = request.method == "POST" && request.path == QLatin1String("/auth/refresh");
        // A delay concerns the answer and not the work: handle() has already run, so a delayed
        // push is stored before the client hears of it.
        const int delayMs = sync ? m_syncAnswerDelayMs
            : list               ? m_listAnswerDelayMs
            : refresh            ? m_refreshAnswerDelayMs
                                 : 0;
        // A delayed answer leaves here, before the holds are looked up, so a pull is either
        // delayed or held. Only a chunked response takes the delay, and its status has to be set
        // separately.
        if (delayMs > 0) {
            LoopbackHttpServer::Response delayed
                = LoopbackHttpServer::Response::chunked({ reply.body }, delayMs, reply.contentType);
            delayed.status = reply.status;
            return delayed;
        }
        LoopbackHttpServer::Response response
            = LoopbackHttpServer::Response::whole(reply.status, reply.body, reply.contentType);
        if (!reply.location.isEmpty())
            response.withHeader(QByteArrayLiteral("Location"), reply.location);
        // The body was built by handle() above, so objects stored while this answer is held do not
        // appear in it. A token without a hold yields an empty tag.
        if (request.method == "GET" && request.path.endsWith(QLatin1String("/sync")))
            response.heldAs = m_heldPulls.value(QString::fromUtf8(request.header("Authorization").mid(7)));
        if (request.method == "GET" && request.path.endsWith(QLatin1String("/members")))
            response.heldAs = m_heldMembers.value(QString::fromUtf8(request.header("Authorization").mid(7)));
        return response;
    });
    // WebSocket clients arrive on the HTTP port, and an upgraded socket is handed to m_ws, which
    // takes it over. When unreachable, the socket is aborted without an HTTP status and must be
    // deleted here, since nobody else takes it.
    m_http->setUpgradeHandler([this](QTcpSocket *socket) {
        if (m_reachable)
            m_ws->handleConnection(socket);
        else
            socket->abort(), socket->deleteLater();
    });
    connect(m_ws, &QWebSocketServer::newConnection, this, [this] {
        // The loop empties the queue, as nextPendingConnection() returns null once no connection
        // is left. Each socket is reparented so that it belongs to this object rather than to
        // m_ws.
        while (QWebSocket *socket = m_ws->nextPendingConnection()) {
            socket->setParent(this);
            // An empty user id marks a socket that is connected but has not authenticated.
            // onSocketMessage() fills it in on the auth frame.
            m_socketUsers.insert(socket, QString());
            connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString &text) { onSocketMessage(socket, text); });
            // Both tables use the socket pointer as their key, so the entries must go before the
            // socket is deleted. Otherwise notifyChanged() or dropWebSockets() would call into a
            // dead object.
            connect(socket, &QWebSocket::disconnected, this, [this, socket] {
                m_socketUsers.remove(socket);
                m_subscriptions.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

AccountServerStandIn::~AccountServerStandIn() = default;

bool AccountServerStandIn::listen(quint16 port)
{
    return m_http->listen(port);
}

void AccountServerStandIn::setSyncRefusedFor(const QString &accessToken, bool refused)
{
    if (refused)
        m_syncRefused.insert(accessToken);
    else
        m_syncRefused.remove(accessToken);
}

// An empty tag lifts the hold for that token; another tag replaces the one set before. Changing
// the table affects later requests, since the tag is read when an answer is made.
static void holdUnder(QHash<QString, QString> &held, const QString &accessToken, const QString &tag)
{
    if (tag.isEmpty())
        held.remove(accessToken);
    else
        held.insert(accessToken, tag);
}

void AccountServerStandIn::holdPullAnswersOf(const QString &accessToken, const QString &tag)
{
    holdUnder(m_heldPulls, accessToken, tag);
}

void AccountServerStandIn::holdMembersAnswersOf(const QString &accessToken, const QString &tag)
{
    holdUnder(m_heldMembers, accessToken, tag);
}

void AccountServerStandIn::setFilesRefusedFor(const QString &accessToken, bool refused)
{
    if (refused)
        m_filesRefused.insert(accessToken);
    else
        m_filesRefused.remove(accessToken);
}

// The port stays open: HTTP requests get 503 and upgrades are aborted. Sockets dropped here are
// not restored when the server becomes reachable again, so clients have to reconnect, authenticate
// and subscribe anew.
void AccountServerStandIn::setReachable(bool reachable)
{
    m_reachable = reachable;
    if (!reachable)
        dropWebSockets();
}

// Unlike setReachable(), this closes the port itself, so that connecting fails. Going online
// listens on the remembered port again, which keeps baseUrl() the same for clients. It returns
// false if the port cannot be taken, or if no port was remembered and the server is not listening.
bool AccountServerStandIn::setOnline(bool online)
{
    if (online)
        return m_http->isListening() || (m_port != 0 && m_http->listen(m_port));
    // The port has to be read before close(), while the server still holds it.
    m_port = m_http->port();
    m_http->close();
    dropWebSockets();
    return true;
}

// Counts sockets and not users: one user with two sockets subscribed to the project counts as 2.
int AccountServerStandIn::subscriberCount(const QString &projectId) const
{
    return int(std::count_if(m_subscriptions.cbegin(), m_subscriptions.cend(),
        [&](const QSet<QString> &projects) { return projects.contains(projectId); }));
}

void AccountServerStandIn::dropWebSockets()
{
    // keys() gives a separate list, which the loop needs: abort() can emit disconnected at once,
    // and that handler removes the socket from m_socketUsers.
    const QList<QWebSocket *> sockets = m_socketUsers.keys();
    for (QWebSocket *socket : sockets)
        socket->abort();
}

// Writes one object under the version the caller chose, replacing the one with the same id if
// there is one. It does not compare versions; the push branch of handleProjects() does so before
// calling.
AccountServerStandIn::StoredObject AccountServerStandIn::store(
    const QString &projectId, const QJsonObject &o, qint64 version, const QString &userId)
{
    QList<StoredObject> &objects = m_objects[projectId];
    const QString id = o.value(QStringLiteral("id")).toString();
    StoredObject stored;
    stored.version = version;
    // The wire form is rebuilt from known fields, so extras such as a push's expectedVersion are
    // not stored. The version is sent as a string. updatedAt comes from the object if it has one,
    // then from m_stampClock if set, and otherwise from the current UTC time.
    stored.wire
        = QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("type"), o.value(QStringLiteral("type")) },
              { QStringLiteral("data"), o.value(QStringLiteral("data")) },
              { QStringLiteral("version"), QString::number(version) },
              { QStringLiteral("deleted"), o.value(QStringLiteral("deleted")).toBool() },
              { QStringLiteral("updatedAt"),
                  o.contains(QStringLiteral("updatedAt")) ? o.value(QStringLiteral("updatedAt")).toString()
                      : m_stampClock                      ? m_stampClock()
                                     : QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) },
              { QStringLiteral("updatedBy"), userId } };
    // Both indexes hold positions in the object list. They stay right because objects are replaced
    // in place or appended; removing or reordering single entries would make the positions point
    // at other objects.
    std::set<std::pair<qint64, qsizetype>> &byVersion = m_versionIndex[projectId];
    const qsizetype index = m_objectIndex.value(projectId).value(id, -1);
    if (index >= 0) {
        // The old version must be read before the object is overwritten. An object at position 3
        // going from version 5 to 9 loses {5, 3} and gains {9, 3}; with the old pair left in, a
        // pull would deliver it twice.
        byVersion.erase({ objects.at(index).version, index });
        objects[index] = stored;
        byVersion.insert({ version, index });
    } else {
        // The size before the append is the position the new object will get, so both index
        // entries are made first.
        m_objectIndex[projectId].insert(id, objects.size());
        byVersion.insert({ version, objects.size() });
        objects.append(stored);
    }
    return stored;
}

// The pointer leads into the project's list and may dangle once store() appends to it, so it has
// to be used before the next write. An unknown id gives null.
AccountServerStandIn::StoredObject *AccountServerStandIn::findObject(const QString &projectId, const QString &id)
{
    const qsizetype index = m_objectIndex.value(projectId).value(id, -1);
    return index < 0 ? nullptr : &m_objects[projectId][index];
}

// Ids depend on the index alone, so seeding two batches into one project overwrites the first with
// the second. The fill changes the paperId: index 12 with fill 'a' gives 62 times 'a' followed by
// "12".
QList<QJsonObject> AccountServerStandIn::theirItems(int count, QChar fill)
{
    QList<QJsonObject> items;
    for (int i = 0; i < count; ++i) {
        items.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("theirs-%1").arg(i) },
            { QStringLiteral("type"), QStringLiteral("item") },
            { QStringLiteral("data"),
                QJsonObject { { QStringLiteral("title"), QStringLiteral("Their paper %1").arg(i) },
                    { QStringLiteral("paperId"), QString::number(i).rightJustified(64, fill) } } },
            { QStringLiteral("deleted"), false } });
    }
    return items;
}

// Stores objects directly, without conflict checks, without notifying subscribers and without
// recording them as pushed.
void AccountServerStandIn::seedObjects(
    const QString &projectId, const QList<QJsonObject> &objects, int perVersion, const QString &writer)
{
    // Without a named writer, the objects are attributed to the project's first member, which is
    // the creator as long as the creator has not been removed.
    QString userId = writer;
    for (const Project &p : std::as_const(m_projects)) {
        if (userId.isEmpty() && p.id == projectId && !p.members.isEmpty())
            userId = p.members.constFirst().first;
    }
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Objects share a version in groups. With the counter at 10, five objects and perVersion 2
        // get versions 11, 11, 12, 12 and 13. qMax() keeps a perVersion of 0 from dividing by
        // zero.
        if (i % qMax(1, perVersion) == 0)
            ++m_serverVersion;
        store(projectId, objects.at(i), m_serverVersion, userId);
    }
}

QJsonObject AccountServerStandIn::storedObject(const QString &projectId, const QString &id) const
{
    const qsizetype index = m_objectIndex.value(projectId).value(id, -1);
    return index < 0 ? QJsonObject() : m_objects.value(projectId).at(index).wire;
}

QString AccountServerStandIn::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_http->port());
}

QUrl AccountServerStandIn::webSocketUrl() const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(m_http->port()));
}

// An address identifies a user whatever its letter case. For a known one the existing user comes
// back unchanged, and the display name passed in is ignored.
AccountServerStandIn::User AccountServerStandIn::addUser(const QString &email, const QString &displayName)
{
    const User existing = userByEmail(email);
    if (!existing.id.isEmpty())
        return existing;
    User user { newId(), email, displayName };
    m_users.insert(user.id, user);
    return user;
}

AccountServerStandIn::User AccountServerStandIn::userByEmail(const QString &email) const
{
    for (const User &u : m_users) {
        if (u.email.compare(email, Qt::CaseInsensitive) == 0)
            return u;
    }
    return {};
}

// Earlier tokens of the user stay valid, so several sessions of one user can exist side by side.
QPair<QString, QString> AccountServerStandIn::issueTokens(const QString &userId)
{
    const QString access = QStringLiteral("at-") + newId();
    const QString refresh = QStringLiteral("rt-") + newId();
    m_accessTokens.insert(access, userId);
    m_refreshTokens.insert(refresh, userId);
    return { access, refresh };
}

QUrl AccountServerStandIn::completeSignIn(const QUrl &signInUrl, const QString &email)
{
    const QUrlQuery in(signInUrl);
    User user = userByEmail(email);
    if (user.id.isEmpty())
        user = addUser(email, email.section(QLatin1Char('@'), 0, 0));
    const auto tokens = issueTokens(user.id);
    QUrl callback(QStringLiteral("http://127.0.0.1:%1/login/cas").arg(in.queryItemValue(QStringLiteral("port"))));
    QUrlQuery out;
    // The values are percent-encoded first because addQueryItem() expects encoded text; a literal
    // "%" or "&" in a name or state would otherwise not come back as it was. The state is decoded
    // fully and encoded again so that the client receives the text it sent.
    out.addQueryItem(QStringLiteral("access"), QString::fromLatin1(QUrl::toPercentEncoding(tokens.first)));
    out.addQueryItem(QStringLiteral("refresh"), QString::fromLatin1(QUrl::toPercentEncoding(tokens.second)));
    out.addQueryItem(QStringLiteral("state"),
        QString::fromLatin1(QUrl::toPercentEncoding(in.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded))));
    out.addQueryItem(QStringLiteral("name"), QString::fromLatin1(QUrl::toPercentEncoding(user.displayName)));
    callback.setQuery(out);
    return callback;
}

// Refresh tokens stay valid, so a client that now gets 401 can still obtain a new pair. Sockets
// that have already authenticated keep their user, since the token is looked up on the auth frame
// only.
void AccountServerStandIn::expireAccessTokens()
{
    m_accessTokens.clear();
}

// The replaced tokens go too, otherwise m_replacedAccepted could still bring a session back.
// Access tokens already issued go on working.
void AccountServerStandIn::revokeRefreshTokens()
{
    m_refreshTokens.clear();
    m_replacedRefreshTokens.clear();
}

// Returns an empty id for a missing header, another scheme or an unknown token alike, which
// callers answer with 401.
QString AccountServerStandIn::userForAuthorization(const QByteArray &authorization) const
{
    if (!authorization.startsWith("Bearer "))
        return {};
    return m_accessTokens.value(QString::fromUtf8(authorization.mid(7)));
}

AccountServerStandIn::Reply AccountServerStandIn::json(int status, const QJsonValue &value)
{
    Reply r;
    r.status = status;
    // A value that is neither array nor object is sent as an empty object, because toObject()
    // yields one for it.
    r.body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                             : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return r;
}

AccountServerStandIn::Reply AccountServerStandIn::message(int status, const QString &text)
{
    return json(status, QJsonObject { { QStringLiteral("message"), text } });
}

// Changes the role of an existing member and adds nobody: an unknown project or user leaves
// everything as it was. The new role takes effect with the next request, since roles are looked up
// each time.
void AccountServerStandIn::setRole(const QString &projectId, const QString &userId, const QString &role)
{
    for (Project &p : m_projects) {
        if (p.id != projectId)
            continue;
        for (auto &member : p.members) {
            if (member.first == userId)
                member.second = role;
        }
    }
}

// An empty result means that the project is unknown or that the user is no member of it. Callers
// treat both the same way, so a stranger gets the same 404 as for a project that does not exist.
QString AccountServerStandIn::roleOf(const QString &projectId, const QString &userId) const
{
    for (const Project &p : m_projects) {
        if (p.id != projectId)
            continue;
        for (const auto &m : p.members) {
            if (m.first == userId)
                return m.second;
        }
    }
    return {};
}

QJsonObject AccountServerStandIn::projectJson(const Project &p, const QString &userId) const
{
    return QJsonObject { { QStringLiteral("id"), p.id }, { QStringLiteral("name"), p.name },
        { QStringLiteral("description"), p.description }, { QStringLiteral("role"), roleOf(p.id, userId) },
        { QStringLiteral("version"), QString::number(p.version) } };
}

QJsonArray AccountServerStandIn::projectsOf(const QString &userId) const
{
    QJsonArray list;
    for (const Project &p : m_projects) {
        if (!roleOf(p.id, userId).isEmpty())
            list.append(projectJson(p, userId));
    }
    return list;
}

AccountServerStandIn::Reply AccountServerStandIn::handle(
    const QByteArray &method, const QByteArray &target, const QByteArray &authorization, const QByteArray &body)
{
    const qsizetype question = target.indexOf('?');
    const QByteArray rawPath = question < 0 ? target : target.left(question);
    const QUrlQuery query(QString::fromUtf8(question < 0 ? QByteArray() : target.mid(question + 1)));
    m_log.append(QString::fromLatin1(method + ' ' + rawPath));
    // Kept from the raw body for the size check in the push branch, which receives the parsed JSON
    // and could not measure it any more.
    m_pushRequestBytes = body.size();
    // Placed after the log entry, so requests that fail this way still count as made.
    if (m_failStatus)
        return message(m_failStatus, QStringLiteral("Server unavailable"));

    // Segments are decoded one by one, so that an encoded "/" stays inside its id.
    QStringList segments;
    // "/projects/a%2Fb/sync" becomes "projects", "a/b" and "sync"; decoding before the split would
    // give four segments. Empty pieces are dropped, so a trailing slash makes no difference.
    for (const QByteArray &s : rawPath.split('/')) {
        if (!s.isEmpty())
            segments.append(QUrl::fromPercentEncoding(s));
    }
    // A body that is not a JSON object becomes an empty one, so the handlers see missing fields
    // instead of a parse error. File uploads are not JSON and travel on as the raw body.
    const QJsonObject in = QJsonDocument::fromJson(body).object();

    // value() returns an empty string past the end of the list, which is why short paths need no
    // length check here or in the handlers. Paths under auth come before the token check, since
    // they are how a client gets its tokens.
    if (segments.value(0) == QLatin1String("auth")) {
        const QString what = segments.value(1);
        if (what == QLatin1String("refresh") && method == "POST") {
            // Counts refused attempts as well as successful ones.
            ++m_refreshCount;
            const QString old = in.value(QStringLiteral("refreshToken")).toString();
            QString userId = m_refreshTokens.take(old); // rotated: each refresh token works once
            // The old token is kept apart so that a client that missed the answer can be let in
            // again. With m_replacedAccepted set, rt-1 gives a new pair on its first use and
            // another on its second; the third is refused, because take() has removed it from both
            // tables.
            if (!userId.isEmpty())
                m_replacedRefreshTokens.insert(old, userId);
            else if (m_replacedAccepted)
                userId = m_replacedRefreshTokens.take(old);
            if (userId.isEmpty())
                return message(401, QStringLiteral("Refresh token not valid"));
            const auto tokens = issueTokens(userId);
            const User u = m_users.value(userId);
            return json(200,
                QJsonObject { { QStringLiteral("accessToken"), tokens.first },
                    { QStringLiteral("refreshToken"), tokens.second },
                    { QStringLiteral("user"),
                        QJsonObject { { QStringLiteral("id"), u.id }, { QStringLiteral("email"), u.email },
                            { QStringLiteral("displayName"), u.displayName } } } });
        }
        if (what == QLatin1String("me") && method == "GET") {
            const QString userId = userForAuthorization(authorization);
            if (userId.isEmpty())
                return message(401, QStringLiteral("Not signed in"));
            const User u = m_users.value(userId);
            // The id is called "userId" here but "id" in the user object of the refresh answer.
            return json(200,
                QJsonObject { { QStringLiteral("userId"), u.id }, { QStringLiteral("email"), u.email },
                    { QStringLiteral("displayName"), u.displayName } });
        }
        if (what == QLatin1String("cas") && segments.value(2) == QLatin1String("login")) {
            // The single sign-on page: one e-mail field, no password.
            Reply r;
            r.contentType = QByteArrayLiteral("text/html; charset=utf-8");
            // Port and state ride along as hidden fields so that the submit step can build the
            // callback. They come from the query and sit inside quoted attributes, so a quote in
            // them has to be escaped. The two-argument arg() fills both places in one pass, so a
            // "%2" within the port is not taken for a placeholder.
            r.body = QStringLiteral("<!doctype html><html><body><h1>Account server stand-in</h1>"
                                    "<form action=\"/auth/cas/submit\" method=\"get\">"
                                    "<input type=\"hidden\" name=\"port\" value=\"%1\">"
                                    "<input type=\"hidden\" name=\"state\" value=\"%2\">"
                                    "<label>E-mail <input name=\"email\" value=\"reader@example.org\"></label>"
                                    "<button>Sign in</button></form></body></html>")
                         .arg(htmlEscaped(query.queryItemValue(QStringLiteral("port"), QUrl::FullyDecoded)),
                             htmlEscaped(query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded)))
                         .toUtf8();
            return r;
        }
        if (what == QLatin1String("cas") && segments.value(2) == QLatin1String("submit")) {
            // completeSignIn() reads nothing but the query of its URL, so an otherwise empty URL
            // with the form's fields will do. The redirect target reaches the client through the
            // Location header set in the default handler.
            QUrl signIn;
            signIn.setQuery(query);
            Reply r;
            r.status = 302;
            r.location
                = completeSignIn(signIn, query.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded)).toEncoded();
            return r;
        }
        return message(404, QStringLiteral("Not found"));
    }

    // From here on, each route needs a valid access token.
    const QString userId = userForAuthorization(authorization);
    if (userId.isEmpty())
        return message(401, QStringLiteral("Not signed in"));
    // Has to come before the general projects route, which would answer 404 for attachments.
    // mid(1) drops "projects", so in both handlers segment 0 is the project id.
    if (segments.value(0) == QLatin1String("projects") && segments.value(2) == QLatin1String("attachments"))
        return handleAttachments(method, segments.mid(1), userId, query, body);
    if (segments.value(0) == QLatin1String("projects"))
        return handleProjects(method, segments.mid(1), userId, in, query);
    if (segments == QStringList { QStringLiteral("me"), QStringLiteral("prefs") })
        return handlePrefs(method, userId, in);
    return message(404, QStringLiteral("Not found"));
}

QString AccountServerStandIn::prefsVersionOf(const QString &userId) const
{
    return QString::number(m_prefs.value(userId).version);
}

// Writes without comparing versions. A client still holding the earlier version gets 409 on its
// next PUT.
void AccountServerStandIn::writePrefs(const QString &userId, const QJsonObject &data)
{
    PrefsDocument &document = m_prefs[userId];
    document.data = data;
    ++document.version;
}

AccountServerStandIn::Reply AccountServerStandIn::handlePrefs(
    const QByteArray &method, const QString &userId, const QJsonObject &body)
{
    // Reads the document each time it is called, so a 409 shows what the hook below may just have
    // written.
    const auto current = [this, &userId] {
        const PrefsDocument document = m_prefs.value(userId);
        return QJsonObject { { QStringLiteral("data"), document.data },
            { QStringLiteral("version"), QString::number(document.version) } };
    };
    if (method == "GET")
        return json(200, current());
    if (method != "PUT")
        return message(405, QStringLiteral("Method not allowed"));
    // Runs before the version check so that a competing write can slip in between. If the client
    // expects "3" and the hook calls writePrefs(), the version becomes 4 and the client gets 409
    // with the new data.
    if (m_prefsWriteHook)
        m_prefsWriteHook(userId);
    const QJsonValue data = body.value(QStringLiteral("data"));
    if (!data.isObject())
        return message(400, QStringLiteral("The preferences must be an object"));
    // Versions are compared as strings. A missing expectedVersion, or one sent as a JSON number,
    // reads as an empty string and therefore conflicts.
    if (body.value(QStringLiteral("expectedVersion")).toString() != prefsVersionOf(userId))
        return json(409, current());
    writePrefs(userId, data.toObject());
    return json(200, QJsonObject { { QStringLiteral("version"), prefsVersionOf(userId) } });
}

AccountServerStandIn::Reply AccountServerStandIn::handleProjects(const QByteArray &method, const QStringList &segments,
    const QString &userId, const QJsonObject &body, const QUrlQuery &query)
{
    if (segments.isEmpty()) {
        // Scripted answers are used up in order, one for each list request, before the real list
        // is given again. Creating a project does not consume one.
        if (method == "GET" && !m_listAnswers.isEmpty()) {
            const auto scripted = m_listAnswers.takeFirst();
            Reply r;
            r.status = scripted.first;
            r.body = scripted.second;
            return r;
        }
        if (method == "GET")
            return json(200, projectsOf(userId));
        if (method == "POST") {
            const QString name = body.value(QStringLiteral("name")).toString().trimmed();
            if (name.isEmpty())
                return message(400, QStringLiteral("A project needs a name"));
            Project p;
            p.id = newId();
            p.name = name;
            p.description = body.value(QStringLiteral("description")).toString();
            // The membership is what makes the new project visible to its creator, as projectsOf()
            // lists projects by role.
            p.members.append({ userId, QStringLiteral("owner") });
            m_projects.append(p);
            return json(201, projectJson(p, userId));
        }
        return message(405, QStringLiteral("Method not allowed"));
    }

    const QString projectId = segments.value(0);
    auto it = std::find_if(m_projects.begin(), m_projects.end(), [&](const Project &p) { return p.id == projectId; });
    const QString role = roleOf(projectId, userId);
    if (it == m_projects.end() || role.isEmpty())
        return message(404, QStringLiteral("No such project"));
    const bool owner = role == QLatin1String("owner");
    const bool writer = owner || role == QLatin1String("editor");
    const QString what = segments.value(1);

    if (what.isEmpty()) {
        if (method == "PATCH") {
            if (!writer)
                return message(403, QStringLiteral("Viewers cannot edit the project"));
            // A field that is absent keeps its value, while one that is present replaces it, even
            // with an empty text.
            if (body.contains(QStringLiteral("name")))
                it->name = body.value(QStringLiteral("name")).toString();
            if (body.contains(QStringLiteral("description")))
                it->description = body.value(QStringLiteral("description")).toString();
            // This is the project's own version, separate from the m_serverVersion that numbers
            // its objects.
            ++it->version;
            return json(200, projectJson(*it, userId));
        }
        if (method == "DELETE") {
            if (!owner)
                return message(403, QStringLiteral("Only the owner can delete a project"));
            // The list and its two indexes must go together, as the indexes hold positions in the
            // list. The iterator is invalid after erase(), so the project is removed last.
            m_objects.remove(projectId);
            m_objectIndex.remove(projectId);
            m_versionIndex.remove(projectId);
            m_projects.erase(it);
            Reply r;
            r.status = 204;
            return r;
        }
        return message(405, QStringLiteral("Method not allowed"));
    }

    if (what == QLatin1String("members")) {
        const QString memberId = segments.value(2);
        // Scripted answers replace the list of members one request at a time; changes to members
        // do not consume them.
        if (memberId.isEmpty() && method == "GET" && !m_membersAnswers.isEmpty())
            return m_membersAnswers.takeFirst();
        if (memberId.isEmpty() && method == "GET") {
            QJsonArray list;
            for (const auto &m : it->members) {
                const User u = m_users.value(m.first);
                list.append(QJsonObject { { QStringLiteral("userId"), u.id }, { QStringLiteral("email"), u.email },
                    { QStringLiteral("displayName"), u.displayName }, { QStringLiteral("role"), m.second } });
            }
            return json(200, list);
        }
        // Members of every role can read the list above; all that follows changes it and is left
        // to the owner.
        if (!owner)
            return message(403, QStringLiteral("Only the owner can manage members"));
        const QString newRole = body.value(QStringLiteral("role")).toString();
        if (memberId.isEmpty() && method == "POST") {
            const QString email = body.value(QStringLiteral("email")).toString().trimmed();
            if (!email.contains(QLatin1Char('@')))
                return message(400, QStringLiteral("That is not an e-mail address"));
            if (!validRole(newRole))
                return message(400, QStringLiteral("Unknown role"));
            // An unknown address is invited: the account is made now and
            // signs in later.
            const User u = addUser(email, email.section(QLatin1Char('@'), 0, 0));
            // addUser() returns the existing user for a known address in any letter case, so a
            // second invitation written differently is caught here as well.
            if (!roleOf(projectId, u.id).isEmpty())
                return message(409, QStringLiteral("Already a member"));
            it->members.append({ u.id, newRole });
            return json(201, QJsonObject { { QStringLiteral("userId"), u.id } });
        }
        auto member
            = std::find_if(it->members.begin(), it->members.end(), [&](const auto &m) { return m.first == memberId; });
        if (member == it->members.end())
            return message(404, QStringLiteral("No such member"));
        if (method == "PATCH") {
            if (!validRole(newRole))
                return message(400, QStringLiteral("Unknown role"));
            member->second = newRole;
            return json(200, QJsonObject {});
        }
        if (method == "DELETE") {
            it->members.erase(member);
            Reply r;
            r.status = 204;
            return r;
        }
        return message(405, QStringLiteral("Method not allowed"));
    }

    if (what == QLatin1String("sync") && method == "GET") {
        // Scripted pulls are used up in order and bypass the stored objects, so the cursor and
        // limit of the request have no effect on them.
        if (!m_pullAnswers.isEmpty()) {
            const auto scripted = m_pullAnswers.takeFirst();
            Reply r;
            r.status = scripted.first;
            r.body = scripted.second;
            return r;
        }
        // The server's contract: the objects changed after the cursor, oldest
        // version first, at most `limit` of them, even when that cuts through
        // the many objects one push gave the same version; newVersion is the
        // server's current version, hasMore says whether anything was left.
        const qint64 since = query.queryItemValue(QStringLiteral("since")).toLongLong();
        // A missing or unreadable limit reads as 0 and is raised to 1, which gives pages of a
        // single object.
        const int limit = qBound(1, query.queryItemValue(QStringLiteral("limit")).toInt(), MaxPullLimit);
        // Looked up by version: a walk of every object at each page made a
        // pull of a million objects take hours on the stand-in's side.
        const QList<StoredObject> &objects = m_objects[projectId];
        const std::set<std::pair<qint64, qsizetype>> &byVersion = m_versionIndex[projectId];
        // Pairing the cursor with the largest position lands just past its version. With {4, 0},
        // {5, 1}, {5, 2} and {7, 3} stored, since=5 starts at {7, 3}, while since=4 starts at {5,
        // 1}. Within one version, objects come in list order.
        auto next = byVersion.lower_bound({ since, std::numeric_limits<qsizetype>::max() });
        QJsonArray page;
        for (; next != byVersion.cend() && page.size() < limit; ++next)
            page.append(objects.at(next->second).wire);
        // The advertised push limit can be set apart from the real one: the push branch enforces
        // m_pushLimitBytes whatever is announced here.
        return json(200,
            QJsonObject { { QStringLiteral("objects"), page },
                { QStringLiteral("pushLimitBytes"), m_advertisedPushLimitBytes.value_or(m_pushLimitBytes) },
                { QStringLiteral("newVersion"), QString::number(m_serverVersion) },
                { QStringLiteral("hasMore"), next != byVersion.cend() } });
    }

    if (what == QLatin1String("push") && method == "POST") {
        // Counts pushes that are then refused for role or size too.
        ++m_pushCount;
        if (!writer)
            return message(403, QStringLiteral("Viewers cannot change the project"));
        if (m_pushRequestBytes > m_pushLimitBytes)
            return message(413, QStringLiteral("Push too large"));
        // The whole push shares one version, and the counter rises even if every object conflicts.
        // With the counter at 8, three accepted objects all get version 9.
        const qint64 newVersion = ++m_serverVersion;
        QJsonArray applied;
        QJsonArray conflicts;
        for (const QJsonValue &v : body.value(QStringLiteral("objects")).toArray()) {
            const QJsonObject o = v.toObject();
            const QString id = o.value(QStringLiteral("id")).toString();
            const qint64 expected = o.value(QStringLiteral("expectedVersion")).toString().toLongLong();
            const StoredObject *existing = findObject(projectId, id);
            const qint64 current = existing ? existing->version : 0;
            // An object is accepted if the client knew its current version, with 0 standing for
            // "not there yet". If version 5 is stored, "5" is applied and "4" conflicts; a missing
            // value reads as 0. An id repeated in one push conflicts the second time, because the
            // first already gave it the new version.
            if (current != expected) {
                // The stored copy is sent along so that the client can merge. It is an empty
                // object if the client expected a version of something the server does not have.
                conflicts.append(QJsonObject { { QStringLiteral("id"), id },
                    { QStringLiteral("server"), existing ? existing->wire : QJsonObject() } });
                continue;
            }
            store(projectId, o, newVersion, userId);
            applied.append(id);
            m_pushed[projectId].append(id);
        }
        // Sent once for the whole push and before its HTTP answer, to all subscribers including
        // the pusher's own sockets. A push with nothing but conflicts stays silent.
        if (!applied.isEmpty())
            notifyChanged(projectId);
        return json(200,
            QJsonObject { { QStringLiteral("newVersion"), QString::number(newVersion) },
                { QStringLiteral("applied"), applied }, { QStringLiteral("conflicts"), conflicts } });
    }
    return message(404, QStringLiteral("Not found"));
}

// Frames have the form {"event": ..., "data": {...}}. Text that is not a JSON object gives an
// empty event and is ignored without an answer.
void AccountServerStandIn::onSocketMessage(QWebSocket *socket, const QString &text)
{
    const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString event = frame.value(QStringLiteral("event")).toString();
    const QJsonObject data = frame.value(QStringLiteral("data")).toObject();
    if (event == QLatin1String("auth")) {
        const QString userId = m_accessTokens.value(data.value(QStringLiteral("token")).toString());
        // With an unknown token the socket stays connected but its user is empty, so a later
        // subscribe from it has no effect.
        m_socketUsers.insert(socket, userId);
        const bool ok = !userId.isEmpty();
        socket->sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject { { QStringLiteral("event"), QStringLiteral("auth") },
                              { QStringLiteral("data"), QJsonObject { { QStringLiteral("ok"), ok } } } })
                .toJson(QJsonDocument::Compact)));
        Q_EMIT webSocketAuthenticated(ok);
    } else if (event == QLatin1String("subscribe")) {
        const QString userId = m_socketUsers.value(socket);
        const QString projectId = data.value(QStringLiteral("projectId")).toString();
        // Nothing is sent back either way, so the client does not learn whether the subscription
        // took; subscriberCount() shows it.
        if (!userId.isEmpty() && !roleOf(projectId, userId).isEmpty())
            m_subscriptions[socket].insert(projectId);
    }
}

void AccountServerStandIn::notifyChanged(const QString &projectId, qsizetype padding)
{
    QJsonObject notice { { QStringLiteral("event"), QStringLiteral("changed") },
        { QStringLiteral("data"), QJsonObject { { QStringLiteral("projectId"), projectId } } } };
    // The padding enlarges the frame without changing its meaning: 1000 adds 1000 bytes of 'p'
    // plus the key around them.
    if (padding > 0)
        notice.insert(QStringLiteral("padding"), QString(padding, QLatin1Char('p')));
    const QByteArray frame = QJsonDocument(notice).toJson(QJsonDocument::Compact);
    for (auto it = m_subscriptions.cbegin(); it != m_subscriptions.cend(); ++it) {
        if (it.value().contains(projectId))
            it.key()->sendTextMessage(QString::fromUtf8(frame));
    }
}

// The key follows from the hash alone, so it is not stored; the download recomputes it to find the
// file.
QString AccountServerStandIn::storageKeyFor(const QString &sha256)
{
    return QStringLiteral("blobs/%1.pdf").arg(sha256);
}

QByteArray AccountServerStandIn::blobBytes(const QString &projectId, const QString &sha256) const
{
    return m_blobs.value(projectId).value(sha256);
}

// Empty bytes remove the file, so an empty file cannot be stored. The hash is not checked here,
// which allows content that does not match it, something an upload would refuse.
void AccountServerStandIn::setBlobBytes(const QString &projectId, const QString &sha256, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        m_blobs[projectId].remove(sha256);
    else
        m_blobs[projectId].insert(sha256, bytes);
}

// Content-addressed PDFs: the status answers whether a hash is stored and
// under which key, the upload is the raw file (checked against its hash) and
// the download answers the stored bytes for a key.
AccountServerStandIn::Reply AccountServerStandIn::handleAttachments(const QByteArray &method,
    const QStringList &segments, const QString &userId, const QUrlQuery &query, const QByteArray &body)
{
    const QString projectId = segments.value(0);
    const QString role = roleOf(projectId, userId);
    if (role.isEmpty())
        return message(404, QStringLiteral("No such project"));
    // Segment 0 is the project id and segment 1 is "attachments", so the action is segment 2.
    const QString what = segments.value(2);
    // Files are kept for each project separately: a hash stored in one project is reported as
    // absent in another until it is uploaded there too.
    QHash<QString, QByteArray> &blobs = m_blobs[projectId];

    if (what == QLatin1String("blob-status") && method == "GET") {
        // A key is named only for content that is stored: the key of a new
        // upload comes with the upload's answer.
        const QString sha256 = query.queryItemValue(QStringLiteral("sha256"), QUrl::FullyDecoded);
        QJsonObject answer { { QStringLiteral("exists"), blobs.contains(sha256) } };
        if (blobs.contains(sha256))
            answer.insert(QStringLiteral("key"), storageKeyFor(sha256));
        return json(200, answer);
    }
    if (what == QLatin1String("blob") && method == "PUT") {
        if (m_uploadFailStatus)
            return message(m_uploadFailStatus, QStringLiteral("The file storage failed"));
        if (role == QLatin1String("viewer"))
            return message(403, QStringLiteral("Viewers cannot upload files"));
        const QString sha256 = query.queryItemValue(QStringLiteral("sha256"), QUrl::FullyDecoded);
        // The pair holds a status and how many refusals are left. A count of 2 refuses twice and
        // lets the third upload through; a negative count is not reduced and refuses every time.
        if (auto failure = m_uploadFailures.find(sha256); failure != m_uploadFailures.end() && failure->second != 0) {
            const int status = failure->first;
            if (failure->second > 0)
                --failure->second;
            return message(status, QStringLiteral("This file is not taken"));
        }
        // toHex() writes lower case, so a hash given in upper case does not match. Empty content
        // needs its own test, because it would pass with the correct hash of nothing.
        if (body.isEmpty()
            || QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()) != sha256)
            return message(400, QStringLiteral("The content does not match its hash"));
        blobs.insert(sha256, body);
        // With the switch off, the upload succeeds without naming the key, and the client can get
        // it from blob-status.
        if (!m_uploadNamesKey)
            return json(200, QJsonObject {});
        return json(200, QJsonObject { { QStringLiteral("key"), storageKeyFor(sha256) } });
    }
    if (what == QLatin1String("blob") && method == "GET") {
        const QString key = query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded);
        // Keys are not indexed, so each stored hash is turned into its key until one matches.
        for (auto it = blobs.cbegin(); it != blobs.cend(); ++it) {
            if (storageKeyFor(it.key()) == key) {
                Reply r;
                r.body = it.value();
                r.contentType = QByteArrayLiteral("application/pdf");
                return r;
            }
        }
        return message(404, QStringLiteral("No such file"));
    }
    return message(404, QStringLiteral("Not found"));
}
