#pragma once

#include "llm/llmclient.h"

// The client of OpenAI-style chat completions ("/v1/chat/completions"), for
// OpenAI itself and every service that speaks the same protocol.
class OpenAiClient : public LlmClient
{
    Q_OBJECT

public:
    explicit OpenAiClient(QObject *parent = nullptr);

    // OpenAI's public API, used until another base URL is set.
    static QUrl defaultBaseUrl();

    LlmReply *send(const LlmRequest &request) override;
};
