#include "library/authcontroller.h"

#include "core/messagetext.h"
#include "core/secretstore.h"
#include "core/settings.h"
#include "core/settingsfilewrites.h"
#include "library/apiclient.h"
#include "library/localhttpserver.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QEventLoop>
#include <QJsonObject>
#include <QNetworkInformation>
#include <QSettings>
#include <QUrlQuery>
#include <QUuid>

namespace {

const QString UrlKey = QStringLiteral("server/url");
const QString SessionKey = QStringLiteral("server/sessionActive");
const QString RefreshTokenKey = QStringLiteral("server/refreshToken");
// The account of the stored session, as the server last named it.
const QString UserIdKey = QStringLiteral("server/userId");
const QString UserEmailKey = QStringLiteral("server/userEmail");
const QString UserDisplayNameKey = QStringLiteral("server/userDisplayName");
// Set from a renewal's answer until the credential store has taken its
// token: the server no longer accepts the one stored before. It holds a
// digest of the new token, never the token, so that a start can tell a write
// that landed from one that did not.
const QString RenewalUnstoredKey = QStringLiteral("server/renewalUnstored");

QString tokenDigest(const QString &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

AuthController::BrowserOpener &browserOpener()
{
    static AuthController::BrowserOpener opener;
    return opener;
}

// The statuses with which the server turns the refresh token itself down.
bool refusesToken(int status)
{
    return status == 400 || status == 401 || status == 403;
}

} // namespace

void AuthController::setBrowserOpener(BrowserOpener opener)
{
    browserOpener() = std::move(opener);
}

AuthController::AuthController(ApiClient *api, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_secrets(SecretStore::create(this))
{
    m_signInTimeout.setSingleShot(true);
    m_signInTimeout.setInterval(DefaultSignInTimeoutMs);
    connect(&m_signInTimeout, &QTimer::timeout, this, [this] {
        endSignIn();
        setStatus(tr("Sign-in timed out. Try again."));
    });

    m_resumeTimer.setSingleShot(true);
    connect(&m_resumeTimer, &QTimer::timeout, this, &AuthController::resumeSession);
    m_meTimer.setSingleShot(true);
    connect(&m_meTimer, &QTimer::timeout, this, [this] {
        if (m_authenticated && m_userId.isEmpty())
            fetchMe();
    });

    QSettings settings;
    m_serverUrl = settings.value(UrlKey, QString(VelloraEndpoints::defaultServerUrl)).toString();
    m_api->setBaseUrl(m_serverUrl);
    QPointer<AuthController> self(this);
    m_api->setUnauthorizedHandler([self](ApiClient::Continuation continuation) {
        if (self)
            self->refresh(std::move(continuation));
        else
            continuation(false);
    });
    if (settings.value(SessionKey, false).toBool()) {
        m_sessionStoredAtStart = true;
        m_unstoredRenewal = settings.value(RenewalUnstoredKey).toString();
        // Known before the session resumes, which may be much later offline:
        // what is on this machine can be told the reader's own meanwhile.
        m_userId = settings.value(UserIdKey).toString();
        m_userEmail = settings.value(UserEmailKey).toString();
        m_userDisplayName = settings.value(UserDisplayNameKey).toString();
        readRefreshFromKeychain();
    }
}

void AuthController::setServerUrl(const QString &url)
{
    if (url == m_serverUrl)
        return;
    // Tokens belong to the old server: sign out first so none reaches the new host.
    if (m_authenticated || !m_refreshToken.isEmpty() || !m_api->token().isEmpty())
        logout();
    m_serverUrl = url;
    QSettings settings;
    settings.setValue(UrlKey, url);
    SettingsFileWrites::sync(settings);
    m_api->setBaseUrl(url);
    if (!ApiClient::isSecureServerUrl(url))
        setStatus(tr("The server address must start with https:// (plain http only for this computer)."));
    Q_EMIT serverUrlChanged();
}

void AuthController::readRefreshFromKeychain()
{
    const quint64 generation = m_generation;
    m_secrets->readBoundSecret(RefreshTokenKey, [this, generation](const SecretStore::BoundReply &bound) {
        const SecretStore::Reply &reply = bound.reply;
        if (generation != m_generation || reply.status != SecretStore::Status::Ok || reply.secret.isEmpty())
            return;
        // The store holds the renewed token after all: its write landed,
        // only the program ended before it heard so.
        if (m_unstoredRenewal == tokenDigest(reply.secret))
            m_unstoredRenewal.clear();
        // The settings file may name another server since (edited, or
        // replaced): the token is never posted there.
        if (bound.boundTo != SecretStore::originOf(m_serverUrl)) {
            holdStoredSession(bound.boundTo);
            return;
        }
        m_refreshToken = reply.secret;
        m_resumeDelayMs = 0;
        resumeSession();
    });
}

void AuthController::holdStoredSession(const QString &issuer)
{
    const QString here = m_serverUrl.trimmed();
    qInfo().noquote() << "auth: the stored session was made with"
                      << (issuer.isEmpty() ? QStringLiteral("a server not on record") : issuer) << "and is not sent to"
                      << SecretStore::originOf(m_serverUrl);
    const QString notice = issuer.isEmpty()
        ? tr("Your saved session does not record which account server signed you in, so it was not sent to %1. "
             "Sign in again.")
              .arg(here)
        : tr("The account server is now %1, but your session was made with %2, so it was not sent to %1. Sign in "
             "there, or set the server address back to %2 and start Vellora again.")
              .arg(here, issuer);
    setStatus(notice);
    setSessionNotice(notice);
}

void AuthController::resumeSession()
{
    if (m_authenticated || m_refreshToken.isEmpty())
        return;
    const quint64 generation = m_generation;
    QPointer<AuthController> self(this);
    refresh([self, generation](bool ok) {
        if (!self || ok || generation != self->m_generation || self->m_authenticated)
            return;
        // Refused: the session is over. Otherwise the network or the server
        // is down for now, and the stored session waits for it.
        if (!refusesToken(self->m_lastRefreshStatus))
            self->scheduleResume();
    });
}

void AuthController::scheduleResume()
{
    if (m_refreshToken.isEmpty())
        return;
    m_resumeDelayMs = nextBackoffMs(m_resumeDelayMs);
    qInfo().noquote() << "auth: the session could not be renewed; it is tried again in" << m_resumeDelayMs << "ms";
    m_resumeTimer.start(m_resumeDelayMs);
    // Back on the network: try at once instead of waiting out the back-off.
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    QNetworkInformation *info = QNetworkInformation::instance();
    if (info && !m_watchingNetwork) {
        m_watchingNetwork = true;
        connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                if (reachability == QNetworkInformation::Reachability::Online && m_resumeTimer.isActive()) {
                    m_resumeTimer.stop();
                    resumeSession();
                }
            });
    }
}

