/*
 * Carries one model call from its queued start to a single end. run() marks and hashes the text,
 * then starts the call, whose answer goes to succeed() and whose error goes to fail(). Whichever
 * of these or abandon() comes first sets m_done, and the others then do nothing.
 */
#include "interpretationjob.h"

#include "analysis/analysisids.h"
#include "analysis/analysisjobrules.h"
#include "analysis/checkedresult.h"
#include "llm/llmclient.h"

#include <QTimer>

InterpretationJob::InterpretationJob(const BlockList &blocks, int budget, QObject *parent)
    : QObject(parent)
    , m_blocks(blocks)
    , m_budget(budget)
{ }

void InterpretationJob::schedule(LlmClient *client)
{
    // The client may be destroyed before the queued turn; the guarded pointer then hands run() a
    // null instead of a dangling address.
    QTimer::singleShot(0, this, [this, guarded = QPointer<LlmClient>(client)] { run(guarded.data()); });
}

void InterpretationJob::abandon()
{
    if (m_done)
        return;
    m_done = true;
    // m_done is already set, so a signal raised by cancelling is ignored.
    if (m_call)
        m_call->cancel();
    deleteLater();
}

QString InterpretationJob::textHashOf(const BlockList &blocks, int budget)
{
    return AnalysisIds::shortHash(paperTextWithMarkers(blocks, budget).text);
}

QJsonObject InterpretationJob::onParagraphsShown(const QJsonObject &checked, const BlockList &shown) const
{
    if (shown.isEmpty() || textHashOf(shown, m_budget) == m_textHash)
        return checked;
    // m_blocks, the paragraphs sent, lets a quote be traced to where its text is now.
    return CheckedResult::recheck(checked, shown, m_blocks);
}

void InterpretationJob::run(LlmClient *client)
{
    if (m_done)
        return;
    m_marked = paperTextWithMarkers(m_blocks, m_budget);
    m_textHash = AnalysisIds::shortHash(m_marked.text);
    if (!AnalysisJobRules::hasEnoughText(m_marked.text)) {
        fail(refusalText());
        return;
    }
    m_call = StructuredCall::start(client, callSpec(), this);
    connect(m_call, &StructuredCall::succeeded, this, &InterpretationJob::succeed);
    connect(m_call, &StructuredCall::failed, this, &InterpretationJob::fail);
}

void InterpretationJob::succeed(const QJsonObject &answer)
{
    if (m_done)
        return;
    const QJsonObject checked = checkAnswer(answer);
    m_done = true;
    emitSucceeded(checked);
    // Deletion is deferred, so handlers of the signal can still read textHash().
    deleteLater();
}

void InterpretationJob::fail(const QString &error)
{
    if (m_done)
        return;
    m_done = true;
    // A cut-off answer already says which setting to raise; the provider's
    // hints would contradict it.
    emitFailed(m_call && m_call->wasCutOff() ? error : AnalysisJobRules::jobErrorWithHint(error));
    deleteLater();
}
