/*
 * Puts a gate in front of the reads of an in-memory store: a read is queued while the gate is
 * closed and forwarded once release() opens it.
 */
#include "gatedsecretstore.h"

namespace {
QPointer<GatedSecretStore> &latestStore()
{
    // The QPointer turns null when its store is destroyed, so latest() then answers null, even if
    // an older store is still alive.
    static QPointer<GatedSecretStore> store;
    return store;
}
} // namespace

GatedSecretStore::GatedSecretStore(std::shared_ptr<MemorySecretStore::Vault> vault, bool holdReads, QObject *parent)
    : SecretStore(parent)
    , m_inner(new MemorySecretStore(std::move(vault), this))
    , m_holding(holdReads)
{
    latestStore() = this;
}

GatedSecretStore *GatedSecretStore::latest()
{
    return latestStore();
}

void GatedSecretStore::release()
{
    m_holding = false;
    // The gate is open and the queue emptied before the first handler runs, so a handler that
    // reads again or calls release() cannot change the list being walked or forward a held read
    // twice.
    const QList<HeldRead> held = std::exchange(m_held, {});
    for (const HeldRead &read : held)
        forwardRead(read.key, read.onFinished);
}

void GatedSecretStore::readSecret(const QString &key, ReplyHandler onFinished)
{
    if (m_holding)
        m_held.append({ key, std::move(onFinished) });
    else
        forwardRead(key, std::move(onFinished));
}

void GatedSecretStore::forwardRead(const QString &key, ReplyHandler onFinished)
{
    m_inner->readSecret(key, [this, onFinished = std::move(onFinished)](const Reply &reply) {
        ++m_answeredReads;
        onFinished(reply);
    });
}

void GatedSecretStore::writeSecret(const QString &key, const QString &secret, ReplyHandler onFinished)
{
    m_inner->writeSecret(key, secret, std::move(onFinished));
}

void GatedSecretStore::deleteSecret(const QString &key, ReplyHandler onFinished)
{
    m_inner->deleteSecret(key, std::move(onFinished));
}
