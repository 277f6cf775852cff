/*
 * Describes, as JSON schemas, the shape of the answer wanted from the model for each kind of
 * analysis. libraryAnalysisSchema() picks the builder for a kind; the builders put their schemas
 * together from the inside out, first the item, then the list, then the outer object. Lists that
 * recur, of claims, topics, actions and paper ids, come from the shared functions further down.
 * The descriptions are instructions to the model and not notes for the programmer, so changing
 * their words changes what is asked. The property names are what the answer will be keyed by, and
 * must stay in step with whatever reads it.
 */
#include "libraryanalysisschema.h"

#include "analysis/analysisvocabulary.h"
#include "analysis/schemablocks.h"
#include "libraryanalysisprompt.h"

using namespace Qt::StringLiterals;
using namespace SchemaBlocks;

namespace LibraryAnalysisSchema {

namespace {

// Shared by the claim and topic lists, so both word it alike.
const QString PapersInvolved = u"The papers involved."_s;
// One scale for both difficulty and confidence of an opportunity, in rising order.
const QStringList LowMediumHigh { u"low"_s, u"medium"_s, u"high"_s };

// Three levels deep: dimensions hold categories, and categories hold paper ids. Papers are named
// by id at the lowest level only, so one paper can stand in several places without being described
// again.
QJsonObject taxonomy()
{
    // Only the name and the papers are required; a category may come without its description.
    const QJsonObject category = schemaObject(
        QJsonObject {
            { "name"_L1, schemaString(u"A short, concrete category name in the field's own words. Not \"Others\"."_s) },
            { "description"_L1, schemaString(u"One line saying what belongs here."_s) },
            { "paperIds"_L1,
                idListSchema(u"Every paper that belongs in this category. A paper may appear in several categories, "
                             "and in several dimensions."_s) },
        },
        { u"name"_s, u"paperIds"_s }, QString());
    // The dimension is picked from a fixed set, so that answers of different runs can be matched
    // by it. A new way of cutting the library has to be added to this list before the model can
    // use it.
    const QJsonObject dimension = schemaObject(
        QJsonObject {
            { "dimension"_L1,
                schemaStringEnum({ u"research_problem"_s, u"scenario"_s, u"paper_type"_s, u"method_route"_s,
                                     u"input_type"_s, u"task_type"_s, u"dataset"_s, u"metric"_s, u"contribution_type"_s,
                                     u"main_limitation"_s, u"relevance"_s },
                    u"Which way of cutting the library this is."_s) },
            { "categories"_L1, schemaArrayOf(category, QString()) },
        },
        { u"dimension"_s, u"categories"_s }, QString());
    // The note is required here, as a paper called ambiguous without a reason would not help the
    // reader to place it.
    const QJsonObject ambiguous = schemaObject(
        QJsonObject {
            { "paperId"_L1, schemaString(u"The paper."_s) },
            { "note"_L1, schemaString(u"Why it is hard to place, and the candidate categories."_s) },
        },
        { u"paperId"_s, u"note"_s }, QString());
    // The list of ambiguous papers is not required, so an answer without it is complete and a
    // reader of the answer has to allow for its absence.
    return schemaObject(
        QJsonObject {
            { "dimensions"_L1,
                schemaArrayOf(dimension,
                    u"One entry per dimension you can usefully cut this library by. Skip a dimension rather than "
                    "inventing categories for it."_s) },
            { "ambiguous"_L1, schemaArrayOf(ambiguous, u"Papers you could not place confidently."_s) },
        },
        { u"dimensions"_s }, QString());
}

// Routes sit below their question, so a route that serves two questions appears twice, each time
// with the papers it has there.
QJsonObject map()
{
    // The four lists on evaluation and outcome are optional, since a digest may not carry them. A
    // route without its papers would not be.
    const QJsonObject route = schemaObject(
        QJsonObject {
            { "route"_L1, schemaString(u"The technical route, named the way the field names it."_s) },
            { "paperIds"_L1, idListSchema(u"The papers taking it."_s) },
            { "datasets"_L1, schemaStringArray(u"Data or environments it is evaluated on, across those papers."_s) },
            { "metrics"_L1, schemaStringArray(u"Metrics it is judged by."_s) },
            { "results"_L1, schemaStringArray(u"What it has achieved, concretely."_s) },
            { "limitations"_L1, schemaStringArray(u"What it still cannot do."_s) },
        },
        { u"route"_s, u"paperIds"_s }, QString());
    const QJsonObject question = schemaObject(
        QJsonObject {
            { "question"_L1, schemaString(u"A research question this library is circling."_s) },
            { "routes"_L1, schemaArrayOf(route, QString()) },
        },
        { u"question"_s, u"routes"_s }, QString());
    // An object around the single list: the outermost level of each schema here is an object, not
    // an array.
    return schemaObject(
        QJsonObject { { "questions"_L1,
            schemaArrayOf(question, u"The main questions in this library, each with the routes taken at it."_s) } },
        { u"questions"_s }, QString());
}

// Four lists of one item shape. Conflicts alone are built with true and so have a second side and
// a kind.
QJsonObject consensus()
{
    // Agreement and conflict are required, so the model has to speak to both, if only with an
    // empty list. The other two may be left out.
    return schemaObject(
        QJsonObject {
            { "agreed"_L1, claimListSchema(u"Something several papers independently support."_s, false) },
            { "singleSource"_L1, claimListSchema(u"Something only one paper supports."_s, false) },
            { "repeatedUnverified"_L1,
                claimListSchema(u"Something repeated across papers but traced back to the same one source, or never "
                                "independently tested."_s,
                    false) },
            { "conflicts"_L1, claimListSchema(u"Something the papers disagree about."_s, true) },
        },
        { u"agreed"_s, u"conflicts"_s }, QString());
}

// Phases are told apart by a label and the papers that stand for them; the rest depends on what
// the digests carry.
QJsonObject evolution()
{
    // The years are free text and not numbers, because "unknown" and spans have to fit. They are
    // not required, so nothing should be sorted or counted by them without a check.
    const QJsonObject period = schemaObject(
        QJsonObject {
            { "label"_L1, schemaString(u"A name for this phase."_s) },
            { "years"_L1,
                schemaString(u"The years it covers, from the papers themselves. Say \"unknown\" if the "
                             "interpretations do not carry years."_s) },
            { "problems"_L1, schemaStringArray(u"What was being asked then."_s) },
            { "methods"_L1, schemaStringArray(u"How it was being attacked."_s) },
            { "data"_L1, schemaStringArray(u"What it was evaluated on."_s) },
            { "evaluation"_L1, schemaStringArray(u"How success was measured."_s) },
            { "representativePaperIds"_L1, idListSchema(u"The papers that stand for it."_s) },
            { "turningPoint"_L1,
                schemaString(u"What changed to end this phase, if anything in the library shows it."_s) },
        },
        { u"label"_s, u"representativePaperIds"_s }, QString());
    // The caveat is optional: a library that does show a trajectory needs none.
    return schemaObject(
        QJsonObject {
            { "periods"_L1, schemaArrayOf(period, QString()) },
            { "longstanding"_L1, schemaStringArray(u"Problems present across the whole span and still not solved."_s) },
            { "caveat"_L1,
                schemaString(u"Say plainly if the library is too small or too narrow in time to show a trajectory at "
                             "all."_s) },
        },
        { u"periods"_s }, QString());
}

// All but the last member share the topic shape and differ only in what the list is for, which its
// description says.
QJsonObject coverage()
{
    // The disclaimer is required along with the two main lists, so the limit of the analysis is
    // stated in the answer itself. The finer lists may be absent when there is nothing to report.
    return schemaObject(
        QJsonObject {
            { "wellCovered"_L1, topicListSchema(u"Topics this library covers well."_s) },
            { "thin"_L1, topicListSchema(u"Topics with only a paper or two."_s) },
            { "weakEvidence"_L1, topicListSchema(u"Conclusions resting on weak or single-source evidence."_s) },
            { "missingComparisons"_L1,
                topicListSchema(u"Methods never compared against each other on common ground."_s) },
            { "noRealWorldValidation"_L1, topicListSchema(u"Work never tested outside a benchmark."_s) },
            { "noSharedMetric"_L1, topicListSchema(u"Questions with no metric everyone agrees on."_s) },
            { "missingTypes"_L1,
                topicListSchema(u"Kinds of paper or experiment this library does not have at all."_s) },
            { "disclaimer"_L1,
                schemaString(u"A sentence, in your own words, making clear that this describes THIS collection of "
                             "papers and not the field: work you have not collected is not work that does not "
                             "exist."_s) },
        },
        { u"wellCovered"_s, u"thin"_s, u"disclaimer"_s }, QString());
}

// The most demanding item of the file: seven members are required, among them the experiment and
// both ratings, so that an idea cannot come without a way to test it.
QJsonObject opportunities()
{
    // The gap type tells how far a claim reaches, from a question a paper leaves open to a guess
    // about the whole field. It is required, so a guess has to be marked as one.
    const QJsonObject opportunity = schemaObject(
        QJsonObject {
            { "question"_L1, schemaString(u"A candidate research question, specific enough to act on."_s) },
            { "sourcePaperIds"_L1, idListSchema(u"The papers it came out of."_s) },
            { "gap"_L1, schemaString(u"What existing work leaves unsolved."_s) },
            { "approach"_L1, schemaString(u"A plausible way at it."_s) },
            { "minimalExperiment"_L1,
                schemaString(u"The smallest experiment that would tell the reader whether this is worth pursuing -- "
                             "days, not months."_s) },
            { "baselines"_L1, schemaStringArray(u"What it would be measured against."_s) },
            { "dataAndMetrics"_L1, schemaStringArray(u"Data, environments and metrics already available for it."_s) },
            { "contribution"_L1, schemaString(u"What contribution it could amount to."_s) },
            { "risks"_L1, schemaStringArray(u"What could make it not work."_s) },
            { "difficulty"_L1, schemaStringEnum(LowMediumHigh, u"How hard, honestly."_s) },
            { "confidence"_L1,
                schemaStringEnum(
                    LowMediumHigh, u"How much weight this deserves, given it rests only on the papers here."_s) },
            { "gapType"_L1,
                schemaStringEnum({ u"paper_left"_s, u"library_gap"_s, u"unverified_field"_s },
                    u"paper_left: a question a paper itself leaves open. library_gap: something this collection "
                    "does not cover. unverified_field: you suspect the field has not done it, which nothing here "
                    "can establish."_s) },
        },
        { u"question"_s, u"sourcePaperIds"_s, u"gap"_s, u"minimalExperiment"_s, u"difficulty"_s, u"confidence"_s,
            u"gapType"_s },
        QString());
    // The opportunities carry their own ratings, while this sentence speaks for the list as a
    // whole; both are required.
    return schemaObject(
        QJsonObject {
            { "opportunities"_L1, schemaArrayOf(opportunity, QString()) },
            { "disclaimer"_L1,
                schemaString(u"A sentence making clear these are candidates read out of this library alone, not "
                             "established gaps in the field, and that each needs a literature search before it is "
                             "believed."_s) },
        },
        { u"opportunities"_s, u"disclaimer"_s }, QString());
}

// The answer for the internal kind that files new papers. It has one entry for each paper with the
// ids of its categories, the reverse of the taxonomy, where categories list their papers.
QJsonObject classify()
{
    // The ids have to be handed to the model with the request: taxonomy() asks for names and no
    // ids. Since categoryIds is required, a paper that fits nowhere is given with an empty list
    // and ambiguous set to true. The schema does not hold the ids to the known ones, so they need
    // checking against the category system.
    const QJsonObject assignment = schemaObject(
        QJsonObject {
            { "paperId"_L1, schemaString(u"The paper."_s) },
            { "categoryIds"_L1,
                idListSchema(u"Ids of the existing categories it belongs to -- as many as apply. Use only ids from "
                             "the list you were given."_s) },
            { "ambiguous"_L1,
                schemaBoolean(u"True when it does not clearly belong anywhere, or belongs in two places that should "
                              "not both be right."_s) },
            { "note"_L1, schemaString(u"One line, only when ambiguous."_s) },
        },
        { u"paperId"_s, u"categoryIds"_s, u"ambiguous"_s }, QString());
    return schemaObject(
        QJsonObject { { "assignments"_L1, schemaArrayOf(assignment, QString()) } }, { u"assignments"_s }, QString());
}

// Six lists of one action shape, told apart by their keys. Only readNext is required, so a short
// answer with nothing to reproduce or compare is still complete.
QJsonObject actions()
{
    return schemaObject(
        QJsonObject {
            { "readNext"_L1, actionListSchema(u"The papers to read closely next."_s) },
            { "searchFor"_L1, actionListSchema(u"Kinds of paper worth searching for, given what is missing here."_s) },
            { "reproduce"_L1, actionListSchema(u"Methods worth reproducing."_s) },
            { "compare"_L1, actionListSchema(u"Papers worth putting side by side."_s) },
            { "smallExperiments"_L1, actionListSchema(u"Small experiments worth running now."_s) },
            { "advisorQuestions"_L1, actionListSchema(u"Questions to take to a supervisor."_s) },
        },
        { u"readNext"_s }, QString());
}

} // namespace

// Ids are plain strings to the schema. The name marks where ids are meant, and gives one place to
// change if they should be described more strictly.
QJsonObject idListSchema(const QString &description)
{
    return schemaStringArray(description);
}

// The description goes to the claim inside the item, not to the list around it as in
// topicListSchema() and actionListSchema(). It therefore has to describe a single claim, such as
// "Something only one paper supports."
QJsonObject claimListSchema(const QString &claimDescription, bool withOtherSide)
{
    QJsonObject properties {
        { "claim"_L1, schemaString(claimDescription) },
        { "paperIds"_L1, idListSchema(PapersInvolved) },
        { "note"_L1, schemaString(u"What exactly they agree or disagree on, and under what conditions."_s) },
    };
    // The note stays optional for both forms of the item.
    QStringList required { u"claim"_s, u"paperIds"_s };
    // Only a claim with two sides gets these members. paperIds then holds one side and
    // opposingPaperIds the other.
    if (withOtherSide) {
        properties.insert("opposingPaperIds"_L1, idListSchema(u"The papers on the other side."_s));
        properties.insert("kind"_L1,
            schemaStringEnum({ u"real"_s, u"apparent"_s, u"undecidable"_s },
                u"real: they genuinely disagree. apparent: different conditions explain it. undecidable: not "
                "enough here to say."_s));
        // The kind is required but the opposing papers are not, so an item may call a conflict
        // real and still name one side only.
        required << u"kind"_s;
    }
    return schemaArrayOf(schemaObject(properties, required, QString()), QString());
}

// Here the description speaks of the whole list. The item has the same three members in each use,
// which lets one piece of code read them all.
QJsonObject topicListSchema(const QString &description)
{
    // The reason is required but the papers are not, because a topic the library lacks has no
    // papers to name.
    const QJsonObject topic = schemaObject(
        QJsonObject {
            { "topic"_L1, schemaString(u"What."_s) },
            { "note"_L1, schemaString(u"Why you say so."_s) },
            { "paperIds"_L1, idListSchema(PapersInvolved) },
        },
        { u"topic"_s, u"note"_s }, QString());
    return schemaArrayOf(topic, description);
}

// Built like the topic list, but each item has to say why it should be done now.
QJsonObject actionListSchema(const QString &description)
{
    // The papers are optional, as a search for new work or a question for a supervisor may concern
    // none of them.
    const QJsonObject action = schemaObject(
        QJsonObject {
            { "what"_L1, schemaString(u"The action."_s) },
            { "why"_L1, schemaString(u"Why now."_s) },
            { "paperIds"_L1, idListSchema(u"Papers it concerns, if any."_s) },
        },
        { u"what"_s, u"why"_s }, QString());
    return schemaArrayOf(action, description);
}

// Matches the kinds that libraryAnalysisInstructions() knows; a new kind needs a branch in both,
// or its instructions and its schema will not fit together.
QJsonObject libraryAnalysisSchema(const QString &kind)
{
    using namespace AnalysisVocabulary;
    if (kind == LibraryTaxonomy)
        return taxonomy();
    if (kind == LibraryMap)
        return map();
    if (kind == LibraryConsensus)
        return consensus();
    if (kind == LibraryEvolution)
        return evolution();
    if (kind == LibraryCoverage)
        return coverage();
    if (kind == LibraryOpportunities)
        return opportunities();
    if (kind == LibraryAnalysisPrompt::KindClassify)
        return classify();
    if (kind == LibraryActions)
        return actions();
    // An unknown kind gets an object without properties or required members, in line with the
    // generic sentence it gets as instructions. No kind ends in an error here.
    return schemaObject(QJsonObject(), {}, QString());
}

} // namespace LibraryAnalysisSchema
