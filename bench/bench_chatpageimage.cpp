// The chat's page image tool, wired as in the program: a question whose
// answer calls read_page_visual, against the loopback stand-in of the tests,
// on every page of a typeset two-column paper (its fonts make the costliest
// pages to draw among the test papers). For each call: how long the turn
// took and the longest stretch the window's thread was held, by the wall
// clock and by its own work. The page is drawn at 1280 px and encoded as
// PNG; the target is no stretch of the thread's own work over 50 ms. The
// stand-in answers on a thread of its own, so that reading the picture it
// is sent never counts as the window's work.
// Run it with isolated folders: it sets HOME and the XDG folders itself.

#include "benchprobes.h"
#include "chat/chatservice.h"
#include "chat/pageimagetool.h"
#include "chatstandin.h"
#include "paper/papercontroller.h"
#include "standinbench.h"
#include "standinthread.h"

#include <QPdfDocument>

#include <atomic>
#include <cstdio>

using namespace ChatStandIn;

namespace {

constexpr int Rounds = 2;

Response visionAnswer()
{
    return Response::json(200, R"({"content":[{"type":"text","text":"A page of two columns of text."}]})");
}

} // namespace

int main(int argc, char **argv)
{
    StandInBench home(argc, argv, Dialect::Anthropic, [](const Request &) { return Response::json(500, "{}"); });
    if (!home.isReady())
        return 1;
    std::atomic_int asked { 1 };
    ServerThread<LoopbackHttpServer> standIn;
    const bool listening = standIn.call([&asked](LoopbackHttpServer &server) {
        server.setHandler("POST", TranslationStandIn::path(Dialect::Anthropic), [&asked](const Request &request) {
            if (TranslationStandIn::systemText(request) == PageImageTool::systemPrompt())
                return visionAnswer();
            if (TranslationStandIn::hasToolResult(request))
                return answer(Dialect::Anthropic, { QStringLiteral("Seen.") });
            return answer(Dialect::Anthropic, {},
                { { QStringLiteral("v1"), QStringLiteral("read_page_visual"),
                    QByteArray(R"({"page":)") + QByteArray::number(asked.load()) + '}' } });
        });
        return server.listen();
    });
    if (!listening)
        return 1;
    home.settings().setBaseUrl(standIn.call([](LoopbackHttpServer &server) { return server.url().toString(); }));

    PaperController paper;
    ChatService chat(&home.settings(), &paper, nullptr);
    paper.openPdf(QUrl::fromLocalFile(QStringLiteral(VELLORA_PAPERS_DIR "/revtex-twocolumn.pdf")));
    if (!waitFor([&paper] { return paper.status() != PaperController::Loading; }, 30000)
        || paper.status() != PaperController::Ready || !paper.document()) {
        std::fprintf(stderr, "the paper did not open\n");
        return 1;
    }
    // The chat's sessions are read off the window's thread once the paper is open.
    waitFor([&chat] { return !chat.isReadingHistory(); }, 30000);
    const int pages = paper.document()->pageCount();

    std::printf("read_page_visual on each of %d pages of revtex-twocolumn.pdf, %d rounds:\n", pages, Rounds);
    QList<double> stalls;
    QList<double> works;
    int freezes = 0;
    StallProbe probe;
    for (int round = 0; round < Rounds; ++round) {
        for (int page = 1; page <= pages; ++page) {
            asked = page;
            chat.newSession();
            probe.start();
            QElapsedTimer clock;
            clock.start();
            chat.sendMessage(QStringLiteral("What is on page %1?").arg(page));
            waitUntil([&] { return !chat.isBusy(); }, &chat, SIGNAL(busyChanged()));
            const qint64 ms = clock.elapsed();
            const double stall = probe.stopMs();
            const ChatRow &row = chat.messages()->rows().last();
            if (row.status != ChatRow::Done || !row.content.endsWith(QLatin1String("Seen."))) {
                std::fprintf(stderr, "page %d: the turn ended with \"%s\" (%s)\n", page, qPrintable(row.content),
                    qPrintable(row.error));
                return 1;
            }
            stalls.append(stall);
            works.append(probe.longestCpuMs());
            freezes += probe.workFreezes();
            std::printf("  page %2d  turn %5lld ms  longest stall %6.1f ms wall, %6.1f ms of work\n", page,
                static_cast<long long>(ms), stall, probe.longestCpuMs());
        }
    }
    std::printf("longest stall: median %.1f ms, worst %.1f ms wall; of the thread's own work: median %.1f ms, worst "
                "%.1f ms (target under %d ms); %d stretches of work over %d ms\n",
        median(stalls), percentile(stalls, 1.0), median(works), percentile(works, 1.0), StallProbe::FreezeMs, freezes,
        StallProbe::FreezeMs);
    return 0;
}
