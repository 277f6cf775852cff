#pragma once

#include "analysis/interpretationjob.h"

// What a quick interpretation of one paper is given.
struct QuickAnalysisSpec
{
    QString paperId; // carried for the owner, not used by the job
    QString title;
    BlockList blocks; // reading order
    QString language; // output language code, as the settings hold it
    QString profileBlock; // the project's research profile; empty for none
    int budget = 180000; // most characters of paper text to send
    int maxTokens = 8192;
};

// The quick interpretation of one paper: one call, evidence checked.
class QuickAnalysisJob : public InterpretationJob
{
    Q_OBJECT

public:
    // The job starts on the next turn of the event loop; connect right away.
    static QuickAnalysisJob *start(LlmClient *client, const QuickAnalysisSpec &spec, QObject *parent);

    const QuickAnalysisSpec &spec() const { return m_spec; }

    // Stops the job before its end without any signal; nothing once it ended.
    void cancel() { abandon(); }

Q_SIGNALS:
    void succeeded(const QJsonObject &digest);
    void failed(const QString &error);

protected:
    QString refusalText() const override;
    StructuredCallSpec callSpec() const override;
    QJsonObject checkAnswer(const QJsonObject &answer) const override;
    void emitSucceeded(const QJsonObject &result) override { Q_EMIT succeeded(result); }
    void emitFailed(const QString &error) override { Q_EMIT failed(error); }

private:
    QuickAnalysisJob(const QuickAnalysisSpec &spec, QObject *parent);

    QuickAnalysisSpec m_spec;
};
