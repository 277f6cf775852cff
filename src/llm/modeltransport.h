#pragma once

#include <QObject>
#include <QThread>

#include <memory>

class ExchangeChannel;
class QNetworkAccessManager;
struct ExchangeSetup;

// The one thread on which every model answer is read, with the network
// manager that carries the exchanges. Reading there, a size cap or a deadline
// is seen as soon as the bytes arrive, whatever the GUI thread is doing, and
// a huge answer never piles up as events in front of the window. The thread
// starts with the first exchange and stops with the application; proxies come
// from the application's proxy factory, as for every other request.
class ModelTransport : public QObject
{
    Q_OBJECT

public:
    // Starts an exchange on the transport thread; its payloads and outcome
    // arrive in channel. Call on the GUI thread, with an application object.
    static void start(const std::shared_ptr<ExchangeChannel> &channel, const ExchangeSetup &setup);

    ~ModelTransport() override;

private:
    explicit ModelTransport(QObject *parent);
    static ModelTransport *instance();

    QThread m_thread;
    QObject *m_context; // lives on m_thread
    QNetworkAccessManager *m_network = nullptr; // created and used on m_thread only
};
