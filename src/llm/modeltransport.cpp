/*
 * Runs one thread with an event loop and posts each exchange to it as a queued call on a context
 * object living there. The network manager, its replies and the body writing thus stay on that
 * thread, while the channel links back to the caller.
 */
#include "llm/modeltransport.h"

#include "llm/exchangechannel.h"
#include "llm/transportexchange.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

ModelTransport::ModelTransport(QObject *parent)
    : QObject(parent)
    , m_context(new QObject)
{
    m_thread.setObjectName(QStringLiteral("model transport"));
    m_context->moveToThread(&m_thread);
    // The manager and every reply still running go on the thread they live on.
    connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
}

ModelTransport::~ModelTransport()
{
    m_thread.quit();
    // The members must not be destroyed while the thread still runs.
    m_thread.wait();
}

ModelTransport *ModelTransport::instance()
{
    static QPointer<ModelTransport> transport;
    if (!transport)
        transport = new ModelTransport(QCoreApplication::instance());
    return transport;
}

void ModelTransport::start(const std::shared_ptr<ExchangeChannel> &channel, const ExchangeSetup &setup)
{
    ModelTransport *transport = instance();
    QMetaObject::invokeMethod(
        transport->m_context,
        [transport, channel, setup] {
            // The exchange may be cancelled while this call waits in the queue; nothing is sent
            // then, but the channel still has to learn that this side is gone.
            if (channel->isCancelled()) {
                channel->transportGone();
                return;
            }
            // Created here because a QObject belongs to the thread that creates it.
            if (!transport->m_network)
                transport->m_network = new QNetworkAccessManager(transport->m_context);
            QNetworkReply *reply = transport->m_network->post(setup.request, setup.body());
            new TransportExchange(reply, channel, setup);
        },
        Qt::QueuedConnection);
}