int AuthController::nextBackoffMs(int delayMs) const
{
    return delayMs <= 0 ? m_resumeFirstMs : qMin(delayMs * 2, m_resumeMaxMs);
}

void AuthController::writeRefreshToKeychain(const QString &token)
{
    startCredentialWrite(token, QString(), {});
}

void AuthController::startCredentialWrite(
    const QString &token, const QString &replaced, SecretStore::ReplyHandler onFinished)
{
    ++m_credentialWrites;
    QPointer<AuthController> self(this);
    // Every token comes from the server named now: a change of server signs
    // out first, and an answer of an older session is dropped.
    m_secrets->writeBoundSecret(
        RefreshTokenKey, token, SecretStore::originOf(m_serverUrl),
        [self, onFinished = std::move(onFinished)](const SecretStore::Reply &reply) {
            if (!self)
                return;
            if (onFinished)
                onFinished(reply);
            --self->m_credentialWrites;
            self->endQuitWaitIfDone();
        },
        replaced);
}

void AuthController::endQuitWaitIfDone()
{
    if (m_quitWait && m_credentialWrites == 0 && !m_refreshInFlight)
        m_quitWait->quit();
}

bool AuthController::finishCredentialWrites(int waitMs)
{
    // A renewal still on its way back: the server has already replaced the
    // token stored, and only its answer carries the new one.
    if (m_credentialWrites == 0 && !m_refreshInFlight)
        return true;
    QEventLoop loop;
    m_quitWait = &loop;
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_quitWait = nullptr;
    if (m_credentialWrites > 0 || m_refreshInFlight) {
        qWarning("auth: the credential store had not stored the session's token %d ms into the quit; the next start "
                 "may have to sign in again",
            waitMs);
        return false;
    }
    return true;
}

