#include "libraryscreenshelper.h"

#include "accountserverstandin.h"
#include "app/appservices.h"
#include "app/translators.h"
#include "core/settings.h"
#include "library/authcontroller.h"
#include "qmlservicessetup.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <memory>

// Each test file gets the real services of the program over the run's
// temporary store, with the account server stand-in on this machine as
// their server (signed out at the start).
class Setup : public QmlServicesSetup
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        QmlServicesSetup::applicationAvailable();
        m_server = startAccountServer();
    }

    void cleanupTestCase()
    {
        m_translators.reset();
        QmlServicesSetup::cleanupTestCase();
    }

protected:
    void addHelpers(QQmlEngine *engine, Settings *settings, AppServices *) override
    {
        // As start-up does: a new interface language applies at once.
        connect(settings, &Settings::uiLanguageChanged, engine, [this, settings, engine] {
            if (!m_translators)
                m_translators = std::make_unique<Translators>();
            m_translators->install(settings->uiLanguage());
            engine->retranslate();
        });
        QQmlContext *context = engine->rootContext();
        auto *auth = qobject_cast<AuthController *>(context->contextProperty("auth").value<QObject *>());
        context->setContextProperty(QStringLiteral("screensHelper"), new LibraryScreensHelper(m_server, auth, engine));
    }

private:
    AccountServerStandIn *m_server = nullptr;
    // Gone before the application, which they are installed in.
    std::unique_ptr<Translators> m_translators;
};

QUICK_TEST_MAIN_WITH_SETUP(vellora_libraryscreens, Setup)

#include "tst_libraryscreens.moc"
