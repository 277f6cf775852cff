#include "core/secretstore.h"

#include "core/keychainsecretstore.h"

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
    if (const Factory &factory = installedFactory())
        return factory(parent);
    return new KeychainSecretStore(parent);
}

SecretStore::SecretStore(QObject *parent)
    : QObject(parent)
{ }