void AuthController::refresh(Done done)
{
    if (m_refreshToken.isEmpty()) {
        if (done)
            done(false);
        return;
    }
    if (done)
        m_refreshWaiters.append(std::move(done));
    if (m_refreshInFlight)
        return;
    m_refreshInFlight = true;
    const quint64 generation = m_generation;
    QPointer<AuthController> self(this);
    m_api->post(
        QStringLiteral("/auth/refresh"), QJsonObject { { QStringLiteral("refreshToken"), m_refreshToken } },
        [self, generation](bool ok, int status, const QJsonDocument &body) {
            if (!self)
                return;
            self->m_lastRefreshStatus = status;
            if (generation != self->m_generation) {
                // Signed out (or in anew) meanwhile: this answer belongs to nobody.
                self->finishRefresh(false);
                return;
            }
            if (ok && body.isObject() && !body.object().value(QStringLiteral("accessToken")).toString().isEmpty()) {
                self->storeRotatedSession(body.object(), generation);
                return;
            }
            // Only the token's refusal ends the session, with everything that
            // named its user. No answer, a proxy's or a deploy's 5xx, or an
            // answer that is no session are passing faults: the session stays
            // and the refresh is tried again.
            if (refusesToken(status)) {
                // The token stored is the one a renewal replaced, whose own
                // token never reached the store.
                const bool renewalLost = self->isStoredSession() && !self->m_unstoredRenewal.isEmpty();
                // Answers still on their way belong to the session that ended,
                // and nothing may act for its user any more.
                ++self->m_generation;
                self->clearUser();
                self->setAuthenticated(false);
                QSettings().remove(RenewalUnstoredKey);
                self->setStatus(renewalLost
                        ? tr("Your session has ended: its last renewal had not reached the system's credential store "
                             "when Vellora closed, so the server no longer accepts the session stored. Sign in again.")
                        : tr("Your session has ended. Sign in again."));
            } else {
                qWarning().noquote() << "auth: the session could not be renewed (HTTP" << status
                                     << "); it is kept and renewed again later";
            }
            self->finishRefresh(false);
        },
        false);
}

void AuthController::storeRotatedSession(const QJsonObject &object, quint64 generation)
{
    // The server has already invalidated the old refresh token. Nothing may
    // use the new session (no request, no sync) until the credential store
    // holds its token: a kill in between would otherwise leave only the dead
    // one stored and sign the user out.
    const QString token = object.value(QStringLiteral("refreshToken")).toString();
    // The server took the session stored: a later refusal is not for a
    // renewal an earlier run lost.
    m_unstoredRenewal.clear();
    // On disk before the write starts: should the program end before the
    // store takes the token, the next start can say why the server refuses
    // the one it finds.
    QSettings settings;
    settings.setValue(RenewalUnstoredKey, tokenDigest(token));
    SettingsFileWrites::sync(settings);
    QPointer<AuthController> self(this);
    startCredentialWrite(token, m_refreshToken, [self, object, generation](const SecretStore::Reply &reply) {
        if (!self)
            return;
        if (reply.status == SecretStore::Status::Ok)
            QSettings().remove(RenewalUnstoredKey);
        if (generation != self->m_generation) {
            self->finishRefresh(false);
            return;
        }
        if (reply.status != SecretStore::Status::Ok) {
            // The session still works for this run; only the next start will
            // have to sign in again.
            qWarning().noquote() << "auth: the renewed session could not be stored:" << reply.errorText;
            self->setStatus(tr("Your session could not be saved in the system's credential store. You will have to "
                               "sign in again at the next start."));
        }
        self->applySession(object);
        self->finishRefresh(true);
    });
}

void AuthController::finishRefresh(bool ok)
{
    m_refreshInFlight = false;
    const QList<Done> waiters = std::exchange(m_refreshWaiters, {});
    for (const Done &done : waiters)
        done(ok);
    endQuitWaitIfDone();
}

void AuthController::applySession(const QJsonObject &object)
{
    m_api->setAccessToken(object.value(QStringLiteral("accessToken")).toString());
    m_refreshToken = object.value(QStringLiteral("refreshToken")).toString();
    const QJsonObject user = object.value(QStringLiteral("user")).toObject();
    QSettings().setValue(SessionKey, true);
    setUser(user.value(QStringLiteral("id")).toString(), user.value(QStringLiteral("email")).toString(),
        user.value(QStringLiteral("displayName")).toString());
    if (!m_userId.isEmpty()) {
        m_meTimer.stop();
        m_meDelayMs = 0;
    }
    setAuthenticated(true);
}

void AuthController::fetchMe()
{
    const quint64 generation = m_generation;
    QPointer<AuthController> self(this);
    m_api->get(QStringLiteral("/auth/me"), [self, generation](bool ok, int status, const QJsonDocument &body) {
        if (!self || generation != self->m_generation)
            return;
        const QJsonObject me = body.object();
        const QString userId = me.value(QStringLiteral("userId")).toString();
        // Until the account is named, nothing can be told the reader's own:
        // it is asked again, not left until the session is renewed.
        if (!ok || userId.isEmpty()) {
            qWarning().noquote() << "auth: the server did not name the signed-in account (HTTP" << status
                                 << "); it is asked again later";
            self->scheduleFetchMe();
            return;
        }
        self->m_meDelayMs = 0;
        self->setUser(
            userId, me.value(QStringLiteral("email")).toString(), me.value(QStringLiteral("displayName")).toString());
    });
}

