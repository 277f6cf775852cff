/*
 * Turns stored codes into display text and fixes the order of the close-reading modules. Each
 * label function builds a small table of codes and English texts, scans it for the code, and sends
 * the text it finds through one shared translation step. The functions differ in what they do when
 * no row matches: some translate a fixed fallback text, others hand the code back. No state is
 * kept, so a label follows the translators installed at the moment of the call.
 */
#include "analysisvocabulary.h"

#include <QCoreApplication>

namespace AnalysisVocabulary {

namespace {

struct Label
{
    // A reference, not a copy: a row must name a string that outlives the table, as the vocabulary
    // constants do.
    const QString &code;
    const char *text;
};

// The first matching code's label, translated; nullptr when none matches.
const char *find(const QString &code, std::initializer_list<Label> table)
{
    // Rows are tried in order, so a code listed twice would get the earlier text. The pointer
    // returned is to a string literal and stays valid after the table is gone.
    for (const Label &row : table) {
        if (row.code == code)
            return row.text;
    }
    return nullptr;
}

QString translated(const char *text)
{
    // The context must match the one in the QT_TRANSLATE_NOOP marks, or the lookup finds nothing
    // and the English text comes back. The marks are needed because the extraction tool cannot
    // read a text out of a variable.
    return QCoreApplication::translate("Analysis", text);
}

} // namespace

QString evidenceSourceLabel(const QString &source)
{
    const char *text = find(source,
        {
            { SourceAuthorClaim, QT_TRANSLATE_NOOP("Analysis", "author's claim") },
            { SourceExperimental, QT_TRANSLATE_NOOP("Analysis", "supported by experiment") },
            { SourceSpeculation, QT_TRANSLATE_NOOP("Analysis", "speculation") },
        });
    // SourceAiAnalysis has no row of its own and gets its label here, so "ai_analysis" and a
    // miswritten "Experimental" read the same.
    return translated(text ? text : QT_TRANSLATE_NOOP("Analysis", "AI analysis"));
}

QString relevanceLabel(const QString &level)
{
    const char *text = find(level,
        {
            { RelevanceHigh, QT_TRANSLATE_NOOP("Analysis", "highly relevant") },
            { RelevanceMedium, QT_TRANSLATE_NOOP("Analysis", "somewhat relevant") },
            { RelevanceLow, QT_TRANSLATE_NOOP("Analysis", "barely relevant") },
        });
    // RelevanceUnclear is also labelled by this fallback.
    return translated(text ? text : QT_TRANSLATE_NOOP("Analysis", "relevance unclear"));
}

QString adviceLabel(const QString &code)
{
    const char *text = find(code,
        {
            { AdviceReadFull, QT_TRANSLATE_NOOP("Analysis", "Read the whole paper") },
            { AdviceReadMethodExperiments, QT_TRANSLATE_NOOP("Analysis", "Read method + experiments") },
            { AdviceBackground, QT_TRANSLATE_NOOP("Analysis", "Use as background / related work") },
            { AdviceLowRelevance, QT_TRANSLATE_NOOP("Analysis", "Low relevance to this project") },
        });
    // AdviceInsufficient has no row either and takes this text.
    return translated(text ? text : QT_TRANSLATE_NOOP("Analysis", "Not enough information — check by hand"));
}

QString deepModuleTitle(const QString &id)
{
    const char *text = find(id,
        {
            { ModuleBasics, QT_TRANSLATE_NOOP("Analysis", "What this paper is") },
            { ModuleBackground, QT_TRANSLATE_NOOP("Analysis", "Background & terminology") },
            { ModuleMethod, QT_TRANSLATE_NOOP("Analysis", "Method, step by step") },
            { ModuleExperiments, QT_TRANSLATE_NOOP("Analysis", "Experiments") },
            { ModuleContributions, QT_TRANSLATE_NOOP("Analysis", "Contributions") },
            { ModuleCritique, QT_TRANSLATE_NOOP("Analysis", "Critical reading") },
            { ModuleLimitations, QT_TRANSLATE_NOOP("Analysis", "Limitations") },
            { ModuleRepro, QT_TRANSLATE_NOOP("Analysis", "Reproducibility") },
            { ModuleFollowups, QT_TRANSLATE_NOOP("Analysis", "What to do next") },
        });
    // "basics" gives its translated title, while an id without a row, say "summary", is shown as
    // "summary".
    return text ? translated(text) : id;
}

QString libraryAnalysisTitle(const QString &kind)
{
    const char *text = find(kind,
        {
            { LibraryTaxonomy, QT_TRANSLATE_NOOP("Analysis", "Categories") },
            { LibraryMap, QT_TRANSLATE_NOOP("Analysis", "Research map") },
            { LibraryConsensus, QT_TRANSLATE_NOOP("Analysis", "Consensus & conflicts") },
            { LibraryEvolution, QT_TRANSLATE_NOOP("Analysis", "How the field moved") },
            { LibraryCoverage, QT_TRANSLATE_NOOP("Analysis", "Coverage of this library") },
            { LibraryOpportunities, QT_TRANSLATE_NOOP("Analysis", "Candidate openings") },
            { LibraryActions, QT_TRANSLATE_NOOP("Analysis", "What to read and try next") },
        });
    return text ? translated(text) : kind;
}

QStringList deepModuleIds()
{
    // A module added here also needs a row in deepModuleTitle() and in closeReadingInstruction(),
    // or it shows its bare id and is prompted with the general sentence.
    return { ModuleBasics, ModuleBackground, ModuleMethod, ModuleExperiments, ModuleContributions, ModuleCritique,
        ModuleLimitations, ModuleRepro, ModuleFollowups };
}

QString promptVersion()
{
    // Nothing derives this from the prompt texts: after they are edited it stays the same until
    // changed here.
    return QStringLiteral("p1");
}

} // namespace AnalysisVocabulary
