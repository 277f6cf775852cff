#pragma once

#include "core/livenotice.h"
#include "llm/llmclientholder.h"
#include "llm/llmtypes.h"
#include "paper/block.h"
#include "paper/splitwait.h"
#include "reading/paragraphjob.h"
#include "reading/translationcache.h"
#include "tasks/tasktypes.h"

#include <QAbstractListModel>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class BlockListModel;
class LlmClient;
class LlmReply;
class PaperController;
class Settings;
class SnippetModel;
class TaskManager;
class UnsavedWork;

// Translates the open paper paragraph by paragraph with a language model.
// A run over a paper is a task of the task queue; its paragraphs become jobs
// in one queue shared by every paper, sent as streamed requests while fewer
// than the translation concurrency are in flight, the next one taken from
// the paper with the fewest requests under way. Streamed text grows the
// paragraph's row as it arrives, finished paragraphs go to the paper's
// translation cache, and a paper's cached translations come back when its
// rows are shown. A run goes on when another paper is opened, into that
// paper's own cache. Selected passages are translated into the snippet model.
class TranslationService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(int doneCount READ doneCount NOTIFY progressChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY progressChanged)
    Q_PROPERTY(int failedCount READ failedCount NOTIFY progressChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(int backgroundPapers READ backgroundPapers NOTIFY progressChanged)
    Q_PROPERTY(QString defaultSystemPrompt READ defaultSystemPrompt CONSTANT)
    Q_PROPERTY(QAbstractListModel *snippets READ snippets CONSTANT)

public:
    enum class RunMode { Untranslated = 0, All = 1, Failed = 2 };

    TranslationService(Settings *settings, PaperController *paper, QObject *parent = nullptr);
    ~TranslationService() override;

    bool isBusy() const;
    int doneCount() const { return countRows({ 3 }); }
    int totalCount() const { return countRows({ 1, 2, 3, 4 }); }
    int failedCount() const { return countRows({ 4 }); }
    QString lastError() const { return m_lastError; }
    // A word to the reader about the open paper's saved translations, kept
    // while the paper is open; empty for none.
    QString notice() const { return m_notice.text(); }
    Q_INVOKABLE void dismissNotice() { m_notice.clear(); }
    int backgroundPapers() const;
    QString defaultSystemPrompt() const;
    QAbstractListModel *snippets() const;

    // Keeps the task queue and registers the resumer of translate tasks.
    void setTasks(TaskManager *tasks);
    // Drops the paper's queued and running paragraphs; its task ends as Canceled.
    void cancelPaper(const QString &paperId);
    // The open paper's cache, for paper sharing.
    TranslationCache *cache() { return &m_cache; }
    // Where every cache of the service reports translations no file takes.
    void setUnsavedWork(UnsavedWork *unsaved);
    // The account now reading: a translation belongs to the account it was
    // asked for under, and the rows show the reader's own. Work another
    // account asked for ends; what it finished stays that account's.
    void setReader(const QString &account);

    // Fewer than one character in five is a letter, or nothing but white space.
    static bool isSkippable(const QString &text);
    // Those texts, and every equation whatever its letters: a formula sent to
    // a model comes back rewritten, not translated.
    static bool isSkippable(const Block &block);

public Q_SLOTS:
    void translateAll();
    void retranslateAll();
    void retryFailed();
    int translatedParagraphs() const { return countRows({ 3 }); }
    // Idle or failed paragraphs that a run would send: the ones a run skips on
    // purpose stay idle until then, but are no work left to do.
    int untranslatedParagraphs() const;
    void cancel();
    void translateBlock(int row);
    int translateSelection(const QString &text, int page);
    int translateSelection(const QString &text);
    void closeSnippet(int id);
    void closeAllSnippets();
    void refreshFromCache();
    // Writes every cache's pending translations now; start-up calls it at quit.
    void flushCaches();
    // The open paper's paragraphs that the cache has a translation for under
    // the current labels, a member's standing in where the reader has none:
    // what the rows show once the cache is put back. ownOnly: those showing
    // the reader's own.
    int paragraphsWithCachedTranslation(bool ownOnly = false) const;

Q_SIGNALS:
    void busyChanged();
    void progressChanged();
    void lastErrorChanged();
    void noticeChanged();
    void translationCacheReady(const QString &paperId);

private:
    struct Labels
    {
        QString model;
        QString promptHash;
        QString lang;
    };

    // Runs. anew: the paragraphs (block ids) a run of mode All translates
    // anew, besides those that are not translated.
    void startRun(RunMode mode, const QSet<int> &anew = {});
    void beginRun(RunMode mode, const QString &paperId);
    // Queues a run's paragraphs: the failed ones again, or those the mode asks for.
    void queueRun(RunMode mode, const QString &paperId, const QSet<int> &anew);
    int countWork(RunMode mode, const QSet<int> &anew = {}) const;
    QSet<int> blockIds() const;
    // A row no run sends: status skipped, its own text as its translation.
    void markSkipped(int row);
    // Empties the rows of those paragraphs.
    void clearTranslations(const QSet<int> &blockIds);
    void queueParagraphs(const QString &paperId);
    void queueFailed(const QString &paperId);
    Tasks::Resumption resume(const QJsonObject &object);
    void countJobResult(const QString &paperId, bool failed);
    // The paper's cache wrote what it held: the paragraphs its run translated
    // anew leave what a resume of the run takes up.
    void onCacheWritten(const QString &paperId);
    void finishRun(const QString &paperId, bool ok, const QString &text);
    void markRunCanceled(const QString &paperId);
    // Ends the runs and drops the jobs of every account but the one reading.
    void endOtherAccountsWork();

    // Jobs
    ParagraphJob makeJob(int row, const Labels &labels) const;
    void enqueue(const ParagraphJob &job);
    // Queues the row's paragraph and marks the row queued; false when the
    // row gives no job.
    bool queueRow(int row, const Labels &labels);
    void pumpJobs();
    ParagraphJob pickJob();
    void dispatchJob(ParagraphJob job);
    void onJobChunk(LlmReply *reply, const QString &chunk);
    void onJobEnded(LlmReply *reply, bool ok, const QString &message);
    // Drops the paper's queued and in-flight jobs, or only those `which`
    // picks; answers the number dropped.
    int cancelJobs(const QString &paperId, const std::function<bool(const ParagraphJob &)> &which = {});
    bool hasWork(const QString &paperId) const { return m_workPerPaper.value(paperId) > 0; }
    bool hasQueuedJob(const QString &paperId, int blockId) const;
    void countWorkChange(const QString &paperId, int queued, int inFlight);

    // Paper changes and the caches
    void onBlocksChanged();
    void restoreFromCache();
    std::optional<RestoredTranslation> cachedTranslation(const Block &block, const Labels &labels,
        const QHash<QString, TranslationCache::SharedTranslation> &shared) const;
    void rebindJobs();
    // Drops the jobs of paragraphs the reader changed; a run goes on with
    // the changed paragraphs queued anew.
    void dropStaleJobs(const QString &paperId);
    TranslationCache *cacheFor(const QString &paperId);
    void dropBackgroundCache(const QString &paperId);

    // Selections
    int findParagraphForSelection(const QString &selection, int page) const;
    void syncSnippetsForRow(int row);
    void failSnippetsForRow(int row, const QString &error);
    void translateSnippetAlone(int id, const QString &text);
    void onSnippetEnded(LlmReply *reply, bool ok, const QString &message, const QString &source, const Labels &labels);

    // Helpers
    Labels currentLabels() const;
    QString effectiveSystemPrompt() const;
    LlmRequest requestFor(const QString &text) const;
    void watchReply(LlmReply *reply, std::function<void(const QString &)> onChunk,
        std::function<void(bool, const QString &)> onEnd);
    void refreshClient();
    QString openPaperId() const;
    int countRows(std::initializer_list<int> statuses) const;
    void setLastError(const QString &text);
    void reportDamagedCache();
    void reportHeldWorkSetAside();
    void reportUnreadCache(const QString &paperId, const QString &error);
    // A cache's translations did not reach its file: the open paper's are
    // told beside its paragraphs for as long as that lasts, another's once.
    void reportTrouble(TranslationCache *cache, const QString &paperId);
    // The word beside the open paper's paragraphs about its saved translations.
    QString cacheNotice() const;
    static QString troubleText(const HeldWork::Trouble &trouble);
    void watchCache(TranslationCache *cache);
    void announceBusy();
    void discardReply(LlmReply *reply, bool abort);

    QPointer<Settings> m_settings;
    QPointer<PaperController> m_paper;
    QPointer<BlockListModel> m_rows;
    QPointer<TaskManager> m_tasks;
    LlmClientHolder m_holder;
    QPointer<LlmClient> m_client;
    TranslationCache m_cache;
    QHash<QString, TranslationCache *> m_backgroundCaches;
    QString m_reader;
    QList<ParagraphJob> m_queue;
    QHash<LlmReply *, ParagraphJob> m_inFlight;
    int m_inFlightCount = 0;
    QHash<QString, int> m_inFlightPerPaper;
    QHash<QString, int> m_workPerPaper; // queued and in flight
    int m_concurrency = 2;
    QMap<QString, PaperRun> m_runs;
    // A run that begins while the paper is split again waits for the
    // paragraphs the split gives.
    SplitWait m_splitWait;
    // The open paper's paragraphs as the last change of them left them,
    // block id to text: what a mend changed is told from it.
    QString m_seenPaperId;
    QHash<int, QString> m_seenTexts;
    QString m_lastError;
    LiveNotice m_notice;
    // Why the open paper's file could not be read when it opened, or since.
    QString m_unreadError;
    QPointer<UnsavedWork> m_unsaved;
    bool m_announcedBusy = false;
    SnippetModel *m_snippets;
    QHash<LlmReply *, int> m_snippetReplies;
};
