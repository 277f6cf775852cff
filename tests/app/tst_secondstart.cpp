#include "app/instanceserver.h"
#include "app/profilelock.h"
#include "app/secondstart.h"
#include "app/startup.h"
#include "core/jsonsettingsformat.h"
#include "filepermissionsbindroot.h"
#include "memorysecretstore.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLockFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

// The program started twice on one profile, each start a process of its own
// (this test program in the role of the program): the second start must end
// and leave the first to run, also when only one folder can be locked; a
// first that was killed must not stop the next start, whatever lock file it
// left; a start during a quit runs once the quit has ended; another profile
// runs beside.
namespace {

// Waits on the processes' output, never on their speed: a safety net only.
constexpr int SafetyMs = 300000;

// The owner of "another user's" files: nobody, on Debian.
constexpr uid_t OtherUser = 65534;

QWindow *rootWindow(QQmlApplicationEngine &engine)
{
    return qobject_cast<QWindow *>(engine.rootObjects().value(0));
}

StartupHooks childHooks()
{
    StartupHooks hooks;
    const auto vault = std::make_shared<MemorySecretStore::Vault>();
    hooks.secretStoreFactory = [vault](QObject *parent) { return new MemorySecretStore(vault, parent); };
    hooks.proxyLookup = [](const QNetworkProxyQuery &) { return QList<QNetworkProxy>(); };
    return hooks;
}

// The program, its window put away as the argument says ("minimized",
// "hidden" or "windowed"; "slowquit" is windowed, and its quit waits for a
// line on its input). It reports the window's state once its event loop runs
// and again when the run ends; a signal ends it.
int runFirst(int argc, char **argv)
{
    const QByteArray mode = argc > 2 ? QByteArray(argv[2]) : QByteArray("windowed");
    StartupHooks hooks = childHooks();
    hooks.beforeEventLoop = [mode](QQmlApplicationEngine &engine) {
        QWindow *window = rootWindow(engine);
        if (!window || window->objectName() == QLatin1String("profileInUseWindow")) {
            std::printf("refused\n");
            std::fflush(stdout);
            QTimer::singleShot(0, [] { QCoreApplication::exit(4); });
            return;
        }
        if (mode == "minimized")
            window->showMinimized();
        else if (mode == "hidden")
            window->hide();
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, window, [window, mode] {
            std::printf("final visible=%d visibility=%d\n", int(window->isVisible()), int(window->visibility()));
            std::fflush(stdout);
            // A quit that lasts, as one flushing large caches does, until
            // the test lets it end.
            if (mode == "slowquit") {
                std::printf("quitting\n");
                std::fflush(stdout);
                char line[8];
                (void)std::fgets(line, sizeof line, stdin);
            }
        });
        QTimer::singleShot(0, window, [window] {
            std::printf("ready visible=%d visibility=%d\n", int(window->isVisible()), int(window->visibility()));
            std::fflush(stdout);
        });
        QTimer::singleShot(SafetyMs, window, [] { QCoreApplication::exit(3); });
    };
    int childArgc = 1;
    return runVellora(childArgc, argv, hooks);
}

// The program once more, waiting for a quit up to the milliseconds of the
// argument, if any. Should it get as far as a window and an event loop, it
// reports the window's message and closes it.
int runSecond(int argc, char **argv)
{
    StartupHooks hooks = childHooks();
    if (argc > 2)
        hooks.quitWaitLimit = std::chrono::milliseconds(std::atoi(argv[2]));
    hooks.beforeEventLoop = [](QQmlApplicationEngine &engine) {
        QWindow *window = rootWindow(engine);
        std::printf("window %s visible=%d\n", window ? qPrintable(window->objectName()) : "none",
            window && window->isVisible());
        std::printf("message %s\n", window ? qPrintable(window->property("message").toString()) : "");
        std::fflush(stdout);
        if (window)
            QTimer::singleShot(0, window, &QWindow::close);
    };
    int childArgc = 1;
    return runVellora(childArgc, argv, hooks);
}

// One child process with everything it wrote.
struct Child
{
    QProcess process;
    QByteArray out;
    QByteArray err;

    Child(const char *role, const QStringList &more, const QProcessEnvironment &environment)
    {
        QObject::connect(
            &process, &QProcess::readyReadStandardOutput, &process, [this] { out += process.readAllStandardOutput(); });
        QObject::connect(
            &process, &QProcess::readyReadStandardError, &process, [this] { err += process.readAllStandardError(); });
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationFilePath(), QStringList { QLatin1String(role) } + more);
    }

    bool isRunning() const { return process.state() != QProcess::NotRunning; }
    // Never to process 0, which would be this test's whole process group.
    void signal(int number) const
    {
        if (const qint64 pid = process.processId(); pid > 0)
            ::kill(pid_t(pid), number);
    }
};

} // namespace

