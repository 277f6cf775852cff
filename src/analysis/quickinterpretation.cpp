/*
 * Builds what the model is given for a quick reading: a JSON schema for the answer and the two
 * messages that ask for it. The schema is put together from small objects, one for each nested
 * part, with shared pieces for claims and evidence. The system prompt sets the rules and the
 * reader's project, and the user message carries the paper. Prompt and schema refer to the same
 * field names, so a renamed field has to be changed in both.
 */
#include "quickinterpretation.h"

#include "analysisvocabulary.h"
#include "schemablocks.h"

using namespace Qt::StringLiterals;
using namespace SchemaBlocks;

namespace QuickInterpretation {

namespace {

// This list binds the contribution items only; the facets take contribution kinds as free strings.
// It is built at program start, so the schema must not be requested from another file's static
// initialisation.
const QStringList ContributionTypes { u"problem"_s, u"method"_s, u"system"_s, u"dataset"_s, u"finding"_s, u"theory"_s,
    u"engineering"_s };

// All four fields are required, evidence included, so a contribution without support still has to
// carry that field.
QJsonObject contributionItem()
{
    return schemaObject(
        QJsonObject {
            { "text"_L1, schemaString(u"One contribution."_s) },
            { "type"_L1, schemaStringEnum(ContributionTypes, u"What kind of contribution it is."_s) },
            { "source"_L1, schemaStringEnum(sourceCodes(), u"Where this comes from."_s) },
            { "evidence"_L1, evidenceSchema() },
        },
        { u"text"_s, u"type"_s, u"source"_s, u"evidence"_s }, QString());
}

// The prompt for a reader without a profile spells out `unclear` by hand, so that word and the
// code behind RelevanceUnclear must agree.
QJsonObject relevanceObject()
{
    using namespace AnalysisVocabulary;
    return schemaObject(
        QJsonObject {
            { "level"_L1,
                schemaStringEnum({ RelevanceHigh, RelevanceMedium, RelevanceLow, RelevanceUnclear },
                    u"How relevant to the reader's project."_s) },
            { "reason"_L1, schemaString(u"Why, in one or two sentences, in terms of the reader's project."_s) },
            { "evidence"_L1, evidenceSchema() },
        },
        { u"level"_s, u"reason"_s, u"evidence"_s }, QString());
}

// Advice has a reason but neither source nor evidence, so unlike a contribution it cannot be
// traced to a paragraph from its own fields.
QJsonObject adviceObject()
{
    using namespace AnalysisVocabulary;
    return schemaObject(
        QJsonObject {
            { "code"_L1,
                schemaStringEnum({ AdviceReadFull, AdviceReadMethodExperiments, AdviceBackground, AdviceLowRelevance,
                                     AdviceInsufficient },
                    u"What the reader should do with this paper."_s) },
            { "reason"_L1, schemaString(u"One sentence saying why."_s) },
        },
        { u"code"_s, u"reason"_s }, QString());
}

// The id is the bare number from a block's marker: for a heading led by "[b12 p3] " it is 12. It
// is an integer here, so an answer of "b12" would not fit the schema.
QJsonObject readingPlace()
{
    return schemaObject(
        QJsonObject {
            { "what"_L1,
                schemaString(
                    u"The section, figure, table or experiment to read first, named as the paper names it."_s) },
            { "why"_L1, schemaString(u"Why it matters most."_s) },
            { "blockId"_L1, schemaInteger(u"The [b<id>] of the heading or caption it starts at."_s) },
        },
        { u"what"_s, u"why"_s, u"blockId"_s }, QString());
}

// Seven of the thirteen labels are required. The setting, input types, task types, contribution
// kinds, year and venue may be absent, so code that compares papers must allow for a missing key.
// A year of 0 means the text gives none and must not be grouped or sorted as a real year.
QJsonObject facetsObject()
{
    return schemaObject(
        QJsonObject {
            { "researchProblem"_L1, schemaString(u"The research problem, in one short phrase."_s) },
            { "scenario"_L1, schemaString(u"Application setting, one short phrase."_s) },
            { "paperType"_L1,
                schemaStringEnum({ u"new_method"_s, u"system"_s, u"dataset_benchmark"_s, u"empirical_study"_s,
                                     u"survey"_s, u"theory"_s, u"application"_s, u"other"_s },
                    u"What kind of paper this is."_s) },
            { "methodRoute"_L1,
                schemaString(u"The technical route it takes, one short phrase -- the label you would group it under "
                             "against other papers."_s) },
            { "inputTypes"_L1, schemaStringArray(u"What the method consumes."_s) },
            { "taskTypes"_L1, schemaStringArray(u"The tasks it addresses."_s) },
            { "datasets"_L1,
                schemaStringArray(u"Datasets, benchmarks or experimental environments used, as named."_s) },
            { "metrics"_L1, schemaStringArray(u"Evaluation metrics, as named."_s) },
            { "baselines"_L1, schemaStringArray(u"What it is compared against, as named."_s) },
            { "contributionTypes"_L1, schemaStringArray(u"The contribution kinds present."_s) },
            { "mainLimitations"_L1, schemaStringArray(u"Its main limitations, short phrases."_s) },
            { "year"_L1, schemaInteger(u"Publication year if the text says so; 0 if it does not."_s) },
            { "venue"_L1, schemaString(u"Venue if the text says so, else empty."_s) },
        },
        { u"researchProblem"_s, u"paperType"_s, u"methodRoute"_s, u"datasets"_s, u"metrics"_s, u"baselines"_s,
            u"mainLimitations"_s },
        u"Short, comparable labels. These are what the project-wide analyses group and compare on, so keep them "
        "terse and use the paper's own words."_s);
}

} // namespace

// The reading places and both `insufficient` fields are optional, so a reader of the answer has to
// cope without them. The other ten fields stay required even when the text is judged insufficient;
// such an answer still needs them, with empty strings where nothing can be said.
QJsonObject interpretationSchema()
{
    // QJsonObject keeps its keys sorted, so the order written here is for the maintainer and is
    // not the order the object holds.
    const QJsonObject properties {
        { "oneLiner"_L1, schemaString(u"The whole paper in one sentence."_s) },
        { "problem"_L1, claimSchema(u"The problem this paper attacks."_s) },
        { "importance"_L1, claimSchema(u"Why that problem matters."_s) },
        { "method"_L1, claimSchema(u"What they did, in two or three sentences."_s) },
        { "results"_L1, claimArraySchema(u"The main results. Give the numbers when the paper gives numbers."_s) },
        { "contributions"_L1, schemaArrayOf(contributionItem(), u"The main contributions."_s) },
        { "limitations"_L1,
            claimArraySchema(
                u"Clear limitations -- the ones the authors admit and the ones plainly visible in the work."_s) },
        { "relevance"_L1, relevanceObject() },
        { "advice"_L1, adviceObject() },
        { "priority"_L1, schemaArrayOf(readingPlace(), u"Two to four places to read first."_s) },
        { "facets"_L1, facetsObject() },
        { "insufficient"_L1,
            schemaBoolean(u"True when the extracted text is too broken or too short to interpret honestly."_s) },
        { "insufficientReason"_L1, schemaString(u"What was missing, when insufficient is true."_s) },
    };
    return schemaObject(properties,
        { u"oneLiner"_s, u"problem"_s, u"importance"_s, u"method"_s, u"results"_s, u"contributions"_s, u"limitations"_s,
            u"relevance"_s, u"advice"_s, u"facets"_s },
        QString());
}

// The profile block is appended as it comes, so the caller formats it. An empty string selects the
// cautious wording, which matches what ProjectProfileController::profilePromptBlock() returns when
// no field has text; a block of spaces alone would count as a profile.
QString quickSystemPrompt(const QString &language, const QString &profileBlock)
{
    // The names in backticks are schema fields and source codes, and [b<id>] is the marker form of
    // markedBlockLine(). A change to either must be repeated here, or the model is told to use
    // names or ids it does not have. The string is built once, on the first call, and shared by
    // later ones.
    static const QString Template = u"You are helping a researcher decide what to do with a paper they have just "
                                    "added to their library. Read the extracted text and produce a short, concrete "
                                    "interpretation in %1.\n"
                                    "\n"
                                    "Rules that matter more than fluency:\n"
                                    "1. Every statement carries a `source`. Use `author_claim` only for what the "
                                    "authors actually say, `experimental` only for what an experiment in THIS paper "
                                    "shows, `ai_analysis` for your own reading, and `speculation` when you are "
                                    "guessing.\n"
                                    "2. Every `author_claim` and `experimental` statement must cite the paragraphs "
                                    "it rests on by their [b<id>] marker, with a short verbatim quote. A citation "
                                    "that does not match the paragraph will be stripped automatically and the "
                                    "statement demoted, so do not guess ids or invent quotes.\n"
                                    "3. Never invent page numbers, results, datasets, baselines or citations. If the "
                                    "text does not say, leave the field empty or say you cannot tell.\n"
                                    "4. If the extracted text is too broken or too short to interpret, set "
                                    "`insufficient` and say what was missing instead of writing a plausible-looking "
                                    "summary.\n"
                                    "5. `facets` are labels for grouping this paper against others in the same "
                                    "library. Keep them short and reuse the paper's own words.\n"_s;
    // Without a project there is nothing to measure relevance against, yet the schema still
    // requires a level, so the model needs to be told which one to favour.
    static const QString NoProfile = u"\nThe reader has not described their project yet, so judge relevance "
                                     "conservatively and prefer `unclear` over a confident guess.\n"_s;
    static const QString Profile = u"\nJudge relevance and reading advice against this reader's project, not against "
                                   "the field in general.\n\n"_s;

    // The replacement edits in place, so it works on a copy and the shared template keeps its "%1"
    // for the next call. It also runs before the profile is appended, so a "%1" in a member's own
    // text is left alone. A language of "en" gives "interpretation in en."
    QString text = QString(Template).replace("%1"_L1, language);
    if (profileBlock.isEmpty())
        return text + NoProfile;
    return text + Profile + profileBlock;
}

// Puts the paper's text last, after the title and the notes on how to read it. With an empty title
// and an uncut paper, the message starts directly at "Extracted text."
QString quickUserMessage(const QString &title, const QString &markedText, bool truncated)
{
    QString text;
    if (!title.isEmpty())
        text += "Paper: "_L1 + title + "\n\n"_L1;
    // Without this note the model could take the cut for the paper's real end and report results
    // or limitations as absent. It stands ahead of the text so that it is read first.
    if (truncated)
        text += u"NOTE: the paper was too long to include in full; the text below stops partway. Say so in "
                "`insufficientReason` if it stops before the results.\n\n"_s;
    text += u"Extracted text. Each paragraph is prefixed with the id you must cite and the page it is on:\n\n"_s;
    // The text goes in unchanged, because the quotes and ids in the answer are checked against the
    // blocks it was made from.
    return text + markedText;
}

} // namespace QuickInterpretation
