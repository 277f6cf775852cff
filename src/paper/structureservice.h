#pragma once

#include "paper/papercontroller.h"
#include "paper/section.h"
#include "paper/teireader.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>

class QJsonObject;
class QNetworkReply;
class Settings;
class TaskManager;

// Replaces the built-in paragraph split of the open paper by the structure
// a GROBID service finds, as a task of the task queue.
//
// A segmentation starts only when the open paper's built-in split was
// applied (PaperController::autoExtracted) for a local file with GROBID
// enabled, or when the queue resumes an interrupted one. A request remembers
// the split it was asked on and the account that asked; its answer replaces
// the paragraphs only while they are still that split, for that account,
// and PaperController accepts it. Any failure leaves the current split in
// place, and a change of account drops the request.
class StructureService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)

public:
    static constexpr int defaultRetryDelayMs = 5000;
    static constexpr int defaultTransferTimeoutMs = 120000;
    // A thousand-page paper's TEI stays well below this.
    static constexpr qint64 defaultMaxAnswerBytes = 64 * 1024 * 1024;

    StructureService(Settings *settings, PaperController *paper, QObject *parent = nullptr);
    ~StructureService() override;

    void setTasks(TaskManager *tasks);

    bool isBusy() const { return m_reply != nullptr; }
    QString lastError() const { return m_lastError; }

    // Pause before the one retry after a 503, and the time without any bytes
    // moving after which a request is abandoned. Tests shorten them.
    void setRetryDelay(int ms) { m_retryDelayMs = ms; }
    void setTransferTimeout(int ms) { m_transferTimeoutMs = ms; }
    // An answer past this size is cut off and not used.
    void setMaxAnswerBytes(qint64 bytes) { m_maxAnswerBytes = bytes; }

public Q_SLOTS:
    void cancel();

Q_SIGNALS:
    void busyChanged();
    void lastErrorChanged();
    void upgraded();
    void outlineExtracted(const QList<Section> &sections);

private Q_SLOTS:
    void onAutoExtracted();

private:
    using ShownSplit = PaperController::ShownSplit;

    void startSegmentation(const QString &path, const ShownSplit &askedOn);
    void startTask(const QString &path, const ShownSplit &askedOn);
    void cancelTask(const QString &paperId);
    // The account reading changed: what was asked for the one before is not
    // asked further, and its answer never lands.
    void dropForAnotherAccount();
    bool resume(const QJsonObject &resume);
    void requestGrobid(const QString &path, const ShownSplit &askedOn, bool retry);
    void handleGrobidReply(QNetworkReply *reply, const QString &path, const ShownSplit &askedOn, bool retry);
    void retryAfterBusy(const QString &path, const ShownSplit &askedOn);
    void parseAnswer(const QByteArray &tei, const ShownSplit &askedOn);
    void applyAnswer(const QList<Block> &blocks, const QList<TeiHeading> &headings, const ShownSplit &askedOn);
    // Ends the task of an answer the paper does not take, saying why.
    void endRefused(PaperController::StructuredVerdict verdict);
    QByteArray grobidOneTimeCode() const;
    void finishTask(bool ok, const QString &error);
    // Ends the task done, with a line that says how it ended.
    void finishTaskWithNote(const QString &note);
    // GROBID gave nothing usable: the task ends done when the paper keeps its
    // built-in split, naming it, and failed otherwise.
    void endWithBuiltInSplit(const QString &paperId);
    void markTaskCanceled();
    void setNote(const QString &text);
    void setLastError(const QString &text);
    // Forgets the reply in flight (its late answer is then stale), aborts it
    // and announces that the service is no longer busy.
    void dropReply();

    QPointer<Settings> m_settings;
    QPointer<PaperController> m_paper;
    QPointer<TaskManager> m_tasks;
    QNetworkAccessManager m_network;
    QNetworkReply *m_reply = nullptr;
    QString m_lastError;
    QString m_taskId;
    QString m_taskPaperId;
    bool m_canceled = false;
    int m_retryDelayMs = defaultRetryDelayMs;
    int m_transferTimeoutMs = defaultTransferTimeoutMs;
    qint64 m_maxAnswerBytes = defaultMaxAnswerBytes;
    // Counts dropped replies, so that a parse finishing after a cancel is not applied.
    quint64 m_answerGeneration = 0;
};
