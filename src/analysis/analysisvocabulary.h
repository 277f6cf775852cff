#pragma once

#include <QString>
#include <QStringList>

// The codes that interpretation results and stored records carry, their
// translated labels (context "Analysis") and the close-reading modules in
// their fixed order. Codes are compared exactly: case-sensitive, untrimmed.
namespace AnalysisVocabulary {

// Kinds of a stored interpretation of one paper.
inline const QString KindQuick = QStringLiteral("quick");
inline const QString KindDeep = QStringLiteral("deep");

// Where a cited statement comes from.
inline const QString SourceAuthorClaim = QStringLiteral("author_claim");
inline const QString SourceExperimental = QStringLiteral("experimental");
inline const QString SourceSpeculation = QStringLiteral("speculation");
inline const QString SourceAiAnalysis = QStringLiteral("ai_analysis");

// Relevance levels of a quick interpretation.
inline const QString RelevanceHigh = QStringLiteral("high");
inline const QString RelevanceMedium = QStringLiteral("medium");
inline const QString RelevanceLow = QStringLiteral("low");
inline const QString RelevanceUnclear = QStringLiteral("unclear");

// Reading advice of a quick interpretation.
inline const QString AdviceReadFull = QStringLiteral("read_full");
inline const QString AdviceReadMethodExperiments = QStringLiteral("read_method_experiments");
inline const QString AdviceBackground = QStringLiteral("background");
inline const QString AdviceLowRelevance = QStringLiteral("low_relevance");
inline const QString AdviceInsufficient = QStringLiteral("insufficient");

// Statuses of a stored interpretation.
inline const QString StatusOk = QStringLiteral("ok");
inline const QString StatusInsufficient = QStringLiteral("insufficient");
inline const QString StatusFailed = QStringLiteral("failed");

// Object types of the analysis objects shared in a project.
inline const QString TypePaperAnalysis = QStringLiteral("paper_analysis");
inline const QString TypeAnalysisNote = QStringLiteral("analysis_note");
inline const QString TypeProjectProfile = QStringLiteral("project_profile");
inline const QString TypeLibraryAnalysis = QStringLiteral("library_analysis");

// Close-reading module ids.
inline const QString ModuleBasics = QStringLiteral("basics");
inline const QString ModuleBackground = QStringLiteral("background");
inline const QString ModuleMethod = QStringLiteral("method");
inline const QString ModuleExperiments = QStringLiteral("experiments");
inline const QString ModuleContributions = QStringLiteral("contributions");
inline const QString ModuleCritique = QStringLiteral("critique");
inline const QString ModuleLimitations = QStringLiteral("limitations");
inline const QString ModuleRepro = QStringLiteral("repro");
inline const QString ModuleFollowups = QStringLiteral("followups");

// Project-wide analysis kinds.
inline const QString LibraryTaxonomy = QStringLiteral("taxonomy");
inline const QString LibraryMap = QStringLiteral("map");
inline const QString LibraryConsensus = QStringLiteral("consensus");
inline const QString LibraryEvolution = QStringLiteral("evolution");
inline const QString LibraryCoverage = QStringLiteral("coverage");
inline const QString LibraryOpportunities = QStringLiteral("opportunities");
inline const QString LibraryActions = QStringLiteral("actions");

// Unknown codes read as "AI analysis", "relevance unclear" and "Not enough
// information — check by hand" respectively.
QString evidenceSourceLabel(const QString &source);
QString relevanceLabel(const QString &level);
QString adviceLabel(const QString &code);

// An id or kind outside the tables comes back unchanged and untranslated.
QString deepModuleTitle(const QString &id);
QString libraryAnalysisTitle(const QString &kind);

// The nine close-reading module ids in reading order.
QStringList deepModuleIds();

// Mixed into every input hash, so that results made under other prompts
// count as stale.
QString promptVersion();

} // namespace AnalysisVocabulary
