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
//   bench_startup --library N [--runs R] [--paper file.pdf]
//
// With --library, the program starts over a library of N items in the
// current project (signed out, nothing to pull) and the bench reports, per
// run, when the whole list is in the library model, how long an add of a
// paper 0.3 s after the first frame holds the window, and how long the
// program takes to end after a SIGTERM sent 1, 3, 5, 7 and 9 s into its
// start.
//
// The display is the caller's: QT_QPA_PLATFORM and DISPLAY as set (offscreen
// when QT_QPA_PLATFORM is not set). "--child" is the program run itself;
// "--child --frame-only" ends the process at the first frame, without
// waiting for the paper or tearing anything down, so that a profiler run
// under it (callgrind) counts only the work before that frame; so does
// bench_startup_bare --frame-only.
#include "app/startup.h"
#include "core/bootclock.h"
#include "library/librarydb.h"
#include "library/librarymodel.h"
#include "paper/papercontroller.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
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
#include <signal.h>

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

const QString BenchProject = QStringLiteral("bench-project");

// Over a library of `items` items: reports when the library model holds them
// all and how long an add 0.3 s after the first frame took, then quits once
// both are known, unless it is to stay until a signal ends it.
void followLibrary(QQmlApplicationEngine &engine, QQuickWindow *window, int items, bool stay)
{
    auto *model = qobject_cast<LibraryModel *>(
        engine.rootContext()->contextProperty(QStringLiteral("libraryModel")).value<QObject *>());
    if (!model) {
        std::printf("no library model\n");
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(2); });
        return;
    }
    auto *state = new QObject(window);
    state->setProperty("shown", false);
    state->setProperty("added", false);
    const auto quitWhenDone = [state, stay] {
        if (!stay && state->property("shown").toBool() && state->property("added").toBool())
            QCoreApplication::exit(0);
    };
    const auto checkShown = [state, model, items, quitWhenDone] {
        if (state->property("shown").toBool() || model->count() < items)
            return;
        state->setProperty("shown", true);
        std::printf("list-shown %lld\n", monotonicNs());
        quitWhenDone();
    };
    QObject::connect(model, &LibraryModel::countChanged, state, checkShown);
    checkShown();
    // Swapped on the render thread: taken in on this one.
    QObject::connect(window, &QQuickWindow::frameSwapped, state, [state, model, quitWhenDone] {
        if (state->property("framed").toBool())
            return;
        state->setProperty("framed", true);
        std::printf("first-frame %lld\n", monotonicNs());
        QTimer::singleShot(300, state, [state, model, quitWhenDone] {
            const bool listIn = model->count() > 0;
            QElapsedTimer clock;
            clock.start();
            const QString id
                = model->addPaper(QStringLiteral("Added while starting"), QString(64, QLatin1Char('f')), QString());
            std::printf("add %.1f %d %d\n", clock.nsecsElapsed() / 1e6, listIn ? 1 : 0, id.isEmpty() ? 0 : 1);
            state->setProperty("added", true);
            quitWhenDone();
        });
    });
    if (!stay) {
        QTimer::singleShot(120000, qApp, [] {
            std::printf("timed out\n");
            QCoreApplication::exit(3);
        });
    }
}

