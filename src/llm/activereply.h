#pragma once

#include "llm/llmreply.h"

#include <QPointer>

// The one model reply a service waits for at a time. Letting it go cuts it
// from the service's slots and deletes it later; stopping it also aborts the
// exchange. A reply still held when this goes away is stopped.
class ActiveReply
{
public:
    // receiver: the object whose slots the held reply is connected to.
    explicit ActiveReply(QObject *receiver);
    ~ActiveReply();
    ActiveReply(const ActiveReply &) = delete;
    ActiveReply &operator=(const ActiveReply &) = delete;

    LlmReply *get() const { return m_reply; }
    explicit operator bool() const { return !m_reply.isNull(); }

    // Holds reply; a reply held before must have been let go or stopped.
    void hold(LlmReply *reply);
    // The exchange has ended: the reply is no longer needed.
    void release();
    // The exchange is no longer wanted: aborted, and nothing of it reaches the receiver.
    void stop();

private:
    LlmReply *take();

    QObject *m_receiver;
    QPointer<LlmReply> m_reply;
};
