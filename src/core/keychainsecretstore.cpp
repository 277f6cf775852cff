#include "core/keychainsecretstore.h"

#include <qt6keychain/keychain.h>

KeychainSecretStore::KeychainSecretStore(QObject *parent)
    : SecretStore(parent)
{ }

void KeychainSecretStore::readSecret(const QString &key, ReplyHandler onFinished)
{
    start(new QKeychain::ReadPasswordJob(serviceName(), this), key, std::move(onFinished));
}

void KeychainSecretStore::writeSecret(const QString &key, const QString &secret, ReplyHandler onFinished)
{
    auto *job = new QKeychain::WritePasswordJob(serviceName(), this);
    job->setTextData(secret);
    start(job, key, std::move(onFinished));
}

void KeychainSecretStore::deleteSecret(const QString &key, ReplyHandler onFinished)
{
    start(new QKeychain::DeletePasswordJob(serviceName(), this), key, std::move(onFinished));
}

void KeychainSecretStore::start(QKeychain::Job *job, const QString &key, ReplyHandler onFinished)
{
    job->setKey(key);
    // The plain-text fallback would write the secret unencrypted into a
    // settings file; without a working store the key stays in memory instead.
    job->setInsecureFallback(false);
    // Jobs are children of this store and delete themselves once finished;
    // destroying the store destroys the running ones without an answer.
    connect(job, &QKeychain::Job::finished, this, [onFinished = std::move(onFinished)](QKeychain::Job *finished) {
        Reply reply;
        switch (finished->error()) {
        case QKeychain::NoError:
            reply.status = Status::Ok;
            if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                reply.secret = read->textData();
            break;
        case QKeychain::EntryNotFound:
            reply.status = Status::EntryNotFound;
            reply.errorText = finished->errorString();
            break;
        default:
            reply.status = Status::Failed;
            reply.errorText = finished->errorString();
            break;
        }
        if (onFinished)
            onFinished(reply);
    });
    job->start();
}
