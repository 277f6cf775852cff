/*
 * Turns one page of the open paper into Markdown: readPage() checks the request and submits a
 * task, the task's start callback leads to runRead(), a worker draws the page, and sendRead()
 * streams the model's answer into m_text until onFinished() saves it. Without a task queue
 * readPage() goes straight to runRead(). Two pieces of state tell a current step from a stale one:
 * m_run for pages being drawn, and m_taskId with its paper and page for queued tasks. Ending a
 * read early therefore takes both stopReply() and giving up the task, as cancel() does.
 */
#include "reading/visionservice.h"

#include "core/messagetext.h"
#include "core/settings.h"
#include "llm/llmclient.h"
#include "llm/llmreply.h"
#include "paper/papercontroller.h"
#include "reading/shortsha256.h"
#include "tasks/savedanswer.h"
#include "tasks/taskmanager.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QPdfDocument>
#include <QStringList>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

using namespace Qt::StringLiterals;

QString builtInPrompt()
{
    static const QString prompt = QStringList {
        u"You are reading one rendered page of an academic paper."_s,
        QString(),
        u"Extract the page's content as clean Markdown:"_s,
        u"- Section headings as `##` / `###`."_s,
        u"- Body paragraphs as plain text. Reflow line breaks; keep paragraph breaks."_s,
        u"- Math: inline as `$…$`, display as `$$…$$`. Transcribe formulas verbatim where readable."_s,
        u"- Figures and diagrams: describe what is shown (chart type, axes, trend) under a `**Figure N (described):**` label."_s,
        u"- Tables: render as Markdown tables when feasible; otherwise describe."_s,
        u"- Drop running headers, footers, and page numbers."_s,
        QString(),
        u"Output ONLY the page's Markdown content. No preamble, no closing remarks."_s,
    }.join(QLatin1Char('\n'));
    return prompt;
}

// The file the worker opens and the resume object names; empty for a paper
// that is not a local file.
QString localPath(const QUrl &source)
{
    return source.isLocalFile() ? source.toLocalFile() : QString();
}

} // namespace

