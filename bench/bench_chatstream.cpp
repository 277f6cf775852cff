// A long reply streamed into the chat pane on screen (offscreen): a 50 KB
// Markdown reply (headings, paragraphs, lists, code blocks, inline math) sent
// as 20,000 deltas by the loopback model stand-in, through the real chat
// service into the real ChatPane. Reports the GUI thread's stretches of work
// while the reply streams (the gaps between the ticks of a 1 ms timer, by
// wall clock and by the thread's own CPU time), the work of each frame, and
// the stretch in which the finished reply is laid out as its typed items.
// Targets: p99 of the stretches at most 16 ms, none over 50 ms.
//
// The shapes that cost most are streamed at a steady pace instead, with the
// peak resident memory reported too: a 200 KB code block (50 KB/s), a 200 KB
// paragraph of one line (100 KB/s) or of many lines without a blank one
// (100 KB/s), a 1 MB Markdown reply with maths
// (400 KB/s) and an endless paragraph at 600 KB/s that the client stops at
// its 48 MB cap. Targets: no stretch over 50 ms while streaming, none over
// 100 ms while the finished reply is laid out, under about 300 MB at the cap.
//
// With "vision" the same shapes stream into the page reading dialog instead,
// as the vision model's reading of a page of a generated PDF.
//
// With "sigterm" or "close" the program is ended instead, that many
// milliseconds into one stream (1000 by default; a paper is open, so that the
// chat history is written as at the program's end): by SIGTERM taken up as
// the program does (SignalQuit), or by closing the window. Reports how long
// after it the event loop ended and the window and services were gone, and
// checks that the chat history (the reply as far as it had come) and a
// setting changed just before it were written. Target: within a second.
//
// The stand-in serves from a thread of its own, so that writing the stream
// does not count against the GUI thread. Sets HOME and the XDG folders itself.
//   bench_chatstream [runs] [sections|code|paragraph|lines|markdown|capped] [pane|vision] [sigterm|close] [ms]

#include "app/appservices.h"
#include "app/signalquit.h"
#include "benchprobes.h"
#include "chat/chathistoryformat.h"
#include "chat/chatmodel.h"
#include "chat/chatservice.h"
#include "core/allocatortuning.h"
#include "core/atomicjsonfile.h"
#include "core/jsonsettingsformat.h"
#include "core/settings.h"
#include "frameprobe.h"
#include "memorysecretstore.h"
#include "pacedtextstream.h"
#include "paper/papercontroller.h"
#include "pdffixtures.h"
#include "reading/visionservice.h"
#include "translationstandin.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>

using namespace TranslationStandIn;

namespace {

constexpr int ReplyBytes = 50 * 1024;
// The chat font size set just before the end, to find in the settings file.
constexpr int EndFontSize = 17;
constexpr int Deltas = 20000;
constexpr int EventsPerBurst = 50;
constexpr int BurstPauseMs = 2;

const char *scene = R"(
import QtQuick
import Vellora

Window {
    width: 420
    height: 900
    visible: true
    Loader {
        anchors.fill: parent
        sourceComponent: ChatPane {}
    }
}
)";

const char *visionScene = R"(
import QtQuick
import QtQuick.Controls
import Vellora

ApplicationWindow {
    width: 900
    height: 800
    visible: true
    VisionDialog {
        parent: Overlay.overlay
        Component.onCompleted: open()
    }
}
)";

