// The paragraph jobs of TranslationService: one model request a paragraph,
// queued per paper, sent within the concurrency budget, and their answers
// written back to the rows, the caches and the runs they belong to.

#include "reading/translationservice.h"

#include "core/settings.h"
#include "llm/llmclient.h"
#include "llm/llmreply.h"
#include "paper/blocklistmodel.h"
#include "tasks/taskmanager.h"

#include <algorithm>

namespace {

QString noModelText()
{
    return TranslationService::tr("No model is configured. Open Settings to add a model and API key.");
}

} // namespace

// The job is a snapshot: it copies the paragraph's text and the labels, so an answer that arrives
// after an edit or a settings change is still stored under what was really asked. With no open
// paper, or no block at the row, the job comes back unfilled and queueRow turns it away by
// isEmpty.
ParagraphJob TranslationService::makeJob(int row, const Labels &labels) const
{
    ParagraphJob job;
    const QString open = openPaperId();
    const Block *b = m_rows && m_settings ? m_rows->blockAt(row) : nullptr;
    if (!b || open.isEmpty())
        return job;
    job.paperId = open;
    job.blockId = b->id;
    job.source = b->text;
    job.model = labels.model;
    job.promptHash = labels.promptHash;
    job.lang = labels.lang;
    job.account = m_reader;
    job.row = row;
    return job;
}

void TranslationService::enqueue(const ParagraphJob &job)
{
    m_queue.append(job);
    countWorkChange(job.paperId, 1, 0);
}

// Takes changes, not totals. Queueing passes (1, 0) and makes the work 1; dispatching passes (-1,
// 1), which leaves the work at 1 and raises the paper's requests to 1; the end passes (0, -1) and
// both reach 0. Entries at zero are removed, so the two hashes hold only papers that have
// something under way.
void TranslationService::countWorkChange(const QString &paperId, int queued, int inFlight)
{
    int &work = m_workPerPaper[paperId];
    work += queued + inFlight;
    if (work <= 0)
        m_workPerPaper.remove(paperId);
    if (inFlight != 0) {
        int &flying = m_inFlightPerPaper[paperId];
        flying += inFlight;
        if (flying <= 0)
            m_inFlightPerPaper.remove(paperId);
    }
}

bool TranslationService::queueRow(int row, const Labels &labels)
{
    const ParagraphJob job = makeJob(row, labels);
    if (job.isEmpty())
        return false;
    enqueue(job);
    m_rows->setTranslationStatus(row, Block::Queued, QString());
    return true;
}

bool TranslationService::hasQueuedJob(const QString &paperId, int blockId) const
{
    return std::any_of(m_queue.cbegin(), m_queue.cend(),
        [&](const ParagraphJob &job) { return job.paperId == paperId && job.blockId == blockId; });
}

void TranslationService::pumpJobs()
{
    // Each pass takes one job off the queue, even when it cannot be sent, so the loop ends without
    // a client too.
    while (m_inFlightCount < m_concurrency && !m_queue.isEmpty())
        dispatchJob(pickJob());
}

// Needs a queue that is not empty, which pumpJobs checks. With jobs A, A, B queued, two requests
// of A in flight and one of B, it takes B's. On equal counts the earlier job wins, so a paper's
// paragraphs go out in the order they were queued.
ParagraphJob TranslationService::pickJob()
{
    qsizetype best = -1;
    int bestCount = 0;
    const QString *lastPaper = nullptr;
    for (qsizetype i = 0; i < m_queue.size(); ++i) {
        const QString &paper = m_queue.at(i).paperId;
        // Jobs of the paper just looked at cannot do better than it did.
        if (lastPaper && *lastPaper == paper)
            continue;
        lastPaper = &paper;
        const int count = m_inFlightPerPaper.value(paper);
        if (best < 0 || count < bestCount) {
            best = i;
            // No paper can have fewer than zero requests in flight, so the search stops at the
            // first paper with none.
            bestCount = count;
            if (count == 0)
                break;
        }
    }
    return m_queue.takeAt(best);
}

void TranslationService::dispatchJob(ParagraphJob job)
{
    // pickJob has already taken the job off the queue, so its work is counted off here; otherwise
    // hasWork would stay true for the paper for good.
    if (!m_client || job.paperId.isEmpty()) {
        countWorkChange(job.paperId, -1, 0);
        if (m_rows && job.row >= 0 && m_rows->blockAt(job.row)
            && m_rows->blockAt(job.row)->translationStatus == Block::Queued)
            m_rows->setTranslationStatus(job.row, Block::Idle, QString());
        if (m_runs.contains(job.paperId)) {
            if (job.paperId == openPaperId())
                setLastError(noModelText());
            // The run's other queued paragraphs would meet the same missing client, so they are
            // dropped together before the run ends as failed.
            cancelJobs(job.paperId);
            finishRun(job.paperId, false, noModelText());
            Q_EMIT progressChanged();
            announceBusy();
        }
        return;
    }

    LlmReply *reply = m_client->send(requestFor(job.source));
    ++m_inFlightCount;
    countWorkChange(job.paperId, -1, 1);
    // The row is emptied because onJobChunk only appends: an earlier translation would otherwise
    // stay in front of the new one.
    if (m_rows && job.row >= 0) {
        m_rows->setTranslationStatus(job.row, Block::Translating, QString());
        m_rows->setTranslation(job.row, QString());
    }
    // Copied out first, as the job is moved into m_inFlight on the way to the task's note.
    const QString paperId = job.paperId;
    const int blockId = job.blockId;
    // The job has to be in m_inFlight before the reply is watched: both callbacks look it up there
    // and ignore a reply they do not find.
    m_inFlight.insert(reply, std::move(job));
    Q_EMIT progressChanged();
    const auto run = m_runs.constFind(paperId);
    if (m_tasks && run != m_runs.cend())
        m_tasks->setNote(run->taskId, tr("Paragraph %1").arg(blockId + 1));
    watchReply(
        reply, [this, reply](const QString &chunk) { onJobChunk(reply, chunk); },
        [this, reply](bool ok, const QString &message) { onJobEnded(reply, ok, message); });
}

