/*
 * Receives the browser's sign-in answer over a minimal HTTP server on the loopback address. The
 * caller starts it with listenOnRange and arms it with expectState; onNewConnection then hooks up
 * each socket, and handleRequest collects bytes until the request line is whole, judges path and
 * state, and replies through writeResponse. The steps share m_expectedState: while it is empty no
 * answer is accepted, and the matching answer clears it and is the one that emits loginResult.
 */
#include "library/localhttpserver.h"

#include <QFile>
#include <QHostAddress>
#include <QLocale>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace {

constexpr char BufferProperty[] = "buf";

// Filled by one arg() call with nine values, so text put in for one marker is not searched for the
// next. A percent sign in the CSS must not be followed by a digit, or arg() would take it for a
// marker. The hint appears after 250 ms because a browser may refuse to let a script close the
// tab.
constexpr char PageTemplate[] = R"html(<!doctype html>
<html lang="%1">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>%2 - Vellora</title>
<style>
:root{--page1:#eaf1fb;--page2:#dfe9f8;--card:#fff;--ink:#16223a;--dim:#6b7488;--line:#e3e8f0;--accent:#1565c0;--good:#37b24d;--bad:#e03131}
@media (prefers-color-scheme: dark){:root{--page1:#151821;--page2:#11141b;--card:#1c2029;--ink:#e6e9ef;--dim:#9aa2b1;--line:#2b313c;--accent:#7aa7ff}}
*{box-sizing:border-box}
html,body{height:100%;margin:0}
body{display:flex;align-items:center;justify-content:center;background:linear-gradient(160deg,var(--page1),var(--page2));color:var(--ink);font-family:system-ui,-apple-system,"Segoe UI","PingFang SC","Microsoft YaHei",Roboto,sans-serif}
.card{width:460px;max-width:92vw;background:var(--card);border-radius:18px;padding:44px 40px 36px;text-align:center;box-shadow:0 10px 40px rgba(20,40,80,.12)}
.brand{display:flex;align-items:center;justify-content:center;gap:12px;margin-bottom:28px}
.brand img{width:56px;height:56px;border-radius:12px}
.brand span{font-size:26px;font-weight:700;color:var(--accent)}
.mark{width:104px;height:104px;border-radius:50%;margin:0 auto 20px;display:flex;align-items:center;justify-content:center;background:color-mix(in srgb,%4 14%,transparent)}
.mark div{width:64px;height:64px;border-radius:50%;background:%4;display:flex;align-items:center;justify-content:center}
.mark svg{width:34px;height:34px}
h1{font-size:25px;margin:0 0 10px}
p.msg{font-size:15px;color:var(--dim);margin:0 0 26px}
p.msg b{color:var(--accent)}
button{background:transparent;border:1px solid var(--line);border-radius:8px;padding:9px 22px;font:inherit;color:var(--ink);cursor:pointer}
button:hover{background:var(--accent);border-color:var(--accent);color:#fff}
p.hint{font-size:13px;color:var(--dim);margin:16px 0 0;display:none}
</style>
</head>
<body>
<div class="card">
<div class="brand">%3<span>Vellora</span></div>
<div class="mark"><div>%5</div></div>
<h1>%6</h1>
<p class="msg">%7</p>
<button onclick="window.close();setTimeout(function(){document.getElementById('hint').style.display='block'},250)">%8</button>
<p class="hint" id="hint">%9</p>
</div>
</body>
</html>
)html";

QString badge(bool ok)
{
    const QString path = ok ? QStringLiteral("M4 12.5l5.2 5.2L20 7") : QStringLiteral("M6 6l12 12M18 6L6 18");
    return QStringLiteral("<svg viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"#fff\" stroke-width=\"2.5\" "
                          "stroke-linecap=\"round\" stroke-linejoin=\"round\"><path d=\"%1\"/></svg>")
        .arg(path);
}

// The icon is put into the page itself, since a request for a separate image would get
// handleRequest's 404. Without the resource the brand line shows its text alone.
QString iconImage()
{
    QFile file(QStringLiteral(":/icons/app.svg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QStringLiteral("<img alt=\"\" src=\"data:image/svg+xml;base64,%1\">")
        .arg(QString::fromLatin1(file.readAll().toBase64()));
}

} // namespace

LocalHttpServer::LocalHttpServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LocalHttpServer::onNewConnection);
}

bool LocalHttpServer::isListening() const
{
    return m_server->isListening();
}

// Takes the first port of the range, both ends included, that can be bound; port() tells which.
// When it already listens, it keeps its port and does not look at the range. A first port above
// the last tries nothing and returns false.
bool LocalHttpServer::listenOnRange(quint16 firstPort, quint16 lastPort)
{
    if (m_server->isListening())
        return true;
    // The counter is wider than a port: with a lastPort of 65535 a quint16 would wrap to 0 and the
    // loop would not end.
    for (quint32 port = firstPort; port <= lastPort; ++port) {
        // Loopback only: the answer carries the tokens.
        if (m_server->listen(QHostAddress::LocalHost, static_cast<quint16>(port))) {
            m_port = static_cast<quint16>(port);
            return true;
        }
    }
    return false;
}

void LocalHttpServer::close()
{
    m_server->close();
    m_port = 0;
    // Disarms as well, so a request that still comes in on an open connection finds no sign-in
    // waiting and gets 409.
    m_expectedState.clear();
}

void LocalHttpServer::onNewConnection()
{
    // One newConnection signal may stand for several waiting sockets, so the queue is emptied each
    // time.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        QPointer<QTcpSocket> guarded(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, guarded] {
            if (guarded)
                handleRequest(guarded);
        });
        // Otherwise a finished socket would stay until the server object, its parent, is
        // destroyed.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LocalHttpServer::handleRequest(QTcpSocket *socket)
{
    // Headers that follow the request line may arrive after the reply was sent; they are drained
    // here so that they are not taken for a second request.
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray buffer = socket->property(BufferProperty).toByteArray() + socket->readAll();
    const qsizetype lineEnd = buffer.indexOf("\r\n");
    // TCP may deliver the line in pieces, so this waits for more until CR LF shows up. With 16384
    // bytes and no line end it still waits; one byte more and the request is refused.
    if (lineEnd < 0 && buffer.size() <= MaxRequestBytes) {
        socket->setProperty(BufferProperty, buffer);
        return;
    }
    socket->setProperty(BufferProperty, QVariant());
    socket->setProperty("answered", true);
    if (lineEnd < 0 || lineEnd > MaxRequestBytes) {
        writeResponse(socket, 400, QByteArrayLiteral("Bad request"));
        return;
    }
    // For "GET /login/cas?state=ab HTTP/1.1" the spaces are at 3 and 23, so mid(4, 19) takes out
    // the target between them.
    const QByteArray line = buffer.left(lineEnd);
    const qsizetype first = line.indexOf(' ');
    const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
    if (first < 0 || second < 0) {
        writeResponse(socket, 400, QByteArrayLiteral("Bad request"));
        return;
    }
    const QUrl url(QString::fromUtf8(line.mid(first + 1, second - first - 1)), QUrl::TolerantMode);
    if (url.path(QUrl::FullyDecoded) != QLatin1String("/login/cas")) {
        writeResponse(socket, 404, QByteArrayLiteral("Not found"));
        return;
    }
    // Has to come before the state comparison: with nothing armed, a request without a state would
    // equal the empty m_expectedState.
    if (m_expectedState.isEmpty()) {
        // No sign-in waits for an answer: nothing here may sign anybody in.
        writeResponse(socket, 409, signInResultPage(tr("No sign-in is in progress."), QString()));
        return;
    }
    const QUrlQuery query(url);
    auto item = [&query](const char *key) { return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded); };
    const QString access = item("access");
    const QString refresh = item("refresh");
    const QString state = item("state");
    const QString error = item("error");
    if (state != m_expectedState) {
        // Any page or program on this machine can reach the listener: an
        // answer without this sign-in's state must not end it, and the
        // genuine answer is still awaited until the time-out.
        qWarning().noquote() << "sign-in: an answer with a wrong state was ignored; still waiting";
        writeResponse(socket, 400, signInResultPage(tr("The answer does not belong to this sign-in."), QString()));
        return;
    }
    // Used for the page only. A missing token fails the page, but loginResult passes error on as
    // it came, so its receiver has to test access for being empty too.
    QString pageError = error;
    if (pageError.isEmpty() && access.isEmpty())
        pageError = tr("No token was returned.");
    // One answer per sign-in.
    m_expectedState.clear();
    // The state is already cleared here, so a slot of loginResult may arm the next sign-in without
    // having it wiped afterwards.
    writeResponse(socket, 200, signInResultPage(pageError, item("name")));
    Q_EMIT loginResult(access, refresh, state, error);
}

