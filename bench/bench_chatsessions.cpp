// A paper with many chat sessions, in the chat pane on screen (offscreen):
// the paper's history holds N sessions of 20 rows each, a file of 10 MB in
// all (of 250 KB a session below 40 sessions), put back when the paper opens. Then, through
// the real chat service into the real ChatPane, the reader sends a question
// (answered at once by the loopback model stand-in, on a thread of its own),
// switches to another session and renames one, several times each. For each
// action it prints the GUI thread's longest stretch from the call until the
// change is written to disk (by wall clock, and the thread's own CPU time)
// and the time of the call itself. Target: no stretch over 50 ms.
//   bench_chatsessions [rounds] [sessions...]   (defaults: 5 rounds; 1 5 40 200)
// Sets HOME and the XDG folders itself.

#include "app/appservices.h"
#include "benchprobes.h"
#include "chat/chathistorycache.h"
#include "chat/chathistoryformat.h"
#include "chat/chatservice.h"
#include "chat/chatsessionlistmodel.h"
#include "core/atomicjsonfile.h"
#include "core/jsonsettingsformat.h"
#include "core/settings.h"
#include "frameprobe.h"
#include "memorysecretstore.h"
#include "paper/papercontroller.h"
#include "pdffixtures.h"
#include "translationstandin.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>

using namespace TranslationStandIn;

namespace {

// Characters of the rows; the file holds each reply twice, as the row shown
// and in the transcript.
constexpr qsizetype HistoryBytes = 5 * 1024 * 1024;
constexpr qsizetype SessionBytes = 125 * 1024;
constexpr int RowsPerSession = 20;

const char *scene = R"(
import QtQuick
import Vellora

Window {
    width: 520
    height: 900
    visible: true
    Loader {
        anchors.fill: parent
        sourceComponent: ChatPane {}
    }
}
)";

// A reply as a model writes them, of about `bytes` characters.
QString replyText(int n, qsizetype bytes)
{
    QString text;
    for (int part = 1; text.size() < bytes; ++part) {
        text += QStringLiteral("## Part %1\n\nThe authors compare **recall after sleep** with recall after a waking "
                               "interval, $r_i = k_i / n$, over %2 pairs.\n\n- a gain after sleep;\n- smaller after a "
                               "nap.\n\n```python\nscore = recall(%2, rounds=%1)\n```\n\n")
                    .arg(part)
                    .arg(n);
    }
    text.truncate(bytes);
    return text;
}

QList<ChatSession> sessions(int count)
{
    const qsizetype perSession = std::min(SessionBytes, HistoryBytes / count);
    const qsizetype replyBytes = perSession / (RowsPerSession / 2);
    QList<ChatSession> list;
    for (int s = 0; s < count; ++s) {
        ChatSession session = ChatSessions::make(QStringLiteral("Session %1 on the method").arg(s));
        session.autoNamed = false;
        const QString reply = replyText(s, replyBytes);
        for (int i = 0; i < RowsPerSession / 2; ++i) {
            const QString question = QStringLiteral("Question %1: what does section %2 say?").arg(i).arg(s);
            session.rows.append(ChatRow { QStringLiteral("user"), question, ChatRow::Done, {} });
            session.rows.append(ChatRow { QStringLiteral("assistant"), reply, ChatRow::Done, {} });
            session.api.append(LlmMessage { QStringLiteral("user"), question, {}, {} });
            session.api.append(LlmMessage { QStringLiteral("assistant"), reply, {}, {} });
        }
        list.append(session);
    }
    return list;
}

