/*
 * Fills in the steps of an interpretation job that are particular to a quick reading of one paper.
 * The base class gets the blocks and budget at construction and provides the marked text, from
 * which the prompt is built. The answer is then checked against those same blocks and that text.
 */
#include "quickanalysisjob.h"

#include "analysis/checkedresult.h"
#include "analysis/quickinterpretation.h"

using namespace Qt::StringLiterals;

QuickAnalysisJob::QuickAnalysisJob(const QuickAnalysisSpec &spec, QObject *parent)
    : InterpretationJob(spec.blocks, spec.budget, parent)
    , m_spec(spec)
{ }

QuickAnalysisJob *QuickAnalysisJob::start(LlmClient *client, const QuickAnalysisSpec &spec, QObject *parent)
{
    auto *job = new QuickAnalysisJob(spec, parent);
    job->schedule(client);
    return job;
}

QString QuickAnalysisJob::refusalText() const
{
    return tr("This paper has too little extracted text to interpret. Segment it first, or check that the PDF has "
              "a text layer.");
}

StructuredCallSpec QuickAnalysisJob::callSpec() const
{
    StructuredCallSpec call;
    call.system = QuickInterpretation::quickSystemPrompt(m_spec.language, m_spec.profileBlock);
    // The cut flag travels with the text it describes, so the model is told when the paper stops
    // partway.
    call.user = QuickInterpretation::quickUserMessage(m_spec.title, marked().text, marked().truncated);
    call.schema = QuickInterpretation::interpretationSchema();
    call.toolName = u"emit_interpretation"_s;
    call.toolDescription = u"Return the interpretation of this paper."_s;
    call.temperature = 0.1;
    call.maxTokens = m_spec.maxTokens;
    return call;
}

QJsonObject QuickAnalysisJob::checkAnswer(const QJsonObject &answer) const
{
    // The marked text is passed too because it may hold fewer blocks than the paper when the
    // budget cut it.
    return CheckedResult::quick(answer, blocks(), marked());
}
