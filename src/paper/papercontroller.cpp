#include "paper/papercontroller.h"

#include "core/activitymarks.h"
#include "core/messagetext.h"
#include "core/paperid.h"
#include "core/pdfsourcechangescope.h"
#include "core/settings.h"
#include "paper/blockcache.h"
#include "paper/extractionexport.h"
#include "paper/pagerender.h"
#include "paper/paragraphsplitter.h"
#include "paper/pdftextlines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPdfDocument>
#include <QThreadPool>
#include <QTimer>

#include <utility>

namespace {

const QString LastUrlKey = QStringLiteral("paper/lastUrl");

} // namespace

PaperController::PaperController(Settings *settings, QObject *parent)
    : QObject(parent)
    , m_cache(new BlockCache(this))
    , m_notice(settings)
{
    connect(&m_notice, &LiveNotice::changed, this, &PaperController::noticeChanged);
    connect(m_cache, &BlockCache::saveTrouble, this, &PaperController::showSaveTrouble);
    // The notice of an unread split says whether paragraphs are shown.
    connect(this, &PaperController::blocksChanged, &m_notice, &LiveNotice::refresh);
    connect(&m_model, &BlockListModel::blocksMutated, this, &PaperController::blocksChanged);
    connect(&m_model, &BlockListModel::blocksMutated, this, [this] {
        m_edited = true;
        storeSplit(m_model.blocks());
    });
    connect(&m_model, &BlockListModel::blockMetaChanged, this,
        [this] { storeSplit(m_model.blocks(), Change::Visibility); });
    connect(&m_extractionWatcher, &QFutureWatcherBase::finished, this, &PaperController::onExtractionFinished);
    connect(&m_openingWatcher, &QFutureWatcherBase::finished, this, &PaperController::onOpeningFinished);
    connect(&m_exportWatcher, &QFutureWatcherBase::finished, this, [this] {
        // The reason follows a sentence of the window's own, so it is one too.
        const QString error = m_exportWatcher.future().resultCount() > 0 ? m_exportWatcher.result() : QString();
        Q_EMIT extractedTextExported(error.isEmpty(), MessageText::sentence(error));
    });
}

PaperController::~PaperController()
{
    // A paragraph edit still inside the cache's debounce is the reader's
    // work: write it before the program ends.
    m_cache->flush();
    if (m_extractionWatcher.isRunning()) {
        m_extractionWatcher.cancel();
        m_extractionWatcher.waitForFinished();
    }
    m_preparedRun.cancel();
    m_preparedRun.waitForFinished();
    m_exportWatcher.waitForFinished();
    m_openingWatcher.waitForFinished();
}

QString PaperController::fileName() const
{
    if (m_pdfSource.isLocalFile())
        return QFileInfo(m_pdfSource.toLocalFile()).fileName();
    return m_pdfSource.fileName(QUrl::FullyDecoded);
}

void PaperController::setStatus(Status status, const QString &message)
{
    if (status == m_status && message == m_errorString)
        return;
    m_status = status;
    m_errorString = message;
    Q_EMIT statusChanged();
}

void PaperController::setExtracting(bool on)
{
    if (on == m_extracting)
        return;
    m_extracting = on;
    Q_EMIT extractingChanged();
}

void PaperController::dismissNotice()
{
    m_notice.clear();
    m_troubleSaid = false;
}

void PaperController::showSaveTrouble()
{
    if (m_cache->trouble().kind == HeldWork::Trouble::Kind::None) {
        // Saved after all: the word no longer holds.
        if (std::exchange(m_troubleSaid, false))
            m_notice.clear();
        return;
    }
    m_troubleSaid = true;
    m_notice.set([this] { return troubleText(m_cache->trouble()); });
}

QString PaperController::troubleText(const HeldWork::Trouble &trouble)
{
    return trouble.said(
        tr("The paragraphs of this paper could not be saved to %1 (%2). They are kept beside that file, and join it "
           "once it can be written again."),
        tr("The paragraphs of this paper could not be saved to %1 (%2), nor beside it. They are kept only while the "
           "app runs: make that folder writable again before you quit."),
        tr("Paragraphs waiting to join this paper's saved ones could not be read from %1 (%2). That file is left as "
           "it is; changes made now are kept beside it and join the saved paragraphs after it, once it can be read "
           "again."));
}

void PaperController::storeSplit(const QList<Block> &blocks, Change change)
{
    if (m_standIn)
        return;
    if (change == Change::Visibility)
        m_cache->updateBlocks(blocks, m_shownFrom);
    else
        m_cache->setBlocks(blocks, m_shownFrom);
    m_shownFrom = m_cache->generation();
}

