#include "gatedsecretstore.h"
#include "settingsdialoghelper.h"

#include "app/appservices.h"
#include "core/jsonsettingsformat.h"
#include "core/settings.h"
#include "app/translators.h"
#include "ui/localonlynetworkaccess.h"

#include "qmlwarningguard.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

#include <memory>

// Every test file gets its own engine, and with it a fresh set of the real
// services over the one settings file of the run. The credential store is
// the in-memory one behind a gate: the keys are read at start only once a
// test lets them through.
class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        configureSettingsStore();
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
        AppServices::registerQmlTypes();
        m_vault = std::make_shared<MemorySecretStore::Vault>();
        SecretStore::setFactory([this](QObject *parent) {
            // Only the Settings a test file starts with waits for its gate.
            return new GatedSecretStore(m_vault, m_holdReads, parent);
        });
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QmlWarningGuard::install(engine);
        engine->addImportPath(QStringLiteral(":/qt/qml"));
        engine->setNetworkAccessManagerFactory(&m_networkAccess);

        auto *world = m_worlds.emplace_back(std::make_unique<World>()).get();
        m_holdReads = true;
        world->settings = std::make_unique<Settings>();
        m_holdReads = false;
        GatedSecretStore *store = GatedSecretStore::latest();
        world->services = std::make_unique<AppServices>(world->settings.get());
        world->services->attach(engine->rootContext());
        world->translators.install(world->settings->uiLanguage());
        // As start-up does: a new interface language applies at once.
        connect(world->settings.get(), &Settings::uiLanguageChanged, engine, [engine, w = world] {
            w->translators.install(w->settings->uiLanguage());
            engine->retranslate();
        });
        auto *helper = new SettingsDialogHelper(world->settings.get(), store, m_vault, engine);
        engine->rootContext()->setContextProperty(QStringLiteral("helper"), helper);
        // The services outlive the engine that shows them, and go with it.
        connect(engine, &QObject::destroyed, this, [this, world] {
            std::erase_if(m_worlds, [world](const std::unique_ptr<World> &w) { return w.get() == world; });
        });
    }

    void cleanupTestCase()
    {
        QmlWarningGuard::finish();
        m_worlds.clear();
        SecretStore::setFactory({});
    }

private:
    struct World
    {
        std::unique_ptr<Settings> settings;
        Translators translators;
        std::unique_ptr<AppServices> services;
        ~World()
        {
            services.reset();
            settings.reset();
        }
    };

    LocalOnlyNetworkAccess m_networkAccess;
    std::shared_ptr<MemorySecretStore::Vault> m_vault;
    bool m_holdReads = false;
    std::vector<std::unique_ptr<World>> m_worlds;
};

QUICK_TEST_MAIN_WITH_SETUP(vellora_settingsdialog, Setup)

#include "tst_settingsdialog.moc"
