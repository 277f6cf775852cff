#include "sharing/userprefssync.h"

#include "core/layoutpresets.h"
#include "core/settings.h"
#include "core/settingsfilewrites.h"
#include "library/apiclient.h"
#include "library/authcontroller.h"

#include <QJsonDocument>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const QString PrefsPath = u"/me/prefs"_s;
const QString UserIdKey = u"prefsSync/userId"_s;
const QString VersionKey = u"prefsSync/version"_s;
const QString BasePayloadKey = u"prefsSync/basePayload"_s;
const QString ForeignKeysKey = u"prefsSync/foreignKeys"_s;
const QString LastPushedAtKey = u"prefsSync/lastPushedAt"_s;
const QString LastLocalChangeAtKey = u"prefsSync/lastLocalChangeAt"_s;
const QString LastSyncedAtKey = u"prefsSync/lastSyncedAt"_s;

QString timeText(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QDateTime readTime(const QSettings &store, const QString &key)
{
    const QString text = store.value(key).toString();
    return text.isEmpty() ? QDateTime() : QDateTime::fromString(text, Qt::ISODateWithMs);
}

QJsonObject readObject(const QSettings &store, const QString &key)
{
    return QJsonDocument::fromJson(store.value(key).toString().toUtf8()).object();
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

UserPrefsSync::UserPrefsSync(ApiClient *api, AuthController *auth, Settings *settings, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_auth(auth)
    , m_settings(settings)
{
    loadState();
    m_pushDelay.setSingleShot(true);
    m_pushDelay.setInterval(PushDelayMs);
    connect(&m_pushDelay, &QTimer::timeout, this, &UserPrefsSync::pushIfChanged);
    m_pullFallbackTimer.setSingleShot(true);
    m_pullFallbackTimer.setInterval(PullFallbackMs);
    connect(&m_pullFallbackTimer, &QTimer::timeout, this, [this] {
        if (signedIn() && !m_pulledOnce)
            pullNow();
    });

    if (m_settings) {
        m_snapshot = m_settings->syncableValues();
        for (auto signal : { &Settings::providerChanged, &Settings::modelChanged, &Settings::baseUrlChanged,
                 &Settings::temperatureChanged, &Settings::maxTokensChanged, &Settings::contextWindowChanged,
                 &Settings::translationConfigChanged, &Settings::targetLangChanged,
                 &Settings::translationConcurrencyChanged, &Settings::translationPromptChanged,
                 &Settings::tocPromptChanged, &Settings::visionPromptChanged, &Settings::chatPromptChanged,
                 &Settings::toolBudgetChanged, &Settings::chatIncludePaperTextChanged, &Settings::chatSendKeyChanged,
                 &Settings::analysisConfigChanged, &Settings::tocFontSizeChanged, &Settings::summaryFontSizeChanged,
                 &Settings::paragraphFontSizeChanged, &Settings::chatFontSizeChanged, &Settings::uiLanguageChanged,
                 &Settings::autoSegmentChanged, &Settings::sharePaperDataChanged, &Settings::grobidEnabledChanged,
                 &Settings::autoCheckUpdatesChanged, &Settings::layoutPresetsChanged })
            connect(m_settings, signal, this, &UserPrefsSync::onSettingsChanged);
    }
    if (m_auth) {
        connect(m_auth, &AuthController::authenticatedChanged, this, &UserPrefsSync::onAuthenticatedChanged);
        connect(m_auth, &AuthController::userChanged, this, &UserPrefsSync::onUserChanged);
        if (m_auth->isAuthenticated())
            onAuthenticatedChanged();
    }
}

bool UserPrefsSync::signedIn() const
{
    return m_auth && m_auth->isAuthenticated();
}

QString UserPrefsSync::userId() const
{
    return m_auth ? m_auth->userId() : QString();
}

// ---- sign-in ----

void UserPrefsSync::onAuthenticatedChanged()
{
    if (signedIn()) {
        m_pullFallbackTimer.start();
        ensurePulledForUser();
        return;
    }
    m_pullFallbackTimer.stop();
    m_pushDelay.stop();
    m_pulledOnce = false;
    m_pulledForUserId.clear();
    m_conflictRetried = false;
    m_pullBeforePush = false;
}

void UserPrefsSync::onUserChanged()
{
    if (signedIn())
        ensurePulledForUser();
}

void UserPrefsSync::ensurePulledForUser()
{
    if (!signedIn())
        return;
    const QString uid = userId();
    // Without a user id the pull waits for it, up to the fallback timer.
    if (uid.isEmpty() && m_pullFallbackTimer.isActive())
        return;
    if (m_pulledOnce && m_pulledForUserId == uid)
        return;
    m_pulledForUserId = uid;
    m_pullFallbackTimer.stop();
    pullNow();
}

// ---- pull ----

void UserPrefsSync::pullNow()
{
    if (!m_api || !m_auth || !m_settings || !signedIn() || m_inFlight)
        return;
    m_inFlight = true;
    setBusy(true);
    QPointer<UserPrefsSync> self(this);
    m_api->get(
        PrefsPath,
        [self](bool ok, int status, const QJsonDocument &body) {
            if (self)
                self->onPulled(ok, status, body);
        },
        true);
}

void UserPrefsSync::onPulled(bool ok, int status, const QJsonDocument &body)
{
    m_inFlight = false;
    if (!ok) {
        setBusy(false);
        setLastError(tr("Could not read the account settings (HTTP %1).").arg(status));
        return;
    }
    setLastError(QString());
    m_pulledOnce = true;
    m_pullBeforePush = false;
    markSynced();
    const QJsonObject answer = body.object();
    m_version = versionOf(answer, m_version);
    applyServer(answer.value("data"_L1).toObject(), m_version);
    if (!m_inFlight)
        setBusy(false);
}

void UserPrefsSync::applyServer(const QJsonObject &server, const QString &version)
{
    if (!m_settings)
        return;
    m_version = version;
    m_foreignKeys = foreignKeysOf(server);
    const QString uid = userId();
    const bool switched = !uid.isEmpty() && !m_stateUserId.isEmpty() && uid != m_stateUserId;
    if (!uid.isEmpty())
        m_stateUserId = uid;
    if (switched) {
        m_basePayload = QJsonObject();
        saveState();
    }
    const QJsonObject local = m_settings->syncableValues();
    if (countKnownKeys(server) == 0) {
        // The account's first document, or one written by a version without these keys.
        saveState();
        push(withForeignKeys(local), version);
        return;
    }
    if (switched)
        applyToSettings(server);
    else
        applyToSettings(mergeThreeWay(mergeBase(), local, server));
    takeServerAsBase(server);
    const QJsonObject now = m_settings->syncableValues();
    if (sameSyncableValues(now, server))
        adoptBase(withForeignKeys(now), version);
    else
        push(withForeignKeys(now), version);
}

QJsonObject UserPrefsSync::mergeBase() const
{
    return countKnownKeys(m_basePayload) > 0 ? m_basePayload : Settings::syncableDefaults();
}

QJsonObject UserPrefsSync::mergeThreeWay(const QJsonObject &base, const QJsonObject &local, const QJsonObject &server)
{
    QJsonObject merged;
    const QString layoutsKey = LayoutPresets::settingsKey();
    for (const QString &key : Settings::syncableKeys()) {
        const auto theirs = server.constFind(key);
        if (theirs == server.constEnd())
            merged.insert(key, local.value(key));
        else if (key == layoutsKey && local.value(key) != base.value(key) && *theirs != base.value(key)
            && *theirs != local.value(key)) {
            // Saved layouts are many values in one: both machines' changes
            // are kept, layout by layout.
            const auto layouts = LayoutPresets::mergeDocuments(
                base.value(key).toString(), local.value(key).toString(), theirs->toString());
            merged.insert(key, layouts ? QJsonValue(*layouts) : local.value(key));
        } else if (local.value(key) == base.value(key))
            merged.insert(key, *theirs);
        else
            merged.insert(key, local.value(key));
    }
    return merged;
}

void UserPrefsSync::applyToSettings(const QJsonObject &values)
{
    if (!m_settings)
        return;
    m_applying = true;
    m_settings->applySyncable(values);
    m_applying = false;
    m_snapshot = m_settings->syncableValues();
}

// ---- local changes and push ----

void UserPrefsSync::onSettingsChanged()
{
    if (m_applying || !m_settings)
        return;
    const QJsonObject now = m_settings->syncableValues();
    if (now == m_snapshot)
        return;
    m_snapshot = now;
    m_lastLocalChangeAt = QDateTime::currentDateTimeUtc();
    m_conflictRetried = false;
    saveState();
    m_pushDelay.start();
}

void UserPrefsSync::flushPending()
{
    m_pushDelay.stop();
    pushIfChanged();
}

void UserPrefsSync::pushIfChanged()
{
    if (!m_api || !m_auth || !m_settings || !signedIn())
        return;
    if (m_inFlight) {
        m_pushAgain = true;
        return;
    }
    if (!m_pulledOnce || m_pullBeforePush) {
        // The pull's merge pushes whatever still differs.
        pullNow();
        return;
    }
    const QJsonObject payload = withForeignKeys(m_settings->syncableValues());
    if (payload != m_basePayload)
        push(payload, m_version);
}

void UserPrefsSync::push(const QJsonObject &payload, const QString &version)
{
    if (!m_api || !m_auth || !signedIn())
        return;
    if (m_inFlight) {
        m_pushAgain = true;
        return;
    }
    m_inFlight = true;
    setBusy(true);
    QPointer<UserPrefsSync> self(this);
    m_api->put(
        PrefsPath, QJsonObject { { "data"_L1, payload }, { "expectedVersion"_L1, version } },
        [self, payload, version](bool ok, int status, const QJsonDocument &body) {
            if (self)
                self->onPushed(ok, status, body, payload, version);
        },
        true);
}

void UserPrefsSync::onPushed(
    bool ok, int status, const QJsonDocument &body, const QJsonObject &payload, const QString &version)
{
    m_inFlight = false;
    if (ok) {
        adoptBase(payload, versionOf(body.object(), version));
        setLastError(QString());
        markSynced();
        m_conflictRetried = false;
        if (m_pushAgain) {
            m_pushAgain = false;
            m_pushDelay.start();
        }
        setBusy(false);
        return;
    }
    if (status == 409) {
        resolveConflict(body.object());
        if (!m_inFlight)
            setBusy(false);
        return;
    }
    setBusy(false);
    setLastError(tr("Could not save the account settings (HTTP %1).").arg(status));
}

void UserPrefsSync::resolveConflict(const QJsonObject &answer)
{
    if (!m_settings)
        return;
    m_version = versionOf(answer, m_version);
    const QJsonObject server = answer.value("data"_L1).toObject();
    m_foreignKeys = foreignKeysOf(server);
    saveState();
    if (m_conflictRetried) {
        setLastError(tr("The account settings changed on another machine while saving; kept the local ones for now."));
        m_pullBeforePush = true;
        return;
    }
    m_conflictRetried = true;
    applyToSettings(mergeThreeWay(mergeBase(), m_settings->syncableValues(), server));
    takeServerAsBase(server);
    const QJsonObject now = m_settings->syncableValues();
    if (!sameSyncableValues(now, server)) {
        push(withForeignKeys(now), m_version);
        return;
    }
    adoptBase(withForeignKeys(now), m_version);
    setLastError(QString());
}

// ---- helpers ----

QString UserPrefsSync::versionOf(const QJsonObject &answer, const QString &current)
{
    const QJsonValue version = answer.value("version"_L1);
    if (version.isString())
        return version.toString();
    if (version.isDouble()) {
        const double number = std::trunc(version.toDouble());
        // Beyond what a 64-bit integer holds the number says nothing usable.
        if (std::isfinite(number) && std::abs(number) < 9.2e18)
            return QString::number(qint64(number));
    }
    return current;
}

QJsonObject UserPrefsSync::foreignKeysOf(const QJsonObject &payload) const
{
    const QStringList known = Settings::syncableKeys();
    QJsonObject foreign;
    for (auto it = payload.constBegin(); it != payload.constEnd(); ++it) {
        if (!known.contains(it.key()))
            foreign.insert(it.key(), it.value());
    }
    return foreign;
}

QJsonObject UserPrefsSync::withForeignKeys(const QJsonObject &values) const
{
    QJsonObject out = values;
    for (auto it = m_foreignKeys.constBegin(); it != m_foreignKeys.constEnd(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

int UserPrefsSync::countKnownKeys(const QJsonObject &object)
{
    int count = 0;
    for (const QString &key : Settings::syncableKeys()) {
        if (object.contains(key))
            ++count;
    }
    return count;
}

bool UserPrefsSync::sameSyncableValues(const QJsonObject &a, const QJsonObject &b)
{
    for (const QString &key : Settings::syncableKeys()) {
        if (a.value(key) != b.value(key))
            return false;
    }
    return true;
}

// Once merged, the server's document is what this machine and the server
// share: a later merge compares against it, so that a key the other machine
// changes again is not taken for a change made here.
void UserPrefsSync::takeServerAsBase(const QJsonObject &server)
{
    if (countKnownKeys(server) == 0)
        return;
    m_basePayload = server;
    saveState();
}

void UserPrefsSync::adoptBase(const QJsonObject &payload, const QString &version)
{
    m_basePayload = payload;
    m_version = version;
    m_lastPushedAt = QDateTime::currentDateTimeUtc();
    if (!userId().isEmpty())
        m_stateUserId = userId();
    saveState();
}

void UserPrefsSync::loadState()
{
    m_stateUserId = m_store.value(UserIdKey).toString();
    m_version = m_store.value(VersionKey, u"0"_s).toString();
    if (m_version.isEmpty())
        m_version = u"0"_s;
    m_basePayload = readObject(m_store, BasePayloadKey);
    m_foreignKeys = readObject(m_store, ForeignKeysKey);
    m_lastPushedAt = readTime(m_store, LastPushedAtKey);
    m_lastLocalChangeAt = readTime(m_store, LastLocalChangeAtKey);
    m_lastSyncedAt = readTime(m_store, LastSyncedAtKey);
}

void UserPrefsSync::saveState()
{
    m_store.setValue(UserIdKey, m_stateUserId);
    m_store.setValue(VersionKey, m_version);
    m_store.setValue(BasePayloadKey, m_basePayload.isEmpty() ? QString() : compact(m_basePayload));
    m_store.setValue(ForeignKeysKey, m_foreignKeys.isEmpty() ? QString() : compact(m_foreignKeys));
    m_store.setValue(LastPushedAtKey, timeText(m_lastPushedAt));
    m_store.setValue(LastLocalChangeAtKey, timeText(m_lastLocalChangeAt));
    m_store.setValue(LastSyncedAtKey, timeText(m_lastSyncedAt));
    SettingsFileWrites::sync(m_store);
}

void UserPrefsSync::markSynced()
{
    m_lastSyncedAt = QDateTime::currentDateTimeUtc();
    m_store.setValue(LastSyncedAtKey, timeText(m_lastSyncedAt));
    Q_EMIT lastSyncedAtChanged();
}

void UserPrefsSync::setLastError(const QString &text)
{
    if (text == m_lastError)
        return;
    m_lastError = text;
    Q_EMIT lastErrorChanged();
}

void UserPrefsSync::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}