void PaperController::emptyModel()
{
    m_model.clear();
}

bool PaperController::extractionRunning() const
{
    return m_extractionWatcher.isRunning() && !m_extractionWatcher.isCanceled();
}

void PaperController::openPdf(const QUrl &requested)
{
    ScopedMark mark("opening a paper");
    QUrl url = requested;
    const QString scheme = url.scheme().toLower();
    if (!url.isLocalFile() && scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        const QString text = url.toString();
        if (!text.isEmpty() && QFileInfo(text).isFile())
            url = QUrl::fromLocalFile(text);
    }
    if (url == m_pdfSource && m_status == Ready)
        return;
    if (m_extractionWatcher.isRunning())
        m_extractionWatcher.cancel();

    m_pdfSource = url;
    m_pdfPassword.clear();
    if (url.isLocalFile())
        m_settings.setValue(LastUrlKey, url);
    else
        m_settings.remove(LastUrlKey);
    m_blocksBeforeRebuild.clear();
    {
        ScopedMark viewer("handing the new PDF to the viewer");
        const PdfSourceChangeScope sourceChange;
        Q_EMIT pdfSourceChanged();
        Q_EMIT pdfPasswordChanged();
    }
    emptyModel();
    Q_EMIT blocksChanged();
    load();
}

void PaperController::load()
{
    ++m_openRequest;
    if (m_pdfSource.isEmpty()) {
        setStatus(Empty, QString());
        return;
    }
    ScopedMark mark("loading the PDF and its paragraphs");
    // Work started for the paper being left, still waiting for its turn,
    // must not take the paper that is loading for its own.
    m_paperId.clear();
    m_standIn = false;
    m_notice.clear();
    m_troubleSaid = false;
    setStatus(Loading, QString());
    // Nothing reads the paper being left while the next one loads.
    releaseDocument();
    // The split being read must not miss a write still waiting for the
    // paper it belongs to.
    m_cache->flush();
    m_openingWatcher.setFuture(PaperOpening::start(
        m_openRequest, m_pdfSource, m_pdfPassword, m_pdfSource.isLocalFile() ? m_cache->directory() : QString()));
}

void PaperController::releaseDocument()
{
    if (!m_document)
        return;
    const std::shared_ptr<QPdfDocument> left = std::exchange(m_document, nullptr);
    Q_EMIT documentChanged();
    // Its readers have let go of it. Closing it waits on the PDF library's
    // lock, which a paper being opened or a page being drawn on the pool can
    // hold for long, so it is closed there; its last owner frees it there too.
    left->moveToThread(nullptr);
    QThreadPool::globalInstance()->start([left] { left->close(); });
}

void PaperController::onOpeningFinished()
{
    const QFuture<PaperOpening> future = m_openingWatcher.future();
    if (future.resultCount() == 0)
        return;
    const PaperOpening opening = future.result();
    // An opening the reader has left (another paper, a new password, a
    // closed tab) is dropped whole, with its document.
    if (opening.request != m_openRequest || opening.source != m_pdfSource || m_status != Loading)
        return;
    ScopedMark mark("loading the PDF and its paragraphs");
    if (opening.error == QPdfDocument::Error::IncorrectPassword) {
        Q_EMIT passwordRequired();
        return;
    }
    if (opening.error != QPdfDocument::Error::None) {
        // The log names the file, not its folder: the log is handed over.
        qWarning("Paper: cannot open %s: %s (error %d)", qUtf8Printable(QFileInfo(opening.path).fileName()),
            qUtf8Printable(ParagraphSplitter::loadErrorString(opening.error)), int(opening.error));
        setStatus(Error, ParagraphSplitter::loadErrorString(opening.error));
        return;
    }

    // It comes bound to no thread; its readers are on this one. The paper
    // left gave its own back as this one started loading.
    opening.document->moveToThread(thread());
    m_document = opening.document;
    Q_EMIT documentChanged();

    m_paperId = opening.paperId;
    m_edited = false;
    m_rebuildRequested = false;
    if (m_cache->beginSwitch(m_paperId))
        m_cache->finishSwitch(m_paperId, opening.cache);
    // The page goes on screen first and the paragraphs follow in a turn of
    // their own: building the rows in sight right after the viewer took the
    // new document held the window for both at once. A paper left
    // meanwhile takes its paragraphs with it.
    QTimer::singleShot(0, this, [this, request = m_openRequest] {
        if (request == m_openRequest && m_status == Loading)
            publishOpenedPaper();
    });
}

