#pragma once

#include "llm/activereply.h"
#include "llm/llmclientholder.h"
#include "reading/pageimage.h"
#include "reading/pagereadstore.h"
#include "tasks/tasktypes.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>

class LlmReply;
class PaperController;
class Settings;
class TaskManager;

// Reads one page of the open paper with a vision-capable model: the page is
// rendered 1280 px wide on a worker, sent as a PNG with a fixed instruction,
// and the answer (the page as Markdown) streams into `text`. Each read is a
// task of the queue; asking for another page supersedes a read under way, and
// a cancelled read keeps the text received so far. Opening another paper, or
// closing this one, ends the read and empties the view: a read is shown only
// with its own paper.
class VisionService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(int page READ page NOTIFY pageChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY statusChanged)
    Q_PROPERTY(QString defaultSystemPrompt READ defaultSystemPrompt CONSTANT)

public:
    enum Status { Idle = 0, Rendering = 1, Generating = 2, Done = 3, Failed = 4 };
    Q_ENUM(Status)

    static constexpr int RenderWidth = 1280;

    VisionService(Settings *settings, PaperController *paper, QObject *parent = nullptr);
    ~VisionService() override;

    Status status() const { return m_status; }
    QString text() const { return m_text; }
    int page() const { return m_page; }
    // Why the read failed; with Done, why it could not be saved, or empty.
    QString lastError() const { return m_lastError; }
    QString defaultSystemPrompt() const;

    // Keeps the task queue and registers the resumer of page reads.
    void setTasks(TaskManager *tasks);

    // What draws and encodes the page on the worker; tests watch or hold it.
    using PageImager = std::function<PageImage(const PageImageRequest &)>;
    void setPageImager(PageImager imager);

public Q_SLOTS:
    void readPage(int page);
    void cancel();
    void clear();

Q_SIGNALS:
    void statusChanged();
    void textChanged();
    void pageChanged();

private:
    // What a read captured when it started: a page drawn for it is sent only
    // while the read is still the one under way on the same paper.
    struct ReadContext
    {
        quint64 run = 0;
        QString paperId;
        int page = -1;
    };

    bool isValid(int page);
    void startDeferred(const QString &paperId, int page);
    void runRead(int page);
    void onPageImage(const ReadContext &context, const PageImage &image);
    void sendRead(int page, const QByteArray &png);
    void onPaperSourceChanged();
    void fail(const QString &error);
    void onFinished();
    void onFailed(const QString &message);
    // Drops the reply in flight; a running read ends in Idle when
    // announceIdle is set.
    void stopReply(bool announceIdle = true);
    void setStatus(Status status, const QString &error);
    void endTask(bool ok, const QString &error);
    QString takeTask();
    Tasks::Resumption resume(const QJsonObject &object);
    // What a read of the page made now is saved under.
    PageReadStore::Key keyOf(const QString &paperId, int page) const;
    QString systemText() const;
    int pageCount() const;

    QPointer<Settings> m_settings;
    QPointer<PaperController> m_paper;
    QPointer<TaskManager> m_tasks;
    LlmClientHolder m_holder;
    ActiveReply m_reply { this };
    QString m_taskId;
    QString m_taskPaperId;
    int m_taskPage = -1;
    // What the read in flight is saved under when it ends.
    PageReadStore::Key m_readKey;
    Status m_status = Idle;
    QString m_text;
    QString m_lastError;
    int m_page = -1;
    // Raised by every read and every stop, so that a page drawn for a read
    // that was stopped or superseded meanwhile is recognised and dropped.
    quint64 m_run = 0;
    PageImager m_imager = makePageImage;
    // One page at a time: Qt PDF draws behind a process-wide lock anyway.
    QThreadPool m_imagePool;
};
