/*
 * Translates the paragraphs of the open paper and keeps its rows, its saved translations and the
 * task list in step. startRun() submits a task whose start callback leads through beginRun() to
 * queueRun(); without a task manager it calls queueRun() directly. The queue functions then mark
 * rows, queue jobs and call pumpJobs(). m_runs ties a paper id to its task until the run is
 * finished or canceled. Work is counted by paper id, so a paper that is no longer open can still
 * have some. Signals from the caches come back as notices, error texts and updates of the resume
 * record.
 */
#include "reading/translationservice.h"

#include "core/activitymarks.h"
#include "core/messagetext.h"
#include "core/paperid.h"
#include "core/settings.h"
#include "core/unsavedwork.h"
#include "llm/llmclient.h"
#include "llm/llmreply.h"
#include "paper/blocklistmodel.h"
#include "paper/papercontroller.h"
#include "reading/shortsha256.h"
#include "reading/snippetmodel.h"
#include "reading/translationprompt.h"
#include "tasks/taskmanager.h"

#include <QDir>
#include <QJsonArray>
#include <QTimer>

#include <algorithm>

namespace {

using namespace Qt::StringLiterals;

// A free function has no tr() of its own; going through the class puts the text in the service's
// translation context.
QString notConfiguredText()
{
    return TranslationService::tr("LLM is not configured. Open Settings to add a model and API key.");
}

QString notLoadedText()
{
    return TranslationService::tr("The paper's paragraphs are no longer loaded.");
}

// How a resume object names a run's mode: "all" stands for "translate what is
// missing", as earlier versions wrote it for every run but a retry.
const auto ModeKey = "mode"_L1;
const auto ModeAll = "all"_L1;
const auto ModeAnew = "retranslate"_L1;
const auto ModeFailed = "failed"_L1;
// Holds the block ids that a retranslating run still has to do; the other modes do not write it.
const auto LeftKey = "left"_L1;

// A QSet has no fixed order, so the ids are sorted to make equal sets give equal arrays: {7, 2, 5}
// becomes [2, 5, 7].
QJsonArray sortedArray(const QSet<int> &ids)
{
    QList<int> sorted(ids.cbegin(), ids.cend());
    std::sort(sorted.begin(), sorted.end());
    QJsonArray array;
    for (const int id : std::as_const(sorted))
        array.append(id);
    return array;
}

} // namespace