void PaperController::publishOpenedPaper()
{
    if (!m_paperId.isEmpty())
        Q_EMIT paperCacheReady(m_paperId);
    // What the cache holds now is what the rows show, or what a split made
    // on opening is made from.
    m_shownFrom = m_cache->generation();
    if (m_cache->isLoaded() && !m_cache->blocks().isEmpty()) {
        takePreparedRun(QString());
        m_model.setBlocks(m_cache->blocks());
        Q_EMIT blocksChanged();
        setStatus(Ready, QString());
        return;
    }
    if (const QString unread = m_cache->unreadError(); !unread.isEmpty()) {
        // The reader's split, mended and with paragraphs hidden, may be in
        // the file: a fresh split may be shown, but never takes its place.
        m_standIn = true;
        m_troubleSaid = false;
        m_notice.set([this, file = QDir::toNativeSeparators(m_cache->filePath()),
                         reason = MessageText::clause(unread)] {
            // It says what the list shows: nothing yet, or a fresh split.
            if (m_model.rowCount() == 0)
                return tr("The saved paragraphs of this paper could not be read from %1 (%2). They are left as they "
                          "are, and none are shown. Segmenting the paper shows a fresh split, which is neither saved "
                          "nor shared, so changes made to it are not kept; translations made meanwhile are kept and "
                          "shared.")
                    .arg(file, reason);
            return tr("The saved paragraphs of this paper could not be read from %1 (%2). They are left as they are; "
                      "the paragraphs shown are a fresh split, which is neither saved nor shared, so changes made to "
                      "it are not kept. Translations made meanwhile are kept and shared.")
                .arg(file, reason);
        });
    }
    emptyModel();
    Q_EMIT blocksChanged();
    setStatus(Ready, QString());
    if (m_autoSegment)
        startAsyncExtraction();
}

void PaperController::setPassword(const QString &password)
{
    if (password == m_pdfPassword) {
        // The same rejected password again: ask once more instead of
        // leaving the paper waiting for a password nobody is asked for.
        if (m_status == Loading && !m_pdfSource.isEmpty())
            Q_EMIT passwordRequired();
        return;
    }
    m_pdfPassword = password;
    Q_EMIT pdfPasswordChanged();
    load();
}

void PaperController::clear()
{
    ++m_openRequest;
    releaseDocument();
    emptyModel();
    m_cache->switchTo(QString());
    m_standIn = false;
    m_notice.clear();
    m_troubleSaid = false;
    m_pdfSource = QUrl();
    m_pdfPassword.clear();
    m_paperId.clear();
    m_blocksBeforeRebuild.clear();
    m_settings.remove(LastUrlKey);
    setStatus(Empty, QString());
    {
        const PdfSourceChangeScope sourceChange;
        Q_EMIT pdfSourceChanged();
    }
    Q_EMIT pdfPasswordChanged();
    Q_EMIT blocksChanged();
    if (!m_currentSelection.isEmpty() || m_currentSelectionPage != -1) {
        m_currentSelection.clear();
        m_currentSelectionPage = -1;
        Q_EMIT currentSelectionChanged();
    }
}

void PaperController::restoreLast()
{
    const QUrl url = m_settings.value(LastUrlKey).toUrl();
    if (url.isEmpty())
        return;
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) {
        m_settings.remove(LastUrlKey);
        return;
    }
    openPdf(url);
}

void PaperController::setCurrentSelection(const QString &text, int page)
{
    if (text == m_currentSelection && page == m_currentSelectionPage)
        return;
    m_currentSelection = text;
    m_currentSelectionPage = page;
    Q_EMIT currentSelectionChanged();
}

void PaperController::startAsyncExtraction()
{
    if (!m_pdfSource.isLocalFile()) {
        PdfTextDocument document;
        document.load(m_pdfSource.toString(), m_pdfPassword);
        const QList<Block> list = ParagraphSplitter::extract(document, 0, {});
        storeSplit(list);
        m_model.setBlocks(list);
        Q_EMIT blocksChanged();
        Q_EMIT autoExtracted();
        return;
    }
    m_extractionPaperId = m_paperId;
    setExtracting(true);
    const QString path = m_pdfSource.toLocalFile();
    QFuture<ParagraphSplitter::FileResult> run = takePreparedRun(m_pdfPassword.isEmpty() ? path : QString());
    if (!run.isValid())
        run = ParagraphSplitter::extractFileAsync(
            path, m_pdfPassword, ParagraphSplitter::OpenPaperPauseMs, m_splitPool);
    m_extractionWatcher.setFuture(run);
}

