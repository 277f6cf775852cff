#include "chat/pageimagetool.h"

#include "core/activitymarks.h"
#include "core/settings.h"
#include "llm/llmclient.h"
#include "llm/llmclientfactory.h"
#include "llm/llmreply.h"
#include "paper/papercontroller.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QTimer>

using namespace Qt::StringLiterals;

PageImageTool::PageImageTool(Settings *settings, PaperController *paper, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_paper(paper)
{ }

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
    const int pages = m_paper->document() ? m_paper->document()->pageCount() : 0;
    if (page < 1 || page > pages) {
        Q_EMIT resultReady(index, u"Error: page %1 out of range (paper has %2 pages)."_s.arg(page).arg(pages));
        return;
    }
    QByteArray png;
    {
        ScopedMark mark("rendering a page for the chat");
        const QImage image = m_paper->renderPage(page - 1, RenderWidth);
        if (image.isNull()) {
            Q_EMIT resultReady(index, u"Error: failed to render page %1."_s.arg(page));
            return;
        }
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    if (png.isEmpty()) {
        Q_EMIT resultReady(index, u"Error: PNG encode failed."_s);
        return;
    }

    LlmClient *client = LlmClientFactory::create(m_settings->mainEndpoint(), this);
    LlmRequest request;
    request.system = systemPrompt();
    const QString focus = question.trimmed();
    request.messages.append(
        LlmMessage { u"user"_s, focus.isEmpty() ? u"Describe the content of this page."_s : focus, { png }, {} });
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
    // on the next turn of the event loop, after the caller's loop over calls.
    if (reply->isDone()) {
        const QPointer<LlmReply> guard(reply);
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
    if (!m_replies.removeOne(reply))
        return;
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
    client->deleteLater();
    Q_EMIT resultReady(index, text);
}

void PageImageTool::cancelAll()
{
    const QList<QPointer<LlmReply>> replies = std::exchange(m_replies, {});
    for (const QPointer<LlmReply> &reply : replies) {
        if (!reply)
            continue;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        // The call's client serves this reply alone.
        if (QObject *client = reply->parent())
            client->deleteLater();
        else
            reply->deleteLater();
    }
}
