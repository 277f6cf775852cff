/*
 * Reads one HTTP request per connection, picks a scripted answer for it and writes that answer
 * whole, in timed pieces, cut short or not at all. Bytes gather in the connection's state until
 * head and body are complete; the request is then recorded and announced, and only after that is
 * its answer chosen. An answer may wait in the held list before it is started. All body bytes pass
 * through one writer, which counts them against the cut, and every finished answer closes through
 * one function. The connection table decides who is still there: a socket missing from it gets
 * nothing more.
 */
#include "loopbackhttpserver.h"

#include <algorithm>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <utility>

namespace {

// A status not listed still gets a phrase, so the status line keeps its three fields.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 529:
        return "Overloaded";
    default:
        return "Status";
    }
}

// Returns the first match. An absent header and one with an empty value both give an empty array;
// only `found` tells them apart.
QByteArray findHeader(const LoopbackHttpServer::HeaderList &headers, QByteArrayView name, bool *found = nullptr)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            if (found)
                *found = true;
            return value;
        }
    }
    if (found)
        *found = false;
    return {};
}

// Splits "a; b=\"c;d\"; e=f" at the semicolons that stand outside quotes.
QList<QByteArray> splitParameters(const QByteArray &value)
{
    QList<QByteArray> items;
    QByteArray current;
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        // Inside quotes a backslash takes the next byte as it is, so an escaped quote does not end
        // the quoted stretch. The backslash itself is dropped.
        if (quoted && c == '\\' && i + 1 < value.size()) {
            current += value.at(++i);
            continue;
        }
        // The quote mark only flips the state here and stays in the item; headerParameter() strips
        // the outer pair.
        if (c == '"')
            quoted = !quoted;
        if (c == ';' && !quoted) {
            items.append(current.trimmed());
            current.clear();
        } else {
            current += c;
        }
    }
    // The last item has no semicolon after it. An empty value therefore still yields one empty
    // item.
    items.append(current.trimmed());
    return items;
}

// The value of one "key=value" parameter of a header value, quotes removed.
QByteArray headerParameter(const QByteArray &value, QByteArrayView key)
{
    const QList<QByteArray> items = splitParameters(value);
    // Item 0 is the value proper, such as form-data, so the parameters begin at 1.
    for (qsizetype i = 1; i < items.size(); ++i) {
        // Only the first equals sign separates, so a boundary that contains one comes through
        // complete.
        const qsizetype eq = items.at(i).indexOf('=');
        if (eq < 0 || items.at(i).left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        QByteArray v = items.at(i).mid(eq + 1).trimmed();
        // The size check keeps a lone quote mark, which both starts and ends with itself, from
        // being taken for a pair.
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            v = v.mid(1, v.size() - 2);
        return v;
    }
    return {};
}

LoopbackHttpServer::HeaderList parseHeaderLines(QByteArrayView block)
{
    LoopbackHttpServer::HeaderList headers;
    for (const QByteArray &line : block.toByteArray().split('\n')) {
        const QByteArray trimmed = line.endsWith('\r') ? line.chopped(1) : line;
        const qsizetype colon = trimmed.indexOf(':');
        if (colon <= 0)
            continue;
        headers.append({ trimmed.left(colon).trimmed(), trimmed.mid(colon + 1).trimmed() });
    }
    return headers;
}

// Walks from delimiter to delimiter and stops at the closing one. A part whose header end or
// following delimiter is missing ends the walk too, and the parts read so far are returned.
QList<LoopbackHttpServer::FormPart> parseMultipart(const QByteArray &body, const QByteArray &contentType)
{
    QList<LoopbackHttpServer::FormPart> parts;
    const QByteArray boundary = headerParameter(contentType, "boundary");
    if (boundary.isEmpty())
        return parts;
    const QByteArray delimiter = "--" + boundary;
    // The line break before a delimiter belongs to the delimiter, so it is searched for together
    // with it and stays out of the part's data.
    const QByteArray innerDelimiter = "\r\n" + delimiter;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        // Two dashes right after the delimiter mark the end of the whole body.
        if (body.mid(pos, 2) == "--")
            break;
        if (body.mid(pos, 2) == "\r\n")
            pos += 2;
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", pos);
        if (headerEnd < 0)
            break;
        const qsizetype next = body.indexOf(innerDelimiter, headerEnd + 4);
        if (next < 0)
            break;
        LoopbackHttpServer::FormPart part;
        part.headers = parseHeaderLines(QByteArrayView(body).sliced(pos, headerEnd - pos));
        const QByteArray disposition = findHeader(part.headers, "content-disposition");
        part.name = QString::fromUtf8(headerParameter(disposition, "name"));
        part.fileName = QString::fromUtf8(headerParameter(disposition, "filename"));
        part.contentType = findHeader(part.headers, "content-type");
        // With headerEnd at 60 and next at 75, the data begins at 64 and is 11 bytes long.
        part.data = body.mid(headerEnd + 4, next - headerEnd - 4);
        parts.append(part);
        // Steps over the line break only, so that pos stands on a delimiter again, as the top of
        // the loop expects.
        pos = next + 2;
    }
    return parts;
}

} // namespace