class TestSecondStart : public QObject
{
    Q_OBJECT

    std::vector<std::unique_ptr<Child>> m_children;

    Child &start(const char *role, const QStringList &more = {},
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        m_children.push_back(std::make_unique<Child>(role, more, environment));
        return *m_children.back();
    }

    // A first start that has reached its event loop with its window up.
    Child &startFirst(const QString &mode = QStringLiteral("windowed"),
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        Child &first = start("first", { mode }, environment);
        // The caller checks what it reported.
        (void)QTest::qWaitFor(
            [&] { return first.out.contains("ready") || first.out.contains("refused") || !first.isRunning(); },
            SafetyMs);
        return first;
    }

    // The second start, run to its end.
    Child &runSecondStart(
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(), const QStringList &more = {})
    {
        Child &second = start("second", more, environment);
        (void)QTest::qWaitFor([&] { return !second.isRunning(); }, SafetyMs);
        return second;
    }

    // Ends a first start the way a logout does and answers what it reported.
    static QByteArray stop(Child &first)
    {
        first.signal(SIGTERM);
        if (!first.process.waitForFinished(SafetyMs))
            return "did not end";
        first.out += first.process.readAllStandardOutput();
        return first.out;
    }

    static QStringList lockFiles()
    {
        return { QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1String("/vellora.lock"),
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                + QLatin1String("/Orvane/Vellora.lock") };
    }

    // Whether a file the program may not read or change stays so for it:
    // as root, the program lowers its capabilities.
    static bool permissionsBind() { return ::geteuid() != 0 || FilePermissionsBindRoot().isActive(); }

