// Translates a 1,000-paragraph paper at concurrency 16 through the loopback
// stand-in, which answers at once, and reports:
//  - the service's own cost per paragraph (queueing, streaming into the row,
//    caching): the run's time less that of the same requests sent straight
//    through a model client at the same concurrency, divided by the paragraphs;
//  - the longest GUI-thread stall seen by a 1 ms timer during the run;
//  - one paragraph streamed in 1-character deltas at several lengths, whose
//    cost per character must stay flat (linear in the length).
// Run it with isolated folders: it sets HOME and the XDG folders itself.

#include "benchprobes.h"
#include "core/settings.h"
#include "llm/llmclient.h"
#include "llm/llmclientfactory.h"
#include "llm/llmreply.h"
#include "paper/papercontroller.h"
#include "pdffixtures.h"
#include "reading/translationservice.h"
#include "standinbench.h"
#include "translationstandin.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace TranslationStandIn;
using Response = LoopbackHttpServer::Response;

namespace {

// Also the divisor of the per-paragraph cost and the count that ends each service run.
constexpr int Paragraphs = 1000;
constexpr int Concurrency = 16;

// The same requests straight through a client: the floor of what the network
// stack and the stand-in cost.
qint64 rawClientMs(Settings &settings, const QStringList &texts, int concurrency)
{
    // Context object of the ending connections below. Declared first, it outlives the other
    // locals.
    QObject owner;
    LlmClient *client = LlmClientFactory::create(settings.translationEndpoint(), &owner);
    int next = 0;
    int ended = 0;
    QElapsedTimer clock;
    clock.start();
    // Each ending request sends the next, so no more than `concurrency` are in flight: with 16,
    // texts 0 to 15 go out first and the first to end sends text 16. It captures locals by
    // reference, so it may run only while this function is on the stack. It is a std::function so
    // that the ending handler can call it again.
    std::function<void()> sendNext = [&] {
        if (next >= texts.size())
            return;
        LlmRequest request;
        request.system = QStringLiteral("system");
        request.messages.append(LlmMessage { QStringLiteral("user"), texts.at(next++), {}, {} });
        LlmReply *reply = client->send(request);
        // Collects the chunks as a real receiver would. The connection's lambda shares ownership,
        // so the string lives as long as that connection.
        auto text = std::make_shared<QString>();
        QObject::connect(reply, &LlmReply::chunkReceived, reply, [text](const QString &c) { *text += c; });
        // Serves success and failure alike, so a failed request is counted and cannot keep the
        // loop waiting. It relies on a reply emitting just one of the two signals. The reply is
        // deleted later because this runs inside its own signal.
        const auto end = [&, reply] {
            ++ended;
            reply->deleteLater();
            sendNext();
        };
        QObject::connect(reply, &LlmReply::finished, &owner, end);
        QObject::connect(reply, &LlmReply::errorOccurred, &owner, end);
    };
    for (int i = 0; i < concurrency; ++i)
        sendNext();
    QEventLoop loop;
    QTimer poll;
    // Polling also covers replies that end before the loop starts. It can add up to about 5 ms to
    // the returned time, and an empty list ends at the first tick.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (ended >= texts.size())
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    return clock.elapsed();
}

// The index makes each paragraph's text different, so no two requests in a run are the same.
QString paragraphText(int i)
{
    return QStringLiteral("Paragraph %1 of the benchmark paper: we measure how the translation service queues, "
                          "streams and caches a long run of paragraphs without holding up the interface. "
                          "Each paragraph carries enough prose to look like a real one, about three hundred "
                          "characters in all, so that hashing and copying cost what they would.")
        .arg(i);
}

} // namespace