VisionService::VisionService(Settings *settings, PaperController *paper, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_paper(paper)
    , m_holder(settings, this, false)
{
    // Destroying the pool waits for a page still being drawn, so closing can take as long as that
    // page.
    m_imagePool.setMaxThreadCount(1);
    if (paper)
        connect(paper, &PaperController::pdfSourceChanged, this, &VisionService::onPaperSourceChanged);
}

VisionService::~VisionService()
{
    // Passing false keeps statusChanged from being emitted out of a half-destroyed object.
    stopReply(false);
}

QString VisionService::defaultSystemPrompt() const
{
    return builtInPrompt();
}

void VisionService::setTasks(TaskManager *tasks)
{
    m_tasks = tasks;
    if (!tasks)
        return;
    // The queue may keep the resumer longer than this service lives; the guarded pointer then
    // answers NotNow.
    QPointer<VisionService> self(this);
    tasks->registerResumer(Tasks::Kind::Vision,
        [self](const QJsonObject &object) { return self ? self->resume(object) : Tasks::Resumption::NotNow; });
}

void VisionService::setPageImager(PageImager imager)
{
    m_imager = std::move(imager);
}

// Picks up a page read from its saved description, the object readPage() stored in spec.resume. It
// is refused for another paper than the one open.
Tasks::Resumption VisionService::resume(const QJsonObject &object)
{
    if (!m_paper || !m_settings)
        return Tasks::Resumption::NotNow;
    const QString paperId = object.value("paperId"_L1).toString();
    const QJsonValue pageValue = object.value("page"_L1);
    // A missing, non-numeric or fractional page becomes -1 and is refused below.
    const int page = pageValue.isDouble() ? pageValue.toInt(-1) : -1;
    if (paperId.isEmpty() || paperId != m_paper->paperId() || page < 0)
        return Tasks::Resumption::NotNow;
    // The read may have been saved in the moment before the program ended,
    // after the last word about its task: it is not bought again.
    PageReadStore::Key key = keyOf(paperId, page);
    // The model or the prompt may have been changed since the read was asked for, so the saved
    // values replace today's when looking for its answer.
    key.model = object.value("model"_L1).toString(key.model);
    key.prompt = object.value("prompt"_L1).toString(key.prompt);
    if (Tasks::isSavedSinceAsked(PageReadStore::landingOf(key), object.value(Tasks::ReplacesKey).toString()))
        return Tasks::Resumption::AlreadyDone;
    // Checked after the saved answer, so that a finished read is recognised even with no model
    // configured or no document loaded.
    if (!m_settings->isConfigured() || page >= pageCount())
        return Tasks::Resumption::NotNow;
    // Starts over as a new request: it uses the current model and prompt, not the ones in the
    // object.
    readPage(page);
    return Tasks::Resumption::Resumed;
}

// The prompt enters the key as a short hash of the full system text, so editing the custom prompt
// gives the next read a different key.
PageReadStore::Key VisionService::keyOf(const QString &paperId, int page) const
{
    return PageReadStore::Key { paperId, page, m_settings ? m_settings->model() : QString(),
        shortSha256(systemText()) };
}

QString VisionService::systemText() const
{
    const QString custom = m_settings ? m_settings->visionPrompt() : QString();
    return custom.isEmpty() ? builtInPrompt() : custom;
}

int VisionService::pageCount() const
{
    // Without a document this is 0, which puts every page number out of range.
    return m_paper && m_paper->document() ? m_paper->document()->pageCount() : 0;
}

// Has a side effect: a refusal for a missing configuration or a bad page sets the Failed status.
// Missing settings or paper return false without a word. Pages count from 0 here and from 1 in
// messages: with 12 pages, page 12 is refused as "Page 13".
bool VisionService::isValid(int page)
{
    if (!m_settings || !m_paper)
        return false;
    if (!m_settings->isConfigured()) {
        setStatus(Failed, tr("LLM is not configured. Open Settings to add a model and API key."));
        return false;
    }
    if (page < 0 || page >= pageCount()) {
        setStatus(Failed, tr("Page %1 is out of range.").arg(page + 1));
        return false;
    }
    return true;
}

void VisionService::readPage(int page)
{
    const bool running = m_reply || m_status == Rendering || m_status == Generating;
    if (running && m_settings && m_paper && (!m_settings->isConfigured() || page < 0 || page >= pageCount())) {
        // A refused request must not leave the read under way streaming on
        // behind the Failed state it is about to show.
        stopReply(false);
        if (m_tasks && !m_taskId.isEmpty())
            m_tasks->cancel(takeTask());
    }
    if (!isValid(page))
        return;
    if (!m_tasks) {
        runRead(page);
        return;
    }
    const QString paperId = m_paper->paperId();
    TaskSpec spec;
    spec.kind = Tasks::Kind::Vision;
    spec.title = tr("Read page %1").arg(page + 1);
    spec.paperId = paperId;
    spec.paperTitle = m_paper->fileName();
    spec.exclusiveKey = u"vision|%1|%2"_s.arg(paperId).arg(page);
    spec.steps = 1;
    // What the read will be saved under, and the read it will replace there:
    // a resume tells by them whether the answer landed.
    const PageReadStore::Key key = keyOf(paperId, page);
    spec.resume = QJsonObject {
        { "paperId"_L1, paperId },
        { "path"_L1, localPath(m_paper->pdfSource()) },
        { "page"_L1, page },
        { "model"_L1, key.model },
        { "prompt"_L1, key.prompt },
        { Tasks::ReplacesKey, PageReadStore::landingOf(key) },
    };
    // The old task is remembered but not cancelled yet: if submit() refuses the new one as a
    // duplicate, the read under way must go on untouched.
    const QString oldId = m_taskId;
    QPointer<VisionService> self(this);
    const QString id = m_tasks->submit(
        spec,
        [self, paperId, page] {
            // The start is put off to the next event loop turn, because submit() may call this
            // before it returns, when m_taskId does not yet hold the new id that startDeferred()
            // checks.
            if (self)
                QTimer::singleShot(0, self, [self, paperId, page] { self->startDeferred(paperId, page); });
        },
        [self, paperId, page] {
            if (!self)
                return;
            // When a newer read has taken over, the id held here is that read's and must stay.
            if (self->m_taskPaperId == paperId && self->m_taskPage == page)
                self->takeTask();
            self->stopReply();
        });
    if (id.isEmpty())
        return; // the same page's read is already queued or running
    // The new task is recorded before the old one is cancelled. If page 3 is under way and page 5
    // is asked for, the cancel callback of page 3 finds m_taskPage at 5, leaves the new id alone
    // and only stops the old reply; page 5 starts afterwards.
    m_taskId = id;
    m_taskPaperId = paperId;
    m_taskPage = page;
    if (!oldId.isEmpty() && oldId != id)
        m_tasks->cancel(oldId);
}

void VisionService::startDeferred(const QString &paperId, int page)
{
    if (m_taskId.isEmpty() || m_taskPaperId != paperId || m_taskPage != page)
        return; // superseded
    // The paper can change while the task waits; the task is then closed without drawing anything.
    if (!m_paper || m_paper->paperId() != paperId) {
        const QString id = takeTask();
        if (m_tasks)
            m_tasks->markCanceled(id);
        return;
    }
    runRead(page);
}

void VisionService::runRead(int page)
{
    // Checked again because the settings or the document may have changed while the task was
    // queued. The fallback text covers the case where isValid() fails without setting an error.
    if (!isValid(page)) {
        endTask(false, m_lastError.isEmpty() ? tr("No paper open.") : m_lastError);
        return;
    }
    // Stops the old reply before the text is emptied, so that none of its chunks land in the new
    // read.
    stopReply();
    m_text.clear();
    Q_EMIT textChanged();
    if (page != m_page) {
        m_page = page;
        Q_EMIT pageChanged();
    }
    setStatus(Rendering, QString());
    if (m_tasks && !m_taskId.isEmpty())
        m_tasks->setNote(m_taskId, tr("Rendering the page"));

    // Drawing a page takes a few hundred milliseconds: the worker draws it
    // from a document of its own, since the paper's document belongs to the
    // GUI thread.
    const ReadContext context { ++m_run, m_paper->paperId(), page };
    // The worker gets plain values only, so it never has to touch m_paper. A paper that is not a
    // local file gives an empty path.
    const PageImageRequest request { localPath(m_paper->pdfSource()), m_paper->pdfPassword(), page, RenderWidth };
    auto *watcher = new QFutureWatcher<PageImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, context] {
        watcher->deleteLater();
        // A future that ended without a result has nothing for result() to return.
        if (watcher->future().resultCount() > 0)
            onPageImage(context, watcher->result());
    });
    // Set after the connection, so that a page drawn very quickly cannot finish unnoticed.
    watcher->setFuture(QtConcurrent::run(&m_imagePool, m_imager, request));
}