void TranslationService::onJobChunk(LlmReply *reply, const QString &chunk)
{
    const auto it = m_inFlight.find(reply);
    if (it == m_inFlight.end())
        return;
    // The text is gathered in the job as well as in the row. For a paper that is not open the row
    // is -1 and only the job grows; rebindJobs writes the gathered text to the row when the paper
    // is shown again.
    it->text += chunk;
    if (m_rows && it->row >= 0) {
        m_rows->appendTranslation(it->row, chunk);
        syncSnippetsForRow(it->row);
    }
}

void TranslationService::onJobEnded(LlmReply *reply, bool ok, const QString &message)
{
    // cancelJobs takes a job out of m_inFlight before it discards the reply, so an end reported
    // for a cancelled request stops here and neither counts nor writes anything.
    const auto it = m_inFlight.find(reply);
    if (it == m_inFlight.end())
        return;
    const ParagraphJob job = it.value();
    m_inFlight.erase(it);
    --m_inFlightCount;
    countWorkChange(job.paperId, 0, -1);

    // A failure is a failure even when it came without a message: its partial
    // text must not pass for a finished translation.
    const bool failed = !ok || job.text.trimmed().isEmpty();
    // A reply that ended well with nothing but white space gets the first text, a failure without
    // a message the second, and any other failure its own message.
    const QString error = ok ? tr("The model returned an empty translation.")
        : message.isEmpty()  ? tr("The translation request failed.")
                             : message;
    countJobResult(job.paperId, failed);
    const bool rowShown = m_rows && job.row >= 0;
    if (failed) {
        if (rowShown)
            m_rows->setTranslationStatus(job.row, Block::Failed, error);
        if (job.paperId == openPaperId())
            setLastError(error);
    } else {
        if (rowShown)
            m_rows->setTranslationStatus(job.row, Block::Translated, QString());
        // The paper may have left the screen since the job was sent; cacheFor then answers with
        // that paper's background cache, so the text does not end up with the open paper.
        if (TranslationCache *cache = cacheFor(job.paperId))
            cache->put(job.blockId, job.source, job.model, job.promptHash, job.lang, job.text, job.account);
        if (const auto run = m_runs.find(job.paperId); run != m_runs.end() && run->anew)
            run->unwritten.insert(job.blockId);
    }
    if (rowShown)
        syncSnippetsForRow(job.row);
    const bool workLeft = hasWork(job.paperId);
    if (!workLeft && job.paperId != openPaperId())
        dropBackgroundCache(job.paperId);
    Q_EMIT progressChanged();
    // Deleted later because this runs from the reply's own callback, which still has to return.
    reply->deleteLater();
    pumpJobs();
    announceBusy();
    if (!hasWork(job.paperId))
        finishRun(job.paperId, true, QString());
}

int TranslationService::cancelJobs(const QString &paperId, const std::function<bool(const ParagraphJob &)> &which)
{
    if (paperId.isEmpty() || !hasWork(paperId))
        return 0;
    // Without `which`, every job of the paper is picked; dropStaleJobs and endOtherAccountsWork
    // pass a test to spare the rest.
    const auto picked = [&](const ParagraphJob &job) { return job.paperId == paperId && (!which || which(job)); };
    int dropped = 0;
    QList<int> rows;
    // Runs from the back so that removeAt does not shift the jobs still to be looked at.
    for (qsizetype i = m_queue.size() - 1; i >= 0; --i) {
        const ParagraphJob &job = m_queue.at(i);
        if (!picked(job))
            continue;
        ++dropped;
        if (m_rows && job.row >= 0 && m_rows->blockAt(job.row)
            && m_rows->blockAt(job.row)->translationStatus == Block::Queued)
            m_rows->setTranslationStatus(job.row, Block::Idle, QString());
        if (job.row >= 0)
            rows.append(job.row);
        countWorkChange(paperId, -1, 0);
        m_queue.removeAt(i);
    }
    QList<LlmReply *> replies;
    for (auto it = m_inFlight.begin(); it != m_inFlight.end();) {
        if (!picked(*it)) {
            ++it;
            continue;
        }
        ++dropped;
        const int row = it->row;
        // A row goes back to idle only while it still shows this job's state. Its partial text
        // goes too, so that half a translation is not left standing.
        if (m_rows && row >= 0 && m_rows->blockAt(row)
            && m_rows->blockAt(row)->translationStatus == Block::Translating) {
            m_rows->setTranslation(row, QString());
            m_rows->setTranslationStatus(row, Block::Idle, QString());
        }
        if (row >= 0)
            rows.append(row);
        // The replies are only collected here and discarded after the loop, when their jobs are
        // out of m_inFlight and the counts are right.
        replies.append(it.key());
        --m_inFlightCount;
        countWorkChange(paperId, 0, -1);
        it = m_inFlight.erase(it);
    }
    for (const int row : std::as_const(rows))
        failSnippetsForRow(row, tr("Cancelled."));
    for (LlmReply *reply : std::as_const(replies))
        discardReply(reply, true);
    if (paperId != openPaperId() && !hasWork(paperId))
        dropBackgroundCache(paperId);
    Q_EMIT progressChanged();
    announceBusy();
    // Cancelled requests free places in the concurrency budget, which queued jobs of other papers
    // can take at once.
    pumpJobs();
    return dropped;
}
