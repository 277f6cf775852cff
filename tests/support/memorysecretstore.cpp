/*
 * Serves secrets from a vault in memory that the stores of one installed factory share. The test
 * holds the vault that install() returns, sets failures and delays on it, and reads back what was
 * stored and in which order operations began. An operation logs itself, settles its result against
 * the vault and hands the reply to answerLater(); a held write runs its own timer instead.
 */
#include "memorysecretstore.h"

#include <QMetaObject>
#include <QTimer>

std::shared_ptr<MemorySecretStore::Vault> MemorySecretStore::install()
{
    auto vault = std::make_shared<Vault>();
    // The lambda owns a share of the vault, so stores it makes after the caller drops its pointer
    // still have one.
    SecretStore::setFactory([vault](QObject *parent) { return new MemorySecretStore(vault, parent); });
    return vault;
}

QString MemorySecretStore::Vault::boundTo(const QString &key) const
{
    return SecretStore::partyIn(secrets.value(SecretStore::bindingKey(key)), secrets.value(key));
}

void MemorySecretStore::uninstall()
{
    SecretStore::setFactory({});
}

MemorySecretStore::MemorySecretStore(std::shared_ptr<Vault> vault, QObject *parent)
    : SecretStore(parent)
    , m_vault(std::move(vault))
{
    ++m_vault->liveStores;
}

MemorySecretStore::~MemorySecretStore()
{
    --m_vault->liveStores;
}

void MemorySecretStore::readSecret(const QString &key, ReplyHandler onFinished)
{
    m_vault->operations.append(QStringLiteral("read ") + key);
    Reply reply;
    // Absence is tested with contains(), so an entry holding an empty secret still answers Ok.
    if (m_vault->failReads)
        reply = failure();
    else if (!m_vault->secrets.contains(key))
        reply = { Status::EntryNotFound, QString(), QStringLiteral("The entry could not be found") };
    else
        reply = { Status::Ok, m_vault->secrets.value(key), QString() };
    answerLater(std::move(onFinished), reply);
}

void MemorySecretStore::writeSecret(const QString &key, const QString &secret, ReplyHandler onFinished)
{
    m_vault->operations.append(QStringLiteral("write ") + key);
    const bool fails = m_vault->failWrites || m_vault->failWritesTo.contains(key);
    // A write due to fail skips the hold and leaves the vault unchanged.
    if (m_vault->writeHoldMs > 0 && !fails) {
        if (m_vault->heldWritesLand)
            m_vault->secrets.insert(key, secret);
        QTimer::singleShot(
            m_vault->writeHoldMs, this, [vault = m_vault, key, secret, onFinished = std::move(onFinished)] {
                vault->secrets.insert(key, secret);
                ++vault->answersDelivered;
                onFinished({ Status::Ok, QString(), QString() });
            });
        return;
    }
    Reply reply { Status::Ok, QString(), QString() };
    if (fails)
        reply = failure();
    else
        m_vault->secrets.insert(key, secret);
    answerLater(std::move(onFinished), reply);
}

void MemorySecretStore::deleteSecret(const QString &key, ReplyHandler onFinished)
{
    m_vault->operations.append(QStringLiteral("delete ") + key);
    // A failing delete is decided before remove() runs, so the entry stays.
    Reply reply { Status::Ok, QString(), QString() };
    if (m_vault->failDeletes)
        reply = failure();
    else if (m_vault->secrets.remove(key) == 0)
        reply = { Status::EntryNotFound, QString(), QStringLiteral("The entry could not be found") };
    answerLater(std::move(onFinished), reply);
}

void MemorySecretStore::answerLater(ReplyHandler onFinished, Reply reply)
{
    auto answer = [vault = m_vault, onFinished = std::move(onFinished), reply] {
        ++vault->answersDelivered;
        onFinished(reply);
    };
    // Both paths use this store as context, so destroying it drops the pending answer. Without a
    // delay the call is still queued, so the handler does not run inside the operation that asked.
    if (m_vault->answerDelayMs > 0)
        QTimer::singleShot(m_vault->answerDelayMs, this, std::move(answer));
    else
        QMetaObject::invokeMethod(this, std::move(answer), Qt::QueuedConnection);
}

MemorySecretStore::Reply MemorySecretStore::failure() const
{
    return { Status::Failed, QString(), m_vault->errorText };
}
