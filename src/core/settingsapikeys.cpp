// The API keys of Settings: kept in the credential store (a plain-text copy
// in the settings file only until the store accepts it), and each bound to
// the endpoint it was typed for, so that a changed address never receives a
// key meant for another.

#include "core/settings.h"

#include "core/messagetext.h"
#include "core/settingsfilewrites.h"
#include "core/settingskeys.h"

#include <QUrl>

namespace {

using MessageText::clause;
namespace Key = SettingsKey;

} // namespace

// API keys in the credential store. Each key has a serial of its newest job:
// an answer from an older job is dropped, so a read that arrives after the
// user typed a key, or the result of a superseded write, changes nothing.

SecretStore::ReplyHandler Settings::newestJobOnly(int &serial, void (Settings::*handler)(const SecretStore::Reply &))
{
    const int job = ++serial;
    return [this, &serial, job, handler](const SecretStore::Reply &reply) {
        if (job == serial)
            (this->*handler)(reply);
    };
}

void Settings::setApiKey(const QString &value)
{
    if (value == m_apiKey)
        return;
    const auto binding = bindingState();
    m_apiKey = value;
    // Typed in for the endpoint set now.
    m_apiKeyEndpoint = value.isEmpty() ? QString() : mainKeyEndpoint();
    noteChanged(&m_apiKeyEndpoint);
    save();
    ++m_configGeneration;
    Q_EMIT apiKeyChanged();
    if (bindingState() != binding)
        Q_EMIT apiKeyBindingChanged();
    Q_EMIT configurationChanged();
    // The user replaced or cleared the key, so an older plain-text copy must
    // not come back at the next start.
    removePlaintextApiKey();
    if (value.isEmpty())
        deleteApiKeyFromStore();
    else
        storeApiKey(value);
}

void Settings::setTranslationApiKey(const QString &value)
{
    if (value == m_translationApiKey)
        return;
    const auto binding = bindingState();
    m_translationApiKey = value;
    m_translationApiKeyEndpoint = value.isEmpty() ? QString() : translationKeyEndpoint();
    noteChanged(&m_translationApiKeyEndpoint);
    save();
    ++m_configGeneration;
    Q_EMIT translationConfigChanged();
    if (bindingState() != binding)
        Q_EMIT apiKeyBindingChanged();
    if (value.isEmpty())
        deleteTranslationApiKeyFromStore();
    else
        storeTranslationApiKey(value);
}

void Settings::readApiKeyFromStore()
{
    m_secrets->readSecret(Key::apiKey, newestJobOnly(m_apiKeyJob, &Settings::onApiKeyRead));
}

void Settings::readTranslationApiKeyFromStore()
{
    m_secrets->readSecret(
        Key::translationApiKey, newestJobOnly(m_translationApiKeyJob, &Settings::onTranslationApiKeyRead));
}

void Settings::storeApiKey(const QString &text)
{
    m_secrets->writeSecret(Key::apiKey, text, newestJobOnly(m_apiKeyJob, &Settings::onApiKeyStored));
}

void Settings::storeTranslationApiKey(const QString &text)
{
    m_secrets->writeSecret(
        Key::translationApiKey, text, newestJobOnly(m_translationApiKeyJob, &Settings::onTranslationApiKeyStored));
}

void Settings::deleteApiKeyFromStore()
{
    m_secrets->deleteSecret(Key::apiKey, newestJobOnly(m_apiKeyJob, &Settings::onApiKeyDeleted));
}

void Settings::deleteTranslationApiKeyFromStore()
{
    m_secrets->deleteSecret(
        Key::translationApiKey, newestJobOnly(m_translationApiKeyJob, &Settings::onTranslationApiKeyDeleted));
}

