#include "accountserverstandin.h"
#include "core/secretstore.h"
#include "memorysecretstore.h"
#include "qmlservicessetup.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QtQuickTest>

#include <memory>

// What the QML side reads of the two account servers: the one that made the
// stored session and the one the settings name now.
class HeldSessionHelper : public QObject
{
    Q_OBJECT

public:
    HeldSessionHelper(AccountServerStandIn *issuer, AccountServerStandIn *named, QObject *parent)
        : QObject(parent)
        , m_issuer(issuer)
        , m_named(named)
    { }

    Q_INVOKABLE QString issuer() const { return SecretStore::originOf(m_issuer->baseUrl()); }
    Q_INVOKABLE QString named() const { return m_named->baseUrl(); }
    Q_INVOKABLE int requestsReceived() const
    {
        return int(m_issuer->requestLog().size() + m_named->requestLog().size());
    }
    Q_INVOKABLE QString shotFolder() const { return qEnvironmentVariable("VELLORA_SHOT_DIR"); }

private:
    AccountServerStandIn *m_issuer;
    AccountServerStandIn *m_named;
};

// The real services over a temporary store. Her session was made with one
// account server stand-in; the settings name another, as after an edit of
// the file with the program closed.
class Setup : public QmlServicesSetup
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        QmlServicesSetup::applicationAvailable();
        m_vault = MemorySecretStore::install();
        m_issuer = new AccountServerStandIn(this);
        m_issuer->listen();
        m_named = startAccountServer();
    }

protected:
    void prepareEngine(QQmlEngine *) override
    {
        const QString userId = m_issuer->addUser(QStringLiteral("ann@example.org"), QStringLiteral("Ann")).id;
        m_vault->storeBound(QStringLiteral("server/refreshToken"), m_issuer->issueTokens(userId).second,
            SecretStore::originOf(m_issuer->baseUrl()));
        QSettings().setValue(QStringLiteral("server/sessionActive"), true);
    }
    void addHelpers(QQmlEngine *engine, Settings *, AppServices *) override
    {
        engine->rootContext()->setContextProperty(
            QStringLiteral("sessionHelper"), new HeldSessionHelper(m_issuer, m_named, engine));
    }

private:
    std::shared_ptr<MemorySecretStore::Vault> m_vault;
    AccountServerStandIn *m_issuer = nullptr;
    AccountServerStandIn *m_named = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(vellora_heldsession, Setup)

#include "setup.moc"