void VisionService::onPageImage(const ReadContext &context, const PageImage &image)
{
    // For example, a read that started as run 9 is stopped, which raises m_run to 10; its page
    // still arrives carrying 9 and is dropped here.
    if (context.run != m_run || !m_paper || m_paper->paperId() != context.paperId)
        return; // stopped, superseded or the paper left while the page was drawn
    switch (image.error) {
    case PageImage::Error::Render:
        fail(tr("Failed to render page %1.").arg(context.page + 1));
        return;
    case PageImage::Error::Encode:
        fail(tr("Failed to encode page image."));
        return;
    case PageImage::Error::None:
        break;
    }
    sendRead(context.page, image.png);
}

void VisionService::onPaperSourceChanged()
{
    // A read belongs to its paper: one under way for the paper left stops,
    // and no read of it, finished or not, is shown over the paper now open.
    cancel();
    // Has to follow the cancel: clear() only resets what is shown, and a reply still running would
    // add chunks to the emptied text.
    clear();
}

// Leaves m_text as it is, so what arrived before a failure stays readable.
void VisionService::fail(const QString &error)
{
    setStatus(Failed, error);
    endTask(false, error);
}

void VisionService::sendRead(int page, const QByteArray &png)
{
    LlmClient *client = m_holder.get();
    if (!client) {
        fail(tr("No model is configured."));
        return;
    }

    LlmRequest request;
    request.system = systemText();
    LlmMessage message;
    message.role = u"user"_s;
    message.content = u"Extract the content of page %1."_s.arg(page + 1);
    message.images.append(png);
    request.messages.append(message);
    // Zero asks for the least varied output, which suits a transcription.
    request.temperature = 0;
    request.maxTokens = m_settings->maxTokens();
    request.stream = true;

    setStatus(Generating, QString());
    if (m_tasks && !m_taskId.isEmpty())
        m_tasks->setNote(m_taskId, tr("Reading the page"));

    // Fixed when the request is sent, so that changing the model or prompt during streaming does
    // not file the answer under the new settings.
    m_readKey = keyOf(m_paper->paperId(), page);
    LlmReply *reply = client->send(request);
    m_reply.hold(reply);
    connect(reply, &LlmReply::chunkReceived, this, [this](const QString &chunk) {
        m_text += chunk;
        Q_EMIT textChanged();
    });
    connect(reply, &LlmReply::finished, this, &VisionService::onFinished);
    connect(reply, &LlmReply::errorOccurred, this, &VisionService::onFailed);
}

