#include "memorysecretstore.h"
#include "standintranslation.h"
#include "surfaceshelper.h"

#include "app/appservices.h"
#include "core/jsonsettingsformat.h"
#include "core/settings.h"
#include "paper/papercontroller.h"
#include "ui/localonlynetworkaccess.h"

#include "qmlwarningguard.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QtQuickTest>

#include <memory>

// The reading surfaces over the real services: the real paper controller,
// selection service, settings and Markdown renderer. The translation and
// sharing services are stand-ins with the faces the surfaces read, so the
// tests can set counters, snippet rows and labels.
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
        // The services publish themselves once; every test file's engine
        // copies what the first context got.
        m_donor = std::make_unique<QQmlEngine>();
        m_services->attach(m_donor->rootContext());
        m_translation = std::make_unique<StandInTranslation>();
        m_paperSync = std::make_unique<StandInPaperSync>();
        m_helper = std::make_unique<SurfacesHelper>(m_services->paperController()->blocks());
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QmlWarningGuard::install(engine);
        engine->addImportPath(QStringLiteral(":/qt/qml"));
        engine->setNetworkAccessManagerFactory(&m_networkAccess);
        QQmlContext *donor = m_donor->rootContext();
        QQmlContext *context = engine->rootContext();
        for (const char *name : { "paperController", "pdfSelection", "structure", "cursorUtil", "settings", "toc",
                 "vision", "chat", "markdown", "chatContent", "library", "layoutSettings", "layouts", "tabs", "updates",
                 "libraryDb", "auth", "projects", "sync", "libraryModel", "metadata", "search", "fileSync", "importer",
                 "profile", "analysis", "analysisList", "batchAnalysis", "research", "exporter", "tasks" }) {
            const QString key = QString::fromLatin1(name);
            context->setContextProperty(key, donor->contextProperty(key));
        }
        context->setContextProperty(QStringLiteral("translation"), m_translation.get());
        context->setContextProperty(QStringLiteral("paperSync"), m_paperSync.get());
        context->setContextProperty(QStringLiteral("surfaces"), m_helper.get());
    }

    void cleanupTestCase()
    {
        QmlWarningGuard::finish();
        m_helper.reset();
        m_paperSync.reset();
        m_translation.reset();
        m_donor.reset();
        m_services.reset();
        m_settings.reset();
        MemorySecretStore::uninstall();
    }

private:
    LocalOnlyNetworkAccess m_networkAccess;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<QQmlEngine> m_donor;
    std::unique_ptr<StandInTranslation> m_translation;
    std::unique_ptr<StandInPaperSync> m_paperSync;
    std::unique_ptr<SurfacesHelper> m_helper;
};

QUICK_TEST_MAIN_WITH_SETUP(vellora_surfaces, Setup)

#include "tst_surfaces.moc"
