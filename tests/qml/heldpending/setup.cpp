#include "app/appservices.h"
#include "heldpendinghelper.h"
#include "library/authcontroller.h"
#include "qmlservicessetup.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

// The real services over a temporary store, with the account server
// stand-in as their server and the unfinished work of a "last run" on disk
// before they are made.
class Setup : public QmlServicesSetup
{
    Q_OBJECT

protected:
    void prepareEngine(QQmlEngine *engine) override
    {
        engine->addImportPath(QStringLiteral(":/"));
        if (!m_server)
            m_server = startAccountServer();
        HeldPendingHelper::writePendingFile();
    }
    void addHelpers(QQmlEngine *engine, Settings *settings, AppServices *services) override
    {
        QQmlContext *context = engine->rootContext();
        auto *auth = qobject_cast<AuthController *>(context->contextProperty("auth").value<QObject *>());
        context->setContextProperty(
            QStringLiteral("heldHelper"), new HeldPendingHelper(m_server, auth, settings, services->tasks(), engine));
    }

private:
    AccountServerStandIn *m_server = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(vellora_heldpending, Setup)

#include "setup.moc"
