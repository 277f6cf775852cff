#pragma once

#include "llm/activereply.h"
#include "llm/llmclientholder.h"
#include "paper/block.h"
#include "paper/section.h"
#include "paper/splitwait.h"
#include "reading/toccache.h"
#include "reading/tocmodel.h"
#include "tasks/tasktypes.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

class BlockListModel;
class LlmReply;
class PaperController;
class Settings;
class TaskManager;
class UnsavedWork;

// The open paper's outline. It comes from the paper's own structure (handed
// over by the GROBID segmentation) or from one model request over every
// paragraph, run as a task of the queue and parsed leniently at its end.
// Every outline goes into the per-paper outline cache and comes back when the
// paper is opened again; a model outline made with the current model and
// prompt wins over the structural one.
class TocService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TocModel *sections READ sections CONSTANT)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY statusChanged)
    Q_PROPERTY(int sectionCount READ sectionCount NOTIFY sectionsChanged)
    Q_PROPERTY(Source source READ source NOTIFY sectionsChanged)
    Q_PROPERTY(QString defaultSystemPrompt READ defaultSystemPrompt CONSTANT)

public:
    enum Status { Idle = 0, Generating = 1, Done = 2, Failed = 3 };
    Q_ENUM(Status)
    enum Source { NoSource = 0, Structural = 1, Llm = 2 };
    Q_ENUM(Source)

    TocService(Settings *settings, PaperController *paper, QObject *parent = nullptr);
    ~TocService() override;

    TocModel *sections() { return &m_model; }
    const QList<Section> &outline() const { return m_model.sections(); }
    Status status() const { return m_status; }
    QString lastError() const { return m_lastError; }
    int sectionCount() const { return m_model.rowCount(); }
    Source source() const { return m_source; }
    QString defaultSystemPrompt() const;
    TocCache *cache() { return &m_cache; }

    // Keeps the task queue and registers the resumer of outline tasks.
    void setTasks(TaskManager *tasks);
    // Where the outline cache reports outlines no file takes.
    void setUnsavedWork(UnsavedWork *unsaved);

public Q_SLOTS:
    void generate();
    void cancel();
    void clear();
    void adoptStructuredOutline(const QList<Section> &sections);
    // Writes the outline cache's pending change now; start-up calls it at quit.
    void flushCache();

Q_SIGNALS:
    void statusChanged();
    void sectionsChanged();
    // Declared for QML; navigation runs through the sidebar's own signal.
    void navigationRequested(int blockId, int page);

private:
    bool isReady();
    void startDeferred(const QString &paperId);
    void startRequest();
    // sent: the paragraphs the model read.
    void onFinished(const BlockList &sent);
    void onFailed(const QString &message);
    void stopReply();
    void parseResponse(const BlockList &sent);
    void onBlocksChanged();
    // The paper's outline file could not be read: the reader is told why, and
    // what becomes of an outline made now.
    void reportUnreadCache(const QString &paperId, const QString &error);
    // An outline did not reach the paper's file: the reader is told where it
    // is, until a write puts it there.
    void reportTrouble(const QString &paperId);
    static QString troubleText(const HeldWork::Trouble &trouble);
    void restoreOutline();
    // Shows the outline as made, its sections found in the paragraphs shown.
    void showOutline(const QList<Section> &sections, Source source);
    // Finds the shown outline's sections again after the paragraphs changed.
    void followSplit();
    Tasks::Resumption resume(const QJsonObject &object);
    // Whether an outline for the model and prompt the task was asked with
    // was saved after it was asked: its answer landed, it is not asked again.
    bool isAnswerSaved(const QJsonObject &object) const;
    // Sets status and error together; Done and Failed end the outstanding
    // task, Idle (a stopped request) marks it canceled, unless tellTask is off.
    void setStatus(Status status, const QString &error, bool tellTask = true);
    void finishTask(bool ok, const QString &error);
    QString takeTask();
    QString openPaperId() const;
    QString systemText() const;

    QPointer<Settings> m_settings;
    QPointer<PaperController> m_paper;
    QPointer<BlockListModel> m_rows;
    QPointer<TaskManager> m_tasks;
    LlmClientHolder m_holder;
    ActiveReply m_reply { this };
    TocModel m_model;
    TocCache m_cache;
    // An outline task that begins while the paper is split again waits for
    // the paragraphs the split gives.
    SplitWait m_splitWait;
    QString m_taskId;
    QString m_taskPaperId;
    QString m_raw;
    // The outline shown, as it was made: its sections name the paragraphs
    // of the split it was made on.
    QList<Section> m_made;
    Status m_status = Idle;
    Source m_source = NoSource;
    QString m_lastError;
    // The last word about the outlines' trouble, taken back once it ends.
    QString m_troubleSaid;
    QString m_switchedPaperId;
};