// The progress of one exchange. It is held by shared pointer: the methods keep a copy while they
// work, so it outlives its removal from the table in the middle of a call.
struct LoopbackHttpServer::Connection
{
    QByteArray buffer;
    bool headerParsed = false;
    // Offset of the first body byte in the buffer; meaningful only once headerParsed is set.
    qsizetype bodyStart = 0;
    qint64 contentLength = 0;
    Request request;
    // Set for a malformed request as well, so that later bytes are drained and ignored.
    bool requestComplete = false;
    Response response;
    qsizetype nextPiece = 0;
    // Counts chunk framing too, to match what cutAfterBytes measures.
    qint64 bodyBytesWritten = 0;
    // Set once by endAnswer(). Timers that fire later see it and write nothing.
    bool closing = false;
};

QByteArray LoopbackHttpServer::Request::header(QByteArrayView name) const
{
    return findHeader(headers, name);
}

bool LoopbackHttpServer::Request::hasHeader(QByteArrayView name) const
{
    bool found = false;
    findHeader(headers, name, &found);
    return found;
}

// Sets no Content-Length; startAnswer() adds it from the body's size.
LoopbackHttpServer::Response LoopbackHttpServer::Response::whole(
    int status, const QByteArray &body, const QByteArray &contentType)
{
    Response r;
    r.status = status;
    r.body = body;
    r.headers.append({ QByteArrayLiteral("Content-Type"), contentType });
    return r;
}

LoopbackHttpServer::Response LoopbackHttpServer::Response::json(int status, const QByteArray &json)
{
    return whole(status, json, QByteArrayLiteral("application/json"));
}

LoopbackHttpServer::Response LoopbackHttpServer::Response::chunked(
    const QList<QByteArray> &pieces, int pauseMs, const QByteArray &contentType)
{
    Response r;
    r.mode = Mode::Pieces;
    r.pieces = pieces;
    r.pauseMs = pauseMs;
    r.headers.append({ QByteArrayLiteral("Content-Type"), contentType });
    return r;
}

LoopbackHttpServer::Response LoopbackHttpServer::Response::events(const QList<QByteArray> &pieces, int pauseMs)
{
    Response r = chunked(pieces, pauseMs, QByteArrayLiteral("text/event-stream"));
    r.headers.append({ QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache") });
    return r;
}

// Data "a\nb" with the name "x" gives "event: x\ndata: a\ndata: b\n\n". Empty data still gives one
// empty data line.
QByteArray LoopbackHttpServer::Response::sseEvent(const QByteArray &data, const QByteArray &name)
{
    QByteArray event = name.isEmpty() ? QByteArray() : "event: " + name + '\n';
    for (const QByteArray &line : data.split('\n'))
        event += "data: " + line + '\n';
    return event + '\n';
}

LoopbackHttpServer::Response LoopbackHttpServer::Response::stall()
{
    Response r;
    r.mode = Mode::Stall;
    return r;
}

// Appends without replacing, so a name used twice goes on the wire twice.
LoopbackHttpServer::Response &LoopbackHttpServer::Response::withHeader(const QByteArray &name, const QByteArray &value)
{
    headers.append({ name, value });
    return *this;
}

// With 0 the head is still sent, and the connection closes before the first body byte.
LoopbackHttpServer::Response &LoopbackHttpServer::Response::cutAfter(qint64 bodyBytes)
{
    cutAfterBytes = bodyBytes;
    return *this;
}

LoopbackHttpServer::LoopbackHttpServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::acceptConnections);
}

// The table is emptied and the signals are disconnected before abort(), so that no closing socket
// calls back into an object that is being destroyed.
LoopbackHttpServer::~LoopbackHttpServer()
{
    const QList<QTcpSocket *> sockets = m_connections.keys();
    m_connections.clear();
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
    }
}

bool LoopbackHttpServer::listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

void LoopbackHttpServer::close()
{
    m_server->close();
}

bool LoopbackHttpServer::isListening() const
{
    return m_server->isListening();
}

quint16 LoopbackHttpServer::port() const
{
    return m_server->serverPort();
}