void Settings::onApiKeyRead(const SecretStore::Reply &reply)
{
    switch (reply.status) {
    case SecretStore::Status::Ok:
        if (reply.secret != m_apiKey) {
            const auto binding = bindingState();
            m_apiKey = reply.secret;
            bindUnboundKeys();
            ++m_configGeneration;
            Q_EMIT apiKeyChanged();
            if (bindingState() != binding)
                Q_EMIT apiKeyBindingChanged();
            Q_EMIT configurationChanged();
        }
        setKeychainStatus(tr("API key loaded from keyring."));
        break;
    case SecretStore::Status::EntryNotFound:
        setKeychainStatus(tr("No API key in keyring yet."));
        break;
    case SecretStore::Status::Failed:
        setKeychainStatus(tr("No credential store answered (%1); an API key entered now is kept for this session only.")
                              .arg(reply.errorText));
        break;
    }
}

void Settings::onTranslationApiKeyRead(const SecretStore::Reply &reply)
{
    // A missing or unreadable translation key is not worth a status: the
    // main key is used in its place.
    if (reply.status != SecretStore::Status::Ok || reply.secret == m_translationApiKey)
        return;
    const auto binding = bindingState();
    m_translationApiKey = reply.secret;
    bindUnboundKeys();
    ++m_configGeneration;
    Q_EMIT translationConfigChanged();
    if (bindingState() != binding)
        Q_EMIT apiKeyBindingChanged();
}

void Settings::onApiKeyStored(const SecretStore::Reply &reply)
{
    if (reply.status == SecretStore::Status::Ok) {
        removePlaintextApiKey();
        setKeychainStatus(tr("API key saved to keyring."));
        return;
    }
    const QString failure = tr("Keychain write failed: %1.").arg(clause(reply.errorText));
    if (m_plaintextKeyInFile)
        setKeychainStatus(
            failure + QLatin1Char(' ') + tr("The key stays in the settings file until the keyring accepts it."));
    else
        setKeychainStatus(failure + QLatin1Char(' ') + tr("The key is kept for this session only."));
}

void Settings::onTranslationApiKeyStored(const SecretStore::Reply &reply)
{
    if (reply.status == SecretStore::Status::Ok)
        return;
    setKeychainStatus(tr("Keychain write failed: %1.").arg(clause(reply.errorText)) + QLatin1Char(' ')
        + tr("The translation key is kept for this session only."));
}

void Settings::onApiKeyDeleted(const SecretStore::Reply &reply)
{
    if (reply.status == SecretStore::Status::Failed)
        setKeychainStatus(tr("Keychain delete failed: %1.").arg(clause(reply.errorText)));
    else
        setKeychainStatus(tr("API key removed from keyring."));
}

void Settings::onTranslationApiKeyDeleted(const SecretStore::Reply &reply)
{
    if (reply.status == SecretStore::Status::Failed)
        setKeychainStatus(tr("Keychain delete failed: %1.").arg(clause(reply.errorText)));
}

void Settings::removePlaintextApiKey()
{
    if (!m_plaintextKeyInFile)
        return;
    m_plaintextKeyInFile = false;
    m_store.remove(Key::apiKey);
    SettingsFileWrites::sync(m_store);
}

// ---- which endpoint each stored key belongs to ----

namespace {

// The provider and the origin a request goes to; the path does not matter.
QString endpointIdentity(const QString &provider, const QString &baseUrl)
{
    const QUrl url(baseUrl.trimmed());
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("http") ? 80 : 443);
    return provider + QLatin1Char(' ') + scheme + QLatin1String("://") + url.host().toLower() + QLatin1Char(':')
        + QString::number(port);
}

} // namespace

QString Settings::mainKeyEndpoint() const
{
    return endpointIdentity(m_provider, ModelCatalog::resolveBaseUrl(m_provider, m_baseUrl));
}

QString Settings::translationKeyEndpoint() const
{
    const QString provider = m_translationProvider.isEmpty() ? m_provider : m_translationProvider;
    QString baseUrl = ModelCatalog::officialBaseUrl(provider);
    if (baseUrl.isEmpty())
        baseUrl = (m_translationBaseUrl.trimmed().isEmpty() ? m_baseUrl : m_translationBaseUrl).trimmed();
    return endpointIdentity(provider, baseUrl);
}

