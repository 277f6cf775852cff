// A small account server on 127.0.0.1 for trying the program by hand: point
// "server/url" at the address it prints and sign in through the browser with
// any e-mail address.
#include "accountserverstandin.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Account server stand-in (loopback only)"));
    parser.addHelpOption();
    QCommandLineOption port(QStringLiteral("port"), QStringLiteral("HTTP and WebSocket port (default 8787)"),
        QStringLiteral("n"), QStringLiteral("8787"));
    parser.addOptions({ port });
    parser.process(app);

    AccountServerStandIn server;
    if (!server.listen(parser.value(port).toUShort())) {
        QTextStream(stderr) << "could not listen on 127.0.0.1\n";
        return 1;
    }
    QTextStream(stdout) << "account server stand-in at " << server.baseUrl() << " (WebSocket "
                        << server.webSocketUrl().toString() << ")\n";
    return app.exec();
}
