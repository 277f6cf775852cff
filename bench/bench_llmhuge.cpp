// A huge model stream through a client, as a hostile or broken endpoint may
// send one: reports the process's peak resident memory, the longest stretch
// the client's thread was held and how the reply ended. Run once per case
// (the peak is the process's): bench_llmhuge <megabytes> [text|tool] [anthropic|openai] [sigterm]
//
// With sigterm, the process sends itself SIGTERM 100 ms into the stream and
// reports how long the program's signal handling took to end the event loop
// and then to shut the model transport down.
//
// The stream is generated on a thread of its own as the socket drains, so
// that neither the stream's bytes nor the server's work count against the
// client's thread or memory.

#include "app/signalquit.h"
#include "benchprobes.h"
#include "core/allocatortuning.h"
#include "llm/anthropicclient.h"
#include "llm/llmreply.h"
#include "llm/openaiclient.h"
#include "streamserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

struct StreamShape
{
    bool openAi = false;
    bool toolCall = false; // one tool call whose input arrives in fragments, else text deltas
    qint64 bytes = 0;
};

QByteArray eventFor(const StreamShape &shape, qint64 i)
{
    const QByteArray word = "w" + QByteArray::number(i % 1000) + " lorem ipsum dolor sit amet ";
    if (shape.openAi) {
        if (shape.toolCall)
            return "data: {\"choices\":[{\"index\":0,\"delta\":{\"tool_calls\":[{\"index\":0"
                + QByteArray(i == 0 ? ",\"id\":\"t\"" : "") + ",\"function\":{"
                + QByteArray(i == 0 ? "\"name\":\"emit\"," : "") + "\"arguments\":\""
                + (i == 0 ? QByteArray("{\\\"text\\\":\\\"") : word) + "\"}}]},\"finish_reason\":null}]}\n\n";
        return "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" + word
            + "\"},\"finish_reason\":null}]}\n\n";
    }
    if (shape.toolCall) {
        if (i == 0)
            return "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0,"
                   "\"content_block\":{\"type\":\"tool_use\",\"id\":\"t\",\"name\":\"emit\",\"input\":{}}}\n\n"
                   "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,"
                   "\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"{\\\"text\\\":\\\"\"}}\n\n";
        return "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,"
               "\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\""
            + word + "\"}}\n\n";
    }
    return "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,"
           "\"delta\":{\"type\":\"text_delta\",\"text\":\""
        + word + "\"}}\n\n";
}

QByteArray streamEnd(const StreamShape &shape)
{
    if (shape.openAi)
        return shape.toolCall ? "data: {\"choices\":[{\"index\":0,\"delta\":{\"tool_calls\":[{\"index\":0,"
                                "\"function\":{\"arguments\":\"\\\"}\"}}]},\"finish_reason\":\"tool_calls\"}]}\n\n"
                                "data: [DONE]\n\n"
                              : "data: [DONE]\n\n";
    QByteArray end;
    if (shape.toolCall)
        end = "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,"
              "\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"\\\"}\"}}\n\n"
              "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n";
    return end + "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
}

} // namespace

int main(int argc, char **argv)
{
    tuneAllocatorForGrowingBuffers(); // as the program does at start
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    StreamShape shape;
    shape.bytes = qint64(args.value(1, QStringLiteral("48")).toDouble() * 1024 * 1024);
    shape.toolCall = args.value(2) == QLatin1String("tool");
    shape.openAi = args.value(3) == QLatin1String("openai");
    const bool sigterm = args.value(4) == QLatin1String("sigterm");

    QThread serverThread;
    serverThread.start();
    // Counted in bytes on the wire; the first event of a tool call is its head.
    auto *server = new StreamServer(
        QByteArray(),
        [shape](qint64 index, qint64 *counted) {
            const QByteArray event = eventFor(shape, index);
            *counted = event.size();
            return event;
        },
        streamEnd(shape), shape.bytes);
    server->moveToThread(&serverThread);
    quint16 port = 0;
    QMetaObject::invokeMethod(
        server,
        [server, &port] {
            server->listen(QHostAddress::LocalHost);
            port = server->serverPort();
        },
        Qt::BlockingQueuedConnection);
    if (port == 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }

    std::unique_ptr<LlmClient> client;
    if (shape.openAi)
        client = std::make_unique<OpenAiClient>();
    else
        client = std::make_unique<AnthropicClient>();
    client->setApiKey(QStringLiteral("bench"));
    client->setModel(QStringLiteral("bench"));
    client->setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));

    LlmRequest request;
    request.messages.append(LlmMessage { QStringLiteral("user"), QStringLiteral("go"), {}, {} });
    const long rssBefore = peakRssMb();
    StallProbe probe;
    probe.start();
    QElapsedTimer clock;
    clock.start();
    LlmReply *reply = client->send(request);
    qint64 chunks = 0;
    QObject::connect(reply, &LlmReply::chunkReceived, reply, [&chunks] { ++chunks; });
    if (sigterm) {
        SignalQuit signalQuit;
        QElapsedTimer sinceSignal;
        qint64 chunksAtSignal = 0;
        QTimer::singleShot(100, [&] {
            chunksAtSignal = chunks;
            std::printf("SIGTERM with the reply %s\n", reply->isDone() ? "ended" : "still streaming");
            sinceSignal.start();
            ::raise(SIGTERM);
        });
        app.exec();
        const qint64 loopEndedMs = sinceSignal.elapsed();
        const qint64 chunksAtExit = chunks;
        client.reset();
        const qint64 clientGoneMs = sinceSignal.elapsed();
        QMetaObject::invokeMethod(
            server,
            [server] {
                std::fprintf(
                    stderr, "the server got %lld bytes onto the wire\n", static_cast<long long>(server->sent()));
                delete server;
            },
            Qt::BlockingQueuedConnection);
        serverThread.quit();
        serverThread.wait();
        std::printf("event loop ended %lld ms after the signal (chunks at the signal %lld, at the end %lld), "
                    "client gone after %lld ms, longest stall %.1f ms\n",
            static_cast<long long>(loopEndedMs), static_cast<long long>(chunksAtSignal),
            static_cast<long long>(chunksAtExit), static_cast<long long>(clientGoneMs), probe.stopMs());
        std::fflush(stdout);
        // The transport thread stops with the application object, at the end of main.
        return 0;
    }
    waitUntil([reply] { return reply->isDone(); }, reply, SIGNAL(finished()));
    const double stallMs = probe.stopMs();
    std::printf("%s %s stream of %.0f MB: %s in %lld ms, %lld chunks, %lld tool calls\n",
        shape.openAi ? "openai" : "anthropic", shape.toolCall ? "tool-call" : "text", shape.bytes / 1048576.0,
        reply->error().isEmpty() ? "finished" : qPrintable(QStringLiteral("failed (%1)").arg(reply->error())),
        static_cast<long long>(clock.elapsed()), static_cast<long long>(chunks),
        static_cast<long long>(reply->toolCalls().size()));
    std::printf("peak RSS %ld MB (before the stream %ld MB); longest stall %.1f ms (thread CPU %.1f ms)\n", peakRssMb(),
        rssBefore, stallMs, probe.longestCpuMs());
    delete reply;
    QMetaObject::invokeMethod(
        server,
        [server] {
            std::fprintf(stderr, "the server got %lld bytes onto the wire\n", static_cast<long long>(server->sent()));
            delete server;
        },
        Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
