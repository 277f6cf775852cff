#pragma once

#include "llm/llmclient.h"

// The client of OpenAI-style chat completions ("/v1/chat/completions"), for
// OpenAI itself and every service that speaks the same protocol.
//
// A model that rejects the sampling temperature (HTTP 400 naming it) is asked
// once more without one, and this client leaves it out from then on.
class OpenAiClient : public LlmClient
{
    Q_OBJECT

public:
    explicit OpenAiClient(QObject *parent = nullptr);

    // OpenAI's public API, used until another base URL is set.
    static QUrl defaultBaseUrl();

    // OpenAI's own endpoint takes the output budget as "max_completion_tokens"
    // (its newer models refuse "max_tokens"); compatible services keep "max_tokens".
    bool isOfficialEndpoint() const { return m_officialEndpoint; }
    void setOfficialEndpoint(bool official) { m_officialEndpoint = official; }

protected:
    void post(LlmReply *reply, const LlmRequest &request) override;

private:
    void post(LlmReply *reply, const LlmRequest &request, bool withTemperature);

    bool m_officialEndpoint = false;
    bool m_temperatureRefused = false;
};
