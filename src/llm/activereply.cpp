#include "llm/activereply.h"

ActiveReply::ActiveReply(QObject *receiver)
    : m_receiver(receiver)
{ }

ActiveReply::~ActiveReply()
{
    stop();
}

void ActiveReply::hold(LlmReply *reply)
{
    m_reply = reply;
}

void ActiveReply::release()
{
    if (LlmReply *reply = take())
        reply->deleteLater();
}

void ActiveReply::stop()
{
    // Cut first: aborting ends the reply at once, and the receiver must not hear of it.
    if (LlmReply *reply = take()) {
        reply->abort();
        reply->deleteLater();
    }
}

LlmReply *ActiveReply::take()
{
    LlmReply *reply = m_reply;
    m_reply = nullptr;
    if (reply)
        reply->disconnect(m_receiver);
    return reply;
}
