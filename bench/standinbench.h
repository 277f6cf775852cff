#pragma once

#include "core/jsonsettingsformat.h"
#include "core/settings.h"
#include "loopbackhttpserver.h"
#include "memorysecretstore.h"
#include "translationstandin.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <memory>

// A benchmark against the loopback model stand-in, in a home of its own:
// HOME and the XDG folders below a temporary folder, so that nothing of the
// user's is read or written, and the offscreen platform. It makes the
// application object, the program's settings store with the secrets in
// memory, and settings that take the stand-in, answering with the handler
// given, for a model of the dialect given.
class StandInBench
{
    // Before the application object reads the environment.
    struct Home
    {
        Home()
        {
            const QByteArray home = dir.path().toUtf8();
            qputenv("HOME", home);
            qputenv("XDG_CONFIG_HOME", home + "/config");
            qputenv("XDG_DATA_HOME", home + "/data");
            qputenv("XDG_CACHE_HOME", home + "/cache");
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        QTemporaryDir dir;
    } m_home;
    QGuiApplication m_app;
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::unique_ptr<Settings> m_settings;
    bool m_listening = false;

public:
    StandInBench(int &argc, char **argv, TranslationStandIn::Dialect dialect, LoopbackHttpServer::Handler answer)
        : m_app(argc, argv)
    {
        configureSettingsStore();
        MemorySecretStore::install();
        m_server = std::make_unique<LoopbackHttpServer>();
        m_listening = m_server->listen();
        m_server->setHandler("POST", TranslationStandIn::path(dialect), std::move(answer));
        m_settings = std::make_unique<Settings>();
        m_settings->setProvider(TranslationStandIn::provider(dialect));
        m_settings->setModel(QStringLiteral("bench"));
        m_settings->setBaseUrl(m_server->url(QStringLiteral("/")).toString());
        m_settings->setApiKey(QStringLiteral("key"));
    }

    // The stand-in could listen.
    bool isReady() const { return m_listening; }
    Settings &settings() { return *m_settings; }
    QString filePath(const QString &name) const { return m_home.dir.filePath(name); }
};