// The program, reporting on stdout when its first frame was swapped and when
// the paper restored in its tab was loaded (or failed), then quitting.
int runProgramChild(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bool frameOnly = false;
    bool stay = false;
    int libraryItems = 0;
    for (int i = 1; i < argc; ++i) {
        frameOnly = frameOnly || qstrcmp(argv[i], "--frame-only") == 0;
        stay = stay || qstrcmp(argv[i], "--stay") == 0;
        if (qstrcmp(argv[i], "--library") == 0 && i + 1 < argc)
            libraryItems = std::atoi(argv[i + 1]);
    }
    StartupHooks hooks;
    hooks.beforeEventLoop = [frameOnly, stay, libraryItems](QQmlApplicationEngine &engine) {
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        auto *paper = qobject_cast<PaperController *>(
            engine.rootContext()->contextProperty(QStringLiteral("paperController")).value<QObject *>());
        if (!window || !paper) {
            std::printf("no window\n");
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(2); });
            return;
        }
        if (libraryItems > 0)
            return followLibrary(engine, window, libraryItems, stay);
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
// no call to an outside address. Given a library file, it is the program's,
// with its bench project current.
bool writeHome(const QTemporaryDir &home, const QString &paper, const QString &library = {})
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

    if (!library.isEmpty()) {
        const QString into = home.filePath(QStringLiteral("data/Orvane/Vellora/library"));
        if (!QDir().mkpath(into))
            return false;
        for (const char *suffix : { "", "-wal" }) {
            const QString from = library + QLatin1String(suffix);
            if (QFile::exists(from) && !QFile::copy(from, into + QStringLiteral("/library.db") + QLatin1String(suffix)))
                return false;
        }
    }

    const QString version = QStringLiteral(VELLORA_VERSION);
    QJsonObject settings {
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
    if (!library.isEmpty())
        settings.insert(QStringLiteral("project"), QJsonObject { { QStringLiteral("currentId"), BenchProject } });
    QFile file(home.filePath(QStringLiteral("config/Orvane/Vellora.json")));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(settings).toJson()) > 0;
}

QProcessEnvironment homeEnvironment(const QTemporaryDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

RunResult runOnce(const QString &program, const QStringList &arguments, const QString &paper)
{
    RunResult result;
    QTemporaryDir home;
    if (!home.isValid() || !writeHome(home, paper))
        return result;
    QProcess process;
    process.setProcessEnvironment(homeEnvironment(home));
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

// A library of `items` papers in the bench project, which the store may
// read signed out, each paper with a paper id and a file of its own.
bool writeLibrary(const QString &path, int items)
{
    LibraryDb db(path, nullptr);
    if (!db.isReady())
        return false;
    db.replaceProjects({ { BenchProject, QStringLiteral("Bench"), QString(), QStringLiteral("owner"), 1 } });
    if (!db.beginBatch())
        return false;
    for (int i = 0; i < items; ++i) {
        const QJsonObject data {
            { QStringLiteral("itemType"), QStringLiteral("journalArticle") },
            { QStringLiteral("title"), QStringLiteral("A study of attention in long documents, part %1").arg(i) },
            { QStringLiteral("creators"),
                QJsonArray { QStringLiteral("Ada Lovelace"), QStringLiteral("Alan Turing") } },
            { QStringLiteral("year"), 2000 + i % 25 },
            { QStringLiteral("publication"), QStringLiteral("Journal of Reading Machines") },
            { QStringLiteral("paperId"), QStringLiteral("%1").arg(i, 64, 10, QLatin1Char('0')) },
            { QStringLiteral("doi"), QStringLiteral("10.1234/jrm.%1").arg(i) },
            { QStringLiteral("localPath"), QStringLiteral("/home/reader/papers/paper-%1.pdf").arg(i) },
            { QStringLiteral("dateAdded"), QStringLiteral("2025-01-01T00:00:00Z") },
        };
        db.localUpsert(BenchProject, QStringLiteral("item-%1").arg(i), QStringLiteral("item"), data, false,
            QStringLiteral("bench"));
    }
    return db.commitBatch();
}

struct LibraryRun
{
    double firstFrameMs = -1;
    double listMs = -1;
    double addMs = -1;
    bool listInAtAdd = false;
};

// A start over the library, to its end: when the list was whole and how
// long the add held the window.
LibraryRun runLibraryOnce(const QString &program, const QString &paper, const QString &library, int items)
{
    LibraryRun result;
    QTemporaryDir home;
    if (!home.isValid() || !writeHome(home, paper, library))
        return result;
    QProcess process;
    process.setProcessEnvironment(homeEnvironment(home));
    process.setStandardErrorFile(QProcess::nullDevice());
    const qint64 startedAt = monotonicNs();
    process.start(program, { QStringLiteral("--child"), QStringLiteral("--library"), QString::number(items) });
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished();
    }
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.value(0) == "first-frame" && fields.size() >= 2)
            result.firstFrameMs = (fields.at(1).toLongLong() - startedAt) / 1e6;
        else if (fields.value(0) == "list-shown" && fields.size() >= 2)
            result.listMs = (fields.at(1).toLongLong() - startedAt) / 1e6;
        else if (fields.value(0) == "add" && fields.size() >= 4 && fields.at(3) == "1") {
            result.addMs = fields.at(1).toDouble();
            result.listInAtAdd = fields.at(2) == "1";
        }
    }
    return result;
}

