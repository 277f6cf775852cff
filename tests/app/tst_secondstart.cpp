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
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLockFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QSysInfo>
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

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// The program started twice on one profile, each start a process of its own
// (this test program in the role of the program): the second start must end
// and leave the first to run, also when only one folder can be locked; a
// first that was killed must not stop the next start, whatever lock file it
// left, and a lock file that nobody keeps locked is taken over at once; a run
// that the process table does not show (another user's, another PID
// namespace's) keeps the profile; a start during a quit says that it waits and
// runs once the quit has ended; a run out of reach is said at once; another
// profile runs beside.
namespace {

// Waits on the processes' output, never on their speed: a safety net only.
constexpr int SafetyMs = 300000;

// The owner of "another user's" files: nobody, on Debian.
constexpr uid_t OtherUser = 65534;

// What a run wrote of QML trouble: an engine error names the file and line
// it comes from; a type the module refused names no file.
QByteArrayList qmlTrouble(const QByteArray &output)
{
    static const QRegularExpression trouble(QStringLiteral(
        R"(\.(qml|js):\d+|Cannot install element|protected module|failed to load component|is not (defined|a type))"));
    QByteArrayList lines;
    for (const QByteArray &line : output.split('\n')) {
        if (trouble.match(QString::fromUtf8(line)).hasMatch())
            lines << line;
    }
    return lines;
}

QWindow *rootWindow(QQmlApplicationEngine &engine)
{
    return qobject_cast<QWindow *>(engine.rootObjects().value(0));
}

// The kernel's tables as a file system that lists its locks under its super
// block's device, not the one stat() gives its files (btrfs, where each
// subvolume has a device of its own): the profile's device is listed as
// another one.
LockFileTakeover::KernelAccess locksListedUnderAnotherDevice()
{
    LockFileTakeover::KernelAccess access;
    access.readTable = [](const QString &path) {
        QFile table(path);
        QByteArray text = table.open(QIODevice::ReadOnly) ? table.readAll() : QByteArray();
        struct stat folder;
        const QByteArray profile = QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        if (::stat(profile.constData(), &folder) != 0)
            return text;
        const auto hex = [](unsigned number) { return QByteArray::number(number, 16).rightJustified(2, '0'); };
        if (path == QLatin1String("/proc/locks"))
            return text.replace(' ' + hex(major(folder.st_dev)) + ':' + hex(minor(folder.st_dev)) + ':', " 00:99:");
        return text.replace(
            ' ' + QByteArray::number(major(folder.st_dev)) + ':' + QByteArray::number(minor(folder.st_dev)) + ' ',
            " 0:153 ");
    };
    return access;
}

// File locks refused on the profile's folders, as on a network home without
// its lock manager; the test's temporary folder, with the stand-ins, is local.
LockFileTakeover::KernelAccess locksRefusedOnTheProfile()
{
    const auto local = [](int fd) {
        const QString path = QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
        return path.startsWith(QDir::tempPath() + QLatin1Char('/'));
    };
    LockFileTakeover::KernelAccess access;
    access.fileLock = [local](int fd, int operation) {
        if (local(fd))
            return ::flock(fd, operation);
        errno = ENOLCK;
        return -1;
    };
    access.recordLock = [local](int fd, int command, struct flock *lock) {
        if (local(fd))
            return ::fcntl(fd, command, lock);
        errno = ENOLCK;
        return -1;
    };
    return access;
}

// The kernel's list of locks read without the file locks on it, as a read in
// pieces can miss a line while other locks come and go.
LockFileTakeover::KernelAccess fileLocksUnlisted()
{
    LockFileTakeover::KernelAccess access;
    access.readTable = [](const QString &path) {
        QFile table(path);
        QByteArrayList lines = (table.open(QIODevice::ReadOnly) ? table.readAll() : QByteArray()).split('\n');
        if (path == QLatin1String("/proc/locks"))
            lines.removeIf([](const QByteArray &line) { return line.contains(" FLOCK "); });
        return lines.join('\n');
    };
    return access;
}

StartupHooks childHooks()
{
    StartupHooks hooks;
    if (qEnvironmentVariableIsSet("TST_LOCKS_UNLISTED"))
        hooks.lockKernelAccess = fileLocksUnlisted();
    if (qEnvironmentVariableIsSet("TST_LOCKS_UNDER_ANOTHER_DEVICE"))
        hooks.lockKernelAccess = locksListedUnderAnotherDevice();
    if (qEnvironmentVariableIsSet("TST_LOCKS_REFUSED"))
        hooks.lockKernelAccess = locksRefusedOnTheProfile();
    const auto vault = std::make_shared<MemorySecretStore::Vault>();
    hooks.secretStoreFactory = [vault](QObject *parent) { return new MemorySecretStore(vault, parent); };
    hooks.proxyLookup = [](const QNetworkProxyQuery &) { return QList<QNetworkProxy>(); };
    hooks.waitShown = [](QQmlApplicationEngine &engine) {
        QWindow *window = qobject_cast<QWindow *>(engine.rootObjects().value(0));
        std::printf("waiting visible=%d message %s\n", window && window->isVisible(),
            window ? qPrintable(window->property("message").toString()) : "");
        std::fflush(stdout);
    };
    return hooks;
}

// One line from the input, read past stdio's buffer so that a notifier on
// the descriptor sees the next.
QByteArray readInputLine()
{
    QByteArray line;
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

// The program, its window put away as the argument says ("minimized",
// "hidden" or "windowed"; "slowquit" is windowed, and its quit waits for a
// line on its input; "busyquit" is windowed, and a line on its input makes it
// busy until the next line, at which it quits; "asroot" is windowed and keeps
// root's powers). Arguments after the mode are the program's own (Qt's). It
// reports the window's state once its event loop runs and again when the run
// ends; a signal ends it.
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
        // A run that is busy for a moment, its requests left waiting, and
        // that the reader quits meanwhile.
        if (mode == "busyquit") {
            auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, window);
            QObject::connect(input, &QSocketNotifier::activated, window, [input] {
                input->setEnabled(false);
                (void)readInputLine();
                std::printf("busy\n");
                std::fflush(stdout);
                (void)readInputLine();
                QCoreApplication::quit();
            });
        }
        QTimer::singleShot(0, window, [window] {
            std::printf("ready visible=%d visibility=%d platform=%s\n", int(window->isVisible()),
                int(window->visibility()), qPrintable(QGuiApplication::platformName()));
            std::fflush(stdout);
        });
        QTimer::singleShot(SafetyMs, window, [] { QCoreApplication::exit(3); });
    };
    std::vector<char *> arguments { argv[0] };
    for (int i = 3; i < argc; ++i)
        arguments.push_back(argv[i]);
    int childArgc = int(arguments.size());
    arguments.push_back(nullptr);
    return runVellora(childArgc, arguments.data(), hooks);
}

// The program once more, waiting for a quit up to the milliseconds of the
// argument, if any ("asroot": keeping root's powers). Should it get as far as a window and an event loop, it
// reports the window's message and closes it.
int runSecond(int argc, char **argv)
{
    StartupHooks hooks = childHooks();
    if (argc > 2 && std::strcmp(argv[2], "asroot") != 0)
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

// The folder that holds the test's HOME and XDG folders.
QString testRoot()
{
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.."));
}

// The folder of the program's stand-in locks, as the program takes it in
// test mode: in the test's own temporary folder.
QString standInFolder()
{
    return QDir::tempPath() + QStringLiteral("/vellora-%1").arg(::geteuid());
}

// This test program and its library where another user may run them: the
// build may lie in a folder only its owner may enter (a checkout in root's
// home). Empty where they cannot be put there.
QString programForOtherUser()
{
    static const QString program = [] {
        Dl_info library {};
        if (::dladdr(reinterpret_cast<void *>(&runVellora), &library) == 0 || !library.dli_fname)
            return QString();
        const QString folder = testRoot() + QStringLiteral("/bin");
        const QString copy = folder + QLatin1Char('/') + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(testRoot()).constData(), 0711) != 0)
            return QString();
        for (const QString &from : { QCoreApplication::applicationFilePath(), QFile::decodeName(library.dli_fname) }) {
            const QString to = folder + QLatin1Char('/') + QFileInfo(from).fileName();
            // A link where the file system allows it: the library is large.
            if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0
                && !QFile::copy(from, to))
                return QString();
            (void)::chmod(QFile::encodeName(to).constData(), 0755);
        }
        return copy;
    }();
    return program;
}

// One child process with everything it wrote.
struct Child
{
    QProcess process;
    QByteArray out;
    QByteArray err;

