// The paper side of TranslationService: following the open paper, putting
// its cached translations back, re-binding jobs to rows after edits, and the
// caches of papers that go on translating in the background.

#include "core/activitymarks.h"
#include "core/settings.h"
#include "paper/blocklistmodel.h"
#include "reading/translationservice.h"
#include "tasks/taskmanager.h"

#include <QSet>

void TranslationService::onBlocksChanged()
{
    const QString open = openPaperId();
    if (open != m_cache.paperId()) {
        closeAllSnippets();
        dropBackgroundCache(open);
        m_notice.clear();
        m_unreadError.clear();
    }
    m_cache.setPaper(open);
    if (!m_cache.paperId().isEmpty())
        Q_EMIT translationCacheReady(m_cache.paperId());
    restoreFromCache();
    rebindJobs();
    m_seenPaperId = open;
    m_seenTexts.clear();
    for (int row = 0; m_rows && row < m_rows->rowCount(); ++row)
        m_seenTexts.insert(m_rows->blockAt(row)->id, m_rows->blockAt(row)->text);
    Q_EMIT progressChanged();
    announceBusy();
}

void TranslationService::restoreFromCache()
{
    ScopedMark mark("putting this paper's translations back");
    if (!m_settings || !m_rows || m_cache.paperId().isEmpty())
        return;
    const Labels labels = currentLabels();
    const QHash<QString, TranslationCache::SharedTranslation> shared
        = m_cache.sharedByParagraph(labels.promptHash, labels.lang);
    QList<RestoredTranslation> restored;
    bool anyTranslated = false;
    for (int row = 0; row < m_rows->rowCount(); ++row) {
        const Block *b = m_rows->blockAt(row);
        const bool translated = b->translationStatus == Block::Translated;
        anyTranslated = anyTranslated || translated;
        // A shared translation shown already is credited anew once its
        // author can be told; the reader's own stays as it is.
        if (translated && b->translationOrigin.isEmpty())
            continue;
        std::optional<RestoredTranslation> cached = cachedTranslation(*b, labels, shared);
        if (translated
            && (!cached || cached->text != b->translation
                || (cached->origin == b->translationOrigin && cached->unattributed == b->translationUnattributed)))
            continue;
        if (cached) {
            cached->row = row;
            restored.append(*cached);
        }
    }
    m_rows->restoreTranslations(restored);
    if (anyTranslated || !restored.isEmpty())
        Q_EMIT progressChanged();
}

int TranslationService::paragraphsWithCachedTranslation(bool ownOnly) const
{
    if (!m_settings || !m_rows || m_cache.paperId().isEmpty())
        return 0;
    const Labels labels = currentLabels();
    const QHash<QString, TranslationCache::SharedTranslation> shared
        = m_cache.sharedByParagraph(labels.promptHash, labels.lang);
    int count = 0;
    for (int row = 0; row < m_rows->rowCount(); ++row) {
        const std::optional<RestoredTranslation> cached = cachedTranslation(*m_rows->blockAt(row), labels, shared);
        if (cached && (!ownOnly || cached->origin.isEmpty()))
            ++count;
    }
    return count;
}

std::optional<RestoredTranslation> TranslationService::cachedTranslation(
    const Block &b, const Labels &labels, const QHash<QString, TranslationCache::SharedTranslation> &shared) const
{
    // Equations are never translated: a cached or shared translation of one
    // is not put back either.
    if (isSkippable(b))
        return std::nullopt;
    const QString text = m_cache.lookup(b.id, b.text, labels.model, labels.promptHash, labels.lang);
    if (!text.isEmpty())
        return RestoredTranslation { -1, text,
            m_cache.contributorOf(b.id, b.text, labels.model, labels.promptHash, labels.lang),
            m_cache.isUnattributed(b.id, b.text, labels.model, labels.promptHash, labels.lang) };
    // Where the reader has nothing under their own labels, a member's
    // translation of the same text and language stands in, made with
    // whichever model: a viewer rarely uses the owner's.
    const auto standIn = shared.constFind(TranslationCache::paragraphKey(b.id, b.text));
    if (standIn == shared.cend())
        return std::nullopt;
    return RestoredTranslation { -1, standIn->text, standIn->contributor, standIn->unattributed };
}

void TranslationService::rebindJobs()
{
    const QString open = openPaperId();
    QHash<int, int> rowOfBlock;
    const int rowCount = m_rows ? m_rows->rowCount() : 0;
    for (int row = 0; row < rowCount; ++row)
        rowOfBlock.insert(m_rows->blockAt(row)->id, row);

    // Jobs find their rows by block id first: a paragraph removed or split
    // above them has moved them, and a cancel below must reach the rows they
    // are on now, not the ones they were on.
    const auto rebind
        = [&](ParagraphJob &job) { job.row = job.paperId == open ? rowOfBlock.value(job.blockId, -1) : -1; };
    for (ParagraphJob &job : m_queue)
        rebind(job);
    for (ParagraphJob &job : m_inFlight)
        rebind(job);

    if (rowCount > 0 && !open.isEmpty() && hasWork(open))
        dropStaleJobs(open);

    if (!m_rows)
        return;
    for (const ParagraphJob &job : std::as_const(m_inFlight)) {
        if (job.row < 0)
            continue;
        m_rows->setTranslationStatus(job.row, Block::Translating, QString());
        if (!job.text.isEmpty())
            m_rows->setTranslation(job.row, job.text);
    }
    for (const ParagraphJob &job : std::as_const(m_queue)) {
        if (job.row >= 0)
            m_rows->setTranslationStatus(job.row, Block::Queued, QString());
    }
}

