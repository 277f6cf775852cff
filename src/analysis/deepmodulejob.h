#pragma once

#include "analysis/interpretationjob.h"

// What one close-reading module of one paper is given.
struct DeepModuleSpec
{
    QString paperId; // carried for the owner, not used by the job
    QString title;
    QString moduleId; // one of the nine close-reading modules
    BlockList blocks; // reading order
    QString language; // output language code, as the settings hold it
    QString profileBlock; // the project's research profile; empty for none
    QJsonObject quick; // the paper's quick interpretation as context; may be empty
    int budget = 180000; // most characters of paper text to send
    int maxTokens = 8192;
};

// One module of a close reading. Once started it always ends in one of its
// two signals: a close reading tracks its modules to the end.
class DeepModuleJob : public InterpretationJob
{
    Q_OBJECT

public:
    // The job starts on the next turn of the event loop; connect right away.
    static DeepModuleJob *start(LlmClient *client, const DeepModuleSpec &spec, QObject *parent);

    const DeepModuleSpec &spec() const { return m_spec; }

Q_SIGNALS:
    void succeeded(const QString &moduleId, const QJsonObject &result);
    void failed(const QString &moduleId, const QString &error);

protected:
    QString refusalText() const override;
    StructuredCallSpec callSpec() const override;
    QJsonObject checkAnswer(const QJsonObject &answer) const override;
    void emitSucceeded(const QJsonObject &result) override { Q_EMIT succeeded(m_spec.moduleId, result); }
    void emitFailed(const QString &error) override { Q_EMIT failed(m_spec.moduleId, error); }

private:
    DeepModuleJob(const DeepModuleSpec &spec, QObject *parent);

    DeepModuleSpec m_spec;
};
