#pragma once

#include "core/settings.h"
#include "loopbackhttpserver.h"
#include "memorysecretstore.h"
#include "paper/papercontroller.h"
#include "translationstandin.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The set-up shared by the tests of services that read a paper with a
// language model: two sample papers written once per test program, and for
// each case fresh settings and caches, an in-memory secret store, a loopback
// model stand-in answering both dialects, and a paper controller. A test
// class derives from this next to QObject and calls these from its slots.
class ModelStandInCase
{
protected:
    // Once per program: isolated settings, and the two papers written as
    // firstName and "second.pdf" with the given numbers of pages.
    bool writePapers(const QString &firstName, int firstPages, int secondPages);

    // Once per case: clears the settings, the block cache and the given other
    // cache folders, and starts the stand-in with the answer on both paths.
    bool startCase(const LoopbackHttpServer::Handler &answer, const QStringList &cacheDirs = {});

    // Points the settings at the stand-in speaking the dialect: the one in
    // this process, or the one listening at baseUrl (the stand-in program).
    void configureModel(TranslationStandIn::Dialect dialect, const QString &model, const QUrl &baseUrl = {});

    // Ends a case, after the test has dropped the services that use these.
    void stopCase();

    QTemporaryDir m_dir;
    QString m_first;
    QString m_second;
    std::shared_ptr<MemorySecretStore::Vault> m_vault;
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<PaperController> m_paper;
    TranslationStandIn::Dialect m_dialect = TranslationStandIn::Dialect::Anthropic;
};
