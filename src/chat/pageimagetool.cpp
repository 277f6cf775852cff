/*
 * Answers a request about one page of the paper by drawing the page on a worker and sending the
 * picture to a vision model. start() checks the request and queues the drawing, onPageImage()
 * sends the finished picture, and finish() reports the reply's text or error through resultReady
 * under the caller's index. Drawings and replies in progress are kept in two lists, which
 * cancelAll() empties so that nothing cancelled is reported later.
 */
#include "chat/pageimagetool.h"

#include "core/settings.h"
#include "llm/llmclient.h"
#include "llm/llmclientfactory.h"
#include "llm/llmreply.h"
#include "paper/papercontroller.h"

#include <QPdfDocument>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

PageImageTool::PageImageTool(Settings *settings, PaperController *paper, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_paper(paper)
{
    // Two pages drawn at once at most: a reply asking for many waits its turn
    // rather than taking every core.
    m_drawPool.setMaxThreadCount(2);
}

PageImageTool::~PageImageTool()
{
    cancelAll();
}

QString PageImageTool::systemPrompt()
{
    return u"You are reading one rendered page of an academic paper. Describe figures, diagrams, charts, and tables; "
           u"transcribe equations as LaTeX. Answer the user's focus question if provided, otherwise give a complete "
           u"page description. Output Markdown only."_s;
}

// Failed checks are reported before this call returns, so the receiver has to be connected to
// resultReady beforehand.
void PageImageTool::start(int index, int page, const QString &question)
{
    if (!m_settings || !m_paper) {
        Q_EMIT resultReady(index, u"Error: paper or settings unavailable."_s);
        return;
    }
    if (!m_settings->isConfigured()) {
        Q_EMIT resultReady(index, u"Error: LLM is not configured."_s);
        return;
    }
    // Pages are counted from 1 here. Without a document the count is 0, so every page is out of
    // range.
    const int pages = m_paper->document() ? m_paper->document()->pageCount() : 0;
    if (page < 1 || page > pages) {
        Q_EMIT resultReady(index, u"Error: page %1 out of range (paper has %2 pages)."_s.arg(page).arg(pages));
        return;
    }
    // The worker opens the file as the paper was opened; the paper's own
    // document belongs to the window's thread.
    const QUrl source = m_paper->pdfSource();
    // The request counts pages from 0, so page 1 is sent as 0.
    const PageImageRequest request { source.isLocalFile() ? source.toLocalFile() : source.toString(),
        m_paper->pdfPassword(), page - 1, RenderWidth };
    auto *drawing = new QFutureWatcher<PageImage>(this);
    m_drawings.append(drawing);
    // Connected before setFuture(), so that a drawing which ends at once is not missed.
    connect(drawing, &QFutureWatcherBase::finished, this, [this, drawing, index, page, question] {
        m_drawings.removeOne(drawing);
        drawing->deleteLater();
        // A worker that ended without a result, for example through an exception, is treated as a
        // failed drawing instead of asking for a result that is not there.
        onPageImage(index, page, question,
            drawing->future().resultCount() > 0 ? drawing->result() : PageImage { {}, PageImage::Error::Render });
    });
    drawing->setFuture(QtConcurrent::run(&m_drawPool, makePageImage, request));
}

void PageImageTool::onPageImage(int index, int page, const QString &question, const PageImage &image)
{
    switch (image.error) {
    case PageImage::Error::Render:
        Q_EMIT resultReady(index, u"Error: failed to render page %1."_s.arg(page));
        return;
    case PageImage::Error::Encode:
        Q_EMIT resultReady(index, u"Error: PNG encode failed."_s);
        return;
    case PageImage::Error::None:
        break;
    }
    // Checked again because the drawing ran in the background since start() looked.
    if (!m_settings) {
        Q_EMIT resultReady(index, u"Error: paper or settings unavailable."_s);
        return;
    }

    // Each call gets its own client, which finish() deletes together with the reply.
    LlmClient *client = LlmClientFactory::create(m_settings->mainEndpoint(), this);
    LlmRequest request;
    request.system = systemPrompt();
    const QString focus = question.trimmed();
    request.messages.append(
        LlmMessage { u"user"_s, focus.isEmpty() ? u"Describe the content of this page."_s : focus, { image.png }, {} });
    request.temperature = 0;
    request.maxTokens = m_settings->maxTokens();
    request.stream = false;
    LlmReply *reply = client->send(request);
    m_replies.append(reply);
    const auto onFinished = [this, index, reply, client] {
        const QString text = reply->text();
        finish(index, reply, client, text.isEmpty() ? u"(vision returned empty response)"_s : text);
    };
    const auto onError = [this, index, reply, client](const QString &message) {
        finish(index, reply, client, u"Error from vision call: %1"_s.arg(message));
    };
    connect(reply, &LlmReply::finished, this, onFinished);
    connect(reply, &LlmReply::errorOccurred, this, onError);
    // A client may end a reply inside send(), before anyone listened: answer
    // on the next turn of the event loop.
    if (reply->isDone()) {
        const QPointer<LlmReply> guard(reply);
        // The reply may be deleted before the timer fires, hence the guard. If its signal was
        // delivered as well, finish() ignores the second ending.
        QTimer::singleShot(0, this, [guard, onFinished, onError] {
            if (!guard)
                return;
            if (guard->error().isEmpty())
                onFinished();
            else
                onError(guard->error());
        });
    }
}

void PageImageTool::finish(int index, LlmReply *reply, LlmClient *client, const QString &text)
{
    // Being in the list means not yet answered. The first ending removes the reply, so an error
    // followed by a finished signal gives one result, the error.
    if (!m_replies.removeOne(reply))
        return;
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
    client->deleteLater();
    Q_EMIT resultReady(index, text);
}

void PageImageTool::cancelAll()
{
    // A page still being drawn is drawn to the end on its worker, and dropped.
    for (QFutureWatcher<PageImage> *drawing : std::exchange(m_drawings, {})) {
        disconnect(drawing, nullptr, this, nullptr);
        drawing->deleteLater();
    }
    // The list is emptied before the loop, so a finish() reached through abort() or a waiting
    // timer finds no reply and reports nothing.
    const QList<QPointer<LlmReply>> replies = std::exchange(m_replies, {});
    for (const QPointer<LlmReply> &reply : replies) {
        if (!reply)
            continue;
        disconnect(reply, nullptr, this, nullptr);
        // Disconnected first, because abort() may emit signals and a cancelled call must not be
        // answered. Deleting the parent client then deletes the reply as its child.
        reply->abort();
        // The call's client serves this reply alone.
        if (QObject *client = reply->parent())
            client->deleteLater();
        else
            reply->deleteLater();
    }
}
