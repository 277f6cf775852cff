/*
 * Gathers stored analyses into Markdown and writes Markdown to a file chosen by the user. The text
 * builders only collect data from the store and controllers and leave the layout to PaperMarkdown
 * and ProjectMarkdown. Building and saving are separate calls: the caller passes the text to
 * save(), which reports failure through its result and lastError.
 */
#include "analysisexporter.h"

#include "analysis/analysisstore.h"
#include "analysis/analysisvocabulary.h"
#include "analysis/projectprofilecontroller.h"
#include "core/filereplacement.h"
#include "core/messagetext.h"
#include "library/projectcontroller.h"
#include "papermarkdown.h"
#include "projectmarkdown.h"
#include "research/libraryanalysisservice.h"

#include <QDir>

using namespace Qt::StringLiterals;

// The four sources are held as guarded pointers, and each may be null or go away later; the
// methods check before use.
AnalysisExporter::AnalysisExporter(AnalysisStore *store, ProjectController *projects, ProjectProfileController *profile,
    LibraryAnalysisService *research, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_projects(projects)
    , m_profile(profile)
    , m_research(research)
{ }

QString AnalysisExporter::paperMarkdown(const QString &paperId) const
{
    // The empty text returned without a store is refused by save() as nothing to export.
    if (!m_store)
        return {};
    using namespace AnalysisVocabulary;
    return PaperMarkdown::paperMarkdown(paperId, m_store->interpretation(paperId, KindQuick),
        m_store->interpretation(paperId, KindDeep), m_store->note(paperId));
}

QString AnalysisExporter::projectMarkdown() const
{
    // Each part is filled only if its source exists, so a missing controller leaves a default
    // value in the report rather than stopping the export.
    ProjectMarkdown::Report report;
    if (m_projects)
        report.projectName = m_projects->currentName();
    if (m_profile)
        report.profileBlock = m_profile->profilePromptBlock();
    if (m_store) {
        for (const QString &kind : ProjectMarkdown::reportKinds()) {
            report.analyses.insert(kind, m_store->libraryAnalysis(kind, QString()));
            if (m_research)
                report.staleCauses.insert(kind, m_research->staleCause(kind));
        }
        report.papers = m_store->interpretations(AnalysisVocabulary::KindQuick);
    }
    const QPointer<LibraryAnalysisService> research = m_research;
    // The callback holds its own guarded pointer instead of this object, and shows the paper's id
    // in place of a title once the service is gone.
    report.paperTitle
        = [research](const QString &paperId) { return research ? research->paperTitle(paperId) : paperId; };
    return ProjectMarkdown::projectMarkdown(report);
}

QString AnalysisExporter::suggestedPaperName(const QString &paperId) const
{
    // Without a store the name is still built, from the id and two empty interpretations.
    if (!m_store)
        return PaperMarkdown::suggestedPaperName(paperId, {}, {});
    using namespace AnalysisVocabulary;
    return PaperMarkdown::suggestedPaperName(
        paperId, m_store->interpretation(paperId, KindQuick), m_store->interpretation(paperId, KindDeep));
}

bool AnalysisExporter::save(const QString &markdown, const QUrl &dest)
{
    if (markdown.isEmpty())
        return fail(tr("There is nothing to export yet."));
    if (!dest.isValid() || dest.isEmpty())
        return fail(tr("No file was chosen for the export."));

    // A URL without a scheme is a path relative to the working folder.
    const QString path = dest.isLocalFile() ? dest.toLocalFile() : dest.toString();
    // Native separators are for the messages only; the file is opened with the unchanged path.
    const QString shown = QDir::toNativeSeparators(path);
    FileReplacement file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return fail(tr("Could not write %1: %2.").arg(shown, MessageText::clause(file.errorString())));
    // Both steps must succeed: the target is replaced only at the commit, so a failure there is a
    // failed export too.
    if (!file.write(markdown.toUtf8()) || !file.commit())
        return fail(tr("Could not write %1: %2.").arg(shown, MessageText::clause(file.errorString())));
    setLastError(QString());
    return true;
}

// Always returns false, so that save() can record the error and leave in one statement.
bool AnalysisExporter::fail(const QString &error)
{
    setLastError(error);
    return false;
}

void AnalysisExporter::setLastError(const QString &error)
{
    // The same failure twice in a row emits no second signal; callers need the result of save() to
    // notice it.
    if (m_lastError == error)
        return;
    m_lastError = error;
    Q_EMIT lastErrorChanged();
}