bool Settings::mainKeyWithheld() const
{
    return !m_apiKey.isEmpty() && m_apiKeyEndpoint != mainKeyEndpoint();
}

bool Settings::translationKeyWithheld() const
{
    return !m_translationApiKey.isEmpty() && m_translationApiKeyEndpoint != translationKeyEndpoint();
}

bool Settings::keyWithheldFrom(const QString &key, const QString &provider, const QString &baseUrl) const
{
    const QString endpoint = endpointIdentity(provider, ModelCatalog::resolveBaseUrl(provider, baseUrl));
    return (key == m_apiKey && mainKeyWithheld() && endpoint != m_apiKeyEndpoint)
        || (key == m_translationApiKey && translationKeyWithheld() && endpoint != m_translationApiKeyEndpoint);
}

bool Settings::apiKeyNeedsConfirmation() const
{
    return mainKeyWithheld() || translationKeyWithheld();
}

bool Settings::apiKeyBindingUnknown() const
{
    return (!m_apiKey.isEmpty() && m_apiKeyEndpoint.isEmpty())
        || (!m_translationApiKey.isEmpty() && m_translationApiKeyEndpoint.isEmpty());
}

void Settings::confirmApiKeyEndpoint()
{
    if (!apiKeyNeedsConfirmation())
        return;
    if (!m_apiKey.isEmpty()) {
        m_apiKeyEndpoint = mainKeyEndpoint();
        noteChanged(&m_apiKeyEndpoint);
    }
    if (!m_translationApiKey.isEmpty()) {
        m_translationApiKeyEndpoint = translationKeyEndpoint();
        noteChanged(&m_translationApiKeyEndpoint);
    }
    save();
    ++m_configGeneration;
    Q_EMIT apiKeyBindingChanged();
    Q_EMIT configurationChanged();
    Q_EMIT translationConfigChanged();
}

Settings::KeysFollow Settings::keysFollowing() const
{
    if (m_syncedChanges > 0)
        return { false, false, apiKeyNeedsConfirmation() };
    return { !mainKeyWithheld(), !translationKeyWithheld(), apiKeyNeedsConfirmation() };
}

void Settings::afterEndpointChange(KeysFollow follow)
{
    bool moved = false;
    if (follow.main && !m_apiKey.isEmpty() && m_apiKeyEndpoint != mainKeyEndpoint()) {
        m_apiKeyEndpoint = mainKeyEndpoint();
        noteChanged(&m_apiKeyEndpoint);
        moved = true;
    }
    if (follow.translation && !m_translationApiKey.isEmpty()
        && m_translationApiKeyEndpoint != translationKeyEndpoint()) {
        m_translationApiKeyEndpoint = translationKeyEndpoint();
        noteChanged(&m_translationApiKeyEndpoint);
        moved = true;
    }
    if (moved)
        save();
    if (apiKeyNeedsConfirmation() != follow.neededConfirmation)
        Q_EMIT apiKeyBindingChanged();
}

void Settings::bindUnboundKeys()
{
    bool bound = false;
    if (!m_apiKey.isEmpty() && m_apiKeyEndpoint.isEmpty() && !m_recordedKeyEndpoint.isEmpty()) {
        m_apiKeyEndpoint = m_recordedKeyEndpoint;
        noteChanged(&m_apiKeyEndpoint);
        bound = true;
    }
    if (!m_translationApiKey.isEmpty() && m_translationApiKeyEndpoint.isEmpty()
        && !m_recordedTranslationKeyEndpoint.isEmpty()) {
        m_translationApiKeyEndpoint = m_recordedTranslationKeyEndpoint;
        noteChanged(&m_translationApiKeyEndpoint);
        bound = true;
    }
    if (bound)
        save();
}
