#pragma once

#include "core/deferredsettings.h"
#include "core/livenotice.h"
#include "paper/block.h"
#include "paper/blockcache.h"
#include "paper/blocklistmodel.h"
#include "paper/paperopening.h"
#include "paper/paragraphsplitter.h"

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QUrl>

class QPdfDocument;
class QThreadPool;
class Settings;

// The hub of the one open paper: opens the PDF, finds its paper id, shows
// the cached paragraph split or runs the built-in splitter in the
// background, accepts a structured split, and keeps the paragraph cache in
// step with the reader's edits.
class PaperController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl pdfSource READ pdfSource NOTIFY pdfSourceChanged)
    Q_PROPERTY(QString pdfPassword READ pdfPassword NOTIFY pdfPasswordChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY pdfSourceChanged)
    Q_PROPERTY(BlockListModel *blocks READ blocks CONSTANT)
    Q_PROPERTY(int blockCount READ blockCount NOTIFY blocksChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString errorString READ errorString NOTIFY statusChanged)
    Q_PROPERTY(QString paperId READ paperId NOTIFY blocksChanged)
    Q_PROPERTY(QString currentSelection READ currentSelection NOTIFY currentSelectionChanged)
    Q_PROPERTY(int currentSelectionPage READ currentSelectionPage NOTIFY currentSelectionChanged)
    Q_PROPERTY(bool extracting READ isExtracting NOTIFY extractingChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    enum Status { Empty = 0, Loading = 1, Ready = 2, Error = 3 };
    Q_ENUM(Status)

    // With settings, the notice follows a live switch of the interface
    // language.
    explicit PaperController(Settings *settings = nullptr, QObject *parent = nullptr);
    ~PaperController() override;

    // The loaded paper's document: a new object each time a paper has loaded,
    // null while none is (documentChanged).
    QPdfDocument *document() const { return m_document.get(); }
    BlockListModel *blocks() { return &m_model; }
    BlockCache *cache() const { return m_cache; }
    QUrl pdfSource() const { return m_pdfSource; }
    QString pdfPassword() const { return m_pdfPassword; }
    QString fileName() const;
    int blockCount() const { return m_model.rowCount(); }
    Status status() const { return m_status; }
    QString errorString() const { return m_errorString; }
    QString paperId() const { return m_paperId; }
    QString currentSelection() const { return m_currentSelection; }
    int currentSelectionPage() const { return m_currentSelectionPage; }
    bool isExtracting() const { return m_extracting; }
    // A word to the reader about the open paper's saved split; empty for none.
    QString notice() const { return m_notice.text(); }
    // The list shows a split made while the saved one could not be read: it
    // is neither saved nor shared, so it never takes the saved one's place.
    bool isShowingStandIn() const { return m_standIn; }
    bool autoSegment() const { return m_autoSegment; }
    void setAutoSegment(bool on) { m_autoSegment = on; }
    // The pool the built-in splitter runs on; the global one when none.
    void setSplitPool(QThreadPool *pool) { m_splitPool = pool; }

    QImage renderPage(int page, int width) const;

public Q_SLOTS:
    void openPdf(const QUrl &url);
    void setPassword(const QString &password);
    void clear();
    void restoreLast();
    void setCurrentSelection(const QString &text, int page);

public:
    // Starts writing the splitter's diagnostic to `dest` off the GUI thread;
    // false when no export can start. The outcome arrives as extractedTextExported.
    Q_INVOKABLE bool exportExtractedText(const QUrl &dest);
    Q_INVOKABLE QString headText(int maxChars = 6000) const;
    // The lines at the head and foot of the open paper's first page, one a
    // line: the running head and the journal's footer, which the split sets
    // aside as page furniture, often print the paper's own DOI.
    QString firstPageEdgeText() const;
    Q_INVOKABLE bool isCurrentFile(const QString &path) const;
    Q_INVOKABLE bool applyCachedBlocks();
    // The cache took a split in place of the one shown (the reader's own from
    // the project, kept over one made here, which was kept elsewhere; or
    // another account's reader came): the list shows it now, or no split.
    bool showCachedBlocks();
    Q_INVOKABLE void rebuildBlocks();
    // Takes a structured split as asked on the split shown now.
    Q_INVOKABLE bool applyStructuredBlocks(const QString &paperId, const QList<Block> &blocks);
    Q_INVOKABLE void dismissNotice();

    // The split a slow answer is asked on: the paper, its paragraphs as
    // shown (BlockCache::digest) and the account reading them.
    struct ShownSplit
    {
        QString paperId;
        QString digest;
        QString account;
    };
    ShownSplit shownSplit() const;
    // Whether a split made elsewhere (GROBID), asked on `askedOn`, may
    // replace the paragraphs now, and if not, why. It replaces only the
    // split it was asked on, for the account that asked.
    enum class StructuredVerdict { Accept, OtherPaper, OtherAccount, Edited, Changed, Translated };
    StructuredVerdict structuredBlocksVerdict(const ShownSplit &askedOn) const;
    bool applyStructuredBlocks(const ShownSplit &askedOn, const QList<Block> &blocks);

    // What the notice says of a split that is not in its file after a write.
    static QString troubleText(const HeldWork::Trouble &trouble);

Q_SIGNALS:
    void pdfSourceChanged();
    void pdfPasswordChanged();
    void blocksChanged();
    void statusChanged();
    void passwordRequired();
    void paperCacheReady(const QString &paperId);
    void currentSelectionChanged();
    void extractingChanged();
    void autoExtracted();
    // `error` is empty when the file was written.
    void extractedTextExported(bool ok, const QString &error);
    // document() changed: the paper being left let go of its document, or a
    // loaded paper's came, before the paper's cache is announced. Whoever
    // reads the document lets go of the one before here: it is freed on
    // another thread afterwards.
    void documentChanged();
    void noticeChanged();

public:
    // Start-up calls this while the window is still being built: when the
    // last paper will need splitting once it is reopened (automatic
    // splitting on, a local file without a cached split), its split starts
    // on the thread pool now, and opening that paper takes the run over.
    void prepareLastPaper();

private:
    void load();
    // Hands the paper's document back, if one is loaded.
    void releaseDocument();
    void onOpeningFinished();
    // The opened paper's cache is ready: announce it and show its split.
    void publishOpenedPaper();
    void startAsyncExtraction();
    // The run prepareLastPaper started, when it splits `path` without a
    // password; any other run it started is cancelled. Clears it either way.
    QFuture<ParagraphSplitter::FileResult> takePreparedRun(const QString &path);
    void onExtractionFinished();
    void setStatus(Status status, const QString &message);
    void setExtracting(bool on);
    // What a change of the rows shown did: made a split of the reader's
    // own, or switched paragraphs on or off, which keeps whose split it is.
    enum class Change { Split, Visibility };
    // Hands a change made from the rows shown to the cache, unless they
    // stand in for an unread one.
    void storeSplit(const QList<Block> &blocks, Change change = Change::Split);
    // The cache's write met trouble, or its trouble ended.
    void showSaveTrouble();
    void emptyModel();
    bool extractionRunning() const;

    std::shared_ptr<QPdfDocument> m_document;
    BlockListModel m_model;
    BlockCache *m_cache = nullptr;
    QUrl m_pdfSource;
    QString m_pdfPassword;
    QString m_paperId;
    QString m_currentSelection;
    int m_currentSelectionPage = -1;
    bool m_edited = false;
    bool m_standIn = false;
    // The cache's generation the rows shown were taken from or stored as: a
    // split made from them is made from what the cache held then.
    quint64 m_shownFrom = 0;
    // Composed when read: it says what the list shows now, in the language
    // of the moment.
    LiveNotice m_notice;
    // The notice says the cache's trouble.
    bool m_troubleSaid = false;
    bool m_rebuildRequested = false;
    // Whether the split kept in m_blocksBeforeRebuild was edited by hand.
    bool m_editedBeforeRebuild = false;
    // The split shown before a re-segmentation; it comes back when the new
    // split never arrives, so a failed re-segmentation loses nothing.
    QList<Block> m_blocksBeforeRebuild;
    bool m_extracting = false;
    bool m_autoSegment = false;
    QThreadPool *m_splitPool = nullptr;
    QFutureWatcher<ParagraphSplitter::FileResult> m_extractionWatcher;
    QFutureWatcher<QString> m_exportWatcher;
    QFutureWatcher<PaperOpening> m_openingWatcher;
    // Raised by every load and clear, so that the opening of a paper left
    // meanwhile is recognised and dropped, even when it is the same paper.
    quint64 m_openRequest = 0;
    QString m_extractionPaperId;
    QFuture<ParagraphSplitter::FileResult> m_preparedRun;
    QString m_preparedPath;
    Status m_status = Empty;
    QString m_errorString;
    DeferredSettings m_settings;
};