void VisionService::onFinished()
{
    m_reply.release();
    QString why;
    QString unsaved;
    // An empty answer is not saved. A refused save is reported only when it gives a reason.
    if (!m_text.isEmpty() && !PageReadStore::save(m_readKey, m_text, &why) && !why.isEmpty()) {
        qWarning().noquote() << "VisionService: the read of page" << m_readKey.page + 1 << "was not saved:" << why;
        // Done all the same: the read is here, only not kept.
        unsaved = tr("This read could not be saved (%1); it is shown here until you read another page or close the "
                     "paper.")
                      .arg(MessageText::clause(why));
    }
    // Only a read still generating becomes Done; a status set in the meantime is kept.
    if (m_status == Generating)
        setStatus(Done, unsaved);
    // Must come before endTask(), which clears m_taskId.
    if (m_tasks && !m_taskId.isEmpty())
        m_tasks->setProgress(m_taskId, 1, 1);
    // The task counts as successful even when the answer could not be saved.
    endTask(true, QString());
}

void VisionService::onFailed(const QString &message)
{
    m_reply.release();
    fail(message);
}

// Raising m_run disowns a page still being drawn, which cannot be interrupted. Without
// announceIdle the status stays as it was, for callers about to show another state or going away.
void VisionService::stopReply(bool announceIdle)
{
    ++m_run;
    m_reply.stop();
    if (announceIdle && (m_status == Rendering || m_status == Generating))
        setStatus(Idle, QString());
}

// Also covers a task still waiting in the queue, where there is no reply to stop. The task's own
// cancel callback may call stopReply() again, which does no harm: the status is already Idle.
void VisionService::cancel()
{
    stopReply();
    if (m_tasks && !m_taskId.isEmpty())
        m_tasks->cancel(takeTask());
}

void VisionService::clear()
{
    if (m_text.isEmpty() && m_lastError.isEmpty() && m_status == Idle && m_page < 0)
        return;
    // The fields are all reset before the first signal, so that no handler sees the old page
    // beside an empty text. This is why setStatus() is not used here.
    m_text.clear();
    m_lastError.clear();
    m_status = Idle;
    m_page = -1;
    Q_EMIT textChanged();
    Q_EMIT pageChanged();
    Q_EMIT statusChanged();
}

void VisionService::setStatus(Status status, const QString &error)
{
    // The message is compared too: going from a failure on page 13 to one on page 14 keeps Failed
    // but must still be announced.
    if (status == m_status && error == m_lastError)
        return;
    m_status = status;
    m_lastError = error;
    Q_EMIT statusChanged();
}

void VisionService::endTask(bool ok, const QString &error)
{
    if (!m_tasks || m_taskId.isEmpty())
        return;
    // The id is taken first, so anything finish() sets off finds no current task here.
    const QString id = takeTask();
    m_tasks->finish(id, ok, error);
}

// Hands over the task id and forgets its paper and page with it, so the three fields stay in step.
// Callers pass the result to the queue, and a cancel callback then no longer matches.
QString VisionService::takeTask()
{
    const QString id = m_taskId;
    m_taskId.clear();
    m_taskPaperId.clear();
    m_taskPage = -1;
    return id;
}
