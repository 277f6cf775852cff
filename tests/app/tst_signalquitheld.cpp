/*
 * Starts its own executable a second time as a child that runs the program, and judges from
 * outside what the child left on disk. The child opens two papers, changes the chat and the tabs,
 * prints where both are kept, then signals itself and blocks its main thread. The parent reads
 * those lines from the child's standard output, waits for it to end with code 0, and only then
 * opens the two JSON files.
 */
#include "app/startup.h"
#include "app/tabs.h"
#include "chat/chatservice.h"
#include "core/atomicjsonfile.h"
#include "core/jsonsettingsformat.h"
#include "memorysecretstore.h"
#include "paper/papercontroller.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

// SIGTERM reaches the whole program while its window is held (as by a long
// layout) for longer than a moment, with a chat change and a change of the
// open tabs still waiting in their write delays: once the window is free the
// run must end in order, with both written. The run happens in a child
// process, which reports where it keeps them.
namespace {

// Longer than any grace a quick end could give a held window.
constexpr int HoldMs = 2500;
constexpr char SessionName[] = "Kept through a held window";

template<typename T> T *service(QQmlApplicationEngine &engine, const char *name)
{
    return qobject_cast<T *>(engine.rootContext()->contextProperty(QLatin1String(name)).value<QObject *>());
}

int runHeldChild(char **argv)
{
    // Outlives runVellora below, so the copies exist until the program has ended; the parent
    // compares the kept URL only as text.
    QTemporaryDir papers;
    const QString source = TestSupport::dataDir() + QStringLiteral("/papers/article-twocolumn.pdf");
    const QUrl kept = QUrl::fromLocalFile(papers.filePath(QStringLiteral("kept.pdf")));
    const QUrl closed = QUrl::fromLocalFile(papers.filePath(QStringLiteral("closed.pdf")));
    if (!QFile::copy(source, kept.toLocalFile()) || !QFile::copy(source, closed.toLocalFile())) {
        std::fprintf(stderr, "FAIL: cannot copy the paper\n");
        return 1;
    }

    StartupHooks hooks;
    const auto vault = std::make_shared<MemorySecretStore::Vault>();
    hooks.secretStoreFactory = [vault](QObject *parent) { return new MemorySecretStore(vault, parent); };
    hooks.proxyLookup = [](const QNetworkProxyQuery &) { return QList<QNetworkProxy>(); };
    hooks.beforeEventLoop = [&](QQmlApplicationEngine &engine) {
        auto *tabs = service<Tabs>(engine, "tabs");
        auto *chat = service<ChatService>(engine, "chat");
        auto *paper = service<PaperController>(engine, "paperController");
        if (!tabs || !chat || !paper) {
            std::fprintf(stderr, "FAIL: the services are missing\n");
            QCoreApplication::exit(4);
            return;
        }
        // Opened first so that it is tab 0, the one closePaper(0) drops later; the written list
        // must then hold the other URL alone.
        tabs->openPaper(closed);
        tabs->openPaper(kept);
        auto held = std::make_shared<bool>(false);
        // The status can change repeatedly and for either paper; only the first Ready with the
        // kept paper as its source goes on.
        QObject::connect(paper, &PaperController::statusChanged, &engine, [=] {
            if (*held || paper->status() != PaperController::Ready || paper->pdfSource() != kept)
                return;
            *held = true;
            QTimer::singleShot(0, chat, [=] {
                chat->newSession();
                chat->renameSession(chat->activeSessionId(), QString::fromLatin1(SessionName));
                tabs->closePaper(0);
                std::printf("history %s\n",
                    qPrintable(AtomicJsonFile::cacheDirectory(QLatin1StringView("chat")) + u'/' + chat->paperId()
                        + QStringLiteral(".json")));
                std::printf("settings %s\n", qPrintable(settingsFilePath()));
                std::printf("kept %s\n", qPrintable(kept.toString()));
                // Must come last: the parent's first read loop stops on it. Output to a pipe is
                // buffered, so the flush sends the lines before the signal is raised.
                std::printf("held\n");
                std::fflush(stdout);
                ::raise(SIGTERM);
                // Blocks the main thread without returning to the event loop, so no timer of a
                // write delay can fire here. Testing the elapsed time keeps the hold at 2500 ms or
                // more even if a sleep ends early.
                QElapsedTimer hold;
                hold.start();
                while (hold.elapsed() < HoldMs)
                    QThread::msleep(10);
            });
        });
        // Should the signal be lost, the run still ends, and fails below.
        QTimer::singleShot(120000, &engine, [] { QCoreApplication::exit(3); });
    };
    // Hides the word "child" from the program, which is told of one argument, its own name.
    int childArgc = 1;
    return runVellora(childArgc, argv, hooks);
}

QString valueAfter(const QByteArray &out, const char *key)
{
    const QByteArray prefix = QByteArray(key) + ' ';
    for (const QByteArray &line : out.split('\n')) {
        if (line.startsWith(prefix))
            return QString::fromUtf8(line.mid(prefix.size()));
    }
    return {};
}

// A missing file and malformed JSON both give an empty object, which main then reports as a lost
// change.
QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

int main(int argc, char **argv)
{
    if (!TestSupport::isIsolated()) {
        std::fprintf(stderr, "FAIL: not run in isolated folders\n");
        return 1;
    }
    // Branches off before the QCoreApplication below, as a process can hold just one application
    // object.
    if (argc > 1 && std::strcmp(argv[1], "child") == 0)
        return runHeldChild(argv);

    QCoreApplication app(argc, argv);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("child") });
    QByteArray out;
    // Output comes in pieces, so the marker is sought in all of it so far. The wait starts anew
    // with each piece and also fails if the child ends early.
    while (!out.contains("held\n")) {
        if (!child.waitForReadyRead(120000)) {
            std::fprintf(stderr, "FAIL: the program did not start: %s\n", out.constData());
            return 1;
        }
        out += child.readAllStandardOutput();
    }
    if (!child.waitForFinished(120000)) {
        child.kill();
        std::fprintf(stderr, "FAIL: the program did not end\n");
        return 1;
    }
    out += child.readAllStandardOutput();
    // A child killed by SIGTERM itself counts as a crash exit and fails here, so the program has
    // to handle the signal; code 3 means the timer ended the run.
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "FAIL: ended with status %d, code %d\n", int(child.exitStatus()), child.exitCode());
        return 1;
    }

    const QJsonObject history = readJson(valueAfter(out, "history"));
    const QJsonArray sessions = history.value(QStringLiteral("sessions")).toArray();
    const bool sessionKept = std::any_of(sessions.begin(), sessions.end(), [](const QJsonValue &session) {
        return session.toObject().value(QStringLiteral("name")).toString() == QLatin1String(SessionName);
    });
    if (!sessionKept) {
        std::fprintf(stderr, "FAIL: the chat change was lost: %s\n", QJsonDocument(history).toJson().constData());
        return 1;
    }
    // The settings file writes a list of one as that one value.
    const QJsonValue urls
        = readJson(valueAfter(out, "settings")).value(QStringLiteral("tabs")).toObject().value(QStringLiteral("urls"));
    const QString kept = valueAfter(out, "kept");
    // If the closed tab were still listed, the value would be an array of two and match neither
    // form.
    if (urls != QJsonValue(kept) && urls != QJsonValue(QJsonArray { kept })) {
        std::fprintf(stderr, "FAIL: the open tabs were not written: %s\n",
            QJsonDocument(QJsonArray { urls }).toJson().constData());
        return 1;
    }
    std::printf("PASS: the held program ended in order and kept what waited to be written\n");
    return 0;
}