int main(int argc, char **argv)
{
    int streamChars = 0;
    StandInBench home(argc, argv, Dialect::OpenAi, [&](const LoopbackHttpServer::Request &request) {
        if (streamChars > 0)
            return stream(Dialect::OpenAi, QString(streamChars, u'x').split(QString(), Qt::SkipEmptyParts));
        return stream(Dialect::OpenAi, { translated(userText(request)) });
    });
    if (!home.isReady())
        return 1;
    Settings &settings = home.settings();
    settings.setTargetLang(QStringLiteral("de"));
    settings.setTranslationConcurrency(Concurrency);

    const QString pdf = home.filePath(QStringLiteral("paper.pdf"));
    PdfFixtures::writeTextPdf(pdf, PdfFixtures::twoColumnDocument(1));
    // Declared before the service that points to it, so the service is destroyed first.
    PaperController paper;
    TranslationService service(&settings, &paper);
    paper.openPdf(QUrl::fromLocalFile(pdf));
    // The paper loads on the thread pool.
    if (!waitFor([&paper] { return paper.status() == PaperController::Ready; }, 30000)) {
        std::fprintf(stderr, "the paper did not open\n");
        return 1;
    }
    // The generated paragraphs go to the paper and, in the same order, to the raw client, so both
    // paths carry the same text. Ids and ords start at 1 and pages at 0, ten paragraphs to a page:
    // the last has id 1000 on page 99.
    BlockList blocks;
    QStringList texts;
    for (int i = 0; i < Paragraphs; ++i) {
        Block b;
        b.id = i + 1;
        b.ord = i + 1;
        b.page = i / 10;
        b.text = paragraphText(i);
        texts << b.text;
        blocks << b;
    }
    if (!paper.applyStructuredBlocks(paper.paperId(), blocks)) {
        std::fprintf(stderr, "could not set the paragraphs\n");
        return 1;
    }

    // Warm both paths once so that connection set-up is not counted; then
    // the best of three runs of each.
    rawClientMs(settings, texts.mid(0, Concurrency), Concurrency);
    qint64 rawMs = 0;
    double rawCpuMs = 0;
    for (int i = 0; i < 3; ++i) {
        const double cpu = threadCpuMs();
        const qint64 ms = rawClientMs(settings, texts, Concurrency);
        const double used = threadCpuMs() - cpu;
        // The first run seeds the minimum, since the initial 0 would otherwise win. Wall and CPU
        // minima are taken separately and may come from different runs.
        rawMs = i == 0 ? ms : std::min(rawMs, ms);
        rawCpuMs = i == 0 ? used : std::min(rawCpuMs, used);
    }

    StallProbe probe;
    qint64 queueMs = 0;
    qint64 runMs = 0;
    double runCpuMs = 0;
    double runStallMs = 0;
    for (int i = 0; i < 3; ++i) {
        probe.start();
        const double cpu = threadCpuMs();
        QElapsedTimer clock;
        clock.start();
        if (i == 0)
            service.translateAll();
        else
            service.retranslateAll();
        // Read before the event loop runs again, so it holds only the time the call itself kept
        // the GUI thread.
        const qint64 queued = clock.elapsed();
        // The condition is tested before any event is processed, so a repeated run is measured
        // only if retranslateAll() has lowered doneCount() by the time it returns. There is no
        // time limit.
        waitUntil([&] { return service.doneCount() == Paragraphs; }, &service, SIGNAL(progressChanged()));
        const qint64 ms = clock.elapsed();
        const double used = threadCpuMs() - cpu;
        const double stall = probe.stopMs();
        queueMs = i == 0 ? queued : std::min(queueMs, queued);
        runMs = i == 0 ? ms : std::min(runMs, ms);
        runCpuMs = i == 0 ? used : std::min(runCpuMs, used);
        // The stall keeps the worst of the three runs while the times keep the best, because one
        // long freeze matters even if other runs have none.
        runStallMs = std::max(runStallMs, stall);
    }

    QElapsedTimer clock;
    clock.start();
    // One entry beyond the paragraphs gives the flush something new to write, which is why the
    // report counts Paragraphs + 1. The timing covers both the put and the flush.
    service.cache()->put(0, QStringLiteral("force a write"), QStringLiteral("m"), QStringLiteral("p"),
        QStringLiteral("l"), QStringLiteral("t"));
    service.flushCaches();
    const qint64 flushMs = clock.elapsed();

    std::printf("translation run: %d paragraphs, concurrency %d (best of 3)\n", Paragraphs, Concurrency);
    std::printf(
        "  whole run            %6lld ms wall, %7.1f ms GUI-thread CPU\n", static_cast<long long>(runMs), runCpuMs);
    std::printf(
        "  raw client, same     %6lld ms wall, %7.1f ms GUI-thread CPU\n", static_cast<long long>(rawMs), rawCpuMs);
    std::printf("  service overhead     %.3f ms CPU per paragraph\n", (runCpuMs - rawCpuMs) / Paragraphs);
    std::printf("  translateAll() call  %6lld ms (queueing %d jobs, first %d sent)\n", static_cast<long long>(queueMs),
        Paragraphs, Concurrency);
    std::printf("  longest GUI stall    %.2f ms (target under 50 ms)\n", runStallMs);
    std::printf("  cache write          %6lld ms (%d entries)\n", static_cast<long long>(flushMs), Paragraphs + 1);

    std::printf("one paragraph streamed in 1-character deltas:\n");
    const BlockListModel *rows = paper.blocks();
    // Each length doubles the last, so a cost that grows with the square of the length would
    // double the us/char figure at each step.
    for (const int chars : { 500, 1000, 2000, 4000 }) {
        // Set before both measurements, so the raw client and the service receive the same stream.
        streamChars = chars;
        const QStringList one(QString(chars, u'x'));
        const qint64 rawOne = rawClientMs(settings, one, 1);
        probe.start();
        clock.restart();
        service.translateBlock(0);
        // Row 0 is already translated from the runs above, so this wait depends on
        // translateBlock() having changed its status before returning.
        waitUntil([&] { return rows->blockAt(0)->translationStatus == Block::Translated; }, &service,
            SIGNAL(progressChanged()));
        const qint64 serviceOne = clock.elapsed();
        const double stall = probe.stopMs();
        // Milliseconds times 1000 over characters: 20 ms for 4000 characters is 5.0 us/char. Whole
        // milliseconds make the short lengths coarse, as 1 ms is 2 us/char at 500 characters but
        // 0.25 at 4000.
        std::printf("  %5d chars  service %5lld ms (%.1f us/char)  raw client %5lld ms (%.1f us/char)  "
                    "longest stall %.1f ms\n",
            chars, static_cast<long long>(serviceOne), 1000.0 * serviceOne / chars, static_cast<long long>(rawOne),
            1000.0 * rawOne / chars, stall);
    }
    return 0;
}
