/*
 * Supplies what InterpretationJob needs to run one close-reading module: the prompts and schema to
 * send, the check of the answer and the text of a refusal. The spec is copied when the job is
 * built, so later changes to the caller's copy have no effect on it.
 */
#include "deepmodulejob.h"

#include "analysis/checkedresult.h"
#include "analysis/closereadingprompts.h"
#include "analysis/closereadingschema.h"

using namespace Qt::StringLiterals;

DeepModuleJob::DeepModuleJob(const DeepModuleSpec &spec, QObject *parent)
    : InterpretationJob(spec.blocks, spec.budget, parent)
    , m_spec(spec)
{ }

DeepModuleJob *DeepModuleJob::start(LlmClient *client, const DeepModuleSpec &spec, QObject *parent)
{
    auto *job = new DeepModuleJob(spec, parent);
    job->schedule(client);
    return job;
}

QString DeepModuleJob::refusalText() const
{
    return tr("This paper has too little extracted text to read closely.");
}

StructuredCallSpec DeepModuleJob::callSpec() const
{
    StructuredCallSpec call;
    call.system = CloseReadingPrompts::closeReadingSystemPrompt(m_spec.language, m_spec.profileBlock, m_spec.moduleId);
    call.user
        = CloseReadingPrompts::closeReadingUserMessage(m_spec.title, marked().text, marked().truncated, m_spec.quick);
    // The same module id picks the instruction, this schema and the check in checkAnswer; the
    // three have to agree on the module's fields.
    call.schema = CloseReadingSchema::closeReadingSchema(m_spec.moduleId);
    call.toolName = u"emit_section"_s;
    call.toolDescription = u"Return this section of the close reading."_s;
    call.temperature = 0.15;
    call.maxTokens = m_spec.maxTokens;
    return call;
}

// Checks against the blocks the job was given and passes on whether the text sent was cut to the
// budget.
QJsonObject DeepModuleJob::checkAnswer(const QJsonObject &answer) const
{
    return CheckedResult::module(m_spec.moduleId, answer, blocks(), marked().truncated);
}
