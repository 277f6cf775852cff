#pragma once

#include "analysis/markedtext.h"
#include "llm/structuredcall.h"
#include "paper/block.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>

class LlmClient;

// One schema-shaped model call about one paper, from the marked paper text to
// the evidence-checked answer. It runs on the event-loop turn after it was
// created, so its owner connects first; it ends exactly once (an answer, a
// failure, or for jobs that allow it a silent cancel) and then deletes
// itself. It holds no service and touches no store.
class InterpretationJob : public QObject
{
    Q_OBJECT

public:
    // SHA-1 prefix of the paper text that was sent; read it while handling
    // the result signal.
    QString textHash() const { return m_textHash; }
    // The text hash a job over these paragraphs with this budget would send.
    static QString textHashOf(const BlockList &blocks, int budget);
    bool isTruncated() const { return m_marked.truncated; }
    int blocksIncluded() const { return m_marked.blocksIncluded; }
    bool isDone() const { return m_done; }
    // The checked answer on the paragraphs shown now. The paragraphs may
    // have been joined, split or segmented anew while the model read them:
    // each citation is then found again by its quote, first where the text
    // it cited is now, and one no longer found is marked so. Unchanged when
    // they are the paragraphs sent, or when none are shown.
    QJsonObject onParagraphsShown(const QJsonObject &checked, const BlockList &shown) const;

protected:
    InterpretationJob(const BlockList &blocks, int budget, QObject *parent);

    // Runs the job on the next turn of the event loop.
    void schedule(LlmClient *client);
    // Ends the job without a signal; nothing when it already ended.
    void abandon();

    const BlockList &blocks() const { return m_blocks; }
    const MarkedText &marked() const { return m_marked; }

    virtual QString refusalText() const = 0;
    virtual StructuredCallSpec callSpec() const = 0;
    // The answer with its evidence checked and the job's own "meta".
    virtual QJsonObject checkAnswer(const QJsonObject &answer) const = 0;
    virtual void emitSucceeded(const QJsonObject &result) = 0;
    virtual void emitFailed(const QString &error) = 0;

private:
    void run(LlmClient *client);
    void succeed(const QJsonObject &answer);
    void fail(const QString &error);

    BlockList m_blocks;
    int m_budget = 0;
    MarkedText m_marked;
    QString m_textHash;
    QPointer<StructuredCall> m_call;
    bool m_done = false;
};
