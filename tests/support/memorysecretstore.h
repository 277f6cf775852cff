#pragma once

#include "core/secretstore.h"

#include <QHash>
#include <QStringList>

#include <memory>

// A credential store held in memory for the tests. Stores made by one
// installed factory share one vault, so a key written through one Settings
// object is read back by the next. Answers arrive through the event loop, as
// from a real store; each operation can be told to fail.
class MemorySecretStore : public SecretStore
{
    Q_OBJECT

public:
    struct Vault
    {
        QHash<QString, QString> secrets; // key -> secret
        QStringList operations; // "read <key>", "write <key>", "delete <key>" in start order
        bool failReads = false;
        bool failWrites = false;
        QStringList failWritesTo; // entries whose writes fail, the others landing
        bool failDeletes = false;
        QString errorText = QStringLiteral("No credential store is running");
        int answerDelayMs = 0; // a slow store answers this much later
        // A write held open: it reaches the vault only with its answer, this
        // much later, and never when its store goes first.
        int writeHoldMs = 0;
        // A held write reaches the vault at once, only its answer held: the
        // store took it, but the program may end before it hears so.
        bool heldWritesLand = false;
        int liveStores = 0; // stores of this vault not yet destroyed
        int answersDelivered = 0; // replies that reached their handler

        // A secret as this version stores it: with the record of the party
        // it may go to beside it.
        void storeBound(const QString &key, const QString &secret, const QString &boundTo)
        {
            secrets.insert(key, secret);
            secrets.insert(SecretStore::bindingKey(key), SecretStore::bindingRecord(secret, boundTo));
        }
        // The party the record beside key binds its secret to; empty when none does.
        QString boundTo(const QString &key) const;
    };

    // Installs a factory whose stores share a fresh vault, and returns the vault.
    static std::shared_ptr<Vault> install();
    // Restores the application's default factory.
    static void uninstall();

    MemorySecretStore(std::shared_ptr<Vault> vault, QObject *parent = nullptr);
    ~MemorySecretStore() override;

    void readSecret(const QString &key, ReplyHandler onFinished) override;
    void writeSecret(const QString &key, const QString &secret, ReplyHandler onFinished) override;
    void deleteSecret(const QString &key, ReplyHandler onFinished) override;

private:
    void answerLater(ReplyHandler onFinished, Reply reply);
    Reply failure() const;

    std::shared_ptr<Vault> m_vault;
};
