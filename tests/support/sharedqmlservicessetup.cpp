/*
 * Builds one Settings and one AppServices for the whole run and shares them with each engine by
 * way of a donor engine, whose root context holds the published properties. Each new engine gets
 * those properties by name, then the image providers, then the derived class's helpers. Teardown
 * runs in the reverse order of creation.
 */
#include "sharedqmlservicessetup.h"

#include "app/appservices.h"
#include "core/jsonsettingsformat.h"
#include "core/settings.h"
#include "memorysecretstore.h"
#include "qmlwarningguard.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>

// Defined here, where the types the header only declares are complete, as unique_ptr needs to
// delete them.
SharedQmlServicesSetup::SharedQmlServicesSetup() = default;
SharedQmlServicesSetup::~SharedQmlServicesSetup() = default;

void SharedQmlServicesSetup::applicationAvailable()
{
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    configureSettingsStore();
    MemorySecretStore::install();
    AppServices::registerQmlTypes();
    m_settings = std::make_unique<Settings>();
    m_services = std::make_unique<AppServices>(m_settings.get());
    m_donor = std::make_unique<QQmlEngine>();
    m_services->attach(m_donor->rootContext());
    createHelpers();
}

void SharedQmlServicesSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    QmlWarningGuard::install(engine);
    engine->addImportPath(QStringLiteral(":/qt/qml"));
    engine->setNetworkAccessManagerFactory(&m_networkAccess);
    QQmlContext *donor = m_donor->rootContext();
    QQmlContext *context = engine->rootContext();
    // A service missing from this list stays undefined in the tests' QML, even though the donor
    // has it.
    for (const char *name :
        { "paperController", "pdfSelection", "structure", "cursorUtil", "settings", "translation", "toc", "vision",
            "chat", "markdown", "chatContent", "library", "layoutSettings", "layouts", "tabs", "updates", "libraryDb",
            "auth", "projects", "sync", "libraryModel", "metadata", "search", "paperSync", "fileSync", "importer",
            "profile", "analysis", "analysisList", "batchAnalysis", "research", "exporter", "tasks", "pageImages",
            "unsavedWork" }) {
        const QString key = QString::fromLatin1(name);
        context->setContextProperty(key, donor->contextProperty(key));
    }
    // Image providers belong to an engine, not a context, so copying properties does not bring
    // them along.
    m_services->addImageProviders(engine);
    // Comes after the copy, so a helper replaces the service of the same name.
    addHelpers(context);
}

void SharedQmlServicesSetup::cleanupTestCase()
{
    destroyHelpers();
    m_donor.reset();
    m_services.reset();
    m_settings.reset();
    MemorySecretStore::uninstall();
    // Stands last because stray warnings end the process here, with no destructors run.
    QmlWarningGuard::finish();
}
