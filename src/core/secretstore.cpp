/*
 * Picks the storage backend and adds to its plain reads, writes and deletes a record of the party
 * each secret is bound to. The record lies under a second key and holds digests, not the secret,
 * so the two entries are stored separately and matched again on reading. A secret without a
 * matching record is still delivered, with an empty party.
 */
#include "core/secretstore.h"

#include "core/keychainsecretstore.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <memory>

namespace {

SecretStore::Factory &installedFactory()
{
    static SecretStore::Factory factory;
    return factory;
}

} // namespace

QString SecretStore::serviceName()
{
    return QStringLiteral("vellora");
}

void SecretStore::setFactory(Factory factory)
{
    installedFactory() = std::move(factory);
}

SecretStore *SecretStore::create(QObject *parent)
{
    // An empty factory tests false, so setting one brings the keychain store back.
    if (const Factory &factory = installedFactory())
        return factory(parent);
    return new KeychainSecretStore(parent);
}

SecretStore::SecretStore(QObject *parent)
    : QObject(parent)
{ }

namespace {

const QString digestField = QStringLiteral("sha256");
const QString boundToField = QStringLiteral("boundTo");

QString digestOf(const QString &secret)
{
    return QString::fromLatin1(QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

QString SecretStore::bindingKey(const QString &key)
{
    return key + QStringLiteral("/boundTo");
}

QString SecretStore::bindingRecord(const QString &secret, const QString &boundTo, const QString &replaced)
{
    QJsonArray digests { digestOf(secret) };
    // Listing the old secret's digest as well lets the record match whichever of the two is
    // stored, for instance when the record was written but the new secret was not.
    if (!replaced.isEmpty())
        digests.append(digestOf(replaced));
    const QJsonObject record { { digestField, digests }, { boundToField, boundTo } };
    return QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

QString SecretStore::partyIn(const QString &record, const QString &secret)
{
    const QJsonObject object = QJsonDocument::fromJson(record.toUtf8()).object();
    // A malformed record parses to an empty object, finds no digest and so also yields no party.
    if (secret.isEmpty() || !object.value(digestField).toArray().contains(digestOf(secret)))
        return QString();
    return object.value(boundToField).toString();
}

QString SecretStore::originOf(const QString &url)
{
    const QUrl parsed(url.trimmed());
    const QString scheme = parsed.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("http") ? 80 : 443;
    const int port = parsed.port(defaultPort);
    QString origin = scheme + QLatin1String("://") + parsed.host().toLower();
    if (port != defaultPort)
        origin += QLatin1Char(':') + QString::number(port);
    return origin;
}

void SecretStore::readBoundSecret(const QString &key, BoundReplyHandler onFinished)
{
    readSecret(key, [this, key, onFinished = std::move(onFinished)](const Reply &secret) {
        if (secret.status != Status::Ok) {
            onFinished({ secret, QString() });
            return;
        }
        // A record that cannot be read binds nothing: the secret then waits
        // for its owner's word, as one without a record does.
        readSecret(bindingKey(key), [secret, onFinished](const Reply &record) {
            const bool known = record.status == Status::Ok;
            // A failed record read leaves the secret's own Ok status untouched; only the party is
            // empty.
            onFinished({ secret, known ? partyIn(record.secret, secret.secret) : QString() });
        });
    });
}

void SecretStore::writeBoundSecret(
    const QString &key, const QString &secret, const QString &boundTo, ReplyHandler onFinished, const QString &replaced)
{
    // An older record stays in place here and goes on binding the secret only if it lists its
    // digest.
    if (boundTo.isEmpty()) {
        writeSecret(key, secret, std::move(onFinished));
        return;
    }
    struct Pending
    {
        int left = 2;
        Reply first { Status::Ok, QString(), QString() };
        ReplyHandler onFinished;
    };
    // Shared because both writes hold a copy of the callback, and the count must outlast this
    // call.
    auto pending = std::make_shared<Pending>();
    pending->onFinished = std::move(onFinished);
    const auto answer = [pending](const Reply &reply) {
        // The first failure is kept and reported once, after both writes. A failure therefore does
        // not prove that the secret itself was not stored.
        if (reply.status != Status::Ok && pending->first.status == Status::Ok)
            pending->first = reply;
        if (--pending->left == 0 && pending->onFinished)
            pending->onFinished(pending->first);
    };
    // Either order of landing is safe: a record that names another secret binds nothing.
    writeSecret(bindingKey(key), bindingRecord(secret, boundTo, replaced), answer);
    writeSecret(key, secret, answer);
}

void SecretStore::writeBinding(
    const QString &key, const QString &secret, const QString &boundTo, ReplyHandler onFinished)
{
    // The secret is only digested, not stored, so it must equal the stored one for the binding to
    // take effect.
    writeSecret(bindingKey(key), bindingRecord(secret, boundTo), std::move(onFinished));
}

void SecretStore::deleteBoundSecret(const QString &key, ReplyHandler onFinished)
{
    // This result is ignored: a record left behind gives no party to a secret whose digest it
    // lacks.
    deleteSecret(bindingKey(key), [](const Reply &) {});
    deleteSecret(key, std::move(onFinished));
}
