// Start-up time: the time from process start to the first frame of the
// program's main window, beside the same for a bare Qt Quick Controls window
// (bench_startup_bare) on the same display, runs of the two interleaved.
//
// Each run of the program starts from a fresh temporary home holding what a
// reader's start looks like: one paper restored in a tab, the folder pane on a
// folder of papers and the library pane shown, no first-run prompt. The
// clock starts just before the process is started and stops at the first
// frameSwapped of the window; a program run also waits until the restored
// paper has loaded and says when.
//
//   bench_startup [--runs N] [--program | --bare] [--paper file.pdf]
//
// The display is the caller's: QT_QPA_PLATFORM and DISPLAY as set (offscreen
// when QT_QPA_PLATFORM is not set). "--child" is the program run itself;
// "--child --frame-only" ends the process at the first frame, without
// waiting for the paper or tearing anything down, so that a profiler run
// under it (callgrind) counts only the work before that frame; so does
// bench_startup_bare --frame-only.
#include "app/startup.h"
#include "core/bootclock.h"
#include "paper/papercontroller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

qint64 monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The CPU time of every thread of the process so far: on a loaded machine it
// says more about the work than the wall clock does.
double processCpuMs()
{
    timespec used {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return used.tv_sec * 1000.0 + used.tv_nsec / 1e6;
}

// The program, reporting on stdout when its first frame was swapped and when
// the paper restored in its tab was loaded (or failed), then quitting.
int runProgramChild(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bool frameOnly = false;
    for (int i = 1; i < argc; ++i)
        frameOnly = frameOnly || qstrcmp(argv[i], "--frame-only") == 0;
    StartupHooks hooks;
    hooks.beforeEventLoop = [frameOnly](QQmlApplicationEngine &engine) {
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        auto *paper = qobject_cast<PaperController *>(
            engine.rootContext()->contextProperty(QStringLiteral("paperController")).value<QObject *>());
        if (!window || !paper) {
            std::printf("no window\n");
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(2); });
            return;
        }
        auto *state = new QObject(window);
        state->setProperty("framed", false);
        state->setProperty("settled", false);
        state->setProperty("frameOnly", frameOnly);
        const auto quitWhenDone = [state] {
            if (state->property("framed").toBool() && state->property("settled").toBool())
                QCoreApplication::exit(0);
        };
        // Swapped on the render thread with the threaded loop: the time is
        // taken there, the rest happens on the GUI thread.
        QObject::connect(
            window, &QQuickWindow::frameSwapped, state,
            [state, quitWhenDone] {
                if (state->property("framed").toBool())
                    return;
                const qint64 at = monotonicNs();
                const qint64 boot = BootClock::elapsedMs();
                const double cpu = processCpuMs();
                QMetaObject::invokeMethod(state, [state, at, boot, cpu, quitWhenDone] {
                    if (state->property("framed").toBool())
                        return;
                    state->setProperty("framed", true);
                    std::printf("first-frame %lld %lld %.1f\n", at, boot, cpu);
                    if (state->property("frameOnly").toBool()) {
                        std::fflush(stdout);
                        std::_Exit(0);
                    }
                    quitWhenDone();
                });
            },
            Qt::DirectConnection);
        const auto checkPaper = [state, paper, quitWhenDone] {
            const int status = paper->status();
            // Ready or Error: the restored tab has its answer.
            if (state->property("settled").toBool()
                || (status != PaperController::Ready && status != PaperController::Error))
                return;
            state->setProperty("settled", true);
            std::printf("paper-settled %lld %d\n", monotonicNs(), status);
            quitWhenDone();
        };
        QObject::connect(paper, &PaperController::statusChanged, state, checkPaper);
        checkPaper();
        QTimer::singleShot(30000, qApp, [] {
            std::printf("timed out\n");
            QCoreApplication::exit(3);
        });
    };
    return runVellora(argc, argv, hooks);
}

struct RunResult
{
    double firstFrameMs = -1;
    double paperMs = -1;
    qint64 bootMs = -1;
    double cpuMs = -1;
    QString launchLog;
};