QUrl LoopbackHttpServer::url(const QString &path) const
{
    const QString rest = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    // The path goes in last, so that percent escapes in it are not taken for place markers.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(rest));
}

// Drops an answer that was only being repeated, so the new one is next. After A and B have been
// served and B repeats, adding C makes the next request get C.
void LoopbackHttpServer::enqueue(Route &route, const Response &response)
{
    if (route.repeating) {
        route.queue.clear();
        route.repeating = false;
    }
    route.queue.append(response);
}

// The queue must not be empty; answerFor() checks that. The last answer stays in place and is
// marked as used, which lets enqueue() replace it.
LoopbackHttpServer::Response LoopbackHttpServer::takeQueued(Route &route)
{
    if (route.queue.size() > 1)
        return route.queue.takeFirst();
    route.repeating = true;
    return route.queue.constFirst();
}

// Adds to the route with exactly this method and path, or appends a new route. Order matters:
// answerFor() takes the first route that can answer, so an any-method route added earlier wins
// over a later one for GET.
void LoopbackHttpServer::addResponse(const QByteArray &method, const QString &path, const Response &response)
{
    for (Route &route : m_routes) {
        if (route.method == method && route.path == path) {
            enqueue(route, response);
            return;
        }
    }
    m_routes.append(Route { method, path, { response }, {} });
}

// A queue already on the route is kept but rests while the handler is set, as answerFor() asks the
// handler first.
void LoopbackHttpServer::setHandler(const QByteArray &method, const QString &path, Handler handler)
{
    for (Route &route : m_routes) {
        if (route.method == method && route.path == path) {
            route.handler = std::move(handler);
            return;
        }
    }
    m_routes.append(Route { method, path, {}, std::move(handler) });
}

void LoopbackHttpServer::addDefaultResponse(const Response &response)
{
    enqueue(m_default, response);
}

void LoopbackHttpServer::setDefaultHandler(Handler handler)
{
    m_default.handler = std::move(handler);
}

void LoopbackHttpServer::setUpgradeHandler(std::function<void(QTcpSocket *)> handler)
{
    m_upgradeHandler = std::move(handler);
}

QList<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    return m_requests;
}

int LoopbackHttpServer::requestCount() const
{
    return int(m_requests.size());
}

LoopbackHttpServer::Request LoopbackHttpServer::lastRequest() const
{
    return m_requests.isEmpty() ? Request {} : m_requests.constLast();
}

void LoopbackHttpServer::clearRequests()
{
    m_requests.clear();
}

// Counts all requests recorded since the last clearRequests(), including those that arrived before
// this call.
bool LoopbackHttpServer::waitForRequests(int count, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return m_requests.size() >= count; }, timeoutMs);
}

int LoopbackHttpServer::openConnectionCount() const
{
    return int(m_connections.size());
}


void LoopbackHttpServer::acceptConnections()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, std::make_shared<Connection>());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { dropConnection(socket); });
        // Bytes that arrived before the connect above may raise no further signal, so they are
        // read now.
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

// Runs from the socket's own signal, hence deleteLater(). The table and the held list are already
// updated when connectionClosed() goes out.
void LoopbackHttpServer::dropConnection(QTcpSocket *socket)
{
    if (m_connections.remove(socket) == 0)
        return;
    m_held.removeIf([socket](const auto &held) { return held.first == socket; });
    socket->deleteLater();
    Q_EMIT connectionClosed();
}