void TranslationService::dropStaleJobs(const QString &paperId)
{
    // An answer for a paragraph that was joined, split or edited meanwhile
    // no longer fits it and is not written; those for the paragraphs left as
    // they were still land.
    const int dropped = cancelJobs(
        paperId, [&](const ParagraphJob &job) { return job.row < 0 || m_rows->blockAt(job.row)->text != job.source; });
    const auto run = m_runs.find(paperId);
    if (dropped == 0 || run == m_runs.end())
        return;
    int queued = 0;
    if (m_seenPaperId == paperId) {
        const Labels labels = currentLabels();
        for (int row = 0; row < m_rows->rowCount(); ++row) {
            const Block *b = m_rows->blockAt(row);
            const auto seen = m_seenTexts.constFind(b->id);
            const bool changed = seen == m_seenTexts.cend() || *seen != b->text;
            if (!changed || b->translationStatus != Block::Idle || isSkippable(*b) || hasQueuedJob(paperId, b->id))
                continue;
            if (queueRow(row, labels))
                ++queued;
        }
    }
    run->total = std::max(run->done, run->total - dropped + queued);
    if (m_tasks)
        m_tasks->setProgress(run->taskId, run->done, run->total);
    if (!hasWork(paperId)) {
        finishRun(paperId, true, QString());
        return;
    }
    announceBusy();
    pumpJobs();
}

TranslationCache *TranslationService::cacheFor(const QString &paperId)
{
    if (paperId.isEmpty())
        return nullptr;
    if (m_cache.paperId() == paperId)
        return &m_cache;
    TranslationCache *&cache = m_backgroundCaches[paperId];
    if (!cache) {
        cache = new TranslationCache(this);
        cache->setReader(m_reader);
        watchCache(cache);
        cache->setPaper(paperId);
        // Entries the main cache could not write when it left this paper.
        cache->takeLeftoversFrom(m_cache, paperId);
    }
    return cache;
}

void TranslationService::setReader(const QString &account)
{
    if (account == m_reader)
        return;
    m_reader = account;
    for (TranslationCache *cache : std::as_const(m_backgroundCaches))
        cache->setReader(account);
    m_cache.setReader(account);
    endOtherAccountsWork();
    if (!m_settings || !m_rows || m_cache.paperId().isEmpty())
        return;
    // The rows show the reader's own translations, and none of another
    // account's: neither what it translated nor what failed for it.
    const Labels labels = currentLabels();
    const QHash<QString, TranslationCache::SharedTranslation> shared
        = m_cache.sharedByParagraph(labels.promptHash, labels.lang);
    for (int row = 0; row < m_rows->rowCount(); ++row) {
        const Block *b = m_rows->blockAt(row);
        if (b->translationStatus == Block::Failed) {
            m_rows->setTranslation(row, QString());
            m_rows->setTranslationStatus(row, Block::Idle, QString());
            continue;
        }
        if (b->translationStatus != Block::Translated)
            continue;
        const std::optional<RestoredTranslation> cached = cachedTranslation(*b, labels, shared);
        if (!cached || cached->text != b->translation) {
            m_rows->setTranslation(row, QString());
            m_rows->setTranslationStatus(row, Block::Idle, QString());
        }
    }
    restoreFromCache();
    Q_EMIT progressChanged();
}

void TranslationService::endOtherAccountsWork()
{
    // Work asked for while no account was known is the account's that reads
    // now, as the caches take up what was made meanwhile.
    for (ParagraphJob &job : m_queue) {
        if (job.account.isEmpty())
            job.account = m_reader;
    }
    for (ParagraphJob &job : m_inFlight) {
        if (job.account.isEmpty())
            job.account = m_reader;
    }
    for (PaperRun &run : m_runs) {
        if (run.account.isEmpty())
            run.account = m_reader;
    }
    // Another account's run ends here: what it translated stays in that
    // account's entries, and nothing more of it lands, in the rows or in the
    // files, while another reads.
    QSet<QString> papers;
    for (const ParagraphJob &job : std::as_const(m_queue)) {
        if (job.account != m_reader)
            papers.insert(job.paperId);
    }
    for (const ParagraphJob &job : std::as_const(m_inFlight)) {
        if (job.account != m_reader)
            papers.insert(job.paperId);
    }
    for (auto it = m_runs.cbegin(); it != m_runs.cend(); ++it) {
        if (it->account != m_reader)
            papers.insert(it.key());
    }
    for (const QString &paperId : std::as_const(papers)) {
        const auto run = m_runs.constFind(paperId);
        if (run != m_runs.cend() && run->account != m_reader)
            markRunCanceled(paperId);
        cancelJobs(paperId, [this](const ParagraphJob &job) { return job.account != m_reader; });
    }
}

void TranslationService::dropBackgroundCache(const QString &paperId)
{
    TranslationCache *cache = m_backgroundCaches.take(paperId);
    if (!cache)
        return;
    cache->setPaper(QString());
    // A failed write must not go with the object: the main cache keeps trying.
    m_cache.takeLeftoversFrom(*cache);
    cache->deleteLater();
}