    // The folders of the lock files as a run made them, with nothing else in
    // the place of a lock file.
    static void restoreLockFolders()
    {
        for (const QString &path : lockFiles()) {
            const QString folder = QFileInfo(path).path();
            if (::geteuid() == 0)
                (void)::chown(QFile::encodeName(folder).constData(), ::geteuid(), ::getegid());
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            if (QFileInfo(path).isDir())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
    }

    static QString launchLog()
    {
        QFile file(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1String("/launch.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Another profile of the same user: other home and XDG folders, the
    // same runtime folder.
    static QProcessEnvironment otherProfile()
    {
        const QString root = QDir::cleanPath(QDir::homePath() + QStringLiteral("/../other"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" }) {
            const QString folder = root + QLatin1Char('/') + QString::fromLatin1(name).toLower();
            QDir().mkpath(folder);
            environment.insert(QLatin1String(name), folder);
        }
        return environment;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::isIsolated());
        configureSettingsStore();
    }

    void cleanup()
    {
        for (const auto &child : m_children) {
            if (!child->isRunning())
                continue;
            child->signal(SIGCONT);
            child->process.kill();
            child->process.waitForFinished(SafetyMs);
        }
        m_children.clear();
        restoreLockFolders();
    }

    void secondStartBringsTheFirstForward_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("before");
        // A run's lock files are written once, at its start.
        QTest::addColumn<bool>("runningForAnHour");
        // Only the data folder can then be locked.
        QTest::addColumn<bool>("settingsReadOnly");
        QTest::newRow("minimized") << QStringLiteral("minimized") << QByteArray("ready visible=1 visibility=3") << false
                                   << false;
        QTest::newRow("hidden, running for an hour")
            << QStringLiteral("hidden") << QByteArray("ready visible=0 visibility=0") << true << false;
        QTest::newRow("a settings folder that may not be changed")
            << QStringLiteral("windowed") << QByteArray("ready visible=1") << false << true;
    }

    void secondStartBringsTheFirstForward()
    {
        QFETCH(QString, mode);
        QFETCH(QByteArray, before);
        QFETCH(bool, runningForAnHour);
        QFETCH(bool, settingsReadOnly);
        const QString settingsLock = lockFiles().at(1);
        if (settingsReadOnly) {
            if (!permissionsBind())
                QSKIP("the permissions of a folder do not bind this root run");
            const QString folder = QFileInfo(settingsLock).path();
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        Child &first = startFirst(mode);
        QVERIFY2(first.out.contains(before), first.out.constData());
        if (settingsReadOnly) {
            QVERIFY(!QFileInfo::exists(settingsLock));
            // The launch log says which folder is not locked.
            QVERIFY2(launchLog().contains(settingsLock + QLatin1String(": no permission to create it")),
                qPrintable(launchLog()));
        }
        if (runningForAnHour) {
            for (const QString &path : lockFiles()) {
                QFile file(path);
                QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
                QVERIFY(file.setFileTime(
                    QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
            }
        }

        Child &second = runSecondStart();
        QVERIFY(!second.isRunning());
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process.exitCode(), 0);
        QVERIFY2(!second.out.contains("window"), second.out.constData());
        QVERIFY2(second.err.contains("The running Vellora brought its window forward"), second.err.constData());
        QTRY_VERIFY_WITH_TIMEOUT(first.err.contains("InstanceServer: a second start on this profile asked for the "
                                                    "window; brought it forward"),
            SafetyMs);
        QVERIFY(first.isRunning());

        // The run's launch log was not started again: it still opens with
        // the first start's lines and has the second's after them.
        const QString log = launchLog();
        const QString header = QLatin1String("starting up; log: ")
            + QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1String("/launch.log");
        QVERIFY2(log.section(QLatin1Char('\n'), 0, 0).endsWith(header), qPrintable(log));
        QCOMPARE(log.count(QLatin1String("starting up; log:")), 1);
        QCOMPARE(log.count(QLatin1String("Storage:")), 1);
        QVERIFY2(log.contains(QLatin1String("Vellora already runs with this profile (process %1)")
                                  .arg(QString::number(first.process.processId()))),
            qPrintable(log));

        QVERIFY2(stop(first).contains("final visible=1 visibility=2"), first.out.constData());
    }

    // A first start that has taken the profile but does not listen yet (this
    // test in its role): the second start waits for it, and its window comes
    // forward once it listens.
    void secondStartWaitsForAFirstStillStarting()
    {
        QVERIFY(QDir().mkpath(QFileInfo(lockFiles().at(0)).path()));
        QLockFile taken(lockFiles().at(0));
        QVERIFY(taken.tryLock(0));
        Child &second = start("second");
        QVERIFY(QTest::qWaitFor(
            [&] { return second.err.contains("this start waits for its end or its window") || !second.isRunning(); },
            SafetyMs));
        QVERIFY2(second.isRunning(), second.err.constData());

        QWindow window;
        InstanceServer server;
        QVERIFY(server.listen(ProfileLock::serverName()));
        server.serve(&window);
        QVERIFY(QTest::qWaitFor([&] { return !second.isRunning(); }, SafetyMs));
        QCOMPARE(second.process.exitCode(), 0);
        QVERIFY2(second.err.contains("The running Vellora brought its window forward"), second.err.constData());
        QVERIFY(window.isVisible());
    }

    // A first start that holds the profile but answers nothing (stopped
    // here, hung in life): the second says so on screen and ends.
    void unansweringFirstIsReportedOnScreen()
    {
        Child &first = startFirst();
        QVERIFY2(first.out.contains("ready"), first.out.constData());
        first.signal(SIGSTOP);

        Child &second = runSecondStart();
        QVERIFY(!second.isRunning());
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process.exitCode(), ProfileInUseExitCode);
        QVERIFY2(second.out.contains("window profileInUseWindow visible=1\n"), second.out.constData());
        QVERIFY2(second.out.contains("message Vellora is already running with this profile, but it does not "
                                     "answer. Wait a moment for its window, or end the running Vellora and "
                                     "start it again.\n"),
            second.out.constData());
        QVERIFY2(second.err.contains("does not answer"), second.err.constData());

        // Once it runs again, it comes forward for the request that waited.
        first.signal(SIGCONT);
        QTRY_VERIFY_WITH_TIMEOUT(first.err.contains("asked for the window; brought it forward"), SafetyMs);
        QVERIFY2(stop(first).contains("final visible=1"), first.out.constData());
        QCOMPARE(first.process.exitCode(), 0);
    }

    // A run killed outright leaves its lock file and its socket behind.
    void killedFirstDoesNotBlockTheNext()
    {
        Child &killed = startFirst();
        QVERIFY2(killed.out.contains("ready"), killed.out.constData());
        killed.process.kill();
        QVERIFY(killed.process.waitForFinished(SafetyMs));
        for (const QString &path : lockFiles())
            QVERIFY2(QFile::exists(path), qPrintable(path));
        QVERIFY(QFile::exists(ProfileLock::serverName()));

        Child &next = startFirst();
        QVERIFY2(next.out.contains("ready") && !next.out.contains("refused"), next.out.constData());
        // It also answers in the killed run's place.
        Child &second = runSecondStart();
        QCOMPARE(second.process.exitCode(), 0);
        QVERIFY2(!second.out.contains("window"), second.out.constData());
        QTRY_VERIFY_WITH_TIMEOUT(next.err.contains("asked for the window; brought it forward"), SafetyMs);
        QVERIFY2(stop(next).contains("final visible=1"), next.out.constData());
    }

    // A lock file left by a run that was killed, in a form QLockFile cannot
    // take over by itself: the next start takes it over where the folder
    // allows; elsewhere it names the file and why, and ends.
    void lockFileThatNoRunHolds_data()
    {
        QTest::addColumn<int>("file");
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("folderMayChange");
        // What the window says of it; empty where it is taken over.
        QTest::addColumn<QString>("why");
        const int data = 0;
        const int settings = 1;
        QTest::newRow("another user's, in the reader's folder") << data << "otherUser" << true << QString();
        QTest::newRow("another user's, in that user's folder")
            << data << "otherUser" << false << QStringLiteral("belongs to another user");
        QTest::newRow("an empty folder in its place") << settings << "emptyFolder" << true << QString();
        QTest::newRow("a folder with a file in its place")
            << data << "fullFolder" << true << QStringLiteral("a folder with files in it");
        QTest::newRow("mode 000, in a folder that may change") << settings << "mode000" << true << QString();
        QTest::newRow("mode 000, in a folder that may not change")
            << data << "mode000" << false << QStringLiteral("may not be read");
    }

    void lockFileThatNoRunHolds()
    {
        QFETCH(int, file);
        QFETCH(QString, form);
        QFETCH(bool, folderMayChange);
        QFETCH(QString, why);
        if (form == QLatin1String("otherUser") && ::geteuid() != 0)
            QSKIP("giving a file to another user needs root, and this test does not run as root");
        if (!permissionsBind())
            QSKIP("the permissions of a file do not bind this root run");

        Child &killed = startFirst();
        QVERIFY2(killed.out.contains("ready"), killed.out.constData());
        killed.process.kill();
        QVERIFY(killed.process.waitForFinished(SafetyMs));
        const QString path = lockFiles().at(file);
        const QByteArray nativePath = QFile::encodeName(path);
        const QString folder = QFileInfo(path).path();
        if (form == QLatin1String("otherUser")) {
            QCOMPARE(::chown(nativePath.constData(), OtherUser, OtherUser), 0);
        } else if (form == QLatin1String("mode000")) {
            QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        } else {
            QVERIFY(QFile::remove(path));
            QVERIFY(QDir().mkdir(path));
            if (form == QLatin1String("fullFolder")) {
                QFile note(path + QLatin1String("/notes.txt"));
                QVERIFY(note.open(QIODevice::WriteOnly));
            }
        }
        if (!folderMayChange && form == QLatin1String("otherUser"))
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), OtherUser, OtherUser), 0);
        if (!folderMayChange) {
            QVERIFY(QFile::setPermissions(folder,
                QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther));
        }

        if (why.isEmpty()) {
            Child &next = startFirst();
            QVERIFY2(next.out.contains("ready") && !next.out.contains("refused"), next.err.constData());
            QVERIFY2(next.err.contains(nativePath + ": ") && next.err.contains("taken over"), next.err.constData());
            // The lock is the next run's own now.
            qint64 holder = 0;
            QString host;
            QString application;
            QVERIFY(QLockFile(path).getLockInfo(&holder, &host, &application));
            QCOMPARE(holder, next.process.processId());
            QVERIFY2(stop(next).contains("final visible=1"), next.out.constData());
            return;
        }
        Child &second = runSecondStart();
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process.exitCode(), LockFileInTheWayExitCode);
        QVERIFY2(second.out.contains("window profileInUseWindow visible=1\n"), second.out.constData());
        const QByteArray message = second.out.mid(second.out.indexOf("message "));
        QVERIFY2(message.contains(nativePath) && message.contains(why.toUtf8()), message.constData());
        QVERIFY2(!message.contains("already running"), message.constData());
        // The raw reason is in the launch log; the file stays as it was.
        QVERIFY2(launchLog().contains(path + QLatin1String(" stands in the way")), qPrintable(launchLog()));
        QVERIFY(QFileInfo(path).exists());
    }

