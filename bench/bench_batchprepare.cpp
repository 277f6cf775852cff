// Speed of preparing a batch: 100 library papers whose paragraphs are in
// their caches (200 paragraphs each) go through the batch service. In the
// first pass every paper is already interpreted, so the run is preparation
// alone: reading the cache, looking up the stored result, skipping. The
// second pass forces a quick interpretation of each against the loopback
// model stand-in, which answers at once. Each pass reports its wall time and
// the longest stretch the GUI thread was held.
//
//   bench_batchprepare [rounds]

#include "accountserverstandin.h"
#include "analysis/analysislistmodel.h"
#include "analysis/quickinterpretation.h"
#include "benchprobes.h"
#include "core/settings.h"
#include "library/librarymodel.h"
#include "modelanswercomposer.h"
#include "paper/blockcache.h"
#include "research/batchanalysisservice.h"
#include "research/papersource.h"
#include "sharing/filesyncservice.h"
#include "signedinlibrary.h"
#include "tasks/taskmanager.h"
#include "translationstandin.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

using namespace Qt::StringLiterals;
using Response = LoopbackHttpServer::Response;

namespace {

constexpr int Papers = 100;
constexpr int ParagraphsPerPaper = 200;

// Ids and order both follow the index, and twelve paragraphs share a page, 20 points apart with
// boxes 18 high, so boxes on a page never overlap. Paragraph 199 lands on page 16 (199 / 12) at y
// 212, from 72 + 20 * 7.
BlockList paper(int n)
{
    BlockList blocks;
    for (int i = 0; i < ParagraphsPerPaper; ++i) {
        Block b;
        b.id = i;
        b.ord = i;
        b.page = i / 12;
        // The numbers are filled in before the text is doubled, so both copies carry them; the
        // paper number keeps the text of two papers from being equal.
        b.text = u"Paper %1, paragraph %2: we measure how readers keep track of long arguments across pages, "
                 "and compare two ways of summarising them for later recall."_s.arg(n)
                     .arg(i)
                     .repeated(2);
        b.bbox = QRectF(72, 72 + 20 * (i % 12), 400, 18);
        blocks << b;
    }
    return blocks;
}

QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The model's reply as a chat completion stream of three events: the whole tool call in one delta
// with a null finish reason, an empty delta that ends with "tool_calls", then the [DONE] marker.
Response digestAnswer()
{
    const QJsonObject digest = ModelAnswerComposer::withRequiredKeys(
        QJsonObject { { "oneLiner", "A paper on reading." },
            { "relevance", QJsonObject { { "level", "medium" }, { "reason", "close" } } } },
        QuickInterpretation::interpretationSchema());
    // In this format the arguments are a string holding JSON, not a nested object, so the digest
    // is serialised first and then escaped again with the chunk.
    const QJsonObject call { { "index", 0 }, { "id", "call_0" }, { "type", "function" },
        { "function",
            QJsonObject { { "name", "emit_interpretation" }, { "arguments", QString::fromUtf8(compact(digest)) } } } };
    auto chunk = [](const QJsonObject &delta, const QJsonValue &finish) {
        const QJsonObject body { { "id", "c1" }, { "object", "chat.completion.chunk" },
            { "choices",
                QJsonArray { QJsonObject { { "index", 0 }, { "delta", delta }, { "finish_reason", finish } } } } };
        // The blank line ends a server-sent event; without it the reader would run two chunks
        // together.
        return "data: " + compact(body) + "\n\n";
    };
    return Response::events({ chunk(QJsonObject { { "tool_calls", QJsonArray { call } } }, QJsonValue::Null),
        chunk(QJsonObject(), u"tool_calls"_s), QByteArrayLiteral("data: [DONE]\n\n") });
}

// Figures of one run. The stall is elapsed time and can include waiting for a processor on a
// loaded machine; the CPU figure is the thread's own work.
struct Pass
{
    double wallMs = 0;
    double stallMs = 0;
    double stallCpuMs = 0;
    int done = 0;
    int skipped = 0;
};

// Runs one pass to its end and returns its figures. The same batch object serves both passes of a
// round, so the connection made here has to go before returning: the lambda holds references to
// locals that the next pass's signal would otherwise write to.
Pass run(BatchAnalysisService &batch, const QStringList &items, bool force)
{
    Pass pass;
    bool ended = false;
    // Connected before the start, so a batch that finishes inside startItems() still sets the
    // flag.
    const auto connection = QObject::connect(&batch, &BatchAnalysisService::finished, [&](int done, int, int skipped) {
        ended = true;
        pass.done = done;
        pass.skipped = skipped;
    });
    // Started ahead of startItems(), so work done directly in that call counts as a stall too.
    StallProbe probe;
    probe.start();
    QElapsedTimer clock;
    clock.start();
    batch.startItems(items, force);
    waitUntil([&] { return ended; }, &batch, SIGNAL(finished(int, int, int)));
    pass.wallMs = clock.nsecsElapsed() / 1e6;
    pass.stallMs = probe.stopMs();
    pass.stallCpuMs = probe.longestCpuMs();
    QObject::disconnect(connection);
    return pass;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // No argument gives 3 rounds; zero, a negative number or text that is no number gives 1.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    MemorySecretStore::install();

    LoopbackHttpServer model;
    if (!model.listen())
        return 1;
    // The request is not looked at: each post to this path gets the same digest, built anew.
    model.setHandler("POST", TranslationStandIn::path(TranslationStandIn::Dialect::OpenAi),
        [](const LoopbackHttpServer::Request &) { return digestAnswer(); });
    Settings settings;
    settings.setProvider(TranslationStandIn::provider(TranslationStandIn::Dialect::OpenAi));
    settings.setModel(u"m-bench"_s);
    settings.setBaseUrl(model.url(u"/"_s).toString());
    settings.setApiKey(u"key"_s);
    settings.setAnalysisConcurrency(4);

    AccountServerStandIn account;
    if (!account.listen())
        return 1;
    BrowserStandIn browser(&account);
    // Declared before the library, so it is destroyed after it and the directory outlives the
    // database in it.
    QTemporaryDir dir;
    SignedInLibrary lib(account, dir.filePath(u"library.db"_s));
    if (!lib.signIn(browser, u"ann@example.org"_s) || !lib.createProject(u"Bench"_s)) {
        std::fprintf(stderr, "could not sign in\n");
        return 1;
    }
    // These services hold pointers into the signed-in library and to one another; declared in this
    // order, each is destroyed before what it was given.
    LibraryModel library(lib.db.get(), lib.projects.get(), lib.sync.get());
    FileSyncService files(lib.api.get(), lib.db.get(), lib.projects.get(), lib.sync.get());
    PaperSource source(lib.db.get(), &library, lib.projects.get(), &files);
    AnalysisListModel list(lib.db.get(), &library, lib.projects.get(), lib.store.get());
    TaskManager tasks(&settings);

    QStringList items;
    for (int i = 0; i < Papers; ++i) {
        // The padded id, 63 zeros and a 7 for paper 7, ties together the cached paragraphs, the
        // library item and the stored interpretation.
        const QString paperId = QString::number(i).rightJustified(64, u'0');
        BlockCache cache;
        cache.switchTo(paperId);
        cache.setBlocks(paper(i));
        cache.flush();
        const QString itemId = u"item-%1"_s.arg(i);
        lib.db->localUpsert(lib.projects->currentId(), itemId, u"item"_s,
            QJsonObject { { "paperId", paperId }, { "title", u"Paper %1"_s.arg(i) } }, false, lib.auth->userId());
        lib.store->saveInterpretation(paperId, u"quick"_s, QJsonObject { { "oneLiner", "Stored." } }, u"m-bench"_s,
            u"h"_s, u"ok"_s, QString(), u"Paper %1"_s.arg(i));
        items << itemId;
    }

    std::printf("%d cached papers of %d paragraphs\n", Papers, ParagraphsPerPaper);
    for (int round = 0; round < rounds; ++round) {
        // A fresh service each round, but the store is kept: from the second round on, the
        // unforced pass meets what the forced pass before it left there.
        BatchAnalysisService batch(&settings, lib.store.get(), lib.profile.get(), &source, &list);
        batch.setTasks(&tasks);
        // The unforced pass goes first, while the seeded results are still in place. With all
        // papers passed over, the printed skipped count is 100; a lower one means that the time
        // includes more than preparation.
        const Pass prepare = run(batch, items, false);
        const Pass forced = run(batch, items, true);
        std::printf("round %d: prepare and skip %.0f ms (longest GUI stall %.1f ms, own work %.1f ms, %d skipped); "
                    "forced quick run %.0f ms (longest stall %.1f ms, own work %.1f ms, %d interpreted)\n",
            round + 1, prepare.wallMs, prepare.stallMs, prepare.stallCpuMs, prepare.skipped, forced.wallMs,
            forced.stallMs, forced.stallCpuMs, forced.done);
    }
    return 0;
}
