#pragma once

#include "loopbackhttpserver.h"
#include "memorysecretstore.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <memory>

class GatedSecretStore;
class Settings;

// What the settings dialog tests cannot do from QML: reach the credential
// store behind the settings, read the settings file as the next start
// would, and script the loopback HTTP server that stands in for the model
// provider and the update host.
class SettingsDialogHelper : public QObject
{
    Q_OBJECT

public:
    SettingsDialogHelper(Settings *settings, GatedSecretStore *store, std::shared_ptr<MemorySecretStore::Vault> vault,
        QObject *parent = nullptr);
    ~SettingsDialogHelper() override;

    // Credential store.
    Q_INVOKABLE void seedKey(const QString &entry, const QString &secret);
    Q_INVOKABLE bool hasKey(const QString &entry) const;
    Q_INVOKABLE QString key(const QString &entry) const;
    // Lets the start-up reads of the keys answer.
    Q_INVOKABLE void releaseKeyReads();

    // The settings file as the next start sees it.
    Q_INVOKABLE QString settingsFileText() const;
    Q_INVOKABLE QVariant storedValue(const QString &key) const;
    // Every option of a freshly constructed Settings, keys included.
    Q_INVOKABLE QVariantMap restartedSettings() const;
    // Values arriving from the account's synchronised preferences.
    Q_INVOKABLE void applySynced(const QVariantMap &preferences);

    // The built-in addresses of the C++ side, to compare with the placeholders.
    Q_INVOKABLE QString builtInGrobidUrl() const;
    Q_INVOKABLE QString builtInManifestUrl() const;

    // Loopback server.
    Q_INVOKABLE QString serverUrl(const QString &path = QStringLiteral("/")) const;
    // Answers GET `path` with `body`, split in `pieces` pieces sent `pauseMs` apart.
    Q_INVOKABLE void serve(const QString &path, int status, const QString &body, int pieces = 1, int pauseMs = 0);
    // Answers GET `path` with `bytes` bytes of an installer, in ten pieces
    // `pauseMs` apart, with its length announced up front.
    Q_INVOKABLE void serveDownload(const QString &path, int bytes, int pauseMs);
    Q_INVOKABLE int requestCount(const QString &path) const;
    Q_INVOKABLE QString lastHeader(const QString &path, const QString &name) const;

    // Where a started installer was handed over ("" when none).
    Q_INVOKABLE QString launchedInstaller() const { return m_launched; }

private:
    QPointer<Settings> m_settings;
    QPointer<GatedSecretStore> m_store;
    std::shared_ptr<MemorySecretStore::Vault> m_vault;
    LoopbackHttpServer m_server;
    QString m_launched;
};
