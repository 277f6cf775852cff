#pragma once

#include <QList>
#include <QPointer>

class LlmClient;
class QObject;
class Settings;

// A service's model client, remade when the model configuration changes.
// Kept as a plain member by every service that talks to a model; call get()
// right before each send. A replaced client stays alive while it still has
// replies (its LlmReply children), so requests in flight finish on the endpoint
// they started on. Every client made is a child of owner; the holder owns none.
// GUI thread only.
class LlmClientHolder
{
public:
    // useTranslationConfig chooses Settings::translationEndpoint over
    // Settings::mainEndpoint. No client is made before the first get().
    LlmClientHolder(Settings *settings, QObject *owner, bool useTranslationConfig = false);

    LlmClientHolder(const LlmClientHolder &) = delete;
    LlmClientHolder &operator=(const LlmClientHolder &) = delete;

    // The client to send with now; null only without settings.
    LlmClient *get();

private:
    // Schedules the deletion of replaced clients that serve no reply any more.
    void reapRetired();

    Settings *m_settings;
    QObject *m_owner;
    bool m_useTranslationConfig;
    QPointer<LlmClient> m_client;
    QList<QPointer<LlmClient>> m_retired; // oldest first
    int m_generation = -1;
};