bool writeHistory(const QString &paperId, const QList<ChatSession> &list)
{
    QSaveFile file(
        AtomicJsonFile::cacheDirectory(QLatin1StringView("chat")) + u'/' + paperId + QStringLiteral(".json"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(
        QJsonDocument(ChatHistoryFormat::toJson(paperId, list, list.constLast().id)).toJson(QJsonDocument::Compact));
    return file.commit();
}

struct Figures
{
    QList<double> callMs;
    QList<double> wallMs;
    QList<double> cpuMs;
};

void report(const char *action, const Figures &figures)
{
    std::printf("    %-7s the call median %6.1f ms, worst %6.1f; longest stretch median %6.1f ms, worst %6.1f "
                "(its own work median %6.1f, worst %6.1f)\n",
        action, median(figures.callMs), percentile(figures.callMs, 1.0), median(figures.wallMs),
        percentile(figures.wallMs, 1.0), median(figures.cpuMs), percentile(figures.cpuMs, 1.0));
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Frames are rendered on the GUI thread, so their work is counted.
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QList<int> counts;
    for (int i = 2; i < argc; ++i)
        counts.append(std::max(1, std::atoi(argv[i])));
    if (counts.isEmpty())
        counts = { 1, 5, 40, 200 };
    configureSettingsStore();
    MemorySecretStore::install();
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    AppServices::registerQmlTypes();

    // The model answers at once, from a thread of its own.
    QThread serverThread;
    serverThread.start();
    auto *server = new LoopbackHttpServer;
    server->moveToThread(&serverThread);
    QString baseUrl;
    QMetaObject::invokeMethod(
        server,
        [&] {
            if (!server->listen())
                return;
            server->setHandler("POST", path(Dialect::Anthropic), [](const LoopbackHttpServer::Request &) {
                return burstStream(Dialect::Anthropic,
                    { QStringLiteral("The paper "), QStringLiteral("says so in "), QStringLiteral("section 2.") }, 3,
                    0);
            });
            baseUrl = server->url(QStringLiteral("/")).toString();
        },
        Qt::BlockingQueuedConnection);
    if (baseUrl.isEmpty()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    const auto stopServer = [&] {
        QMetaObject::invokeMethod(
            server, [server] { delete server; }, Qt::BlockingQueuedConnection);
        serverThread.quit();
        serverThread.wait();
    };

    Settings settings;
    settings.setProvider(provider(Dialect::Anthropic));
    settings.setModel(QStringLiteral("bench"));
    settings.setBaseUrl(baseUrl);
    settings.setApiKey(QStringLiteral("key"));

    auto services = std::make_unique<AppServices>(&settings);
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral(":/qt/qml"));
    services->attach(engine.rootContext());
    auto *chat = qobject_cast<ChatService *>(engine.rootContext()->contextProperty("chat").value<QObject *>());
    auto *paper
        = qobject_cast<PaperController *>(engine.rootContext()->contextProperty("paperController").value<QObject *>());
    engine.loadData(scene);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window || !chat || !paper) {
        std::fprintf(stderr, "the scene did not load\n");
        return 1;
    }
    FrameProbe frames(window);
    waitFor([&] { return !frames.frames().isEmpty(); }, 5000);

    // Waits until the change is on disk: the write comes 500 ms after it.
    const auto settle = [&] {
        waitFor([] { return false; }, ChatHistoryCache::WriteDelayMs + 300);
        frames.next(2000);
    };

    std::printf("chat sessions of 20 rows each (a file of 10 MB in all, at most 250 KB a session), the pane on "
                "screen, %d rounds; target: no stretch over 50 ms\n",
        rounds);
    int pdfNumber = 0;
    for (const int count : std::as_const(counts)) {
        const QString pdfPath = home.filePath(QStringLiteral("paper-%1.pdf").arg(count));
        if (!PdfFixtures::writeTextPdf(pdfPath, PdfFixtures::twoColumnDocument(1 + ++pdfNumber))) {
            std::fprintf(stderr, "could not write the PDF\n");
            return 1;
        }
        // The paper is opened once to learn its id, then again with its history in place.
        paper->openPdf(QUrl::fromLocalFile(pdfPath));
        if (!waitFor([&] { return paper->status() == PaperController::Ready; }, 30000)) {
            std::fprintf(stderr, "the paper did not open\n");
            return 1;
        }
        const QString paperId = paper->paperId();
        const QList<ChatSession> list = sessions(count);
        paper->clear();
        waitFor([&] { return paper->paperId().isEmpty(); }, 10000);
        chat->flushHistory();
        if (!writeHistory(paperId, list)) {
            std::fprintf(stderr, "could not write the history\n");
            return 1;
        }
        StallProbe opening;
        opening.start();
        paper->openPdf(QUrl::fromLocalFile(pdfPath));
        if (!waitFor([&] { return paper->status() == PaperController::Ready && chat->sessions()->rowCount() == count; },
                60000)) {
            std::fprintf(stderr, "the %d sessions did not come back (%d)\n", count, chat->sessions()->rowCount());
            return 1;
        }
        settle();
        const double openMs = opening.stopMs();
        const double openCpuMs = opening.longestCpuMs();

        Figures send;
        Figures switching;
        Figures rename;
        const auto measure
            = [&](Figures &figures, const std::function<void()> &call, const std::function<bool()> &done) {
                  StallProbe probe;
                  probe.start();
                  QElapsedTimer clock;
                  clock.start();
                  call();
                  figures.callMs.append(clock.nsecsElapsed() / 1e6);
                  if (!waitFor(done, 60000))
                      std::printf("    an action did not end within 60 s\n");
                  settle();
                  figures.wallMs.append(probe.stopMs());
                  figures.cpuMs.append(probe.longestCpuMs());
              };
        for (int round = 0; round < rounds; ++round) {
            const int rowsBefore = chat->messages()->rowCount();
            measure(
                send, [&] { chat->sendMessage(QStringLiteral("What does the second section claim, %1?").arg(round)); },
                [&] { return !chat->isBusy() && chat->messages()->rowCount() == rowsBefore + 2; });
            if (count > 1) {
                const QString target = chat->sessions()->idAt((round * 7 + 3) % count);
                const QString id = target == chat->activeSessionId() ? chat->sessions()->idAt(0) : target;
                measure(
                    switching, [&] { chat->activateSession(id); }, [&] { return chat->activeSessionId() == id; });
            }
            const QString renamed = chat->sessions()->idAt((round * 11 + 1) % count);
            measure(
                rename, [&] { chat->renameSession(renamed, QStringLiteral("Renamed %1").arg(round)); },
                [] { return true; });
        }
        std::printf("  %d sessions (history of %.1f MB):\n", count,
            QFileInfo(
                AtomicJsonFile::cacheDirectory(QLatin1StringView("chat")) + u'/' + paperId + QStringLiteral(".json"))
                    .size()
                / 1e6);
        std::printf(
            "    paper opened with its sessions: longest stretch %6.1f ms (its own work %6.1f)\n", openMs, openCpuMs);
        report("send", send);
        if (count > 1)
            report("switch", switching);
        report("rename", rename);
    }
    stopServer();
    return 0;
}