void PaperController::prepareLastPaper()
{
    if (!m_autoSegment || m_preparedRun.isValid())
        return;
    const QUrl url = m_settings.value(LastUrlKey).toUrl();
    if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile())
        return;
    const QString path = url.toLocalFile();
    // The id is memoised, so opening the paper later does not hash it again.
    const QString paperId = paperIdForFile(path);
    if (paperId.isEmpty() || QFileInfo::exists(m_cache->directory() + u'/' + paperId + QLatin1String(".json")))
        return;
    m_preparedPath = path;
    m_preparedRun = ParagraphSplitter::extractFileAsync(path, QString(), ParagraphSplitter::OpenPaperPauseMs);
}

QFuture<ParagraphSplitter::FileResult> PaperController::takePreparedRun(const QString &path)
{
    QFuture<ParagraphSplitter::FileResult> run;
    std::swap(run, m_preparedRun);
    const bool matches = run.isValid() && !path.isEmpty() && path == m_preparedPath && !run.isCanceled();
    m_preparedPath.clear();
    if (matches)
        return run;
    run.cancel();
    return {};
}

void PaperController::onExtractionFinished()
{
    setExtracting(false);
    const QFuture<ParagraphSplitter::FileResult> future = m_extractionWatcher.future();
    const bool belongsHere = m_status == Ready && m_extractionPaperId == m_paperId;
    QList<Block> list;
    if (!future.isCanceled() && future.resultCount() > 0) {
        const ParagraphSplitter::FileResult result = future.result();
        // The page view may show a file that the text engine cannot read;
        // the empty paragraph list then has its reason in the launch log.
        if (belongsHere && !result.errorString.isEmpty())
            qWarning("Paper: the paragraph splitter cannot open %s: %s", qUtf8Printable(fileName()),
                qUtf8Printable(result.errorString));
        list = result.blocks;
    }

    const bool applicable = belongsHere && (m_rebuildRequested || (!m_edited && m_model.rowCount() == 0));
    if (!applicable || list.isEmpty()) {
        // A re-segmentation that produced nothing gives the old split back.
        if (belongsHere && m_rebuildRequested && !m_blocksBeforeRebuild.isEmpty() && m_model.rowCount() == 0) {
            m_rebuildRequested = false;
            // The reader's own edits stay theirs: no later split replaces them.
            m_edited = m_editedBeforeRebuild;
            m_model.setBlocks(m_blocksBeforeRebuild);
            m_blocksBeforeRebuild.clear();
            Q_EMIT blocksChanged();
        }
        return;
    }
    m_blocksBeforeRebuild.clear();
    storeSplit(list);
    m_model.setBlocks(list);
    Q_EMIT blocksChanged();
    Q_EMIT autoExtracted();
}

void PaperController::rebuildBlocks()
{
    if (m_status != Ready || extractionRunning())
        return;
    // The cached split stays on disk until the new one is accepted, so a
    // re-segmentation that fails or is interrupted loses nothing.
    m_blocksBeforeRebuild = m_model.blocks();
    m_editedBeforeRebuild = m_edited;
    m_edited = false;
    m_rebuildRequested = true;
    emptyModel();
    Q_EMIT blocksChanged();
    startAsyncExtraction();
}

bool PaperController::applyCachedBlocks()
{
    if (m_status != Ready || m_paperId.isEmpty() || !m_cache->isLoaded() || m_cache->blocks().isEmpty() || m_edited
        || m_model.rowCount() > 0 || extractionRunning())
        return false;
    // The saved split was read after all: what is shown now is it.
    m_standIn = false;
    m_notice.clear();
    m_troubleSaid = false;
    m_model.setBlocks(m_cache->blocks());
    m_shownFrom = m_cache->generation();
    Q_EMIT blocksChanged();
    return true;
}

bool PaperController::showCachedBlocks()
{
    if (m_status != Ready || m_paperId.isEmpty() || m_cache->paperId() != m_paperId || m_standIn)
        return false;
    // As when the paper is opened with this split saved, or with none: the
    // split of an account that left is not shown to the next. A split being
    // made for the one that left (a re-segmentation asked for, the split of
    // a paper opened without one) is theirs too: stored once made, it would
    // replace the next reader's own.
    const bool splitting = extractionRunning();
    m_extractionPaperId.clear();
    m_rebuildRequested = false;
    m_blocksBeforeRebuild.clear();
    m_edited = false;
    if (m_cache->blocks().isEmpty())
        emptyModel();
    else
        m_model.setBlocks(m_cache->blocks());
    m_shownFrom = m_cache->generation();
    Q_EMIT blocksChanged();
    // The next reader's own, made as when the paper is opened without one.
    if (splitting && m_cache->blocks().isEmpty() && m_autoSegment)
        startAsyncExtraction();
    return true;
}

