#pragma once

#include "paper/teireader.h"
#include "paper/section.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>

class PaperController;
class QJsonObject;
class QNetworkReply;
class Settings;
class TaskManager;

// Replaces the built-in paragraph split of the open paper by the structure
// a GROBID service finds, as a task of the task queue.
//
// A segmentation starts only when the open paper's built-in split was
// applied (PaperController::autoExtracted) for a local file with GROBID
// enabled, or when the queue resumes an interrupted one. The answer replaces
// the paragraphs only when PaperController accepts it; any failure leaves the
// current split in place.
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
    void startSegmentation(const QString &path, const QString &paperId);
    void startTask(const QString &path, const QString &paperId);
    void cancelTask(const QString &paperId);
    bool resume(const QJsonObject &resume);
    void requestGrobid(const QString &path, const QString &paperId, bool retry);
    void handleGrobidReply(QNetworkReply *reply, const QString &path, const QString &paperId, bool retry);
    void retryAfterBusy(const QString &path, const QString &paperId);
    void parseAnswer(const QByteArray &tei, const QString &paperId);
    void applyAnswer(const QList<Block> &blocks, const QList<TeiHeading> &headings, const QString &paperId);
    QByteArray grobidOneTimeCode() const;
    void finishTask(bool ok, const QString &error);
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
