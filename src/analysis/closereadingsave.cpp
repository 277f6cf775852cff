/*
 * Merges one finished module into the deep reading and writes the whole reading back as a single
 * record. addModule asks the store first, since what it holds decides whether the run may still
 * write, which base it builds on and whether the save amends or adds a version. The mark put on a
 * module as it lands is what landingOf reads back.
 */
#include "analysis/closereadingsave.h"

#include "analysis/analysisstore.h"
#include "analysis/analysisvocabulary.h"
#include "tasks/savedanswer.h"

using namespace Qt::StringLiterals;

namespace CloseReadingSave {

namespace {

const auto MetaKey = "meta"_L1;
// Part of the stored record, like the key above: with either one changed, landingOf would find no
// mark on modules saved before.
const auto LandedKey = "landedAt"_L1;

QJsonObject withLandingMark(const QJsonObject &result, const QJsonObject &replaced)
{
    QJsonObject meta = result.value(MetaKey).toObject();
    meta.insert(LandedKey, Tasks::landingMark(replaced.value(MetaKey).toObject().value(LandedKey).toString()));
    QJsonObject marked = result;
    marked.insert(MetaKey, meta);
    return marked;
}

} // namespace

Result addModule(AnalysisStore *store, const JobContext &context, const Module &module, const Run &run)
{
    const AnalysisRecord own
        = store ? store->ownInterpretation(context, AnalysisVocabulary::KindDeep) : AnalysisRecord();
    Result answer;
    if (!own.valid && run.expectsStored) {
        answer.outcome = Outcome::Discarded;
        return answer;
    }
    QJsonObject deep = own.valid ? own.result : run.unsaved;
    QJsonObject modules = deep.value("modules"_L1).toObject();
    // The whole module is compared, its meta included. An id the store lacks reads as an empty
    // object, so it matches a `found` that was empty.
    if (run.found && modules.value(module.id).toObject() != *run.found) {
        answer.outcome = Outcome::KeptHers;
        answer.reading = deep;
        return answer;
    }
    for (auto it = run.landed.constBegin(); it != run.landed.constEnd(); ++it) {
        if (!modules.contains(it.key()))
            modules.insert(it.key(), it.value());
    }
    // The old module is looked up before insert overwrites it, because its mark goes into making
    // the new one.
    modules.insert(module.id, withLandingMark(module.result, modules.value(module.id).toObject()));
    deep.insert("modules"_L1, modules);
    deep.insert("meta"_L1,
        QJsonObject {
            { "model"_L1, module.model }, { "modulesTotal"_L1, int(AnalysisVocabulary::deepModuleIds().size()) } });
    // Set before the save, so that a refused write or a null store still hands back the merged
    // reading.
    answer.reading = deep;

    const bool amend = own.valid && !run.written.isEmpty() && own.result == run.written;
    const bool saved = store
        && store->saveInterpretation(context, AnalysisVocabulary::KindDeep, deep, module.model, module.inputHash,
            AnalysisVocabulary::StatusOk, QString(), module.title,
            amend ? AnalysisStore::Version::Amend : AnalysisStore::Version::New);
    answer.outcome = saved ? Outcome::Saved : Outcome::Refused;
    return answer;
}

QString landingOf(const QJsonObject &module)
{
    return module.isEmpty() ? QString()
                            : Tasks::standingMark(module.value(MetaKey).toObject().value(LandedKey).toString());
}

} // namespace CloseReadingSave