// Called again for each batch of bytes; it returns early until the head, and then the body, is
// complete.
void LoopbackHttpServer::readFrom(QTcpSocket *socket)
{
    const std::shared_ptr<Connection> conn = m_connections.value(socket);
    if (!conn)
        return;
    if (m_upgradeHandler && !conn->headerParsed && conn->buffer.isEmpty()) {
        // Look at the head without taking it, so that an upgrade can be
        // handed over with its handshake still unread.
        const QByteArray head = socket->peek(socket->bytesAvailable());
        const qsizetype headerEnd = head.indexOf("\r\n\r\n");
        // The bytes stay in the socket, and the next signal peeks at the head from its start
        // again.
        if (headerEnd < 0)
            return;
        const qsizetype lineEnd = head.indexOf("\r\n");
        const HeaderList headers = parseHeaderLines(QByteArrayView(head).sliced(lineEnd + 2, headerEnd - lineEnd - 2));
        if (findHeader(headers, "upgrade").trimmed().compare("websocket", Qt::CaseInsensitive) == 0) {
            // From here the socket belongs to the handler: it leaves the table, its signals no
            // longer reach this server, and without a parent it is not deleted along with the
            // QTcpServer. connectionClosed() is not emitted for it.
            m_connections.remove(socket);
            socket->disconnect(this);
            socket->setParent(nullptr);
            m_upgradeHandler(socket);
            return;
        }
    }
    const QByteArray bytes = socket->readAll();
    if (conn->requestComplete)
        return; // one exchange per connection; anything after the request is not looked at
    conn->buffer += bytes;

    if (!conn->headerParsed) {
        const qsizetype headerEnd = conn->buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QByteArray head = conn->buffer.left(headerEnd);
        const qsizetype lineEnd = head.indexOf("\r\n");
        const QList<QByteArray> requestLine = head.left(lineEnd < 0 ? head.size() : lineEnd).split(' ');
        Request &request = conn->request;
        request.headers = lineEnd < 0 ? HeaderList {} : parseHeaderLines(QByteArrayView(head).sliced(lineEnd + 2));
        bool lengthOk = true;
        const QByteArray length = request.header("content-length");
        // No Content-Length means no body; one that is not a number clears lengthOk.
        conn->contentLength = length.isEmpty() ? 0 : length.trimmed().toLongLong(&lengthOk);
        // A malformed request is answered at once, even while holding, and is neither recorded nor
        // announced.
        if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/") || !lengthOk || conn->contentLength < 0) {
            conn->requestComplete = true;
            startAnswer(socket, Response::whole(400, "malformed request"));
            return;
        }
        request.method = requestLine.at(0);
        request.target = requestLine.at(1);
        const qsizetype question = request.target.indexOf('?');
        // The query is cut off before decoding, so an escaped question mark stays part of the
        // path.
        request.path = QUrl::fromPercentEncoding(request.target.left(question < 0 ? request.target.size() : question));
        if (question >= 0)
            request.query = QUrlQuery(QString::fromUtf8(request.target.mid(question + 1)));
        conn->bodyStart = headerEnd + 4;
        conn->headerParsed = true;
    }

    // With bodyStart 120 and contentLength 300, a buffer of 350 bytes holds 230 of the body and
    // waits; from 420 on it is complete.
    if (conn->buffer.size() - conn->bodyStart < conn->contentLength)
        return;
    Request &request = conn->request;
    request.body = conn->buffer.mid(conn->bodyStart, conn->contentLength);
    const QByteArray contentType = request.header("content-type");
    if (contentType.trimmed().toLower().startsWith("multipart/form-data"))
        request.parts = parseMultipart(request.body, contentType);
    conn->requestComplete = true;
    conn->buffer.clear();

    // Recorded before the signal, so a slot finds it in lastRequest(). The answer is chosen after
    // the signal, so a directly connected slot can still script it.
    m_requests.append(request);
    Q_EMIT requestReceived();
    const Response response = answerFor(request);
    if (m_holding || !response.heldAs.isEmpty()) {
        m_held.append({ socket, response });
        return;
    }
    startAnswer(socket, response);
}

void LoopbackHttpServer::hold()
{
    m_holding = true;
}

void LoopbackHttpServer::release()
{
    m_holding = false;
    // The list is taken out first, because sending can close a socket and dropConnection() then
    // changes m_held. Tagged answers go back in their old order.
    const auto held = std::exchange(m_held, {});
    for (const auto &[socket, response] : held) {
        if (!response.heldAs.isEmpty())
            m_held.append({ socket, response });
        else if (socket && m_connections.contains(socket))
            startAnswer(socket, response);
    }
}

bool LoopbackHttpServer::releaseHeld(const QString &tag)
{
    const auto held = std::find_if(
        m_held.cbegin(), m_held.cend(), [&](const auto &entry) { return entry.second.heldAs == tag; });
    if (held == m_held.cend())
        return false;
    // Copied before erase() invalidates the iterator. The result is true for an entry found, even
    // if its connection has gone and nothing is sent.
    const auto [socket, response] = *held;
    m_held.erase(held);
    if (socket && m_connections.contains(socket))
        startAnswer(socket, response);
    return true;
}

int LoopbackHttpServer::heldCount(const QString &tag) const
{
    return int(std::count_if(m_held.cbegin(), m_held.cend(),
        [&](const auto &entry) { return tag.isEmpty() || entry.second.heldAs == tag; }));
}

