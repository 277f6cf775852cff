// The model stand-in as a program, for trying the application by hand without
// a model provider: it listens on 127.0.0.1 and answers both dialects.
#include "loopbackhttpserver.h"
#include "modelanswercomposer.h"
#include "projectanalysisanswers.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

using namespace TranslationStandIn;

// Checks the port before anything listens, then installs one handler per dialect path and hands
// control to the event loop, which serves requests until the program ends. Each request goes
// either to the project analysis answers or to the composer, and is also logged as a line on
// standard output. Exit code 2 means an unusable port argument, 1 a port that could not be opened.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vellora-model-standin"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Answers the OpenAI-compatible (/v1/chat/completions) and Anthropic (/v1/messages) requests of Vellora "
        "on 127.0.0.1 with made-up but well-formed answers."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringList { QStringLiteral("p"), QStringLiteral("port") },
        QStringLiteral("Port to listen on (0: any free port)."), QStringLiteral("port"), QStringLiteral("8788"));
    const QCommandLineOption pauseOption(QStringLiteral("pause-ms"),
        QStringLiteral("Pause before each streamed piece, to watch progress."), QStringLiteral("ms"),
        QStringLiteral("0"));
    parser.addOption(portOption);
    parser.addOption(pauseOption);
    parser.process(app);

    bool portOk = false;
    // toUInt gives 0 for text it cannot read, and 0 means any free port here, so only portOk tells
    // a typo from a real 0. The upper bound matters for the quint16 cast below: 65536 would wrap
    // to 0.
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        QTextStream(stderr) << "Invalid port: " << parser.value(portOption) << '\n';
        return 2;
    }
    // Unlike a bad port, a bad pause is not refused: "abc" reads as 0 and -5 is raised to 0.
    const int pauseMs = qMax(0, parser.value(pauseOption).toInt());

    LoopbackHttpServer server;
    if (!server.listen(quint16(port))) {
        QTextStream(stderr) << "Cannot listen on 127.0.0.1:" << port << '\n';
        return 1;
    }
    const ModelAnswerComposer composer;
    // Project analyses get results built over the papers they were sent;
    // every other call is answered from the paper text it carries.
    const ProjectAnalysisAnswers projectAnswers;
    for (const Dialect dialect : { Dialect::Anthropic, Dialect::OpenAi })
        server.setHandler("POST", path(dialect),
            [&composer, &projectAnswers, dialect, pauseMs](const LoopbackHttpServer::Request &r) {
                // Tested first, because the composer takes whatever is left. The pause reaches the
                // composer's answers only.
                if (!ProjectAnalysisAnswers::kindOf(r).isEmpty())
                    return projectAnswers.answer(r);
                return composer.answer(r, dialect, pauseMs);
            });
    QObject::connect(&server, &LoopbackHttpServer::requestReceived, &server, [&server] {
        const LoopbackHttpServer::Request r = server.lastRequest();
        QTextStream(stdout) << r.method << ' ' << r.path << " tool=" << offeredTool(r) << Qt::endl;
    });
    // ModelStandInProgram matches this line's opening words and address to learn the port, so keep
    // them in step with its pattern. Qt::endl flushes, without which the line could sit in the
    // buffer of a piped output.
    QTextStream(stdout) << "Model stand-in on " << server.url().toString()
                        << " (provider openai-compatible or anthropic-compatible, any model name and key)" << Qt::endl;
    return app.exec();
}
