/*
 * Makes, shows and saves the outline of the open paper. With a task queue, generate() submits a
 * task whose start returns through startDeferred() to startRequest(); without one the request
 * starts at once. The finished reply is parsed, cached and shown, while m_made keeps the outline
 * as made so that it can be placed again when the paragraphs change. m_taskId and m_taskPaperId
 * name the outstanding task, and setStatus() passes most outcomes on to the queue. On a change of
 * paper the running work must stop before the cache turns to the new paper and its outline is
 * restored.
 */
#include "reading/tocservice.h"

#include "core/activitymarks.h"
#include "core/messagetext.h"
#include "core/settings.h"
#include "llm/llmclient.h"
#include "llm/llmreply.h"
#include "paper/blocklistmodel.h"
#include "paper/papercontroller.h"
#include "reading/outlineplacement.h"
#include "reading/shortsha256.h"
#include "reading/tocanswer.h"
#include "reading/tocprompt.h"
#include "tasks/savedanswer.h"
#include "tasks/taskmanager.h"

#include <QDir>
#include <QLoggingCategory>
#include <QTimer>

namespace {

using namespace Qt::StringLiterals;

QString noPaperText()
{
    return TocService::tr("No paper open.");
}

} // namespace

TocService::TocService(Settings *settings, PaperController *paper, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_paper(paper)
    , m_rows(paper ? paper->blocks() : nullptr)
    , m_holder(settings, this, false)
    , m_splitWait(paper, SplitWait::NoBound)
{
    if (paper)
        connect(paper, &PaperController::blocksChanged, this, &TocService::onBlocksChanged);
    // Queued: said while the paper opens, the word would go with the banner
    // that the opened paper clears.
    connect(&m_cache, &TocCache::fileUnread, this, &TocService::reportUnreadCache, Qt::QueuedConnection);
    connect(&m_cache, &TocCache::saveTrouble, this, &TocService::reportTrouble, Qt::QueuedConnection);
}

void TocService::setUnsavedWork(UnsavedWork *unsaved)
{
    m_cache.setUnsavedWork(unsaved);
}

TocService::~TocService()
{
    // Stopped directly and not through stopReply(), which could emit statusChanged() during
    // destruction.
    m_reply.stop();
}

QString TocService::defaultSystemPrompt() const
{
    return TocPrompt::builtIn();
}

void TocService::setTasks(TaskManager *tasks)
{
    m_tasks = tasks;
    if (!tasks)
        return;
    // The resumer is held by the task manager and may be called after this service is gone; it
    // then answers NotNow.
    QPointer<TocService> self(this);
    tasks->registerResumer(Tasks::Kind::Toc,
        [self](const QJsonObject &object) { return self ? self->resume(object) : Tasks::Resumption::NotNow; });
}

Tasks::Resumption TocService::resume(const QJsonObject &object)
{
    const QString paperId = object.value("paperId"_L1).toString();
    if (paperId.isEmpty() || paperId != openPaperId() || !m_settings || !m_rows)
        return Tasks::Resumption::NotNow;
    // Read before the model is asked: the outline may have been saved in the
    // moment before the program ended, after the last word about the task.
    if (m_cache.paperId() != paperId)
        return Tasks::Resumption::NotNow;
    if (isAnswerSaved(object))
        return Tasks::Resumption::AlreadyDone;
    // Tested after the saved answer, so a task whose outline has already landed counts as done
    // even when no model is configured now.
    if (!m_settings->isConfigured() || m_rows->rowCount() == 0)
        return Tasks::Resumption::NotNow;
    generate();
    return Tasks::Resumption::Resumed;
}

bool TocService::isAnswerSaved(const QJsonObject &object) const
{
    // A task object without a model or prompt entry is judged by the current settings. The prompt
    // is compared as a hash, the same form generate() stores.
    const QString model = object.value("model"_L1).toString(m_settings->model());
    const QString prompt = object.value("prompt"_L1).toString(shortSha256(systemText()));
    return Tasks::isSavedSinceAsked(m_cache.landingOf(model, prompt), object.value(Tasks::ReplacesKey).toString());
}

QString TocService::openPaperId() const
{
    return m_paper ? m_paper->paperId() : QString();
}

QString TocService::systemText() const
{
    return TocPrompt::effective(m_settings ? m_settings->tocPrompt() : QString());
}

// Missing settings or rows return false without a message. An unconfigured model or an empty paper
// also sets Failed, which ends a held task through setStatus().
bool TocService::isReady()
{
    if (!m_settings || !m_rows)
        return false;
    if (!m_settings->isConfigured()) {
        setStatus(Failed, tr("LLM is not configured. Open Settings to add a model and API key."));
        return false;
    }
    if (m_rows->rowCount() == 0) {
        setStatus(Failed, noPaperText());
        return false;
    }
    return true;
}

void TocService::generate()
{
    if (!isReady())
        return;
    if (!m_tasks) {
        startRequest();
        return;
    }
    const QString paperId = openPaperId();
    TaskSpec spec;
    spec.kind = Tasks::Kind::Toc;
    spec.title = tr("Extract contents");
    spec.paperId = paperId;
    spec.paperTitle = m_paper ? m_paper->fileName() : QString();
    const QUrl source = m_paper ? m_paper->pdfSource() : QUrl();
    // What the answer will be saved under, and the outline it will replace
    // there: a resume tells by them whether the answer landed.
    const QString model = m_settings->model();
    const QString prompt = shortSha256(systemText());
    // The landing is noted before the request, so that isAnswerSaved() can later compare it with
    // the one found then. It is empty while the cache is not on this paper.
    spec.resume = QJsonObject {
        { "paperId"_L1, paperId },
        { "path"_L1, source.isLocalFile() ? source.toLocalFile() : QString() },
        { "model"_L1, model },
        { "prompt"_L1, prompt },
        { Tasks::ReplacesKey, m_cache.paperId() == paperId ? m_cache.landingOf(model, prompt) : QString() },
    };
    QPointer<TocService> self(this);
    const QString id = m_tasks->submit(
        spec,
        [self, paperId] {
            // Put off to the event loop so that m_taskId is set even if the queue starts the task
            // inside submit(); startDeferred() gives up when the id is empty. With self as
            // context, the call is dropped if the service is destroyed first.
            if (self)
                QTimer::singleShot(0, self, [self, paperId] { self->startDeferred(paperId); });
        },
        [self, paperId] {
            if (!self)
                return;
            // The ids go before stopReply(): that turns a running status to Idle, and with an id
            // still held setStatus() would report the cancellation back to the queue.
            if (self->m_taskPaperId == paperId) {
                self->m_taskId.clear();
                self->m_taskPaperId.clear();
            }
            self->stopReply();
        });
    if (id.isEmpty())
        return; // this paper's outline task is already queued or running
    m_taskId = id;
    m_taskPaperId = paperId;
}

void TocService::startDeferred(const QString &paperId)
{
    // A start can arrive late. If its task was cancelled, or the held task belongs to another
    // paper, there is nothing to begin.
    if (m_taskId.isEmpty() || m_taskPaperId != paperId)
        return;
    // The reader has moved to another paper since the task was queued; its paragraphs must not be
    // sent under this task.
    if (openPaperId() != paperId) {
        const QString id = takeTask();
        if (m_tasks)
            m_tasks->markCanceled(id);
        return;
    }
    if (m_splitWait.isSplitting()) {
        // The id is captured because the task may be cancelled or replaced during the wait. The
        // second call repeats the checks, so a changed paper or yet another split is noticed too.
        m_splitWait.hold([this, paperId, taskId = m_taskId](bool) {
            if (m_taskId == taskId)
                startDeferred(paperId);
        });
        return;
    }
    startRequest();
}

void TocService::startRequest()
{
    if (!isReady()) {
        // Needed although isReady() sets Failed: if that status and message were already current,
        // setStatus() returned early and told the task nothing. When the task has been ended
        // there, this call finds no id and does nothing.
        finishTask(false, m_lastError.isEmpty() ? noPaperText() : m_lastError);
        return;
    }
    // Comes before Generating is set, since stopReply() turns that status back to Idle.
    stopReply();
    m_raw.clear();
    setStatus(Generating, QString());

    LlmClient *client = m_holder.get();
    if (!client) {
        setStatus(Failed, tr("No model is configured."));
        return;
    }
    const BlockList blocks = m_rows->blocks();
    if (m_tasks && !m_taskId.isEmpty())
        m_tasks->setNote(m_taskId, tr("Reading %n paragraph(s)", nullptr, int(blocks.size())));

    LlmRequest request;
    request.system = systemText();
    request.messages.append(LlmMessage { u"user"_s, TocPrompt::requestBody(blocks), {}, {} });
    request.temperature = 0;
    request.maxTokens = m_settings->maxTokens();
    request.stream = true;

    // The answer's block numbers are those of the paragraphs sent: they are
    // read with this split, whatever the reader joins, splits or segments
    // anew while the model reads, and found in the split shown when it lands.
    LlmReply *reply = client->send(request);
    m_reply.hold(reply);
    // Chunks are only collected; the answer is parsed as a whole once the reply finishes.
    connect(reply, &LlmReply::chunkReceived, this, [this](const QString &chunk) { m_raw += chunk; });
    connect(reply, &LlmReply::finished, this, [this, blocks] { onFinished(blocks); });
    connect(reply, &LlmReply::errorOccurred, this, &TocService::onFailed);
}

void TocService::onFinished(const BlockList &sent)
{
    m_reply.release();
    // An end that arrives after the status has left Generating is not parsed.
    if (m_status == Generating)
        parseResponse(sent);
}

void TocService::onFailed(const QString &message)
{
    m_reply.release();
    setStatus(Failed, message);
}

void TocService::stopReply()
{
    // Only a running request falls back to Idle; a Done or Failed status from earlier stays on
    // show.
    m_reply.stop();
    if (m_status == Generating)
        setStatus(Idle, QString());
}

void TocService::cancel()
{
    // If a request was running, this already marks the task cancelled and takes its id. The lines
    // below therefore serve a task still queued or waiting for a split.
    stopReply();
    if (m_tasks && !m_taskId.isEmpty())
        m_tasks->cancel(takeTask());
}

void TocService::clear()
{
    m_raw.clear();
    m_made.clear();
    m_source = NoSource;
    // Signals go out only if something was shown. The task is not told, because emptying the view
    // is not the end of a request.
    if (m_model.rowCount() > 0 || m_status != Idle || !m_lastError.isEmpty()) {
        m_model.clear();
        setStatus(Idle, QString(), false);
        Q_EMIT sectionsChanged();
    }
}

void TocService::parseResponse(const BlockList &sent)
{
    QHash<int, int> pageOfBlock;
    pageOfBlock.reserve(sent.size());
    for (const Block &block : sent)
        pageOfBlock.insert(block.id, block.page);
    TocAnswer::Result result = TocAnswer::parse(m_raw, pageOfBlock);
    if (!result.error.isEmpty()) {
        // The outline shown before stays; nothing is cached. What the model
        // said goes to the log, where it helps, and not onto the screen.
        qWarning().noquote() << "TOC: the answer is not an outline:" << result.error
                             << "Model answer:" << result.rawPreview;
        setStatus(Failed, result.error);
        return;
    }
    // Anchored before it is cached, so the saved sections carry their anchors, and against the
    // paragraphs sent, to which the answer's block ids refer.
    OutlinePlacement::anchor(result.sections, sent);
    if (m_settings && !m_cache.paperId().isEmpty())
        m_cache.put(m_settings->model(), shortSha256(systemText()), result.sections);
    showOutline(result.sections, Llm);
}

void TocService::showOutline(const QList<Section> &sections, Source source)
{
    // Set before sectionsChanged(), which also announces the source. Done comes last, because it
    // ends a held task: by then the rows are in place.
    m_source = source;
    m_made = sections;
    m_model.setSections(m_rows ? OutlinePlacement::place(sections, m_rows->blocks()) : sections);
    Q_EMIT sectionsChanged();
    setStatus(Done, QString());
}

void TocService::followSplit()
{
    if (m_made.isEmpty() || !m_rows)
        return;
    // Placed from m_made and not from the rows shown, so repeated splits do not build one
    // placement upon another.
    const QList<Section> placed = OutlinePlacement::place(m_made, m_rows->blocks());
    const QList<Section> &shown = m_model.sections();
    // Equal start blocks mean the view can stay as it is, without a reset. Passing both end
    // iterators makes lists of different length count as unequal.
    const bool same = std::equal(placed.cbegin(), placed.cend(), shown.cbegin(), shown.cend(),
        [](const Section &a, const Section &b) { return a.startBlockId == b.startBlockId; });
    if (same)
        return;
    m_model.setSections(placed);
    Q_EMIT sectionsChanged();
}

void TocService::adoptStructuredOutline(const QList<Section> &given)
{
    // A single section is not taken as an outline, and a request running or waiting in the queue
    // has precedence over the structure offered.
    if (given.size() < 2 || m_status == Generating || !m_taskId.isEmpty())
        return;
    // Made on the split just applied, the one shown.
    QList<Section> sections = given;
    if (m_rows)
        OutlinePlacement::anchor(sections, m_rows->blocks());
    if (!m_cache.paperId().isEmpty()) {
        // Model outlines are dropped as well: restoreOutline() tries them first, so an older one
        // would otherwise hide this outline at the next opening.
        m_cache.clearAll();
        m_cache.put(TocCache::StructuralModel, TocCache::StructuralPrompt, sections);
    }
    showOutline(sections, Structural);
    qInfo() << "TOC: adopted GROBID outline," << sections.size() << "sections";
}

void TocService::flushCache()
{
    m_cache.flush();
}

void TocService::onBlocksChanged()
{
    ScopedMark mark("switching the outline to this paper");
    const QString paperId = openPaperId();
    if (paperId == m_switchedPaperId) {
        // The same paper, mended or segmented anew: the outline finds its
        // sections in the paragraphs shown.
        followSplit();
        return;
    }
    // The order matters from here: the old paper's request and rows go first, then the cache turns
    // to the new paper, and only then can restoreOutline() look there.
    m_switchedPaperId = paperId;
    cancel();
    clear();
    m_troubleSaid.clear();
    m_cache.setPaper(paperId);
    restoreOutline();
}

void TocService::reportUnreadCache(const QString &paperId, const QString &error)
{
    // A request under way keeps its state: its end is what the reader waits for.
    if (paperId != m_cache.paperId() || m_status == Generating)
        return;
    // The task is not told: an unreadable file does not end an outline task that is still waiting.
    setStatus(Failed,
        tr("The saved outlines of this paper could not be read from %1 (%2). They are left as they are; an outline "
           "made now is kept beside that file, and once the file can be read again it replaces the saved outline "
           "of the same model and prompt.")
            .arg(QDir::toNativeSeparators(m_cache.filePath()), MessageText::clause(error)),
        false);
}

void TocService::reportTrouble(const QString &paperId)
{
    if (paperId != m_cache.paperId())
        return;
    const QString said = troubleText(m_cache.trouble());
    if (said.isEmpty()) {
        // Saved after all: the word no longer holds.
        if (m_status == Failed && m_lastError == m_troubleSaid)
            setStatus(m_model.rowCount() > 0 ? Done : Idle, QString(), false);
        m_troubleSaid.clear();
        return;
    }
    m_troubleSaid = said;
    // A request under way keeps its state: its end is what the reader waits for.
    if (m_status != Generating)
        setStatus(Failed, said, false);
}

QString TocService::troubleText(const HeldWork::Trouble &trouble)
{
    return trouble.said(
        tr("The outline could not be saved to %1 (%2). It is kept beside that file, and once the file can be "
           "written again it replaces the saved outline of the same model and prompt."),
        tr("The outline could not be saved to %1 (%2), nor beside it. It is kept only while the app runs: "
           "make that folder writable again before you quit."),
        tr("Outlines waiting to join this paper's saved ones could not be read from %1 (%2). That file is "
           "left as it is; an outline made now is kept beside it and joins the saved ones after it, once it "
           "can be read again."));
}

void TocService::restoreOutline()
{
    ScopedMark mark("putting this paper's outline back");
    if (!m_settings || !m_rows || m_cache.paperId().isEmpty())
        return;
    // Looked up under the current model and prompt hash; an empty list means none is saved for
    // that pair, and the structural outline is tried next.
    QList<Section> sections = m_cache.sectionsFor(m_settings->model(), shortSha256(systemText()));
    Source source = Llm;
    if (sections.isEmpty()) {
        sections = m_cache.sectionsFor(TocCache::StructuralModel, TocCache::StructuralPrompt);
        source = Structural;
    }
    if (sections.isEmpty())
        return;
    // An outline saved by an older version learns where on its page each
    // section stands from the split it was saved with, while that is shown.
    OutlinePlacement::anchor(sections, m_rows->blocks());
    showOutline(sections, source);
}

void TocService::setStatus(Status status, const QString &error, bool tellTask)
{
    // An unchanged pair emits no signal and ends no task. The same status with a new message does
    // pass.
    if (status == m_status && error == m_lastError)
        return;
    m_status = status;
    m_lastError = error;
    Q_EMIT statusChanged();
    if (!tellTask || m_taskId.isEmpty())
        return;
    // Generating matches no branch, so the task stays outstanding while the request runs.
    if (status == Done)
        finishTask(true, QString());
    else if (status == Failed)
        finishTask(false, error);
    else if (status == Idle && m_tasks)
        m_tasks->markCanceled(takeTask());
}

void TocService::finishTask(bool ok, const QString &error)
{
    if (m_taskId.isEmpty())
        return;
    // The id is taken before the queue is told, so a call back into this service finds no held
    // task and cannot end it twice.
    const QString id = takeTask();
    if (m_tasks)
        m_tasks->finish(id, ok, error);
}

QString TocService::takeTask()
{
    const QString id = m_taskId;
    m_taskId.clear();
    m_taskPaperId.clear();
    return id;
}
