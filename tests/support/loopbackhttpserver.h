#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <utility>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 (ephemeral port) that answers with
// scripted responses and records every request, so that network code is tested
// against the real wire format without leaving the machine.
//
// Every connection carries exactly one exchange: the server reads one request
// (its body delimited by Content-Length, however many TCP packets it spans),
// answers with "Connection: close" and closes the socket once the answer is out.
// Pauses between the pieces of a streamed answer are timer driven, so the test's
// event loop keeps running while a stream is in progress.
class LoopbackHttpServer : public QObject
{
    Q_OBJECT

public:
    using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

    // One part of a multipart/form-data body.
    struct FormPart
    {
        QString name;
        QString fileName;
        QByteArray contentType;
        HeaderList headers;
        QByteArray data;
    };

    struct Request
    {
        QByteArray method;
        QByteArray target; // the request target as sent, still percent-encoded
        QString path; // decoded, without the query
        QUrlQuery query;
        HeaderList headers; // in arrival order, names as sent
        QByteArray body;
        QList<FormPart> parts; // filled for multipart/form-data bodies only

        // Header lookup ignores letter case; the first header of that name wins.
        QByteArray header(QByteArrayView name) const;
        bool hasHeader(QByteArrayView name) const;
    };

    struct Response
    {
        enum class Mode {
            Whole, // status, headers and body with a Content-Length
            Pieces, // body written piece by piece, pauseMs apart
            Stall, // the request is read and never answered
        };

        Mode mode = Mode::Whole;
        int status = 200;
        HeaderList headers;
        QByteArray body; // Whole
        QList<QByteArray> pieces; // Pieces
        int pauseMs = 0; // Pieces: delay before each piece; 0 writes them all at once
        bool chunkedEncoding = true; // Pieces: chunked transfer coding, else the close ends the body
        // Close the connection once this many body bytes are on the wire
        // (chunk framing counted); -1 sends the whole answer.
        qint64 cutAfterBytes = -1;
        // Empty: sent at once (unless the server holds every answer). A
        // tag: the answer waits, unsent, until releaseHeld() with that tag
        // lets it go, so that a test decides which answer lands first.
        QString heldAs;

        static Response whole(int status, const QByteArray &body,
            const QByteArray &contentType = QByteArrayLiteral("text/plain; charset=utf-8"));
        static Response json(int status, const QByteArray &json);
        static Response chunked(const QList<QByteArray> &pieces, int pauseMs = 0,
            const QByteArray &contentType = QByteArrayLiteral("application/octet-stream"));
        // A server-sent-event stream; each piece goes on the wire unchanged
        // (see sseEvent() for a well-formed one).
        static Response events(const QList<QByteArray> &pieces, int pauseMs = 0);
        // One event: an optional "event:" line, one "data: " line per line of
        // data, and the blank line that ends it.
        static QByteArray sseEvent(const QByteArray &data, const QByteArray &name = {});
        static Response stall();

        Response &withHeader(const QByteArray &name, const QByteArray &value);
        Response &cutAfter(qint64 bodyBytes);
    };

    using Handler = std::function<Response(const Request &)>;

    explicit LoopbackHttpServer(QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    // Starts listening on 127.0.0.1, on the given port or, with 0, on a port
    // chosen by the system.
    bool listen(quint16 port = 0);
    // Stops taking connections (a client then meets a refused connection);
    // those already open go on. listen() again on port() takes them again.
    void close();
    bool isListening() const;
    quint16 port() const;
    // http://127.0.0.1:<port> followed by path (which may carry a query).
    QUrl url(const QString &path = QStringLiteral("/")) const;

    // Scripted answers for one method and path (an empty method matches any).
    // Queued answers are used in order; the last one keeps answering until
    // more are added.
    void addResponse(const QByteArray &method, const QString &path, const Response &response);
    void setHandler(const QByteArray &method, const QString &path, Handler handler);
    // Answers for requests that match no route; without any, 404.
    void addDefaultResponse(const Response &response);
    void setDefaultHandler(Handler handler);
    // Connections whose request asks for "Upgrade: websocket" are handed,
    // unread, to this handler (e.g. QWebSocketServer::handleConnection), so
    // that a WebSocket endpoint shares the server's port.
    void setUpgradeHandler(std::function<void(QTcpSocket *)> handler);

    QList<Request> requests() const;
    int requestCount() const;
    Request lastRequest() const;
    void clearRequests();
    // Waits (running the event loop) until at least count requests arrived.
    bool waitForRequests(int count = 1, int timeoutMs = 5000) const;
    // Connections accepted and not yet closed by either side.
    int openConnectionCount() const;

    // While holding, every answer is made when its request has been read but
    // waits unsent until release(), so that a test changes what an answer
    // will land on while it is on its way; release() sends the waiting ones
    // in arrival order (all but those held under a tag) and stops holding.
    void hold();
    void release();
    // Sends the oldest answer held under the tag; false when none waits.
    bool releaseHeld(const QString &tag);
    // Answers waiting unsent: all of them, or those held under a tag.
    int heldCount(const QString &tag = QString()) const;

Q_SIGNALS:
    void requestReceived();
    void connectionClosed();

private:
    struct Route
    {
        QByteArray method;
        QString path;
        QList<Response> queue;
        Handler handler;
        bool repeating = false; // the queue holds only its last, already used answer
    };
    struct Connection;

    void acceptConnections();
    void readFrom(QTcpSocket *socket);
    void dropConnection(QTcpSocket *socket);
    Response answerFor(const Request &request);
    static void enqueue(Route &route, const Response &response);
    static Response takeQueued(Route &route);
    void startAnswer(QTcpSocket *socket, const Response &response);
    void writeNextPiece(QTcpSocket *socket);
    bool writeBody(QTcpSocket *socket, const QByteArray &bytes);
    void endAnswer(QTcpSocket *socket);

    QTcpServer *m_server = nullptr;
    QList<Route> m_routes;
    Route m_default;
    QList<Request> m_requests;
    QHash<QTcpSocket *, std::shared_ptr<Connection>> m_connections;
    std::function<void(QTcpSocket *)> m_upgradeHandler;
    bool m_holding = false;
    QList<std::pair<QPointer<QTcpSocket>, Response>> m_held; // in the order the answers were held
};
