#pragma once

#include "accountserverstandin.h"

#include <QThread>

#include <functional>

// A stand-in server on a thread of its own, so that its work never counts as
// the window's; calls on it run there.
template<typename Server> class ServerThread
{
public:
    ServerThread()
    {
        m_thread.start();
        m_server = new Server;
        m_server->moveToThread(&m_thread);
    }
    ~ServerThread()
    {
        QMetaObject::invokeMethod(
            m_server, [server = m_server] { delete server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    ServerThread(const ServerThread &) = delete;
    ServerThread &operator=(const ServerThread &) = delete;

    // Runs f on the stand-in's thread and waits for it (short calls only).
    template<typename F> auto call(F f)
    {
        decltype(f(*m_server)) result {};
        QMetaObject::invokeMethod(
            m_server, [&] { result = f(*m_server); }, Qt::BlockingQueuedConnection);
        return result;
    }
    // Runs f on the stand-in's thread without waiting.
    void post(std::function<void(Server &)> f)
    {
        QMetaObject::invokeMethod(
            m_server, [server = m_server, f = std::move(f)] { f(*server); }, Qt::QueuedConnection);
    }

private:
    QThread m_thread;
    Server *m_server = nullptr;
};

using StandInThread = ServerThread<AccountServerStandIn>;