    // A start while the run before it still quits, its caches flushing:
    // the start waits for the quit to end, then runs as the first.
    void startDuringQuitRunsOnceTheQuitEnds()
    {
        Child &quitting = startFirst(QStringLiteral("slowquit"));
        QVERIFY2(quitting.out.contains("ready"), quitting.out.constData());
        const qint64 quittingPid = quitting.process.processId();
        quitting.signal(SIGTERM);
        QVERIFY(QTest::qWaitFor([&] { return quitting.out.contains("quitting"); }, SafetyMs));

        Child &next = start("first", { QStringLiteral("windowed") });
        QVERIFY(QTest::qWaitFor(
            [&] { return next.err.contains("this start waits for its end or its window") || !next.isRunning(); },
            SafetyMs));
        QVERIFY2(next.isRunning() && !next.out.contains("ready"), next.out.constData());

        quitting.process.write("\n");
        QVERIFY(quitting.process.waitForFinished(SafetyMs));
        QCOMPARE(quitting.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(quitting.process.exitCode(), 0);
        QVERIFY(QTest::qWaitFor(
            [&] { return next.out.contains("ready") || next.out.contains("refused") || !next.isRunning(); }, SafetyMs));
        QVERIFY2(next.out.contains("ready") && !next.out.contains("refused"), next.err.constData());
        // Its launch log is its own, and says what it waited for.
        const QString log = launchLog();
        QCOMPARE(log.count(QLatin1String("starting up; log:")), 1);
        QVERIFY2(log.contains(QLatin1String("this start waited for the Vellora that held this profile (process %1)")
                                  .arg(QString::number(quittingPid))),
            qPrintable(log));
        QVERIFY2(stop(next).contains("final visible=1"), next.out.constData());
    }

    // A quit that does not end is not waited for in silence.
    void quitThatDoesNotEndIsReportedOnScreen()
    {
        Child &quitting = startFirst(QStringLiteral("slowquit"));
        QVERIFY2(quitting.out.contains("ready"), quitting.out.constData());
        quitting.signal(SIGTERM);
        QVERIFY(QTest::qWaitFor([&] { return quitting.out.contains("quitting"); }, SafetyMs));

        Child &second = runSecondStart(QProcessEnvironment::systemEnvironment(), { QStringLiteral("500") });
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process.exitCode(), ProfileInUseExitCode);
        QVERIFY2(second.out.contains("window profileInUseWindow visible=1\n"), second.out.constData());
        QVERIFY2(second.out.contains("message The Vellora running with this profile is closing, but it is taking "
                                     "long to end."),
            second.out.constData());
        QVERIFY2(second.err.contains("has neither ended nor answered within 500 ms"), second.err.constData());

        quitting.process.write("\n");
        QVERIFY(quitting.process.waitForFinished(SafetyMs));
        QCOMPARE(quitting.process.exitCode(), 0);
    }

