/*
 * Keeps one current client and replaces it when the settings' generation number differs from the
 * one it was made for. Replaced clients wait in a retired list, which each get() with settings
 * clears of those without replies.
 */
#include "llm/llmclientholder.h"

#include "core/settings.h"
#include "llm/llmclient.h"
#include "llm/llmclientfactory.h"
#include "llm/llmreply.h"

#include <algorithm>

LlmClientHolder::LlmClientHolder(Settings *settings, QObject *owner, bool useTranslationConfig)
    : m_settings(settings)
    , m_owner(owner)
    , m_useTranslationConfig(useTranslationConfig)
{ }

LlmClient *LlmClientHolder::get()
{
    if (!m_settings)
        return nullptr;
    // Runs before the replacement below, so a client retired in this call is looked at in the next
    // get() at the earliest.
    reapRetired();
    const int generation = m_settings->configGeneration();
    if (m_client.isNull() || generation != m_generation) {
        if (m_client)
            m_retired.append(m_client);
        m_client = LlmClientFactory::create(
            m_useTranslationConfig ? m_settings->translationEndpoint() : m_settings->mainEndpoint(), m_owner);
        m_generation = generation;
    }
    return m_client;
}

void LlmClientHolder::reapRetired()
{
    // Backwards, so that removeAt() shifts only entries already visited. Entries whose client was
    // deleted elsewhere are null and simply dropped.
    for (qsizetype i = m_retired.size() - 1; i >= 0; --i) {
        LlmClient *client = m_retired.at(i);
        if (client) {
            // A reply counts until it is destroyed; only direct children are replies of this client.
            const QObjectList &children = client->children();
            const bool serving = std::any_of(children.cbegin(), children.cend(),
                [](const QObject *child) { return qobject_cast<const LlmReply *>(child) != nullptr; });
            if (serving)
                continue;
            client->deleteLater();
        }
        m_retired.removeAt(i);
    }
}