// One section of a reply as a model writes them; varied by its number.
QString section(int n)
{
    return QStringLiteral(
        "## Part %1: what the experiment measures\n\n"
        "The authors compare **recall after sleep** with recall after a waking interval of the same length. "
        "Each participant learns %2 word pairs, and the score is the share recalled, $r_i = k_i / n$, "
        "averaged over the group as $\\bar r = \\frac{1}{N}\\sum_i r_i$. The effect they report is "
        "$\\Delta = \\bar r_{sleep} - \\bar r_{wake}$, with a confidence interval from a bootstrap.\n\n"
        "What the paper shows:\n\n"
        "- a gain of about %3 points after a night's sleep, smaller after a nap;\n"
        "- the gain grows with the *density of spindles* in the second half of the night;\n"
        "- older adults keep part of the gain, but it is weaker and noisier;\n"
        "- the effect does not depend on the time of day the pairs were learned.\n\n"
        "The analysis can be reproduced in a few lines:\n\n"
        "```python\n"
        "import numpy as np\n\n"
        "def bootstrap(sleep, wake, rounds=%4):\n"
        "    rng = np.random.default_rng(%1)\n"
        "    diffs = [rng.choice(sleep, len(sleep)).mean() - rng.choice(wake, len(wake)).mean()\n"
        "             for _ in range(rounds)]\n"
        "    return np.percentile(diffs, [2.5, 97.5])\n"
        "```\n\n"
        "1. The first limit is the sample: %2 people in each arm is small for an effect of this size.\n"
        "2. The second is that recall was tested once, so forgetting curves cannot be compared.\n"
        "3. The third is the control: a waking interval in the lab is not a normal day.\n\n"
        "> Taken together, the evidence supports a modest benefit of sleep, with $p < 0.01$ in the main "
        "comparison, but the size of the benefit in daily life remains open.\n\n")
        .arg(n)
        .arg(20 + n % 30)
        .arg(5 + n % 7)
        .arg(1000 + 100 * n);
}

QString reply()
{
    QString text;
    for (int n = 1; text.size() < ReplyBytes; ++n)
        text += section(n);
    text.truncate(ReplyBytes);
    return text;
}

// The reply cut into Deltas pieces of nearly equal length, in bursts of
// EventsPerBurst events BurstPauseMs apart, as a fast model behind a real
// network sends them.
LoopbackHttpServer::Response burstStream(const QString &text)
{
    QStringList pieces;
    pieces.reserve(Deltas);
    for (qsizetype i = 0; i < Deltas; ++i)
        pieces << text.mid(i * text.size() / Deltas, (i + 1) * text.size() / Deltas - i * text.size() / Deltas);
    return TranslationStandIn::burstStream(Dialect::Anthropic, pieces, EventsPerBurst, BurstPauseMs);
}

