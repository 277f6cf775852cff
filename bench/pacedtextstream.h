#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>

// A model's streamed text answer in the Anthropic dialect, made as it is sent
// at a steady pace: `bytesPerTick` of text deltas every 10 ms until `total`
// bytes of text, each delta the next piece of `piece(index)`. Nothing is made
// ahead, so neither a long answer's bytes nor the server's work count against
// the program measured; run it on a thread of its own.
class PacedTextStream : public QTcpServer
{
public:
    PacedTextStream(std::function<QString(qint64)> piece, qint64 total, qint64 bytesPerTick)
        : m_piece(std::move(piece))
        , m_total(total)
        , m_perTick(bytesPerTick)
    { }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        auto *timer = new QTimer(socket);
        timer->setInterval(10);
        auto sent = std::make_shared<qint64>(0);
        auto index = std::make_shared<qint64>(0);
        connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent, index] {
            if (socket->bytesToWrite() > 4 * 1024 * 1024)
                return; // the reader is behind; a real network would wait too
            QByteArray batch;
            qint64 text = 0;
            while (text < m_perTick && *sent < m_total) {
                const QString piece = m_piece((*index)++);
                const qint64 size = piece.toUtf8().size();
                text += size;
                *sent += size;
                batch += "event: content_block_delta\ndata: "
                    + QJsonDocument(QJsonObject { { "type", "content_block_delta" }, { "index", 0 },
                                        { "delta", QJsonObject { { "type", "text_delta" }, { "text", piece } } } })
                          .toJson(QJsonDocument::Compact)
                    + "\n\n";
            }
            if (*sent >= m_total) {
                batch += "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
                timer->stop();
                socket->write(batch);
                socket->disconnectFromHost();
                return;
            }
            socket->write(batch);
        });
        connect(socket, &QTcpSocket::readyRead, socket, [socket, timer] {
            socket->readAll();
            if (timer->isActive())
                return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n"
                          "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"id\":\"m\","
                          "\"role\":\"assistant\",\"content\":[]}}\n\n"
                          "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0,"
                          "\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n");
            timer->start();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    std::function<QString(qint64)> m_piece;
    qint64 m_total;
    qint64 m_perTick;
};
