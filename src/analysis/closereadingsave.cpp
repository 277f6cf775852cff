#include "analysis/closereadingsave.h"

#include "analysis/analysisstore.h"
#include "analysis/analysisvocabulary.h"

using namespace Qt::StringLiterals;

namespace CloseReadingSave {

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
    if (run.found && modules.value(module.id).toObject() != *run.found) {
        answer.outcome = Outcome::KeptHers;
        answer.reading = deep;
        return answer;
    }
    for (auto it = run.landed.constBegin(); it != run.landed.constEnd(); ++it) {
        if (!modules.contains(it.key()))
            modules.insert(it.key(), it.value());
    }
    modules.insert(module.id, module.result);
    deep.insert("modules"_L1, modules);
    deep.insert("meta"_L1,
        QJsonObject {
            { "model"_L1, module.model }, { "modulesTotal"_L1, int(AnalysisVocabulary::deepModuleIds().size()) } });
    answer.reading = deep;

    const bool amend = own.valid && !run.written.isEmpty() && own.result == run.written;
    const bool saved = store
        && store->saveInterpretation(context, AnalysisVocabulary::KindDeep, deep, module.model, module.inputHash,
            AnalysisVocabulary::StatusOk, QString(), module.title,
            amend ? AnalysisStore::Version::Amend : AnalysisStore::Version::New);
    answer.outcome = saved ? Outcome::Saved : Outcome::Refused;
    return answer;
}

} // namespace CloseReadingSave