// Within a route the handler comes before the queue. A matching route with neither is passed over,
// so later routes and then the default get their turn.
LoopbackHttpServer::Response LoopbackHttpServer::answerFor(const Request &request)
{
    for (Route &route : m_routes) {
        if ((!route.method.isEmpty() && route.method != request.method) || route.path != request.path)
            continue;
        if (route.handler)
            return route.handler(request);
        if (!route.queue.isEmpty())
            return takeQueued(route);
    }
    if (m_default.handler)
        return m_default.handler(request);
    if (!m_default.queue.isEmpty())
        return takeQueued(m_default);
    return Response::whole(404, "no scripted response for " + request.method + ' ' + request.path.toUtf8());
}

void LoopbackHttpServer::startAnswer(QTcpSocket *socket, const Response &response)
{
    const std::shared_ptr<Connection> conn = m_connections.value(socket);
    if (!conn)
        return;
    conn->response = response;
    // Nothing is written and the connection stays open until the client leaves or the server is
    // destroyed.
    if (response.mode == Response::Mode::Stall)
        return;

    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    // A Content-Length set by the script is left alone, even where it differs from the body's
    // size.
    if (response.mode == Response::Mode::Whole && findHeader(response.headers, "content-length").isEmpty())
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (response.mode == Response::Mode::Pieces && response.chunkedEncoding)
        head += "Transfer-Encoding: chunked\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);

    if (response.mode == Response::Mode::Whole) {
        // False means that the cut was reached and writeBody() has already ended the answer.
        if (writeBody(socket, response.body))
            endAnswer(socket);
        return;
    }
    if (response.cutAfterBytes == 0) {
        // An empty write is enough to reach a cut at 0, so the close comes without waiting for the
        // first pause.
        writeBody(socket, {});
        return;
    }
    if (response.pauseMs > 0) {
        // The socket is the timer's context, so the timer goes with it and never fires for a
        // deleted socket.
        QTimer::singleShot(response.pauseMs, socket, [this, socket] { writeNextPiece(socket); });
        return;
    }
    // Without a pause writeNextPiece() sets no timer. Each call moves on by one piece, and the one
    // after the last sets closing.
    while (!conn->closing)
        writeNextPiece(socket);
}

void LoopbackHttpServer::writeNextPiece(QTcpSocket *socket)
{
    const std::shared_ptr<Connection> conn = m_connections.value(socket);
    if (!conn || conn->closing)
        return;
    const Response &response = conn->response;
    if (conn->nextPiece >= response.pieces.size()) {
        // The zero-sized chunk ends a chunked body. If the cut falls within it, writeBody() has
        // closed already and endAnswer() is not needed here.
        if (!response.chunkedEncoding || writeBody(socket, QByteArrayLiteral("0\r\n\r\n")))
            endAnswer(socket);
        return;
    }
    const QByteArray piece = response.pieces.at(conn->nextPiece++);
    // An empty chunk would end a chunked body early, so empty pieces only take their pause.
    if (!piece.isEmpty()) {
        // The size is in hexadecimal: a piece of 26 bytes is framed with "1a" and takes 32 bytes
        // on the wire, all counted towards the cut.
        const QByteArray wire
            = response.chunkedEncoding ? QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n" : piece;
        if (!writeBody(socket, wire))
            return;
    }
    if (response.pauseMs > 0) {
        // No pause follows the last piece. Three pieces 50 ms apart go out at about 50, 100 and
        // 150 ms, and the end comes right after the third.
        const int pause = conn->nextPiece < response.pieces.size() ? response.pauseMs : 0;
        QTimer::singleShot(pause, socket, [this, socket] { writeNextPiece(socket); });
    }
}

// Returns true only while the answer may go on; on false the caller must write nothing more.
bool LoopbackHttpServer::writeBody(QTcpSocket *socket, const QByteArray &bytes)
{
    const std::shared_ptr<Connection> conn = m_connections.value(socket);
    if (!conn || conn->closing)
        return false;
    const qint64 cut = conn->response.cutAfterBytes;
    // With a cut at 10 and 8 bytes written, a write of 5 sends 2 and closes. Reaching the cut
    // exactly closes as well.
    if (cut >= 0 && conn->bodyBytesWritten + bytes.size() >= cut) {
        socket->write(bytes.left(cut - conn->bodyBytesWritten));
        conn->bodyBytesWritten = cut;
        endAnswer(socket);
        return false;
    }
    socket->write(bytes);
    conn->bodyBytesWritten += bytes.size();
    return true;
}

void LoopbackHttpServer::endAnswer(QTcpSocket *socket)
{
    const std::shared_ptr<Connection> conn = m_connections.value(socket);
    if (!conn || conn->closing)
        return;
    // Set before the disconnect, which may report the closed socket at once; the loop in
    // startAnswer() also stops on it.
    conn->closing = true;
    // Unlike abort(), this lets the bytes already written go out before the socket closes.
    socket->disconnectFromHost();
}