    // wrapper: a program that runs this one (unshare), with its arguments.
    Child(const char *role, const QStringList &more, const QProcessEnvironment &environment,
        const QStringList &wrapper = {}, const std::function<void()> &modifier = {})
    {
        QObject::connect(
            &process, &QProcess::readyReadStandardOutput, &process, [this] { out += process.readAllStandardOutput(); });
        QObject::connect(
            &process, &QProcess::readyReadStandardError, &process, [this] { err += process.readAllStandardError(); });
        // A modifier makes the child another user's.
        QString program = QCoreApplication::applicationFilePath();
        QProcessEnvironment childEnvironment = environment;
        if (modifier && !programForOtherUser().isEmpty()) {
            program = programForOtherUser();
            childEnvironment.insert(QStringLiteral("LD_LIBRARY_PATH"), QFileInfo(program).path());
        }
        process.setProcessEnvironment(childEnvironment);
        if (modifier)
            process.setChildProcessModifier(modifier);
        QStringList arguments = wrapper + QStringList { program, QLatin1String(role) } + more;
        process.start(arguments.takeFirst(), arguments);
    }

    bool isRunning() const { return process.state() != QProcess::NotRunning; }
    // Whether it reported its window up, as a run does once its event loop
    // runs: a line of its own, never a word in a window's message.
    bool isUp() const { return out.startsWith("ready ") || out.contains("\nready "); }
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
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
        const QStringList &wrapper = {}, const std::function<void()> &modifier = {})
    {
        m_children.push_back(std::make_unique<Child>(role, more, environment, wrapper, modifier));
        return *m_children.back();
    }

    // A first start that has reached its event loop with its window up.
    Child &startFirst(const QString &mode = QStringLiteral("windowed"),
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
        const QStringList &wrapper = {})
    {
        Child &first = start("first", { mode }, environment, wrapper);
        // The caller checks what it reported.
        (void)QTest::qWaitFor(
            [&] { return first.isUp() || first.out.contains("refused") || !first.isRunning(); }, SafetyMs);
        return first;
    }

    // The second start, run to its end.
    Child &runSecondStart(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
        const QStringList &more = {}, const QStringList &wrapper = {}, const std::function<void()> &modifier = {})
    {
        Child &second = start("second", more, environment, wrapper, modifier);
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

    // The token files beside the lock files.
    static QStringList tokenFiles()
    {
        QStringList files = lockFiles();
        for (QString &path : files)
            path = path.chopped(4) + QLatin1String("id");
        return files;
    }

    static QByteArray contentOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A copy of this profile's folders under a home of its own, as a reader
    // makes one to keep a second profile, without the files named: the
    // environment of its starts.
    static QProcessEnvironment copyOfTheProfile(const QString &name, const QStringList &leftOut)
    {
        const QString home = testRoot() + QLatin1Char('/') + name;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        // In test mode the profile's folders lie in the home.
        if (!QDir().mkpath(home)
            || QProcess::execute(
                   QStringLiteral("cp"), { QStringLiteral("-a"), QDir::homePath() + QStringLiteral("/.qttest"), home })
                != 0)
            return QProcessEnvironment();
        for (const QString &path : lockFiles() + tokenFiles()) {
            if (leftOut.contains(QFileInfo(path).suffix()))
                QFile::remove(home + path.mid(QDir::homePath().size()));
        }
        return environment;
    }

    // Whether a file the program may not read or change stays so for it:
    // as root, the program lowers its capabilities.
    static bool permissionsBind() { return ::geteuid() != 0 || FilePermissionsBindRoot().isActive(); }

    // The folders of the lock files as a run made them, with nothing else in
    // the place of a lock file, and no token files yet.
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
        for (const QString &path : tokenFiles())
            QFile::remove(path);
    }

    // The folders of the lock files, which a run can or cannot lock in.
    static void setLockFoldersWritable(bool writable)
    {
        for (const QString &path : lockFiles()) {
            const QString folder = QFileInfo(path).path();
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QFile::setPermissions(folder,
                QFileDevice::ReadOwner | QFileDevice::ExeOwner
                    | (writable ? QFileDevice::WriteOwner : QFileDevice::Permissions())));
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

    // Gives the profile's folders and everything in them to a user.
    static void giveProfileTo(uid_t user)
    {
        for (const char *name : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" }) {
            const QString folder = qEnvironmentVariable(name);
            (void)::lchown(QFile::encodeName(folder).constData(), user, user);
            QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                QDirIterator::Subdirectories);
            while (it.hasNext())
                (void)::lchown(QFile::encodeName(it.next()).constData(), user, user);
        }
    }

    // The plain user's profile, and a runtime folder of her own: the
    // environment of her starts.
    static QProcessEnvironment plainUsersProfile()
    {
        const QString runtime = testRoot() + QStringLiteral("/runtime-user");
        QDir().mkpath(runtime);
        (void)::chmod(QFile::encodeName(runtime).constData(), 0700);
        (void)::chown(QFile::encodeName(runtime).constData(), OtherUser, OtherUser);
        (void)::chmod(QFile::encodeName(testRoot()).constData(), 0711);
        giveProfileTo(OtherUser);
        QProcessEnvironment user = QProcessEnvironment::systemEnvironment();
        user.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        return user;
    }

    // Whether a child started as the plain user got to run this program.
    static bool otherUserRuns(const Child &child)
    {
        return child.process.error() != QProcess::FailedToStart && child.process.exitCode() != 126;
    }

    static void asPlainUser()
    {
        if (::setgroups(0, nullptr) != 0 || ::setgid(OtherUser) != 0 || ::setuid(OtherUser) != 0)
            ::_exit(126);
    }

    // The process that unshare forked into its namespace, as this test sees it.
    static pid_t forkedBy(const Child &wrapper)
    {
        const qint64 pid = wrapper.process.processId();
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
        return children.open(QIODevice::ReadOnly) ? pid_t(children.readAll().trimmed().toLongLong()) : 0;
    }

    // The process that a lock file names, 0 where it names none.
    static qint64 holderOf(const QString &path)
    {
        qint64 pid = 0;
        QString host;
        QString application;
        return QLockFile(path).getLockInfo(&pid, &host, &application) ? pid : 0;
    }

    // Connections that wait at the socket of the profile's run, or that it
    // took: each lists the address the run's socket was made at (in the
    // runtime folder, before it was renamed into place) beside the listener.
    static qsizetype connectionsToTheRun()
    {
        QFile table(QStringLiteral("/proc/net/unix"));
        if (!table.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray folder = QFile::encodeName(QFileInfo(ProfileLock::serverName()).path()) + '/';
        qsizetype lines = 0;
        for (const QByteArray &line : table.readAll().split('\n'))
            lines += line.contains(' ' + folder) ? 1 : 0;
        return lines - 1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::isIsolated());
        // The stand-in folder this test changes is its own, never the one of
        // the user's running program.
        QVERIFY2(standInFolder().startsWith(testRoot() + QLatin1Char('/')), qPrintable(standInFolder()));
        configureSettingsStore();
    }

    void cleanup()
    {
        for (const auto &child : m_children) {
            if (child->isRunning()) {
                child->signal(SIGCONT);
                child->process.kill();
                child->process.waitForFinished(SafetyMs);
            }
            child->err += child->process.readAllStandardError();
        }
        // Every run, a start that waited as much as any other, came up whole.
        QByteArrayList trouble;
        for (const auto &child : m_children)
            trouble += qmlTrouble(child->err);
        m_children.clear();
        if (::geteuid() == 0)
            giveProfileTo(::geteuid());
        restoreLockFolders();
        QVERIFY2(trouble.isEmpty(), trouble.join('\n').constData());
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
        // Its stand-in locks lie in the test's own folder.
        QCOMPARE(QDir(standInFolder()).entryList({ QStringLiteral("*.lock") }, QDir::Files).size(), 2);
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
            qPrintable(log.right(900)));

        QVERIFY2(stop(first).contains("final visible=1 visibility=2"), first.out.constData());
    }

    // A first start that has taken the profile but does not listen yet (this
    // test in its role): the second start waits for it, saying so, and its
    // window comes forward once it listens.
    void secondStartWaitsForAFirstStillStarting()
    {
        // Both folders, as every start makes them before it looks.
        for (const QString &path : lockFiles())
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QLockFile taken(lockFiles().at(0));
        QVERIFY(taken.tryLock(0));
        Child &second = start("second");
        QVERIFY(QTest::qWaitFor(
            [&] { return second.err.contains("this start waits for its end or its window") || !second.isRunning(); },
            SafetyMs));
        QVERIFY2(second.isRunning(), second.err.constData());
        // After a moment it says what it waits for: an answer, not a quit,
        // which the run has not said it makes.
        QVERIFY(QTest::qWaitFor([&] { return second.out.contains("waiting") || !second.isRunning(); }, SafetyMs));
        QVERIFY2(second.out.contains("waiting visible=1 message Waiting for the Vellora already running with this "
                                     "profile to answer"),
            second.out.constData());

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
        QVERIFY2(first.isUp(), first.out.constData());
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
        QVERIFY2(killed.isUp(), killed.out.constData());
        killed.process.kill();
        QVERIFY(killed.process.waitForFinished(SafetyMs));
        for (const QString &path : lockFiles())
            QVERIFY2(QFile::exists(path), qPrintable(path));
        QVERIFY(QFile::exists(ProfileLock::serverName()));

        Child &next = startFirst();
        QVERIFY2(next.isUp() && !next.out.contains("refused"), next.out.constData());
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
        QVERIFY2(killed.isUp(), killed.out.constData());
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
            QVERIFY2(next.isUp() && !next.out.contains("refused"), next.err.constData());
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
    void startDuringQuitRunsOnceTheQuitEnds_data()
    {
        QTest::addColumn<QString>("hostName");
        QTest::newRow("on the same host name") << QString();
        // A DHCP lease or a rename: the machine stays the same.
        QTest::newRow("after the host name changed") << QStringLiteral("renamed-meanwhile");
    }

    void startDuringQuitRunsOnceTheQuitEnds()
    {
        QFETCH(QString, hostName);
        // A host name of its own for the start, in a namespace of its own.
        QStringList renamed;
        if (!hostName.isEmpty()) {
            renamed = { QStringLiteral("unshare"), QStringLiteral("--uts"), QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("hostname %1 && exec \"$0\" \"$@\"").arg(hostName) };
            QProcess probe;
            probe.start(renamed.first(), renamed.mid(1) + QStringList { QStringLiteral("true") });
            if (!probe.waitForFinished(SafetyMs) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
                QSKIP("no UTS namespace can be made here");
        }
        Child &quitting = startFirst(QStringLiteral("slowquit"));
        QVERIFY2(quitting.isUp(), quitting.out.constData());
        const qint64 quittingPid = quitting.process.processId();
        quitting.signal(SIGTERM);
        QVERIFY(QTest::qWaitFor([&] { return quitting.out.contains("quitting"); }, SafetyMs));

        // With an argument of Qt's, which the run that follows the wait
        // still takes: the platform it names, not the one of its environment.
        QProcessEnvironment minimal = QProcessEnvironment::systemEnvironment();
        minimal.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal"));
        Child &next = start("first",
            { QStringLiteral("windowed"), QStringLiteral("-platform"), QStringLiteral("offscreen") }, minimal, renamed);
        QVERIFY(QTest::qWaitFor(
            [&] { return next.err.contains("this start waits for its end or its window") || !next.isRunning(); },
            SafetyMs));
        QVERIFY2(next.isRunning() && !next.isUp(), next.out.constData());
        // After a moment it says on screen what it waits for.
        QVERIFY(QTest::qWaitFor([&] { return next.out.contains("waiting") || !next.isRunning(); }, SafetyMs));
        QVERIFY2(next.out.contains("waiting visible=1 message Waiting for the Vellora that used this profile to "
                                   "finish closing."),
            next.out.constData());

        quitting.process.write("\n");
        QVERIFY(quitting.process.waitForFinished(SafetyMs));
        QCOMPARE(quitting.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(quitting.process.exitCode(), 0);
        QVERIFY(QTest::qWaitFor(
            [&] { return next.isUp() || next.out.contains("refused") || !next.isRunning(); }, SafetyMs));
        QVERIFY2(next.isUp() && !next.out.contains("refused"), next.err.constData());
        QVERIFY2(next.out.contains("platform=offscreen"), next.out.constData());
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
        QVERIFY2(quitting.isUp(), quitting.out.constData());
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

    // A run started with sudo -E on a plain user's profile (HOME kept): her
    // own start sees neither its process nor its socket, and must not run
    // beside it, nor take its lock for the next start to take over again.
    void rootRunKeepsAUsersStartOut_data()
    {
        QTest::addColumn<int>("rootUmask");
        // Where the kernel lists the locks of the profile's files under
        // another device than stat() gives them (btrfs).
        QTest::addColumn<bool>("listedUnderAnotherDevice");
        // Her home reached through a link (/home -> /var/home), and her
        // profile's folders made by an earlier run with sudo on a new
        // account, so that her start may not enter the folders above them:
        // it cannot resolve them as root's run does.
        QTest::addColumn<bool>("foldersRootsThroughALink");
        QTest::newRow("lock files the user may read") << 022 << false << false;
        // A strict umask, which sudo may keep: her start cannot open them.
        QTest::newRow("lock files only root may read") << 077 << false << false;
        QTest::newRow("lock files only root may read, on btrfs") << 077 << true << false;
        QTest::newRow("her folders root's, her home reached through a link") << 077 << false << true;
    }

    void rootRunKeepsAUsersStartOut()
    {
        QFETCH(int, rootUmask);
        QFETCH(bool, listedUnderAnotherDevice);
        QFETCH(bool, foldersRootsThroughALink);
        if (::geteuid() != 0)
            QSKIP("a run as root beside a start as another user needs root, and this test does not run as root");
        QProcessEnvironment user = plainUsersProfile();
        if (listedUnderAnotherDevice)
            user.insert(QStringLiteral("TST_LOCKS_UNDER_ANOTHER_DEVICE"), QStringLiteral("1"));
        QProcessEnvironment root = QProcessEnvironment::systemEnvironment();
        const mode_t umaskBefore = ::umask(mode_t(rootUmask));
        auto umaskBack = qScopeGuard([umaskBefore] { ::umask(umaskBefore); });
        if (foldersRootsThroughALink) {
            const QString link = testRoot() + QStringLiteral("/linked");
            QVERIFY(QFile::link(testRoot(), link) || QFileInfo(link).isSymLink());
            for (QProcessEnvironment *environment : { &user, &root }) {
                for (const char *name : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" }) {
                    const QString folder = environment->value(QLatin1String(name));
                    QVERIFY(folder.startsWith(testRoot() + QLatin1Char('/')));
                    environment->insert(QLatin1String(name), link + folder.mid(testRoot().size()));
                }
            }
            // As on a new account: the folders above them too.
            for (const QString &path : lockFiles())
                QVERIFY(QDir(QFileInfo(QFileInfo(path).path()).path()).removeRecursively());
            // The earlier run makes her folders, as root's, that only root
            // may enter.
            Child &earlier = startFirst(QStringLiteral("asroot"), root);
            QVERIFY2(earlier.isUp(), earlier.err.constData());
            QVERIFY2(stop(earlier).contains("final visible=1"), earlier.out.constData());
            QVERIFY(!QFileInfo(QFileInfo(lockFiles().at(0)).path()).permission(QFileDevice::ExeOther));
        }
        Child &first = startFirst(QStringLiteral("asroot"), root);
        ::umask(umaskBefore);
        umaskBack.dismiss();
        QVERIFY2(first.isUp() && !first.out.contains("refused"), first.err.constData());
        const qint64 firstPid = first.process.processId();
        for (const QString &path : lockFiles())
            QCOMPARE(bool(QFileInfo(path).permissions() & QFileDevice::ReadOther), rootUmask == 022);
        // The second start, then a third, as the reader herself.
        for (int start = 0; start < 2; ++start) {
            Child &second = runSecondStart(user, {}, {}, asPlainUser);
            if (!otherUserRuns(second))
                QSKIP("another user may not run this test program here, nor a copy of it");
            QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(second.process.exitCode(), ProfileInUseExitCode);
            QVERIFY2(second.out.contains("window profileInUseWindow visible=1\n"), second.out.constData());
            const QByteArray message = second.out.mid(second.out.indexOf("message "));
            QVERIFY2(message.contains("runs as the user root (process " + QByteArray::number(firstPid) + ")"),
                message.constData());
            QVERIFY2(!second.err.contains("taken over") && !second.err.contains("waits for its end"),
                second.err.constData());
        }
        for (const QString &path : lockFiles())
            QCOMPARE(holderOf(path), firstPid);
        QVERIFY2(stop(first).contains("final visible=1"), first.out.constData());
    }

    // A run with sudo on her profile leaves its marks of a run that serves
    // its window behind, root's. Her later run serves its window all the
    // same: a start that cannot reach it says so at once, and does not wait
    // for it as for one that closes.
    void runAfterARunWithSudoIsToldServing()
    {
        if (::geteuid() != 0)
            QSKIP("a run as root before a run as another user needs root, and this test does not run as root");
        const QProcessEnvironment user = plainUsersProfile();
        const mode_t umaskBefore = ::umask(077);
        Child &withSudo = startFirst(QStringLiteral("asroot"));
        ::umask(umaskBefore);
        QVERIFY2(withSudo.isUp(), withSudo.err.constData());
        QVERIFY2(stop(withSudo).contains("final visible=1"), withSudo.out.constData());
        // She gives her folders back to herself, as the window told her to.
        giveProfileTo(OtherUser);

        Child &hers = start("first", { QStringLiteral("windowed") }, user, {}, asPlainUser);
        QVERIFY(QTest::qWaitFor([&] { return hers.isUp() || !hers.isRunning(); }, SafetyMs));
        if (!otherUserRuns(hers))
            QSKIP("another user may not run this test program here, nor a copy of it");
        QVERIFY2(hers.isUp(), hers.err.constData());

        // Her start in a shell without a login session: another runtime folder.
        QProcessEnvironment elsewhere = user;
        const QString runtime = testRoot() + QStringLiteral("/runtime-user-other");
        QVERIFY(QDir().mkpath(runtime));
        QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
        QCOMPARE(::chown(QFile::encodeName(runtime).constData(), OtherUser, OtherUser), 0);
        elsewhere.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        Child &second = runSecondStart(elsewhere, { QStringLiteral("500") }, {}, asPlainUser);
        QCOMPARE(second.process.exitCode(), ProfileInUseExitCode);
        const QByteArray message = second.out.mid(second.out.indexOf("message "));
        QVERIFY2(message.contains("on this computer (process " + QByteArray::number(hers.process.processId())
                     + "), but this start cannot reach it to bring its window forward")
                && !message.contains("closing"),
            message.constData());
        QVERIFY2(stop(hers).contains("final visible=1"), hers.out.constData());
    }

    // The mirror: her own run is up, and a start with sudo -E (HOME and the
    // runtime folder kept) meets it. That start is the one of another user,
    // and says so of itself.
    void startAsRootBesideHerRunSaysSoOfItself()
    {
        if (::geteuid() != 0)
            QSKIP("a run as another user beside a start as root needs root, and this test does not run as root");
        const QProcessEnvironment user = plainUsersProfile();
        Child &hers = start("first", { QStringLiteral("windowed") }, user, {}, asPlainUser);
        QVERIFY(QTest::qWaitFor([&] { return hers.isUp() || !hers.isRunning(); }, SafetyMs));
        if (!otherUserRuns(hers))
            QSKIP("another user may not run this test program here, nor a copy of it");
        QVERIFY2(hers.isUp(), hers.err.constData());

        // With root's powers, as sudo gives them.
        Child &asRoot = runSecondStart(user, { QStringLiteral("asroot") });
        QVERIFY2(asRoot.process.exitCode() == ProfileInUseExitCode, asRoot.err.constData());
        QVERIFY2(asRoot.out.contains("window profileInUseWindow visible=1\n"), asRoot.out.constData());
        const QByteArray message = asRoot.out.mid(asRoot.out.indexOf("message "));
        const QByteArray her
            = ::getpwuid(OtherUser) ? QByteArray(::getpwuid(OtherUser)->pw_name) : QByteArray::number(OtherUser);
        QVERIFY2(message.contains("cannot start as the user root: this profile belongs to the user " + her
                     + ", whose Vellora (process " + QByteArray::number(hers.process.processId()) + ")"),
            message.constData());
        QVERIFY2(!message.contains("sudo") || message.contains("without sudo"), message.constData());
        QVERIFY2(
            !asRoot.err.contains("taken over") && !asRoot.err.contains("waits for its end"), asRoot.err.constData());
        QVERIFY(hers.isRunning());
        QVERIFY2(stop(hers).contains("final visible=1"), hers.out.constData());
    }

    // A run in another PID namespace that shares the profile's folders (a
    // sandbox, a development container): the process its lock names is
    // another one, or none, outside; each side reaches the other's window.
    void runInAnotherPidNamespaceKeepsTheProfile_data()
    {
        QTest::addColumn<bool>("firstInside");
        QTest::newRow("the first in the namespace, where it is process 1") << true;
        QTest::newRow("the second in the namespace") << false;
    }

    void runInAnotherPidNamespaceKeepsTheProfile()
    {
        QFETCH(bool, firstInside);
        const QStringList unshare { QStringLiteral("unshare"), QStringLiteral("--pid"), QStringLiteral("--fork"),
            QStringLiteral("--kill-child=SIGKILL") };
        QProcess probe;
        probe.start(unshare.first(), unshare.mid(1) + QStringList { QStringLiteral("true") });
        if (!probe.waitForFinished(SafetyMs) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            QSKIP(qPrintable(QStringLiteral("no PID namespace can be made here: ")
                + QString::fromLocal8Bit(probe.readAllStandardError()).trimmed() + probe.errorString()));

        Child &first = startFirst(QStringLiteral("windowed"), QProcessEnvironment::systemEnvironment(),
            firstInside ? unshare : QStringList());
        QVERIFY2(first.isUp() && !first.out.contains("refused"), first.err.constData());
        const pid_t firstPid = firstInside ? forkedBy(first) : pid_t(first.process.processId());
        QVERIFY(firstPid > 0);
        if (firstInside)
            QCOMPARE(holderOf(lockFiles().at(0)), 1);

        for (int start = 0; start < 2; ++start) {
            Child &second
                = runSecondStart(QProcessEnvironment::systemEnvironment(), {}, firstInside ? QStringList() : unshare);
            QCOMPARE(second.process.exitCode(), 0);
            QVERIFY2(!second.out.contains("window"), second.out.constData());
            QVERIFY2(second.err.contains("The running Vellora brought its window forward"), second.err.constData());
        }
        QTRY_COMPARE_WITH_TIMEOUT(first.err.count("asked for the window; brought it forward"), 2, SafetyMs);
        QVERIFY(first.isRunning());

        ::kill(firstPid, SIGTERM);
        QVERIFY(first.process.waitForFinished(SafetyMs));
        QTRY_VERIFY_WITH_TIMEOUT(first.out.contains("final visible=1"), SafetyMs);
    }

    // A run that does not answer for a moment, and that the reader quits
    // meanwhile: the start that asked it waits for the quit and then runs.
    void startDuringABusyRunThatQuitsRunsOnceItEnds()
    {
        Child &busy = startFirst(QStringLiteral("busyquit"));
        QVERIFY2(busy.isUp(), busy.out.constData());
        QCOMPARE(connectionsToTheRun(), 0);
        busy.process.write("\n");
        QVERIFY(QTest::qWaitFor([&] { return busy.out.contains("busy") || !busy.isRunning(); }, SafetyMs));

        Child &next = start("first", { QStringLiteral("windowed") });
        // Its request waits at the busy run's socket.
        QVERIFY(QTest::qWaitFor([&] { return connectionsToTheRun() > 0 || !next.isRunning(); }, SafetyMs));
        QVERIFY2(next.isRunning(), next.err.constData());
        busy.process.write("\n");
        QVERIFY(busy.process.waitForFinished(SafetyMs));
        QCOMPARE(busy.process.exitCode(), 0);
        QVERIFY2(!busy.err.contains("brought it forward"), busy.err.constData());

        QVERIFY(QTest::qWaitFor(
            [&] { return next.isUp() || next.out.contains("refused") || !next.isRunning(); }, SafetyMs));
        QVERIFY2(next.isUp() && !next.out.contains("refused"), next.err.constData());
        QVERIFY2(next.err.contains("and it no longer listens"), next.err.constData());
        QVERIFY2(stop(next).contains("final visible=1"), next.out.constData());
    }

    // A lock file that the old judge could not tell, by its text or its age,
    // from one a run holds: nobody keeps it locked, so the next start takes
    // it over at once. The time each start takes is logged, not judged.
    void lockFileNobodyKeepsLockedIsTakenOverAtOnce_data()
    {
        QTest::addColumn<QString>("form");
        // What the others are measured against.
        QTest::newRow("as a killed run left it") << QStringLiteral("asLeft");
        QTest::newRow("an empty lock file just made") << QStringLiteral("empty");
        QTest::newRow("a link to a lock file changed just now") << QStringLiteral("link");
        QTest::newRow("naming a live unrelated process named vellora") << QStringLiteral("liveVellora");
        QTest::newRow("naming process 1, as a namespaced run killed") << QStringLiteral("processOne");
    }

    void lockFileNobodyKeepsLockedIsTakenOverAtOnce()
    {
        QFETCH(QString, form);
        Child &killed = startFirst();
        QVERIFY2(killed.isUp(), killed.out.constData());
        killed.process.kill();
        QVERIFY(killed.process.waitForFinished(SafetyMs));
        const QString path = lockFiles().at(0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = file.readAll().split('\n');
        file.close();
        QVERIFY(lines.size() >= 3);
        const auto rewrite = [&](const QString &at) {
            QFile target(at);
            return target.open(QIODevice::WriteOnly | QIODevice::Truncate) && target.write(lines.join('\n')) >= 0;
        };
        // Ended with the test, whatever its end.
        QProcess unrelated;
        if (form == QLatin1String("empty")) {
            lines.clear();
            QVERIFY(rewrite(path));
        } else if (form == QLatin1String("link")) {
            const QString target = QFileInfo(path).path() + QStringLiteral("/elsewhere.lock");
            QVERIFY(QFile::remove(path));
            lines = { "not a lock's text" };
            QVERIFY(rewrite(target));
            QVERIFY(QFile::link(target, path));
        } else if (form == QLatin1String("liveVellora")) {
            const QString program = testRoot() + QStringLiteral("/bin/vellora");
            QVERIFY(QDir().mkpath(QFileInfo(program).path()));
            QFile::remove(program);
            QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), program));
            unrelated.start(program, { QStringLiteral("600") });
            QVERIFY(unrelated.waitForStarted(SafetyMs));
            lines[0] = QByteArray::number(unrelated.processId());
            lines[1] = "vellora";
            QVERIFY(rewrite(path));
        } else if (form == QLatin1String("processOne")) {
            lines[0] = "1";
            QVERIFY(rewrite(path));
        }

        QElapsedTimer clock;
        clock.start();
        Child &next = startFirst();
        const qint64 tookMs = clock.elapsed();
        QVERIFY2(next.isUp() && !next.out.contains("refused"), next.err.constData());
        QVERIFY2(!next.err.contains("waits for its end"), next.err.constData());
        QCOMPARE(holderOf(path), next.process.processId());
        qInfo("%s: the start was up after %lld ms", QTest::currentDataTag(), static_cast<long long>(tookMs));
        if (unrelated.processId() > 0) {
            QCOMPARE(unrelated.state(), QProcess::Running);
            unrelated.kill();
            QVERIFY(unrelated.waitForFinished(SafetyMs));
        }
        QVERIFY2(stop(next).contains("final visible=1"), next.out.constData());
    }

    // A run that holds the profile where this start can never reach it: it
    // is said at once, with what is true of it, and nothing is waited for.
    void holderOutOfReachIsSaidAtOnce_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("another machine, over a shared folder")
            << QStringLiteral("otherMachine") << QByteArray("on the computer far-away (process 4242)");
        QTest::newRow("a socket path too long") << QStringLiteral("longPath") << QByteArray("too long");
        // A run that is up and serves its window, where this start does not
        // look for it: it is no run that closes.
        QTest::newRow("another runtime folder, as a shell without a login session has")
            << QStringLiteral("otherRuntime") << QByteArray("start cannot reach it to bring its window forward");
        QTest::newRow("its socket removed")
            << QStringLiteral("socketRemoved") << QByteArray("start cannot reach it to bring its window forward");
    }

    void holderOutOfReachIsSaidAtOnce()
    {
        QFETCH(QString, where);
        QFETCH(QByteArray, said);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // This test holds the lock in the other machine's place.
        std::unique_ptr<QLockFile> farLock;
        Child *first = nullptr;
        if (where == QLatin1String("otherMachine")) {
            QVERIFY(QDir().mkpath(QFileInfo(lockFiles().at(0)).path()));
            farLock = std::make_unique<QLockFile>(lockFiles().at(0));
            QVERIFY(farLock->tryLock(0));
            QFile file(lockFiles().at(0));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QList<QByteArray> lines = file.readAll().split('\n');
            QVERIFY(lines.size() >= 3);
            lines[0] = "4242";
            lines[2] = "far-away";
            // The machine's and the boot's ids, where the text has them.
            for (qsizetype i = 3; i < lines.size(); ++i)
                lines[i] = lines[i].isEmpty() ? lines[i] : QByteArray("0123456789abcdef");
            QVERIFY(file.resize(0));
            QVERIFY(file.write(lines.join('\n')) > 0);
        } else if (where != QLatin1String("longPath")) {
            first = &startFirst();
            QVERIFY2(first->isUp(), first->err.constData());
            said
                = "on this computer (process " + QByteArray::number(first->process.processId()) + "), but this " + said;
            if (where == QLatin1String("socketRemoved")) {
                QVERIFY(QFile::remove(ProfileLock::serverName()));
            } else {
                const QString runtime = testRoot() + QStringLiteral("/runtime-other");
                QVERIFY(QDir().mkpath(runtime));
                QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
                environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
            }
        } else {
            const QString runtime = testRoot() + QStringLiteral("/runtime/") + QString(80, QLatin1Char('r'));
            QVERIFY(QDir().mkpath(runtime));
            QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
            first = &startFirst(QStringLiteral("windowed"), environment);
            QVERIFY2(first->isUp(), first->err.constData());
            QVERIFY2(first->err.contains("cannot listen on"), first->err.constData());
            said = "process " + QByteArray::number(first->process.processId())
                + " on this computer, which this "
                  "start cannot reach (the path of "
                  "its connection would be too long)";
        }

        QElapsedTimer clock;
        clock.start();
        Child &second = runSecondStart(environment);
        qInfo("%s: the start said so after %lld ms", QTest::currentDataTag(), static_cast<long long>(clock.elapsed()));
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process.exitCode(), ProfileInUseExitCode);
        QVERIFY2(second.out.contains("window profileInUseWindow visible=1\n"), second.out.constData());
        const QByteArray message = second.out.mid(second.out.indexOf("message "));
        QVERIFY2(message.contains(said) && !message.contains("closing"), message.constData());
        QVERIFY2(!second.err.contains("waits for its end"), second.err.constData());
        if (first) {
            QVERIFY(first->isRunning());
            QVERIFY2(stop(*first).contains("final visible=1"), first->out.constData());
        }
    }

    // A run that can lock no folder of the profile (the settings folder and
    // the data folder's top may not be changed) keeps the profile all the
    // same: a second start that does not find its socket (another runtime
    // folder), and one made after the folders were made writable, find it
    // held.
    void runThatLocksNoFolderKeepsTheProfile()
    {
        if (!permissionsBind())
            QSKIP("the permissions of a folder do not bind this root run");
        setLockFoldersWritable(false);
        Child &first = startFirst();
        QVERIFY2(first.isUp(), first.err.constData());
        QVERIFY2(first.err.contains("no lock file can be made in the folders of this profile"), first.err.constData());
        for (int start = 0; start < 2; ++start) {
            Child &second = runSecondStart();
            QCOMPARE(second.process.exitCode(), 0);
            QVERIFY2(!second.out.contains("window"), second.out.constData());
            QVERIFY2(second.err.contains("The running Vellora brought its window forward"), second.err.constData());
        }
        QProcessEnvironment otherRuntime = QProcessEnvironment::systemEnvironment();
        const QString runtime = testRoot() + QStringLiteral("/runtime-other");
        QVERIFY(QDir().mkpath(runtime));
        QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
        otherRuntime.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        Child &elsewhere = runSecondStart(otherRuntime);
        QCOMPARE(elsewhere.process.exitCode(), ProfileInUseExitCode);
        QVERIFY2(elsewhere.out.contains("window profileInUseWindow visible=1\n"), elsewhere.out.constData());

        setLockFoldersWritable(true);
        Child &afterwards = runSecondStart();
        QCOMPARE(afterwards.process.exitCode(), 0);
        QVERIFY2(!afterwards.out.contains("window"), afterwards.out.constData());
        QVERIFY2(afterwards.err.contains("The running Vellora brought its window forward"), afterwards.err.constData());
        // It left no lock file of its own behind.
        for (const QString &path : lockFiles())
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        QVERIFY2(stop(first).contains("final visible=1"), first.out.constData());
        // Once it has ended, the next start runs.
        Child &next = startFirst();
        QVERIFY2(next.isUp() && !next.out.contains("refused"), next.err.constData());
        QVERIFY2(stop(next).contains("final visible=1"), next.out.constData());
    }

    // A run keeps its profile whatever becomes of the shared temporary
    // folder, whatever temporary folder or path a second start has, and
    // whichever user that start runs as; the folders of the lock files may
    // not be changed in most cases (after some runs with sudo, a restore).
    // A second start that cannot reach the run says so at once, and a start
    // as another user says so of itself.
    void secondRunKeptOutWhateverTheTemporaryFolder_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("foldersWritable");
        // What the second start's window says; empty: it brings the run's
        // window forward.
        QTest::addColumn<QByteArray>("said");
        const QByteArray unreachable("but this start cannot reach it to bring its window forward");
        const QByteArray asOtherUser("Vellora cannot start as the user root: this profile belongs to the user ");
        QTest::newRow("the stand-in folder removed while the run is up") << "removed" << false << QByteArray();
        QTest::newRow("the stand-in folder one others may enter, the folders writable later")
            << "othersMayEnter" << false << QByteArray();
        QTest::newRow("the stand-in folder another user's, the folders writable later")
            << "otherUsers" << false << QByteArray();
        QTest::newRow("a start with temporary and runtime folders of its own") << "sandbox" << false << unreachable;
        QTest::newRow("a start with temporary and runtime folders of its own, the folders writable")
            << "sandbox" << true << unreachable;
        QTest::newRow("the profile reached through a bind mount") << "bindMount" << false << QByteArray();
        QTest::newRow("a start as root with root's home and her folders") << "suWithoutDash" << false << asOtherUser;
        QTest::newRow("a start as root with root's home and her folders, the folders writable")
            << "suWithoutDash" << true << asOtherUser;
    }

    void secondRunKeptOutWhateverTheTemporaryFolder()
    {
        QFETCH(QString, what);
        QFETCH(bool, foldersWritable);
        QFETCH(QByteArray, said);
        if (!permissionsBind())
            QSKIP("the permissions of a folder do not bind this root run");
        const bool asRoot = what == QLatin1String("otherUsers") || what == QLatin1String("suWithoutDash");
        if (asRoot && ::geteuid() != 0)
            QSKIP("another user's folder or run needs root, and this test does not run as root");
        const QString standIns = standInFolder();
        const auto standInsBack = qScopeGuard([standIns] { QDir(standIns).removeRecursively(); });
        QStringList wrapper;
        if (what == QLatin1String("sandbox") || what == QLatin1String("bindMount")) {
            QVERIFY(QDir().mkpath(standIns));
            const QString view = testRoot() + QStringLiteral("/view");
            QVERIFY(QDir().mkpath(view));
            const QString mount = what == QLatin1String("sandbox")
                ? QStringLiteral("mount -t tmpfs tmpfs %1").arg(standIns)
                : QStringLiteral("mount --bind %1 %2").arg(testRoot(), view);
            wrapper = { QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                mount + QStringLiteral(" && exec \"$0\" \"$@\"") };
            QProcess probe;
            probe.start(wrapper.first(), wrapper.mid(1) + QStringList { QStringLiteral("true") });
            if (!probe.waitForFinished(SafetyMs) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
                QSKIP(qPrintable(QStringLiteral("no mount namespace can be made here: ")
                    + QString::fromLocal8Bit(probe.readAllStandardError()).trimmed() + probe.errorString()));
        } else if (what != QLatin1String("removed")) {
            QDir(standIns).removeRecursively();
            QVERIFY(QDir().mkdir(standIns));
            if (what == QLatin1String("otherUsers"))
                QCOMPARE(::chown(QFile::encodeName(standIns).constData(), OtherUser, OtherUser), 0);
            else
                QCOMPARE(::chmod(QFile::encodeName(standIns).constData(), 0755), 0);
        }
        setLockFoldersWritable(foldersWritable);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        Child *first = nullptr;
        if (what == QLatin1String("suWithoutDash")) {
            const QProcessEnvironment user = plainUsersProfile();
            first = &start("first", { QStringLiteral("windowed") }, user, {}, asPlainUser);
            QVERIFY(QTest::qWaitFor([&] { return first->isUp() || !first->isRunning(); }, SafetyMs));
            if (!otherUserRuns(*first))
                QSKIP("another user may not run this test program here, nor a copy of it");
            // Root's own home, her folders in it: the profile's folders lie
            // in the home in Qt's test mode, so the home's top folder is
            // root's, as su without "-" has it.
            environment = user;
            const QByteArray home = QFile::encodeName(QDir::homePath());
            QCOMPARE(::chown(home.constData(), 0, 0), 0);
            QCOMPARE(::chmod(home.constData(), 0755), 0);
        } else {
            first = &startFirst();
        }
        QVERIFY2(first->isUp(), first->err.constData());

        if (what == QLatin1String("removed"))
            QVERIFY(QDir(standIns).removeRecursively());
        if (what == QLatin1String("othersMayEnter") || what == QLatin1String("otherUsers"))
            setLockFoldersWritable(true);
        if (what == QLatin1String("sandbox")) {
            const QString runtime = testRoot() + QStringLiteral("/runtime-sandbox");
            QVERIFY(QDir().mkpath(runtime));
            QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        }
        if (what == QLatin1String("bindMount")) {
            for (const char *name : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" }) {
                const QString folder = environment.value(QLatin1String(name));
                QVERIFY(folder.startsWith(testRoot() + QLatin1Char('/')));
                environment.insert(
                    QLatin1String(name), testRoot() + QStringLiteral("/view") + folder.mid(testRoot().size()));
            }
        }
        // Should it wait as for a run that closes, not for long.
        const QStringList more { what == QLatin1String("suWithoutDash") ? QStringLiteral("asroot")
                                                                        : QStringLiteral("500") };
        Child &second = runSecondStart(environment, more, wrapper);
        if (said.isEmpty()) {
            QVERIFY2(!second.out.contains("window"), second.out.constData());
            QCOMPARE(second.process.exitCode(), 0);
            QVERIFY2(second.err.contains("The running Vellora brought its window forward"), second.err.constData());
        } else {
            QVERIFY2(second.out.contains("window profileInUseWindow visible=1\n"), second.out.constData());
            QCOMPARE(second.process.exitCode(), ProfileInUseExitCode);
            const QByteArray message = second.out.mid(second.out.indexOf("message "));
            QVERIFY2(message.contains(said) && !message.contains("closing"), message.constData());
            QVERIFY2(message.contains("(process " + QByteArray::number(first->process.processId()) + ")"),
                message.constData());
            QVERIFY2(!second.err.contains("waits for its end"), second.err.constData());
        }
        QVERIFY(first->isRunning());
        QVERIFY2(stop(*first).contains("final visible=1"), first->out.constData());
    }

    // The run is found whatever view of its folders a start reaches them by:
    // a FUSE view of the home that does not pass locks on (as one that hands
    // the home to a container or a second login), folders a backup tool
    // restored from a copy while the run is up, a home whose file system
    // refuses locks. Never a second run beside it; where this start cannot
    // reach it (a sandbox), it says so at once, and not that it closes.
    void runFoundThroughAnyViewOfItsFolders_data()
    {
        // "fuse", "fuseForwardingLocks", "sandbox", or empty: the path the
        // first took.
        QTest::addColumn<QString>("view");
        QTest::addColumn<bool>("firstThroughView");
        QTest::addColumn<bool>("restoredFromCopy");
        QTest::addColumn<bool>("standInsRemoved");
        QTest::addColumn<bool>("locksRefused");
        QTest::addColumn<bool>("foldersReadOnly");
        // What the second start's window says; empty: it brings the run's
        // window forward.
        QTest::addColumn<QByteArray>("said");
        const QByteArray unreachable("but this start cannot reach it to bring its window forward");
        QTest::newRow("the second through a FUSE view that does not pass locks on")
            << "fuse" << false << false << false << false << false << QByteArray();
        QTest::newRow("the first through a FUSE view that does not pass locks on")
            << "fuse" << true << false << false << false << false << QByteArray();
        QTest::newRow("the folders restored from a copy while the run is up")
            << QString() << false << true << false << false << false << QByteArray();
        QTest::newRow("the folders restored from a copy, the stand-in folder removed")
            << QString() << false << true << true << false << false << QByteArray();
        QTest::newRow("locks refused: read-only folders, the stand-in folder removed")
            << QString() << false << false << true << true << true << QByteArray();
        QTest::newRow("locks refused: a start from a sandbox")
            << "sandbox" << false << false << false << true << false << unreachable;
        QTest::newRow("locks refused: a start through a FUSE view that passes locks on")
            << "fuseForwardingLocks" << false << false << false << true << false << QByteArray();
    }

    void runFoundThroughAnyViewOfItsFolders()
    {
        QFETCH(QString, view);
        QFETCH(bool, firstThroughView);
        QFETCH(bool, restoredFromCopy);
        QFETCH(bool, standInsRemoved);
        QFETCH(bool, locksRefused);
        QFETCH(bool, foldersReadOnly);
        QFETCH(QByteArray, said);
        if (foldersReadOnly && !permissionsBind())
            QSKIP("the permissions of a folder do not bind this root run");
        QProcessEnvironment direct = QProcessEnvironment::systemEnvironment();
        if (locksRefused)
            direct.insert(QStringLiteral("TST_LOCKS_REFUSED"), QStringLiteral("1"));
        QProcessEnvironment through = direct;
        QStringList wrapper;
        const QString fuseHome = testRoot() + QStringLiteral("/fuse-home");
        bool mounted = false;
        // Lazily: a child that a failure left running may still use it.
        const auto unmount = qScopeGuard([&] {
            if (mounted)
                QProcess::execute(QStringLiteral("umount"), { QStringLiteral("-l"), fuseHome });
        });
        if (view.startsWith(QLatin1String("fuse"))) {
            QVERIFY(QDir().mkpath(fuseHome));
            QStringList arguments { QDir::homePath(), fuseHome };
            if (view == QLatin1String("fuseForwardingLocks"))
                arguments
                    = QStringList { QStringLiteral("--enable-lock-forwarding"), QStringLiteral("--multithreaded") }
                    + arguments;
            QProcess bindfs;
            bindfs.start(QStringLiteral("bindfs"), arguments);
            if (!bindfs.waitForFinished(SafetyMs) || bindfs.exitStatus() != QProcess::NormalExit
                || bindfs.exitCode() != 0)
                QSKIP(qPrintable(QStringLiteral("no FUSE view can be made here: ")
                    + QString::fromLocal8Bit(bindfs.readAllStandardError()).trimmed() + bindfs.errorString()));
            mounted = true;
            through.insert(QStringLiteral("HOME"), fuseHome);
        } else if (view == QLatin1String("sandbox")) {
            QVERIFY(QDir().mkpath(standInFolder()));
            wrapper = { QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("mount -t tmpfs tmpfs %1 && exec \"$0\" \"$@\"").arg(standInFolder()) };
            QProcess probe;
            probe.start(wrapper.first(), wrapper.mid(1) + QStringList { QStringLiteral("true") });
            if (!probe.waitForFinished(SafetyMs) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
                QSKIP(qPrintable(QStringLiteral("no mount namespace can be made here: ")
                    + QString::fromLocal8Bit(probe.readAllStandardError()).trimmed() + probe.errorString()));
            const QString runtime = testRoot() + QStringLiteral("/runtime-sandbox");
            QVERIFY(QDir().mkpath(runtime));
            QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
            through.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        }
        if (foldersReadOnly)
            setLockFoldersWritable(false);

        Child &first = startFirst(QStringLiteral("windowed"), firstThroughView ? through : direct);
        QVERIFY2(first.isUp() && !first.out.contains("refused"), first.err.constData());
        QStringList restored;
        const auto restoredBack = qScopeGuard([&restored] {
            for (const QString &folder : std::as_const(restored))
                QDir(folder + QStringLiteral(".away")).removeRecursively();
        });
        if (restoredFromCopy) {
            // A copy in place of each folder, as a backup tool restores it:
            // the run holds the folders it had, moved away.
            for (const QString &path : lockFiles()) {
                const QString folder = QFileInfo(path).path();
                QCOMPARE(QProcess::execute(
                             QStringLiteral("cp"), { QStringLiteral("-a"), folder, folder + QStringLiteral(".copy") }),
                    0);
                QVERIFY(QDir().rename(folder, folder + QStringLiteral(".away")));
                QVERIFY(QDir().rename(folder + QStringLiteral(".copy"), folder));
                restored << folder;
            }
        }
        if (standInsRemoved)
            QVERIFY(QDir(standInFolder()).removeRecursively());

        // Should it wait as for a run that closes, not for long.
        Child &second = runSecondStart(firstThroughView ? direct : through, { QStringLiteral("500") }, wrapper);
        QVERIFY2(!second.err.contains("held it: taken over"), second.err.constData());
        QVERIFY2(!second.err.contains("waits for its end"), second.err.constData());
        if (said.isEmpty()) {
            QVERIFY2(!second.out.contains("window"), second.out.constData());
            QCOMPARE(second.process.exitCode(), 0);
            QVERIFY2(second.err.contains("The running Vellora brought its window forward"), second.err.constData());
            QTRY_VERIFY_WITH_TIMEOUT(first.err.contains("asked for the window; brought it forward"), SafetyMs);
        } else {
            QVERIFY2(second.out.contains("window profileInUseWindow visible=1\n"), second.out.constData());
            QCOMPARE(second.process.exitCode(), ProfileInUseExitCode);
            const QByteArray message = second.out.mid(second.out.indexOf("message "));
            QVERIFY2(message.contains(said) && !message.contains("closing"), message.constData());
        }
        for (const QString &path : lockFiles()) {
            QFile text(path);
            (void)text.open(QIODevice::ReadOnly);
            if (!foldersReadOnly)
                QVERIFY2(holderOf(path) == first.process.processId(),
                    qPrintable(path + QLatin1Char(' ') + QString::fromUtf8(text.readAll())));
        }
        QVERIFY(first.isRunning());
        QVERIFY2(stop(first).contains("final visible=1"), first.out.constData());
    }

    // Two starts at once where no folder of the profile can be locked: one
    // runs, the other brings its window forward.
    void doubleStartWithNoLockableFolderRunsOnce()
    {
        if (!permissionsBind())
            QSKIP("the permissions of a folder do not bind this root run");
        setLockFoldersWritable(false);
        Child &one = start("first", { QStringLiteral("windowed") });
        Child &other = start("first", { QStringLiteral("windowed") });
        const auto settled = [](const Child &child) { return child.isUp() || !child.isRunning(); };
        QVERIFY(QTest::qWaitFor([&] { return settled(one) && settled(other); }, SafetyMs));
        QVERIFY2(one.isUp() != other.isUp(), (one.err + other.err).constData());
        Child &running = one.isUp() ? one : other;
        Child &ended = one.isUp() ? other : one;
        QCOMPARE(ended.process.exitCode(), 0);
        QVERIFY2(ended.err.contains("The running Vellora brought its window forward"), ended.err.constData());
        QVERIFY2(stop(running).contains("final visible=1"), running.out.constData());
    }

    // A lock file that another program put in a run's place (an older
    // version's start took it over) stays when the run quits.
    void quittingRunLeavesAnotherRunsLockFile()
    {
        Child &first = startFirst();
        QVERIFY2(first.isUp(), first.out.constData());
        const QString path = lockFiles().at(0);
        QVERIFY(QFile::remove(path));
        QLockFile other(path);
        QVERIFY(other.tryLock(0));
        QVERIFY2(stop(first).contains("final visible=1"), first.out.constData());
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(holderOf(path), QCoreApplication::applicationPid());
        QVERIFY2(
            first.err.contains(QFile::encodeName(path) + " is no longer this run's lock file"), first.err.constData());
    }

    // Each profile's second start reaches its own first, whichever profile
    // took the runtime folder first.
    void otherProfileRunsBeside()
    {
        Child &mine = startFirst();
        QVERIFY2(mine.isUp(), mine.out.constData());
        Child &other = startFirst(QStringLiteral("windowed"), otherProfile());
        QVERIFY2(other.isUp() && !other.out.contains("refused"), other.err.constData());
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

    // The run stays reachable whatever becomes of its token files while it
    // runs (a tidy-up, a restore of an older backup, a copy made with sudo):
    // the name it listens under is the one its lock files give, or where a
    // tidy-up removed those too, its stand-in lock files outside the profile;
    // a start that does not get the profile writes no token of its own.
    void runReachedWhateverBecomesOfItsTokenFiles_data()
    {
        QTest::addColumn<QString>("change");
        // The second start's read of the kernel's list of locks misses the
        // run's.
        QTest::addColumn<bool>("lockUnlisted");
        QTest::newRow("both removed") << QStringLiteral("removed") << false;
        QTest::newRow("the lock files removed") << QStringLiteral("locks removed") << false;
        QTest::newRow("both removed, and the lock files") << QStringLiteral("all removed") << false;
        QTest::newRow("both made unreadable") << QStringLiteral("unreadable") << false;
        QTest::newRow("one changed") << QStringLiteral("changed") << false;
        QTest::newRow("made equal") << QStringLiteral("equal") << false;
        QTest::newRow("one changed, the run's lock missed in the kernel's list") << QStringLiteral("changed") << true;
    }

    void runReachedWhateverBecomesOfItsTokenFiles()
    {
        QFETCH(QString, change);
        QFETCH(bool, lockUnlisted);
        if (change == QLatin1String("unreadable") && !permissionsBind())
            QSKIP("the permissions of a file do not bind this root run");
        Child &first = startFirst();
        QVERIFY2(first.isUp(), first.err.constData());
        const QStringList tokens = tokenFiles();
        const QString listening = ProfileLock::serverName();
        const bool tokensRemoved = change == QLatin1String("removed") || change == QLatin1String("all removed");
        const bool locksRemoved = change == QLatin1String("locks removed") || change == QLatin1String("all removed");
        for (const QString &path : locksRemoved ? lockFiles() : QStringList())
            QVERIFY(QFile::remove(path));
        for (const QString &path : tokens) {
            if (tokensRemoved)
                QVERIFY(QFile::remove(path));
            else if (change == QLatin1String("unreadable"))
                QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        }
        if (change == QLatin1String("changed")) {
            QFile token(tokens.at(0));
            QVERIFY(token.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(token.write("0123456789abcdef0123456789abcdef\n") > 0);
        } else if (change == QLatin1String("equal")) {
            QVERIFY(QFile::remove(tokens.at(1)));
            QVERIFY(QFile::copy(tokens.at(0), tokens.at(1)));
        }
        // The tokens as they read now name another connection.
        if (change != QLatin1String("unreadable") && change != QLatin1String("locks removed"))
            QVERIFY(ProfileLock::serverName() != listening);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (lockUnlisted)
            environment.insert(QStringLiteral("TST_LOCKS_UNLISTED"), QStringLiteral("1"));
        for (int start = 0; start < 2; ++start) {
            Child &second = runSecondStart(environment);
            QVERIFY2(second.process.exitCode() == 0, (second.out + second.err).constData());
            QVERIFY2(!second.out.contains("window"), second.out.constData());
            QVERIFY2(second.err.contains("The running Vellora brought its window forward"), second.err.constData());
        }
        QTRY_COMPARE_WITH_TIMEOUT(first.err.count("asked for the window; brought it forward"), 2, SafetyMs);
        for (const QString &path :
            (tokensRemoved ? tokens : QStringList()) + (locksRemoved ? lockFiles() : QStringList()))
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        QVERIFY2(stop(first).contains("final visible=1"), first.out.constData());
    }

    // A token file that holds no token (a kill while it was made leaves it
    // empty or cut short; a run with sudo leaves one its user may not read)
    // is replaced by the next run that holds the profile.
    void tokenFileWithoutATokenIsReplaced_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("readable");
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("cut short") << QByteArray("0123456789") << true;
        QTest::newRow("unreadable") << QByteArray("0123456789abcdef0123456789abcdef\n") << false;
    }

    void tokenFileWithoutATokenIsReplaced()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, readable);
        if (!readable && !permissionsBind())
            QSKIP("the permissions of a file do not bind this root run");
        for (const QString &path : tokenFiles()) {
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(content), content.size());
            file.close();
            if (!readable)
                QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        }
        Child &first = startFirst();
        QVERIFY2(first.isUp(), first.err.constData());
        static const QRegularExpression token(QStringLiteral("^[0-9a-f]{32}\n$"));
        for (const QString &path : tokenFiles()) {
            QVERIFY2(token.match(QString::fromLatin1(contentOf(path))).hasMatch(), qPrintable(path));
            QVERIFY(QFileInfo(path).permissions() & QFileDevice::ReadOwner);
        }
        Child &second = runSecondStart();
        QCOMPARE(second.process.exitCode(), 0);
        QVERIFY2(second.err.contains("The running Vellora brought its window forward"), second.err.constData());
        QVERIFY2(stop(first).contains("final visible=1"), first.out.constData());
    }

    // A copy of the folders of a running profile, its token files left out
    // as the README says: lock files copied with it are the other folders',
    // never taken for a run of the copy. It runs on its own, and each
    // profile's second start reaches its own run; where the copy's lock file
    // may not be removed, the start says that it was copied.
    void copyOfARunningProfileRunsOnItsOwn_data()
    {
        QTest::addColumn<bool>("lockFilesCopied");
        QTest::addColumn<bool>("dataFolderMayChange");
        QTest::newRow("its lock files copied") << true << true;
        QTest::newRow("its lock files left out too") << false << true;
        QTest::newRow("its lock files copied, the copy's data folder may not be changed") << true << false;
    }

    void copyOfARunningProfileRunsOnItsOwn()
    {
        QFETCH(bool, lockFilesCopied);
        QFETCH(bool, dataFolderMayChange);
        if (!dataFolderMayChange && !permissionsBind())
            QSKIP("the permissions of a folder do not bind this root run");
        Child &mine = startFirst();
        QVERIFY2(mine.isUp(), mine.err.constData());
        const QStringList leftOut = lockFilesCopied ? QStringList { QStringLiteral("id") }
                                                    : QStringList { QStringLiteral("id"), QStringLiteral("lock") };
        static int copies = 0;
        const QString name = QStringLiteral("copy-%1").arg(++copies);
        const QProcessEnvironment copy = copyOfTheProfile(name, leftOut);
        QVERIFY(!copy.isEmpty());
        const QString copiedLock
            = testRoot() + QLatin1Char('/') + name + lockFiles().at(0).mid(QDir::homePath().size());
        QCOMPARE(QFileInfo::exists(copiedLock), lockFilesCopied);
        const QString copiedFolder = QFileInfo(copiedLock).path();
        const auto folderBack = qScopeGuard([copiedFolder] {
            QFile::setPermissions(
                copiedFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        if (!dataFolderMayChange) {
            QVERIFY(QFile::setPermissions(copiedFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            Child &refused = runSecondStart(copy);
            QCOMPARE(refused.process.exitCode(), LockFileInTheWayExitCode);
            QVERIFY2(refused.out.contains("window profileInUseWindow visible=1\n"), refused.out.constData());
            const QByteArray message = refused.out.mid(refused.out.indexOf("message "));
            QVERIFY2(message.contains(QFile::encodeName(copiedLock))
                    && message.contains("copied from the profile of a Vellora that is running")
                    && !message.contains("earlier run"),
                message.constData());
            QVERIFY(QFileInfo::exists(copiedLock));
            QVERIFY2(stop(mine).contains("final visible=1"), mine.out.constData());
            return;
        }

        Child &other = startFirst(QStringLiteral("windowed"), copy);
        QVERIFY2(other.isUp() && !other.out.contains("refused"), (other.out + other.err).constData());
        QVERIFY(mine.isRunning());
        const struct
        {
            QProcessEnvironment environment;
            Child *asked;
            Child *left;
        } starts[] = { { copy, &other, &mine }, { QProcessEnvironment::systemEnvironment(), &mine, &other } };
        const auto asks = [](const Child *child) { return child->err.count("asked for the window"); };
        for (const auto &start : starts) {
            const qsizetype asked = asks(start.asked);
            const qsizetype left = asks(start.left);
            Child &second = runSecondStart(start.environment);
            QCOMPARE(second.process.exitCode(), 0);
            QTRY_VERIFY_WITH_TIMEOUT(asks(start.asked) > asked || asks(start.left) > left, SafetyMs);
            QCOMPARE(asks(start.asked), asked + 1);
            QCOMPARE(asks(start.left), left);
        }
        QVERIFY2(stop(other).contains("final visible=1"), other.out.constData());
        QVERIFY2(stop(mine).contains("final visible=1"), mine.out.constData());
    }

    // A second profile that shares only the settings folder with a running
    // one (another data folder): its start says so, and does not take that
    // run for one of its own profile out of reach.
    void profileSharingOnlyTheSettingsFolderIsToldSo()
    {
        Child &first = startFirst();
        QVERIFY2(first.isUp(), first.err.constData());
        const QString home = testRoot() + QStringLiteral("/shared-settings");
        QVERIFY(QDir().mkpath(home + QStringLiteral("/.qttest")));
        QVERIFY(QFile::link(
            QDir::homePath() + QStringLiteral("/.qttest/config"), home + QStringLiteral("/.qttest/config")));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);

        Child &second = runSecondStart(environment);
        QCOMPARE(second.process.exitCode(), ProfileInUseExitCode);
        QVERIFY2(second.out.contains("window profileInUseWindow visible=1\n"), second.out.constData());
        const QByteArray message = second.out.mid(second.out.indexOf("message "));
        QVERIFY2(message.contains("settings folder " + QFile::encodeName(home)
                     + "/.qttest/config/Orvane is in use by the Vellora of another profile (process "
                     + QByteArray::number(first.process.processId()) + ")")
                && !message.contains("sandbox"),
            message.constData());
        QVERIFY2(!second.err.contains("waits for its end"), second.err.constData());
        QVERIFY2(!first.err.contains("asked for the window"), first.err.constData());
        QVERIFY2(stop(first).contains("final visible=1"), first.out.constData());
    }

    // A start that races the next run after a kill, at the moment that run
    // holds the folders and has not yet taken over the killed run's lock
    // files (this test in its role): the killed run's "serving" line is not
    // the holder's, so the start waits for its window instead of saying that
    // it cannot reach it.
    void startRacingTheRunAfterAKillWaitsForItsWindow()
    {
        Child &killed = startFirst();
        QVERIFY2(killed.isUp(), killed.out.constData());
        for (const QString &path : lockFiles())
            QVERIFY2(contentOf(path).contains("\nserving\n"), contentOf(path).constData());
        killed.process.kill();
        QVERIFY(killed.process.waitForFinished(SafetyMs));

        std::vector<int> folders;
        const auto folderLocksBack = qScopeGuard([&folders] {
            for (const int fd : folders)
                ::close(fd);
        });
        for (const QString &path : lockFiles()) {
            const int fd = ::open(QFile::encodeName(QFileInfo(path).path()).constData(), O_RDONLY | O_DIRECTORY);
            QVERIFY(fd >= 0);
            folders.push_back(fd);
            QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        }
        Child &second = start("second");
        QVERIFY(QTest::qWaitFor(
            [&] { return second.err.contains("this start waits for its end or its window") || !second.isRunning(); },
            SafetyMs));
        QVERIFY2(second.isRunning(), (second.out + second.err).constData());

        QWindow window;
        InstanceServer server;
        QVERIFY(server.listen(ProfileLock::serverName()));
        server.serve(&window);
        QVERIFY(QTest::qWaitFor([&] { return !second.isRunning(); }, SafetyMs));
        QCOMPARE(second.process.exitCode(), 0);
        QVERIFY2(second.err.contains("The running Vellora brought its window forward"), second.err.constData());
        QVERIFY(window.isVisible());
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
        // test runs as root; unless it plays a run with sudo.
        const bool asRoot = argc > 2 && std::strcmp(argv[2], "asroot") == 0;
        const std::unique_ptr<FilePermissionsBindRoot> bound(asRoot ? nullptr : new FilePermissionsBindRoot);
        return std::strcmp(argv[1], "first") == 0 ? runFirst(argc, argv) : runSecond(argc, argv);
    }
    // A window for the test in the role of a first start.
    QGuiApplication app(argc, argv);
    TestSecondStart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_secondstart.moc"
