#include "app/lockfiletakeover.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTest>

#include <cerrno>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// How a lock file of the profile is judged where the kernel tells less than
// usual: a file system whose locks the kernel lists under another device than
// stat() gives (btrfs), and one that refuses file locks altogether (a network
// file system without its lock manager), where only the lock's text is left.
class TestLockFileTakeover : public QObject
{
    Q_OBJECT

    QString m_path;

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A process number that no process has: one that has just ended.
    static qint64 endedProcess()
    {
        QProcess process;
        process.start(QStringLiteral("true"), {});
        if (!process.waitForStarted())
            return 0;
        const qint64 pid = process.processId();
        process.waitForFinished();
        return pid;
    }

    // The process a lock's text names: "live" (this one), "ended", or
    // "otherProgram", another program that runs (in otherProgram); 0 where
    // none can be had.
    static qint64 processOf(const QByteArray &kind, QProcess &otherProgram)
    {
        if (kind == "ended")
            return endedProcess();
        if (kind != "otherProgram")
            return QCoreApplication::applicationPid();
        otherProgram.start(QStringLiteral("sleep"), { QStringLiteral("600") });
        return otherProgram.waitForStarted() ? otherProgram.processId() : 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::isIsolated());
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(QDir().mkpath(folder));
        m_path = folder + QStringLiteral("/vellora.lock");
    }

    void cleanup()
    {
        LockFileTakeover::setKernelAccess({});
        QFile::remove(m_path);
    }

    // The kernel lists the lock under the device of the file system's super
    // block; stat() may give the device of the file's subvolume instead, and
    // the table of mounts need not list the file's mount at all (a chroot
    // lists none above its root).
    void lockListedUnderTheMountsDevice_data()
    {
        QTest::addColumn<bool>("relistDevice");
        QTest::addColumn<bool>("mountListed");
        QTest::addColumn<bool>("held");
        QTest::newRow("the device stat() gives") << false << true << true;
        QTest::newRow("the super block's device, as btrfs lists it") << true << true << true;
        QTest::newRow("the super block's device, its mount not listed, as in a chroot") << true << false << true;
        // The same inode number on another file system is another file.
        QTest::newRow("a device that is not the file's") << false << true << false;
    }

    void lockListedUnderTheMountsDevice()
    {
        QFETCH(bool, relistDevice);
        QFETCH(bool, mountListed);
        QFETCH(bool, held);
        QLockFile lock(m_path);
        QVERIFY(lock.tryLock(0));
        struct stat file;
        QCOMPARE(::stat(QFile::encodeName(m_path).constData(), &file), 0);
        const auto hex = [](unsigned number) { return QByteArray::number(number, 16).rightJustified(2, '0'); };
        const QByteArray listed = ' ' + hex(major(file.st_dev)) + ':' + hex(minor(file.st_dev)) + ':';
        const QByteArray listedFile = listed + QByteArray::number(quint64(file.st_ino)) + ' ';
        const QByteArray mounted
            = ' ' + QByteArray::number(major(file.st_dev)) + ':' + QByteArray::number(minor(file.st_dev)) + ' ';
        QVERIFY2(readFile(QStringLiteral("/proc/locks")).contains(listed), "this file system lists its own device");
        LockFileTakeover::KernelAccess access;
        access.readTable = [&](const QString &path) {
            QByteArray text = readFile(path);
            if (path == QLatin1String("/proc/locks")) {
                // Every lock of the file system, or only this file's.
                return relistDevice ? text.replace(listed, " 00:99:")
                    : held          ? text
                                    : text.replace(listedFile, " 00:99:" + listedFile.mid(listed.size()));
            }
            if (!mountListed) {
                QByteArrayList lines = text.split('\n');
                lines.removeIf([&](const QByteArray &line) { return line.contains(mounted); });
                return lines.join('\n');
            }
            return relistDevice ? text.replace(mounted, " 0:153 ") : text;
        };
        LockFileTakeover::setKernelAccess(access);

        const std::optional<LockFileTakeover::Listed> found = LockFileTakeover::listedLock(m_path);
        QVERIFY(found);
        QCOMPARE(found->held, held);
        if (held)
            QCOMPARE(found->pid, QCoreApplication::applicationPid());
    }

    // Where no file lock can be taken, the text the run wrote is all there is:
    // the machine is told by its boot's or its own id, not by a host name that
    // changes, also where it has no id of its own (a chroot, a container
    // image); a process of an earlier boot is gone whatever process has its
    // number now, and so is one whose number another program has now; a live
    // run's text copied from another folder names no run of this one.
    void lockThatNoFileLockGuards_data()
    {
        QTest::addColumn<QByteArray>("process");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("machine");
        QTest::addColumn<QByteArray>("boot");
        // The token of the folder the text says it was written in; empty
        // where it does not say.
        QTest::addColumn<QByteArray>("writtenIn");
        QTest::addColumn<bool>("taken");
        const QByteArray host = QSysInfo::machineHostName().toUtf8();
        const QByteArray machine = QSysInfo::machineUniqueId();
        const QByteArray boot = QSysInfo::bootUniqueId();
        const QByteArray otherBoot("00000000-0000-0000-0000-000000000000");
        const QByteArray otherMachine("0123456789abcdef0123456789abcdef");
        const QByteArray thisFolder(32, 'a');
        QTest::newRow("a killed run's, the host renamed since")
            << QByteArray("ended") << QByteArray("old-name") << machine << boot << QByteArray() << true;
        QTest::newRow("a killed run's, the host renamed since, on a machine without an id")
            << QByteArray("ended") << QByteArray("old-name") << QByteArray() << boot << QByteArray() << true;
        QTest::newRow("an earlier boot's, its process number in use again")
            << QByteArray("live") << host << machine << otherBoot << QByteArray() << true;
        QTest::newRow("a killed run's, its process number another program's now")
            << QByteArray("otherProgram") << host << machine << boot << QByteArray() << true;
        QTest::newRow("a killed run's, written without the ids")
            << QByteArray("ended") << host << QByteArray() << QByteArray() << QByteArray() << true;
        QTest::newRow("a live run's, the host renamed since")
            << QByteArray("live") << QByteArray("old-name") << machine << boot << QByteArray() << false;
        QTest::newRow("a live run's, the host renamed since, on a machine without an id")
            << QByteArray("live") << QByteArray("old-name") << QByteArray() << boot << QByteArray() << false;
        QTest::newRow("another machine's")
            << QByteArray("ended") << QByteArray("far-away") << otherMachine << otherBoot << QByteArray() << false;
        QTest::newRow("another machine's, neither with an id")
            << QByteArray("ended") << QByteArray("far-away") << QByteArray() << otherBoot << QByteArray() << false;
        QTest::newRow("a live run's, written in this folder")
            << QByteArray("live") << host << machine << boot << thisFolder << false;
        QTest::newRow("a live run's, copied from another folder")
            << QByteArray("live") << host << machine << boot << QByteArray(32, 'b') << true;
    }

    void lockThatNoFileLockGuards()
    {
        QFETCH(QByteArray, process);
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, machine);
        QFETCH(QByteArray, boot);
        QFETCH(QByteArray, writtenIn);
        QFETCH(bool, taken);
        // Ended with the test, whatever its end.
        QProcess otherProgram;
        const qint64 pid = processOf(process, otherProgram);
        QVERIFY(pid > 0);
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // As Qt writes it: a run's program is the name of the program file.
        const QByteArray program = process == "live"
            ? QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8()
            : QByteArray("vellora");
        QByteArray text = QByteArray::number(pid) + '\n' + program + '\n' + host + '\n';
        if (!boot.isEmpty())
            text += machine + '\n' + boot + '\n';
        if (!writtenIn.isEmpty())
            text += LockText::processStartOf(pid) + "\nserving\nvellora-" + QByteArray(32, '0') + '\n' + writtenIn
                + '\n' + writtenIn + '\n';
        QVERIFY(file.write(text) == text.size());
        file.close();
        LockFileTakeover::KernelAccess access;
        access.fileLock = [](int, int) {
            errno = ENOLCK;
            return -1;
        };
        LockFileTakeover::setKernelAccess(access);

        QLockFile lock(m_path);
        const LockFileTakeover result = LockFileTakeover::attempt(
            lock, [] { return false; }, QByteArray(32, 'a'));
        QCOMPARE(result.outcome, taken ? LockFileTakeover::Outcome::Taken : LockFileTakeover::Outcome::HeldByRun);
        if (otherProgram.processId() > 0)
            QCOMPARE(otherProgram.state(), QProcess::Running);
        if (!taken) {
            QCOMPARE(readFile(m_path), text);
            return;
        }
        // The lock that replaces it records what tells this boot.
        const std::optional<LockText> written = LockText::read(m_path);
        QVERIFY(written);
        QCOMPARE(written->pid, QCoreApplication::applicationPid());
        QCOMPARE(written->bootId, QSysInfo::bootUniqueId());
        QVERIFY(!written->onOtherMachine() && !written->fromEarlierBoot());
    }

    // A lock file whose file lock looks free from this path, as through a
    // FUSE view of the home that does not pass locks on, or as a copy
    // restored in the run's place: the text of a run that still runs keeps
    // it; any other text, or a process this start cannot tie to it, does not.
    void liveRunsLockFileThatLooksFree_data()
    {
        QTest::addColumn<QByteArray>("process");
        // The start the text gives its process: "own" (the process's), "other"
        // or none, as Qt alone writes it.
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("boot");
        QTest::addColumn<bool>("taken");
        const QByteArray boot = QSysInfo::bootUniqueId();
        const QByteArray otherBoot("00000000-0000-0000-0000-000000000000");
        QTest::newRow("a live run's") << QByteArray("live") << QByteArray("own") << boot << false;
        QTest::newRow("a live run's, as Qt alone writes it") << QByteArray("live") << QByteArray() << boot << false;
        QTest::newRow("a killed run's, its process number another run's now")
            << QByteArray("live") << QByteArray("other") << boot << true;
        QTest::newRow("a killed run's, its process number another program's now, as Qt alone writes it")
            << QByteArray("otherProgram") << QByteArray() << boot << true;
        QTest::newRow("a killed run's") << QByteArray("ended") << QByteArray("other") << boot << true;
        QTest::newRow("an earlier boot's, its process number in use again")
            << QByteArray("live") << QByteArray("own") << otherBoot << true;
    }

    void liveRunsLockFileThatLooksFree()
    {
        QFETCH(QByteArray, process);
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, boot);
        QFETCH(bool, taken);
        if (boot.isEmpty() || LockText::processStartOf(QCoreApplication::applicationPid()).isEmpty())
            QSKIP("this system tells neither the boot nor the start of a process");
        QProcess otherProgram;
        const qint64 pid = processOf(process, otherProgram);
        QVERIFY(pid > 0);
        const QByteArray program = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8();
        QByteArray text = QByteArray::number(pid) + '\n' + program + '\n' + QSysInfo::machineHostName().toUtf8() + '\n'
            + QSysInfo::machineUniqueId() + '\n' + boot + '\n';
        if (!start.isEmpty())
            text += (start == "own" ? LockText::processStartOf(pid) : QByteArray("1")) + "\nserving\n";
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(text) == text.size());
        file.close();
        LockFileTakeover::KernelAccess access;
        access.fileLock = [](int, int) { return 0; };
        LockFileTakeover::setKernelAccess(access);

        QLockFile lock(m_path);
        const LockFileTakeover result = LockFileTakeover::attempt(lock, [] { return false; });
        QCOMPARE(result.outcome, taken ? LockFileTakeover::Outcome::Taken : LockFileTakeover::Outcome::HeldByRun);
        if (!taken) {
            QCOMPARE(readFile(m_path), text);
            QVERIFY2(result.detail.contains(QLatin1String("not taken over")), qPrintable(result.detail));
        }
        if (otherProgram.processId() > 0)
            QCOMPARE(otherProgram.state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestLockFileTakeover)
#include "tst_lockfiletakeover.moc"
