#include "papersource.h"

#include "core/paperid.h"
#include "library/librarydb.h"
#include "library/librarymodel.h"
#include "library/projectcontroller.h"
#include "paper/blockcache.h"
#include "paper/blocklistmodel.h"
#include "paper/papercontroller.h"
#include "paper/paragraphsplitter.h"
#include "sharing/filesyncservice.h"
#include "sharing/payloadcodec.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace {

// Runs on the global thread pool: touches no service, only its own document.
PaperSource::Extraction extractPaper(quint64 request, const QString &paperId, const QString &path)
{
    PaperSource::Extraction result;
    result.request = request;
    // A synced local path may name any file; only the item's own paper is read.
    if (paperIdForFile(path) != paperId) {
        result.otherPaper = true;
        return result;
    }
    result.blocks = ParagraphSplitter::extractFile(path, QString(), ParagraphSplitter::BatchPauseMs).blocks;
    return result;
}

} // namespace

PaperSource::PaperSource(
    LibraryDb *db, LibraryModel *library, ProjectController *projects, FileSyncService *files, QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_library(library)
    , m_projects(projects)
    , m_files(files)
{
    connect(&m_watcher, &QFutureWatcher<Extraction>::finished, this, &PaperSource::onExtractionFinished);
}

PaperSource::~PaperSource()
{
    m_stopped = true;
    m_watcher.disconnect(this);
    m_watcher.waitForFinished();
}

void PaperSource::fetch(const QString &itemId)
{
    ++m_request;
    m_itemId = itemId;
    m_paperId.clear();
    m_title.clear();
    m_stopped = false;
    step();
}

void PaperSource::cancel()
{
    ++m_request;
    m_stopped = true;
}

void PaperSource::step()
{
    const QVariantMap fields = m_library ? m_library->itemFields(m_itemId) : QVariantMap();
    m_paperId = fields.value(u"paperId"_s).toString();
    m_title = fields.value(u"title"_s).toString();
    const QString localPath = fields.value(u"localPath"_s).toString();

    if (m_paperId.isEmpty()) {
        fail(tr("This library entry has no PDF attached."));
        return;
    }
    // The id becomes a file name in the caches; a synced item may carry anything.
    if (!isValidPaperId(m_paperId)) {
        fail(tr("This library entry's paper id is not valid, so its PDF cannot be read."));
        return;
    }
    if (serveFromCache() || adoptSharedSplit(m_paperId))
        return;
    const quint64 request = m_request;
    Q_EMIT progress(m_itemId, tr("fetching the PDF"));
    // The listener may have cancelled or moved on meanwhile.
    if (request == m_request)
        fetchFile(localPath);
}

void PaperSource::setOpenPaper(PaperController *paper)
{
    m_openPaper = paper;
}

BlockList PaperSource::shownBlocks(const QString &paperId) const
{
    if (paperId.isEmpty())
        return {};
    if (m_openPaper && m_openPaper->paperId() == paperId)
        return m_openPaper->blocks()->blocks();
    BlockCache cache;
    cache.switchTo(paperId);
    return cache.isLoaded() ? cache.blocks() : BlockList();
}

bool PaperSource::serveFromCache()
{
    BlockCache cache;
    cache.switchTo(m_paperId);
    if (!cache.isLoaded() || cache.blocks().isEmpty())
        return false;
    Q_EMIT ready(m_itemId, m_paperId, m_title, cache.blocks());
    return true;
}

bool PaperSource::adoptSharedSplit(const QString &paperId)
{
    const QString projectId = m_projects ? m_projects->currentId() : QString();
    if (projectId.isEmpty() || !m_db)
        return false;
    const QList<PaperDataIndexRow> rows = m_db->paperDataIndex(projectId, paperId, u"blocks"_s);
    for (const PaperDataIndexRow &row : rows) {
        SyncObject object;
        if (!m_db->getObject(projectId, row.objectId, object) || object.deleted)
            continue;
        const QJsonObject payload = decodePayload(object.data);
        if (payload.isEmpty())
            continue;
        BlockCache cache;
        cache.switchTo(paperId);
        if (cache.adoptShared(payload, row.author, row.authorEmail, row.updatedAt) && !cache.blocks().isEmpty()) {
            Q_EMIT ready(m_itemId, m_paperId, m_title, cache.blocks());
            return true;
        }
    }
    return false;
}

void PaperSource::fetchFile(const QString &localPath)
{
    if (!m_files) {
        fail(tr("The PDF could not be fetched."));
        return;
    }
    const quint64 request = m_request;
    const QPointer<PaperSource> self(this);
    m_fromLocalPath = !localPath.isEmpty();
    m_files->ensureLocalFile(m_itemId, localPath, [self, request](bool ok, const QString &path, const QString &error) {
        if (!self || self->m_stopped || self->m_request != request)
            return;
        if (ok)
            self->extractFrom(path);
        else
            self->fail(error.isEmpty() ? tr("The PDF could not be fetched.") : error);
    });
}

void PaperSource::extractFrom(const QString &path)
{
    if (!QFileInfo(path).isFile()) {
        fail(tr("The PDF is not where the library says it is."));
        return;
    }
    const quint64 request = m_request;
    Q_EMIT progress(m_itemId, tr("reading the PDF"));
    if (request != m_request)
        return;
    m_watcher.setFuture(QtConcurrent::run(extractPaper, request, m_paperId, path));
}

void PaperSource::onExtractionFinished()
{
    const QFuture<Extraction> future = m_watcher.future();
    if (m_stopped || future.resultCount() == 0)
        return;
    const Extraction result = future.result();
    if (result.request != m_request)
        return;
    if (result.otherPaper) {
        // The item's own local path named another file: try the project's copy.
        if (m_fromLocalPath) {
            fetchFile(QString());
            return;
        }
        fail(tr("The PDF found for this library entry is a different paper."));
        return;
    }
    if (result.blocks.isEmpty()) {
        fail(tr("Nothing could be extracted from this PDF — it may be a scan with no text layer."));
        return;
    }
    BlockCache cache;
    cache.switchTo(m_paperId);
    // While the PDF was read, the reader may have opened the paper and saved
    // a split of their own, mended or with paragraphs hidden, or a shared
    // one was taken in: the saved split is the one kept and served. The
    // fresh one is written only where none is saved, and never over a file
    // that cannot be read now.
    if (!cache.isLoaded() || cache.blocks().isEmpty()) {
        cache.setBlocks(result.blocks);
        cache.flush();
    }
    Q_EMIT ready(m_itemId, m_paperId, m_title, cache.blocks());
}

void PaperSource::fail(const QString &reason)
{
    if (!m_stopped)
        Q_EMIT failed(m_itemId, reason);
}
