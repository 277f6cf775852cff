#include "memorysecretstore.h"
#include "qmlwarningguard.h"
#include "scriptedchat.h"

#include "app/appservices.h"
#include "core/jsonsettingsformat.h"
#include "core/settings.h"
#include "ui/localonlynetworkaccess.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

#include <memory>

// The chat pane over the real settings, paper controller and reply
// rendering, with a scripted chat service in place of the real one.
class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
        configureSettingsStore();
        MemorySecretStore::install();
        AppServices::registerQmlTypes();
        m_settings = std::make_unique<Settings>();
        m_services = std::make_unique<AppServices>(m_settings.get());
        m_donor = std::make_unique<QQmlEngine>();
        m_services->attach(m_donor->rootContext());
        m_chat = std::make_unique<ScriptedChat>();
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QmlWarningGuard::install(engine);
        engine->addImportPath(QStringLiteral(":/qt/qml"));
        engine->setNetworkAccessManagerFactory(&m_networkAccess);
        QQmlContext *donor = m_donor->rootContext();
        QQmlContext *context = engine->rootContext();
        for (const char *name :
            { "paperController", "pdfSelection", "structure", "cursorUtil", "settings", "translation", "toc", "vision",
                "markdown", "chatContent", "library", "layoutSettings", "layouts", "tabs", "updates", "libraryDb",
                "auth", "projects", "sync", "libraryModel", "metadata", "search", "paperSync", "fileSync", "importer",
                "profile", "analysis", "analysisList", "batchAnalysis", "research", "exporter", "tasks" }) {
            const QString key = QString::fromLatin1(name);
            context->setContextProperty(key, donor->contextProperty(key));
        }
        context->setContextProperty(QStringLiteral("chat"), m_chat.get());
    }

    void cleanupTestCase()
    {
        m_chat.reset();
        m_donor.reset();
        m_services.reset();
        m_settings.reset();
        MemorySecretStore::uninstall();
        QmlWarningGuard::finish();
    }

private:
    LocalOnlyNetworkAccess m_networkAccess;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<QQmlEngine> m_donor;
    std::unique_ptr<ScriptedChat> m_chat;
};

QUICK_TEST_MAIN_WITH_SETUP(vellora_chatpane, Setup)

#include "tst_chatpane.moc"