// Every gap between the ticks of a 1 ms timer: the GUI thread's stretches of
// work, by wall clock and by its own CPU time.
class StretchProbe : public QObject
{
public:
    StretchProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const double now = m_clock.nsecsElapsed() / 1e6;
            const double cpu = threadCpuMs();
            m_wall.append(now - m_lastMs);
            m_cpu.append(cpu - m_lastCpuMs);
            m_lastMs = now;
            m_lastCpuMs = cpu;
        });
    }
    void start()
    {
        m_wall.clear();
        m_cpu.clear();
        m_clock.start();
        m_lastMs = 0;
        m_lastCpuMs = threadCpuMs();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    const QList<double> &wall() const { return m_wall; }
    const QList<double> &cpu() const { return m_cpu; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_lastMs = 0;
    double m_lastCpuMs = 0;
    QList<double> m_wall;
    QList<double> m_cpu;
};

// A paced shape: its pieces, its size and its pace in bytes per 10 ms.
struct PacedShape
{
    std::function<QString(qint64)> piece;
    qint64 total = 0;
    qint64 perTick = 0;
    bool capped = false;
};

PacedShape pacedShape(const QString &name)
{
    if (name == QLatin1String("code"))
        return { [](qint64 i) {
                    return i == 0 ? QStringLiteral("```python\n")
                                  : QStringLiteral("    value_%1 = compute(%1, rate=0.%1)  # step %1\n").arg(i);
                },
            200 * 1024, 500 };
    if (name == QLatin1String("markdown")) {
        auto text = std::make_shared<QString>();
        for (int n = 1; text->size() < 1024 * 1024; ++n)
            *text += section(n);
        return { [text](qint64 i) { return text->mid(i * 32, 32); }, 1024 * 1024, 4000 };
    }
    const auto sentence = [](qint64 i) {
        return QStringLiteral("Sentence %1 says that recall grows with **sleep** and `rest`. ").arg(i);
    };
    if (name == QLatin1String("capped"))
        return { sentence, 50 * 1024 * 1024, 6000, true };
    if (name == QLatin1String("lines"))
        return { [sentence](qint64 i) { return sentence(i) + u'\n'; }, 200 * 1024, 1000 };
    return { sentence, 200 * 1024, 1000 };
}

void report(const char *label, const QList<double> &values)
{
    const auto over = [&](double limit) {
        return std::count_if(values.begin(), values.end(), [&](double v) { return v > limit; });
    };
    std::printf("  %-22s %6lld: p50 %6.2f  p99 %6.2f  max %7.2f ms;  over 16 ms %4lld, over 50 ms %3lld\n", label,
        static_cast<long long>(values.size()), percentile(values, 0.5), percentile(values, 0.99),
        percentile(values, 1.0), static_cast<long long>(over(16)), static_cast<long long>(over(50)));
}

void stopServers(QThread &thread, QObject *server, QObject *pacedServer)
{
    QMetaObject::invokeMethod(
        server,
        [server, pacedServer] {
            delete server;
            delete pacedServer;
        },
        Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

// Ends the program `afterMs` into a stream, by SIGTERM or by closing the
// window, and reports when the event loop ended and when the window and the
// services were gone, in the order the program destroys them. A signal not
// taken up within its grace ends the process at once (exit code 143).
// What the end left on disk: the chat history of the open paper (none to
// check for a page reading), with the question and the part of the reply that
// had arrived, and the settings changed just before it.
bool savedAtEnd(const QString &historyFile, qsizetype receivedAtEnd)
{
    QFile file(historyFile);
    const ChatHistory history = file.open(QIODevice::ReadOnly)
        ? ChatHistoryFormat::fromJson(QJsonDocument::fromJson(file.readAll()).object(), QString())
        : ChatHistory();
    const QList<ChatRow> rows = history.sessions.isEmpty() ? QList<ChatRow>() : history.sessions.last().rows;
    const qsizetype replyKept = rows.size() == 2 ? rows.last().content.size() : -1;
    QFile settingsFile(QSettings().fileName());
    const QJsonObject fonts = settingsFile.open(QIODevice::ReadOnly)
        ? QJsonDocument::fromJson(settingsFile.readAll()).object().value(QStringLiteral("fonts")).toObject()
        : QJsonObject();
    const bool settingsKept = fonts.value(QStringLiteral("chat")).toInt() == EndFontSize;
    const bool historyKept = historyFile.isEmpty() || replyKept >= receivedAtEnd;
    if (!historyFile.isEmpty())
        std::printf("  written: the chat history %s (%lld K of the %lld K characters received kept)\n",
            replyKept < 0 ? "missing" : "with its two rows",
            static_cast<long long>(std::max<qsizetype>(0, replyKept) / 1024),
            static_cast<long long>(receivedAtEnd / 1024));
    std::printf("  written: the settings %s\n", settingsKept ? "with the last change" : "without the last change");
    return historyKept && settingsKept;
}

int endDuringStream(bool bySignal, int afterMs, QQuickWindow *window, const std::function<void()> &start,
    const std::function<bool()> &streaming, const std::function<qsizetype()> &received,
    const std::function<QString()> &historyPath, const std::function<void()> &changeSettings,
    std::unique_ptr<QQmlApplicationEngine> &engine, std::unique_ptr<AppServices> &services)
{
    SignalQuit signalQuit;
    start();
    QElapsedTimer sinceEnd;
    bool wasStreaming = false;
    qsizetype receivedAtEnd = 0;
    QString historyFile;
    QTimer::singleShot(afterMs, window, [&] {
        wasStreaming = streaming();
        receivedAtEnd = received();
        historyFile = historyPath();
        changeSettings();
        std::printf("%s %d ms into the stream, %lld K characters received\n",
            bySignal ? "SIGTERM" : "the window closed", afterMs, static_cast<long long>(receivedAtEnd / 1024));
        sinceEnd.start();
        if (bySignal)
            ::raise(SIGTERM);
        else
            window->close();
    });
    const int code = QGuiApplication::exec();
    const qint64 loopMs = sinceEnd.elapsed();
    engine.reset();
    services.reset();
    const qint64 goneMs = sinceEnd.elapsed();
    std::printf("  the event loop ended %lld ms after it (exit code %d), the window and services were gone after %lld "
                "ms (target: within 1000 ms)%s\n",
        static_cast<long long>(loopMs), code, static_cast<long long>(goneMs),
        wasStreaming ? "" : "; the stream had already ended");
    const bool saved = savedAtEnd(historyFile, receivedAtEnd);
    return wasStreaming && saved && goneMs <= 1000 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    tuneAllocatorForGrowingBuffers(); // as the program does at start
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    // Offscreen unless a platform is given, so that a run can be watched on a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Frames are rendered on the GUI thread, so their work is counted.
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    configureSettingsStore();
    MemorySecretStore::install();
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    AppServices::registerQmlTypes();

    const QString shapeName = app.arguments().value(2, QStringLiteral("sections"));
    const bool inDialog = app.arguments().value(3) == QLatin1String("vision");
    const bool paced = shapeName != QLatin1String("sections");
    const PacedShape shape = pacedShape(shapeName);
    const QString text = paced ? QString() : reply();
    QThread serverThread;
    serverThread.start();
    auto *server = new LoopbackHttpServer;
    auto *pacedServer = pacedTextStream(shape.piece, shape.total, shape.perTick);
    server->moveToThread(&serverThread);
    pacedServer->moveToThread(&serverThread);
    bool listening = false;
    QMetaObject::invokeMethod(
        server,
        [&] {
            listening = server->listen() && pacedServer->listen(QHostAddress::LocalHost);
            server->setHandler("POST", path(Dialect::Anthropic),
                [&text](const LoopbackHttpServer::Request &) { return burstStream(text); });
        },
        Qt::BlockingQueuedConnection);
    if (!listening) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    const QString baseUrl = paced ? QStringLiteral("http://127.0.0.1:%1/").arg(pacedServer->serverPort())
                                  : server->url(QStringLiteral("/")).toString();

    Settings settings;
    settings.setProvider(provider(Dialect::Anthropic));
    settings.setModel(QStringLiteral("bench"));
    settings.setBaseUrl(baseUrl);
    settings.setApiKey(QStringLiteral("key"));

    const QString exitMode = app.arguments().value(4);
    auto services = std::make_unique<AppServices>(&settings);
    auto engine = std::make_unique<QQmlApplicationEngine>();
    engine->addImportPath(QStringLiteral(":/qt/qml"));
    services->attach(engine->rootContext());
    QQmlContext *context = engine->rootContext();
    auto *chat = qobject_cast<ChatService *>(context->contextProperty("chat").value<QObject *>());
    auto *vision = qobject_cast<VisionService *>(context->contextProperty("vision").value<QObject *>());
    auto *paper = qobject_cast<PaperController *>(context->contextProperty("paperController").value<QObject *>());
    engine->loadData(inDialog ? visionScene : scene);
    auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().value(0));
    if (!window || !chat || !vision || !paper) {
        std::fprintf(stderr, "the scene did not load\n");
        return 1;
    }
    auto *list = window->findChild<QObject *>(QStringLiteral("messageList"));
    if (inDialog || !exitMode.isEmpty()) {
        const QString pdfPath = home.filePath(QStringLiteral("paper.pdf"));
        if (!PdfFixtures::writeTextPdf(pdfPath, PdfFixtures::twoColumnDocument(2))) {
            std::fprintf(stderr, "could not write the PDF\n");
            return 1;
        }
        paper->openPdf(QUrl::fromLocalFile(pdfPath));
        if (!waitFor([&] { return paper->status() == PaperController::Ready; }, 30000)) {
            std::fprintf(stderr, "the paper did not open\n");
            return 1;
        }
    }
    if (!inDialog && !list) {
        std::fprintf(stderr, "the chat pane has no message list\n");
        return 1;
    }
    if (!exitMode.isEmpty()) {
        const int result = endDuringStream(
            exitMode == QLatin1String("sigterm"), std::max(1, app.arguments().value(5, QStringLiteral("1000")).toInt()),
            window,
            [&] {
                if (inDialog)
                    vision->readPage(0);
                else
                    chat->sendMessage(QStringLiteral("Summarise the experiment."));
            },
            [&] {
                if (inDialog)
                    return vision->status() == VisionService::Generating;
                return chat->messages()->rows().last().status == ChatRow::Streaming;
            },
            [&] { return inDialog ? vision->text().size() : chat->messages()->rows().last().content.size(); },
            [&] {
                return inDialog ? QString()
                                : AtomicJsonFile::cacheDirectory(QLatin1StringView("chat")) + u'/' + chat->paperId()
                        + QStringLiteral(".json");
            },
            [&] { settings.setChatFontSize(EndFontSize); }, engine, services);
        stopServers(serverThread, server, pacedServer);
        return result;
    }
    FrameProbe frames(window);
    waitFor([&] { return !frames.frames().isEmpty(); }, 5000);

    if (paced)
        std::printf("%s: %lld KB of text at %lld KB/s into the %s, %d runs\n", qPrintable(shapeName),
            static_cast<long long>(shape.total / 1024), static_cast<long long>(shape.perTick * 100 / 1024),
            inDialog ? "page reading dialog" : "chat pane", runs);
    else
        std::printf("a %d KB reply in %d deltas (bursts of %d events, %d ms apart) into the chat pane, %d runs\n",
            ReplyBytes / 1024, Deltas, EventsPerBurst, BurstPauseMs, runs);
    const long rssBefore = peakRssMb();
    QList<double> wall;
    QList<double> cpu;
    QList<double> frameWork;
    QList<double> finishWall;
    QList<double> finishCpu;
    QList<double> layoutMs;
    for (int run = 0; run < runs; ++run) {
        if (!inDialog)
            chat->newSession();
        waitFor([] { return false; }, 200);
        StretchProbe probe;
        // The stretch in which the reply stops streaming is recorded at the
        // next tick: from there on the stretches are the finished reply's.
        qsizetype endTick = -1;
        // The dialog's read starts with the page drawn for the model; the
        // stream's stretches are counted from when it asks for the text.
        qsizetype streamTick = 0;
        bool started = false;
        // When the reply stopped streaming: the wait for it may run on until
        // the finished reply is laid out, in the same round of events.
        qint64 endMs = -1;
        QElapsedTimer clock;
        const auto streaming = [&] {
            if (inDialog)
                return vision->status() == VisionService::Rendering || vision->status() == VisionService::Generating;
            return chat->messages()->rowCount() > 0 && chat->messages()->rows().last().status == ChatRow::Streaming;
        };
        const auto watchStatus = [&] {
            // The stretch under way when the text starts is the page's.
            if (inDialog && streamTick == 0 && vision->status() == VisionService::Generating)
                streamTick = probe.wall().size() + 1;
            if (streaming()) {
                started = true;
            } else if (started && endTick < 0) {
                endTick = probe.wall().size();
                endMs = clock.elapsed();
            }
        };
        const QMetaObject::Connection watch = inDialog
            ? QObject::connect(vision, &VisionService::statusChanged, &probe, watchStatus)
            : QObject::connect(chat->messages(), &QAbstractItemModel::dataChanged, &probe, watchStatus);
        const qsizetype framesBefore = frames.frames().size();
        clock.start();
        probe.start();
        if (inDialog)
            vision->readPage(0);
        else
            chat->sendMessage(QStringLiteral("Summarise the experiment."));
        if (!waitFor([&] { return endTick >= 0; }, 300000)) {
            std::fprintf(stderr, "the reply did not finish\n");
            return 1;
        }
        const qint64 streamMs = endMs;
        const qsizetype framesAtEnd = frames.frames().size();
        // The finished reply laid out as its typed items in place of the
        // streamed text, and the frames after it.
        const auto itemsShown = [&] {
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(
                list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, chat->messages()->rowCount() - 1));
            return item && item->property("itemsShown").toBool();
        };
        // A reply stopped at the cap ends failed, and stays streamed text;
        // the dialog shows its last render in the next frames.
        if (inDialog) {
            frames.next(5000);
            frames.next(5000);
        } else if (!shape.capped && !waitFor(itemsShown, 60000)) {
            // Reported with the figures of the stream, which still hold.
            std::printf("  run %d: the finished reply was not laid out within 60 s\n", run + 1);
        }
        const qint64 shownMs = clock.elapsed() - streamMs;
        waitFor([] { return false; }, 200);
        probe.stop();
        QObject::disconnect(watch);
        streamTick = std::min(streamTick, endTick);
        wall += probe.wall().sliced(streamTick, endTick - streamTick);
        cpu += probe.cpu().sliced(streamTick, endTick - streamTick);
        if (inDialog)
            std::printf("  run %d: the page drawn for the model before the stream: longest stretch %.1f ms (thread "
                        "CPU %.1f ms)\n",
                run + 1, percentile(probe.wall().first(streamTick), 1.0),
                percentile(probe.cpu().first(streamTick), 1.0));
        frameWork += frames.frames().mid(framesBefore, framesAtEnd - framesBefore);
        finishWall.append(percentile(probe.wall().sliced(endTick), 1.0));
        finishCpu.append(percentile(probe.cpu().sliced(endTick), 1.0));
        if (inDialog) {
            const bool failed = vision->status() == VisionService::Failed;
            if (failed != shape.capped) {
                std::fprintf(stderr, "the read ended with status %d and %lld characters: %s\n", int(vision->status()),
                    static_cast<long long>(vision->text().size()), qPrintable(vision->lastError()));
                return 1;
            }
        } else {
            const ChatRow &row = chat->messages()->rows().last();
            if (shape.capped ? row.status != ChatRow::Failed
                             : row.status != ChatRow::Done || (!paced && row.content != text)) {
                std::fprintf(stderr, "the reply ended with status %d and %lld characters\n", row.status,
                    static_cast<long long>(row.content.size()));
                return 1;
            }
        }
        std::printf("  run %d: streamed in %lld ms, the finished reply laid out %lld ms later\n", run + 1,
            static_cast<long long>(streamMs), static_cast<long long>(shownMs));
        layoutMs.append(shownMs);
        if (!inDialog)
            chat->flushHistory();
    }
    std::printf("GUI-thread stretches while the reply streams (targets: p99 <= 16 ms, none over 50 ms):\n");
    report("by wall clock", wall);
    report("by thread CPU", cpu);
    report("frame work", frameWork);
    std::printf("the finished reply laid out in %.0f ms (median; worst %.0f): longest stretch median %.1f ms, worst "
                "%.1f ms (thread CPU median %.1f, worst %.1f ms)\n",
        median(layoutMs), percentile(layoutMs, 1.0), median(finishWall), percentile(finishWall, 1.0), median(finishCpu),
        percentile(finishCpu, 1.0));
    std::printf("peak resident memory %ld MB (%ld MB before the first reply)\n", peakRssMb(), rssBefore);

    stopServers(serverThread, server, pacedServer);
    return 0;
}
