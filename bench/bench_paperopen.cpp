// Opening a paper.
//
//   bench_paperopen [pages] [seconds]
// A long generated paper in the paper controller alone: time until its first
// page can render, and the longest stall of the GUI thread while the built-in
// splitter runs in the background.
//
//   bench_paperopen --tabs [switches] [a.pdf b.pdf]
//   bench_paperopen --tabs-chat [switches] [a.pdf b.pdf]
//   bench_paperopen --tabs-chat-restored [switches] [a.pdf b.pdf]
// The whole program: two real papers opened as tabs (as the Open dialog
// does), then switched between repeatedly. For the opens and for the
// switches it prints the longest stall of the GUI thread, the 99th percentile
// of the frames' GUI-thread work, the time until the page is drawn and the
// time until the paper's paragraphs are in the paragraph list, and the peak
// resident memory after the opens and after the switches. With --tabs-chat
// the chat pane is shown and the first paper has a 2 MB chat history, put
// back at every switch to it; the time until its rows are in the chat is
// printed too. With --tabs-chat-restored the two papers are instead the tab
// row put back from the last run, the second one open and both split then,
// and the first switch, to the paper with the long chat, is printed apart.
// Without papers it takes the two largest of ../shared/papers, or two of the
// tests' papers. Offscreen unless QT_QPA_PLATFORM says otherwise.
#include "app/startup.h"
#include "benchhome.h"
#include "benchprobes.h"
#include "chat/chathistoryformat.h"
#include "chat/chatservice.h"
#include "core/atomicjsonfile.h"
#include "core/jsonsettingsformat.h"
#include "core/paperid.h"
#include "frameprobe.h"
#include "memorysecretstore.h"
#include "paper/papercontroller.h"
#include "pdffixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPdfDocument>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The two papers of the tab run: the largest real ones when they are there.
QStringList defaultPapers()
{
    QDir real(QStringLiteral(VELLORA_REAL_PAPERS_DIR));
    QFileInfoList found = real.entryInfoList({ QStringLiteral("*.pdf") }, QDir::Files, QDir::Size);
    if (found.size() < 2)
        found = QDir(QStringLiteral(VELLORA_PAPERS_DIR))
                    .entryInfoList({ QStringLiteral("*.pdf") }, QDir::Files, QDir::Size);
    if (found.size() < 2)
        return {};
    return { found.at(0).absoluteFilePath(), found.at(1).absoluteFilePath() };
}

// A page picture in sight, drawn: the table's page items are its visual
// children only, not its object children.
bool hasShownPagePicture(const QQuickItem *item)
{
    constexpr int imageReady = 1; // Image.Ready
    if (!item->isVisible())
        return false;
    if (item->objectName() == QLatin1String("pageImage"))
        return item->property("status").toInt() == imageReady;
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.begin(), children.end(), hasShownPagePicture);
}

// A chat of about `bytes` characters for the paper: turns whose replies run
// from a paragraph to tens of thousands of characters, some with code.
QList<ChatRow> longChat(qsizetype bytes)
{
    QList<ChatRow> rows;
    qsizetype size = 0;
    for (int turn = 0; size < bytes; ++turn) {
        const QString question = QStringLiteral("Question %1: what does part %1 say?").arg(turn);
        QString reply;
        for (int p = 0; p < 1 + (turn * 7) % 40; ++p)
            reply += QStringLiteral("Part %1.%2 says that ").arg(turn).arg(p)
                + QStringLiteral("recall grows with sleep. ").repeated(20) + QStringLiteral("\n\n");
        if (turn % 3 == 0)
            reply += QStringLiteral("```python\n") + QStringLiteral("value = compute(turn)\n").repeated(60)
                + QStringLiteral("```\n\n");
        reply += QStringLiteral("End of reply %1.").arg(turn);
        rows.append(ChatRow { QStringLiteral("user"), question, ChatRow::Done, QString() });
        rows.append(ChatRow { QStringLiteral("assistant"), reply, ChatRow::Done, QString() });
        size += question.size() + reply.size();
    }
    return rows;
}

