#pragma once

#include "memorysecretstore.h"

#include <QList>
#include <QPointer>

// The in-memory credential store with a gate on reads: while the gate is
// closed, reads wait, so a test can open a screen before the start-up read
// of a key answers, as on a slow keyring. Writes and deletes pass at once.
class GatedSecretStore : public SecretStore
{
    Q_OBJECT

public:
    GatedSecretStore(std::shared_ptr<MemorySecretStore::Vault> vault, bool holdReads, QObject *parent = nullptr);

    // The store made last (the one the newest Settings object uses).
    static GatedSecretStore *latest();

    // Lets the held reads and every later one through.
    void release();
    int answeredReads() const { return m_answeredReads; }

    void readSecret(const QString &key, ReplyHandler onFinished) override;
    void writeSecret(const QString &key, const QString &secret, ReplyHandler onFinished) override;
    void deleteSecret(const QString &key, ReplyHandler onFinished) override;

private:
    struct HeldRead
    {
        QString key;
        ReplyHandler onFinished;
    };
    void forwardRead(const QString &key, ReplyHandler onFinished);

    MemorySecretStore *m_inner;
    bool m_holding;
    QList<HeldRead> m_held;
    int m_answeredReads = 0;
};
