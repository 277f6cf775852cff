/*
 * Puts the application into the states the QML reading tests need. A loopback server answers
 * requests from the pieces, pause and stall flag held at that moment, so useStandIn() can change
 * the answers without restarting it. Papers are written into a temporary folder that is deleted
 * with the helper. refusePageReads() and keepPageReads() work as a pair, the second undoing what
 * the first did to the cache folder.
 */
#include "readinghelper.h"

#include "core/atomicjsonfile.h"
#include "core/settings.h"
#include "paper/papercontroller.h"
#include "paperopenwait.h"
#include "pdffixtures.h"
#include "reading/tocservice.h"
#include "translationstandin.h"

#include <QDir>
#include <QFile>
#include <QQuickWindow>

ReadingHelper::ReadingHelper(Settings *settings, PaperController *paper, TocService *toc, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_paper(paper)
    , m_toc(toc)
{
    m_server.listen();
    m_server.setDefaultHandler([this](const LoopbackHttpServer::Request &) {
        if (m_stall)
            return LoopbackHttpServer::Response::stall();
        return TranslationStandIn::stream(TranslationStandIn::Dialect::Anthropic, m_pieces, m_pauseMs);
    });
}

bool ReadingHelper::openPaper(int pages)
{
    const QString path = m_dir.filePath(QStringLiteral("paper-%1.pdf").arg(pages));
    // A file already written for the same page count is used again; after removeOpenFile() it is
    // gone and gets written afresh.
    if (!QFile::exists(path) && !PdfFixtures::writeTextPdf(path, PdfFixtures::twoColumnDocument(pages)))
        return false;
    if (!openPaperAndWait(m_paper, QUrl::fromLocalFile(path)))
        return false;
    BlockList blocks;
    for (int page = 0; page < pages; ++page) {
        Block b;
        // Ids start at 1 while ord and page start at 0: the third page gets id 3, ord 2 and page
        // 2, and its text names page 3.
        b.id = page + 1;
        b.ord = page;
        b.page = page;
        b.text = QStringLiteral("%1 Section heading and the text of page %2.").arg(page + 1).arg(page + 1);
        blocks.append(b);
    }
    return m_paper->applyStructuredBlocks(m_paper->paperId(), blocks);
}

void ReadingHelper::closePaper()
{
    m_paper->clear();
}

bool ReadingHelper::removeOpenFile()
{
    return m_paper->pdfSource().isLocalFile() && QFile::remove(m_paper->pdfSource().toLocalFile());
}

void ReadingHelper::adoptOutline(int count)
{
    QList<Section> sections;
    for (int i = 0; i < count; ++i)
        sections.append(Section {
            QStringLiteral("g%1").arg(i + 1), 1 + i % 3, QStringLiteral("Section %1").arg(i + 1), i + 1, i / 2 });
    m_toc->adoptStructuredOutline(sections);
}

void ReadingHelper::useStandIn(const QStringList &pieces, int pauseMs, bool stall)
{
    m_pieces = pieces;
    m_pauseMs = pauseMs;
    m_stall = stall;
    m_settings->setProvider(TranslationStandIn::provider(TranslationStandIn::Dialect::Anthropic));
    m_settings->setModel(QStringLiteral("stand-in"));
    m_settings->setBaseUrl(m_server.url(QStringLiteral("/")).toString());
    m_settings->setApiKey(QStringLiteral("key"));
}

void ReadingHelper::unconfigure()
{
    // Provider, model and base URL keep what useStandIn() gave them.
    m_settings->setApiKey(QString());
}

bool ReadingHelper::refusePageReads()
{
    const QString folder = AtomicJsonFile::cacheDirectory(QLatin1StringView("vision"));
    QFile inTheWay(folder);
    // The folder has to go first, since a file cannot be created where a folder of that name
    // stands. Page reads stored earlier are lost with it.
    return QDir(folder).removeRecursively() && inTheWay.open(QIODevice::WriteOnly);
}

bool ReadingHelper::keepPageReads()
{
    // Without a file in the way the removal fails, so this returns false and makes no folder.
    return QFile::remove(AtomicJsonFile::cacheDirectory(QLatin1StringView("vision")))
        && QDir().mkpath(AtomicJsonFile::cacheDirectory(QLatin1StringView("vision")));
}

void ReadingHelper::shoot(QObject *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("VELLORA_SHOT_DIR");
    if (auto *quickWindow = qobject_cast<QQuickWindow *>(window); quickWindow && !folder.isEmpty())
        quickWindow->grabWindow().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}