QString firstPaper(const QString &folder)
{
    const QStringList pdfs = QDir(folder).entryList({ QStringLiteral("*.pdf") }, QDir::Files, QDir::Name);
    return pdfs.isEmpty() ? QString() : QDir(folder).filePath(pdfs.first());
}

// A reader's start: the paper in a tab, the folder pane on a folder of
// papers, the library pane shown, every first-run prompt already seen, and
// no call to an outside address.
bool writeHome(const QTemporaryDir &home, const QString &paper)
{
    for (const char *name : { "home", "config/Orvane", "data", "cache", "runtime", "papers" }) {
        if (!QDir().mkpath(home.filePath(QLatin1String(name))))
            return false;
    }
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString papers = home.filePath(QStringLiteral("papers"));
    const QDir source = QFileInfo(paper).dir();
    for (const QString &name : source.entryList({ QStringLiteral("*.pdf") }, QDir::Files, QDir::Name))
        QFile::link(source.filePath(name), papers + QLatin1Char('/') + name);

    const QString version = QStringLiteral(VELLORA_VERSION);
    const QJsonObject settings {
        { QStringLiteral("tabs"),
            QJsonObject { { QStringLiteral("urls"), QJsonArray { QUrl::fromLocalFile(paper).toString() } },
                { QStringLiteral("active"), 0 } } },
        { QStringLiteral("wizard"),
            QJsonObject { { QStringLiteral("seen"), true }, { QStringLiteral("seenVersion"), version } } },
        { QStringLiteral("changelog"), QJsonObject { { QStringLiteral("lastSeenVersion"), version } } },
        { QStringLiteral("grobid"), QJsonObject { { QStringLiteral("enabled"), false } } },
        { QStringLiteral("updates"), QJsonObject { { QStringLiteral("autoCheck"), false } } },
        { QStringLiteral("server"), QJsonObject { { QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9") } } },
        { QStringLiteral("ui"), QJsonObject { { QStringLiteral("language"), QStringLiteral("en") } } },
        { QStringLiteral("library"), QJsonObject { { QStringLiteral("lastFolder"), papers } } },
        { QStringLiteral("panes"),
            QJsonObject { { QStringLiteral("library"), QJsonObject { { QStringLiteral("visible"), true } } },
                { QStringLiteral("folder"), QJsonObject { { QStringLiteral("visible"), true } } } } },
    };
    QFile file(home.filePath(QStringLiteral("config/Orvane/Vellora.json")));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(settings).toJson()) > 0;
}

RunResult runOnce(const QString &program, const QStringList &arguments, const QString &paper)
{
    RunResult result;
    QTemporaryDir home;
    if (!home.isValid() || !writeHome(home, paper))
        return result;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const qint64 startedAt = monotonicNs();
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.value(0) == "first-frame" && fields.size() >= 2) {
            result.firstFrameMs = (fields.at(1).toLongLong() - startedAt) / 1e6;
            result.bootMs = fields.value(2, "-1").toLongLong();
            result.cpuMs = fields.value(3, "-1").toDouble();
        } else if (fields.value(0) == "paper-settled" && fields.size() >= 3) {
            result.paperMs
                = fields.at(2).toInt() == PaperController::Ready ? (fields.at(1).toLongLong() - startedAt) / 1e6 : -2;
        }
    }
    QFile log(home.filePath(QStringLiteral("data/Orvane/Vellora/launch.log")));
    if (log.open(QIODevice::ReadOnly))
        result.launchLog = QString::fromUtf8(log.readAll());
    return result;
}

struct Series
{
    QList<double> values;
    void add(double v)
    {
        if (v >= 0)
            values.append(v);
    }
    double median() const
    {
        if (values.isEmpty())
            return -1;
        QList<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const qsizetype n = sorted.size();
        return n % 2 ? sorted.at(n / 2) : (sorted.at(n / 2 - 1) + sorted.at(n / 2)) / 2;
    }
    double min() const { return values.isEmpty() ? -1 : *std::min_element(values.begin(), values.end()); }
    QString all() const
    {
        QStringList parts;
        for (double v : values)
            parts.append(QString::number(v, 'f', 0));
        return parts.join(QLatin1Char(' '));
    }
};

