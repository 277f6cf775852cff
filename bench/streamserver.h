#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>

// A model server's streamed answer, one per connection, made as it is sent:
// once the request arrives, an HTTP head and the preamble, then event after
// event until the events count for `total` bytes, then the ending, and the
// connection closes. With `bytesPerTick` the events go out at a steady pace,
// that many counted bytes every 10 ms; without, as fast as the socket drains.
// Nothing is made ahead, so neither a long answer's bytes nor the server's
// work count against the program measured; run it on a thread of its own.
class StreamServer : public QTcpServer
{
public:
    // The event of this index, and how many bytes of the total it counts for.
    using Event = std::function<QByteArray(qint64 index, qint64 *counted)>;

    StreamServer(QByteArray preamble, Event event, QByteArray ending, qint64 total, qint64 bytesPerTick = 0)
        : m_preamble(std::move(preamble))
        , m_event(std::move(event))
        , m_ending(std::move(ending))
        , m_total(total)
        , m_perTick(bytesPerTick)
    { }

    // What the last connection's events counted for so far.
    qint64 sent() const { return m_sent; }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        auto started = std::make_shared<bool>(false);
        auto index = std::make_shared<qint64>(0);
        m_sent = 0;
        // Writes events until they count for `most` more bytes or the total,
        // and ends the answer at the total.
        const auto fill = [this, socket, index](qint64 most) {
            QByteArray batch;
            for (qint64 counted = 0; counted < most && m_sent < m_total;) {
                qint64 count = 0;
                batch += m_event((*index)++, &count);
                counted += count;
                m_sent += count;
            }
            if (m_sent < m_total) {
                socket->write(batch);
                return false;
            }
            socket->write(batch + m_ending);
            socket->disconnectFromHost();
            return true;
        };
        auto *timer = new QTimer(socket);
        timer->setInterval(10);
        connect(timer, &QTimer::timeout, socket, [socket, timer, fill, this] {
            // The reader is behind; a real network would wait too.
            if (socket->bytesToWrite() <= 4 * 1024 * 1024 && fill(m_perTick))
                timer->stop();
        });
        const auto pump = [socket, started, fill, this] {
            if (!*started || m_perTick > 0 || socket->state() != QAbstractSocket::ConnectedState)
                return;
            while (socket->bytesToWrite() < 1024 * 1024) {
                if (fill(256 * 1024))
                    return;
            }
        };
        connect(socket, &QTcpSocket::readyRead, socket, [socket, started, timer, pump, this] {
            socket->readAll();
            if (*started)
                return;
            *started = true;
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n" + m_preamble);
            if (m_perTick > 0)
                timer->start();
            else
                pump();
        });
        connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    QByteArray m_preamble;
    Event m_event;
    QByteArray m_ending;
    qint64 m_total;
    qint64 m_perTick;
    qint64 m_sent = 0;
};