TranslationService::TranslationService(Settings *settings, PaperController *paper, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_paper(paper)
    , m_rows(paper ? paper->blocks() : nullptr)
    , m_holder(settings, this, true)
    , m_splitWait(paper, SplitWait::NoBound)
    , m_notice(settings)
    , m_snippets(new SnippetModel(this))
{
    connect(&m_notice, &LiveNotice::changed, this, &TranslationService::noticeChanged);
    watchCache(&m_cache);
    if (paper)
        connect(paper, &PaperController::blocksChanged, this, &TranslationService::onBlocksChanged);
    if (settings) {
        const int concurrency = settings->translationConcurrency();
        // The handler reads the setting again and compares it with m_concurrency, so a signal
        // without a real change does not pump the queue. The fallback of 2 covers settings that
        // are already gone.
        connect(settings, &Settings::translationConcurrencyChanged, this, [this] {
            const int value = m_settings ? m_settings->translationConcurrency() : 2;
            if (value == m_concurrency)
                return;
            m_concurrency = value;
            pumpJobs();
        });
        if (concurrency != m_concurrency) {
            m_concurrency = concurrency;
            pumpJobs();
        }
        // New labels may find translations the old ones did not: the rows
        // take them at once, not at the next opening of the paper.
        for (auto changed : { &Settings::modelChanged, &Settings::translationConfigChanged,
                 &Settings::targetLangChanged, &Settings::translationPromptChanged })
            connect(settings, changed, this, &TranslationService::refreshFromCache);
    }
    if (m_rows)
        connect(m_rows, &BlockListModel::blocksMutated, m_snippets, &SnippetModel::detachParagraphs);
}

// discardReply() disconnects each reply before aborting it, so no handler can change these maps
// while the loops walk them.
TranslationService::~TranslationService()
{
    // Replies still under way must not call back into a half-destroyed service.
    for (auto it = m_inFlight.cbegin(); it != m_inFlight.cend(); ++it)
        discardReply(it.key(), true);
    for (auto it = m_snippetReplies.cbegin(); it != m_snippetReplies.cend(); ++it)
        discardReply(it.key(), true);
    // The caches write what is still due when they go (a finished paragraph is a paid request).
}

// Speaks of the open paper only; work for other papers is counted by backgroundPapers().
bool TranslationService::isBusy() const
{
    const QString open = openPaperId();
    return !open.isEmpty() && hasWork(open);
}

// Entries that have dropped to zero do not count. With A open and work of A: 3, B: 2, C: 0, the
// result is 1.
int TranslationService::backgroundPapers() const
{
    const QString open = openPaperId();
    int count = 0;
    for (auto it = m_workPerPaper.cbegin(); it != m_workPerPaper.cend(); ++it) {
        if (it.value() > 0 && it.key() != open)
            ++count;
    }
    return count;
}

QString TranslationService::defaultSystemPrompt() const
{
    return TranslationPrompt::builtIn();
}

QAbstractListModel *TranslationService::snippets() const
{
    return m_snippets;
}

void TranslationService::setTasks(TaskManager *tasks)
{
    m_tasks = tasks;
    if (!tasks)
        return;
    // The task manager keeps this callback and may call it after the service is gone; the guarded
    // pointer then makes it answer NotNow.
    QPointer<TranslationService> self(this);
    tasks->registerResumer(Tasks::Kind::Translate,
        [self](const QJsonObject &object) { return self ? self->resume(object) : Tasks::Resumption::NotNow; });
}

void TranslationService::cancelPaper(const QString &paperId)
{
    cancelJobs(paperId);
    markRunCanceled(paperId);
}

// Text is skipped when fewer than one in five of its characters are letters. Of 20 characters, 3
// letters give 15 < 20 and are skipped, while 4 give 20 < 20, which is false, and are translated.
// Spaces count towards the size, as the text is trimmed only for the blank test.
bool TranslationService::isSkippable(const QString &text)
{
    if (text.trimmed().isEmpty())
        return true;
    qsizetype letters = 0;
    for (const QChar c : text) {
        if (c.isLetter())
            ++letters;
    }
    return letters * 5 < text.size();
}

// An equation is skipped however many letters it holds.
bool TranslationService::isSkippable(const Block &block)
{
    return block.kind == Block::Equation || isSkippable(block.text);
}

void TranslationService::translateAll()
{
    startRun(RunMode::Untranslated);
}

// Passes the id of every block, so that rows already translated are counted as work and cleared
// too.
void TranslationService::retranslateAll()
{
    startRun(RunMode::All, blockIds());
}

void TranslationService::retryFailed()
{
    startRun(RunMode::Failed);
}

void TranslationService::cancel()
{
    const QString open = openPaperId();
    cancelJobs(open);
    markRunCanceled(open);
}

// Queues a single paragraph without making a task or an entry in m_runs. A row that is already
// translated passes the checks and can be sent again; one that is queued or being translated is
// turned away.
void TranslationService::translateBlock(int row)
{
    if (!m_settings || !m_rows || row < 0 || row >= m_rows->rowCount())
        return;
    const Block *b = m_rows->blockAt(row);
    if (!b)
        return;
    if (!m_settings->isConfigured()) {
        setLastError(notConfiguredText());
        return;
    }
    refreshClient();
    if (isSkippable(*b)) {
        markSkipped(row);
        return;
    }
    if (b->translationStatus == Block::Queued || b->translationStatus == Block::Translating)
        return;
    const ParagraphJob job = makeJob(row, currentLabels());
    if (job.isEmpty() || hasQueuedJob(job.paperId, job.blockId))
        return;
    // The row is marked Queued before pumpJobs() runs. The other way round, the mark could
    // overwrite the status of a job that starts at once.
    enqueue(job);
    m_rows->setTranslationStatus(row, Block::Queued, QString());
    setLastError(QString());
    Q_EMIT progressChanged();
    announceBusy();
    pumpJobs();
}

// Held back only by work for the open paper, whose rows would be the ones affected; work in the
// background does not matter.
void TranslationService::refreshFromCache()
{
    if (!isBusy())
        restoreFromCache();
}

void TranslationService::setUnsavedWork(UnsavedWork *unsaved)
{
    // Kept as well as passed on, because watchCache() hands it to caches that are created later.
    m_unsaved = unsaved;
    m_cache.setUnsavedWork(unsaved);
    for (TranslationCache *cache : std::as_const(m_backgroundCaches))
        cache->setUnsavedWork(unsaved);
}

void TranslationService::watchCache(TranslationCache *cache)
{
    // Queued: said while the paper opens, the word would go with the banner
    // that the opened paper clears.
    connect(
        cache, &TranslationCache::damagedFileKept, this, &TranslationService::reportDamagedCache, Qt::QueuedConnection);
    connect(cache, &TranslationCache::heldWorkSetAside, this, &TranslationService::reportHeldWorkSetAside,
        Qt::QueuedConnection);
    connect(
        cache, &TranslationCache::fileLeftUnread, this, &TranslationService::reportUnreadCache, Qt::QueuedConnection);
    connect(
        cache, &TranslationCache::saveTrouble, this,
        [this, cache](const QString &paperId) { reportTrouble(cache, paperId); }, Qt::QueuedConnection);
    // Unlike the connections above, this one is not forced through the event loop: within one
    // thread the handler runs during the signal, while the cache still names the paper it is
    // about.
    connect(cache, &TranslationCache::contentChanged, this, [this, cache] { onCacheWritten(cache->paperId()); });
    if (m_unsaved)
        cache->setUnsavedWork(m_unsaved);
}

void TranslationService::flushCaches()
{
    m_cache.flush();
    for (TranslationCache *cache : std::as_const(m_backgroundCaches))
        cache->flush();
}

// ---- Runs ----

void TranslationService::startRun(RunMode mode, const QSet<int> &anew)
{
    if (!m_rows)
        return;
    const QString paperId = openPaperId();
    // Without a task manager or a paper id the run goes straight to the queue and gets no entry in
    // m_runs; countJobResult() and finishRun() then find nothing and return.
    if (m_tasks && !paperId.isEmpty()) {
        TaskSpec spec;
        spec.kind = Tasks::Kind::Translate;
        spec.title = mode == RunMode::Untranslated ? tr("Translate")
            : mode == RunMode::All                 ? tr("Retranslate")
                                                   : tr("Retry failed paragraphs");
        spec.paperId = paperId;
        spec.paperTitle = m_paper ? m_paper->fileName() : QString();
        // Counted before any row is changed; this becomes the total against which progress is
        // measured.
        spec.steps = countWork(mode, anew);
        const QUrl source = m_paper ? m_paper->pdfSource() : QUrl();
        spec.resume = QJsonObject {
            { "paperId"_L1, paperId },
            { "path"_L1, source.isLocalFile() ? source.toLocalFile() : QString() },
            { ModeKey,
                mode == RunMode::Failed    ? ModeFailed
                    : mode == RunMode::All ? ModeAnew
                                           : ModeAll },
        };
        // Only this mode needs the ids. The other two can tell from the status of the rows what is
        // left, but a row to be translated anew may look finished.
        if (mode == RunMode::All)
            spec.resume.insert(LeftKey, sortedArray(anew));
        QPointer<TranslationService> self(this);
        // The start callback may run inside submit(), before the entry below is in m_runs. The
        // zero timer puts beginRun() off to the next turn of the event loop, when it can find the
        // run.
        const QString taskId = m_tasks->submit(
            spec,
            [self, mode, paperId] {
                if (self)
                    QTimer::singleShot(0, self, [self, mode, paperId] { self->beginRun(mode, paperId); });
            },
            [self, paperId] {
                if (!self)
                    return;
                // The run is dropped before its jobs are canceled, so nothing that follows from
                // the canceling can report to a task that is already being stopped.
                self->m_runs.remove(paperId);
                self->cancelJobs(paperId);
            });
        // An empty id means that no task was made, so no run is recorded. The ids to translate
        // anew are stored as what is left, and beginRun() reads them from there.
        if (!taskId.isEmpty())
            m_runs.insert(
                paperId, PaperRun { taskId, m_reader, spec.steps, 0, 0, mode == RunMode::All, anew, {}, spec.resume });
        return;
    }
    queueRun(mode, paperId, anew);
}

void TranslationService::beginRun(RunMode mode, const QString &paperId)
{
    const auto run = m_runs.constFind(paperId);
    // The task may have been canceled between its start and this turn of the event loop; the run
    // is then gone and nothing must be queued.
    if (run == m_runs.cend())
        return;
    // A task can wait while the reader opens another paper or the account changes. The rows would
    // then belong to something else, so the run is canceled.
    if (paperId != openPaperId() || run->account != m_reader) {
        markRunCanceled(paperId);
        return;
    }
    if (m_splitWait.isSplitting()) {
        // During the wait the run may be canceled or replaced by a new one for the same paper.
        // Comparing task ids lets only the original go on; a missing entry gives an empty id,
        // which does not match. beginRun() then repeats its checks of paper and account.
        m_splitWait.hold([this, mode, paperId, taskId = run->taskId](bool) {
            if (m_runs.value(paperId).taskId == taskId)
                beginRun(mode, paperId);
        });
        return;
    }
    queueRun(mode, paperId, run->left);
}

void TranslationService::queueRun(RunMode mode, const QString &paperId, const QSet<int> &anew)
{
    if (mode == RunMode::Failed) {
        queueFailed(paperId);
        return;
    }
    // Cleared rows are Idle, so from here on translating anew is the same as translating what is
    // missing.
    if (mode == RunMode::All)
        clearTranslations(anew);
    queueParagraphs(paperId);
}

// Uses the same tests as the queue functions, so that the total fits the jobs they make. For an
// equation, two Translated rows, one Idle and one Failed, the count is 2 for Untranslated, 1 for
// Failed, and 4 for All with every id in the set.
int TranslationService::countWork(RunMode mode, const QSet<int> &anew) const
{
    if (!m_rows)
        return 0;
    int count = 0;
    for (int row = 0; row < m_rows->rowCount(); ++row) {
        const Block *b = m_rows->blockAt(row);
        if (isSkippable(*b))
            continue;
        if (mode == RunMode::Failed) {
            count += b->translationStatus == Block::Failed ? 1 : 0;
            continue;
        }
        if (b->translationStatus == Block::Translated && !(mode == RunMode::All && anew.contains(b->id)))
            continue;
        ++count;
    }
    return count;
}

QSet<int> TranslationService::blockIds() const
{
    QSet<int> ids;
    for (int row = 0; m_rows && row < m_rows->rowCount(); ++row)
        ids.insert(m_rows->blockAt(row)->id);
    return ids;
}

// The source text is put in the place of the translation, so the row is not left blank. It is
// copied before the model is changed, so it does not depend on the block afterwards.
void TranslationService::markSkipped(int row)
{
    const QString text = m_rows->blockAt(row)->text;
    m_rows->setTranslationStatus(row, Block::Skipped, QString());
    m_rows->setTranslation(row, text);
}

// Idle rows are passed over, as they have nothing to clear. This changes the rows only; it does
// not remove anything from the cache.
void TranslationService::clearTranslations(const QSet<int> &blockIds)
{
    if (!m_rows)
        return;
    for (int row = 0; row < m_rows->rowCount(); ++row) {
        const Block *b = m_rows->blockAt(row);
        if (b->translationStatus == Block::Idle || !blockIds.contains(b->id))
            continue;
        m_rows->setTranslation(row, QString());
        m_rows->setTranslationStatus(row, Block::Idle, QString());
    }
}

void TranslationService::queueParagraphs(const QString &paperId)
{
    if (!m_settings || !m_rows) {
        finishRun(paperId, false, notLoadedText());
        return;
    }
    if (!m_settings->isConfigured()) {
        // Must come before finishRun(), which passes m_lastError on as the reason for the task's
        // failure.
        setLastError(notConfiguredText());
        finishRun(paperId, false, m_lastError);
        return;
    }
    refreshClient();
    if (paperId.isEmpty() || paperId != openPaperId()) {
        markRunCanceled(paperId);
        return;
    }
    // Jobs left from an earlier request are dropped first, since the loop below queues every
    // paragraph that is still untranslated and would otherwise double them.
    cancelJobs(paperId);

    // Read once for the whole loop, so all jobs of the run carry the same model, prompt and
    // language.
    const Labels labels = currentLabels();
    for (int row = 0; row < m_rows->rowCount(); ++row) {
        const Block *b = m_rows->blockAt(row);
        if (isSkippable(*b)) {
            markSkipped(row);
            continue;
        }
        if (b->translationStatus == Block::Translated)
            continue;
        queueRow(row, labels);
    }
    setLastError(QString());
    Q_EMIT progressChanged();
    // When every row was skipped or already translated there is no job whose end could close the
    // run, so it is finished here as a success.
    if (hasWork(paperId)) {
        announceBusy();
        pumpJobs();
    } else {
        finishRun(paperId, true, QString());
    }
}

// Looks only at Failed rows and, unlike queueParagraphs(), leaves jobs that are already queued for
// the paper alone.
void TranslationService::queueFailed(const QString &paperId)
{
    if (!m_rows) {
        finishRun(paperId, false, notLoadedText());
        return;
    }
    if (!m_settings || !m_settings->isConfigured()) {
        setLastError(notConfiguredText());
        finishRun(paperId, false, m_lastError);
        return;
    }
    refreshClient();
    if (paperId.isEmpty() || paperId != openPaperId()) {
        markRunCanceled(paperId);
        return;
    }
    const Labels labels = currentLabels();
    int queued = 0;
    bool skipped = false;
    for (int row = 0; row < m_rows->rowCount(); ++row) {
        const Block *b = m_rows->blockAt(row);
        if (b->translationStatus != Block::Failed)
            continue;
        // Failed rows are looked at again: an equation or a blank row is never
        // sent, whatever its status says.
        if (isSkippable(*b)) {
            markSkipped(row);
            skipped = true;
            continue;
        }
        if (queueRow(row, labels))
            ++queued;
    }
    if (queued > 0) {
        Q_EMIT progressChanged();
        announceBusy();
        pumpJobs();
    } else {
        // Rows that were merely marked as skipped still change the counts, so this is announced
        // even though nothing was queued.
        if (skipped)
            Q_EMIT progressChanged();
        finishRun(paperId, true, QString());
    }
}

Tasks::Resumption TranslationService::resume(const QJsonObject &object)
{
    const QString paperId = object.value("paperId"_L1).toString();
    if (!isValidPaperId(paperId) || paperId != openPaperId())
        return Tasks::Resumption::NotNow;
    const QString modeName = object.value(ModeKey).toString();
    // A missing or unknown mode is taken as "translate what is missing", which leaves finished
    // translations alone.
    const RunMode mode = modeName == ModeFailed ? RunMode::Failed
        : modeName == ModeAnew                  ? RunMode::All
                                                : RunMode::Untranslated;
    // The resume offer made when the paper's cache is ready comes before its
    // rows; the one that follows the rows is taken up.
    if (!m_rows || m_rows->rowCount() == 0)
        return Tasks::Resumption::NotNow;
    // What a run that translates anew had not done; ids the paper no longer
    // has are no work.
    QSet<int> anew;
    if (mode == RunMode::All) {
        const QSet<int> ids = blockIds();
        // With [2, 5, 9] saved and block 9 no longer in the paper, the set becomes {2, 5}. Values
        // that are not numbers are ignored.
        for (const QJsonValue &value : object.value(LeftKey).toArray()) {
            if (value.isDouble() && ids.contains(value.toInt()))
                anew.insert(value.toInt());
        }
    }
    // The rows hold the translations saved for this model, prompt and
    // language: a run that ended just before the program did is done.
    if (countWork(mode == RunMode::All ? RunMode::All : RunMode::Untranslated, anew) == 0)
        return Tasks::Resumption::AlreadyDone;
    // The test above counts a retry as if it were a plain run, so untranslated rows keep it from
    // being called done. Here its own mode counts: with no Failed rows the result is 0 and the
    // retry is not started.
    if (!m_settings || !m_settings->isConfigured() || countWork(mode, anew) < 1)
        return Tasks::Resumption::NotNow;
    // Passes on only the ids still left, so the new task's total and resume record start from
    // there.
    startRun(mode, anew);
    return Tasks::Resumption::Resumed;
}

// A failed paragraph counts as done too, so progress reaches the total even when some fail.
void TranslationService::countJobResult(const QString &paperId, bool failed)
{
    const auto it = m_runs.find(paperId);
    if (it == m_runs.end())
        return;
    if (failed)
        ++it->failed;
    ++it->done;
    // translateBlock() can add a job that the total did not include. With a total of 3, a fourth
    // result would make 4, which is brought back to 3.
    if (it->total > 0 && it->done > it->total)
        it->done = it->total;
    if (m_tasks)
        m_tasks->setProgress(it->taskId, it->done, it->total);
}

// Ids leave the resume record only once their translations are written, so an interruption repeats
// work rather than losing it. With {2, 5, 9} left and 5 just written, the record becomes [2, 9].
// The exchange empties the waiting set as it is read.
void TranslationService::onCacheWritten(const QString &paperId)
{
    const auto it = m_runs.find(paperId);
    if (it == m_runs.end() || !it->anew || it->unwritten.isEmpty())
        return;
    it->left -= std::exchange(it->unwritten, {});
    it->resume.insert(LeftKey, sortedArray(it->left));
    if (m_tasks)
        m_tasks->setResume(it->taskId, it->resume);
}

void TranslationService::finishRun(const QString &paperId, bool ok, const QString &text)
{
    const auto it = m_runs.find(paperId);
    if (it == m_runs.end())
        return;
    // Copied and erased before the task manager is told, so anything it calls back finds the run
    // already gone. A second call for the same paper does nothing.
    const PaperRun run = *it;
    m_runs.erase(it);
    if (!m_tasks)
        return;
    // A run that got to its end still counts as failed if any paragraph did; the number of them
    // replaces the given text.
    if (ok && run.failed > 0)
        m_tasks->finish(run.taskId, false, tr("%n paragraph(s) could not be translated", nullptr, run.failed));
    else
        m_tasks->finish(run.taskId, ok, text);
}

void TranslationService::markRunCanceled(const QString &paperId)
{
    const auto it = m_runs.find(paperId);
    if (it == m_runs.end())
        return;
    // Taken out first, because erasing the entry destroys the string it holds.
    const QString taskId = it->taskId;
    m_runs.erase(it);
    if (m_tasks)
        m_tasks->markCanceled(taskId);
}

// ---- Helpers ----

TranslationService::Labels TranslationService::currentLabels() const
{
    if (!m_settings)
        return { QString(), shortSha256(effectiveSystemPrompt()), QString() };
    // The hash covers the prompt after the language name is filled in, so editing the prompt gives
    // a different label.
    return { m_settings->translationModelInUse(), shortSha256(effectiveSystemPrompt()), m_settings->targetLang() };
}

QString TranslationService::effectiveSystemPrompt() const
{
    // Without settings, the two empty strings lead to the built-in prompt and Simplified Chinese.
    return m_settings ? TranslationPrompt::effective(m_settings->translationPrompt(), m_settings->targetLang())
                      : TranslationPrompt::effective(QString(), QString());
}

LlmRequest TranslationService::requestFor(const QString &text) const
{
    LlmRequest request;
    request.system = effectiveSystemPrompt();
    request.messages.append(LlmMessage { u"user"_s, text, {}, {} });
    request.temperature = m_settings ? m_settings->temperature() : 0.2;
    request.maxTokens = m_settings ? m_settings->maxTokens() : 4096;
    request.stream = true;
    return request;
}

// The connections use this object as their receiver, so the disconnect in discardReply() silences
// all three at once.
void TranslationService::watchReply(
    LlmReply *reply, std::function<void(const QString &)> onChunk, std::function<void(bool, const QString &)> onEnd)
{
    connect(reply, &LlmReply::chunkReceived, this, std::move(onChunk));
    connect(reply, &LlmReply::finished, this, [onEnd] { onEnd(true, QString()); });
    connect(reply, &LlmReply::errorOccurred, this, [onEnd](const QString &message) { onEnd(false, message); });
    // A client may end a reply inside send() (no key, no model), before anyone
    // listened: hand that end over on the next turn of the event loop, so the
    // job does not stay in flight for ever.
    if (reply->isDone()) {
        // The outcome is read now, while the reply certainly exists; the guard drops the call if
        // the reply is deleted before the next turn.
        QPointer<LlmReply> guard(reply);
        const bool ok = reply->error().isEmpty();
        const QString message = reply->error();
        QTimer::singleShot(0, this, [guard, onEnd, ok, message] {
            if (guard)
                onEnd(ok, message);
        });
    }
}

void TranslationService::refreshClient()
{
    m_client = m_holder.get();
}

QString TranslationService::openPaperId() const
{
    return m_paper ? m_paper->paperId() : QString();
}

// Rows that are queued or being translated are not counted here, whereas countWork() does include
// them.
int TranslationService::untranslatedParagraphs() const
{
    if (!m_rows)
        return 0;
    int count = 0;
    for (int row = 0; row < m_rows->rowCount(); ++row) {
        const Block *b = m_rows->blockAt(row);
        if ((b->translationStatus == Block::Idle || b->translationStatus == Block::Failed) && !isSkippable(*b))
            ++count;
    }
    return count;
}

int TranslationService::countRows(std::initializer_list<int> statuses) const
{
    if (!m_rows)
        return 0;
    int count = 0;
    for (int row = 0; row < m_rows->rowCount(); ++row) {
        const int status = m_rows->blockAt(row)->translationStatus;
        if (std::find(statuses.begin(), statuses.end(), status) != statuses.end())
            ++count;
    }
    return count;
}

void TranslationService::reportDamagedCache()
{
    setLastError(tr("The saved translations of a paper could not be read, so they start afresh. A copy of the "
                    "damaged file is kept next to it with a .corrupt suffix."));
}

void TranslationService::reportHeldWorkSetAside()
{
    setLastError(tr("Translations waiting beside a paper's saved ones could not be read, so that waiting work was "
                    "set aside next to it with a .corrupt suffix. The paper's saved translations are kept."));
}

void TranslationService::reportUnreadCache(const QString &paperId, const QString &error)
{
    // Every write of the paper's translations reads the file first, and
    // while it cannot, what is made meanwhile waits beside it until it can.
    // Of the open paper, the reader is told beside its paragraphs for as
    // long as it stays open.
    if (!paperId.isEmpty() && paperId == m_cache.paperId()) {
        // Only the error is stored; cacheNotice() builds the sentence whenever the notice is read.
        m_unreadError = error;
        m_notice.set([this] { return cacheNotice(); });
        return;
    }
    setLastError(tr("The saved translations of a paper could not be read from %1 (%2). They are left as they are; "
                    "translations made now are kept beside that file and join it once the file can be read again.")
                     .arg(QDir::toNativeSeparators(m_cache.pathOf(paperId)), MessageText::clause(error)));
}

void TranslationService::reportTrouble(TranslationCache *cache, const QString &paperId)
{
    // The signal arrives through the event loop, so the cache may have moved on to another paper
    // by now; its trouble would then be the wrong one to report.
    if (paperId.isEmpty() || cache->paperId() != paperId)
        return;
    if (cache == &m_cache) {
        // Composed when read: it follows the cache as it saves again, and the
        // interface language.
        if (m_notice.isSet())
            m_notice.refresh();
        else
            m_notice.set([this] { return cacheNotice(); });
        return;
    }
    // For a background paper the text is said once as the last error. An empty text means there is
    // no trouble now, and it must not wipe out an error already shown.
    const QString said = troubleText(cache->trouble());
    if (!said.isEmpty())
        setLastError(said);
}

QString TranslationService::troubleText(const HeldWork::Trouble &trouble)
{
    return trouble.said(
        tr("Translations could not be saved to %1 (%2). They are kept beside that file and join it once it "
           "can be written again."),
        tr("Translations could not be saved to %1 (%2), nor beside it. They are kept only while the app "
           "runs: make that folder writable again before you quit."),
        tr("Translations waiting to join this paper's saved ones could not be read from %1 (%2). That file "
           "is left as it is; translations made now are kept beside it and join the saved ones after it, once "
           "it can be read again."));
}

// Trouble with saving goes before the unread file, as it describes the present state of the cache.
// With neither, the result is empty.
QString TranslationService::cacheNotice() const
{
    const QString trouble = troubleText(m_cache.trouble());
    if (!trouble.isEmpty() || m_unreadError.isEmpty())
        return trouble;
    return tr("The saved translations of this paper could not be read from %1 (%2). They are left as they are; "
              "translations made now are kept beside that file and join it once the file can be read again.")
        .arg(QDir::toNativeSeparators(m_cache.filePath()), MessageText::clause(m_unreadError));
}

// Setting the same text again sends no signal, so callers need not check first.
void TranslationService::setLastError(const QString &text)
{
    if (text == m_lastError)
        return;
    m_lastError = text;
    Q_EMIT lastErrorChanged();
}

// m_announcedBusy is what listeners were last told, so this can be called after any change of work
// or paper and signals only a real switch.
void TranslationService::announceBusy()
{
    const bool busy = isBusy();
    if (busy == m_announcedBusy)
        return;
    m_announcedBusy = busy;
    Q_EMIT busyChanged();
}

void TranslationService::discardReply(LlmReply *reply, bool abort)
{
    if (!reply)
        return;
    // Disconnecting comes first, as abort() may itself end the reply and would otherwise call the
    // job's handlers. The reply is deleted later because this may run inside one of its own
    // signals.
    disconnect(reply, nullptr, this, nullptr);
    if (abort)
        reply->abort();
    reply->deleteLater();
}
