#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QTimer>

class ApiClient;
class AuthController;
class Settings;
class QJsonDocument;

// Keeps the reader's syncable options in one document per account on the
// server ("/me/prefs"). After sign-in it pulls the document and merges it
// with the local options against the last copy both sides agreed on: options
// changed here since then win, options changed elsewhere win over unchanged
// local ones. Local changes are pushed 4 s after the last one; a concurrent
// change elsewhere (HTTP 409) is merged once and pushed again, and after a
// second one the next push pulls and merges first. Keys this version does not
// know travel back unchanged. Secrets never take part, and an endpoint that
// arrives from another machine does not take this machine's API keys along
// (Settings withholds them until the reader confirms).
class UserPrefsSync : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QDateTime lastSyncedAt READ lastSyncedAt NOTIFY lastSyncedAtChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)

public:
    static constexpr int PushDelayMs = 4000;
    static constexpr int PullFallbackMs = 5000;

    UserPrefsSync(ApiClient *api, AuthController *auth, Settings *settings, QObject *parent = nullptr);

    QDateTime lastSyncedAt() const { return m_lastSyncedAt; }
    bool isBusy() const { return m_busy; }
    QString lastError() const { return m_lastError; }

    Q_INVOKABLE void pullNow();
    Q_INVOKABLE void flushPending();

    void setPushDelayMs(int ms) { m_pushDelay.setInterval(ms); }

    // The three-way rule, one entry per syncable key: the server's value
    // where this machine left the option as agreed, else the local one. The
    // saved layouts, where both sides changed them, merge layout by layout.
    static QJsonObject mergeThreeWay(const QJsonObject &base, const QJsonObject &local, const QJsonObject &server);
    // The document version of an answer as text; `current` when it has none.
    static QString versionOf(const QJsonObject &answer, const QString &current);

Q_SIGNALS:
    void lastSyncedAtChanged();
    void busyChanged();
    void lastErrorChanged();

private:
    bool signedIn() const;
    QString userId() const;

    void onSettingsChanged();
    void onAuthenticatedChanged();
    void onUserChanged();
    void ensurePulledForUser();
    void onPulled(bool ok, int status, const QJsonDocument &body);
    void pushIfChanged();
    void push(const QJsonObject &payload, const QString &version);
    void onPushed(bool ok, int status, const QJsonDocument &body, const QJsonObject &payload, const QString &version);
    void applyServer(const QJsonObject &server, const QString &version);
    void resolveConflict(const QJsonObject &answer);
    void applyToSettings(const QJsonObject &values);
    QJsonObject foreignKeysOf(const QJsonObject &payload) const;
    QJsonObject withForeignKeys(const QJsonObject &values) const;
    void takeServerAsBase(const QJsonObject &server);
    void adoptBase(const QJsonObject &payload, const QString &version);
    static int countKnownKeys(const QJsonObject &object);
    static bool sameSyncableValues(const QJsonObject &a, const QJsonObject &b);
    QJsonObject mergeBase() const;
    void loadState();
    void saveState();
    void markSynced();
    void setLastError(const QString &text);
    void setBusy(bool busy);

    QPointer<ApiClient> m_api;
    QPointer<AuthController> m_auth;
    QPointer<Settings> m_settings;
    QSettings m_store;
    QTimer m_pushDelay;
    QTimer m_pullFallbackTimer;

    QString m_stateUserId;
    QString m_version = QStringLiteral("0");
    QJsonObject m_basePayload;
    QJsonObject m_foreignKeys;
    QDateTime m_lastPushedAt;
    QDateTime m_lastLocalChangeAt;
    QDateTime m_lastSyncedAt;
    QJsonObject m_snapshot;
    QString m_pulledForUserId;
    bool m_pulledOnce = false;
    bool m_inFlight = false;
    bool m_pushAgain = false;
    bool m_applying = false;
    bool m_conflictRetried = false;
    // A second conflict left the local options unmerged with the server's
    // newest ones: the next push pulls and merges first, so that changes made
    // on the other machine are not overwritten.
    bool m_pullBeforePush = false;
    bool m_busy = false;
    QString m_lastError;
};
