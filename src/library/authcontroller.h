#pragma once

#include "core/secretstore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

class ApiClient;
class QEventLoop;
class LocalHttpServer;
class QJsonObject;

// The account session of the program's one user: who is signed in, the
// refresh token (kept in the credential store, never in a file), the account
// server's address and a short status text for QML. It resumes a session at
// start-up, refreshes the access token when the server answers 401 (one
// refresh at a time; requests that meet a 401 meanwhile wait for it), runs the
// browser sign-in through a loopback listener and signs out.
//
// The account a stored session belongs to (id, e-mail, display name; no
// secret) is kept in the settings beside it, as the server last named it, so
// that a start without network knows whose session it resumes: the user is
// then known before the session is live (authenticated). A browser sign-in,
// perhaps into another account, starts with the account unknown until the
// server names it.
class AuthController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString serverUrl READ serverUrl WRITE setServerUrl NOTIFY serverUrlChanged)
    Q_PROPERTY(bool authenticated READ isAuthenticated NOTIFY authenticatedChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY userChanged)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY userChanged)
    Q_PROPERTY(QString userDisplayName READ userDisplayName NOTIFY userChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(QString sessionNotice READ sessionNotice NOTIFY sessionNoticeChanged)

public:
    using BrowserOpener = std::function<bool(const QUrl &)>;
    using Done = std::function<void(bool)>;

    static constexpr quint16 FirstCallbackPort = 9876;
    static constexpr quint16 LastCallbackPort = 9880;
    static constexpr int DefaultSignInTimeoutMs = 5 * 60 * 1000;
    // How long the quit waits for a credential write under way: a moment,
    // within the time a quit may take.
    static constexpr int QuitWaitMs = 1500;

    explicit AuthController(ApiClient *api, QObject *parent = nullptr);

    // How the system browser is opened; tests install their own.
    static void setBrowserOpener(BrowserOpener opener);
    void setSignInTimeoutMs(int ms) { m_signInTimeout.setInterval(ms); }
    // A stored session that met no network or a server fault is tried again after firstMs,
    // each wait doubling up to maxMs, and at once when the network returns. A
    // sign-in whose account the server did not name asks for it at the same pace.
    void setResumeBackoffMs(int firstMs, int maxMs)
    {
        m_resumeFirstMs = firstMs;
        m_resumeMaxMs = maxMs;
    }
    // The ports the sign-in listener tries, first free one wins.
    void setCallbackPortRange(quint16 first, quint16 last)
    {
        m_firstPort = first;
        m_lastPort = last;
    }

    QString serverUrl() const { return m_serverUrl; }
    void setServerUrl(const QString &url);
    bool isAuthenticated() const { return m_authenticated; }
    QString userId() const { return m_userId; }
    QString userEmail() const { return m_userEmail; }
    QString userDisplayName() const { return m_userDisplayName; }
    QString status() const { return m_status; }
    bool isBusy() const { return m_busy; }
    // Why the session stored on this computer was not resumed, until she
    // signs in or out: a refresh token goes only to the server that issued
    // it, as recorded beside it in the credential store, and this one names
    // another server than the settings do now, or none.
    QString sessionNotice() const { return m_sessionNotice; }
    LocalHttpServer *listener() const { return m_listener; }
    // The session is the one stored on this profile when the program started,
    // resumed or still to be: none was signed in, ended or refused since.
    bool isStoredSession() const { return m_sessionStoredAtStart && m_generation == 0; }

    Q_INVOKABLE void startCasLogin();
    Q_INVOKABLE void logout();

    // For the quit: runs the event loop until a renewal under way has its
    // answer and the credential store has answered every write of a token,
    // for waitMs at most. False when one is still under way then.
    bool finishCredentialWrites(int waitMs);

    // Refreshes the access token. Calls made while a refresh is in flight
    // wait for its answer instead of sending their own.
    void refresh(Done done);

Q_SIGNALS:
    void serverUrlChanged();
    void authenticatedChanged();
    void userChanged();
    void statusChanged();
    void busyChanged();
    void sessionNoticeChanged();

private:
    void onLoginResult(const QString &access, const QString &refresh, const QString &state, const QString &error);
    void finishRefresh(bool ok);
    void fetchMe();
    void scheduleFetchMe();
    // The wait after one of delayMs in a back-off (the first one for 0).
    int nextBackoffMs(int delayMs) const;
    // Stores the refresh token of a refresh answer, then applies the session.
    void storeRotatedSession(const QJsonObject &object, quint64 generation);
    void applySession(const QJsonObject &object);
    void readRefreshFromKeychain();
    void writeRefreshToKeychain(const QString &token);
    // Keeps a stored session made with issuer (empty when not on record)
    // from the server named now, and says so.
    void holdStoredSession(const QString &issuer);
    void setSessionNotice(const QString &text);
    // Counts a write of a token under way until its answer; the quit waits
    // for the count to fall to none. A renewal's token replaces one of the
    // same server, which stays bound to it should the new one not land.
    void startCredentialWrite(const QString &token, const QString &replaced, SecretStore::ReplyHandler onFinished);
    void endQuitWaitIfDone();
    void setStatus(const QString &text);
    void setBusy(bool busy);
    void setAuthenticated(bool on);
    void endSignIn();
    void resumeSession();
    void scheduleResume();
    // Names the account of the session, here and in the settings.
    void setUser(const QString &id, const QString &email, const QString &displayName);
    // Forgets the signed-in user, here and in the settings, announcing it
    // when there was one.
    void clearUser();

    ApiClient *m_api = nullptr;
    SecretStore *m_secrets = nullptr;
    LocalHttpServer *m_listener = nullptr;
    QTimer m_signInTimeout;
    QString m_serverUrl;
    QString m_refreshToken;
    QString m_expectedState;
    QString m_userId;
    QString m_userEmail;
    QString m_userDisplayName;
    QString m_status;
    QString m_sessionNotice;
    quint16 m_firstPort = FirstCallbackPort;
    quint16 m_lastPort = LastCallbackPort;
    bool m_authenticated = false;
    bool m_busy = false;
    bool m_sessionStoredAtStart = false;
    // The stored session's last renewal had not reached the credential store
    // when the program that made it ended (the digest of its token), until
    // the store is found holding it or the server takes the session stored.
    QString m_unstoredRenewal;
    // Bumped at every sign-out and sign-in: answers to requests of an older
    // session are dropped, so a late refresh cannot revive a signed-out one.
    quint64 m_generation = 0;
    bool m_refreshInFlight = false;
    QList<Done> m_refreshWaiters;
    // HTTP status of the last refresh answer; 0 when no answer came.
    int m_lastRefreshStatus = 0;
    QTimer m_resumeTimer;
    int m_resumeFirstMs = 2000;
    int m_resumeMaxMs = 60000;
    int m_resumeDelayMs = 0;
    bool m_watchingNetwork = false;
    QTimer m_meTimer;
    int m_meDelayMs = 0;
    int m_credentialWrites = 0;
    QEventLoop *m_quitWait = nullptr;
};