// How long the program took to end after a SIGTERM sent `afterMs` into its
// start over the library: -1 when it had not ended 40 s later (it is then
// killed), -2 when it ended before the signal.
double quitDuringStart(const QString &program, const QString &paper, const QString &library, int items, int afterMs)
{
    QTemporaryDir home;
    if (!home.isValid() || !writeHome(home, paper, library))
        return -2;
    QProcess process;
    process.setProcessEnvironment(homeEnvironment(home));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program,
        { QStringLiteral("--child"), QStringLiteral("--library"), QString::number(items), QStringLiteral("--stay") });
    if (!process.waitForStarted() || process.waitForFinished(int(std::max<qint64>(1, afterMs - clock.elapsed()))))
        return -2;
    ::kill(pid_t(process.processId()), SIGTERM);
    QElapsedTimer quitting;
    quitting.start();
    if (process.waitForFinished(40000))
        return quitting.nsecsElapsed() / 1e6;
    process.kill();
    process.waitForFinished();
    return -1;
}

int runLibraryBench(const QString &self, const QString &paper, int items, int runs)
{
    QTemporaryDir templ;
    const QString library = templ.filePath(QStringLiteral("library/library.db"));
    QElapsedTimer clock;
    clock.start();
    if (!templ.isValid() || !writeLibrary(library, items)) {
        std::fprintf(stderr, "cannot write a library of %d items\n", items);
        return 1;
    }
    std::printf("library of %d items written in %.1f s; %d runs\n", items, clock.elapsed() / 1e3, runs);
    Series frame;
    Series shown;
    Series add;
    int addsBeforeTheList = 0;
    for (int i = 0; i < runs; ++i) {
        const LibraryRun r = runLibraryOnce(self, paper, library, items);
        frame.add(r.firstFrameMs);
        shown.add(r.listMs);
        add.add(r.addMs);
        addsBeforeTheList += r.addMs >= 0 && !r.listInAtAdd ? 1 : 0;
        if (r.listMs < 0 || r.addMs < 0)
            std::printf("run %d: %s\n", i + 1, r.listMs < 0 ? "the list never held every item" : "no add");
    }
    printSeries("first frame:", frame, runs);
    printSeries("every item in the list:", shown, runs);
    printSeries("add 0.3 s after the first frame:", add, runs);
    std::printf("(%d of those adds came before the list was in)\n", addsBeforeTheList);
    bool allEnded = true;
    for (const int seconds : { 1, 3, 5, 7, 9 }) {
        Series quit;
        QStringList notes;
        for (int i = 0; i < runs; ++i) {
            const double ms = quitDuringStart(self, paper, library, items, seconds * 1000);
            quit.add(ms);
            if (ms == -1)
                notes << QStringLiteral("not ended after 40 s");
            else if (ms == -2)
                notes << QStringLiteral("ended before the signal");
            allEnded = allEnded && ms != -1;
        }
        const QByteArray what = QStringLiteral("end after SIGTERM at %1 s:").arg(seconds).toUtf8();
        printSeries(what.constData(), quit, runs);
        if (!notes.isEmpty())
            std::printf("  %s\n", qPrintable(notes.join(QStringLiteral("; "))));
    }
    return shown.values.size() == runs && add.values.size() == runs && allEnded ? 0 : 2;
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
    if (const int libraryAt = int(args.indexOf(QStringLiteral("--library"))); libraryAt > 0)
        return runLibraryBench(self, paper, std::max(1, args.value(libraryAt + 1).toInt()), runsAt > 0 ? runs : 3);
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
