/*
 * Picks the client class by the provider's protocol and configures it from the endpoint, ready for
 * its first send().
 */
#include "llm/llmclientfactory.h"

#include "llm/anthropicclient.h"
#include "llm/openaiclient.h"

#include <QUrl>

namespace LlmClientFactory {

LlmClient *create(const ResolvedEndpoint &endpoint, QObject *parent)
{
    LlmClient *client = nullptr;
    if (ModelCatalog::speaksOpenAiProtocol(endpoint.provider))
        client = new OpenAiClient(parent);
    else
        client = new AnthropicClient(parent);
    client->setApiKey(endpoint.apiKey);
    client->setModel(endpoint.model);
    if (!endpoint.baseUrl.isEmpty())
        client->setBaseUrl(QUrl(endpoint.baseUrl, QUrl::TolerantMode));
    // Has to follow setBaseUrl(), since it judges the address in effect. Only the host is
    // compared, so another path on the same host still counts as official.
    if (auto *openAi = qobject_cast<OpenAiClient *>(client))
        openAi->setOfficialEndpoint(
            openAi->baseUrl().host().compare(OpenAiClient::defaultBaseUrl().host(), Qt::CaseInsensitive) == 0);
    return client;
}

} // namespace LlmClientFactory
