#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>

class PaperController;
class Settings;
class TaskManager;

// Paragraph translation of the open paper. Not built yet: every action
// reports that translation is unavailable instead of pretending to run.
class TranslationService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(int failedCount READ failedCount NOTIFY progressChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(QAbstractItemModel *snippets READ snippets CONSTANT)
    Q_PROPERTY(QString defaultSystemPrompt READ defaultSystemPrompt CONSTANT)

public:
    TranslationService(Settings *settings, PaperController *paper, QObject *parent = nullptr);

    bool isBusy() const { return false; }
    int failedCount() const { return 0; }
    QString lastError() const { return m_lastError; }
    QAbstractItemModel *snippets() const { return m_snippets; }
    QString defaultSystemPrompt() const;

    // Registers no resumer yet: pending tasks of these kinds stay pending.
    void setTasks(TaskManager *tasks) { Q_UNUSED(tasks); }
    void cancelPaper(const QString &paperId) { Q_UNUSED(paperId); }

    Q_INVOKABLE int translatedParagraphs() const { return 0; }
    Q_INVOKABLE int untranslatedParagraphs() const { return 0; }
    Q_INVOKABLE void translateAll() { reportUnavailable(); }
    Q_INVOKABLE void retranslateAll() { reportUnavailable(); }
    Q_INVOKABLE void retryFailed() { reportUnavailable(); }
    Q_INVOKABLE void cancel() { }
    Q_INVOKABLE void translateBlock(int row)
    {
        Q_UNUSED(row);
        reportUnavailable();
    }
    Q_INVOKABLE int translateSelection(const QString &text, int page);
    Q_INVOKABLE void closeSnippet(int snippetId) { Q_UNUSED(snippetId); }

Q_SIGNALS:
    void busyChanged();
    void progressChanged();
    void lastErrorChanged();

private:
    void reportUnavailable();

    QAbstractListModel *m_snippets = nullptr;
    QString m_lastError;
};
