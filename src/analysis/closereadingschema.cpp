/*
 * Builds the JSON schema for a model's answer to one close-reading module. A small function per
 * module returns its own properties and the names of those the answer must contain;
 * closeReadingSchema starts from the shared part, finds the function by id in a table and merges
 * its fields in. No state is kept between calls. The descriptions address the model, so rewording
 * one can change the answers and not just the documentation.
 */
#include "closereadingschema.h"

#include "analysisvocabulary.h"
#include "schemablocks.h"

using namespace Qt::StringLiterals;
using namespace SchemaBlocks;

namespace CloseReadingSchema {

namespace {

// What one module adds to the shared part. Each name in `required` has to be a key of
// `properties`, spelled the same: they are plain strings, so the compiler does not notice when a
// renamed field leaves its old name behind.
struct ModuleFields
{
    QJsonObject properties;
    QStringList required;
};

// Only the central question must be present; the other four fields may be left out of an answer.
// The three built with the claim helpers hold claims, while `field` and `paperType` are plain text
// without a citation.
ModuleFields basics()
{
    return { QJsonObject {
                 { "field"_L1, schemaString(u"The research area, in a few words."_s) },
                 { "paperType"_L1, schemaString(u"What kind of paper this is."_s) },
                 { "coreQuestion"_L1, claimSchema(u"The central question."_s) },
                 { "conclusions"_L1, claimArraySchema(u"The main conclusions."_s) },
                 { "positioning"_L1, claimSchema(u"Where this sits relative to the work around it."_s) },
             },
        { u"coreQuestion"_s } };
}

// A glossary: `terms` must be there, and each entry needs all three of its parts, so that a term
// never comes without its plain meaning and its role in this paper. Nothing here asks for
// evidence.
ModuleFields background()
{
    const QJsonObject term = schemaObject(
        QJsonObject {
            { "term"_L1, schemaString(u"The term."_s) },
            { "plain"_L1,
                schemaString(u"What it means, in language a first-year graduate student would follow. No circular "
                             "definitions."_s) },
            { "roleInPaper"_L1, schemaString(u"What it is doing in THIS paper."_s) },
        },
        { u"term"_s, u"plain"_s, u"roleInPaper"_s }, QString());
    return { QJsonObject {
                 { "terms"_L1,
                     schemaArrayOf(
                         term, u"The concepts someone new to the area has to know before this paper makes sense."_s) },
                 { "prerequisites"_L1, schemaStringArray(u"What to read or learn first, if anything."_s) },
             },
        { u"terms"_s } };
}

// Steps are an array because their order carries the meaning. Each one must say whether it is new
// and cite its evidence, but it has no `source` field, so the evidence check can mark a step's
// quotes as found or not found and has no claim to demote.
ModuleFields method()
{
    const QJsonObject step = schemaObject(
        QJsonObject {
            { "step"_L1, schemaString(u"What happens."_s) },
            { "novel"_L1,
                schemaBoolean(u"True when this step is the paper's own contribution, false when it is taken from "
                              "earlier work."_s) },
            { "evidence"_L1, evidenceSchema() },
        },
        { u"step"_s, u"novel"_s, u"evidence"_s }, QString());
    // The worked example is optional and its numbers are invented, which is why its description
    // makes the model say so: a reader could otherwise take them for results of the paper.
    return { QJsonObject {
                 { "steps"_L1, schemaArrayOf(step, u"The method as an ordered walk-through."_s) },
                 { "inputs"_L1, schemaStringArray(u"What the method takes in."_s) },
                 { "outputs"_L1, schemaStringArray(u"What it produces."_s) },
                 { "workedExample"_L1,
                     schemaString(u"A small concrete example carried through the steps, with made-up but plausible "
                                  "numbers -- say clearly that the numbers are illustrative."_s) },
             },
        { u"steps"_s } };
}

// Three parts, all required: what was run, which kinds of experiment exist, and a cited judgement
// on whether they carry the conclusions.
ModuleFields experiments()
{
    const QJsonObject setup = schemaObject(
        QJsonObject {
            { "datasets"_L1, schemaStringArray(u"Datasets or environments, as named in the paper."_s) },
            { "baselines"_L1, schemaStringArray(u"What it is compared against."_s) },
            { "metrics"_L1, schemaStringArray(u"Metrics, as named."_s) },
            { "metricMeanings"_L1,
                schemaStringArray(
                    u"One line per metric saying what it actually measures and which direction is better."_s) },
        },
        { u"datasets"_s, u"baselines"_s, u"metrics"_s }, QString());
    // All four flags are required, so that a missing kind of experiment is answered with false and
    // cannot be confused with a question the model skipped.
    const QJsonObject coverage = schemaObject(
        QJsonObject {
            { "ablation"_L1, schemaBoolean(u"Is there an ablation study?"_s) },
            { "robustness"_L1, schemaBoolean(u"Robustness / sensitivity experiments?"_s) },
            { "generalization"_L1, schemaBoolean(u"Held-out or cross-domain generalisation?"_s) },
            { "efficiency"_L1, schemaBoolean(u"Cost, runtime or memory measurements?"_s) },
        },
        { u"ablation"_s, u"robustness"_s, u"generalization"_s, u"efficiency"_s }, QString());
    return { QJsonObject {
                 { "setup"_L1, setup },
                 { "coverage"_L1, coverage },
                 { "supportsConclusions"_L1,
                     claimSchema(u"Do the experiments actually support what the authors conclude? Say where the gap "
                                 "is if there is one."_s) },
             },
        { u"setup"_s, u"coverage"_s, u"supportsConclusions"_s } };
}

// `source` and `evidence` are the key names EvidenceChecker::checkObject looks for, so they must
// stay as they are. For example, a contribution marked as an author claim whose single quote is
// not found ends with no verified item: its source becomes the AI analysis code and the old one
// moves to `originalSource`.
ModuleFields contributions()
{
    const QJsonObject contribution = schemaObject(
        QJsonObject {
            { "text"_L1, schemaString(u"The contribution."_s) },
            { "type"_L1,
                schemaStringEnum({ u"problem"_s, u"method"_s, u"system"_s, u"dataset"_s, u"finding"_s, u"theory"_s,
                                     u"engineering"_s },
                    u"What kind it is."_s) },
            { "source"_L1, schemaStringEnum(sourceCodes(), u"Where it comes from."_s) },
            { "evidence"_L1, evidenceSchema() },
        },
        { u"text"_s, u"type"_s, u"source"_s, u"evidence"_s }, QString());
    return { QJsonObject { { "contributions"_L1, schemaArrayOf(contribution, QString()) } }, { u"contributions"_s } };
}

// One verdict per dimension. `cannot_tell` gives the model a way out where the paper does not
// settle the point, since `verdict` is required and must be one of the four codes.
ModuleFields critique()
{
    // "The eight" refers to the list in the description of `dimensions` below, and `dimension`
    // itself is free text. When a question is added or dropped there, the number here has to
    // change with it.
    const QJsonObject verdict = schemaObject(
        QJsonObject {
            { "dimension"_L1, schemaString(u"Which of the eight."_s) },
            { "verdict"_L1,
                schemaStringEnum({ u"solid"_s, u"adequate"_s, u"weak"_s, u"cannot_tell"_s }, u"How it holds up."_s) },
            { "text"_L1, schemaString(u"The judgement, in one or two sentences."_s) },
            { "source"_L1,
                schemaStringEnum(
                    sourceCodes(), u"Almost always ai_analysis here -- this is your reading, not theirs."_s) },
            { "evidence"_L1, evidenceSchema() },
        },
        { u"dimension"_s, u"verdict"_s, u"text"_s, u"source"_s, u"evidence"_s }, QString());
    return { QJsonObject {
                 { "dimensions"_L1,
                     schemaArrayOf(verdict,
                         u"One entry for each of: is the research question clear; are the assumptions "
                         "reasonable; are the comparisons sufficient and fair; do the experiments test each "
                         "key component; is the conclusion overstated; is the improvement practically "
                         "meaningful; would it generalise; is it reproducible."_s) },
             },
        { u"dimensions"_s } };
}

// Claims are split by who raises them: what the authors admit and what they leave out are separate
// required lists, so neither can be passed off as the other. The two remaining lists are optional.
ModuleFields limitations()
{
    return { QJsonObject {
                 { "acknowledged"_L1, claimArraySchema(u"Limitations the authors state themselves."_s) },
                 { "additional"_L1,
                     claimArraySchema(u"Limitations plainly visible in the work that the authors do not raise."_s) },
                 { "validityRisks"_L1,
                     claimArraySchema(u"Threats to validity in the data, the experiments or the evaluation."_s) },
                 { "practical"_L1, claimArraySchema(u"Cost, latency, privacy, safety and deployment constraints."_s) },
             },
        { u"acknowledged"_s, u"additional"_s } };
}

// A checklist for rebuilding the work. `unclear` is kept apart from `absent` so that a paper's
// silence is not recorded as a finding; `detail` is optional because the paper may give no URL,
// version or figure.
ModuleFields repro()
{
    const QJsonObject row = schemaObject(
        QJsonObject {
            { "what"_L1, schemaString(u"The thing."_s) },
            { "status"_L1,
                schemaStringEnum({ u"available"_s, u"partial"_s, u"absent"_s, u"unclear"_s },
                    u"Only what the paper says. `unclear` when it does not say -- never guess."_s) },
            { "detail"_L1, schemaString(u"The URL, version or figure the paper gives, if any."_s) },
            { "evidence"_L1, evidenceSchema() },
        },
        { u"what"_s, u"status"_s, u"evidence"_s }, QString());
    return { QJsonObject {
                 { "checklist"_L1,
                     schemaArrayOf(row,
                         u"One row per thing a reproduction needs: code, data, model weights, "
                         "hyper-parameters, environment, evaluation code, external or proprietary "
                         "dependencies."_s) },
                 { "blockers"_L1, schemaStringArray(u"What is missing that would stop someone reproducing this."_s) },
             },
        { u"checklist"_s } };
}

// Plain string lists without claims or citations: these are suggestions for the reader, not
// statements about the paper, so the evidence check passes them through unchanged. Only
// `openQuestions` is required.
ModuleFields followups()
{
    return { QJsonObject {
                 { "openQuestions"_L1, schemaStringArray(u"What is still unanswered after reading."_s) },
                 { "advisorQuestions"_L1,
                     schemaStringArray(u"Questions worth putting to the authors or to a supervisor -- specific, "
                                       "answerable ones."_s) },
                 { "directions"_L1, schemaStringArray(u"Directions this opens up for the reader's own project."_s) },
                 { "minimalExperiments"_L1,
                     schemaStringArray(u"The smallest experiments that would test the interesting claims -- something "
                                       "runnable in days, not months."_s) },
                 { "references"_L1, schemaStringArray(u"References from this paper worth reading next, as cited."_s) },
             },
        { u"openQuestions"_s } };
}

} // namespace

QJsonObject closeReadingSchema(const QString &moduleId)
{
    using namespace AnalysisVocabulary;
    // One titled group of claims; the shared `sections` array is made of these, whatever the
    // module.
    const QJsonObject section = schemaObject(
        QJsonObject {
            { "heading"_L1, schemaString(u"A short heading for this part."_s) },
            { "items"_L1, claimArraySchema(u"The points under it."_s) },
        },
        { u"heading"_s, u"items"_s }, QString());
    QJsonObject properties {
        { "summary"_L1, schemaString(u"One short paragraph orienting the reader before the detail."_s) },
        { "sections"_L1, schemaArrayOf(section, u"The body of this module, two to six sections."_s) },
    };
    QStringList required { u"summary"_s, u"sections"_s };

    // Holds function pointers, so only the chosen module's fields are built. The ids are held by
    // reference, not copied. A new module needs a row here, or its answers are asked for with the
    // shared part alone.
    const std::pair<const QString &, ModuleFields (*)()> modules[] = {
        { ModuleBackground, background },
        { ModuleExperiments, experiments },
        { ModuleRepro, repro },
        { ModuleLimitations, limitations },
        { ModuleFollowups, followups },
        { ModuleCritique, critique },
        { ModuleContributions, contributions },
        { ModuleMethod, method },
        { ModuleBasics, basics },
    };
    for (const auto &[id, fields] : modules) {
        if (id != moduleId)
            continue;
        // Kept in a local because both iterators below must come from the same object; each call
        // of fields() makes a new one.
        const ModuleFields own = fields();
        // insert replaces a key that is already there, so a module must not name a field `summary`
        // or `sections`. For the background module the result has `summary`, `sections`, `terms`
        // and `prerequisites`, with the first three required.
        for (auto it = own.properties.constBegin(); it != own.properties.constEnd(); ++it)
            properties.insert(it.key(), it.value());
        required += own.required;
        break;
    }
    return schemaObject(properties, required, QString());
}

} // namespace CloseReadingSchema
