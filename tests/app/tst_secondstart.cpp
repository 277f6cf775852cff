#include "app/profilelock.h"
#include "app/secondstart.h"
#include "app/startup.h"
#include "core/jsonsettingsformat.h"
#include "memorysecretstore.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// The program started twice on one profile, each start a process of its own
// (this test program in the role of the program): the second start must end
// and leave the first to run; a first that was killed must not stop the next
// start; another profile runs beside.
namespace {

// Waits on the processes' output, never on their speed: a safety net only.
constexpr int SafetyMs = 300000;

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
// "hidden" or "windowed"). It reports the window's state once its event loop
// runs and again when the run ends; a signal ends it.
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
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, window, [window] {
            std::printf("final visible=%d visibility=%d\n", int(window->isVisible()), int(window->visibility()));
            std::fflush(stdout);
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

// The program once more. Should it get as far as a window and an event loop,
// it reports the window's message and closes it.
int runSecond(char **argv)
{
    StartupHooks hooks = childHooks();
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
    Child &runSecondStart(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        Child &second = start("second", {}, environment);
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
    }

    void secondStartBringsTheFirstForward_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("before");
        // A run's lock files are written once, at its start.
        QTest::addColumn<bool>("runningForAnHour");
        QTest::newRow("minimized") << QStringLiteral("minimized") << QByteArray("ready visible=1 visibility=3")
                                   << false;
        QTest::newRow("hidden, running for an hour")
            << QStringLiteral("hidden") << QByteArray("ready visible=0 visibility=0") << true;
    }

    void secondStartBringsTheFirstForward()
    {
        QFETCH(QString, mode);
        QFETCH(QByteArray, before);
        QFETCH(bool, runningForAnHour);
        Child &first = startFirst(mode);
        QVERIFY2(first.out.contains(before), first.out.constData());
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
    if (argc > 1 && std::strcmp(argv[1], "first") == 0)
        return runFirst(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "second") == 0)
        return runSecond(argv);
    QCoreApplication app(argc, argv);
    TestSecondStart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_secondstart.moc"