void LocalHttpServer::writeResponse(QTcpSocket *socket, int status, const QByteArray &body)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " ERR") + "\r\n"
        + "Content-Type: text/html; charset=utf-8\r\n" + "Content-Length: " + QByteArray::number(body.size()) + "\r\n"
        + "Connection: close\r\n\r\n" + body;
    socket->write(out);
    socket->flush();
    socket->disconnectFromHost();
}

QByteArray LocalHttpServer::signInResultPage(const QString &error, const QString &name)
{
    const bool ok = error.isEmpty();
    const QString title = ok ? tr("Signed in") : tr("Sign-in failed");
    // The message goes into the page as HTML so that the name can be bold; the name comes from the
    // query and is escaped for that reason.
    QString message;
    if (!ok)
        message = tr("Go back to Vellora and try again.");
    else if (!name.trimmed().isEmpty())
        message = tr("Welcome back, <b>%1</b>").arg(name.toHtmlEscaped());
    else
        message = tr("You can close this page and go back to Vellora.");
    const QString lang
        = QLocale().name().startsWith(QLatin1String("zh")) ? QStringLiteral("zh-CN") : QStringLiteral("en");
    const QString page
        = QString::fromUtf8(PageTemplate)
              .arg(lang, title, iconImage(), ok ? QStringLiteral("var(--good)") : QStringLiteral("var(--bad)"),
                  badge(ok), title, message, tr("Close this page"), tr("You can close this tab now."));
    return page.toUtf8();
}
