#pragma once

#include "llm/llmclient.h"

// The client of the Anthropic Messages API ("/v1/messages").
class AnthropicClient : public LlmClient
{
    Q_OBJECT

public:
    explicit AnthropicClient(QObject *parent = nullptr);

    // The provider's public API, used until another base URL is set.
    static QUrl defaultBaseUrl();

protected:
    void post(LlmReply *reply, const LlmRequest &request) override;
};