void printSeries(const char *what, const Series &series, int runs)
{
    std::printf("%-38s median %6.0f ms, min %6.0f ms (%lld of %d runs: %s)\n", what, series.median(), series.min(),
        static_cast<long long>(series.values.size()), runs, qPrintable(series.all()));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return runProgramChild(argc, argv);

    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QStringList args = app.arguments();
    const int runsAt = int(args.indexOf(QStringLiteral("--runs")));
    const int runs = runsAt > 0 ? std::max(1, args.value(runsAt + 1).toInt()) : 7;
    const bool program = !args.contains(QStringLiteral("--bare"));
    const bool bare = !args.contains(QStringLiteral("--program"));
    const int paperAt = int(args.indexOf(QStringLiteral("--paper")));
    QString paper = paperAt > 0 ? QFileInfo(args.value(paperAt + 1)).absoluteFilePath() : QString();
    if (paper.isEmpty())
        paper = firstPaper(QStringLiteral(VELLORA_REAL_PAPERS_DIR));
    if (paper.isEmpty())
        paper = firstPaper(QStringLiteral(VELLORA_PAPERS_DIR));
    if (!QFileInfo(paper).isFile()) {
        std::fprintf(stderr, "no paper to restore\n");
        return 1;
    }
    const QString self = QCoreApplication::applicationFilePath();
    const QString bareProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_startup_bare");

    std::printf("platform %s, display %s, paper %s, %d runs each\n",
        qEnvironmentVariableIsSet("QT_QPA_PLATFORM") ? qgetenv("QT_QPA_PLATFORM").constData() : "offscreen",
        qgetenv("DISPLAY").constData(), qPrintable(QFileInfo(paper).fileName()), runs);
    Series programFrame;
    Series programCpu;
    Series bareCpu;
    Series programBoot;
    Series paperLoaded;
    Series bareFrame;
    QString lastLog;
    for (int i = 0; i < runs; ++i) {
        if (program) {
            const RunResult r = runOnce(self, { QStringLiteral("--child") }, paper);
            programFrame.add(r.firstFrameMs);
            programCpu.add(r.cpuMs);
            programBoot.add(double(r.bootMs));
            paperLoaded.add(r.paperMs);
            if (r.firstFrameMs < 0 || r.paperMs < 0)
                std::printf("program run %d: %s\n", i + 1,
                    r.firstFrameMs < 0 ? "no first frame" : "the restored paper did not load");
            lastLog = r.launchLog;
        }
        if (bare) {
            const RunResult r = runOnce(bareProgram, {}, paper);
            bareFrame.add(r.firstFrameMs);
            bareCpu.add(r.cpuMs);
            if (r.firstFrameMs < 0)
                std::printf("bare run %d: no first frame\n", i + 1);
        }
    }
    if (program) {
        printSeries("program, first frame:", programFrame, runs);
        printSeries("program, CPU time at first frame:", programCpu, runs);
        printSeries("program, boot clock at first frame:", programBoot, runs);
        printSeries("program, restored paper loaded:", paperLoaded, runs);
    }
    if (bare) {
        printSeries("bare window, first frame:", bareFrame, runs);
        printSeries("bare window, CPU time at first frame:", bareCpu, runs);
    }
    if (program && bare && bareFrame.median() > 0 && bareCpu.median() > 0) {
        std::printf("program / bare, first frame (medians): %.2f (target at most 2)\n",
            programFrame.median() / bareFrame.median());
        std::printf(
            "program / bare, CPU time at first frame (medians): %.2f\n", programCpu.median() / bareCpu.median());
    }
    if (program) {
        std::printf("boot stages of the last program run:\n");
        for (const QString &line : lastLog.split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1String("[boot +")))
                std::printf("  %s\n", qPrintable(line.mid(line.indexOf(QLatin1String("[boot +")))));
        }
    }
    return programFrame.values.size() == (program ? runs : 0) && bareFrame.values.size() == (bare ? runs : 0) ? 0 : 2;
}
