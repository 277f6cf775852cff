#pragma once

#include "core/secretstore.h"

namespace QKeychain {
class Job;
}

// The system credential store (Secret Service, KWallet, macOS Keychain or the
// Windows credential manager) through QtKeychain. Never falls back to keeping
// secrets in a plain-text file: when no store is available the operation fails.
class KeychainSecretStore : public SecretStore
{
    Q_OBJECT

public:
    explicit KeychainSecretStore(QObject *parent = nullptr);

    void readSecret(const QString &key, ReplyHandler onFinished) override;
    void writeSecret(const QString &key, const QString &secret, ReplyHandler onFinished) override;
    void deleteSecret(const QString &key, ReplyHandler onFinished) override;

private:
    void start(QKeychain::Job *job, const QString &key, ReplyHandler onFinished);
};