void AuthController::scheduleFetchMe()
{
    m_meDelayMs = nextBackoffMs(m_meDelayMs);
    m_meTimer.start(m_meDelayMs);
}

void AuthController::logout()
{
    ++m_generation;
    m_resumeTimer.stop();
    m_meTimer.stop();
    m_meDelayMs = 0;
    m_refreshToken.clear();
    m_api->setAccessToken(QString());
    QSettings settings;
    settings.setValue(SessionKey, false);
    settings.remove(RenewalUnstoredKey);
    m_secrets->deleteBoundSecret(RefreshTokenKey, [](const SecretStore::Reply &) {});
    setUser(QString(), QString(), QString());
    setAuthenticated(false);
    setSessionNotice(QString());
    setStatus(tr("Signed out."));
}

void AuthController::setUser(const QString &id, const QString &email, const QString &displayName)
{
    m_userId = id;
    m_userEmail = email;
    m_userDisplayName = displayName;
    QSettings settings;
    if (id.isEmpty()) {
        for (const QString &key : { UserIdKey, UserEmailKey, UserDisplayNameKey })
            settings.remove(key);
    } else {
        settings.setValue(UserIdKey, id);
        settings.setValue(UserEmailKey, email);
        settings.setValue(UserDisplayNameKey, displayName);
    }
    Q_EMIT userChanged();
}

void AuthController::clearUser()
{
    if (m_userId.isEmpty() && m_userEmail.isEmpty() && m_userDisplayName.isEmpty())
        return;
    setUser(QString(), QString(), QString());
}

void AuthController::startCasLogin()
{
    setStatus(QString());
    if (!ApiClient::isSecureServerUrl(m_serverUrl)) {
        setStatus(tr("The server address must start with https:// (plain http only for this computer)."));
        return;
    }
    if (!m_listener) {
        m_listener = new LocalHttpServer(this);
        connect(m_listener, &LocalHttpServer::loginResult, this, &AuthController::onLoginResult);
    }
    if (!m_listener->isListening() && !m_listener->listenOnRange(m_firstPort, m_lastPort)) {
        setStatus(tr("Could not start the local sign-in listener."));
        return;
    }
    m_expectedState = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_listener->expectState(m_expectedState);
    setBusy(true);

    QUrl url(m_serverUrl + QStringLiteral("/auth/cas/login"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("port"), QString::number(m_listener->port()));
    query.addQueryItem(QStringLiteral("state"), m_expectedState);
    url.setQuery(query);
    const BrowserOpener &opener = browserOpener();
    const bool opened = opener ? opener(url) : QDesktopServices::openUrl(url);
    if (!opened) {
        endSignIn();
        setStatus(tr("Could not open a browser for CAS sign-in."));
        return;
    }
    m_signInTimeout.start();
    setStatus(tr("Continue sign-in in your browser…"));
}

void AuthController::endSignIn()
{
    m_signInTimeout.stop();
    m_expectedState.clear();
    if (m_listener)
        m_listener->close();
    setBusy(false);
}

void AuthController::onLoginResult(
    const QString &access, const QString &refresh, const QString &state, const QString &error)
{
    const QString expected = m_expectedState;
    endSignIn();
    if (expected.isEmpty() || state != expected) {
        setStatus(tr("Sign-in rejected (state mismatch)."));
        return;
    }
    if (!error.isEmpty()) {
        setStatus(tr("CAS sign-in failed: %1.").arg(MessageText::clause(error)));
        return;
    }
    if (access.isEmpty()) {
        setStatus(tr("CAS sign-in returned no token."));
        return;
    }
    ++m_generation;
    m_meTimer.stop();
    m_meDelayMs = 0;
    // Until /auth/me names the new account, nothing may act for the one
    // signed in before, here or at the next start.
    clearUser();
    m_api->setAccessToken(access);
    m_refreshToken = refresh;
    writeRefreshToKeychain(refresh);
    QSettings settings;
    settings.setValue(SessionKey, true);
    settings.remove(RenewalUnstoredKey);
    setAuthenticated(true);
    setSessionNotice(QString());
    setStatus(tr("Signed in."));
    fetchMe();
}

void AuthController::setAuthenticated(bool on)
{
    if (m_authenticated == on)
        return;
    m_authenticated = on;
    Q_EMIT authenticatedChanged();
}

void AuthController::setStatus(const QString &text)
{
    if (m_status == text)
        return;
    m_status = text;
    Q_EMIT statusChanged();
}

void AuthController::setSessionNotice(const QString &text)
{
    if (m_sessionNotice == text)
        return;
    m_sessionNotice = text;
    Q_EMIT sessionNoticeChanged();
}

void AuthController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}
