// The API keys of Settings: kept in the credential store (a plain-text copy
// in the settings file only until the store accepts it), each with a record
// beside it of the endpoint it was typed or confirmed for, so that neither a
// changed address nor a settings file from elsewhere sends a key to another.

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

template<typename Answer>
std::function<void(const Answer &)> Settings::newestJobOnly(int &serial, void (Settings::*handler)(const Answer &))
{
    const int job = ++serial;
    return [this, &serial, job, handler](const Answer &reply) {
        if (job == serial)
            (this->*handler)(reply);
    };
}

void Settings::setApiKey(const QString &value)
{
    if (value == m_apiKey)
        return;
    const Bindings binding = bindings();
    m_apiKey = value;
    // Typed in for the endpoint set now.
    m_apiKeyEndpoint = value.isEmpty() ? QString() : mainKeyEndpoint();
    ++m_configGeneration;
    Q_EMIT apiKeyChanged();
    announceBindingsSince(binding);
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
    const Bindings binding = bindings();
    m_translationApiKey = value;
    m_translationApiKeyEndpoint = value.isEmpty() ? QString() : translationKeyEndpoint();
    ++m_configGeneration;
    Q_EMIT translationConfigChanged();
    announceBindingsSince(binding);
    if (value.isEmpty())
        deleteTranslationApiKeyFromStore();
    else
        storeTranslationApiKey(value);
}

void Settings::readApiKeyFromStore()
{
    m_secrets->readBoundSecret(Key::apiKey, newestJobOnly(m_apiKeyJob, &Settings::onApiKeyRead));
}

void Settings::readTranslationApiKeyFromStore()
{
    m_secrets->readBoundSecret(
        Key::translationApiKey, newestJobOnly(m_translationApiKeyJob, &Settings::onTranslationApiKeyRead));
}

void Settings::storeApiKey(const QString &text)
{
    m_secrets->writeBoundSecret(
        Key::apiKey, text, m_apiKeyEndpoint, newestJobOnly(m_apiKeyJob, &Settings::onApiKeyStored));
}

void Settings::storeTranslationApiKey(const QString &text)
{
    m_secrets->writeBoundSecret(Key::translationApiKey, text, m_translationApiKeyEndpoint,
        newestJobOnly(m_translationApiKeyJob, &Settings::onTranslationApiKeyStored));
}

void Settings::deleteApiKeyFromStore()
{
    m_secrets->deleteBoundSecret(Key::apiKey, newestJobOnly(m_apiKeyJob, &Settings::onApiKeyDeleted));
}

void Settings::deleteTranslationApiKeyFromStore()
{
    m_secrets->deleteBoundSecret(
        Key::translationApiKey, newestJobOnly(m_translationApiKeyJob, &Settings::onTranslationApiKeyDeleted));
}

void Settings::onApiKeyRead(const SecretStore::BoundReply &bound)
{
    const SecretStore::Reply &reply = bound.reply;
    switch (reply.status) {
    case SecretStore::Status::Ok:
        if (reply.secret != m_apiKey) {
            const Bindings binding = bindings();
            m_apiKey = reply.secret;
            m_apiKeyEndpoint = bound.boundTo;
            ++m_configGeneration;
            Q_EMIT apiKeyChanged();
            announceBindingsSince(binding);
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

void Settings::onTranslationApiKeyRead(const SecretStore::BoundReply &bound)
{
    // A missing or unreadable translation key is not worth a status: the
    // main key is used in its place.
    const SecretStore::Reply &reply = bound.reply;
    if (reply.status != SecretStore::Status::Ok || reply.secret == m_translationApiKey)
        return;
    const Bindings binding = bindings();
    m_translationApiKey = reply.secret;
    m_translationApiKeyEndpoint = bound.boundTo;
    ++m_configGeneration;
    Q_EMIT translationConfigChanged();
    announceBindingsSince(binding);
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

void Settings::onKeyBindingStored(const SecretStore::Reply &reply)
{
    if (reply.status != SecretStore::Status::Ok)
        setKeychainStatus(tr("Keychain write failed: %1.").arg(clause(reply.errorText)) + QLatin1Char(' ')
            + tr("Your confirmation holds for this session only; the next start asks again."));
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

// The provider and the origin a request goes to.
QString endpointIdentity(const QString &provider, const QString &baseUrl)
{
    return provider + QLatin1Char(' ') + SecretStore::originOf(baseUrl);
}

// An endpoint as the user reads it: the provider, at its origin when it has one.
QString describedEndpoint(const QString &identity)
{
    const qsizetype split = identity.lastIndexOf(QLatin1Char(' '));
    if (split < 0)
        return identity;
    const QString origin = identity.mid(split + 1);
    if (QUrl(origin).host().isEmpty())
        return identity.left(split);
    return Settings::tr("%1 at %2").arg(identity.left(split), origin);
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

bool Settings::keyHeldBackFrom(const QString &key, const QString &provider, const QString &baseUrl) const
{
    const QString typed = key.trimmed();
    if (typed.isEmpty())
        return false;
    const QString endpoint = endpointIdentity(provider, ModelCatalog::resolveBaseUrl(provider, baseUrl));
    const bool main = typed == m_apiKey.trimmed();
    const bool translation = typed == m_translationApiKey.trimmed();
    // A key she typed and has not saved is hers for the endpoint beside it;
    // a stored one goes only where it is bound.
    return (main || translation) && !(main && m_apiKeyEndpoint == endpoint)
        && !(translation && m_translationApiKeyEndpoint == endpoint);
}

bool Settings::apiKeyNeedsConfirmation() const
{
    return mainKeyWithheld();
}

bool Settings::translationApiKeyNeedsConfirmation() const
{
    return translationKeyWithheld();
}

QString Settings::apiKeyBoundTo() const
{
    return m_apiKey.isEmpty() ? QString() : describedEndpoint(m_apiKeyEndpoint);
}

QString Settings::translationApiKeyBoundTo() const
{
    return m_translationApiKey.isEmpty() ? QString() : describedEndpoint(m_translationApiKeyEndpoint);
}

void Settings::confirmApiKeyEndpoint()
{
    if (!apiKeyNeedsConfirmation())
        return;
    bindKey(m_apiKeyEndpoint, mainKeyEndpoint(), Key::apiKey, m_apiKey);
    Q_EMIT configurationChanged();
}

void Settings::confirmTranslationApiKeyEndpoint()
{
    if (!translationApiKeyNeedsConfirmation())
        return;
    bindKey(m_translationApiKeyEndpoint, translationKeyEndpoint(), Key::translationApiKey, m_translationApiKey);
    Q_EMIT translationConfigChanged();
}

void Settings::bindKey(QString &binding, const QString &endpoint, QLatin1String entry, const QString &key)
{
    const Bindings before = bindings();
    binding = endpoint;
    m_secrets->writeBinding(
        entry, key, endpoint, [this](const SecretStore::Reply &reply) { onKeyBindingStored(reply); });
    ++m_configGeneration;
    announceBindingsSince(before);
}

Settings::Bindings Settings::bindings() const
{
    return { apiKeyNeedsConfirmation(), translationApiKeyNeedsConfirmation(), apiKeyBoundTo(),
        translationApiKeyBoundTo() };
}

void Settings::announceBindingsSince(const Bindings &before)
{
    if (bindings() != before)
        Q_EMIT apiKeyBindingChanged();
}