PaperController::ShownSplit PaperController::shownSplit() const
{
    return ShownSplit { m_paperId, BlockCache::digest(m_model.blocks()), m_cache->reader() };
}

PaperController::StructuredVerdict PaperController::structuredBlocksVerdict(const ShownSplit &askedOn) const
{
    if (m_status != Ready || askedOn.paperId.isEmpty() || askedOn.paperId != m_paperId
        || m_extractionWatcher.isRunning())
        return StructuredVerdict::OtherPaper;
    if (askedOn.account != m_cache->reader())
        return StructuredVerdict::OtherAccount;
    if (m_edited)
        return StructuredVerdict::Edited;
    // Edited before a reopen or a restart, or taken in from the project
    // meanwhile: what is shown is the reader's, not what the answer is for.
    if (askedOn.digest.isEmpty() || askedOn.digest != BlockCache::digest(m_model.blocks()))
        return StructuredVerdict::Changed;
    if (!m_rebuildRequested) {
        for (const Block &block : m_model.blocks()) {
            if (block.translationStatus != Block::Idle)
                return StructuredVerdict::Translated;
        }
    }
    return StructuredVerdict::Accept;
}

bool PaperController::applyStructuredBlocks(const QString &paperId, const QList<Block> &blocks)
{
    ShownSplit shown = shownSplit();
    shown.paperId = paperId;
    return applyStructuredBlocks(shown, blocks);
}

bool PaperController::applyStructuredBlocks(const ShownSplit &askedOn, const QList<Block> &blocks)
{
    if (structuredBlocksVerdict(askedOn) != StructuredVerdict::Accept)
        return false;
    m_rebuildRequested = false;
    m_blocksBeforeRebuild.clear();
    storeSplit(blocks);
    m_model.setBlocks(blocks);
    Q_EMIT blocksChanged();
    return true;
}

bool PaperController::exportExtractedText(const QUrl &dest)
{
    if (m_status != Ready || m_exportWatcher.isRunning())
        return false;
    // A chooser answers an absolute file URL; anything else (a bare ".txt"
    // from an empty name field) would land in whatever folder the program
    // was started from.
    const QString path = dest.isLocalFile() ? dest.toLocalFile() : dest.toString();
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || QFileInfo(path).completeBaseName().isEmpty())
        return false;
    const QString source = m_pdfSource.isLocalFile() ? m_pdfSource.toLocalFile() : m_pdfSource.toString();
    m_exportWatcher.setFuture(ExtractionExport::writeAsync(source, m_pdfPassword, path));
    return true;
}

QString PaperController::headText(int maxChars) const
{
    QString text;
    const QList<Block> blocks = m_model.blocks();
    for (const Block &block : blocks) {
        if (text.size() >= maxChars)
            break;
        text += block.text;
        text += QLatin1Char('\n');
    }
    return text.left(maxChars);
}

QString PaperController::firstPageEdgeText() const
{
    if (m_status != Ready || !m_document || m_document->pageCount() < 1)
        return {};
    return PdfTextLines::pageEdgeText(m_document.get(), 0);
}

bool PaperController::isCurrentFile(const QString &path) const
{
    if (path.isEmpty() || !m_pdfSource.isLocalFile())
        return false;
    // Items added from the reader or by import record the file as a
    // file:/// URL, others as a plain path.
    const QUrl asUrl(path);
    const QString localPath = asUrl.isLocalFile() ? asUrl.toLocalFile() : path;
    if (localPath.isEmpty())
        return false;
    const QFileInfo given(localPath);
    const QFileInfo open(m_pdfSource.toLocalFile());
    const QString a = given.canonicalFilePath();
    const QString b = open.canonicalFilePath();
    if (!a.isEmpty() && !b.isEmpty())
        return a == b;
    return given.absoluteFilePath() == open.absoluteFilePath();
}

QImage PaperController::renderPage(int page, int width) const
{
    if (m_status != Ready || !m_document || page < 0 || page >= m_document->pageCount())
        return {};
    const QSize size = PageRender::scaledSize(m_document->pagePointSize(page), width);
    return size.isEmpty() ? QImage() : m_document->render(page, size);
}
