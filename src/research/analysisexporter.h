#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

class AnalysisStore;
class LibraryAnalysisService;
class ProjectController;
class ProjectProfileController;

// Markdown export of one paper's interpretations and of the project report,
// built from what the store holds at the moment of the call.
class AnalysisExporter : public QObject
{
    Q_OBJECT
    // Why the last save failed; empty after a successful one.
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)

public:
    AnalysisExporter(AnalysisStore *store, ProjectController *projects, ProjectProfileController *profile,
        LibraryAnalysisService *research, QObject *parent = nullptr);

    // Empty when the paper has neither a quick interpretation nor a close reading.
    Q_INVOKABLE QString paperMarkdown(const QString &paperId) const;
    // Never empty.
    Q_INVOKABLE QString projectMarkdown() const;
    // Writes the text as UTF-8 through a temporary file that replaces the
    // target only once everything was written, so a failed export never
    // leaves a truncated file. False, with lastError set, when nothing was
    // written.
    Q_INVOKABLE bool save(const QString &markdown, const QUrl &dest);
    Q_INVOKABLE QString suggestedPaperName(const QString &paperId) const;

    QString lastError() const { return m_lastError; }

Q_SIGNALS:
    void lastErrorChanged();

private:
    bool fail(const QString &error);
    void setLastError(const QString &error);

    QPointer<AnalysisStore> m_store;
    QPointer<ProjectController> m_projects;
    QPointer<ProjectProfileController> m_profile;
    QPointer<LibraryAnalysisService> m_research;
    QString m_lastError;
};
