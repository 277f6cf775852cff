/*
 * Prepares and tears down what a test of a paper-reading service works with. writePapers comes
 * first, since it sets up the settings store and the PDFs; then each case runs startCase,
 * configureModel and finally stopCase. The members pass the server, settings and paper controller
 * between these calls.
 */
#include "modelstandincase.h"

#include "core/jsonsettingsformat.h"
#include "paper/blockcache.h"
#include "pdffixtures.h"
#include "testsupport.h"

#include <QDir>
#include <QSettings>

using namespace TranslationStandIn;

bool ModelStandInCase::writePapers(const QString &firstName, int firstPages, int secondPages)
{
    // Stops before any settings are touched: startCase later clears the whole store, which must
    // not be a reader's own.
    if (!TestSupport::isIsolated())
        return false;
    configureSettingsStore();
    if (!m_dir.isValid())
        return false;
    m_first = m_dir.filePath(firstName);
    m_second = m_dir.filePath(QStringLiteral("second.pdf"));
    return PdfFixtures::writeTextPdf(m_first, PdfFixtures::twoColumnDocument(firstPages))
        && PdfFixtures::writeTextPdf(m_second, PdfFixtures::twoColumnDocument(secondPages));
}

bool ModelStandInCase::startCase(const LoopbackHttpServer::Handler &answer, const QStringList &cacheDirs)
{
    // Stored state is wiped and the in-memory secret store installed before Settings and
    // PaperController are created, so neither starts from what an earlier case left.
    QSettings().clear();
    QDir(BlockCache().directory()).removeRecursively();
    for (const QString &dir : cacheDirs)
        QDir(dir).removeRecursively();
    m_vault = MemorySecretStore::install();
    m_server = std::make_unique<LoopbackHttpServer>();
    if (!m_server->listen())
        return false;
    m_server->setHandler("POST", path(Dialect::Anthropic), answer);
    m_server->setHandler("POST", path(Dialect::OpenAi), answer);
    m_settings = std::make_unique<Settings>();
    m_paper = std::make_unique<PaperController>();
    return true;
}

void ModelStandInCase::configureModel(Dialect dialect, const QString &model, const QUrl &baseUrl)
{
    m_dialect = dialect;
    m_settings->setProvider(provider(dialect));
    m_settings->setModel(model);
    // An empty baseUrl means the server in this process, so startCase must have run by now.
    m_settings->setBaseUrl((baseUrl.isEmpty() ? m_server->url(QStringLiteral("/")) : baseUrl).toString());
    m_settings->setApiKey(QStringLiteral("key"));
    // A key stored for an earlier stand-in goes here only once she says so.
    m_settings->confirmApiKeyEndpoint();
}

void ModelStandInCase::stopCase()
{
    // Released in the reverse order of their creation in startCase.
    m_paper.reset();
    m_settings.reset();
    m_server.reset();
}
