// The chat at the sizes a long conversation reaches, against the loopback
// stand-in of the tests:
//  - a 200-message session whose replies are 50 KB each: the time the chat
//    takes to put it back when its paper is opened (reading the history
//    file, filling the row and session models, and one read of every row's
//    content as a list view would make);
//  - a 20,000-character reply streamed in 1-character deltas, at several
//    lengths: the chat's cost per character (its run less the same stream
//    read straight through a model client) must stay flat, linear in the
//    length, and the GUI thread must never be held for more than 16 ms. The
//    stand-in sends the events in bursts of 50, 2 ms apart, as a fast model
//    behind a real network would; one burst of everything would measure the
//    stand-in and the client's parsing rather than the chat.
// Run it with isolated folders: it sets HOME and the XDG folders itself.

#include "benchprobes.h"
#include "chat/chathistorycache.h"
#include "chat/chathistoryformat.h"
#include "chat/chatservice.h"
#include "core/settings.h"
#include "llm/llmclient.h"
#include "llm/llmclientfactory.h"
#include "llm/llmreply.h"
#include "paper/papercontroller.h"
#include "pdffixtures.h"
#include "standinbench.h"
#include "translationstandin.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <cstdio>

using namespace TranslationStandIn;

namespace {

constexpr int Messages = 200;
constexpr int ReplyBytes = 50 * 1024;
constexpr int Runs = 5;
constexpr int EventsPerBurst = 50;
constexpr int BurstPauseMs = 2;

// A streamed answer of `chars` 1-character deltas, in bursts.
LoopbackHttpServer::Response burstStream(int chars)
{
    return TranslationStandIn::burstStream(
        Dialect::Anthropic, QString(chars, u'x').split(QString(), Qt::SkipEmptyParts), EventsPerBurst, BurstPauseMs);
}

// The same stream read straight through a model client: the floor of what
// the network stack, the stand-in and the client's parsing cost.
double rawClientCpuMs(Settings &settings)
{
    QObject owner;
    LlmClient *client = LlmClientFactory::create(settings.mainEndpoint(), &owner);
    LlmRequest request;
    request.messages.append(LlmMessage { QStringLiteral("user"), QStringLiteral("Stream please."), {}, {} });
    const double cpu = threadCpuMs();
    LlmReply *reply = client->send(request);
    bool ended = false;
    QObject::connect(reply, &LlmReply::finished, &owner, [&] { ended = true; });
    QObject::connect(reply, &LlmReply::errorOccurred, &owner, [&] { ended = true; });
    waitUntil([&] { return ended; }, reply, SIGNAL(finished()));
    return threadCpuMs() - cpu;
}

ChatSession longSession()
{
    ChatSession session = ChatSessions::make(QStringLiteral("Long"));
    QString reply;
    reply.reserve(ReplyBytes);
    while (reply.size() < ReplyBytes)
        reply += QStringLiteral("The model reads the paper section by section and cites $x_i$ where it helps. ");
    reply.truncate(ReplyBytes);
    for (int i = 0; i < Messages / 2; ++i) {
        const QString question = QStringLiteral("Question %1: what does the paper say about this part?").arg(i);
        session.rows.append(ChatRow { QStringLiteral("user"), question, ChatRow::Done, {} });
        session.rows.append(ChatRow { QStringLiteral("assistant"), reply, ChatRow::Done, {} });
        session.api.append(LlmMessage { QStringLiteral("user"), question, {}, {} });
        LlmMessage answer { QStringLiteral("assistant"), {}, {}, {} };
        answer.parts.append(LlmContentPart { LlmContentPart::Kind::Text, reply, {}, {}, {}, {} });
        session.api.append(answer);
    }
    return session;
}

bool writeHistory(const QString &paperId, const ChatSession &session)
{
    QSaveFile file(ChatHistoryCache().directory() + u'/' + paperId + QStringLiteral(".json"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(
        QJsonDocument(ChatHistoryFormat::toJson(paperId, { session }, session.id)).toJson(QJsonDocument::Compact));
    return file.commit();
}

} // namespace

int main(int argc, char **argv)
{
    int streamChars = 0;
    StandInBench home(
        argc, argv, Dialect::Anthropic, [&](const LoopbackHttpServer::Request &) { return burstStream(streamChars); });
    if (!home.isReady())
        return 1;
    Settings &settings = home.settings();

    const QString longPdf = home.filePath(QStringLiteral("long.pdf"));
    const QString otherPdf = home.filePath(QStringLiteral("other.pdf"));
    PdfFixtures::writeTextPdf(longPdf, PdfFixtures::twoColumnDocument(1));
    PdfFixtures::writeTextPdf(otherPdf, PdfFixtures::twoColumnDocument(2));

    // The chat's share of each emission of blocksChanged, timed by a listener
    // connected before it and one connected after it.
    PaperController paper;
    QElapsedTimer switchClock;
    QObject::connect(&paper, &PaperController::blocksChanged, &paper, [&] { switchClock.start(); });
    ChatService chat(&settings, &paper, nullptr);
    qint64 switchNs = 0;
    QObject::connect(&paper, &PaperController::blocksChanged, &paper,
        [&] { switchNs = std::max(switchNs, switchClock.nsecsElapsed()); });

    // A paper loads on the thread pool.
    const auto open = [&paper](const QString &pdf) {
        paper.openPdf(QUrl::fromLocalFile(pdf));
        return waitFor([&paper] { return paper.status() != PaperController::Loading; }, 30000);
    };
    if (!open(longPdf))
        return 1;
    const QString longId = paper.paperId();
    const ChatSession session = longSession();
    if (!writeHistory(longId, session)) {
        std::fprintf(stderr, "could not write the history\n");
        return 1;
    }
    const qint64 fileBytes = QFileInfo(ChatHistoryCache().directory() + u'/' + longId + QStringLiteral(".json")).size();

    double bestLoadMs = 1e9;
    double bestFillMs = 1e9;
    for (int run = 0; run < Runs; ++run) {
        if (!open(otherPdf))
            return 1;
        switchNs = 0;
        if (!open(longPdf))
            return 1;
        const double loadMs = switchNs / 1e6;
        if (chat.messages()->rowCount() != Messages) {
            std::fprintf(stderr, "the session came back with %d rows\n", chat.messages()->rowCount());
            return 1;
        }
        QElapsedTimer clock;
        clock.start();
        qsizetype characters = 0;
        for (int row = 0; row < chat.messages()->rowCount(); ++row)
            characters += chat.messages()->index(row).data(ChatModel::ContentRole).toString().size();
        for (int row = 0; row < chat.sessions()->rowCount(); ++row)
            characters += chat.sessions()->index(row).data(ChatSessionListModel::SessionNameRole).toString().size();
        const double fillMs = clock.nsecsElapsed() / 1e6;
        if (characters == 0)
            return 1;
        bestLoadMs = std::min(bestLoadMs, loadMs);
        bestFillMs = std::min(bestFillMs, fillMs);
    }
    std::printf("history: %d messages, replies of %d KB, file of %.1f MB (best of %d)\n", Messages, ReplyBytes / 1024,
        fileBytes / 1e6, Runs);
    std::printf("  paper switch, history read and models filled  %7.2f ms\n", bestLoadMs);
    std::printf("  every row's content read once                 %7.2f ms\n", bestFillMs);
    std::printf(
        "  total                                         %7.2f ms (target under 100 ms)\n", bestLoadMs + bestFillMs);

    // A change to the long conversation is written 500 ms later: the longest
    // the GUI thread is held from the change until the file is on disk.
    {
        QList<double> stalls;
        for (int run = 0; run < Runs; ++run) {
            StallProbe stall;
            stall.start();
            chat.newSession();
            waitFor([] { return false; }, ChatHistoryCache::WriteDelayMs + 700);
            stalls.append(stall.stopMs());
            chat.flushHistory();
        }
        std::printf("  a change written (file of %.1f MB), longest GUI-thread stall: median %.1f ms, worst %.1f ms\n",
            QFileInfo(ChatHistoryCache().directory() + u'/' + longId + QStringLiteral(".json")).size() / 1e6,
            percentile(stalls, 0.5), percentile(stalls, 1.0));
    }

    std::printf("one reply streamed in 1-character deltas:\n");
    StallProbe probe;
    for (const int chars : { 2500, 5000, 10000, 20000 }) {
        streamChars = chars;
        chat.newSession();
        probe.start();
        const double cpu = threadCpuMs();
        QElapsedTimer clock;
        clock.start();
        chat.sendMessage(QStringLiteral("Stream please."));
        waitUntil([&] { return !chat.isBusy(); }, &chat, SIGNAL(busyChanged()));
        const qint64 ms = clock.elapsed();
        const double used = threadCpuMs() - cpu;
        const double stall = probe.stopMs();
        const ChatRow &row = chat.messages()->rows().last();
        if (row.content.size() != chars) {
            std::fprintf(stderr, "the reply has %lld characters\n", static_cast<long long>(row.content.size()));
            return 1;
        }
        // The turn's end schedules a history write; it is done here, so that
        // it cannot fall into the raw client's run.
        chat.flushHistory();
        const double raw = rawClientCpuMs(settings);
        std::printf("  %6d chars  %5lld ms wall  %7.1f ms GUI-thread CPU, raw client %7.1f ms; chat's share "
                    "%.2f us/char  longest stall %5.1f ms wall, %5.1f ms of work (target under 16 ms)\n",
            chars, static_cast<long long>(ms), used, raw, 1000.0 * (used - raw) / chars, stall, probe.longestCpuMs());
    }

    // The chat's own part of a delta, without network, stand-in or parsing:
    // the row growing by one character and announcing it.
    std::printf("the reply row alone, grown by 1-character deltas:\n");
    for (const int chars : { 2500, 5000, 10000, 20000 }) {
        ChatModel rows;
        rows.append(QStringLiteral("assistant"), QString(), ChatRow::Streaming);
        int announced = 0;
        QObject::connect(&rows, &QAbstractItemModel::dataChanged, &rows, [&] { ++announced; });
        const QString delta(1, u'x');
        double longestUs = 0;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < chars; ++i) {
            const qint64 before = clock.nsecsElapsed();
            rows.appendToLast(delta);
            longestUs = std::max(longestUs, (clock.nsecsElapsed() - before) / 1e3);
        }
        const double ms = clock.nsecsElapsed() / 1e6;
        if (announced != chars)
            return 1;
        std::printf(
            "  %6d chars  %7.2f ms (%.3f us/char), longest delta %.1f us\n", chars, ms, 1000.0 * ms / chars, longestUs);
    }
    return 0;
}