bool writeLongChat(const QString &pdfPath, qsizetype bytes)
{
    const QString paperId = paperIdForFile(pdfPath);
    ChatSession session = ChatSessions::make(QStringLiteral("Long"));
    session.rows = longChat(bytes);
    QFile file(AtomicJsonFile::cacheDirectory(QLatin1StringView("chat")) + u'/' + paperId + QStringLiteral(".json"));
    const QByteArray json = ChatHistoryFormat::toJsonText(paperId, { session }, session.id);
    if (paperId.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(json) != json.size())
        return false;
    std::printf("a chat history of %lld KB for %s\n", static_cast<long long>(json.size() / 1024),
        qPrintable(QFileInfo(pdfPath).fileName()));
    return true;
}

struct PhaseFigures
{
    QList<double> stalls;
    QList<double> cpuStalls;
    QList<double> shownMs;
    QList<double> paragraphsMs;
    QList<double> chatMs;
    qsizetype framesBefore = 0;
    QList<double> frames;

    void print(const char *label) const
    {
        if (stalls.isEmpty())
            return;
        std::printf("%-8s n=%2lld  longest stall %7.1f ms (own work %6.1f ms)  p99 frame %6.1f ms  "
                    "page drawn after: median %6.1f ms, max %6.1f ms  "
                    "paragraphs after: median %6.1f ms, max %6.1f ms\n",
            label, qlonglong(stalls.size()), *std::max_element(stalls.begin(), stalls.end()),
            *std::max_element(cpuStalls.begin(), cpuStalls.end()), percentile(frames, 0.99), median(shownMs),
            *std::max_element(shownMs.begin(), shownMs.end()), median(paragraphsMs),
            *std::max_element(paragraphsMs.begin(), paragraphsMs.end()));
        if (!chatMs.isEmpty())
            std::printf("%-8s the long chat's rows in the chat after: median %6.1f ms, max %6.1f ms\n", label,
                median(chatMs), *std::max_element(chatMs.begin(), chatMs.end()));
    }
};