    // Each profile's second start reaches its own first, whichever profile
    // took the runtime folder first.
    void otherProfileRunsBeside()
    {
        Child &mine = startFirst();
        QVERIFY2(mine.out.contains("ready"), mine.out.constData());
        Child &other = startFirst(QStringLiteral("windowed"), otherProfile());
        QVERIFY2(other.out.contains("ready") && !other.out.contains("refused"), other.err.constData());
        QVERIFY(mine.isRunning());

        const struct
        {
            QProcessEnvironment environment;
            Child *asked;
            Child *left;
        } starts[] = { { otherProfile(), &other, &mine }, { QProcessEnvironment::systemEnvironment(), &mine, &other } };
        const auto asks = [](const Child *child) { return child->err.count("asked for the window"); };
        for (const auto &start : starts) {
            const qsizetype asked = asks(start.asked);
            const qsizetype left = asks(start.left);
            Child &second = runSecondStart(start.environment);
            QCOMPARE(second.process.exitCode(), 0);
            QVERIFY2(!second.out.contains("window"), second.out.constData());
            QTRY_VERIFY_WITH_TIMEOUT(asks(start.asked) > asked || asks(start.left) > left, SafetyMs);
            QCOMPARE(asks(start.asked), asked + 1);
            QCOMPARE(asks(start.left), left);
        }
        QVERIFY2(stop(other).contains("final visible=1"), other.out.constData());
        QVERIFY2(stop(mine).contains("final visible=1"), mine.out.constData());
    }
};

int main(int argc, char **argv)
{
    if (!TestSupport::isIsolated()) {
        std::fprintf(stderr, "FAIL: not run in isolated folders\n");
        return 1;
    }
    if (argc > 1 && (std::strcmp(argv[1], "first") == 0 || std::strcmp(argv[1], "second") == 0)) {
        // The program meets permissions as a user does, also where this
        // test runs as root.
        const FilePermissionsBindRoot bound;
        return std::strcmp(argv[1], "first") == 0 ? runFirst(argc, argv) : runSecond(argc, argv);
    }
    // A window for the test in the role of a first start.
    QGuiApplication app(argc, argv);
    TestSecondStart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_secondstart.moc"
