// "Generate all" called on the research service itself, as the research
// pane calls it: the library services signed in to the account-server
// stand-in, the interpretation store, the task manager and the research
// service, with no pane and no paper list, in a project of N papers (500
// unless another number is given), each with a whole quick interpretation by
// another member, stored as a pull stores them; a model stand-in on a thread
// of its own answers every project analysis at once. In the whole program
// (bench_bigproject --generate N) the paper list has read and decoded the
// interpretations on a worker before the press; here nothing has. Each press
// comes once the seven results of the one before are stored. For each it
// prints the call itself (wall clock and the thread's own CPU time), when the
// seventh result was stored, and the window's longest gap from the call until
// every task of the press has ended. Targets: the call returns at once, no
// gap over 50 ms.
//   QT_QPA_PLATFORM=offscreen bench_generateall [papers] [presses]

#include "benchprobes.h"
#include "core/jsonsettingsformat.h"
#include "core/settings.h"
#include "projectanalysisanswers.h"
#include "research/libraryanalysisservice.h"
#include "researchfixture.h"
#include "signedinlibrary.h"
#include "standinthread.h"
#include "tasks/taskmanager.h"
#include "translationstandin.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

using namespace ResearchFixture;

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QStandardPaths::setTestModeEnabled(true);
    configureSettingsStore();
    const int papers = argc > 1 ? std::max(2, std::atoi(argv[1])) : 500;
    const int presses = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    AccountStage stage;
    if (!stage.start()) {
        std::fprintf(stderr, "the account-server stand-in cannot listen on 127.0.0.1\n");
        return 1;
    }
    SignedInLibrary lib(*stage.server, stage.dbPath());
    if (!lib.signIn(*stage.browser, QStringLiteral("bench@example.org")) || !lib.createProject(QStringLiteral("Big"))) {
        std::fprintf(stderr, "no project to write to\n");
        return 1;
    }
    lib.db->beginBatch();
    for (int i = 0; i < papers; ++i) {
        lib.receive(itemId(i), QStringLiteral("item"), itemData(i), Other);
        lib.receiveInterpretation(
            paperId(i), QStringLiteral("quick"), Other, fullInterpretationResult(i), InterpretedAt);
    }
    lib.db->commitBatch();

    ServerThread<LoopbackHttpServer> model;
    const QString url = model.call([](LoopbackHttpServer &server) {
        if (!server.listen())
            return QString();
        server.setHandler("POST", TranslationStandIn::path(TranslationStandIn::Dialect::Anthropic),
            [](const LoopbackHttpServer::Request &request) { return ProjectAnalysisAnswers().answer(request); });
        return server.url(QStringLiteral("/")).toString();
    });
    if (url.isEmpty()) {
        std::fprintf(stderr, "the model stand-in cannot listen on 127.0.0.1\n");
        return 1;
    }
    Settings settings;
    settings.setProvider(TranslationStandIn::provider(TranslationStandIn::Dialect::Anthropic));
    settings.setModel(QStringLiteral("bench"));
    settings.setBaseUrl(url);
    settings.setApiKey(QStringLiteral("key"));
    TaskManager tasks(&settings);
    LibraryAnalysisService research(&settings, lib.store.get(), lib.projects.get(), lib.profile.get());
    research.setTasks(&tasks);
    if (!waitFor([&] { return research.canRun(); }, 10000)) {
        std::fprintf(stderr, "no analysis can run: %s\n", qPrintable(research.blockedReason()));
        return 1;
    }

    std::printf(
        "\"Generate all\" on the service, %d papers with whole quick interpretations, %d presses:\n", papers, presses);
    int stored = 0;
    QObject::connect(&research, &LibraryAnalysisService::resultChanged, &research, [&stored] { ++stored; });
    for (int press = 1; press <= presses; ++press) {
        stored = 0;
        StallProbe probe;
        probe.start();
        QElapsedTimer clock;
        clock.start();
        const double cpu = threadCpuMs();
        if (research.canRun())
            research.generateAll();
        const double callMs = clock.nsecsElapsed() / 1e6;
        const double callCpuMs = threadCpuMs() - cpu;
        double seventhMs = 0;
        const bool ended = waitFor(
            [&] {
                if (stored >= 7 && seventhMs == 0)
                    seventhMs = clock.nsecsElapsed() / 1e6;
                return stored >= 7 && research.runningKind().isEmpty() && research.queuedKinds() == 0
                    && tasks.activeCount() == 0;
            },
            600000);
        const double gap = probe.stopMs();
        std::printf("  press %d: the call %.1f ms (thread CPU %.1f ms); seventh result after %.0f ms; window's "
                    "longest gap %.1f ms (its own work %.1f ms), %d gaps over %d ms, %d of them with as much of its "
                    "own work%s\n",
            press, callMs, callCpuMs, seventhMs, gap, probe.longestCpuMs(), probe.freezes(), StallProbe::FreezeMs,
            probe.workFreezes(), ended ? "" : " (THE RESULTS DID NOT ARRIVE)");
        if (!ended || !research.lastError().isEmpty()) {
            std::fprintf(stderr, "a run failed: %s\n", qPrintable(research.lastError()));
            return 1;
        }
        waitFor([] { return false; }, 2000);
    }
    return 0;
}