int runTabs(int argc, char **argv, bool withChat, bool restored)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int switches = argc > 2 ? QByteArray(argv[2]).toInt() : 20;
    QStringList papers
        = argc > 4 ? QStringList { QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]) } : defaultPapers();
    if (papers.size() != 2 || !QFileInfo(papers.at(0)).isFile() || !QFileInfo(papers.at(1)).isFile()) {
        std::fprintf(stderr, "no two papers to open\n");
        return 1;
    }
    QTemporaryDir home;
    if (!useTemporaryHome(home))
        return 1;
    // FrameProbe times the frame on the GUI thread.
    qputenv("QSG_RENDER_LOOP", "basic");
    // Copies, so that the papers' ids and caches are this run's own.
    QList<QUrl> urls;
    for (const QString &paper : std::as_const(papers)) {
        const QString copy = home.filePath(QFileInfo(paper).fileName());
        if (!QFile::copy(paper, copy))
            return 1;
        urls.append(QUrl::fromLocalFile(copy));
        std::printf("paper %s, %lld KB\n", qPrintable(QFileInfo(paper).fileName()), QFileInfo(paper).size() / 1024);
    }
    // The papers' paragraphs come from the built-in splitter when first
    // opened, from their cached split when switched to.
    QJsonObject settings { { QStringLiteral("paper"), QJsonObject { { QStringLiteral("autoSegment"), true } } },
        { QStringLiteral("grobid"), QJsonObject { { QStringLiteral("enabled"), false } } } };
    if (restored) {
        settings.insert(QStringLiteral("tabs"),
            QJsonObject { { QStringLiteral("urls"), QJsonArray { urls.at(0).toString(), urls.at(1).toString() } },
                { QStringLiteral("active"), 1 } });
    }
    if (!writeQuietSettings(settings))
        return 1;

    constexpr qsizetype ChatBytes = 2 * 1024 * 1024;
    const qsizetype chatRowCount = withChat ? longChat(ChatBytes).size() : 0;
    StartupHooks hooks;
    const auto vault = std::make_shared<MemorySecretStore::Vault>();
    hooks.secretStoreFactory = [vault](QObject *parent) { return new MemorySecretStore(vault, parent); };
    PhaseFigures opens;
    PhaseFigures firstSwitch;
    PhaseFigures switched;
    long rssAfterOpens = 0;
    QString failure;
    // Written once the program has named its folders.
    hooks.beforeLoad = [&](QQmlApplicationEngine &) {
        if (withChat && !writeLongChat(urls.first().toLocalFile(), ChatBytes))
            failure = QStringLiteral("the chat history could not be written");
        // The last run had both papers open: their paragraphs are in the cache.
        for (qsizetype i = 0; restored && i < urls.size(); ++i) {
            PaperController earlier;
            earlier.setAutoSegment(true);
            earlier.openPdf(urls.at(i));
            if (!waitFor(
                    [&] {
                        return earlier.status() == PaperController::Ready && !earlier.isExtracting()
                            && earlier.blockCount() > 0;
                    },
                    60000))
                failure = QStringLiteral("the paragraphs of the last run could not be made");
        }
    };
    hooks.beforeEventLoop = [&](QQmlApplicationEngine &engine) {
        QTimer::singleShot(0, &engine, [&] {
            auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
            QObject *tabs = engine.rootContext()->contextProperty(QStringLiteral("tabs")).value<QObject *>();
            auto *paper
                = engine.rootContext()->contextProperty(QStringLiteral("paperController")).value<PaperController *>();
            auto *chat = engine.rootContext()->contextProperty(QStringLiteral("chat")).value<ChatService *>();
            if (withChat) {
                QVariant slot;
                QMetaObject::invokeMethod(window->property("paneRow").value<QObject *>(), "pane",
                    Q_RETURN_ARG(QVariant, slot), Q_ARG(QVariant, QStringLiteral("chat")));
                if (auto *chatSlot = slot.value<QObject *>())
                    chatSlot->setProperty("visible", true);
                else
                    failure = QStringLiteral("no chat pane");
            }
            FrameProbe frames(window);
            StallProbe stall;
            // The view holds the paper's loaded document, has laid out its
            // pages and holds the picture of a page in sight; the frame drawn
            // next shows it.
            const auto pageLaidOut = [window, paper] {
                const auto *view = window->property("pdfView").value<QQuickItem *>();
                const QObject *document = view ? view->property("document").value<QObject *>() : nullptr;
                if (!document || document->property("source").toUrl() != paper->pdfSource()
                    || document->property("status").toInt() != int(QPdfDocument::Status::Ready)
                    || view->property("pageRows").toInt() <= 0)
                    return false;
                return hasShownPagePicture(view);
            };
            // One open or switch: the stall and frames from the call until
            // the page is drawn and the window has been quiet for a while.
            const auto measure = [&](PhaseFigures &into, const std::function<void()> &act) {
                waitFor([] { return false; }, 300);
                // The measurements run inside one event of the main loop, so
                // objects left for deletion would wait for its end; the
                // program's own loop deletes them between two clicks.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                const qsizetype firstFrame = frames.frames().size();
                QElapsedTimer clock;
                stall.start();
                clock.start();
                {
                    timespec ts;
                    clock_gettime(CLOCK_MONOTONIC, &ts);
                    std::printf("MARK start %ld.%09ld\n", ts.tv_sec, ts.tv_nsec);
                }
                // The list is emptied as the open starts: rows seen later are
                // the paper's own.
                double paragraphsMs = -1;
                const auto paragraphsShown = [&] {
                    if (paragraphsMs < 0 && paper->blockCount() > 0)
                        paragraphsMs = clock.nsecsElapsed() / 1e6;
                };
                const QMetaObject::Connection paragraphs
                    = QObject::connect(paper, &PaperController::blocksChanged, paper, paragraphsShown);
                // The long chat is the first paper's.
                double chatMs = -1;
                const QMetaObject::Connection chatRowsIn
                    = QObject::connect(chat->messages(), &QAbstractItemModel::modelReset, paper, [&] {
                          if (chatMs < 0 && chat->messages()->count() == chatRowCount)
                              chatMs = clock.nsecsElapsed() / 1e6;
                      });
                act();
                if (!waitFor([&] { return paper->status() == PaperController::Ready && pageLaidOut(); }, 20000)
                    || frames.next(5000) < 0) {
                    failure = QStringLiteral("the page was never drawn (status %1, paragraphs %2)")
                                  .arg(int(paper->status()))
                                  .arg(paper->blockCount());
                    QObject::disconnect(paragraphs);
                    return false;
                }
                into.shownMs.append(clock.nsecsElapsed() / 1e6);
                waitFor([&] { return !paper->isExtracting() && paragraphsMs >= 0; }, 30000);
                QObject::disconnect(paragraphs);
                into.paragraphsMs.append(paragraphsMs);
                if (withChat && paper->pdfSource() == urls.first()) {
                    waitFor([&] { return chatMs >= 0; }, 30000);
                    into.chatMs.append(chatMs);
                }
                QObject::disconnect(chatRowsIn);
                waitFor([] { return false; }, 400);
                into.stalls.append(stall.stopMs());
                {
                    timespec ts;
                    clock_gettime(CLOCK_MONOTONIC, &ts);
                    std::printf("MARK end %ld.%09ld\n", ts.tv_sec, ts.tv_nsec);
                }
                into.cpuStalls.append(stall.longestCpuMs());
                into.frames += frames.frames().mid(firstFrame);
                return true;
            };
            // A restored row opens its active paper as the program starts.
            if (restored && !measure(opens, [] {}))
                return QCoreApplication::exit(2);
            for (int i = 0; !restored && i < urls.size(); ++i) {
                if (!measure(opens, [&] { QMetaObject::invokeMethod(tabs, "openPaper", Q_ARG(QUrl, urls.at(i))); }))
                    return QCoreApplication::exit(2);
            }
            rssAfterOpens = peakRssMb();
            for (int i = 0; i < switches; ++i) {
                PhaseFigures &into = restored && i == 0 ? firstSwitch : switched;
                if (!measure(into, [&] { QMetaObject::invokeMethod(tabs, "activatePaper", Q_ARG(int, i % 2)); }))
                    return QCoreApplication::exit(2);
            }
            QCoreApplication::exit(0);
        });
    };
    const int exitCode = runVellora(argc, argv, hooks);
    std::printf("platform %s, two papers in tabs:\n", qgetenv("QT_QPA_PLATFORM").constData());
    opens.print(restored ? "restored" : "open");
    firstSwitch.print("first");
    switched.print("switch");
    std::printf("peak resident memory %ld MB after the opens, %ld MB after the switches\n", rssAfterOpens, peakRssMb());
    std::printf("(target: no stall over 50 ms while switching)\n");
    if (!failure.isEmpty() || exitCode != 0) {
        std::fprintf(stderr, "the run did not complete: %s (exit %d)\n", qPrintable(failure), exitCode);
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--tabs") == 0)
        return runTabs(argc, argv, false, false);
    if (argc > 1 && std::strcmp(argv[1], "--tabs-chat") == 0)
        return runTabs(argc, argv, true, false);
    if (argc > 1 && std::strcmp(argv[1], "--tabs-chat-restored") == 0)
        return runTabs(argc, argv, true, true);
    QGuiApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    configureSettingsStore();

    const int pages = argc > 1 ? QByteArray(argv[1]).toInt() : 300;
    const QString path = home.filePath(QStringLiteral("long.pdf"));
    if (!PdfFixtures::writeTextPdf(path, PdfFixtures::twoColumnDocument(pages))) {
        std::fprintf(stderr, "could not write the fixture\n");
        return 1;
    }

    PaperController paper;
    paper.setAutoSegment(true);

    QElapsedTimer clock;
    clock.start();
    paper.openPdf(QUrl::fromLocalFile(path));
    // The document loads on the thread pool.
    waitFor([&] { return paper.status() != PaperController::Loading; }, 20000);
    const QImage first = paper.renderPage(0, 1280);
    const double firstPageMs = clock.nsecsElapsed() / 1e6;

    // The GUI thread's longest gap between 5 ms ticks while extraction runs.
    qint64 longestGap = 0;
    QElapsedTimer tick;
    tick.start();
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] { longestGap = std::max(longestGap, tick.restart()); });
    probe.start();
    const int measureSeconds = argc > 2 ? QByteArray(argv[2]).toInt() : 10;
    QTimer::singleShot(measureSeconds * 1000, &app, &QCoreApplication::quit);
    QObject::connect(&paper, &PaperController::extractingChanged, &app, [&] {
        if (!paper.isExtracting())
            app.quit();
    });
    app.exec();

    std::printf("%d-page PDF: first page renderable after %.1f ms (image %s)\n", pages, firstPageMs,
        first.isNull() ? "null" : "ok");
    std::printf("longest GUI-thread gap while the splitter ran (%s): %lld ms (target < 50 ms)\n",
        paper.isExtracting() ? "still running at the end" : "finished", longestGap);
    return 0;
}
