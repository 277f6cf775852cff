// Streams many small text deltas from a loopback server through each model
// client and reports deltas per second. Parsing must stay linear in the
// length of the stream: four times the deltas should take about four times
// as long, whether the bytes arrive in a few large reads or many small ones.

#include "llm/anthropicclient.h"
#include "llm/llmreply.h"
#include "llm/openaiclient.h"
#include "llm/sseframing.h"
#include "loopbackhttpserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdio>
#include <functional>

namespace {

using Response = LoopbackHttpServer::Response;

QByteArray anthropicDelta(int i)
{
    return "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,"
           "\"delta\":{\"type\":\"text_delta\",\"text\":\"w"
        + QByteArray::number(i % 100) + " \"}}\n\n";
}

QByteArray openAiDelta(int i)
{
    return "data: {\"id\":\"c\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,"
           "\"delta\":{\"content\":\"w"
        + QByteArray::number(i % 100) + " \"},\"finish_reason\":null}]}\n\n";
}

// The whole stream cut into pieces of pieceSize bytes, so that events straddle reads.
QList<QByteArray> streamPieces(
    int deltas, const std::function<QByteArray(int)> &delta, const QByteArray &end, qsizetype pieceSize)
{
    QByteArray stream;
    for (int i = 0; i < deltas; ++i)
        stream += delta(i);
    stream += end;
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < stream.size(); at += pieceSize)
        pieces << stream.mid(at, pieceSize);
    return pieces;
}

struct Result
{
    qint64 elapsedMs = 0;
    int chunks = 0;
    bool ok = false;
};

Result run(LlmClient &client, LoopbackHttpServer &server, const QList<QByteArray> &pieces)
{
    server.addDefaultResponse(Response::events(pieces));
    LlmRequest request;
    request.messages.append(LlmMessage { QStringLiteral("user"), QStringLiteral("go"), {}, {} });
    Result result;
    QElapsedTimer clock;
    clock.start();
    LlmReply *reply = client.send(request);
    // An event loop of our own: QTest's waits sleep between rounds and would pace the stream.
    QEventLoop loop;
    QObject::connect(reply, &LlmReply::chunkReceived, reply, [&] { ++result.chunks; });
    QObject::connect(reply, &LlmReply::finished, &loop, [&] {
        result.ok = true;
        loop.quit();
    });
    QObject::connect(reply, &LlmReply::errorOccurred, &loop, &QEventLoop::quit);
    if (!reply->isDone())
        loop.exec();
    result.elapsedMs = clock.elapsed();
    reply->abort();
    delete reply;
    return result;
}

// The framing alone, fed in small reads: many events, or one huge event
// (a long tool input) that stays incomplete for thousands of reads.
double frameMs(const QByteArray &stream, qsizetype readSize, int *payloads)
{
    SseFraming framing(SseFraming::PayloadRule::LastDataLine);
    *payloads = 0;
    QElapsedTimer clock;
    clock.start();
    for (qsizetype at = 0; at < stream.size(); at += readSize)
        framing.feed(QByteArrayView(stream).sliced(at, qMin(readSize, stream.size() - at)), [&](QByteArrayView) {
            ++*payloads;
            return true;
        });
    return clock.nsecsElapsed() / 1e6;
}

void benchFraming()
{
    std::printf("\nframing alone (64-byte reads)\n%-22s %10s %10s\n", "stream", "ms", "MB/s");
    for (int deltas : { 10000, 40000 }) {
        QByteArray stream;
        for (int i = 0; i < deltas; ++i)
            stream += anthropicDelta(i);
        int payloads = 0;
        const double ms = frameMs(stream, 64, &payloads);
        std::printf("%6d events %8s %10.1f %10.1f%s\n", deltas, "", ms, stream.size() / 1e3 / qMax(ms, 0.001),
            payloads == deltas ? "" : "  (wrong count)");
    }
    for (int megabytes : { 1, 4 }) {
        const QByteArray stream = "data: \"" + QByteArray(megabytes * 1024 * 1024, 'x') + "\"\n\n";
        int payloads = 0;
        const double ms = frameMs(stream, 64, &payloads);
        std::printf("one %d MB event %7s %10.1f %10.1f%s\n", megabytes, "", ms, stream.size() / 1e3 / qMax(ms, 0.001),
            payloads == 1 ? "" : "  (wrong count)");
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    LoopbackHttpServer server;
    if (!server.listen()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    AnthropicClient anthropic;
    OpenAiClient openAi;
    for (LlmClient *client : { static_cast<LlmClient *>(&anthropic), static_cast<LlmClient *>(&openAi) }) {
        client->setApiKey(QStringLiteral("bench"));
        client->setModel(QStringLiteral("bench"));
        client->setBaseUrl(server.url());
    }

    struct Case
    {
        const char *name;
        LlmClient *client;
        std::function<QByteArray(int)> delta;
        QByteArray end;
    };
    const Case cases[] = {
        { "anthropic", &anthropic, anthropicDelta, "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n" },
        { "openai", &openAi, openAiDelta, "data: [DONE]\n\n" },
    };

    std::printf("%-10s %10s %8s %10s %12s\n", "client", "deltas", "piece", "ms", "deltas/s");
    bool allOk = true;
    for (const Case &c : cases) {
        for (qsizetype pieceSize : { qsizetype(64), qsizetype(64 * 1024) }) {
            double perDelta[2] = {};
            int slot = 0;
            for (int deltas : { 10000, 40000 }) {
                // Best of three: the machine is shared, the slowest runs say more about it than about us.
                const QList<QByteArray> pieces = streamPieces(deltas, c.delta, c.end, pieceSize);
                Result r = run(*c.client, server, pieces);
                for (int repeat = 0; repeat < 2; ++repeat) {
                    const Result again = run(*c.client, server, pieces);
                    if (again.elapsedMs < r.elapsedMs || !r.ok)
                        r = again;
                }
                allOk = allOk && r.ok && r.chunks == deltas;
                const double seconds = qMax<qint64>(r.elapsedMs, 1) / 1000.0;
                std::printf("%-10s %10d %8lld %10lld %12.0f%s\n", c.name, deltas, static_cast<long long>(pieceSize),
                    static_cast<long long>(r.elapsedMs), deltas / seconds,
                    r.ok && r.chunks == deltas ? "" : "  (incomplete)");
                perDelta[slot++] = seconds / deltas;
            }
            std::printf("%-10s 40k/10k time per delta: %.2f (1.00 is linear)\n", c.name, perDelta[1] / perDelta[0]);
        }
    }
    benchFraming();
    return allOk ? 0 : 1;
}
